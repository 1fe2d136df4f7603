/*
 * Helpers for tests on the main thread: draining and polling the event loop, capturing log lines,
 * measuring the largest allocation through AddressSanitizer hooks, scripting alerts, recording
 * opened URLs and running the current test again in a child process. The log capture keeps its
 * lines, previous handler and nesting count in globals guarded by s_logMutex. The allocation
 * measure keeps atomics that the hooks read from any thread.
 */
#include "KTTestSupport.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

void drainMainQueue()
{
    // A posted job may post another; a few rounds settle any finite chain.
    for (int round = 0; round < 16; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    // Wakes the loop to look again when no event comes.
    QTimer tick;
    tick.setInterval(5);
    tick.start();
    while (!condition()) {
        // The condition is asked once more on timeout, so that a change made by the last events
        // handled still counts.
        if (timer.elapsed() > timeout.count())
            return condition();
        // WaitForMoreEvents blocks until an event arrives; the 5 ms tick bounds that wait, so the
        // condition is polled at least about every 5 ms.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

namespace {

std::mutex s_logMutex;
QStringList s_lines;
QtMessageHandler s_previousHandler = nullptr;
// Count of live KTLogCapture objects: only the first installs the handler and clears the lines,
// and only the last restores the previous handler, so nested captures share one list.
int s_captureDepth = 0;

// Records every message, then forwards it to the handler found when the first capture began; the
// forward runs after the lock is released, so that handler never runs under s_logMutex.
void captureHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QtMessageHandler forward = nullptr;
    {
        std::lock_guard lock(s_logMutex);
        s_lines.append(message);
        forward = s_previousHandler;
    }
    if (forward)
        forward(type, context, message);
}

} // namespace

#ifdef __SANITIZE_ADDRESS__
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                                         void (*free_hook)(const volatile void *));
#endif

namespace {

std::atomic<bool> s_recordingAllocations{false};
std::atomic<std::size_t> s_largestAllocation{0};

#ifdef __SANITIZE_ADDRESS__
// Runs on every allocation once installed, but records only while a KTLargestAllocation lives.
void noteAllocation(const volatile void *, size_t size)
{
    if (!s_recordingAllocations.load(std::memory_order_relaxed))
        return;
    std::size_t largest = s_largestAllocation.load(std::memory_order_relaxed);
    // compare_exchange_weak reloads largest on failure, so this retries until size is stored or
    // another thread stored something at least as large; for example, 4096 against 1024 stores
    // 4096.
    while (size > largest && !s_largestAllocation.compare_exchange_weak(largest, size)) {
    }
}

void noteFree(const volatile void *) {}
#endif

} // namespace

KTLargestAllocation::KTLargestAllocation()
{
#ifdef __SANITIZE_ADDRESS__
    // Hooks cannot be removed once installed: install them once and switch them on and off.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(noteAllocation, noteFree) != 0;
    Q_UNUSED(installed);
#endif
    // Reset before recording starts, so the result covers only allocations made while this object
    // lives.
    s_largestAllocation = 0;
    s_recordingAllocations = true;
}

KTLargestAllocation::~KTLargestAllocation()
{
    s_recordingAllocations = false;
}

std::optional<std::size_t> KTLargestAllocation::largest() const
{
#ifdef __SANITIZE_ADDRESS__
    return s_largestAllocation.load();
#else
    // Without AddressSanitizer no hook exists, and nullopt tells the test that nothing was
    // measured.
    return std::nullopt;
#endif
}

KTLogCapture::KTLogCapture()
{
    std::lock_guard lock(s_logMutex);
    if (s_captureDepth++ == 0) {
        s_lines.clear();
        s_previousHandler = qInstallMessageHandler(captureHandler);
    }
}

KTLogCapture::~KTLogCapture()
{
    std::lock_guard lock(s_logMutex);
    if (--s_captureDepth == 0)
        qInstallMessageHandler(s_previousHandler);
}

QStringList KTLogCapture::lines() const
{
    std::lock_guard lock(s_logMutex);
    return s_lines;
}

bool KTLogCapture::contains(const QString &text) const
{
    const QStringList all = lines();
    for (const QString &line : all) {
        if (line.contains(text))
            return true;
    }
    return false;
}

namespace {

// Installed in the scripted presenter's place so the platform does not keep it alive: the test
// owns the presenter, and its destruction restores the previous one.
class KTForwardingAlertPresenter : public KTAlertPresenter
{
public:
    explicit KTForwardingAlertPresenter(std::weak_ptr<KTScriptedAlertPresenter> target)
        : m_target(std::move(target))
    {}

    KTAlertResponse runModal(const KTAlert &alert) override
    {
        auto target = m_target.lock();
        // Once the scripted presenter is gone, answers as if the first button were pressed,
        // without suppression.
        return target ? target->runModal(alert) : KTAlertResponse{alert.returnCodeForButton(0), false};
    }

private:
    std::weak_ptr<KTScriptedAlertPresenter> m_target;
};

} // namespace

std::shared_ptr<KTScriptedAlertPresenter> KTScriptedAlertPresenter::install()
{
    auto presenter = std::shared_ptr<KTScriptedAlertPresenter>(new KTScriptedAlertPresenter);
    // The platform holds only the forwarder and its weak pointer, so the test's shared_ptr alone
    // decides the presenter's life; the presenter installed before is kept for the destructor to
    // put back.
    presenter->m_previous =
        KTAlertPresenter::install(std::make_shared<KTForwardingAlertPresenter>(presenter));
    return presenter;
}

KTScriptedAlertPresenter::~KTScriptedAlertPresenter()
{
    KTAlertPresenter::install(m_previous);
}

void KTScriptedAlertPresenter::answer(int returnCode, bool suppressionChecked)
{
    std::lock_guard lock(m_mutex);
    // Answers are queued and used first in, first out, one for each alert shown.
    m_answers.push_back([returnCode, suppressionChecked](const KTAlert &) {
        return KTAlertResponse{returnCode, suppressionChecked};
    });
}

void KTScriptedAlertPresenter::answer(Answer answer)
{
    std::lock_guard lock(m_mutex);
    m_answers.push_back([answer = std::move(answer)](const KTAlert &alert) {
        // A function answer chooses the return code from the alert and never reports suppression
        // as checked.
        return KTAlertResponse{answer(alert), false};
    });
}

KTAlertResponse KTScriptedAlertPresenter::runModal(const KTAlert &alert)
{
    Response response;
    {
        std::lock_guard lock(m_mutex);
        m_shown.push_back(alert);
        // With no answer queued, the alert is still recorded and gets the first button's code.
        if (m_answers.empty())
            return {alert.returnCodeForButton(0), false};
        response = std::move(m_answers.front());
        m_answers.pop_front();
    }
    // Outside the lock: the answer may show another alert.
    return response(alert);
}

std::vector<KTAlert> KTScriptedAlertPresenter::shown() const
{
    std::lock_guard lock(m_mutex);
    return m_shown;
}

KTUrlRecorder::KTUrlRecorder(const QString &scheme, std::function<void(const QUrl &url)> opened)
    : m_scheme(scheme), m_opened(std::move(opened))
{
    // While this object lives, QDesktopServices calls its open slot, by name, for every URL of
    // this scheme.
    QDesktopServices::setUrlHandler(m_scheme, this, "open");
}

KTUrlRecorder::~KTUrlRecorder()
{
    QDesktopServices::unsetUrlHandler(m_scheme);
}

void KTUrlRecorder::open(const QUrl &url)
{
    if (m_opened)
        m_opened(url);
}

// Starts this same test program filtered to the current test, with `variable` set to 1 in its
// environment, and merges its output and error into one.
KTChildProcessRun runCurrentTestInChildProcess(const char *variable, std::chrono::milliseconds limit)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    KTChildProcessRun run;
    // On timeout the child is killed and waited for, so it does not outlive the run, and the run
    // counts as failed.
    const bool finished = child.waitForFinished(int(limit.count()));
    if (!finished) {
        child.kill();
        child.waitForFinished();
    }
    run.output = child.readAll();
    // Passed only when the child finished in time, exited normally and returned 0; a crash or a
    // failed test gives false.
    run.passed = finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    return run;
}
