#include "KTDecoderPool.h"

#include "KTBackgroundWork.h"
#include "KTDecodeMemoryBudget.h"
#include "KTDecoderChannel.h"
#include "KTDecoderOutput.h"
#include "KTDecoderSandbox.h"
#include "KTFileName.h"
#include "KTNotificationCenter.h"
#include "KTPictureMemory.h"
#include "KTWireReader.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <future>
#include <thread>

extern char **environ;

namespace {

const QString kProgramName = QStringLiteral("vireoscope-decoder");
// The first frame of a process: its sandbox layers.
constexpr qint64 kStartedFrameBytes = 1;
// How often a waiting caller looks at its decoder's processor time.
constexpr int kWatchSliceMs = 20;

/// The descriptor number the decoder process reads its requests on (KTDecoderServer).
constexpr int kServerFd = 3;
/// The descriptors handed to a new process are first moved at or above this number, so that none
/// of them is overwritten as they are put in their places (0 to kServerFd).
constexpr int kLowestHandedFd = 10;

// A decoder that does not work for kSilentSeconds is stopped, whatever its budget: it holds a
// decode, and its memory, for nothing. It works while its processor time grows by at least
// kLeastCpuShareOfWork of the time that passes (a decoder works a whole core; one that sends its
// reply a byte each millisecond, sleeping in between, a twentieth of one), or else while a thread of
// it runs, waits for a core (on a busy machine) or waits in the kernel without sleeping (for a
// disk, say).
constexpr double kSilentSeconds = 1.0;
constexpr double kLeastCpuShareOfWork = 0.25;
// A decode larger than the whole budget of memory runs alone, every other decode waiting for it:
// its wall time is held to this (times the build's scale), whatever its file's size.
constexpr double kAloneWallSeconds = 30.0;

// What an idle process may hold beyond what it held once started, idle too, before it is ended:
// a decode's memory goes back to the system once it has answered (malloc_trim), and an idle
// process holds its libraries' and its threads' memory. A sanitizer keeps freed memory a while.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kIdleResidentSlackBytes = 1024.0 * 1024 * 1024;
#else
constexpr double kIdleResidentSlackBytes = 256.0 * 1024 * 1024;
constexpr double kIdleAddressSpaceSlackBytes = 1024.0 * 1024 * 1024;
// The address space an idle process may add to what it holds as it answers.
constexpr double kIdleAddedAddressSpaceBytes = 64.0 * 1024 * 1024;
#endif
// An idle process's memory is looked at once it has settled after its answer (it frees its
// decode's memory as it goes back to waiting), and then at most this often.
constexpr double kSettleSeconds = 0.5;
constexpr double kLookEverySeconds = 1.0;

QString describe(const KTDecoderRequest &request)
{
    return request.data.isEmpty()
               ? request.path
               : QStringLiteral("%1 bytes of %2").arg(request.data.size()).arg(request.path);
}

/// What a process that ended says of itself: the signal that ended it, or its exit status.
QString endingOf(int status)
{
    if (WIFSIGNALED(status))
        return QStringLiteral("signal %1 (%2)")
            .arg(WTERMSIG(status))
            .arg(QString::fromUtf8(strsignal(WTERMSIG(status))));
    if (WIFEXITED(status))
        return QStringLiteral("exit status %1").arg(WEXITSTATUS(status));
    return QStringLiteral("status %1").arg(status);
}

/// The state of a file that a failed decode is remembered by: a file written again is decoded
/// again. Empty for bytes in memory and for a file that is not there.
QString fileStateKey(const KTDecoderRequest &request)
{
    if (!request.data.isEmpty())
        return {};
    struct stat info = {};
    if (!KTFileName::stat(request.path, &info))
        return {};
    return QStringLiteral("%1\n%2:%3:%4:%5.%6")
        .arg(request.path)
        .arg(qulonglong(info.st_dev))
        .arg(qulonglong(info.st_ino))
        .arg(qlonglong(info.st_size))
        .arg(qlonglong(info.st_ctim.tv_sec))
        .arg(qlonglong(info.st_ctim.tv_nsec));
}

/// The processor time process `pid` has used, every thread of it, in seconds; 0 when unknown.
double cpuSecondsOfPid(qint64 pid)
{
    // /proc/<pid>/stat: the times are the 14th and 15th fields, after the name in parentheses.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

double secondsOf(const rusage &usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/// What a process holds: its address space and its resident memory, in bytes.
struct ProcessMemory
{
    double addressSpace = 0;
    double resident = 0;
};

/// The memory of process `pid`; nullopt when it cannot be read (the process has gone).
std::optional<ProcessMemory> memoryOf(qint64 pid)
{
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> pages = statm.readLine().split(' ');
    if (pages.size() < 2)
        return std::nullopt;
    const double pageBytes = double(::sysconf(_SC_PAGESIZE));
    return ProcessMemory{pages.at(0).toDouble() * pageBytes, pages.at(1).toDouble() * pageBytes};
}

/// Whether a thread of process `pid` runs, waits to run or waits in the kernel without sleeping
/// (a disk's answer): it is busy, though its processor time may not show it. True when its state
/// cannot be read (it is not judged idle then).
bool isBusy(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList threads = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (threads.isEmpty())
        return true;
    for (const QString &thread : threads) {
        QFile stat(tasks.filePath(thread + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // The state follows the name, which is in parentheses and may hold any character.
        const QByteArray line = stat.readAll();
        const qsizetype at = line.lastIndexOf(')') + 2;
        const char state = at >= 2 && at < line.size() ? line.at(at) : '?';
        if (state == 'R' || state == 'D')
            return true;
    }
    return false;
}

/// Sets the soft limit of `resource` of process `pid` to `value`, at most its hard limit (which
/// only the process set, as it started: KTDecoderServer).
void setSoftLimit(pid_t pid, __rlimit_resource resource, double value)
{
    rlimit limit = {};
    if (::prlimit(pid, resource, nullptr, &limit) != 0)
        return;
    limit.rlim_cur =
        limit.rlim_max == RLIM_INFINITY ? rlim_t(value) : rlim_t(std::min(value, double(limit.rlim_max)));
    ::prlimit(pid, resource, &limit, nullptr);
}

// The process groups of every live decoder process of every pool, for killEveryProcess(), which a
// signal handler calls: lock-free slots, each a group's leader or 0. A process leaves before it is
// killed and reaped, so that a number in a slot is never another's.
constexpr int kMostLiveProcesses = 256;
std::atomic<pid_t> s_liveProcesses[kMostLiveProcesses];

void noteLive(pid_t pid)
{
    for (std::atomic<pid_t> &slot : s_liveProcesses) {
        pid_t none = 0;
        if (slot.compare_exchange_strong(none, pid))
            return;
    }
}

void noteGone(pid_t pid)
{
    for (std::atomic<pid_t> &slot : s_liveProcesses) {
        pid_t was = pid;
        if (slot.compare_exchange_strong(was, 0))
            return;
    }
}

/// What the child of a decoder's start is handed, and what it answers when its program could not
/// start.
struct Launch
{
    const char *program = nullptr;
    char *const *argv = nullptr;
    char *const *environment = nullptr;
    /// /dev/null, the socket and the write end of the output pipe, at or above kLowestHandedFd.
    int input = -1;
    int socket = -1;
    int output = -1;
    /// The application's process id: the child's parent while it still runs.
    pid_t application = 0;
    /// The errno of the step that failed; 0 when the program started.
    int error = 0;
};

/// The end of a child whose program could not start: the failed step's errno, in `launch`.
__attribute__((no_sanitize("address", "undefined"))) int failedLaunch(Launch *launch)
{
    launch->error = errno;
    return 127;
}

/// The child of a decoder's start, until its program starts: it shares the application's memory
/// until then (a vfork), so it makes system calls only, nothing that takes a lock, allocates or
/// is watched by a sanitizer. It leads a process group of its own, is killed when the thread that
/// started it ends (the launcher's, which ends with the application), takes the socket as its
/// descriptor kServerFd, /dev/null as its input and the output pipe as its output and error, and
/// its program starts with every signal at its default action and none blocked.
__attribute__((no_sanitize("address", "undefined"))) int launchDecoder(void *argument)
{
    auto *launch = static_cast<Launch *>(argument);
    // The kernel's own sigaction: a handler of SIG_DFL. No handler of the application may run here.
    struct
    {
        unsigned long handler = 0, flags = 0, restorer = 0, mask = 0;
    } defaultAction;
    for (long signal = 1; signal < 65; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP)
            ::syscall(SYS_rt_sigaction, signal, &defaultAction, nullptr, sizeof defaultAction.mask);
    }
    if (::syscall(SYS_setpgid, 0, 0) != 0 || ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0)
        return failedLaunch(launch);
    // An application that ended before the signal was set has left this child to another parent.
    if (::syscall(SYS_getppid) != launch->application) {
        errno = ESRCH;
        return failedLaunch(launch);
    }
    if (::syscall(SYS_dup3, launch->input, STDIN_FILENO, 0) < 0 ||
        ::syscall(SYS_dup3, launch->output, STDOUT_FILENO, 0) < 0 ||
        ::syscall(SYS_dup3, launch->output, STDERR_FILENO, 0) < 0 ||
        ::syscall(SYS_dup3, launch->socket, kServerFd, 0) < 0)
        return failedLaunch(launch);
    const unsigned long none = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
    ::syscall(SYS_execve, launch->program, launch->argv, launch->environment);
    return failedLaunch(launch);
}

/// Starts the decoder processes of every pool, on a thread of its own that lives as long as the
/// application: a process's parent-death signal is sent when the thread that started it ends, not
/// its process, and the threads that decode come and go.
class Launcher
{
public:
    static Launcher &shared()
    {
        // Never destroyed: its thread serves until the application's end.
        static auto *launcher = new Launcher;
        return *launcher;
    }

    /// Starts the process `launch` describes on the launcher's thread, while the caller waits; its
    /// id, or -1 when it could not start (launch.error says why).
    pid_t start(Launch &launch)
    {
        std::promise<pid_t> started;
        std::future<pid_t> pid = started.get_future();
        {
            const std::lock_guard lock(m_lock);
            m_launches.push_back([&launch, &started] { started.set_value(launchNow(launch)); });
        }
        m_waiting.notify_one();
        return pid.get();
    }

private:
    Launcher()
    {
        std::thread([this] { serve(); }).detach();
    }

    void serve()
    {
        // Every signal blocked here, so that none reaches a child before its program starts.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        for (;;) {
            std::function<void()> launch;
            {
                std::unique_lock lock(m_lock);
                m_waiting.wait(lock, [this] { return !m_launches.empty(); });
                launch = std::move(m_launches.front());
                m_launches.pop_front();
            }
            launch();
        }
    }

    static pid_t launchNow(Launch &launch)
    {
        // The child's stack until its program starts; one launch at a time uses it.
        alignas(64) static char stack[64 * 1024];
        launch.error = 0;
        const pid_t pid =
            ::clone(&launchDecoder, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &launch);
        if (pid < 0) {
            launch.error = errno;
            return -1;
        }
        // The parent goes on once the child's program has started, or once the child has ended.
        if (launch.error != 0) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
        return pid;
    }

    std::mutex m_lock;
    std::condition_variable m_waiting;
    std::deque<std::function<void()>> m_launches;
};

/// The handlers of the signals of a crash before killProcessesOnCrash() installed its own.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct sigaction s_beforeCrash[NSIG];

void onCrash(int signal, siginfo_t *info, void *)
{
    KTDecoderPool::killEveryProcess();
    ::sigaction(signal, &s_beforeCrash[signal], nullptr);
    // A fault comes again as the handler returns, to the handler that was there before; a signal
    // that was sent (an abort) is sent again, and delivered to it once this one returns.
    if (!info || info->si_code <= 0)
        ::raise(signal);
}

} // namespace

struct KTDecoderPool::Process
{
    pid_t pid = -1;
    std::unique_ptr<KTDecoderChannel> channel;
    /// Its standard output and error.
    KTDecoderOutput output;
    clockid_t cpuClock = 0;
    bool hasCpuClock = false;
    /// What it held once started, idle: what it may hold between requests is judged by it.
    ProcessMemory started;
    /// When it was last given back idle, and when its memory was last looked at since (the steady
    /// clock's seconds).
    double idleSince = 0;
    double lookedAt = 0;

    /// The processor time the process has used, every thread of it, in seconds.
    double cpuSeconds() const
    {
        timespec now = {};
        if (hasCpuClock && ::clock_gettime(cpuClock, &now) == 0)
            return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
        return cpuSecondsOfPid(pid);
    }
};

const QString KTDecoderPool::kUnavailableNotification = QStringLiteral("DecodersUnavailable");

KTDecoderPool &KTDecoderPool::sharedPool()
{
    // Never destroyed: decodes may still run at exit. The processes end with the application: their
    // parent-death signal, and its end (killEveryProcess()).
    static auto *pool = new KTDecoderPool(findProgram(), std::max(1, QThread::idealThreadCount()));
    return *pool;
}

KTDecoderPool::KTDecoderPool(QString program, int capacity)
    : m_program(std::move(program)), m_capacity(std::max(1, capacity)), m_clock(&steadySeconds)
{}

KTDecoderPool::~KTDecoderPool()
{
    endIdleProcesses();
    reapEnded();
}

void KTDecoderPool::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock(&steadySeconds);
}

void KTDecoderPool::killEveryProcess()
{
    for (std::atomic<pid_t> &slot : s_liveProcesses) {
        const pid_t pid = slot.load();
        if (pid > 0) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
        }
    }
}

