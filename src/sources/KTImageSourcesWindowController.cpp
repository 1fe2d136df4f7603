/*
 * Keeps the user's choice of image sources and drives the sources window from it: folders,
 * catalogue nodes read through a catalogue browser, and the image lists of those nodes. Folders
 * and catalogue nodes come in from open panels, drops and the recent-catalogue menu, pass a
 * refusal check, and land in m_imageSourcesMutable. Catalogue nodes also get a display path and a
 * pending image-list operation. Every change goes through sourcesDidChange(), which reloads the
 * table and sets the buttons and the hint. Start waits for the pending lists, which are only
 * queued then, and hands over to the delegate once none is left; reset(), cancelCurrentTask() and
 * the destructor end that wait.
 */
#include "KTImageSourcesWindowController.h"

#include "KTCatalogBrowser.h"
#include "KTCatalogBrowserWindow.h"
#include "KTDropView.h"
#include "KTImageSourcesWindow.h"
#include "KTSourcesTableView.h"

#include "KTAbstractButton.h"
#include "KTAlert.h"
#include "KTDispatch.h"
#include "KTExternalImagesManager.h"
#include "KTFileName.h"
#include "KTImageStorage.h"
#include "KTMenuPresenter.h"
#include "KTOpenPanel.h"
#include "KTOperationQueue.h"
#include "KTSButton.h"
#include "KTSessionSources.h"
#include "KTTableRowView.h"
#include "KTTasksNotifier.h"
#include "KTUserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <algorithm>

namespace {

void assertMainThread()
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
}

// The suffix is compared case-insensitively and taken after the last dot, so "Shoot.LRCAT" matches
// "lrcat"; an empty path never matches.
bool hasExtensionIn(const QString &path, const QStringList &extensions)
{
    return !path.isEmpty() && extensions.contains(QFileInfo(path).suffix(), Qt::CaseInsensitive);
}

/// Whether `path` is `home` or lies inside it: "/home/al" does not hold "/home/alice".
bool isInsideHome(const QString &path, const QString &home)
{
    // Without this, every path would count as inside an empty home.
    if (home.isEmpty())
        return false;
    // For a home of "/", appending a slash would give "//", so any path starting with "/" counts
    // as inside.
    if (home == QLatin1String("/"))
        return path.startsWith(home);
    // The slash check gives "/home/al/x" as inside "/home/al", but "/home/alice/x" as outside.
    return path == home || path.startsWith(home + QLatin1Char('/'));
}

QString picturesFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // An empty or missing pictures location fails isDir(), so the panels open in the home folder
    // instead.
    return QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
}

/// The local paths of the dragged URLs, in order.
QStringList localPaths(const QMimeData *pasteboard)
{
    QStringList paths;
    // Only local files are kept, so a drop of web links gives an empty list and is not accepted.
    for (const QUrl &url : pasteboard->urls()) {
        // A name that is not UTF-8 arrives as its percent-encoded bytes (KTFileName).
        if (url.isLocalFile())
            paths.append(QDir::cleanPath(KTFileName::fromUrl(url)));
    }
    return paths;
}

void showAlert(const QString &message, const QString &informative)
{
    KTAlert alert;
    alert.messageText = message;
    alert.informativeText = informative;
    alert.buttons = {KTImageSourcesWindowController::tr("OK")};
    // runModal() blocks until the single OK button is pressed.
    KTAlertPresenter::shared().runModal(alert);
}

} // namespace

KTImageSourcesWindowController::KTImageSourcesWindowController(QWidget *parentWindow, QObject *parent)
    : QObject(parent), m_window(new KTImageSourcesWindow(parentWindow))
{
    assertMainThread();
    // The observer captures `this`; the destructor resets it first, so no notification reaches a
    // controller being torn down.
    m_deleteSourceObserver = KTNotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kDeleteImageSourceNotification), nullptr,
        [this](const KTNotification &) { onDeleteSources(); });

    KTImageSourcesWindow *window = m_window;
    window->tableView()->setDataSource(this);
    window->dropView()->setDelegate(this);
    connect(window->addFolderButton(), &KTControl::clicked, this,
            &KTImageSourcesWindowController::onAddSources);
    connect(window->addCatalogButton(), &KTControl::clicked, this,
            &KTImageSourcesWindowController::onAddCatalog);
    connect(window->openRecentCatalogButton(), &KTControl::clicked, this,
            &KTImageSourcesWindowController::onOpenRecentCatalog);
    connect(window->startSessionButton(), &KTControl::clicked, this,
            &KTImageSourcesWindowController::onStartSession);
    connect(window->closeButton(), &KTControl::clicked, this, &KTImageSourcesWindowController::onCloseWindow);
    connect(window->helpButton(), &KTControl::clicked, this, &KTImageSourcesWindowController::onHelp);
    // Sets the initial button states and shows the hint for the empty list.
    sourcesDidChange();
}

KTImageSourcesWindowController::~KTImageSourcesWindowController()
{
    m_deleteSourceObserver.reset();
    cancelOpenPanel();
    // The pending list operations are cancelled before the queue goes, since the queue waits for a
    // list being read.
    for (const PendingImagesList &pending : std::as_const(m_loadImagesListOperations))
        pending.operation->cancel();
    m_loadImagesListOperations.clear();
    // The queue waits for a list being read; its completion finds no controller.
    m_loadingImagesListOperationQueue.reset();
    delete m_catalogBrowser;
    // m_window is guarded, so when the main window has already deleted the sources window this
    // deletes null and does nothing.
    delete m_window.data();
}

