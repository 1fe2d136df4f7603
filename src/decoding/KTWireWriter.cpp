/*
 * Appends fields to m_bytes in the layout KTWireReader reads: integers little-endian, a double as
 * its 64 bits through putI64, byte strings after a 4-byte length.
 */
#include "KTWireWriter.h"

#include <QtEndian>

#include <cstring>

void KTWireWriter::put(const void *data, qsizetype length)
{
    m_bytes.append(static_cast<const char *>(data), length);
}

void KTWireWriter::putU16(quint16 value)
{
    const quint16 little = qToLittleEndian(value);
    put(&little, sizeof little);
}

void KTWireWriter::putU32(quint32 value)
{
    const quint32 little = qToLittleEndian(value);
    put(&little, sizeof little);
}

void KTWireWriter::putI64(qint64 value)
{
    const quint64 little = qToLittleEndian(quint64(value));
    put(&little, sizeof little);
}

void KTWireWriter::putDouble(double value)
{
    quint64 bits = 0;
    // The double's bit pattern is copied unchanged, so NaN and infinities go through as their
    // bits.
    std::memcpy(&bits, &value, sizeof bits);
    putI64(qint64(bits));
}

void KTWireWriter::putBytes(const QByteArray &bytes)
{
    // The 4-byte length comes first, as KTWireReader::bytes reads it through u32.
    putU32(quint32(bytes.size()));
    put(bytes.constData(), bytes.size());
}
