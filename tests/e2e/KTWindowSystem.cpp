#include "KTWindowSystem.h"

#include "KTTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace {

/// Set in the process that runs under the window system a test started.
const char kWindowSystemVariable[] = "VS_E2E_WINDOW_SYSTEM";
/// The window manager's process and its log, for the report of what has the keyboard.
const char kManagerProcessVariable[] = "VS_E2E_WINDOW_MANAGER_PID";
const char kManagerLogVariable[] = "VS_E2E_WINDOW_MANAGER_LOG";

// Only a guard against a server or manager that never comes up: on a busy machine openbox took
// over 10 s to claim the screen.
constexpr std::chrono::seconds kStartLimit(120);
// Servers starting at the same moment can leave one with a display its clients cannot open: a
// fresh server gets past it.
constexpr int kStartAttempts = 3;
// A manager that ends before it has claimed the screen of a server that answers is started again
// on it, this many times in all.
constexpr int kManagerStarts = 3;

/// The last lines a process wrote to `path`, for a failure's message.
QString tailOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    return QString::fromLocal8Bit(text.right(600)).trimmed();
}

/// Whether the process `pid` holds the listening socket of X display `number`: the abstract
/// socket "@/tmp/.X11-unix/X<number>", which clients try first and only one server can bind. A
/// display whose socket another server holds is not this one's, whatever number it was told.
bool holdsDisplaySocket(qint64 pid, const QString &number)
{
    QFile sockets(QStringLiteral("/proc/net/unix"));
    if (!sockets.open(QIODevice::ReadOnly))
        return false;
    const QByteArray path = "@/tmp/.X11-unix/X" + number.toLatin1();
    QByteArray inode;
    for (const QByteArray &line : sockets.readAll().split('\n')) {
        // Num RefCount Protocol Flags Type St Inode Path
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 8 && fields.at(7) == path) {
            inode = fields.at(6);
            break;
        }
    }
    if (inode.isEmpty())
        return false;
    const QString link = QStringLiteral("socket:[%1]").arg(QString::fromLatin1(inode));
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo &descriptor : descriptors.entryInfoList(QDir::Files | QDir::System)) {
        if (descriptor.symLinkTarget().endsWith(link) || QFile::symLinkTarget(descriptor.filePath()) == link)
            return true;
    }
    return false;
}

/// Whether a client can open `display`: the root window's properties are read.
bool answers(const QString &display)
{
    QProcess xprop;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    xprop.setProcessEnvironment(environment);
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("-len"), QStringLiteral("1")});
    return xprop.waitForFinished(5000) && xprop.exitStatus() == QProcess::NormalExit && xprop.exitCode() == 0;
}

} // namespace

KTWindowSystem::KTWindowSystem()
{
    for (int attempt = 1; attempt <= kStartAttempts && m_display.isEmpty(); ++attempt) {
        const QString failure = start(attempt);
        if (!failure.isEmpty()) {
            m_failure += QStringLiteral("\n  attempt %1: %2").arg(attempt).arg(failure);
            stop();
        }
    }
}

QString KTWindowSystem::start(int attempt)
{
    // What the server and the manager say goes to files, read only for a failure's message: a
    // pipe nobody reads while the test waits on its application could fill and stop them.
    const QString serverLog = m_logs.filePath(QStringLiteral("Xvfb-%1.log").arg(attempt));
    m_server.setStandardErrorFile(serverLog);
    // The server takes the first free display itself (a display whose socket it can bind, which
    // no other server can then bind) and writes its number once it accepts connections. It never
    // resets: a server resets when its last client leaves, and a client that came then (openbox,
    // after the look that the display answers) could not open it.
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                    QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1600x1000x24"),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QByteArray number;
    const bool told = m_server.waitForStarted() && waitUntil(
                                                       [&] {
                                                           number += m_server.readAllStandardOutput();
                                                           return number.contains('\n') ||
                                                                  m_server.state() != QProcess::Running;
                                                       },
                                                       kStartLimit);
    if (!told || !number.contains('\n') || m_server.state() != QProcess::Running) {
        return (m_server.state() == QProcess::Running
                    ? QStringLiteral("Xvfb told no display within %1 s").arg(kStartLimit.count())
                    : QStringLiteral("Xvfb ended (%1)").arg(m_server.errorString())) +
               QStringLiteral(": ") + tailOf(serverLog);
    }
    const QString display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    // The display is this server's, and a client opens it, before the manager is started on it.
    if (!holdsDisplaySocket(m_server.processId(), QString::fromLatin1(number.trimmed())))
        return QStringLiteral("the socket of display %1 is not the socket of this Xvfb: ").arg(display) +
               tailOf(serverLog);
    if (!waitUntil([&] { return m_server.state() != QProcess::Running || answers(display); }, kStartLimit) ||
        m_server.state() != QProcess::Running)
        return QStringLiteral("display %1 did not answer: ").arg(display) + tailOf(serverLog);
    QString failures;
    for (int start = 1; start <= kManagerStarts; ++start) {
        const QString failure = startManager(display, QStringLiteral("%1-%2").arg(attempt).arg(start));
        if (failure.isEmpty()) {
            if (!failures.isEmpty())
                std::cerr << "openbox started on " << qPrintable(display)
                          << " after failed starts:" << qPrintable(failures) << std::endl;
            m_display = display;
            return {};
        }
        failures += QStringLiteral("\n    openbox start %1: %2").arg(start).arg(failure);
        // A server that no longer answers is started afresh.
        if (m_server.state() != QProcess::Running || !answers(display))
            break;
    }
    return failures + QStringLiteral("; Xvfb: ") + tailOf(serverLog);
}

