#pragma once

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

class QWidget;

/// An X server of its own (Xvfb) with a window manager (openbox), for the length of a test. A test
/// that needs one starts it, then runs itself again in a process of its own under it
/// (environment()), where insideWindowSystem() is true and the X tools below drive it.
class KTWindowSystem
{
public:
    /// Starts both on the first free display, waiting as long as a loaded machine takes them:
    /// the server picks its display itself, which must then be its own (it holds the display's
    /// socket) and answer a client before the manager starts; a manager that ends before it has
    /// started (claimed the screen) is started again, a server whose display does not answer is replaced.
    /// display() is empty when they could not start, and failure() tells why.
    KTWindowSystem();
    ~KTWindowSystem();
    KTWindowSystem(const KTWindowSystem &) = delete;
    KTWindowSystem &operator=(const KTWindowSystem &) = delete;

    QString display() const { return m_display; }
    QString failure() const { return m_failure; }
    /// The environment of the test's process under this window system: this process's, on the
    /// X server, with the platform plug-in for it.
    QProcessEnvironment environment() const;

    /// The tool among Xvfb, openbox, xdotool and xprop that is not installed; empty when all are.
    static QString missingTool();
    /// True in the process that runs under a window system a test started.
    static bool insideWindowSystem();
    /// Starts a window system and has `run` run the test in a process of its own under it
    /// (environment()); a failed run, or a window system that would not start, fails the test
    /// here. Answers why no window system could be had (a tool not installed), empty otherwise.
    static QString runTestUnderNew(const std::function<bool(const QProcessEnvironment &)> &run);

    /// Says how the window manager ended when it no longer runs; empty while it runs.
    QString managerEnd();

private:
    /// One start of both; answers why it failed, empty when they run.
    QString start(int attempt);
    /// One start of the manager on `display`, its output in a log named after `name`; answers
    /// why it failed, empty once it has started (claimed the screen and taken the windows there).
    QString startManager(const QString &display, const QString &name);
    void stop();
    static bool hasWindowManager(const QString &display);

    QTemporaryDir m_logs;
    QString m_display;
    QString m_failure;
    /// The log of the manager's last start: what it did with the focus.
    QString m_managerLog;
    QProcess m_server;
    QProcess m_manager;
};

// ---- The X tools, on the display of the process ----

/// Runs an X tool and answers its output.
QByteArray runXTool(const QString &tool, const QStringList &arguments);
/// A real click of the X server's pointer at a global position: the window manager sees it.
void xClickAt(QPoint global);
/// A real drag of the X server's pointer with the left button, from `from` to `to` (global).
void xDrag(QPoint from, QPoint to);
/// Real key presses, in xdotool's names ("Right", "ctrl+3", "plus").
void xKey(const QString &keys);
/// The X windows the manager stacks, bottom first.
QList<quint64> xStackingOrder();
/// The window the manager has made active, as the X server holds it.
quint64 xActiveWindowId();
/// The window the X server sends key presses to (its input focus).
quint64 xInputFocusId();
/// Whether the window of `upper` is stacked above that of `lower`.
bool xIsAbove(const QWidget *upper, const QWidget *lower);

/// What has the keyboard, for a failure's message: the application's active window and focus
/// window and, under a window system, the window the manager names active and the X server's input
/// focus (each by its widget when it is one of this application's, and by its X name and class),
/// whether the window manager still runs, and the last lines of its log.
QString keyboardReport();
/// Waits until `window` has the keyboard in the application (its active window) and for the window
/// manager (the window it names active); a failure tells what had it instead (keyboardReport()).
testing::AssertionResult
waitUntilItHasTheKeyboard(const QWidget &window,
                          std::chrono::milliseconds timeout = std::chrono::seconds(90));
/// Waits until the window manager names `window` active, whatever the application records; a
/// failure tells what had the keyboard instead.
testing::AssertionResult
waitUntilTheManagerActivates(const QWidget &window,
                             std::chrono::milliseconds timeout = std::chrono::seconds(90));

/// The first statement of a test that runs under a window system of its own: outside one, starts
/// one, runs the test again there (runInNewProcess(), whose failures fail the test here) and
/// returns; a window system that would not start fails the test, and one whose tools are not
/// installed skips it. Inside one, does nothing.
#define KT_RUN_UNDER_NEW_WINDOW_SYSTEM()                                                                     \
    if (!KTWindowSystem::insideWindowSystem()) {                                                             \
        const QString unavailable = KTWindowSystem::runTestUnderNew(                                         \
            [this](const QProcessEnvironment &environment) { return runInNewProcess(environment); });        \
        if (!unavailable.isEmpty())                                                                          \
            GTEST_SKIP() << qPrintable(unavailable);                                                         \
        return;                                                                                              \
    }