void KTDecoderPool::killProcessesOnCrash()
{
    static std::once_flag s_installed;
    std::call_once(s_installed, [] {
        for (const int signal : kCrashSignals) {
            struct sigaction action = {};
            action.sa_sigaction = &onCrash;
            action.sa_flags = SA_SIGINFO | SA_ONSTACK;
            sigemptyset(&action.sa_mask);
            ::sigaction(signal, &action, &s_beforeCrash[signal]);
        }
    });
}

void KTDecoderPool::endIdleProcesses()
{
    std::vector<std::unique_ptr<Process>> idle;
    {
        const std::lock_guard lock(m_lock);
        idle.swap(m_idle);
    }
    for (std::unique_ptr<Process> &process : idle) {
        noteGone(process->pid);
        process->channel.reset();
        // Killed with whatever it started, not left to end by itself: a process that its file took
        // over may ignore its closed socket.
        ::kill(-process->pid, SIGKILL);
        ::kill(process->pid, SIGKILL);
        int status = 0;
        rusage usage = {};
        pid_t reaped;
        do {
            reaped = ::wait4(process->pid, &status, 0, &usage);
        } while (reaped < 0 && errno == EINTR);
        process->output.finish();
        const std::lock_guard lock(m_lock);
        --m_alive;
        if (reaped == process->pid)
            noteEnded(usage);
        m_released.notify_one();
    }
}

