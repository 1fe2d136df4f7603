/*
 * Times each outermost step of the main thread and, for slow ones, keeps what they did and a
 * sample of the main thread's stack. begin() publishes the step's start times in atomics; a
 * detached sampler thread polls them every 2 ms and signals the main thread, whose handler records
 * a backtrace into a fixed array. end() clears the published start, so sampling stops, and keeps
 * the step with its first sample's frames when it ran long. longSteps() names every kept frame in
 * one pass, through dladdr and one addr2line run, so it belongs at the end.
 */
#include "KTMainThreadSteps.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QMetaEnum>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <thread>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>

namespace {

constexpr int kMaxFrames = 48;
constexpr int kMaxSamples = 4;
// SIGRTMIN is not a compile-time constant, hence const rather than constexpr.
const int kSampleSignal = SIGRTMIN + 3;

/// The stack samples of the step under way, written by the signal handler on the main thread.
struct Sample
{
    void *frames[kMaxFrames];
    int depth;
};
// Written only by the signal handler and read by end(), both on the main thread; begin() resets
// the count for each step.
Sample s_samples[kMaxSamples];
std::atomic<int> s_sampleCount{0};
// Processor time of the main thread when the step under way began; negative between steps.
std::atomic<std::int64_t> s_stepCpuStart{-1};
// The steady clock when the step under way began, in nanoseconds.
std::atomic<std::int64_t> s_stepWallStart{0};
std::atomic<bool> s_stop{false};
KTMainThreadSteps *s_instance = nullptr;

// Runs in the signal handler on the main thread; does nothing once all kMaxSamples slots are full
// or when no step is under way, as for a signal arriving just after end().
void takeSample(int)
{
    const int slot = s_sampleCount.load();
    if (slot >= kMaxSamples || s_stepCpuStart.load() < 0)
        return;
    s_samples[slot].depth = backtrace(s_samples[slot].frames, kMaxFrames);
    // The count moves on only after the frames are written, so end() reads filled slots only.
    s_sampleCount.store(slot + 1);
}

// Nanoseconds of `clock`: 1 s and 5 ns gives 1000000005.
std::int64_t cpuNow(clockid_t clock)
{
    timespec spec{};
    clock_gettime(clock, &spec);
    return std::int64_t(spec.tv_sec) * 1'000'000'000 + spec.tv_nsec;
}

QString demangled(const char *name)
{
    int status = 0;
    // On a failed demangle (status not 0, as for a C symbol) the raw name is kept.
    char *plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const QString result = QString::fromLocal8Bit(status == 0 && plain ? plain : name);
    std::free(plain);
    return result;
}

/// The function names of `frames` (return addresses), innermost first: the program's own from
/// its symbol table (through addr2line, which also names its local functions and lambdas), the
/// libraries' from their dynamic symbols.
QHash<void *, QString> names(const std::vector<void *> &frames)
{
    QHash<void *, QString> result;
    QStringList offsets;
    QList<void *> ofProgram;
    Dl_info self{};
    // The load base of the object holding this function tells which frames belong to the program
    // itself.
    dladdr(reinterpret_cast<void *>(&names), &self);
    for (void *frame : frames) {
        // Each distinct address is looked up and passed to addr2line once.
        if (result.contains(frame))
            continue;
        Dl_info info{};
        // A return address points after the call: look up the call itself.
        void *call = static_cast<char *>(frame) - 1;
        if (!dladdr(call, &info)) {
            result.insert(frame, QStringLiteral("?"));
            continue;
        }
        if (info.dli_fbase == self.dli_fbase) {
            // addr2line needs the offset from the load base in hex: a call at base + 0x1a2f
            // becomes "0x1a2f".
            offsets.append(QStringLiteral("0x%1").arg(quintptr(call) - quintptr(info.dli_fbase), 0, 16));
            ofProgram.append(frame);
            // A placeholder that the addr2line output below fills; it stays empty if that output
            // has no line for it.
            result.insert(frame, QString());
        } else {
            // A library frame: its demangled dynamic symbol, or else its file name after the last
            // '/'.
            result.insert(frame, info.dli_sname
                                     ? demangled(info.dli_sname)
                                     : QString::fromLocal8Bit(std::strrchr(info.dli_fname, '/')
                                                                  ? std::strrchr(info.dli_fname, '/') + 1
                                                                  : info.dli_fname));
        }
    }
    if (!offsets.isEmpty()) {
        QProcess addr2line;
        addr2line.start(QStringLiteral("addr2line"),
                        QStringList{QStringLiteral("-f"), QStringLiteral("-C"), QStringLiteral("-e"),
                                    QStringLiteral("/proc/%1/exe").arg(QCoreApplication::applicationPid())} +
                            offsets);
        // Waits at most 60 s; the output is read whatever the result.
        addr2line.waitForFinished(60000);
        const QList<QByteArray> lines = addr2line.readAllStandardOutput().split('\n');
        // Two lines an address: the function, then the file and line.
        for (qsizetype i = 0; i < ofProgram.size() && 2 * i < lines.size(); ++i)
            result.insert(ofProgram.at(i), QString::fromLocal8Bit(lines.at(2 * i)));
    }
    return result;
}

} // namespace

