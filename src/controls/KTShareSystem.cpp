/*
 * Provides the desktop side of sharing behind the KTShareSystem interface: revealing files through
 * the D-Bus FileManager1 service, opening folders, listing image editors, launching applications
 * with files, and composing e-mail with xdg-email. shared() returns an implementation set through
 * install() when there is one, and otherwise a built-in KTDesktopShareSystem, so callers always
 * reach whichever is active at the moment of the call.
 */
#include "KTShareSystem.h"

#include "KTDetachedProcess.h"
#include "KTFileName.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

// Holds the implementation set by install(). It is null until one is set.
std::shared_ptr<KTShareSystem> &installed()
{
    static std::shared_ptr<KTShareSystem> system;
    return system;
}

} // namespace

KTShareSystem &KTShareSystem::shared()
{
    static KTDesktopShareSystem desktop;
    // The static desktop instance is used whenever nothing is installed, including after
    // install(nullptr).
    return installed() ? *installed() : desktop;
}

std::shared_ptr<KTShareSystem> KTShareSystem::install(std::shared_ptr<KTShareSystem> system)
{
    // Returns the previously installed implementation, so a caller can put it back later.
    return std::exchange(installed(), std::move(system));
}

void KTDesktopShareSystem::showItemsInFileManager(const QStringList &paths,
                                                  std::function<void(bool shown)> done)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // done is called exactly once on every path: here, synchronously, when there is no session bus
    // or nothing to show; otherwise, later, from the watcher.
    if (!bus.isConnected() || paths.isEmpty()) {
        done(false);
        return;
    }
    QStringList uris;
    for (const QString &path : paths)
        uris.append(KTFileName::url(path).toString(QUrl::FullyEncoded));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes the URI list and a startup id, which is passed empty.
    call << uris << QString();
    // Asynchronous, so a file manager that takes its time to start never freezes the window.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done](QDBusPendingCallWatcher *w) {
                         const bool shown = !w->isError();
                         w->deleteLater();
                         done(shown);
                     });
}

bool KTDesktopShareSystem::openFolder(const QString &folder)
{
    // Folders for which KTFileName::isPlain is false are opened by running xdg-open with a fully
    // encoded URL from KTFileName::url, rather than through QDesktopServices.
    if (!KTFileName::isPlain(folder))
        return KTDetachedProcess::start(QStringLiteral("xdg-open"),
                                        {KTFileName::url(folder).toString(QUrl::FullyEncoded)});
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

QList<KTDesktopEntry> KTDesktopShareSystem::imageEditors()
{
    // The editor list is built on the first call and reused by every later call on this instance.
    if (!m_editors) {
        m_editors = KTDesktopEntry::applicationsForMimeTypes(
            ktImageEditorMimeTypes(), KTDesktopEntry::dataDirs(), {QStringLiteral("vireoscope")});
    }
    return *m_editors;
}

std::optional<KTDesktopEntry> KTDesktopShareSystem::applicationForExportTarget(const QString &)
{
    return std::nullopt;
}

bool KTDesktopShareSystem::openWithApplication(const KTDesktopEntry &application, const QStringList &paths)
{
    bool started = true;
    for (QStringList command : application.commandsForPaths(paths)) {
        const QString program = command.takeFirst();
        // start() is evaluated before started, so every command still runs after an earlier one
        // fails. The result is true only if all of them started, and also true when there are no
        // commands.
        started = KTDetachedProcess::start(program, command) && started;
    }
    return started;
}

bool KTDesktopShareSystem::canSendEmail()
{
    // E-mail is offered only when xdg-email is found on the PATH.
    return !QStandardPaths::findExecutable(QStringLiteral("xdg-email")).isEmpty();
}

bool KTDesktopShareSystem::sendEmail(const QStringList &paths)
{
    QStringList arguments;
    for (const QString &path : paths)
        arguments << QStringLiteral("--attach") << path;
    return KTDetachedProcess::start(QStringLiteral("xdg-email"), arguments);
}
