#include "KTDecoderSandbox.h"

#include "KTDecodeFailure.h"
#include "KTDecoderPool.h"
#include "KTImageFileCheck.h"
#include "KTDecodingFixtures.h"
#include "KTImageUtils.h"
#include "KTTestDecoder.h"
#include "KTTestFiles.h"
#include "KTTestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>

namespace {

/// A TCP socket listening on the loopback, on a port of the system's choosing.
class Listener
{
public:
    Listener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            ::listen(m_fd, 4) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(m_fd); }

    int port() const { return m_port; }
    /// Whether a connection came (accepted and closed).
    bool wasConnected() const
    {
        const int accepted = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted >= 0)
            ::close(accepted);
        return accepted >= 0;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

class KTDecoderSandboxTest : public KTFilesTest
{
};

} // namespace

// A sandboxed decoder process reaches nothing but the file it is handed: a decoder taken over by
// its file (the test decoder's hook, before the decode) that opens a file by its path, writes one,
// connects a socket, starts a program, makes a process or signals the application is refused each
// time; it aborts then, and its file is told "its decoder failed". Nothing it tried happened, and
// the real decodes, before and after, still work.
TEST_F(KTDecoderSandboxTest, SandboxedDecoderReachesNothingButWhatItIsHanded)
{
    KTTestDecoder::Scope decoders(1);
    const QByteArray picture = makePng(makeQuadrantImage({40, 30}));
    const QString good = write(QStringLiteral("good.png"), picture);
    ASSERT_EQ(KTImageUtils::imageFromPath(good).size(), QSize(40, 30));
    const quint8 layers = decoders.pool().sandboxLayers();
    if (!(layers & (KTDecoderSandbox::Seccomp | KTDecoderSandbox::Landlock)))
        GTEST_SKIP() << "this kernel offers no sandbox: " << KTDecoderSandbox::describe(layers).toStdString();
    EXPECT_TRUE(layers & KTDecoderSandbox::NoNewPrivileges);

    write(QStringLiteral("secret.txt"), "the user's");
    const Listener listener;
    ASSERT_NE(listener.port(), 0);
    for (const char *escape : KTTestDecoder::kEscapes) {
        SCOPED_TRACE(escape);
        QString name = QLatin1String(KTTestDecoder::kEscapeName) + QLatin1String(escape);
        if (name.endsWith(QLatin1String("connect")))
            name += QStringLiteral("-%1").arg(listener.port());
        const QString path = write(name + QStringLiteral(".png"), picture);
        KTDecodeFailure failure;
        EXPECT_TRUE(KTImageUtils::imageFromPath(path).isNull());
        EXPECT_EQ(failure.problem(), KTImageFileCheck::Problem::DecoderFailed);
        EXPECT_EQ(KTImageUtils::imageFromPath(good).size(), QSize(40, 30));
    }
    for (const char *made : {"written-by-decoder", "spawned-by-decoder", "forked-by-decoder"})
        EXPECT_FALSE(QFile::exists(m_dir.filePath(QLatin1String(made)))) << made;
    EXPECT_FALSE(listener.wasConnected());
}

// A decoder process leads a process group of its own, which is killed whole: what it started (a
// process it left sleeping) ends with it when it is stopped past its budget.
TEST_F(KTDecoderSandboxTest, DecoderProcessesEndAsAGroup)
{
    qputenv(KTTestDecoder::kLeaveChildVariable, "1");
    // The child left behind becomes this process's, so that its end can be seen and reaped here.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const auto restore = qScopeGuard([] {
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        qunsetenv(KTTestDecoder::kLeaveChildVariable);
    });
    KTTestDecoder::Scope decoders(1);
    const QByteArray picture = makePng(makeQuadrantImage({40, 30}));
    ASSERT_FALSE(KTImageUtils::imageFromPath(write(QStringLiteral("good.png"), picture)).isNull());
    const QList<qint64> started = decoders.pool().processIds();
    ASSERT_EQ(started.size(), 1);
    const pid_t group = pid_t(started.first());
    ASSERT_EQ(::getpgid(group), group);

    const QString runaway =
        write(QLatin1String(KTTestDecoder::kRunawayName) + QStringLiteral(".png"), picture);
    KTDecodeFailure failure;
    EXPECT_TRUE(KTImageUtils::imageFromPath(runaway).isNull());
    EXPECT_EQ(failure.problem(), KTImageFileCheck::Problem::TookTooLongToDecode);

    // The child, killed with its group, is reaped here (a zombie of this process until then).
    siginfo_t ended = {};
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        ended = {};
        if (::waitid(P_PGID, id_t(group), &ended, WEXITED | WNOHANG) == 0 && ended.si_pid != 0)
            break;
        ::usleep(10000);
    }
    EXPECT_NE(ended.si_pid, 0) << "what the decoder process started outlived it";
    EXPECT_EQ(ended.si_code, CLD_KILLED);
    ::kill(-group, SIGKILL);
}