// Must be made on the main thread: the processor clock and the thread the sampler signals are
// taken from the calling thread.
KTMainThreadSteps::KTMainThreadSteps()
{
    Q_ASSERT(!s_instance);
    s_instance = this;
    // The first backtrace loads the unwinder; later ones, in the signal handler, allocate nothing.
    void *warm[2];
    backtrace(warm, 2);
    struct sigaction action
    {
    };
    action.sa_handler = takeSample;
    // SA_RESTART resumes system calls interrupted by a sample instead of failing them, so the
    // sampling does not change the main thread's behaviour.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(kSampleSignal, &action, nullptr);

    clockid_t clock{};
    pthread_getcpuclockid(pthread_self(), &clock);
    const pthread_t main = pthread_self();
    s_stop = false;
    // Detached; it stops on its next 2 ms wake-up after s_stop is set.
    std::thread([clock, main] {
        // Samples at 16, 32, 64 and 128 ms of a step's processor time; a step that has taken none
        // by kLongWallStep on the clock (it waits) takes one then.
        std::int64_t sampledStart = -1;
        int taken = 0;
        while (!s_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const std::int64_t start = s_stepCpuStart.load();
            if (start < 0)
                continue;
            // A new start value means a new step, so its samples are counted from zero.
            if (start != sampledStart) {
                sampledStart = start;
                taken = 0;
            }
            const std::int64_t elapsed = cpuNow(clock) - start;
            // kLongStep shifted by the samples taken: 16, 32, 64 and 128 ms for 0 to 3.
            const std::int64_t due = std::chrono::nanoseconds(kLongStep).count() << taken;
            const std::int64_t wall = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count() -
                                      s_stepWallStart.load();
            if (taken < kMaxSamples &&
                (elapsed >= due || (taken == 0 && wall >= std::chrono::nanoseconds(kLongWallStep).count()))) {
                ++taken;
                pthread_kill(main, kSampleSignal);
            }
        }
    }).detach();
}

KTMainThreadSteps::~KTMainThreadSteps()
{
    s_stop = true;
    s_instance = nullptr;
}

KTMainThreadSteps *KTMainThreadSteps::instance()
{
    return s_instance;
}

bool KTMainThreadSteps::begin()
{
    // Only the outermost begin() returns true and starts a step; nested calls just deepen m_depth.
    if (m_depth++ > 0)
        return false;
    s_sampleCount = 0;
    m_wallStart = std::chrono::steady_clock::now();
    m_cpuStart = std::chrono::nanoseconds(cpuNow(CLOCK_THREAD_CPUTIME_ID));
    s_stepWallStart =
        std::chrono::duration_cast<std::chrono::nanoseconds>(m_wallStart.time_since_epoch()).count();
    // Published last, after the wall start and the reset sample count, since the sampler acts on
    // this value.
    s_stepCpuStart = m_cpuStart.count();
    return true;
}

