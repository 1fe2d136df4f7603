/*
 * Names the test decoder program, fixed at build time, and lets a Scope send this process's
 * decodes to a pool of its own.
 */
#include "KTTestDecoder.h"

#include "KTDecoderCalls.h"
#include "KTDecoderPool.h"

QString KTTestDecoder::program()
{
    return QStringLiteral(VS_TEST_DECODER_PROGRAM);
}

KTTestDecoder::Scope::Scope(int capacity) : m_pool(std::make_unique<KTDecoderPool>(program(), capacity))
{
    KTDecoderCalls::setPool(m_pool.get());
}

KTTestDecoder::Scope::~Scope()
{
    KTDecoderCalls::setPool(nullptr);
}