namespace {

constexpr const char *kProgramVariable = "VS_TEST_DECODER_PROGRAM_RUN";
constexpr const char *kEndingVariable = "VS_TEST_DECODER_PROGRAM_ENDING";

/// Whether process `pid` (a child of this process, its subreaper, once its parent has ended) has
/// ended within `limit`; reaps it then, and kills it when it has not.
bool endsWithin(pid_t pid, std::chrono::milliseconds limit)
{
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return errno == ESRCH;
    pollfd ended{fd, POLLIN, 0};
    const bool hasEnded = ::poll(&ended, 1, int(limit.count())) == 1;
    ::close(fd);
    if (!hasEnded)
        ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return hasEnded;
}

} // namespace

// A decoder process that its file took over ends with the application whatever it does: one that
// has answered, then ignores its closed socket and every signal but SIGKILL, is gone once the
// application has quit, been killed or crashed (each a run of this test in a process of its own,
// which says its decoder's id). And it cannot lift the limits it is held to: its tries to raise them
// (setrlimit, prlimit64) are refused.
TEST_F(KTDecoderSandboxTest, DecoderDiesWithProgram)
{
    const QByteArray picture = makePng(makeQuadrantImage({40, 30}));
    if (qEnvironmentVariableIsSet(kProgramVariable)) {
        // The application: its decoder answers, then stays; then the application ends (its crash
        // leaves no core to write).
        const rlimit noCore = {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        KTDecoderPool::killProcessesOnCrash();
        KTTestDecoder::Scope decoders(1);
        const QString stubborn =
            write(QLatin1String(KTTestDecoder::kStubbornName) + QStringLiteral(".png"), picture);
        std::async(std::launch::async, [&stubborn] { return KTImageUtils::imageFromPath(stubborn); }).wait();
        ASSERT_EQ(decoders.pool().processIds().size(), 1);
        std::printf("decoder %lld\n", decoders.pool().processIds().front());
        std::fflush(stdout);
        const QByteArray ending = qgetenv(kEndingVariable);
        if (ending == "quit") {
            // As KTApplicationStart::finish() ends it, then the program's end.
            KTDecoderPool::killEveryProcess();
            std::exit(0);
        }
        if (ending == "killed")
            ::raise(SIGKILL);
        std::abort();
    }

    // The decoders left behind become this process's, so that their end can be seen and reaped here.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const auto restore = qScopeGuard([] {
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        qunsetenv(kEndingVariable);
    });
    for (const char *ending : {"quit", "killed", "crashed"}) {
        SCOPED_TRACE(ending);
        qputenv(kEndingVariable, ending);
        const KTChildProcessRun run = runCurrentTestInChildProcess(kProgramVariable);
        EXPECT_EQ(run.passed, QByteArray(ending) == "quit");
        const QRegularExpressionMatch said =
            QRegularExpression(QStringLiteral("decoder (\\d+)")).match(QString::fromUtf8(run.output));
        ASSERT_TRUE(said.hasMatch()) << run.output.toStdString();
        // The bound only keeps a decoder that outlives the application from hanging the test.
        EXPECT_TRUE(endsWithin(pid_t(said.captured(1).toLongLong()), std::chrono::seconds(10)))
            << "the decoder outlived the application";
    }

    KTTestDecoder::Scope decoders(1);
    ASSERT_EQ(KTImageUtils::imageFromPath(write(QStringLiteral("good.png"), picture)).size(), QSize(40, 30));
    if (!(decoders.pool().sandboxLayers() & KTDecoderSandbox::Seccomp))
        GTEST_SKIP() << "this kernel offers no seccomp filter";
    KTLogCapture log;
    const QString raising =
        write(QLatin1String(KTTestDecoder::kRaisingLimitsName) + QStringLiteral(".png"), picture);
    EXPECT_EQ(KTImageUtils::imageFromPath(raising).size(), QSize(40, 30));
    EXPECT_EQ(log.lines().filter(QStringLiteral("was refused")).size(), 4)
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.lines().filter(QStringLiteral(" took")).isEmpty());
}
