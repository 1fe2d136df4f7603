#include "KTMainWindowController.h"

#include "KTSimilaritySearchCapability.h"
#include "KTSystemTrashCapability.h"
#include "KTTimeGroupingCapability.h"

#include "KTAbstractButton.h"
#include "KTAbstractProgressIndicator.h"
#include "KTAlert.h"
#include "KTBlockedWindowClose.h"
#include "KTCatalogNotifications.h"
#include "KTDecoderPool.h"
#include "KTDecodersMissingNotice.h"
#include "KTDispatch.h"
#include "KTFocusedRegionsManager.h"
#include "KTImageSourcesWindow.h"
#include "KTImageSourcesWindowController.h"
#include "KTImageStorage.h"
#include "KTImageView.h"
#include "KTIndeterminateProgressIndicatorController.h"
#include "KTMainWindowCommands.h"
#include "KTModeButton.h"
#include "KTNamedImages.h"
#include "KTOperationQueue.h"
#include "KTProgressWindowController.h"
#include "KTQuitKeyInJobQuestions.h"
#include "KTReviewKeyGate.h"
#include "KTRateWindow.h"
#include "KTSaveFailureBar.h"
#include "KTSessionStartNote.h"
#include "KTSheetWindow.h"
#include "KTTipsWindow.h"
#include "KTUndoManager.h"
#include "KTUnfinishedSearch.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <optional>
#include <utility>

namespace {

/// Delays of the set-up's jobs.
constexpr int kShowSourcesWindowDelayMs = 100;
constexpr int kDroppedPathsDelayMs = 300;
constexpr int kValidationDelayMs = 800;
/// How long the end waits for a trash before a sheet says so.
constexpr int kTrashSheetDelayMs = 500;

void assertMainThread()
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
}

KTMainWindowController::ModeControllerFactory &factoryStorage()
{
    static KTMainWindowController::ModeControllerFactory s_factory;
    return s_factory;
}

QPointer<KTMainWindowController> s_sharedController;

} // namespace

// ---- Factory and shared instance ----

void KTMainWindowController::setModeControllerFactory(ModeControllerFactory factory)
{
    factoryStorage() = std::move(factory);
}

const KTMainWindowController::ModeControllerFactory &KTMainWindowController::modeControllerFactory()
{
    return factoryStorage();
}

KTMainWindowController *KTMainWindowController::sharedController()
{
    assertMainThread();
    if (!s_sharedController)
        s_sharedController = new KTMainWindowController(KTImageStorage::sharedStorage(), qApp);
    return s_sharedController;
}

void KTMainWindowController::hideWindowsForTheEnd()
{
    assertMainThread();
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            window->hide();
    }
}

void KTMainWindowController::destroySharedController()
{
    assertMainThread();
    delete s_sharedController.data();
}

KTMainWindowController::KTMainWindowController(KTImageStorage *storage, QObject *parent)
    : QObject(parent), m_storage(storage),
      m_scheduler([](int milliseconds, QObject *context, std::function<void()> job) {
          QTimer::singleShot(milliseconds, context, std::move(job));
      }),
      m_progressWindowController(&KTProgressWindowController::sharedController()),
      m_modeSwitcher(new KTModeSwitcher(storage, this)), m_sessionFlow(new KTSessionFlow(storage, this)),
      m_writeBack(new KTCatalogWriteBack(storage, this))
{
    Q_ASSERT(storage);
    m_sessionFlow->setSteps(sessionSteps());
    m_writeBack->setWillTerminate([this] {
        saveSelectionStateInActiveViewController();
        // The end that follows waits for the background work to stop: the windows go first, so
        // the quit answers at once whatever runs.
        hideWindowsForTheEnd();
    });
    connect(m_modeSwitcher, &KTModeSwitcher::switched, this, &KTMainWindowController::adjustUI);
    connect(m_storage, &KTImageStorage::transferDidEnd, this, &KTMainWindowController::transferDidEnd);
}

KTMainWindowController::~KTMainWindowController()
{
    m_observers.clear();
    cancelGeneratingPreviews();
    // The pieces that hold widgets of the window go before it: the sources window's controller,
    // the missing-images sheet, then the modes, whose views the container holds.
    delete m_sourcesHost;
    delete m_brokenImagesWindowController.data();
    m_modeSwitcher->deleteModes();
    delete m_window.data();
}

void KTMainWindowController::after(int milliseconds, std::function<void()> job)
{
    m_scheduler(milliseconds, this, std::move(job));
}

// ---- Window ----

QMenuBar *KTMainWindowController::menuBar() const
{
    return m_window ? m_window->menuBar() : nullptr;
}

QAction *KTMainWindowController::menuItem(KTMenuCommand command) const
{
    for (QAction *item : KTMainMenu::commandItems(menuBar())) {
        if (KTMainMenu::command(item) == command)
            return item;
    }
    return nullptr;
}