KTImageSourcesWindow *KTImageSourcesWindowController::window() const
{
    return m_window;
}

QStringList KTImageSourcesWindowController::lightroomLibrariesExtensions()
{
    return {QStringLiteral("lrcat"), QStringLiteral("lrdb"), QStringLiteral("aglib")};
}

QStringList KTImageSourcesWindowController::iPhotoLibrariesExtensions()
{
    return {QStringLiteral("photolibrary")};
}

QStringList KTImageSourcesWindowController::apertureLibrariesExtensions()
{
    return {QStringLiteral("aplibrary")};
}

QStringList KTImageSourcesWindowController::externalLibrariesExtensions()
{
    // The five extensions of the three library kinds, in one list for drops, filters and checks.
    return lightroomLibrariesExtensions() + iPhotoLibrariesExtensions() + apertureLibrariesExtensions();
}

bool KTImageSourcesWindowController::isPathExternalLibraryPath(const QString &path)
{
    return hasExtensionIn(path, externalLibrariesExtensions());
}

QString KTImageSourcesWindowController::userHomeDirectory()
{
    // cleanPath strips a trailing slash, so the prefix tests in isInsideHome() line up.
    return QDir::cleanPath(QDir::homePath());
}

KTImageStorage *KTImageSourcesWindowController::imageStorage() const
{
    return m_imageStorage;
}

void KTImageSourcesWindowController::setImageStorage(KTImageStorage *storage)
{
    m_imageStorage = storage;
}

void KTImageSourcesWindowController::reset()
{
    assertMainThread();
    // A node chosen before the reset must not join the next session.
    for (const PendingImagesList &pending : std::as_const(m_loadImagesListOperations))
        pending.operation->cancel();
    m_loadImagesListOperations.clear();
    // The task notifier is told of an end only when a start was actually waiting.
    if (m_wantsToStartSession)
        endLoadingTask();
    m_externalApplicationsImagesMutable.clear();
    m_imageSourcesMutable.clear();
    m_externalSourcesPathes.clear();
    m_externalItemsCount = 0;
    // Refreshes the table, the buttons and the hint for the empty list.
    sourcesDidChange();
}

void KTImageSourcesWindowController::addPaths(const QStringList &paths)
{
    Q_ASSERT_X(!paths.isEmpty(), "KTImageSourcesWindowController::addPaths", "Paths array is empty");
    // A single existing catalogue over an empty list opens the browser; in any other case a
    // catalogue reaches addFolderPaths(), which refuses it.
    if (paths.size() == 1 && isPathExternalLibraryPath(paths.first()) && KTFileName::exists(paths.first()) &&
        m_imageSourcesMutable.isEmpty()) {
        showIMediaBrowserWithPath(paths.first());
        return;
    }
    addFolderPaths(paths);
}

QStringList KTImageSourcesWindowController::sessionFolders() const
{
    QStringList folders;
    // Catalogue node identifiers and the identifiers of their image lists are both in the list, so
    // they are filtered out through the two maps.
    for (const QString &source : m_imageSourcesMutable) {
        if (!m_externalSourcesPathes.contains(source) &&
            !m_externalApplicationsImagesMutable.contains(source))
            folders.append(source);
    }
    return folders;
}

KTImageSourcesWindowController::Choice KTImageSourcesWindowController::choice() const
{
    // A snapshot of all four containers, which restoreChoice() writes back unchanged before
    // refreshing the window.
    return {m_imageSourcesMutable, m_externalApplicationsImagesMutable, m_externalSourcesPathes,
            m_externalItemsCount};
}

void KTImageSourcesWindowController::restoreChoice(const Choice &choice)
{
    assertMainThread();
    m_imageSourcesMutable = choice.sources;
    m_externalApplicationsImagesMutable = choice.externalApplicationsImages;
    m_externalSourcesPathes = choice.externalSourcesPathes;
    m_externalItemsCount = choice.externalItemsCount;
    sourcesDidChange();
}

void KTImageSourcesWindowController::hideIMediaBrowser()
{
    if (isCatalogBrowserVisible())
        m_catalogBrowser->hideWindow();
}

QString KTImageSourcesWindowController::displayTextForSource(const QString &source) const
{
    const auto external = m_externalSourcesPathes.constFind(source);
    // A catalogue node shows the display path stored for it when it was chosen.
    if (external != m_externalSourcesPathes.cend())
        return external.value();
    const QString home = userHomeDirectory();
    const QString shown = KTFileName::displayName(source);
    // The "~" form is used only when every listed source lies under home: with home "/home/al",
    // "/home/al/Photos" shows as "~/Photos".
    if (m_doesNotDisplayUserHomeDirectory && isInsideHome(source, home) && home != QLatin1String("/"))
        return QStringLiteral("~") + shown.mid(home.size());
    return shown;
}

