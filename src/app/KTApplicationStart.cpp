#include "KTApplicationStart.h"

#include "KTAnalysisSessionHooks.h"
#include "KTAppDelegate.h"
#include "KTApplicationLook.h"
#include "KTBackgroundWork.h"
#include "KTAlert.h"
#include "KTCoreDataMigrationWindow.h"
#include "KTDataFolderLock.h"
#include "KTDecoderPool.h"
#include "KTDialogPictures.h"
#include "KTDisplayColours.h"
#include "KTDisplayProfile.h"
#include "KTDuplicatesSeeker.h"
#include "KTExternalImagesManager.h"
#include "KTExternalStatusHooks.h"
#include "KTFileName.h"
#include "KTFilesManager.h"
#include "KTFocusMaskDefaults.h"
#include "KTImageStorage.h"
#include "KTImageUtils.h"
#include "KTMainWindowController.h"
#include "KTNamedImages.h"
#include "KTPixelMemory.h"
#include "KTReviewModeFactory.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QIcon>
#include <QPointer>
#include <QTextStream>
#include <QThread>

void KTApplicationStart::nameApplication()
{
    QApplication::setOrganizationName(QStringLiteral("Vireoscope"));
    QApplication::setApplicationName(QStringLiteral("Vireoscope"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vireoscope"));
    QApplication::setDesktopFileName(QStringLiteral("vireoscope"));
}

namespace {

/// The paths as the command meant them: a relative one names what lies below the folder the
/// command ran in, which only this process knows (the running instance, or the sources window
/// later, would look elsewhere or not at all).
QStringList absolutePaths(const QStringList &paths)
{
    QStringList absolute;
    for (const QString &path : paths)
        absolute.append(KTFileName::absolutePath(path));
    return absolute;
}

} // namespace

QStringList KTApplicationStart::pathsOfArguments(int argc, const char *const *argv)
{
    // QApplication::arguments() decodes them as UTF-8, turning every other byte into U+FFFD.
    QStringList paths;
    for (int i = 1; i < argc; ++i)
        paths.append(KTFileName::decode(QByteArray(argv[i])));
    return paths;
}

KTApplicationStart::KTApplicationStart(QStringList paths, const QString &serverName)
    : m_paths(absolutePaths(paths)), m_instance(serverName)
{}

KTApplicationStart::~KTApplicationStart()
{
    if (!m_delegate)
        return;
    m_delegate.reset();
    // The main window and its modes go while the QApplication is whole.
    KTMainWindowController::destroySharedController();
}

bool KTApplicationStart::handOffToRunningInstance()
{
    m_exitCode = 0;
    // Another start may have begun listening between the two calls: it takes the paths then.
    if (handOff(m_instance) || (!m_instance.listen() && handOff(m_instance)))
        return true;
    return !takeDataFolder();
}

bool KTApplicationStart::handOff(KTSingleInstance &instance)
{
    QString refusal;
    if (!instance.sendToRunningInstance(m_paths, 3000, &refusal))
        return false;
    if (!refusal.isEmpty()) {
        // Whoever started this one (a file manager's Open With, a terminal) learns why nothing
        // happened, on standard error and by the status.
        QTextStream(stderr) << refusal << '\n';
        m_exitCode = kNotTakenExitCode;
    }
    return true;
}

bool KTApplicationStart::takeDataFolder()
{
    const QString folder = KTFilesManager::sharedManager().applicationFilesDirectoryPath();
    m_dataFolderLock = std::make_unique<KTDataFolderLock>(folder);
    switch (m_dataFolderLock->tryLock(m_instance.serverName())) {
    case KTDataFolderLock::Result::Locked:
        return true;
    case KTDataFolderLock::Result::Failed:
        // A folder that cannot be locked (a file system without locks) is no reason to refuse
        // the session; the store's own opening says what is wrong with the folder.
        qWarning().noquote() << "Warning: the session's folder could not be locked:"
                             << m_dataFolderLock->errorString();
        m_dataFolderLock.reset();
        return true;
    case KTDataFolderLock::Result::HeldElsewhere:
        break;
    }
    // Another login or another runtime folder: its instance may still answer on its own socket.
    const std::optional<KTDataFolderLock::Holder> holder = m_dataFolderLock->holder();
    m_dataFolderLock.reset();
    if (holder && !holder->contact.isEmpty() && holder->contact != m_instance.serverName()) {
        KTSingleInstance other(holder->contact);
        if (handOff(other))
            return false;
    }
    qWarning().noquote() << "Error: the session in" << folder << "is open in another process"
                         << (holder ? QString::number(holder->pid) : QString());
    QString who;
    if (holder && holder->pid > 0 && !holder->hostName.isEmpty())
        who = QCoreApplication::translate("KTApplicationStart", "Vireoscope (process %1 on %2)")
                  .arg(holder->pid)
                  .arg(holder->hostName);
    else
        who = QCoreApplication::translate("KTApplicationStart", "Another Vireoscope");
    KTAlert alert = KTAlert::withButtons(
        QCoreApplication::translate("KTApplicationStart", "Your session is open in another Vireoscope."),
        QCoreApplication::translate("KTApplicationStart",
                                    "%1 uses the session in “%2” and did not take your folders. Quit it, "
                                    "then start Vireoscope again. Nothing was changed.")
            .arg(who, QDir::toNativeSeparators(folder)),
        {QCoreApplication::translate("KTApplicationStart", "Quit")});
    alert.run();
    m_exitCode = 1;
    return false;
}

void KTApplicationStart::launch()
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    Q_ASSERT_X(!m_delegate, "KTApplicationStart", "The application is launched once per process.");
    KTApplicationLook::apply();
    // A crash of the application ends its decoder processes too.
    KTDecoderPool::killProcessesOnCrash();
    KTPixelMemory::returnLargeAllocations();
    KTImageUtils::raiseImageAllocationLimit();
    // Every picture is shown in the display's colours, as the window system publishes them now.
    KTDisplayColours::setDisplayProfile(KTDisplayProfile::iccProfile());
    KTFocusMaskDefaults::registerDefaults();
    KTDialogPictures::registerPictures();
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(
        KTNamedImages::shared().image(KTDialogPictures::kApplicationIcon, QSizeF(256, 256), 1.0))));

    // The catalogue shows this window while it migrates an older session (when it first opens).
    KTCoreDataMigrationWindow::installAsMigrationWindow();

    // The catalogue sits below the similarity search, so the search is installed into it here.
    KTImageStorage &storage = *KTImageStorage::sharedStorage();
    KTAnalysisSessionHooks::install(storage);
    KTDuplicatesSeeker::installInto(storage);
    // The same holds for the external catalogues and their status flows.
    KTExternalStatusHooks::install(storage, KTExternalImagesManager::sharedManager());

    // The review modes come from the modes layer, which sits below the main window.
    KTMainWindowController::setModeControllerFactory(&KTReviewModeFactory::make);

    m_delegate = std::make_unique<KTAppDelegate>();
    m_delegate->setLaunchPaths(m_paths);
    m_instance.setAcceptance(
        [delegate = QPointer<KTAppDelegate>(m_delegate.get())](const QStringList &paths) {
            return delegate ? delegate->refusalOfHandOff(paths) : QString();
        });
    QObject::connect(&m_instance, &KTSingleInstance::pathsReceived, m_delegate.get(),
                     &KTAppDelegate::handOff);
    m_delegate->applicationDidFinishLaunching();
}

bool KTApplicationStart::finish(std::chrono::milliseconds limit)
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    // The wait below may take a while on a hung disk: nothing of the application stays on screen
    // meanwhile (a quit has hidden the windows already; this is for every other way out).
    KTMainWindowController::hideWindowsForTheEnd();
    const bool finished = KTBackgroundWork::finish(limit);
    // No decoder process outlives the application, whatever its file made of it: the decodes under
    // way were given up; the idle processes go too.
    KTDecoderPool::killEveryProcess();
    return finished;
}