void KTMainWindowController::showWindow()
{
    assertMainThread();
    if (!m_window)
        loadWindow();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void KTMainWindowController::loadWindow()
{
    auto *window = new KTMainWindow;
    m_window = window;
    window->setWindowTitle(QApplication::applicationDisplayName());
    window->resize(1280, 800);
    window->setPreferredMinimumSize(QSize(900, 600));
    window->shouldClose = [this] { return windowShouldClose(); };
    window->keyEquivalent = [this](const QKeyEvent &event) {
        return m_modeSwitcher->performKeyEquivalent(event);
    };
    // The modes cannot be switched while the sources window covers them.
    window->keyDown = [this](const QKeyEvent &event) {
        return !isReviewCovered() && m_modeSwitcher->keyDown(event);
    };
    window->magnify = [this](double magnification) { m_modeSwitcher->magnify(magnification); };
    connect(window, &KTMainWindow::willClose, this, &KTMainWindowController::windowWillClose);

    m_toolbar = new KTMainToolbar;
    m_containerView = new QWidget;
    m_containerView->setObjectName(QStringLiteral("containerView"));
    m_containerView->setAutoFillBackground(true);
    // Every mode's view sits in the one cell; only the active one is shown.
    auto *stack = new QGridLayout(m_containerView);
    stack->setContentsMargins(0, 0, 0, 0);
    // The strip that says the session cannot be saved sits above the review, which stays usable.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_saveFailureBar = new KTSaveFailureBar(QFileInfo(m_storage->storePath()).absolutePath());
    column->addWidget(m_saveFailureBar);
    column->addWidget(m_containerView, 1);
    window->setContentView(content);
    connect(m_storage, &KTImageStorage::saveFailed, m_saveFailureBar, &KTSaveFailureBar::showFailure);
    connect(m_storage, &KTImageStorage::saveRecovered, m_saveFailureBar, &KTSaveFailureBar::showRecovered);

    auto *menuBar = new QMenuBar(window);
    KTMainMenu::build(menuBar);
    window->setMenuBar(menuBar);
    m_commands = new KTMainWindowCommands(*this);
    m_commands->connectMenuBar(menuBar);

    windowDidLoad();
}

void KTMainWindowController::windowDidLoad()
{
    initialize();
    adjustUI();
    // The tools behind these buttons are not offered.
    for (KTAbstractButton *button : {m_toolbar->showFocusMaskButton(), m_toolbar->syncExternalImagesButton(),
                                     m_toolbar->focusRegionsButton(), m_toolbar->focusPointLatticeButton(),
                                     m_toolbar->showPixelsButton()})
        button->hide();
    if (KTBaseUIModeController *active = activeModeViewController())
        active->restoreAppLastLaunchSelection();
}

void KTMainWindowController::initialize()
{
    // A new session the last run did not outlive before its sources reached the store is told as an
    // import that did not finish; folders given at this start are what the user wants now.
    std::optional<KTSessionStartNote::Sources> cutShort = m_sessionFlow->newSessionCutShort();
    if (cutShort && !m_pathsToLoadAfterLaunch.isEmpty()) {
        qWarning().noquote() << "Warning: the last new session was cut short before its import; its sources"
                             << (cutShort->folders + cutShort->catalogues).join(QStringLiteral(", "))
                             << "are not offered again: this start was given others";
        KTSessionStartNote(m_storage->storePath()).remove();
        cutShort.reset();
    }
    // The mode of a session whose import never ended is the one its load opens on: the sources
    // window that the mode of no session opens would cover the question about it.
    if (UIMode() == kSourcesUIMode && (m_storage->hasUnfinishedImport() || cutShort))
        m_modeSwitcher->setUIMode(kDuplicatesUIMode);
    // The quick tips greet the user once per process, as soon as the window is up.
    static bool s_tipsShown = false;
    if (!s_tipsShown && KTTipsWindow::wantsShowAtStartup()) {
        s_tipsShown = true;
        after(0, [this] { presentQuickTips(); });
    }
    assignWindowTitleBarDrawingBlock();
    // The progress sheet must hang on this window before any task can start.
    m_progressWindowController->setPresentingWindow(m_window);
    // Quit answers while a sheet has the keyboard: the window under it takes no input then.
    if (QAction *quit = menuItem(KTMenuCommand::Quit)) {
        m_progressWindowController->window()->addAction(quit);
        // And in the questions a move, copy or trash asks, which block every window that has it.
        new KTQuitKeyInJobQuestions(
            quit, [this] { return m_storage->hasTransferUnderWay(); }, this);
    }
    // The window manager's close of the window, or of the progress sheet that has the keyboard,
    // closes the window while the sheet blocks it, as Quit does there; a close during a move, copy
    // or trash waits for it, so it may come over the job's questions too (no other question,
    // whose answer the close could meet halfway).
    KTBlockedWindowClose::deliverTo(m_window, [this] {
        const QWindow *modal = QGuiApplication::modalWindow();
        return m_storage->hasTransferUnderWay() ||
               (modal && modal == m_progressWindowController->window()->windowHandle());
    });
    connect(
        m_progressWindowController->window(), &KTSheetWindow::closeRequested, this,
        [this] {
            if (m_window)
                m_window->close();
        },
        Qt::QueuedConnection);
    initializeImageStorage();
    // The thumbnail queue keeps its width whether or not the application is active.
    m_loadingThumbnailsQueue = std::make_unique<KTOperationQueue>();
    m_loadingThumbnailsQueue->prepareForDeleting();
    m_loadingThumbnailsQueue->setMaxConcurrentOperationCount(QThread::idealThreadCount());
    // No mode command acts on the review while the sources window or a sheet covers it.
    m_modeSwitcher->setReviewCoveredCheck([this] { return isReviewCovered(); });
    // A key acts on what the review shows: the window paints what it has to before a key acts, and
    // a viewer not showing its photo yet keeps the keys until it does.
    new KTReviewKeyGate(
        m_window,
        [this] {
            KTBaseUIModeController *active = activeModeViewController();
            QWidget *view = active ? active->view() : nullptr;
            return view ? view->findChildren<KTImageView *>() : QList<KTImageView *>();
        },
        this);
    m_modeSwitcher->createModes(modeControllerFactory(),
                                static_cast<QGridLayout *>(m_containerView->layout()), m_toolbar,
                                m_loadingThumbnailsQueue.get(), this);

    m_sourcesHost = new KTSourcesWindowHost(m_storage, m_window, m_toolbar, this);
    // The session about to be replaced goes through the same save and write-back as a quit, by
    // whichever way the sources window was opened.
    m_sourcesHost->setStartSession([this](const KTSessionFlow::Sources &sources, auto done) {
        const QPointer<KTMainWindowController> self(this);
        m_writeBack->saveChangesAndContinue(
            [self, sources, done](bool shouldContinue) {
                if (!self)
                    return;
                if (shouldContinue)
                    self->m_sessionFlow->startSessionWithSources(sources, done);
                else
                    done(KTSessionFlow::StartOutcome::Cancelled);
            },
            KTCatalogWriteBack::Asking::WhileTheApplicationRuns, KTCatalogWriteBack::Ending::Session);
    });
    connect(m_sourcesHost, &KTSourcesWindowHost::openChanged, this,
            &KTMainWindowController::reviewCoverDidChange);
    m_sourcesHost->setDidClose([this] {
        m_modeSwitcher->validateUIVisibleElements();
        validateTopBar();
    });
    KTImageSourcesWindowController *sources = m_sourcesHost->controller();
    sources->setHelpHandler([this] { m_commands->onHelp(); });
    sources->setShowsTimeLabelHandler(
        [](bool shows) { KTProgressWindowController::sharedController().setShowsTimeLabel(shows); });
    // The menu's keys answer in the sources window too, as in the main window (with no session it is
    // the only window there is); each command checks itself when it runs.
    for (QAction *item : KTMainMenu::commandItems(menuBar()))
        m_sourcesHost->addWindowAction(item);
    connectToolbar();

    if (!m_pathsToLoadAfterLaunch.isEmpty()) {
        after(kDroppedPathsDelayMs,
              [this, paths = m_pathsToLoadAfterLaunch] { showSourcesControllerWithPaths(paths); });
    } else if (cutShort) {
        // Whatever the store holds, the emptied session of a kill during the clearing included: the
        // question comes in place of the sources window such a session would open.
        m_newSessionCutShortToTell = true;
        after(kValidationDelayMs, [this, noted = *cutShort] {
            m_newSessionCutShortToTell = false;
            if (tasks().isEmpty() && !m_storage->newSession() && !m_sessionFlow->isCounting() &&
                !(m_sourcesHost && m_sourcesHost->isOpen()))
                m_sessionFlow->askAboutTheNewSessionCutShort(noted);
        });
    } else if (m_storage->sources().isEmpty()) {
        // A session the user started meanwhile (from the sources window adjustUI() also opens)
        // must not be met by a second sources window.
        after(kDroppedPathsDelayMs, [this] {
            if (m_storage->sources().isEmpty() && tasks().isEmpty() && !m_storage->newSession() &&
                !m_sessionFlow->isCounting())
                onStartNewSession();
        });
    }
    KTIndeterminateProgressIndicatorController::sharedController().setProgressIndicator(
        m_toolbar->exposurePixelsGenerationProgressIndicator());
    // A move or copy whose result the last run could not show (it ended first) is told before
    // anything else of the session.
    if (!m_storage->transferReportsToTell().isEmpty())
        after(kValidationDelayMs, [this] { m_sessionFlow->tellTheTransfersNotShown(); });
    // A similarity search the last run did not finish left the groups of the settings before it:
    // those are in force again before the review shows, and the user is told once the window is up.
    if (auto *similar =
            dynamic_cast<KTSimilaritySearchCapability *>(m_modeSwitcher->duplicatesImagesController())) {
        if (const std::optional<KTAlert> told = KTUnfinishedSearch::settle(*m_storage, *similar))
            after(kValidationDelayMs, [told = *told] { told.run(); });
    }
    // Only a session restored at launch has sources to check: a session the user starts in the
    // meantime has just read its own, and the check's sheet would take the keyboard from it. One
    // that a new session was replacing is not checked: the question about that one comes instead.
    if (!m_storage->sources().isEmpty() && !cutShort) {
        // The check forgets the history from before the launch as it ends, never a decision the
        // user makes before it begins or while it runs.
        const std::optional<KTUndoManager::Mark> askedAt =
            m_storage->undoManager() ? std::optional(m_storage->undoManager()->mark()) : std::nullopt;
        after(kValidationDelayMs, [this, askedAt] {
            if (m_storage->sources().isEmpty() || UIMode() == kSourcesUIMode)
                return;
            // A session whose import never ended lacks its images: the user is told, unless a new
            // session is on its way already.
            if (m_storage->hasUnfinishedImport()) {
                if (tasks().isEmpty() && !m_storage->newSession() && !m_sessionFlow->isCounting() &&
                    !(m_sourcesHost && m_sourcesHost->isOpen()))
                    m_sessionFlow->askAboutTheUnfinishedImport();
                return;
            }
            m_sessionFlow->validateSources(askedAt);
        });
    }
    observeTheCatalogue();
    // A decoder program missing or that cannot start is told in the window, not only in the log.
    new KTDecodersMissingNotice(KTDecoderPool::sharedPool(), this);
}

void KTMainWindowController::connectToolbar()
{
    KTMainToolbar *toolbar = m_toolbar;
    connect(toolbar->showExifButton(), &KTControl::clicked, this,
            [this] { m_commands->onShowExifView(m_toolbar->showExifButton()); });
    connect(toolbar->showPixelsButton(), &KTControl::clicked, this,
            [this] { m_commands->onShowExposurePixels(m_toolbar->showPixelsButton()); });
    connect(toolbar->newSessionButton(), &KTControl::clicked, this,
            &KTMainWindowController::onStartNewSession);
    connect(toolbar->undoButton(), &KTControl::clicked, m_commands, &KTMainWindowCommands::onUndo);
    connect(toolbar->redoButton(), &KTControl::clicked, m_commands, &KTMainWindowCommands::onRedo);
    connect(toolbar->duplicatesModeButton(), &KTControl::clicked, m_modeSwitcher,
            &KTModeSwitcher::onDuplicates);
    connect(toolbar->allImagesModeButton(), &KTControl::clicked, m_modeSwitcher,
            &KTModeSwitcher::onAllImages);
    connect(toolbar->favoritesModeButton(), &KTControl::clicked, m_modeSwitcher,
            &KTModeSwitcher::onFavorites);
    connect(toolbar->trashModeButton(), &KTControl::clicked, m_modeSwitcher, &KTModeSwitcher::onTrash);
    connect(toolbar->resultModeButton(), &KTControl::clicked, m_modeSwitcher, &KTModeSwitcher::onResult);
    connect(toolbar->syncExternalImagesButton(), &KTControl::clicked, m_commands,
            &KTMainWindowCommands::onSyncExternalImagesStatuses);
    // These two act on the press and again on the release: the overlay shows while held.
    connect(toolbar->focusRegionsButton(), &KTControl::pressed, m_commands,
            &KTMainWindowCommands::onFocusRegions);
    connect(toolbar->focusRegionsButton(), &KTControl::released, m_commands,
            &KTMainWindowCommands::onFocusRegions);
    connect(toolbar->focusPointLatticeButton(), &KTControl::pressed, m_commands,
            &KTMainWindowCommands::onFocusPointLattice);
    connect(toolbar->focusPointLatticeButton(), &KTControl::released, m_commands,
            &KTMainWindowCommands::onFocusPointLattice);
}

void KTMainWindowController::observeTheCatalogue()
{
    connect(m_window, &KTWindow::enteredFullScreen, this, [this] { fullScreenDidChange(true); });
    connect(m_window, &KTWindow::exitedFullScreen, this, [this] { fullScreenDidChange(false); });
    connect(m_window, &KTMainWindow::becameKey, this, &KTMainWindowController::validateTopBar);
    KTNotificationCenter &center = KTNotificationCenter::defaultCenter();
    const QPointer<KTMainWindowController> self(this);
    m_observers.push_back(
        center.addObserver(KTNoImagesParsedInfo::name(), m_storage, [self](const KTNotification &) {
            if (self)
                self->onStartNewSession();
        }));
    m_observers.push_back(center.addObserver(KTFailedToLoadSomeImagesInfo::name(), m_storage,
                                             [self](const KTNotification &notification) {
                                                 if (self)
                                                     self->failedToLoadSomeImages(notification);
                                             }));
    m_observers.push_back(
        center.addObserver(KTNoSimilarGroupsFoundInfo::name(), m_storage, [self](const KTNotification &) {
            if (self)
                self->m_modeSwitcher->onAllImages();
        }));
    // The sheet tells its end before it goes: the commands come back once it has gone.
    m_observers.push_back(
        center.addObserver(kProgressDidFinishNotification, nullptr, [self](const KTNotification &) {
            postToMain([self] {
                if (self)
                    self->reviewCoverDidChange();
            });
        }));
    KTFocusedRegionsManager &regions = KTFocusedRegionsManager::sharedManager();
    connect(&regions, &KTFocusedRegionsManager::focusedRegionsVisibleChanged, this,
            [this](bool visible) { m_toolbar->focusRegionsButton()->setPushed(visible); });
    connect(&regions, &KTFocusedRegionsManager::focusPointLatticeVisibleChanged, this,
            [this](bool visible) { m_toolbar->focusPointLatticeButton()->setPushed(visible); });
    if (KTUndoManager *undo = m_storage->undoManager()) {
        connect(undo, &KTUndoManager::checkpoint, this, &KTMainWindowController::validateUndoRedoButtons);
        connect(undo, &KTUndoManager::canUndoChanged, this, &KTMainWindowController::validateUndoRedoButtons);
        connect(undo, &KTUndoManager::canRedoChanged, this, &KTMainWindowController::validateUndoRedoButtons);
        // The Edit menu's items name the step ("Undo Pick").
        connect(undo, &KTUndoManager::undoActionNameChanged, this,
                &KTMainWindowController::validateUndoRedoButtons);
        connect(undo, &KTUndoManager::redoActionNameChanged, this,
                &KTMainWindowController::validateUndoRedoButtons);
    }
}

void KTMainWindowController::assignWindowTitleBarDrawingBlock()
{
    m_window->setTitleBarHeight(KTWindow::kDefaultTitleBarHeight);
    QWidget *titleBarView = m_window->titleBarView();
    auto *layout = new QVBoxLayout(titleBarView);
    layout->setContentsMargins(titleBarView->contentsMargins());
    layout->addWidget(m_toolbar);
    m_window->setTitleBarDrawingBlock([](QPainter &painter, bool, const QRectF &rect,
                                         const QPainterPath &clip) {
        painter.save();
        if (!clip.isEmpty())
            painter.setClipPath(clip, Qt::IntersectClip);
        const qreal ratio = painter.device()->devicePixelRatioF();
        painter.drawImage(rect,
                          KTNamedImages::shared().image(QStringLiteral("toolbar_top"), rect.size(), ratio));
        painter.restore();
    });
}

void KTMainWindowController::initializeImageStorage()
{
    m_storage->setFindDuplicatesForAddedImages(true);
    m_storage->startAutosaving();
    // What was done before the window (a migration, an import) is not the user's to undo. It is
    // forgotten as the launch's event ends, with the observers' answers to it, and not on a timer:
    // the user's first decisions may come before any delay has passed.
    postToMain([self = QPointer<KTMainWindowController>(this)] {
        if (!self)
            return;
        self->m_storage->processPendingChanges();
        self->cleanUndoStack();
    });
}

// ---- The session's steps that touch the window ----

KTSessionFlow::Steps KTMainWindowController::sessionSteps()
{
    KTSessionFlow::Steps steps;
    steps.prepareLoad = [this] { prepareLoad(); };
    steps.checkExternalCatalogue = [this] { m_writeBack->checkExternalImagesForUpdatesAndShowAlert(); };
    steps.showInvalidSourcesAlert = [this] { showInvalidSourcesAlert(); };
    steps.startNewSession = [this] { onStartNewSession(); };
    steps.reopenSources = [this] {
        if (m_sourcesHost)
            m_sourcesHost->reopenWithLastChoice();
    };
    steps.showSourcesWithPaths = [this](const QStringList &paths) { showImageSourcesWindowWithPaths(paths); };
    steps.sessionCleared = [this] { m_modeSwitcher->forgetSessionRecords(); };
    steps.cleanUndoStack = [this] { cleanUndoStack(); };
    steps.willAddSources = [this](const KTSessionFlow::Sources &sources) { willAddSources(sources); };
    return steps;
}

void KTMainWindowController::prepareLoad()
{
    // The new session opens on its similar groups, every mode starting over.
    m_modeSwitcher->setUIMode(kDuplicatesUIMode);
    m_modeSwitcher->resetModes();
    adjustUI();
    auto *similar =
        dynamic_cast<KTSimilaritySearchCapability *>(m_modeSwitcher->duplicatesImagesController());
    if (similar)
        m_storage->setAccuracyLevel(similar->accuracyLevel());
    if (auto *timeline = dynamic_cast<KTTimeGroupingCapability *>(m_modeSwitcher->allImagesModeController()))
        m_storage->setTimeLineInterval(timeline->timeRange());
    if (similar)
        similar->updateAccuracySettings();
    m_pathsToLoadAfterLaunch.clear();
}

void KTMainWindowController::willAddSources(const KTSessionFlow::Sources &)
{
    // The old session's thumbnails and strips are of no use to the new one.
    cancelGeneratingPreviews();
    KTModeSwitcher::clearInfoView(m_modeSwitcher->allImagesModeController());
    if (auto *similar =
            dynamic_cast<KTSimilaritySearchCapability *>(m_modeSwitcher->duplicatesImagesController()))
        similar->resetTimeRange();
    m_modeSwitcher->forgetSessionRecords();
}

// ---- Showing the modes ----

void KTMainWindowController::adjustUI()
{
    if (!m_window)
        return;
    m_modeSwitcher->showActiveMode();
    validateTopBar();
    if (m_commands) {
        m_commands->showModeActions(activeModeViewController());
        m_commands->validateAllMenuItems();
    }
    if (UIMode() == kSourcesUIMode && m_pathsToLoadAfterLaunch.isEmpty() && !m_newSessionCutShortToTell)
        after(kShowSourcesWindowDelayMs, [this] { showImageSourcesWindow(); });
}

void KTMainWindowController::validateTopBar()
{
    if (!m_toolbar)
        return;
    KTBaseUIModeController *active = activeModeViewController();
    KTAbstractButton *exif = m_toolbar->showExifButton();
    exif->setEnabled(active && active->exifPanelShouldBeShown());
    exif->setPushed(active && active->isExifPanelVisible());
    validateUndoRedoButtons();
}

void KTMainWindowController::validateUndoRedoButtons()
{
    if (m_commands)
        m_commands->validateUndoRedoItems();
    if (!m_toolbar)
        return;
    const KTUndoManager *undo = m_storage->undoManager();
    m_toolbar->undoButton()->setEnabled(undo && undo->canUndo());
    m_toolbar->redoButton()->setEnabled(undo && undo->canRedo());
}

void KTMainWindowController::fullScreenDidChange(bool fullScreen)
{
    QAction *viewItem = menuBar() ? KTMainMenu::itemWithTag(menuBar(), kViewMenuTag) : nullptr;
    if (!viewItem || !viewItem->menu())
        return;
    if (QAction *item = KTMainMenu::itemWithTag(viewItem->menu(), kFullScreenMenuItemTag))
        item->setText(fullScreen ? tr("Exit Full Screen") : tr("Enter Full Screen"));
}

void KTMainWindowController::cleanUndoStack()
{
    m_storage->cleanUndoStack();
    validateUndoRedoButtons();
}

void KTMainWindowController::cancelGeneratingPreviews()
{
    if (m_loadingThumbnailsQueue)
        m_loadingThumbnailsQueue->cancelAllOperations();
}

void KTMainWindowController::saveSelectionStateInActiveViewController()
{
    m_modeSwitcher->saveSelectionStateInActiveViewController();
}

// ---- KTBaseUIModeControllerDelegate ----

void KTMainWindowController::baseUIModeControllerStartedMovingImages(KTBaseUIModeController *,
                                                                     bool deleteOriginals,
                                                                     qint64 numberOfImages)
{
    KTProgressWindowController &sheet = KTProgressWindowController::sharedController();
    // The sheet looks its titles up in the string table itself.
    sheet.beginProgressSheetWithTitle(deleteOriginals ? QStringLiteral("Moving photos...")
                                                      : QStringLiteral("Copying photos..."));
    sheet.setNumberOfTaskSteps(double(numberOfImages));
}

void KTMainWindowController::baseUIModeControllerMovedImage(KTBaseUIModeController *)
{
    KTProgressWindowController::sharedController().setProgress(1.0);
}

void KTMainWindowController::baseUIModeControllerFinishedMovingImages(KTBaseUIModeController *)
{
    KTProgressWindowController::sharedController().stopProgressSheet();
}

void KTMainWindowController::controllerDidChangeUIMode(KTBaseUIModeController *)
{
    validateTopBar();
}

void KTMainWindowController::imagesListDidChange(KTBaseUIModeController *controller)
{
    if (controller == activeModeViewController())
        validateTopBar();
}

// ---- Session ----

void KTMainWindowController::showInvalidSourcesAlert()
{
    const KTAlert alert = KTAlert::withButtons(
        tr("Some of picture sources are unavailable.") + QString(69, QLatin1Char(' ')) +
            tr("Please connect your external devices and relaunch Vireoscope or start New Session."),
        {}, {tr("New session"), tr("Close")}, KTAlert::ButtonCodes::Classic);
    if (alert.run() == KTAlert::kDefaultReturn)
        showImageSourcesWindowWithPaths({});
    else
        terminate();
}

void KTMainWindowController::failedToLoadSomeImages(const KTNotification &notification)
{
    const QList<KTBrokenImage> brokenImages =
        KTFailedToLoadSomeImagesInfo::brokenImages(notification.userInfo);
    const QPointer<KTMainWindowController> self(this);
    postToMain([self, brokenImages] {
        if (self)
            self->showBrokenImagesWindowWithImages(brokenImages);
    });
}

void KTMainWindowController::showBrokenImagesWindowWithImages(const QList<KTBrokenImage> &brokenImages)
{
    // A sheet already up keeps what it lists: the user has not read it yet.
    KTBrokenImagesWindowController *sheet = brokenImagesWindowController();
    sheet->addBrokenImages(brokenImages);
    sheet->beginSheet(m_window);
    sheet->raise();
    sheet->activateWindow();
}

void KTMainWindowController::hideBrokenImagesWindow()
{
    if (KTBrokenImagesWindowController *sheet = m_brokenImagesWindowController) {
        sheet->endSheet();
        sheet->deleteLater();
    }
    m_brokenImagesWindowController = nullptr;
}

KTBrokenImagesWindowController *KTMainWindowController::brokenImagesWindowController()
{
    if (!m_brokenImagesWindowController) {
        m_brokenImagesWindowController = new KTBrokenImagesWindowController(m_window);
        m_brokenImagesWindowController->setDelegate(this);
        if (QAction *quit = menuItem(KTMenuCommand::Quit))
            m_brokenImagesWindowController->addAction(quit);
    }
    return m_brokenImagesWindowController;
}

KTImageSourcesWindowController *KTMainWindowController::imageSourcesController() const
{
    return m_sourcesHost ? m_sourcesHost->controller() : nullptr;
}

bool KTMainWindowController::isImageSourcesWindowVisible() const
{
    return m_sourcesHost && m_sourcesHost->isVisible();
}

bool KTMainWindowController::isReviewCovered() const
{
    // The sources window covers it whichever way it was opened (New Session, a folder handed over,
    // the launch), and while it stands aside for the count of a start.
    return (m_sourcesHost && m_sourcesHost->isOpen()) || m_progressWindowController->isSheetShown();
}

void KTMainWindowController::reviewCoverDidChange()
{
    // The items whose state shows without their menu opening: the mode's actions and their keys,
    // and Undo and Redo.
    if (KTBaseUIModeController *active = activeModeViewController())
        active->validateActions();
    validateUndoRedoButtons();
}

void KTMainWindowController::showImageSourcesWindowWithPaths(const QStringList &paths)
{
    if (m_sourcesHost)
        m_sourcesHost->showWithPaths(paths);
}

void KTMainWindowController::closeImageSourcesWindow()
{
    if (m_sourcesHost)
        m_sourcesHost->close();
}

void KTMainWindowController::showSourcesControllerWithPaths(const QStringList &paths)
{
    Q_ASSERT_X(!paths.isEmpty(), "showSourcesControllerWithPaths", "Empty paths array");
    if (paths.isEmpty() || !m_sourcesHost || !refusalOfSourcesPaths().isEmpty())
        return;
    // An open window takes the paths as they come, telling the user what it cannot use.
    if (m_sourcesHost->isOpen()) {
        m_sourcesHost->showWithPaths(paths);
        return;
    }
    if (m_modeSwitcher->filteredCount(m_modeSwitcher->trashImagesController()) == 0) {
        showImageSourcesWindowWithPaths(paths);
        return;
    }
    askUserAboutTrashedImagesWithAlertBlock([this, paths](int returnCode) {
        if (returnCode == KTAlert::kDefaultReturn) {
            if (auto *rejects =
                    dynamic_cast<KTSystemTrashCapability *>(m_modeSwitcher->trashImagesController()))
                rejects->onMoveToSystemTrash(nullptr);
            showImageSourcesWindowWithPaths(paths);
        } else if (returnCode == KTAlert::kAlternateReturn) {
            showImageSourcesWindowWithPaths(paths);
        }
    });
}

QString KTMainWindowController::refusalOfSourcesPaths() const
{
    if (!m_sourcesHost)
        return {};
    if (m_sourcesHost->isOpen()) {
        // Standing aside while the start of a session counts its photos.
        if (!m_sourcesHost->isVisible())
            return tr("Vireoscope did not take what you opened: it is starting a new session. Open it "
                      "again once the session has loaded.");
        return {};
    }
    if (!tasks().isEmpty())
        return tr("Vireoscope did not take what you opened: a job is under way (an import, a similarity "
                  "search, a move or a copy). Open it again once the job has ended.");
    return {};
}

void KTMainWindowController::askUserAboutTrashedImagesWithAlertBlock(const std::function<void(int)> &block)
{
    if (m_storage->hasExternalSources()) {
        block(KTAlert::kAlternateReturn);
        return;
    }
    block(rejectsQuestion(int(m_modeSwitcher->filteredCount(m_modeSwitcher->trashImagesController()))).run());
}

KTAlert KTMainWindowController::rejectsQuestion(int count)
{
    KTAlert alert = KTAlert::withButtons(
        count == 1 ? tr("There is 1 image in the Rejects. To get rid of it completely, move it to trash. "
                        "Otherwise, the image will be restored. What would you like to do?")
                   : tr("There are %n images in the Rejects. To get rid of them completely, move them to "
                        "trash. Otherwise, the images will be restored. What would you like to do?",
                        nullptr, count),
        {}, {tr("Trash & Proceed"), tr("Don't Trash"), tr("Cancel")}, KTAlert::ButtonCodes::Classic);
    alert.cancelButton = 2;
    return alert;
}

void KTMainWindowController::onStartNewSession()
{
    if (m_sourcesHost && m_sourcesHost->isOpen()) {
        m_sourcesHost->bringToFront();
        return;
    }
    if (!m_storage->hasExternalSources()) {
        if (m_modeSwitcher->filteredCount(m_modeSwitcher->trashImagesController()) > 0) {
            askUserAboutTrashedImagesWithAlertBlock([this](int returnCode) {
                if (returnCode == KTAlert::kDefaultReturn) {
                    if (auto *rejects =
                            dynamic_cast<KTSystemTrashCapability *>(m_modeSwitcher->trashImagesController()))
                        rejects->onMoveToSystemTrash(nullptr);
                    showImageSourcesWindow();
                } else if (returnCode == KTAlert::kAlternateReturn) {
                    showImageSourcesWindow();
                }
            });
        } else {
            showImageSourcesWindow();
        }
        return;
    }
    const QPointer<KTMainWindowController> self(this);
    m_writeBack->saveChangesAndContinue(
        [self](bool shouldContinue) {
            if (self && shouldContinue)
                self->showImageSourcesWindow();
        },
        KTCatalogWriteBack::Asking::WhileTheApplicationRuns, KTCatalogWriteBack::Ending::Nothing);
}

void KTMainWindowController::onRestoreSession()
{
    adjustUI();
}

// ---- The way out ----

void KTMainWindowController::terminate(KTCatalogWriteBack::Asking asking)
{
    if (m_storage->hasTransferUnderWay()) {
        holdTheEndForTransfers();
        // A later request that asks nothing (the desktop's end) keeps asking nothing.
        if (!m_quitAfterTransfers || asking == KTCatalogWriteBack::Asking::Never)
            m_quitAfterTransfers = asking;
        return;
    }
    m_writeBack->quit(asking);
}

void KTMainWindowController::holdTheEndForTransfers()
{
    if (isEndWaitingForTransfers())
        return;
    qInfo() << "The end of the application waits for the move, copy or trash under way";
    // The window the job's result would open will not be there: the next start tells it.
    m_storage->setTransferReportsHeldForNextStart(true);
    if (m_storage->hasMoveOrCopyUnderWay()) {
        m_progressWindowController->setNote(endWaitsForTransfersNote());
        return;
    }
    // A trash has no progress sheet (it is short): one says what the end waits for once the wait
    // is longer than a moment, so that the window does not just sit there on a slow drive.
    after(kTrashSheetDelayMs, [this] { showTheTrashTheEndWaitsFor(); });
}

void KTMainWindowController::showTheTrashTheEndWaitsFor()
{
    if (m_showsTrashSheet || !isEndWaitingForTransfers() || !m_storage->hasTransferUnderWay() ||
        m_storage->hasMoveOrCopyUnderWay())
        return;
    m_showsTrashSheet = true;
    // The sheet looks its titles up in the string table itself.
    m_progressWindowController->beginProgressSheetWithTitle(QStringLiteral("Moving photos to the Trash..."));
    m_progressWindowController->setNote(endWaitsForTrashNote());
}

QString KTMainWindowController::endWaitsForTransfersNote()
{
    return tr("Vireoscope quits once this ends. To stop it after the current image, choose Cancel.");
}

QString KTMainWindowController::endWaitsForTrashNote()
{
    return tr("Vireoscope quits once this ends.");
}

void KTMainWindowController::transferDidEnd()
{
    if (m_storage->hasTransferUnderWay() || !isEndWaitingForTransfers())
        return;
    const std::optional<KTCatalogWriteBack::Asking> quit = std::exchange(m_quitAfterTransfers, std::nullopt);
    const bool close = std::exchange(m_closeAfterTransfers, false);
    // Kept in the store, the reports are told at the next start; an end the user cancels now
    // leaves later jobs to show theirs, and no later sheet shows the note.
    m_storage->setTransferReportsHeldForNextStart(false);
    if (std::exchange(m_showsTrashSheet, false))
        m_progressWindowController->stopProgressSheet();
    m_progressWindowController->setNote({});
    if (quit)
        m_writeBack->quit(*quit);
    else if (close && m_window)
        m_window->close();
}

bool KTMainWindowController::windowShouldClose()
{
    // A quit under way ends the application itself: its save and write-back do not run twice.
    if (m_writeBack->isQuitting())
        return false;
    if (m_storage->hasTransferUnderWay()) {
        holdTheEndForTransfers();
        m_closeAfterTransfers = true;
        return false;
    }
    closeImageSourcesWindow();
    const QPointer<KTMainWindowController> self(this);
    return m_writeBack->windowShouldClose([self] {
        if (self && self->m_window)
            self->m_window->close();
    });
}

void KTMainWindowController::windowWillClose()
{
    const QPointer<KTMainWindowController> self(this);
    postToMain([self] {
        if (!self)
            return;
        KTRateWindow::runWindowIfNeeded(self->m_window);
        if (self)
            emit self->windowDidClose();
    });
}

void KTMainWindowController::presentQuickTips()
{
    if (!m_window || m_presentingQuickTips)
        return;
    const QPointer<KTMainWindowController> self(this);
    m_presentingQuickTips = true;
    // The tips run over the window: a sources window asked for meanwhile opens when they close.
    if (m_sourcesHost)
        m_sourcesHost->setHeldBack(true);
    m_window->activateWindow();
    KTTipsWindow::presentOver(m_window);
    if (!self)
        return;
    m_presentingQuickTips = false;
    if (m_sourcesHost)
        m_sourcesHost->setHeldBack(false);
}
