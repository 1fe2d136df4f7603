#pragma once

#include "KTDecodeMemoryBudget.h"
#include "KTDecoderReply.h"
#include "KTDecoderRequest.h"

#include <QHash>
#include <QList>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

/// The decoder processes: long-lived processes of the program vireoscope-decoder
/// (KTDecoderServer), started when first needed, at most one for each core, each reused for one
/// decode after another. A decoder that cannot be stopped from inside (LibRaw, libtiff's codecs,
/// Exiv2, Qt's readers) runs there, where the kernel holds it to its budget (KTDecodeBudget: limits
/// of processor time and of address space that the pool sets for each request, below the hard
/// limits the process set as it started and which its sandbox keeps it from raising) and the
/// calling thread watches it: a decode past its time, or a process that dies, costs that file only.
/// Before it starts, a decode reserves the memory of its budget from the budget of every decode in
/// flight (KTDecodeMemoryBudget), waiting while that is spent; the picture of its reply stays in
/// that budget until the application lets it go.
///
/// The watchdog's deadlines run from the request's start, however the reply's bytes come: a decode
/// past its processor time or its wall time, or whose process waits without working for a second
/// (it sleeps, and its processor time barely grows), is stopped, its process killed, and the reply
/// says so (TookTooLong). A decode larger
/// than the whole budget of memory, which runs alone, has a short wall time of its own. A process
/// that dies (a crash, or killed from outside, as the kernel's out-of-memory killer would) has its
/// file tried once more on a new process; when that one dies too the reply says DecoderFailed.
/// Either failure is remembered: every later decode of the same file, as long as it is not
/// changed, fails at once the same way. Once the application ends (KTBackgroundWork::isEnding())
/// the decodes under way are given up at once, their processes killed, and every reply says
/// Abandoned. An idle process that holds far more memory than it did once started is ended.
///
/// Each process is sandboxed (KTDecoderSandbox) and reads only what it is handed: the pool opens
/// each request's file read-only itself and passes its descriptor beside the request, and reads
/// the reply as data of a narrow form (KTDecoderReply), a reply it refuses counting as a decoder
/// that failed. Its standard output and error are a pipe the pool reads (KTDecoderOutput), never
/// the application's. Each process leads a process group of its own, which is killed whole: nothing
/// it started outlives it. It ends with the application, whatever it does: the kernel kills it when
/// the application ends (a parent-death signal, set before its program starts), and the
/// application kills every decoder's group as it quits and when it crashes (killEveryProcess()).
///
/// The program is the one named by the environment variable VIREOSCOPE_DECODER, else the one
/// beside the running program, else the one in ../libexec/vireoscope/ from it. Without any, or
/// once one failed to start, every reply says NoDecoder, and the callers decode in their own
/// process (KTDecoderCalls; logged once); kUnavailableNotification is posted then, once.
///
/// Threading: run() may be called from any number of threads at once and blocks its caller until
/// the reply; never call it on the main thread. A caller waits for a free process when every one
/// is busy. Processes are started by one thread of their own, which lives as long as the
/// application. Destroying a pool kills its idle processes.
class KTDecoderPool
{
public:
    /// The application's pool: the program found as above, one process for each core.
    static KTDecoderPool &sharedPool();

    /// A pool of at most `capacity` processes of `program`.
    KTDecoderPool(QString program, int capacity);
    ~KTDecoderPool();
    KTDecoderPool(const KTDecoderPool &) = delete;
    KTDecoderPool &operator=(const KTDecoderPool &) = delete;

    /// The decoder program found as described above; empty when there is none.
    static QString findProgram();

    /// Posted once by a pool (on the thread that found it, with no object) when its decoder program
    /// is missing or cannot start: its decodes are made in the application's own process from
    /// then on.
    static const QString kUnavailableNotification;
    /// Whether the pool's program is missing, or failed to start.
    bool isUnavailable() const;
    /// The sandbox layers (KTDecoderSandbox::Layer) of the last process that started; 0 before one
    /// did.
    quint8 sandboxLayers() const;

    const QString &program() const { return m_program; }

    /// Runs `request` in a decoder process within its budget, once its memory is reserved (it waits
    /// while the budget of every decode in flight is spent). Blocks until the reply comes, the budget
    /// runs out, the process dies (twice: it is tried again once) or the application ends.
    KTDecoderReply run(const KTDecoderRequest &request);

    /// Kills the process group of every decoder process of every pool, without waiting (each is
    /// reaped by its pool, or by the system once the application has ended). Safe in a signal
    /// handler. The application's end calls it, and the handler killProcessesOnCrash() installs.
    static void killEveryProcess();
    /// Installs a handler of the signals of a crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) that
    /// kills every decoder process, then lets the handler that was there before take the signal.
    /// The application's start calls it; calls after the first do nothing.
    static void killProcessesOnCrash();

