#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <vector>

/// Times every step of the main thread of an application under a benchmark: each event delivered
/// at the outermost level (by the event loop, or sent by the benchmark's own actions) and each
/// action passed to run(). A step that takes more than a frame (16 ms) of the main thread's
/// processor time, or more than kLongWallStep on the clock (a step that waits: on a file, a lock,
/// the kernel), is kept with what it was doing: the event and its receiver, and samples of the
/// main thread's stack taken while it ran (from 16 ms of processor time on, or at kLongWallStep
/// on the clock, by a sampler thread that signals the main thread).
///
/// Threading: made, used and destroyed on the main thread; one per process. The sampler thread
/// only reads the main thread's processor clock and signals it.
class KTMainThreadSteps
{
public:
    static constexpr std::chrono::milliseconds kLongStep{16};
    /// The longest a step may take on the clock, whatever its processor time.
    static constexpr std::chrono::milliseconds kLongWallStep{50};

    struct LongStep
    {
        double cpuMilliseconds = 0;
        double wallMilliseconds = 0;
        /// The event and its receiver, or the action's label.
        QString what;
        /// The functions of the first stack sample, innermost first, demangled.
        QStringList stack;
    };

    KTMainThreadSteps();
    ~KTMainThreadSteps();
    KTMainThreadSteps(const KTMainThreadSteps &) = delete;
    KTMainThreadSteps &operator=(const KTMainThreadSteps &) = delete;

    /// The instance of the process, or null.
    static KTMainThreadSteps *instance();

    /// Runs `action` as one step named `label` (nested in a step, it is part of that step).
    void run(const QString &label, const std::function<void()> &action);

    /// Every step so far.
    int stepCount() const { return m_stepCount; }
    /// The longest step so far on the clock, in milliseconds.
    double longestWallMilliseconds() const { return m_longestWall; }
    /// The long steps so far, their stacks named (which takes a while: call at the end).
    std::vector<LongStep> longSteps() const;
    /// One line for a long step: its times, what it did and the chain of its stack.
    static QString describe(const LongStep &step);

private:
    friend class KTStepTimingApplication;
    bool begin();
    void end(const std::function<QString()> &what);

    struct Pending
    {
        double cpuMilliseconds;
        double wallMilliseconds;
        QString what;
        std::vector<void *> frames;
    };

    int m_depth = 0;
    int m_stepCount = 0;
    double m_longestWall = 0;
    std::chrono::nanoseconds m_cpuStart{0};
    std::chrono::steady_clock::time_point m_wallStart;
    std::vector<Pending> m_long;
};

/// The QApplication of an application under a benchmark: every event it delivers at the
/// outermost level is a step of KTMainThreadSteps::instance().
class KTStepTimingApplication : public QApplication
{
public:
    KTStepTimingApplication(int &argc, char **argv) : QApplication(argc, argv) {}
    bool notify(QObject *receiver, QEvent *event) override;
};