void KTMainThreadSteps::end(const std::function<QString()> &what)
{
    // Only the outermost end() closes the step; inner ones just undo their begin().
    if (--m_depth > 0)
        return;
    const std::chrono::nanoseconds cpu =
        std::chrono::nanoseconds(cpuNow(CLOCK_THREAD_CPUTIME_ID)) - m_cpuStart;
    const std::chrono::nanoseconds wall = std::chrono::steady_clock::now() - m_wallStart;
    // Stops the sampler for this step and makes a late signal a no-op.
    s_stepCpuStart = -1;
    ++m_stepCount;
    m_longestWall = std::max(m_longestWall, std::chrono::duration<double, std::milli>(wall).count());
    // A step is long past either limit: 10 ms of processor time over 60 ms on the clock is kept.
    if (cpu <= kLongStep && wall <= kLongWallStep)
        return;
    Pending step;
    step.cpuMilliseconds = std::chrono::duration<double, std::milli>(cpu).count();
    step.wallMilliseconds = std::chrono::duration<double, std::milli>(wall).count();
    // Called only for long steps, so the description is built only when needed.
    step.what = what();
    if (s_sampleCount.load() > 0) {
        const Sample &first = s_samples[0];
        // The handler's own frames and the signal trampoline come first.
        for (int i = 2; i < first.depth; ++i)
            step.frames.push_back(first.frames[i]);
    }
    m_long.push_back(std::move(step));
}

void KTMainThreadSteps::run(const QString &label, const std::function<void()> &action)
{
    // Nested in another step, the inner end() returns before using `what`, so an empty function is
    // passed.
    const bool outermost = begin();
    action();
    if (outermost)
        end([&label] { return label; });
    else
        end({});
}

std::vector<KTMainThreadSteps::LongStep> KTMainThreadSteps::longSteps() const
{
    // All frames are gathered first so names() starts addr2line only once.
    std::vector<void *> frames;
    for (const Pending &step : m_long)
        frames.insert(frames.end(), step.frames.begin(), step.frames.end());
    const QHash<void *, QString> named = names(frames);
    std::vector<LongStep> steps;
    for (const Pending &pending : m_long) {
        LongStep step;
        step.cpuMilliseconds = pending.cpuMilliseconds;
        step.wallMilliseconds = pending.wallMilliseconds;
        step.what = pending.what;
        for (void *frame : pending.frames)
            step.stack.append(named.value(frame));
        steps.push_back(std::move(step));
    }
    return steps;
}

QString KTMainThreadSteps::describe(const LongStep &step)
{
    // The innermost function, then the chain of the program's own (KT) functions outward.
    QStringList chain;
    if (!step.stack.isEmpty())
        chain.append(step.stack.first());
    // Keeps the program's own functions (names with "KT" or anonymous namespaces), drops a repeat
    // of the one before, and stops at eight entries.
    for (const QString &function : step.stack.mid(1)) {
        const bool ours = function.startsWith(QLatin1String("KT")) ||
                          function.contains(QLatin1String(" KT")) ||
                          function.contains(QLatin1String("(anonymous"));
        if (ours && (chain.isEmpty() || chain.last() != function))
            chain.append(function);
        if (chain.size() >= 8)
            break;
    }
    // Long template names tell little more than their start.
    for (QString &function : chain) {
        // 117 characters plus "..." gives 120.
        if (function.size() > 120)
            function = function.left(117) + QStringLiteral("...");
    }
    // Gives a line such as "20.5 ms cpu, 60.0 ms wall: <what>; stack: f < KTa < KTb".
    return QStringLiteral("%1 ms cpu, %2 ms wall: %3; stack: %4")
        .arg(step.cpuMilliseconds, 0, 'f', 1)
        .arg(step.wallMilliseconds, 0, 'f', 1)
        .arg(step.what, chain.isEmpty() ? QStringLiteral("(no sample)") : chain.join(QStringLiteral(" < ")));
}

bool KTStepTimingApplication::notify(QObject *receiver, QEvent *event)
{
    KTMainThreadSteps *steps = KTMainThreadSteps::instance();
    // Without an instance, events are delivered untimed.
    if (!steps)
        return QApplication::notify(receiver, event);
    const bool outermost = steps->begin();
    // An event delivered inside another step counts as part of that step.
    if (!outermost) {
        const bool result = QApplication::notify(receiver, event);
        steps->end({});
        return result;
    }
    // Read before the delivery, which may delete the receiver (a deferred delete does).
    const QEvent::Type type = event->type();
    const char *receiverClass = receiver->metaObject()->className();
    const QString receiverName = receiver->objectName();
    const bool result = QApplication::notify(receiver, event);
    steps->end([&] {
        // valueToKey returns null for a type outside the enum, such as a user event type, which is
        // then shown as its number.
        const char *typeName = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
        return QStringLiteral("%1 to %2%3")
            .arg(typeName ? QString::fromLatin1(typeName) : QString::number(int(type)),
                 QString::fromLatin1(receiverClass),
                 receiverName.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(receiverName));
    });
    return result;
}