    /// The watchdogs' clock, in seconds: the steady clock unless a test sets its own.
    using Clock = std::function<double()>;
    /// Sets the clock the watchdogs read (an empty one: the steady clock), before any decode.
    void setClock(Clock clock);

    /// The ids of the decoder processes alive now (for the benchmarks' count of every process's
    /// memory).
    QList<qint64> processIds() const;
    /// The largest peak resident memory of a decoder process that was killed or that died, in
    /// bytes (the benchmarks count it beside the live ones').
    qint64 peakResidentBytesOfEndedProcesses() const;
    /// The processor time its processes have used, the live ones' and the ended ones', in seconds
    /// (for the benchmarks' count of every process's time).
    double cpuSecondsOfProcesses() const;
    /// How many processes the pool has started.
    int processesStarted() const;
    /// Kills the idle processes and reaps them, so that their time and memory count as the
    /// program's own children's (the benchmarks' end). The next decode starts new ones.
    void endIdleProcesses();

private:
    struct Process;

    /// Which process a decode takes.
    enum class Pick
    {
        /// An idle one, else a new one.
        Any,
        /// A new one, in the place of an idle one when the pool is full.
        New,
    };
    /// A process (a new one is started outside the lock), or null when none can be started or the
    /// application ends.
    std::unique_ptr<Process> acquire(Pick pick);
    /// Gives a process back after a decode: kept for the next one, or ended when it is null.
    void release(std::unique_ptr<Process> process);
    /// Starts a process; null after a log line when it cannot be started.
    std::unique_ptr<Process> start();
    /// Ends the idle processes that hold far more memory than they held once started; each is
    /// looked at once it has settled after its answer, at most once a second.
    void watchIdleProcesses();
    /// Whether a process to end was acquired or taken from the idle ones (Used, counted among the
    /// live ones), failed to start, or is replaced by a new one (its place among the live ones kept
    /// for it).
    enum class Ending
    {
        Used,
        Unstarted,
        Replaced,
    };
    /// Kills `process` and reaps it (later, when it does not end at once), noting its peak memory;
    /// its wait status when it was reaped here.
    std::optional<int> end(std::unique_ptr<Process> process, Ending ending);
    /// Reaps the ended processes that have exited since.
    void reapEnded();
    /// Notes what a reaped process used; under the lock.
    void noteEnded(const struct rusage &usage);
    /// Notes that no process can be started, posting kUnavailableNotification the first time;
    /// the first time also logs `why`.
    void noteUnavailable(const QString &why);

    /// One try of a request on a process.
    struct Exchange
    {
        KTDecoderReply reply;
        /// The request reached the process.
        bool sent = false;
        /// The process answered and can take the next request.
        bool healthy = false;
        /// The process ended, or its socket failed, before it answered.
        bool died = false;
        /// The application ends: the process is to be killed without waiting for its answer.
        bool abandoned = false;
    };
    /// Sends `request` to `process` and waits for its reply under the watchdog; the reply's picture
    /// takes its share of `memory`.
    Exchange exchange(Process &process, const KTDecoderRequest &request,
                      KTDecodeMemoryBudget::Reservation &memory);
    /// Sets the limits the kernel holds `process` to for `request`; false when the processor time
    /// left of its life cannot hold the request.
    static bool holdToBudget(const Process &process, const KTDecoderRequest &request);
    /// The wall time `request` may take.
    static double wallSecondsOf(const KTDecoderRequest &request);
    /// The failure of a file whose decode failed before in its present state; Done when none.
    KTDecoderReply::Status knownFailure(const KTDecoderRequest &request) const;
    void rememberFailure(const KTDecoderRequest &request, KTDecoderReply::Status status);

    const QString m_program;
    const int m_capacity;
    Clock m_clock;
    mutable std::mutex m_lock;
    std::condition_variable m_released;
    std::vector<std::unique_ptr<Process>> m_idle;
    /// Processes alive, idle or decoding.
    int m_alive = 0;
    int m_started = 0;
    bool m_startFailed = false;
    bool m_toldUnavailable = false;
    quint8 m_sandboxLayers = 0;
    bool m_toldUnsandboxed = false;
    std::vector<qint64> m_busyIds;
    std::vector<qint64> m_ending;
    qint64 m_peakOfEnded = 0;
    double m_cpuOfEnded = 0;
    /// Files (their path and state: device, inode, size, time of change) whose decode ran past its
    /// budget or killed its decoder, and how.
    QHash<QString, KTDecoderReply::Status> m_failedFiles;
};