void KTDecoderPool::noteEnded(const rusage &usage)
{
    m_peakOfEnded = std::max(m_peakOfEnded, qint64(usage.ru_maxrss) * 1024);
    m_cpuOfEnded += secondsOf(usage);
}

double KTDecoderPool::cpuSecondsOfProcesses() const
{
    double seconds = 0;
    for (const qint64 pid : processIds())
        seconds += cpuSecondsOfPid(pid);
    const std::lock_guard lock(m_lock);
    return seconds + m_cpuOfEnded;
}

QString KTDecoderPool::findProgram()
{
    const QString named = qEnvironmentVariable("VIREOSCOPE_DECODER");
    if (!named.isEmpty())
        return QFileInfo(named).absoluteFilePath();
    const QString here = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (here.isEmpty())
        return {};
    const QDir folder = QFileInfo(here).dir();
    for (const QString &candidate :
         {folder.filePath(kProgramName),
          folder.filePath(QStringLiteral("../libexec/vireoscope/") + kProgramName)}) {
        if (QFileInfo(candidate).isExecutable())
            return QDir::cleanPath(candidate);
    }
    return {};
}

void KTDecoderPool::noteUnavailable(const QString &why)
{
    {
        const std::lock_guard lock(m_lock);
        m_startFailed = true;
        if (m_toldUnavailable)
            return;
        m_toldUnavailable = true;
        if (!why.isEmpty())
            qWarning().noquote() << why;
    }
    KTNotificationCenter::defaultCenter().post(kUnavailableNotification, nullptr,
                                               {{QStringLiteral("Program"), m_program}});
}