QString KTWindowSystem::startManager(const QString &display, const QString &name)
{
    const QString managerLog = m_logs.filePath(QStringLiteral("openbox-%1.log").arg(name));
    const QString started = m_logs.filePath(QStringLiteral("openbox-%1.started").arg(name));
    m_managerLog = managerLog;
    if (m_manager.state() != QProcess::NotRunning) {
        m_manager.kill();
        m_manager.waitForFinished(5000);
    }
    m_manager.setProcessChannelMode(QProcess::MergedChannels);
    m_manager.setStandardOutputFile(managerLog);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    m_manager.setProcessEnvironment(environment);
    // What it does (the windows it manages, the focus it gives, a signal that ends it) goes to its
    // log, which a test that waits for a window to have the keyboard in vain reports.
    // It runs the start-up command once it has started: it has claimed the screen, managed the
    // windows there and taken the focus onto a window of its own. Claiming the screen comes first,
    // long before on a busy machine: a test that began then would map its windows while the
    // manager still starts.
    m_manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable"), QStringLiteral("--debug"),
                                                QStringLiteral("--debug-focus"), QStringLiteral("--startup"),
                                                QStringLiteral("touch '%1'").arg(started)});
    const bool managed =
        m_manager.waitForStarted() &&
        waitUntil([&] { return m_manager.state() != QProcess::Running || QFile::exists(started); },
                  kStartLimit) &&
        m_manager.state() == QProcess::Running && hasWindowManager(display);
    if (managed)
        return {};
    return (m_manager.state() == QProcess::Running
                ? QStringLiteral("openbox did not start within %1 s").arg(kStartLimit.count())
                : QStringLiteral("openbox ended (%1)").arg(m_manager.errorString())) +
           QStringLiteral(" on %1: ").arg(display) + tailOf(managerLog);
}

QString KTWindowSystem::managerEnd()
{
    if (m_manager.state() == QProcess::NotRunning || m_manager.waitForFinished(0)) {
        return QStringLiteral("The window manager ended under the test (%1, exit code %2); its log ends:\n%3")
            .arg(m_manager.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed")
                                                               : QStringLiteral("exited"))
            .arg(m_manager.exitCode())
            .arg(tailOf(m_managerLog));
    }
    return {};
}

void KTWindowSystem::stop()
{
    for (QProcess *process : {&m_manager, &m_server}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

KTWindowSystem::~KTWindowSystem()
{
    stop();
}

QProcessEnvironment KTWindowSystem::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("VS_TEST_HOME"));
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QString::fromLatin1(kWindowSystemVariable), QStringLiteral("1"));
    environment.insert(QString::fromLatin1(kManagerProcessVariable), QString::number(m_manager.processId()));
    environment.insert(QString::fromLatin1(kManagerLogVariable), m_managerLog);
    // libxkbcommon-x11 hands strndup() a bound past the end of an atom name it knows is shorter;
    // AddressSanitizer's strict string checks take that for an overflow.
    QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    sanitizer.replace(QStringLiteral("strict_string_checks=1"), QStringLiteral("strict_string_checks=0"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), sanitizer);
    return environment;
}