KTCatalogBrowser &KTImageSourcesWindowController::catalogBrowser()
{
    // Made on first use; showIMediaBrowserWithPath() sets the delegate again each time it shows
    // it.
    if (!m_catalogBrowser) {
        m_catalogBrowser = new KTCatalogBrowser;
        m_catalogBrowser->setDelegate(this);
    }
    return *m_catalogBrowser;
}

bool KTImageSourcesWindowController::isCatalogBrowserVisible() const
{
    return m_catalogBrowser && m_catalogBrowser->isWindowVisible();
}

// ---- Actions ----

void KTImageSourcesWindowController::onAddSources()
{
    assertMainThread();
    hideIMediaBrowser();
    // Add Catalog stays off while the panel is up; validateOpenButtons() in beginOpenPanel()
    // restores it when the panel ends.
    m_window->addCatalogButton()->setButtonEnabled(false);
    KTOpenPanelOptions options;
    options.title = tr("Add Folders");
    options.prompt = tr("Add");
    options.canChooseFiles = false;
    options.canChooseDirectories = true;
    options.allowsMultipleSelection = true;
    const QString last =
        KTUserDefaults::standardUserDefaults().stringForKey(kImageSourcesLastOpenedSourceKey);
    // The last folder opened is reused only while it is still a directory.
    options.directory = !last.isEmpty() && QFileInfo(last).isDir() ? last : picturesFolder();
    beginOpenPanel(options, [this](const QStringList &chosen) {
        if (!chosen.isEmpty()) {
            addFolderPaths(chosen);
            KTUserDefaults &defaults = KTUserDefaults::standardUserDefaults();
            // Only the first chosen folder is remembered as the next starting place.
            defaults.setObject(chosen.first(), kImageSourcesLastOpenedSourceKey);
            defaults.synchronize();
        }
    });
}

void KTImageSourcesWindowController::onAddCatalog()
{
    assertMainThread();
    // The item count of an earlier node is dropped before a new catalogue is chosen.
    m_externalItemsCount = 0;
    hideIMediaBrowser();
    m_window->addFolderButton()->setButtonEnabled(false);
    KTOpenPanelOptions options;
    options.title = tr("Open Catalog");
    options.prompt = tr("Open");
    options.canChooseFiles = true;
    options.allowsMultipleSelection = false;
    options.packageExtensions = iPhotoLibrariesExtensions() + apertureLibrariesExtensions();
    options.directory = picturesFolder();
    const QStringList recent = recentCatalogsPaths();
    // Recent catalogues are stored oldest first, so the panel opens beside the newest when it
    // still exists.
    if (!recent.isEmpty()) {
        const QFileInfo last(recent.last());
        if (last.exists())
            options.directory = last.absolutePath();
    }
    QStringList patterns;
    for (const QString &extension : externalLibrariesExtensions())
        patterns.append(QStringLiteral("*.") + extension);
    // With the five extensions the first filter reads "Catalogs and libraries (*.lrcat *.lrdb
    // *.aglib *.photolibrary *.aplibrary)".
    options.nameFilters = {tr("Catalogs and libraries (%1)").arg(patterns.join(QLatin1Char(' '))),
                           tr("All Files (*)")};
    beginOpenPanel(options, [this](const QStringList &chosen) {
        if (chosen.isEmpty())
            return;
        hideIMediaBrowser();
        const QString path = chosen.first();
        // "All Files" lets anything be chosen: only a catalogue opens.
        if (!isPathExternalLibraryPath(path)) {
            showRefusals({tr("“%1” is not a catalog or library that Vireoscope can open.").arg(path)});
            return;
        }
        QPointer<KTImageSourcesWindowController> self(this);
        // The browser is shown from a posted call rather than inside the panel's completion; the
        // guarded pointer drops the call when the controller is gone by then.
        postToMain([self, path] {
            if (self)
                self->showIMediaBrowserWithPath(path);
        });
    });
}

void KTImageSourcesWindowController::beginOpenPanel(const KTOpenPanelOptions &options,
                                                    std::function<void(const QStringList &)> done)
{
    // Only one panel exists at a time; an earlier one is cancelled first.
    cancelOpenPanel();
    QPointer<KTImageSourcesWindowController> self(this);
    m_openPanel = KTOpenPanelPresenter::shared().beginSheet(
        m_window, options, [self, done = std::move(done)](const QStringList &chosen) {
            if (!self)
                return;
            // `done` runs before the panel is forgotten and the buttons are set again, so what it
            // adds counts when they are.
            done(chosen);
            self->m_openPanel.reset();
            self->validateOpenButtons();
        });
}

void KTImageSourcesWindowController::cancelOpenPanel()
{
    // The member is emptied before cancel() is called on the panel taken out of it.
    if (std::shared_ptr<KTOpenPanel> panel = std::exchange(m_openPanel, nullptr))
        panel->cancel();
}

void KTImageSourcesWindowController::onOpenRecentCatalog()
{
    assertMainThread();
    QMenu menu;
    menu.setTitle(QString());
    QAction *last = nullptr;
    // Items follow the stored order, oldest first, so `last` ends on the newest; with no recent
    // catalogue no menu opens.
    for (const QString &path : recentCatalogsPaths()) {
        last = menu.addAction(path);
        last->setData(path);
    }
    if (!last)
        return;
    KTSButton *button = m_window->openRecentCatalogButton();
    // The most recent catalogue (the last item) lies over the button's top-left corner.
    QAction *chosen = KTMenuPresenter::popUp(&menu, button->mapToGlobal(QPoint(0, 0)), last);
    // A dismissed menu returns null and nothing opens.
    if (chosen)
        openRecentCatalog(chosen->data().toString());
}