bool KTDecoderPool::isUnavailable() const
{
    const std::lock_guard lock(m_lock);
    return m_program.isEmpty() || m_startFailed;
}

quint8 KTDecoderPool::sandboxLayers() const
{
    const std::lock_guard lock(m_lock);
    return m_sandboxLayers;
}

std::unique_ptr<KTDecoderPool::Process> KTDecoderPool::start()
{
    // A program that could not start once is taken for a fault of the installation, not tried again
    // for every file.
    {
        const std::lock_guard lock(m_lock);
        if (m_startFailed)
            return nullptr;
    }
    if (m_program.isEmpty()) {
        noteUnavailable(QString());
        return nullptr;
    }
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        qWarning().noquote() << "Error: no socket for a decoder process:" << std::strerror(errno);
        return nullptr;
    }
    KTFileDescriptor ours(sockets[0]);
    KTFileDescriptor theirs(::fcntl(sockets[1], F_DUPFD_CLOEXEC, kLowestHandedFd));
    ::close(sockets[1]);
    // Its standard output and error are a pipe read here, never the application's own.
    int output[2];
    if (!theirs.isValid() || ::pipe2(output, O_CLOEXEC) != 0) {
        qWarning().noquote() << "Error: no pipe for a decoder process's output:" << std::strerror(errno);
        return nullptr;
    }
    KTFileDescriptor outputRead(output[0]);
    KTFileDescriptor outputWrite(::fcntl(output[1], F_DUPFD_CLOEXEC, kLowestHandedFd));
    ::close(output[1]);
    // It reads nothing but its socket: not the terminal the application may have been started in.
    KTFileDescriptor input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (input.isValid())
        input.reset(::fcntl(input.get(), F_DUPFD_CLOEXEC, kLowestHandedFd));
    if (!outputWrite.isValid() || !input.isValid()) {
        qWarning().noquote() << "Error: no descriptors for a decoder process:" << std::strerror(errno);
        return nullptr;
    }
    const QByteArray program = KTFileName::encode(m_program);
    QByteArray serve = QByteArrayLiteral("--serve");
    char *argv[] = {const_cast<char *>(program.constData()), serve.data(), nullptr};
    Launch launch;
    launch.program = program.constData();
    launch.argv = argv;
    launch.environment = environ;
    launch.input = input.get();
    launch.socket = theirs.get();
    launch.output = outputWrite.get();
    launch.application = ::getpid();
    const pid_t pid = Launcher::shared().start(launch);
    input.reset();
    theirs.reset();
    outputWrite.reset();
    if (pid < 0) {
        noteUnavailable(QStringLiteral("Error: the decoder program %1 could not be started: %2")
                            .arg(m_program, QString::fromUtf8(std::strerror(launch.error))));
        return nullptr;
    }
    noteLive(pid);
    auto process = std::make_unique<Process>();
    process->pid = pid;
    process->channel = std::make_unique<KTDecoderChannel>(ours.release());
    process->output = KTDecoderOutput(std::move(outputRead), pid);
    process->channel->setSideInput(process->output.fd(),
                                   [output = &process->output] { return output->read(); });
    process->hasCpuClock = ::clock_getcpuclockid(pid, &process->cpuClock) == 0;
    {
        const std::lock_guard lock(m_lock);
        ++m_started;
    }
    // The process says it has started, and how it is confined, in its first frame.
    QElapsedTimer waited;
    waited.start();
    const qint64 startMs = qint64(KTDecodeBudget::wallSecondsFor(KTDecodeBudget::kLeastCpuSeconds) * 1000);
    QByteArray ready;
    std::vector<KTFileDescriptor> fds;
    const KTDecoderChannel::Result started = process->channel->receive(
        &ready, &fds, kStartedFrameBytes, [&waited, startMs] { return waited.elapsed() < startMs; });
    KTWireReader said(ready);
    const quint8 layers = said.u8();
    if (started == KTDecoderChannel::Result::Received && fds.empty() && said.finish()) {
        process->started = memoryOf(pid).value_or(ProcessMemory());
        const std::lock_guard lock(m_lock);
        m_sandboxLayers = layers;
        if (!(layers & (KTDecoderSandbox::Seccomp | KTDecoderSandbox::Landlock)) && !m_toldUnsandboxed) {
            m_toldUnsandboxed = true;
            qWarning().noquote() << "Warning: the decoder processes run unsandboxed: this kernel has "
                                    "neither seccomp nor Landlock (in force:"
                                 << KTDecoderSandbox::describe(layers) + QLatin1Char(')');
        }
        return process;
    }
    const std::optional<int> status = end(std::move(process), Ending::Unstarted);
    noteUnavailable(QStringLiteral("Error: the decoder program %1 did not start: %2")
                        .arg(m_program, status ? endingOf(*status) : QStringLiteral("no answer")));
    return nullptr;
}

