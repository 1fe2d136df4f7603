#include "KTDecoderPool.h"

#include "KTBackgroundWork.h"
#include "KTDecodeMemoryBudget.h"
#include "KTDecoderChannel.h"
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
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char **environ;

namespace {

const QString kProgramName = QStringLiteral("vireoscope-decoder");
// The first frame of a process: its sandbox layers.
constexpr qint64 kStartedFrameBytes = 1;
// How often a waiting caller looks at its decoder's processor time.
constexpr int kWatchSliceMs = 20;

/// The descriptor number the decoder process reads its requests on (KTDecoderServer).
constexpr int kServerFd = 3;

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

} // namespace

struct KTDecoderPool::Process
{
    pid_t pid = -1;
    std::unique_ptr<KTDecoderChannel> channel;
    clockid_t cpuClock = 0;
    bool hasCpuClock = false;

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
    // Never destroyed: decodes may still run at exit, and the processes end when the program's
    // end closes their sockets.
    static auto *pool = new KTDecoderPool(findProgram(), std::max(1, QThread::idealThreadCount()));
    return *pool;
}

KTDecoderPool::KTDecoderPool(QString program, int capacity)
    : m_program(std::move(program)), m_capacity(std::max(1, capacity))
{}

KTDecoderPool::~KTDecoderPool()
{
    // A process whose socket closes ends by itself; reaped here so that none is left a zombie.
    endIdleProcesses();
    reapEnded();
}

void KTDecoderPool::endIdleProcesses()
{
    std::vector<std::unique_ptr<Process>> idle;
    {
        const std::lock_guard lock(m_lock);
        idle.swap(m_idle);
    }
    for (std::unique_ptr<Process> &process : idle) {
        process->channel.reset();
        int status = 0;
        rusage usage = {};
        pid_t reaped;
        do {
            reaped = ::wait4(process->pid, &status, 0, &usage);
        } while (reaped < 0 && errno == EINTR);
        // Whatever it started ends with it.
        ::kill(-process->pid, SIGKILL);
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
    const QByteArray program = KTFileName::encode(m_program);
    QByteArray serve = QByteArrayLiteral("--serve");
    char *argv[] = {const_cast<char *>(program.constData()), serve.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copy (also when the numbers are the same).
    posix_spawn_file_actions_adddup2(&actions, sockets[1], kServerFd);
    // It reads nothing but its socket: not the terminal the application may have been started in.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGXCPU, SIGCHLD, SIGINT, SIGTERM, SIGHUP})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // A process group of its own, killed whole (end()).
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(sockets[1]);
    if (spawned != 0) {
        ::close(sockets[0]);
        noteUnavailable(QStringLiteral("Error: the decoder program %1 could not be started: %2")
                            .arg(m_program, QString::fromUtf8(std::strerror(spawned))));
        return nullptr;
    }
    auto process = std::make_unique<Process>();
    process->pid = pid;
    process->channel = std::make_unique<KTDecoderChannel>(sockets[0]);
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
    const std::lock_guard lock(m_lock);
    std::erase(m_busyIds, qint64(process->pid));
    m_idle.push_back(std::move(process));
    m_released.notify_one();
}

std::optional<int> KTDecoderPool::end(std::unique_ptr<Process> process, Ending ending)
{
    const pid_t pid = process->pid;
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

KTDecoderPool::Exchange KTDecoderPool::exchange(Process &process, const KTDecoderRequest &request)
{
    Exchange exchange;
    exchange.reply.status = KTDecoderReply::Status::DecoderFailed;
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

    const double cpuStart = process.cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    const qint64 wallMs = qint64(request.budget.wallSeconds * 1000);
    const auto keepWaiting = [&] {
        if (KTBackgroundWork::isEnding()) {
            exchange.abandoned = true;
            return false;
        }
        return process.cpuSeconds() - cpuStart <= request.budget.cpuSeconds && wall.elapsed() <= wallMs;
    };
    QByteArray payload;
    std::vector<KTFileDescriptor> received;
    const KTDecoderChannel::Result result =
        process.channel->receive(&payload, &received, KTDecoderReply::kMostBytes, keepWaiting, kWatchSliceMs);
    switch (result) {
    case KTDecoderChannel::Result::Received: {
        QString refusal;
        if (std::optional<KTDecoderReply> reply = KTDecoderReply::decoded(
                payload, std::move(received), request, fileBytes, offered, &refusal)) {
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
        qWarning().noquote() << QStringLiteral("Warning: the decoder of %1 ran past its budget (%2 s of "
                                               "processor time, %3 s in all) and was stopped")
                                    .arg(describe(request))
                                    .arg(request.budget.cpuSeconds)
                                    .arg(request.budget.wallSeconds);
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
    const KTDecodeMemoryBudget::Reservation memory =
        KTDecodeMemoryBudget::shared().reserve(request.budget.memoryBytes);
    int unsent = 0;
    int deaths = 0;
    for (;;) {
        std::unique_ptr<Process> process = acquire(deaths > 0 ? Pick::New : Pick::Any);
        if (!process) {
            reply.status = KTBackgroundWork::isEnding() ? KTDecoderReply::Status::Abandoned
                                                        : KTDecoderReply::Status::NoDecoder;
            return reply;
        }
        Exchange exchange = this->exchange(*process, request);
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