void KTImageSourcesWindowController::openRecentCatalog(const QString &path)
{
    hideIMediaBrowser();
    // A recent catalogue that has since gone gives an alert; the browser stays hidden.
    if (!QFileInfo::exists(path)) {
        showAlert(tr("Catalog was not found"), tr("Please choose different catalog"));
        return;
    }
    showIMediaBrowserWithPath(path);
}

void KTImageSourcesWindowController::onDeleteSources()
{
    assertMainThread();
    QList<int> rows = m_window->tableView()->selectedRowIndexes();
    // From the last row up, so each removal hits the row that was selected.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    for (const int row : std::as_const(rows)) {
        // Rows outside the list are skipped, so a selection out of step with the data removes
        // nothing.
        if (row >= 0 && row < m_imageSourcesMutable.size())
            removeSource(m_imageSourcesMutable.at(row));
    }
    if (!rows.isEmpty())
        sourcesDidChange();
    // Removing the last node still loading lets a waiting start go on.
    finishLoadingWhenListsArrived();
}

void KTImageSourcesWindowController::removeSource(const QString &source)
{
    m_imageSourcesMutable.removeAll(source);
    m_externalApplicationsImagesMutable.remove(source);
    // The item count belongs to catalogue nodes, so it falls to zero once the last node is
    // removed.
    if (m_externalSourcesPathes.remove(source) && m_externalSourcesPathes.isEmpty())
        m_externalItemsCount = 0;
    const auto pending = m_loadImagesListOperations.constFind(source);
    if (pending != m_loadImagesListOperations.cend()) {
        // The pending list is cancelled and forgotten, so a result that still arrives finds no
        // entry in imagesListDidLoad() and is dropped.
        pending->operation->cancel();
        m_loadImagesListOperations.erase(pending);
    }
}

void KTImageSourcesWindowController::onStartSession()
{
    assertMainThread();
    // A waiting start made the window transparent; a press that ends up starting nothing must not
    // leave it so.
    m_window->setWindowOpacity(1.0);
    if (m_imageSourcesMutable.isEmpty())
        return;
    hideIMediaBrowser();

    // Node lists are read only from here: each pending operation is queued once, marked by
    // isQueued, so a second Start does not queue it again.
    if (!m_loadImagesListOperations.isEmpty()) {
        for (PendingImagesList &pending : m_loadImagesListOperations) {
            if (!pending.isQueued) {
                pending.isQueued = true;
                loadingImagesListOperationQueue().addOperation(pending.operation);
            }
        }
        m_window->setWindowOpacity(0.0);
        // A second Start while waiting only queues newly chosen nodes; the task notifier and the
        // time-label handler are told once.
        const bool alreadyWaiting = std::exchange(m_wantsToStartSession, true);
        if (alreadyWaiting)
            return;
        // The handler is told false here and true again in endLoadingTask().
        if (m_showsTimeLabelHandler)
            m_showsTimeLabelHandler(false);
        KTTasksNotifier::sharedNotifier().taskDidStart(kLoadingImagesFromCatalogTaskName, this,
                                                       KTTaskDidStartInfo::cancelable());
        return;
    }

    // The list stays as it is: the delegate closes the window once the session has started, and
    // a start it refuses (too little disk space, the count cancelled) leaves the user's choice.
    m_shouldGenerateThumbnails = true;
    // With no delegate set, Start does nothing further.
    if (KTImageSourcesWindowControllerDelegate *delegate = m_delegate.get())
        delegate->imageSourcesWindowControllerWantsToStartSession(this);
}

void KTImageSourcesWindowController::onCloseWindow()
{
    // The user turned away from the window: image lists that arrive later start nothing.
    cancelCurrentTask();
    if (KTImageSourcesWindowControllerDelegate *delegate = m_delegate.get())
        delegate->imageSourcesWindowControllerWantsToCloseWindow(this);
}

void KTImageSourcesWindowController::onHelp()
{
    if (m_helpHandler)
        m_helpHandler();
}

void KTImageSourcesWindowController::cancelCurrentTask()
{
    assertMainThread();
    if (!m_wantsToStartSession)
        return;
    endLoadingTask();
}

void KTImageSourcesWindowController::endLoadingTask()
{
    // Clearing the flag first means a following onStartSession() takes its direct path to the
    // delegate.
    m_wantsToStartSession = false;
    m_window->setWindowOpacity(1.0);
    if (m_showsTimeLabelHandler)
        m_showsTimeLabelHandler(true);
    KTTasksNotifier::sharedNotifier().taskDidFinish(kLoadingImagesFromCatalogTaskName, this);
}

// ---- Recent catalogues and the browser ----

QStringList KTImageSourcesWindowController::recentCatalogsPaths()
{
    return KTUserDefaults::standardUserDefaults().stringArrayForKey(kRecentCatalogKey);
}