QString KTWindowSystem::missingTool()
{
    for (const char *tool : {"Xvfb", "openbox", "xdotool", "xprop"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QString::fromLatin1(tool);
    }
    return {};
}

bool KTWindowSystem::insideWindowSystem()
{
    return !qEnvironmentVariableIsEmpty(kWindowSystemVariable);
}

QString KTWindowSystem::runTestUnderNew(const std::function<bool(const QProcessEnvironment &)> &run)
{
    if (const QString tool = missingTool(); !tool.isEmpty())
        return tool + QStringLiteral(" is not installed: no window system to test under");
    KTWindowSystem windowSystem;
    if (windowSystem.display().isEmpty()) {
        ADD_FAILURE() << "No window system to test under:" << qPrintable(windowSystem.failure());
        return {};
    }
    if (!windowSystem.failure().isEmpty())
        std::cerr << "The window system started after failed starts:" << qPrintable(windowSystem.failure())
                  << std::endl;
    EXPECT_TRUE(run(windowSystem.environment()));
    // A manager that ended under the test explains a window that never had the keyboard.
    if (const QString ended = windowSystem.managerEnd(); !ended.isEmpty())
        std::cerr << qPrintable(ended) << std::endl;
    return {};
}

bool KTWindowSystem::hasWindowManager(const QString &display)
{
    QProcess xprop;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    xprop.setProcessEnvironment(environment);
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    return xprop.waitForFinished(5000) && xprop.readAll().contains("window id");
}

// ---- The X tools ----

QByteArray runXTool(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.start(tool, arguments);
    EXPECT_TRUE(process.waitForFinished(10000)) << qPrintable(tool);
    return process.readAllStandardOutput();
}

void xClickAt(QPoint global)
{
    runXTool(QStringLiteral("xdotool"),
             {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
              QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")});
}

void xDrag(QPoint from, QPoint to)
{
    // In steps, as a hand moves the mouse: each step is a motion event of the button held. No
    // step waits for the pointer to arrive (--sync), which never returns when it is there already.
    const auto moveTo = [](QPoint at) {
        return QStringList{QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                           QStringLiteral("sleep"), QStringLiteral("0.05")};
    };
    QStringList arguments = moveTo(from);
    arguments += {QStringLiteral("mousedown"), QStringLiteral("1")};
    for (int step = 1; step <= 4; ++step)
        arguments += moveTo(from + (to - from) * step / 4);
    arguments += {QStringLiteral("mouseup"), QStringLiteral("1")};
    runXTool(QStringLiteral("xdotool"), arguments);
}

void xKey(const QString &keys)
{
    runXTool(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

QList<quint64> xStackingOrder()
{
    const QString text = QString::fromLatin1(runXTool(
        QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")}));
    QList<quint64> windows;
    const QRegularExpression id(QStringLiteral("0x[0-9a-fA-F]+"));
    for (auto match = id.globalMatch(text); match.hasNext();)
        windows.append(match.next().captured().toULongLong(nullptr, 16));
    return windows;
}

quint64 xActiveWindowId()
{
    const QString text = QString::fromLatin1(
        runXTool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")}));
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("0x[0-9a-fA-F]+")).match(text);
    return match.hasMatch() ? match.captured().toULongLong(nullptr, 16) : 0;
}

quint64 xInputFocusId()
{
    return runXTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed().toULongLong();
}

bool xIsAbove(const QWidget *upper, const QWidget *lower)
{
    const QList<quint64> order = xStackingOrder();
    const qsizetype up = order.indexOf(quint64(upper->winId()));
    const qsizetype down = order.indexOf(quint64(lower->winId()));
    return up >= 0 && down >= 0 && up > down;
}

// ---- What has the keyboard ----

namespace {

/// A line of xprop's, "WM_CLASS(STRING) = "a", "b"", without the type.
QString withoutType(const QByteArray &line)
{
    return QString::fromUtf8(line.trimmed())
        .replace(QRegularExpression(QStringLiteral("\\(\\w+\\)")), QString());
}

/// A top-level widget of this application: its object name, class and whether it is shown.
QString describeWidget(const QWidget *widget)
{
    if (!widget)
        return QStringLiteral("none");
    return QStringLiteral("%1 (%2%3)")
        .arg(widget->objectName().isEmpty() ? QStringLiteral("unnamed") : widget->objectName(),
             QString::fromLatin1(widget->metaObject()->className()),
             widget->isVisible() ? QString() : QStringLiteral(", hidden"));
}

/// The X window `id`: the widget of this application whose window it is, its name and class on
/// the server, and whether it is mapped.
QString describeXWindow(quint64 id)
{
    if (id == 0)
        return QStringLiteral("none");
    const QString hex = QStringLiteral("0x%1").arg(id, 0, 16);
    QString text = hex;
    for (const QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->testAttribute(Qt::WA_WState_Created) && quint64(widget->internalWinId()) == id) {
            text += QStringLiteral(" = ") + describeWidget(widget);
            break;
        }
    }
    QStringList said;
    for (const QByteArray &line :
         runXTool(QStringLiteral("xprop"),
                  {QStringLiteral("-id"), hex, QStringLiteral("WM_NAME"), QStringLiteral("WM_CLASS")})
             .split('\n')) {
        if (!line.trimmed().isEmpty())
            said.append(withoutType(line));
    }
    const QRegularExpression mapState(QStringLiteral("Map State: (\\w+)"));
    const QRegularExpressionMatch mapped = mapState.match(
        QString::fromLatin1(runXTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), hex})));
    if (mapped.hasMatch())
        said.append(mapped.captured(1));
    return said.isEmpty() ? text + QStringLiteral(" (gone from the server)")
                          : text + QStringLiteral(" [") + said.join(QStringLiteral("; ")) + QLatin1Char(']');
}

/// Whether the window manager runs: its process, and the manager the server knows.
QString describeManager()
{
    QString text;
    const QString pid = qEnvironmentVariable(kManagerProcessVariable);
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid.isEmpty()) {
        text = QStringLiteral("process unknown");
    } else if (!stat.open(QIODevice::ReadOnly)) {
        text = QStringLiteral("process %1 gone").arg(pid);
    } else {
        // "pid (name) state ...": Z is a manager that ended, not yet reaped by the test.
        const QByteArray fields = stat.readAll();
        const qsizetype close = fields.lastIndexOf(')');
        const char state = close >= 0 && close + 2 < fields.size() ? fields.at(close + 2) : '?';
        text = QStringLiteral("process %1 %2")
                   .arg(pid, state == 'Z' ? QStringLiteral("ended")
                                          : QStringLiteral("runs (%1)").arg(QLatin1Char(state)));
    }
    // The manager the server knows: its window, and its process (another manager may have replaced
    // this one on the display).
    const QRegularExpressionMatch check =
        QRegularExpression(QStringLiteral("0x[0-9a-fA-F]+"))
            .match(QString::fromLatin1(
                runXTool(QStringLiteral("xprop"),
                         {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})));
    if (!check.hasMatch())
        return text + QStringLiteral("; the server names no manager");
    const QString name = withoutType(runXTool(
        QStringLiteral("xprop"), {QStringLiteral("-id"), check.captured(), QStringLiteral("_NET_WM_NAME")}));
    const QString process = withoutType(
        runXTool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_OPENBOX_PID")}));
    return text + QStringLiteral("; the server names the manager's window %1 (%2), %3")
                      .arg(check.captured(), name.isEmpty() ? QStringLiteral("gone") : name, process);
}

/// The last `lines` lines of the window manager's log.
QString managerLogTail(int lines)
{
    QFile log(qEnvironmentVariable(kManagerLogVariable));
    if (!log.open(QIODevice::ReadOnly))
        return QStringLiteral("(no log)");
    const QList<QByteArray> all = log.readAll().trimmed().split('\n');
    QStringList tail;
    for (qsizetype i = std::max<qsizetype>(0, all.size() - lines); i < all.size(); ++i)
        tail.append(QStringLiteral("    ") + QString::fromLocal8Bit(all.at(i)));
    return tail.join(QLatin1Char('\n'));
}

QWidget *widgetOf(const QWindow *window)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (window && widget->windowHandle() == window)
            return widget;
    }
    return nullptr;
}

testing::AssertionResult waitForTheKeyboard(const std::function<bool()> &has,
                                            std::chrono::milliseconds timeout)
{
    if (waitUntil(has, timeout))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << qPrintable(keyboardReport());
}

} // namespace

QString keyboardReport()
{
    const QWindow *focusWindow = QGuiApplication::focusWindow();
    QString focused = describeWidget(widgetOf(focusWindow));
    if (focusWindow && !widgetOf(focusWindow))
        focused = QString::fromLatin1(focusWindow->metaObject()->className());
    QString report =
        QStringLiteral("What had the keyboard:\n  application: active window %1, focus window %2, "
                       "modal window %3")
            .arg(describeWidget(QApplication::activeWindow()), focused,
                 describeWidget(QApplication::activeModalWidget()));
    if (!KTWindowSystem::insideWindowSystem())
        return report;
    const QString inputFocus = QString::number(xInputFocusId());
    return report + QStringLiteral("\n  window manager: active window %1\n"
                                   "  X server: input focus %2\n"
                                   "  window manager: %3; its log ends:\n%4")
                        .arg(describeXWindow(xActiveWindowId()), describeXWindow(inputFocus.toULongLong()),
                             describeManager(), managerLogTail(40));
}

testing::AssertionResult waitUntilItHasTheKeyboard(const QWidget &window, std::chrono::milliseconds timeout)
{
    return waitForTheKeyboard(
        [&] {
            return QApplication::activeWindow() == &window && xActiveWindowId() == quint64(window.winId());
        },
        timeout);
}

testing::AssertionResult waitUntilTheManagerActivates(const QWidget &window,
                                                      std::chrono::milliseconds timeout)
{
    return waitForTheKeyboard([&] { return xActiveWindowId() == quint64(window.winId()); }, timeout);
}