std::unique_ptr<KTDecoderPool::Process> KTDecoderPool::acquire(Pick pick)
{
    std::unique_ptr<Process> replaced;
    {
        std::unique_lock lock(m_lock);
        // Looked at again each slice: the end of the application stops the wait.
        while (!m_released.wait_for(lock, std::chrono::milliseconds(kWatchSliceMs),
                                    [this] { return !m_idle.empty() || m_alive < m_capacity; })) {
            if (KTBackgroundWork::isEnding())
                return nullptr;
        }
        if (KTBackgroundWork::isEnding())
            return nullptr;
        if (!m_idle.empty() && (pick == Pick::Any || m_alive >= m_capacity)) {
            std::unique_ptr<Process> process = std::move(m_idle.back());
            m_idle.pop_back();
            if (pick == Pick::Any) {
                m_busyIds.push_back(process->pid);
                return process;
            }
            // Ended below, outside the lock: the new process takes its place among the live ones.
            replaced = std::move(process);
        } else {
            ++m_alive;
        }
    }
    if (replaced)
        end(std::move(replaced), Ending::Replaced);
    std::unique_ptr<Process> process = start();
    const std::lock_guard lock(m_lock);
    if (!process) {
        --m_alive;
        m_released.notify_one();
        return nullptr;
    }
    m_busyIds.push_back(process->pid);
    return process;
}

void KTDecoderPool::release(std::unique_ptr<Process> process)
{
#if !defined(__SANITIZE_ADDRESS__)
    // Idle, it may add little to the address space it holds as it answers: what it held for its
    // decode is no longer counted in the budget.
    if (const std::optional<ProcessMemory> memory = memoryOf(process->pid))
        setSoftLimit(process->pid, RLIMIT_AS, memory->addressSpace + kIdleAddedAddressSpaceBytes);
#endif
    process->idleSince = steadySeconds();
    const std::lock_guard lock(m_lock);
    std::erase(m_busyIds, qint64(process->pid));
    m_idle.push_back(std::move(process));
    m_released.notify_one();
}