void KTImageSourcesWindowController::addCatalogPathToRecent(const QString &path)
{
    QStringList recent = recentCatalogsPaths();
    // The path moves to the end, marking it newest: ["a", "b"] with "a" added becomes ["b", "a"];
    // the list has no cap.
    recent.removeAll(path);
    recent.append(path);
    KTUserDefaults::standardUserDefaults().setObject(recent, kRecentCatalogKey);
}

void KTImageSourcesWindowController::showIMediaBrowserWithPath(const QString &path)
{
    assertMainThread();
    // An empty path opens nothing.
    if (path.isEmpty())
        return;
    // The statements of the sync fit only the schemas of Lightroom 4 and 5, so the catalogue's own
    // version table decides; a refused file does not join the recent catalogues. A library of
    // another kind joins them once the browser has read it.
    if (hasExtensionIn(path, lightroomLibrariesExtensions())) {
        if (const std::optional<Refusal> refusal = refusalOfLightroomCatalog(path)) {
            showAlert(refusal->message, refusal->detail);
            return;
        }
        addCatalogPathToRecent(path);
    }
    // Remembered so catalogBrowserDidPopulateNode() can add this catalogue to the recent ones once
    // it has been read.
    m_addedCatalogPath = path;
    KTCatalogBrowser &browser = catalogBrowser();
    // The browser is emptied first, so it shows only the catalogue just chosen.
    browser.clear();
    browser.setDelegate(this);
    browser.showWindow(m_window);
    browser.addCatalogAtPath(path);
}

std::optional<KTImageSourcesWindowController::Refusal>
KTImageSourcesWindowController::refusalOfLightroomCatalog(const QString &path)
{
    using Kind = KTExternalImagesManager::LightroomCatalogCheck::Kind;
    const KTExternalImagesManager::LightroomCatalogCheck check =
        KTExternalImagesManager::checkLightroomCatalog(path);
    const QString notACatalog = tr("This file is not a Lightroom catalog.");
    // Each failed check maps to a heading and a detail naming the path; only a readable catalogue
    // goes on to the version test.
    switch (check.kind) {
    case Kind::Missing:
        return Refusal{tr("Catalog was not found"), tr("Please choose different catalog")};
    case Kind::Unreadable:
        return Refusal{tr("The catalog cannot be read."),
                       tr("The catalog “%1” cannot be read: %2").arg(path, check.errorMessage)};
    case Kind::Empty:
        return Refusal{notACatalog, tr("“%1” is empty.").arg(path)};
    case Kind::Folder:
        return Refusal{notACatalog, tr("“%1” is a folder.").arg(path)};
    case Kind::NotADatabase:
        return Refusal{notACatalog, tr("“%1” is not a database.").arg(path)};
    case Kind::NotACatalog:
        return Refusal{notACatalog,
                       tr("“%1” is a database without the tables of a Lightroom catalog.").arg(path)};
    case Kind::Catalog:
        break;
    }
    // Major versions 4 and 5 pass; 6 gives the message naming version 6, and 0 or less gives the
    // one saying no version is named.
    if (check.majorVersion == 4 || check.majorVersion == 5)
        return std::nullopt;
    const QString unsupported = tr("Your version of Lightroom catalog is not supported.");
    if (check.majorVersion > 0)
        return Refusal{unsupported,
                       tr("“%1” was made by Lightroom %2. Only catalogs of Lightroom 4 and 5 can be opened.")
                           .arg(path)
                           .arg(check.majorVersion)};
    return Refusal{
        unsupported,
        tr("“%1” names no Lightroom version, so it is not a catalog of Lightroom 4 or 5.").arg(path)};
}

void KTImageSourcesWindowController::catalogBrowserWillPopulateNode(KTCatalogBrowser *browser,
                                                                    const QString &nodeIdentifier)
{
    // The nodes being read are tracked by identifier; the import button and drops wait while any
    // is.
    m_populatingNodes.insert(nodeIdentifier);
    browser->setImportButtonEnabled(false);
}

void KTImageSourcesWindowController::catalogBrowserDidPopulateNode(KTCatalogBrowser *browser,
                                                                   const QString &nodeIdentifier)
{
    m_populatingNodes.remove(nodeIdentifier);
    // With two nodes reading, the first to finish leaves the button off; the last turns it on.
    if (m_populatingNodes.isEmpty())
        browser->setImportButtonEnabled(true);
    // Only the catalogue opened through showIMediaBrowserWithPath() joins the recent ones, and
    // only when the browser lists it as read without error.
    if (nodeIdentifier == m_addedCatalogPath) {
        const QList<KTCatalogBrowser::Catalog> &catalogs = browser->catalogs();
        const auto read = std::find_if(catalogs.cbegin(), catalogs.cend(), [&](const auto &catalog) {
            return catalog.path == nodeIdentifier && !catalog.isPopulating && catalog.errorMessage.isEmpty();
        });
        if (read != catalogs.cend())
            addCatalogPathToRecent(nodeIdentifier);
    }
}

void KTImageSourcesWindowController::catalogBrowserWantsToAddCurrentNode(KTCatalogBrowser *browser)
{
    browser->hideWindow();
    // The browser's current node is added, then the keyboard goes back to the sources window.
    loadImagesForNode(std::nullopt);
    makeWindowKey();
}

void KTImageSourcesWindowController::catalogBrowserWillClose(KTCatalogBrowser *)
{
    makeWindowKey();
}

