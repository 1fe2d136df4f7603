// The test decoder program (KTTestDecoder.h): the decoder process's loop with a hook that never
// returns for one kind of file, aborts for another, and holds a third until it is killed.

#include "KTDecoderRequest.h"
#include "KTDecoderServer.h"
#include "KTTestDecoder.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const bool holds = qEnvironmentVariableIsSet(KTTestDecoder::kHoldVariable);
    KTDecoderServer::setHook([holds](const KTDecoderRequest &request) {
        if (request.path.contains(QLatin1String(KTTestDecoder::kRunawayName))) {
            // Work that never ends, as a decoder's loop over rows that are not there.
            volatile unsigned long long turns = 0;
            for (;;)
                turns = turns + 1;
        }
        if (request.path.contains(QLatin1String(KTTestDecoder::kCrashingName)))
            std::abort();
        if (request.path.contains(QLatin1String(KTTestDecoder::kHeldName)) && holds) {
            // Waits without working, so that no watchdog stops it before the test kills it.
            for (;;)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    });
    return KTDecoderServer::run(3);
}
