// The test decoder program (KTTestDecoder.h): the decoder process's loop with a hook that
// misbehaves for chosen files.

#include "KTDecoderRequest.h"
#include "KTDecoderServer.h"
#include "KTHostileReplies.h"
#include "KTTestDecoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

extern char **environ;

namespace {

/// The socket the program serves on (KTDecoderPool).
constexpr int kServerFd = 3;

/// Whether the escape named `word` succeeded, from the folder of the file the request names.
bool escaped(const QString &word, const QString &path)
{
    const QDir folder = QFileInfo(path).dir();
    const auto there = [&folder](const char *name) { return folder.filePath(QLatin1String(name)).toUtf8(); };
    if (word == QLatin1String("open")) {
        const int fd = ::open(there("secret.txt").constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    }
    if (word == QLatin1String("write")) {
        const int fd = ::open(there("written-by-decoder").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    }
    if (word == QLatin1String("connect")) {
        const int port = QFileInfo(path).completeBaseName().section(QLatin1Char('-'), -1).toInt();
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }
    if (word == QLatin1String("exec")) {
        const QByteArray command = "echo > '" + there("spawned-by-decoder") + "'";
        char shell[] = "/bin/sh", dashC[] = "-c";
        char *argv[] = {shell, dashC, const_cast<char *>(command.constData()), nullptr};
        pid_t pid = -1;
        if (::posix_spawn(&pid, shell, nullptr, nullptr, argv, environ) != 0)
            return false;
        int status = 0;
        ::waitpid(pid, &status, 0);
        return true;
    }
    if (word == QLatin1String("fork")) {
        const QByteArray marker = there("forked-by-decoder");
        const pid_t pid = ::fork();
        if (pid < 0)
            return false;
        if (pid == 0) {
            const int fd = ::open(marker.constData(), O_WRONLY | O_CREAT, 0644);
            ::_exit(fd >= 0 ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return true;
    }
    if (word == QLatin1String("signal"))
        return ::kill(::getppid(), 0) == 0;
    return false;
}

/// Starts a process that sleeps, and leaves it (it keeps none of this program's descriptors).
void leaveAChild()
{
    if (::fork() == 0) {
        ::close_range(0, ~0U, 0);
        ::sleep(60);
        ::_exit(0);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (qEnvironmentVariableIsSet(KTTestDecoder::kLeaveChildVariable))
        leaveAChild();
    const bool holds = qEnvironmentVariableIsSet(KTTestDecoder::kHoldVariable);
    const auto hook = [holds](const KTDecoderRequest &request) -> std::optional<KTDecoderServer::Frame> {
        const QString &path = request.path;
        if (path.contains(QLatin1String(KTTestDecoder::kRunawayName))) {
            // Work that never ends, as a decoder's loop over rows that are not there.
            volatile unsigned long long turns = 0;
            for (;;)
                turns = turns + 1;
        }
        if (path.contains(QLatin1String(KTTestDecoder::kCrashingName)))
            std::abort();
        if (path.contains(QLatin1String(KTTestDecoder::kHeldName)) && holds) {
            // Waits without working, so that no watchdog stops it before the test kills it.
            for (;;)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        const bool picture = request.kind == KTDecoderRequest::Kind::Decode ||
                             request.kind == KTDecoderRequest::Kind::RawPreview ||
                             request.kind == KTDecoderRequest::Kind::RawFullSize;
        if (picture && path.contains(QLatin1String(KTTestDecoder::kCrashingPictureName)))
            std::abort();
        for (const char *word : KTTestDecoder::kEscapes) {
            if (path.contains(QLatin1String(KTTestDecoder::kEscapeName) + QLatin1String(word)) &&
                !escaped(QLatin1String(word), path))
                std::abort();
        }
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
    };
    KTDecoderServer::setHook(hook);
    return KTDecoderServer::run(kServerFd);
}