void KTImageSourcesWindowController::loadImagesForNode(const std::optional<KTCatalogNode> &node)
{
    assertMainThread();
    KTCatalogBrowser &browser = catalogBrowser();
    const std::optional<KTCatalogNode> chosen = node ? node : browser.currentNode();
    // No node, a node with an empty identifier, or one already listed adds nothing.
    if (!chosen || chosen->identifier.isEmpty() || m_imageSourcesMutable.contains(chosen->identifier))
        return;
    const QString displayPath = KTSessionSources::sourcePathFromTopLevelNodeName(
        browser.topLevelNodeName(*chosen), chosen->name, KTCatalogBrowser::importSourceFromNode(*chosen));
    // Refused when folders are already chosen, since a session takes folders or one catalogue, not
    // both.
    if (const QString refusal = refusalOfCatalogNode(displayPath); !refusal.isEmpty()) {
        showRefusals({refusal});
        return;
    }
    const QString identifier = chosen->identifier;
    // The node's item count replaces any earlier one.
    m_externalItemsCount = chosen->countOfBindableObjects;
    // The display path goes in first, so the row shows it from the start.
    m_externalSourcesPathes.insert(identifier, displayPath);
    addSourcePaths({identifier});
    validateOpenButtons();

    // The completion learns its own operation, so a list whose node left the list is dropped.
    auto operationOfList = std::make_shared<std::weak_ptr<KTOperation>>();
    QPointer<KTImageSourcesWindowController> self(this);
    std::shared_ptr<KTOperation> operation = browser.createOperationForLoadImagesListFromNodeIdentifier(
        identifier, [self, identifier, operationOfList](const QVariantMap &imagesList) {
            postToMain([self, identifier, operationOfList, imagesList] {
                if (self)
                    self->imagesListDidLoad(identifier, operationOfList->lock(), imagesList);
            });
        });
    *operationOfList = operation;
    // Stored but not queued: the list is read only once onStartSession() queues it.
    m_loadImagesListOperations.insert(identifier, PendingImagesList{operation});
}

void KTImageSourcesWindowController::imagesListDidLoad(const QString &nodeIdentifier,
                                                       const std::shared_ptr<KTOperation> &operation,
                                                       const QVariantMap &imagesList)
{
    const auto pending = m_loadImagesListOperations.constFind(nodeIdentifier);
    // A result is dropped when its node has left the list, when the node was added again with a
    // newer operation, or when its operation no longer exists.
    if (pending == m_loadImagesListOperations.cend() || !operation || pending->operation != operation)
        return;
    m_loadImagesListOperations.erase(pending);

    // A node that cannot be read or holds nothing leaves the list: a session of it would be empty.
    QString problem;
    const QString shownName = displayTextForSource(nodeIdentifier);
    // An empty map means the list could not be read; a map whose images array is empty means the
    // node holds no images.
    if (imagesList.isEmpty())
        problem = tr("The images of “%1” could not be read from its catalog.").arg(shownName);
    else if (imagesList.value(kImagesArrayKey).toList().isEmpty())
        problem = tr("“%1” holds no images.").arg(shownName);
    if (problem.isEmpty()) {
        // The images join the list under an identifier made from the list itself; the node's own
        // identifier stays listed beside it.
        addSourcesFromExternalApplicationImagesDictionary(imagesList);
    } else {
        removeSource(nodeIdentifier);
        sourcesDidChange();
    }
    // A waiting start is checked before the modal alert blocks, so removing a failed node can let
    // it go on.
    finishLoadingWhenListsArrived();
    if (!problem.isEmpty())
        showAlert(problem, tr("Choose another folder, collection or project of the catalog."));
}

void KTImageSourcesWindowController::finishLoadingWhenListsArrived()
{
    // Nothing happens unless a start waits and no list is still pending.
    if (!m_wantsToStartSession || !m_loadImagesListOperations.isEmpty())
        return;
    endLoadingTask();
    // Runs Start again on the direct path; when the failed node was the only source, it stops at
    // the empty list.
    onStartSession();
}

void KTImageSourcesWindowController::addSourcePaths(const QStringList &paths)
{
    assertMainThread();
    for (const QString &path : paths) {
        // Empty and already listed paths are skipped; new ones keep their order at the end.
        if (!path.isEmpty() && !m_imageSourcesMutable.contains(path))
            m_imageSourcesMutable.append(path);
    }
    sourcesDidChange();
    makeWindowKey();
}

void KTImageSourcesWindowController::addSourcesFromExternalApplicationImagesDictionary(
    const QVariantMap &imagesList)
{
    Q_ASSERT_X(!imagesList.isEmpty(), "KTImageSourcesWindowController",
               "Cannot add external application sources from empty dictionary");
    // The identifier is taken from the list's own content, so a list added twice lands on one map
    // entry and one row.
    const QString identifier = KTSessionSources::sourceIdFromExternalApplicationImages(imagesList);
    m_externalApplicationsImagesMutable.insert(identifier, imagesList);
    addSourcePaths({identifier});
}

// ---- Validation ----

void KTImageSourcesWindowController::sourcesDidChange()
{
    // The home check comes first, since reloading the table calls displayTextForSource(), which
    // reads its result.
    checkForDoesNotDisplayUserHomeDirectory();
    m_window->tableView()->reloadData();
    validateStartButton();
    validateOpenButtons();
    validateNoSourcesText();
}

