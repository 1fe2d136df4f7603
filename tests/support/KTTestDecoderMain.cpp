// The test decoder program (KTTestDecoder.h): the decoder process's loop with a hook that never
// returns for one kind of file, aborts for another, and aborts at the picture of a third.

#include "KTDecoderRequest.h"
#include "KTDecoderServer.h"
#include "KTTestDecoder.h"

#include <QCoreApplication>

#include <cstdlib>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    KTDecoderServer::setHook([](const KTDecoderRequest &request) {
        if (request.path.contains(QLatin1String(KTTestDecoder::kRunawayName))) {
            // Work that never ends, as a decoder's loop over rows that are not there.
            volatile unsigned long long turns = 0;
            for (;;)
                turns = turns + 1;
        }
        if (request.path.contains(QLatin1String(KTTestDecoder::kCrashingName)))
            std::abort();
        const bool picture = request.kind == KTDecoderRequest::Kind::Decode ||
                             request.kind == KTDecoderRequest::Kind::RawPreview ||
                             request.kind == KTDecoderRequest::Kind::RawFullSize;
        if (picture && request.path.contains(QLatin1String(KTTestDecoder::kCrashingPictureName)))
            std::abort();
    });
    return KTDecoderServer::run(3);
}