void KTDecoderPool::watchIdleProcesses()
{
    const double now = steadySeconds();
    std::vector<std::pair<std::unique_ptr<Process>, ProcessMemory>> swollen;
    {
        const std::lock_guard lock(m_lock);
        for (auto it = m_idle.begin(); it != m_idle.end();) {
            Process &process = **it;
            if (now - process.idleSince < kSettleSeconds || now - process.lookedAt < kLookEverySeconds) {
                ++it;
                continue;
            }
            process.lookedAt = now;
            const std::optional<ProcessMemory> memory = memoryOf(process.pid);
            const bool holdsTooMuch =
                memory &&
                (memory->resident > process.started.resident + kIdleResidentSlackBytes
#if !defined(__SANITIZE_ADDRESS__)
                 || memory->addressSpace > process.started.addressSpace + kIdleAddressSpaceSlackBytes
#endif
                );
            if (holdsTooMuch) {
                swollen.emplace_back(std::move(*it), *memory);
                it = m_idle.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &[process, memory] : swollen) {
        qWarning().noquote() << QStringLiteral(
                                    "Warning: the decoder process %1 holds %2 MB (%3 MB of address "
                                    "space) between requests, where it held %4 MB once started; "
                                    "it is ended")
                                    .arg(process->pid)
                                    .arg(qint64(memory.resident / 1e6))
                                    .arg(qint64(memory.addressSpace / 1e6))
                                    .arg(qint64(process->started.resident / 1e6));
        end(std::move(process), Ending::Used);
    }
}

std::optional<int> KTDecoderPool::end(std::unique_ptr<Process> process, Ending ending)
{
    const pid_t pid = process->pid;
    noteGone(pid);
    // Its group, with whatever it started; the process itself also when it could not lead one.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    process->channel.reset();
    // A killed process ends at once, unless it waits in the kernel (a file on a server that does
    // not answer): then it is reaped later, and this caller goes on.
    int status = 0;
    rusage usage = {};
    pid_t reaped = 0;
    for (int attempt = 0; attempt < 100 && reaped == 0; ++attempt) {
        reaped = ::wait4(pid, &status, WNOHANG, &usage);
        if (reaped < 0 && errno == EINTR)
            reaped = 0;
        else if (reaped == 0)
            ::usleep(2000);
    }
    // What it wrote before it ended (a sanitizer's report, say) is logged before its end is.
    process->output.finish();
    {
        const std::lock_guard lock(m_lock);
        if (ending == Ending::Used) {
            std::erase(m_busyIds, qint64(pid));
            --m_alive;
            m_released.notify_one();
        }
        if (reaped == pid)
            noteEnded(usage);
        else if (reaped == 0)
            m_ending.push_back(pid);
    }
    reapEnded();
    return reaped == pid ? std::optional<int>(status) : std::nullopt;
}

void KTDecoderPool::reapEnded()
{
    const std::lock_guard lock(m_lock);
    std::erase_if(m_ending, [this](qint64 pid) {
        int status = 0;
        rusage usage = {};
        const pid_t reaped = ::wait4(pid_t(pid), &status, WNOHANG, &usage);
        if (reaped == pid_t(pid))
            noteEnded(usage);
        return reaped != 0;
    });
}

KTDecoderReply::Status KTDecoderPool::knownFailure(const KTDecoderRequest &request) const
{
    const QString key = fileStateKey(request);
    if (key.isEmpty())
        return KTDecoderReply::Status::Done;
    const std::lock_guard lock(m_lock);
    return m_failedFiles.value(key, KTDecoderReply::Status::Done);
}

void KTDecoderPool::rememberFailure(const KTDecoderRequest &request, KTDecoderReply::Status status)
{
    const QString key = fileStateKey(request);
    if (key.isEmpty())
        return;
    const std::lock_guard lock(m_lock);
    m_failedFiles.insert(key, status);
}

bool KTDecoderPool::holdToBudget(const Process &process, const KTDecoderRequest &request)
{
    // The kernel's limit of processor time, half as much again as the watchdog's and a second later,
    // ends a process the watchdog could not see.
    rlimit cpu = {};
    if (::prlimit(process.pid, RLIMIT_CPU, nullptr, &cpu) != 0)
        return true; // it has gone: the exchange finds out
    const double most = std::ceil(process.cpuSeconds() + request.budget.cpuSeconds * 1.5 + 1);
    if (cpu.rlim_max != RLIM_INFINITY && most > double(cpu.rlim_max))
        return false;
    setSoftLimit(process.pid, RLIMIT_CPU, most);
#if !defined(__SANITIZE_ADDRESS__)
    // A sanitizer reserves terabytes of address space for its shadow: there only the decoders' own
    // limits hold memory. Elsewhere an allocation past what the decode reserved fails.
    if (request.budget.memoryBytes > 0) {
        if (const std::optional<ProcessMemory> memory = memoryOf(process.pid))
            setSoftLimit(process.pid, RLIMIT_AS,
                         memory->addressSpace + request.budget.memoryBytes +
                             KTDecodeBudget::kAddressSpaceSlackBytes);
    }
#endif
    return true;
}

double KTDecoderPool::wallSecondsOf(const KTDecoderRequest &request)
{
    // A decode larger than the whole budget runs alone, every other decode waiting for it.
    if (request.budget.memoryBytes > KTDecodeMemoryBudget::shared().totalBytes())
        return std::min(request.budget.wallSeconds, kAloneWallSeconds * KTDecodeBudget::buildTimeScale());
    return request.budget.wallSeconds;
}

KTDecoderPool::Exchange KTDecoderPool::exchange(Process &process, const KTDecoderRequest &request,
                                                KTDecodeMemoryBudget::Reservation &memory)
{
    Exchange exchange;
    exchange.reply.status = KTDecoderReply::Status::DecoderFailed;
    // What it wrote while idle is logged before this request's lines, which are counted afresh.
    process.output.read();
    process.output.newRequest();
    // The process reads only what it is handed: the file opened here, or the bytes in a memory
    // file. A file that cannot be opened (gone, a FIFO) is not handed: the decoder finds none.
    KTFileDescriptor file;
    qint64 fileBytes = 0;
    if (request.isInMemory()) {
        file = KTPictureMemory::fileOfBytes(request.data);
        fileBytes = request.data.size();
    } else {
        file.reset(KTFileName::openDescriptor(request.path));
        struct stat info = {};
        if (file.isValid() && (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)))
            file.reset();
        fileBytes = file.isValid() ? qint64(info.st_size) : 0;
    }
    // A whole picture may go into the memory of one shown before (KTPictureMemory).
    const bool whole = request.kind == KTDecoderRequest::Kind::RawFullSize ||
                       (request.kind == KTDecoderRequest::Kind::Decode && !request.maxPixelSize);
    KTPictureMemory::File offered = whole ? KTPictureMemory::takeFree() : KTPictureMemory::File();
    quint8 attachments = 0;
    std::vector<int> fds;
    if (file.isValid()) {
        attachments |= KTDecoderRequest::TheFile;
        fds.push_back(file.get());
    }
    if (offered.fd.isValid()) {
        attachments |= KTDecoderRequest::OfferedPictureFile;
        fds.push_back(offered.fd.get());
    }
    exchange.sent = process.channel->send(request.encoded(attachments), fds);
    file.reset();
    if (!exchange.sent) {
        KTPictureMemory::giveBack(std::move(offered));
        return exchange;
    }

    // Deadlines from the request's start, looked at however the reply's bytes come: a reply dripped
    // a byte at a time holds its decode no longer than one that never comes.
    const double cpuStart = process.cpuSeconds();
    const double startedAt = m_clock();
    const double wallSeconds = wallSecondsOf(request);
    double workedAt = startedAt;
    double cpuWorked = cpuStart;
    enum class Stop
    {
        Budget,
        Silence,
    } stop = Stop::Budget;
    const auto keepWaiting = [&] {
        if (KTBackgroundWork::isEnding()) {
            exchange.abandoned = true;
            return false;
        }
        const double now = m_clock();
        const double cpu = process.cpuSeconds();
        if (cpu - cpuStart > request.budget.cpuSeconds || now - startedAt > wallSeconds)
            return false;
        if (cpu - cpuWorked >= kLeastCpuShareOfWork * (now - workedAt)) {
            workedAt = now;
            cpuWorked = cpu;
        } else if (now - workedAt > kSilentSeconds) {
            // Bytes it sent that wait here are no silence: the application was the slow one (its
            // thread got no core for a while, on a busy machine), and a decoder that has answered
            // sleeps.
            if (!isBusy(process.pid) && !process.channel->hasUnreadBytes()) {
                stop = Stop::Silence;
                return false;
            }
            workedAt = now;
            cpuWorked = cpu;
        }
        return true;
    };
    QByteArray payload;
    std::vector<KTFileDescriptor> received;
    const KTDecoderChannel::Result result =
        process.channel->receive(&payload, &received, KTDecoderReply::kMostBytes, keepWaiting, kWatchSliceMs);
    switch (result) {
    case KTDecoderChannel::Result::Received: {
        QString refusal;
        if (std::optional<KTDecoderReply> reply = KTDecoderReply::decoded(
                payload, std::move(received), request, fileBytes, offered, &refusal, &memory)) {
            exchange.reply = std::move(*reply);
            exchange.healthy = true;
        } else {
            qWarning().noquote() << "Error: the decoder of" << describe(request)
                                 << "answered with a reply that is refused:" << refusal;
        }
        break;
    }
    case KTDecoderChannel::Result::Stopped:
        if (exchange.abandoned) {
            exchange.reply.status = KTDecoderReply::Status::Abandoned;
            break;
        }
        if (stop == Stop::Silence)
            qWarning().noquote() << QStringLiteral(
                                        "Warning: the decoder of %1 waited without working for %2 s "
                                        "and was stopped")
                                        .arg(describe(request))
                                        .arg(kSilentSeconds);
        else
            qWarning().noquote() << QStringLiteral("Warning: the decoder of %1 ran past its budget (%2 s of "
                                                   "processor time, %3 s in all) and was stopped")
                                        .arg(describe(request))
                                        .arg(request.budget.cpuSeconds)
                                        .arg(wallSeconds);
        exchange.reply.status = KTDecoderReply::Status::TookTooLong;
        break;
    case KTDecoderChannel::Result::Failed:
        qWarning().noquote() << "Error: the decoder of" << describe(request)
                             << "answered with a frame that is refused (not one of ours, or too long)";
        break;
    case KTDecoderChannel::Result::Closed:
        exchange.died = true;
        break;
    }
    // The offered memory file, when the reply did not take it, is kept for the next picture.
    KTPictureMemory::giveBack(std::move(offered));
    return exchange;
}

KTDecoderReply KTDecoderPool::run(const KTDecoderRequest &request)
{
    KTDecoderReply reply;
    reply.status = knownFailure(request);
    if (reply.status != KTDecoderReply::Status::Done)
        return reply;
    watchIdleProcesses();
    KTDecodeMemoryBudget::Reservation memory =
        KTDecodeMemoryBudget::shared().reserve(request.budget.memoryBytes);
    int unsent = 0;
    int deaths = 0;
    bool renewed = false;
    for (;;) {
        std::unique_ptr<Process> process = acquire(deaths > 0 || renewed ? Pick::New : Pick::Any);
        if (!process) {
            reply.status = KTBackgroundWork::isEnding() ? KTDecoderReply::Status::Abandoned
                                                        : KTDecoderReply::Status::NoDecoder;
            return reply;
        }
        // A process whose life's processor time cannot hold the request is replaced by a new one.
        if (!holdToBudget(*process, request) && !renewed) {
            end(std::move(process), Ending::Used);
            renewed = true;
            continue;
        }
        Exchange exchange = this->exchange(*process, request, memory);
        reply = std::move(exchange.reply);
        if (exchange.healthy) {
            release(std::move(process));
            return reply;
        }
        const std::optional<int> status = end(std::move(process), Ending::Used);
        if (exchange.abandoned)
            return reply;
        // A process that ended while it was idle (killed from outside) takes no request: the request
        // goes to another, once.
        if (!exchange.sent) {
            if (++unsent < 2)
                continue;
            return reply;
        }
        if (exchange.died) {
            qWarning().noquote() << "Warning: the decoder of" << describe(request) << "ended with"
                                 << (status ? endingOf(*status) : QStringLiteral("an unknown status"));
            // The kernel's limit of processor time, set a little past the budget, ended it.
            if (status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGXCPU) {
                reply.status = KTDecoderReply::Status::TookTooLong;
            } else if (++deaths < 2) {
                // Killed from outside, or by a fault of its own that a fresh process may not meet:
                // only a death that repeats costs the file.
                qInfo().noquote() << "The decode of" << describe(request)
                                  << "is tried again on a new process";
                continue;
            }
        }
        rememberFailure(request, reply.status);
        return reply;
    }
}

QList<qint64> KTDecoderPool::processIds() const
{
    const std::lock_guard lock(m_lock);
    QList<qint64> ids(m_busyIds.cbegin(), m_busyIds.cend());
    for (const std::unique_ptr<Process> &process : m_idle)
        ids.append(process->pid);
    return ids;
}

qint64 KTDecoderPool::peakResidentBytesOfEndedProcesses() const
{
    const std::lock_guard lock(m_lock);
    return m_peakOfEnded;
}

int KTDecoderPool::processesStarted() const
{
    const std::lock_guard lock(m_lock);
    return m_started;
}