void KTImageSourcesWindowController::checkForDoesNotDisplayUserHomeDirectory()
{
    const QString home = userHomeDirectory();
    // An empty list counts as all inside; one source outside home, a catalogue identifier
    // included, turns "~" off for every row.
    m_doesNotDisplayUserHomeDirectory =
        std::all_of(m_imageSourcesMutable.cbegin(), m_imageSourcesMutable.cend(),
                    [&home](const QString &source) { return isInsideHome(source, home); });
}

void KTImageSourcesWindowController::validateOpenButtons()
{
    const bool hasCatalogNode = !m_externalSourcesPathes.isEmpty();
    const bool hasSources = !m_imageSourcesMutable.isEmpty();
    // Recent Catalogs and Add Catalog need an empty list with no node; Add Folder is off only once
    // a catalogue node is chosen.
    m_window->openRecentCatalogButton()->setButtonEnabled(!hasSources && !hasCatalogNode &&
                                                          !recentCatalogsPaths().isEmpty());
    m_window->addCatalogButton()->setButtonEnabled(!hasSources && !hasCatalogNode);
    m_window->addFolderButton()->setButtonEnabled(!hasCatalogNode);
}

void KTImageSourcesWindowController::validateStartButton()
{
    m_window->startSessionButton()->setButtonEnabled(!m_imageSourcesMutable.isEmpty());
}

void KTImageSourcesWindowController::validateNoSourcesText()
{
    m_window->noSourcesTextField()->setHidden(!m_imageSourcesMutable.isEmpty());
}

void KTImageSourcesWindowController::makeWindowKey()
{
    // A hidden window is not activated.
    if (m_window->isVisible())
        m_window->activateWindow();
}

KTOperationQueue &KTImageSourcesWindowController::loadingImagesListOperationQueue()
{
    if (!m_loadingImagesListOperationQueue) {
        m_loadingImagesListOperationQueue = std::make_unique<KTOperationQueue>();
        // One list at a time, whatever the application's activity says.
        m_loadingImagesListOperationQueue->prepareForDeleting();
        // Lists are read one after another.
        m_loadingImagesListOperationQueue->setMaxConcurrentOperationCount(1);
    }
    return *m_loadingImagesListOperationQueue;
}

// ---- Table ----

int KTImageSourcesWindowController::numberOfRowsInTableView(KTSourcesTableView *)
{
    return int(m_imageSourcesMutable.size());
}

KTSourceCell KTImageSourcesWindowController::tableViewCellForRow(KTSourcesTableView *, int row)
{
    KTSourceCell cell;
    // A row outside the list gets an empty cell.
    if (row < 0 || row >= m_imageSourcesMutable.size())
        return cell;
    cell.text = displayTextForSource(m_imageSourcesMutable.at(row));
    const QString lower = cell.text.toLower();
    // The icon follows which of three library words appears in the lower-cased text, checked in
    // the order written; a folder whose name contains one gets that icon too.
    cell.imageName = lower.contains(QLatin1String("aperture"))    ? QStringLiteral("source_aperture")
                     : lower.contains(QLatin1String("iphoto"))    ? QStringLiteral("source_iphoto")
                     : lower.contains(QLatin1String("lightroom")) ? QStringLiteral("source_lightroom")
                                                                  : QStringLiteral("source_folder");
    return cell;
}

// ---- Drops ----

void KTImageSourcesWindowController::addFolderPaths(const QStringList &paths)
{
    QStringList folders;
    QStringList refusals;
    // Accepted paths are added together and every refusal goes into one alert, so one bad path
    // does not block the others.
    for (const QString &path : paths) {
        const QString refusal = refusalOfFolderPath(path);
        if (refusal.isEmpty())
            folders.append(path);
        else
            refusals.append(refusal);
    }
    if (!folders.isEmpty())
        addSourcePaths(folders);
    if (!refusals.isEmpty())
        showRefusals(refusals);
}

QString KTImageSourcesWindowController::refusalOfFolderPath(const QString &path) const
{
    // The path may hold bytes Qt's file classes cannot take (KTFileName): it is looked up by them,
    // and shown as the file manager shows it.
    const QString shown = KTFileName::displayName(path);
    // Checks run in order, so a missing path with a catalogue's extension is reported as missing,
    // not as a catalogue.
    if (!KTFileName::exists(path))
        return tr("“%1” does not exist.").arg(shown);
    if (isPathExternalLibraryPath(path))
        return tr("“%1” is a catalog: a session takes folders, or one catalog on its own.").arg(shown);
    if (!KTFileName::isDirectory(path))
        return tr("“%1” is neither a folder nor a catalog.").arg(shown);
    // A folder that passes every other test is still refused once a catalogue node is chosen.
    if (!m_externalSourcesPathes.isEmpty())
        return tr("“%1” cannot join the catalog chosen: a session takes folders, or one catalog on its own.")
            .arg(shown);
    return {};
}

