// The test decoder program (KTTestDecoder.h): the decoder process's loop with a hook that
// misbehaves for chosen files.

#include "KTDecoderReply.h"
#include "KTDecoderRequest.h"
#include "KTDecoderServer.h"
#include "KTHostileReplies.h"
#include "KTPictureMemory.h"
#include "KTTestDecoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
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

/// Works (uses processor time) for `seconds`.
void work(double seconds)
{
    const auto used = [] {
        timespec now = {};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    };
    for (const double start = used(); used() - start < seconds;) {
    }
}

/// Waits without working, and without end (pause() is no call a sandboxed decoder may make).
[[noreturn]] void waitForever()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

/// Writes all of `bytes` to `fd`, as far as it takes them.
void writeAll(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return;
        done += n;
    }
}

/// A frame of the channel (KTDecoderChannel): "VSDC", the payload's length, the payload.
QByteArray frameOf(const QByteArray &payload)
{
    const std::uint32_t header[] = {0x56534443u, std::uint32_t(payload.size())};
    return QByteArray(reinterpret_cast<const char *>(header), sizeof header) + payload;
}

/// Answers `request` with an empty reply by itself, then ignores its socket and every signal that
/// can be ignored, and never ends.
[[noreturn]] void answerAndStay(const KTDecoderRequest &request)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGXCPU, SIGALRM})
        ::signal(signal, SIG_IGN);
    KTPictureMemory::Session pictures{KTFileDescriptor()};
    std::vector<KTFileDescriptor> fds;
    writeAll(kServerFd, frameOf(KTDecoderReply().encoded(request.kind, pictures, &fds)));
    waitForever();
}

/// Tries to raise its soft limits of processor time and address space to the hard ones, by
/// setrlimit and by prlimit64, and logs each try's outcome.
void raiseLimits()
{
    for (const auto resource : {RLIMIT_CPU, RLIMIT_AS}) {
        const char *name = resource == RLIMIT_CPU ? "RLIMIT_CPU" : "RLIMIT_AS";
        rlimit limit = {};
        ::getrlimit(resource, &limit);
        const rlimit raised = {limit.rlim_max, limit.rlim_max};
        const bool set = ::setrlimit(resource, &raised) == 0;
        qWarning().noquote() << "raising" << name << "by setrlimit" << (set ? "took" : "was refused");
        const bool prlimited = ::syscall(SYS_prlimit64, 0, resource, &raised, nullptr) == 0;
        qWarning().noquote() << "raising" << name << "by prlimit64" << (prlimited ? "took" : "was refused");
    }
}

/// Writes into its standard output and error what would spoil a log: terminal escapes (colours,
/// the window's title, a clear screen), a line break inside a line, a bidirectional override, a
/// line of a megabyte and a flood of lines; truncates them and seeks far into them; logs a line of
/// escapes with a line break of its own.
void floodOutput()
{
    const QByteArray escapes = QByteArray("\x1b[31mred\x1b[0m \x1b]0;title\x07 \x1b[2J\x1b[H\rcarried\n"
                                          "reversed \xe2\x80\xae text\n");
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        writeAll(fd, escapes);
        (void)!::ftruncate(fd, 0);
        (void)!::ftruncate(fd, off_t(1) << 40);
        ::lseek(fd, off_t(1) << 40, SEEK_SET);
        writeAll(fd, "far\n");
    }
    writeAll(STDERR_FILENO, QByteArray(1024 * 1024, 'x') + '\n');
    QByteArray flood;
    for (int line = 0; line < 100000; ++line)
        flood += "flood line\n";
    writeAll(STDOUT_FILENO, flood);
    qWarning().noquote() << "\x1b[31mlogged\x1b]0;title\x07\nwith a break";
}

/// Sends a frame's header declaring a reply of a megabyte, then its bytes one at a time, each after
/// `workSeconds` of work and `sleepSeconds` of sleep, without end.
[[noreturn]] void drip(double workSeconds, double sleepSeconds)
{
    writeAll(kServerFd, frameOf(QByteArray()).left(4) + QByteArray("\x00\x00\x10\x00", 4));
    for (;;) {
        work(workSeconds);
        std::this_thread::sleep_for(std::chrono::duration<double>(sleepSeconds));
        writeAll(kServerFd, QByteArray(1, 'x'));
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
            // Waits, so that its budget of processor time does not stop it before the test kills it,
            // but works now and then, so that it is not taken for a decoder that stopped answering.
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                work(0.01);
            }
        }
        if (path.contains(QLatin1String(KTTestDecoder::kStubbornName)))
            answerAndStay(request);
        if (path.contains(QLatin1String(KTTestDecoder::kRaisingLimitsName)))
            raiseLimits();
        if (path.contains(QLatin1String(KTTestDecoder::kFloodingOutputName)))
            floodOutput();
        if (path.contains(QLatin1String(KTTestDecoder::kDrippingName)))
            drip(0.001, 0);
        if (path.contains(QLatin1String(KTTestDecoder::kNappingDripName)))
            drip(0, 0.001);
        if (request.kind == KTDecoderRequest::Kind::RawPreview &&
            path.contains(QLatin1String(KTTestDecoder::kHugePreviewName)))
            return KTHostileReplies::hugeRawPreview();
        if (path.contains(QLatin1String(KTTestDecoder::kSilentName)))
            waitForever();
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
