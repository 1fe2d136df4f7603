// The test decoder program (KTTestDecoder.h): the decoder process's loop with a hook that
// misbehaves for chosen files.

#include "KTDecoderRequest.h"
#include "KTDecoderServer.h"
#include "KTHostileReplies.h"
#include "KTTestDecoder.h"

#include <QCoreApplication>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

/// The socket the program serves on (KTDecoderPool).
constexpr int kServerFd = 3;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    KTDecoderServer::setHook([](const KTDecoderRequest &request) -> std::optional<KTDecoderServer::Frame> {
        const QString &path = request.path;
        if (path.contains(QLatin1String(KTTestDecoder::kRunawayName))) {
            // Work that never ends, as a decoder's loop over rows that are not there.
            volatile unsigned long long turns = 0;
            for (;;)
                turns = turns + 1;
        }
        if (path.contains(QLatin1String(KTTestDecoder::kCrashingName)))
            std::abort();
        if (path.contains(QLatin1String(KTTestDecoder::kLyingFrameName))) {
            // A frame's header ("VSDC" and its length) that declares 900 MB, and a few of them.
            const std::uint32_t header[] = {0x56534443u, 900u * 1024 * 1024};
            (void)!::write(kServerFd, header, sizeof header);
            (void)!::write(kServerFd, "pixels", 6);
            ::pause();
        }
        if (const KTHostileReplies::Case *hostile = KTHostileReplies::caseForPath(path))
            return hostile->reply();
        return std::nullopt;
    });
    return KTDecoderServer::run(kServerFd);
}