QString KTImageSourcesWindowController::refusalOfCatalogNode(const QString &displayPath) const
{
    // Start would hand over only the catalogue's images and silently drop the folders.
    if (sessionFolders().isEmpty())
        return {};
    if (displayPath.isEmpty())
        return tr("A catalog cannot join the folders chosen: a session takes folders, or one catalog on "
                  "its own.");
    return tr("“%1” cannot join the folders chosen: a session takes folders, or one catalog on its own.")
        .arg(displayPath);
}

void KTImageSourcesWindowController::showRefusals(const QStringList &refusals)
{
    // One refusal gets the singular heading; several get a count through %n, with the refusals one
    // per line below it.
    showAlert(refusals.size() == 1
                  ? tr("This item cannot be added to the sources.")
                  : tr("These %n items cannot be added to the sources.", nullptr, int(refusals.size())),
              refusals.join(QLatin1Char('\n')));
}

bool KTImageSourcesWindowController::canReadDataFromPasteboard(const QMimeData *pasteboard)
{
    // Any refusal rejects the drop; catalogue drags are accepted outright, URL drops only with at
    // least one local path.
    if (!pasteboard || !refusalOfPasteboard(pasteboard).isEmpty())
        return false;
    if (pasteboard->hasFormat(kImageListPasteboardType) ||
        pasteboard->hasFormat(kNodeIdentifierPasteboardType))
        return true;
    return pasteboard->hasUrls() && !localPaths(pasteboard).isEmpty();
}

QString KTImageSourcesWindowController::refusalOfPasteboard(const QMimeData *pasteboard)
{
    if (!pasteboard)
        return {};
    // Nothing is taken while a catalogue node is still being read.
    if (!m_populatingNodes.isEmpty())
        return tr("Wait until the catalog has been read.");
    if (pasteboard->hasFormat(kImageListPasteboardType) ||
        pasteboard->hasFormat(kNodeIdentifierPasteboardType))
        return refusalOfCatalogNode();
    if (!pasteboard->hasUrls())
        return {};
    // URL drops wait while the browser is open, mirroring readDataFromPasteboard(), which ignores
    // them then.
    if (isCatalogBrowserVisible())
        return tr("Close the catalog browser to add folders.");
    const QStringList paths = localPaths(pasteboard);
    if (paths.isEmpty())
        return {};
    // A single catalogue over an empty list is accepted while Add Catalog is on.
    if (m_imageSourcesMutable.isEmpty() && paths.size() == 1 && isPathExternalLibraryPath(paths.first()) &&
        m_window->addCatalogButton()->isButtonEnabled()) {
        return {};
    }
    // A catalogue among other items, or over a list that is not empty, is refused as a whole.
    for (const QString &path : paths) {
        // A lone catalogue gets its folder refusal; one among other items gets the general rule.
        if (isPathExternalLibraryPath(path))
            return paths.size() == 1 ? refusalOfFolderPath(path)
                                     : tr("A session takes folders, or one catalog on its own.");
    }
    // Add Folder is off only while a catalogue node is chosen.
    if (!m_window->addFolderButton()->isButtonEnabled())
        return tr("Folders cannot join the catalog chosen: a session takes folders, or one catalog on its "
                  "own.");
    // Nothing to take at all: say why for the first item.
    const auto usable = std::find_if(paths.cbegin(), paths.cend(), [this](const QString &path) {
        return refusalOfFolderPath(path).isEmpty();
    });
    // A drop with one usable path is accepted; addFolderPaths() later reports the rest. When none
    // is usable, the first item's reason is given.
    return usable == paths.cend() ? refusalOfFolderPath(paths.first()) : QString();
}

void KTImageSourcesWindowController::readDataFromPasteboard(const QMimeData *pasteboard)
{
    if (!pasteboard)
        return;
    if (pasteboard->hasFormat(kImageListPasteboardType)) {
        // A dragged image list stands for the browser's current node.
        loadImagesForNode(std::nullopt);
        return;
    }
    if (pasteboard->hasFormat(kNodeIdentifierPasteboardType)) {
        // The identifier arrives as UTF-8 bytes; one the browser does not know adds nothing.
        const QString identifier = QString::fromUtf8(pasteboard->data(kNodeIdentifierPasteboardType));
        if (const std::optional<KTCatalogNode> node = catalogBrowser().nodeWithIdentifier(identifier))
            loadImagesForNode(node);
        return;
    }
    if (!pasteboard->hasUrls() || isCatalogBrowserVisible())
        return;
    const QStringList paths = localPaths(pasteboard);
    if (paths.isEmpty())
        return;
    if (paths.size() == 1 && isPathExternalLibraryPath(paths.first()) && m_imageSourcesMutable.isEmpty() &&
        m_window->addCatalogButton()->isButtonEnabled()) {
        // A catalogue drop closes any open panel and the browser, then opens the browser on the
        // new catalogue from a posted call.
        cancelOpenPanel();
        hideIMediaBrowser();
        validateOpenButtons();
        const QString path = paths.first();
        QPointer<KTImageSourcesWindowController> self(this);
        postToMain([self, path] {
            if (self)
                self->showIMediaBrowserWithPath(path);
        });
        return;
    }
    // Only the first path is tested here; a catalogue mixed with folders was already refused by
    // refusalOfPasteboard().
    if (m_window->addFolderButton()->isButtonEnabled() && !isPathExternalLibraryPath(paths.first()))
        addFolderPaths(paths);
}
