#include "KTEndToEndTest.h"

#include "KTAlert.h"
#include "KTBaseUIModeController.h"
#include "KTCatalogModel.h"
#include "KTCatalogStore.h"
#include "KTImageMO.h"
#include "KTImageSourcesWindow.h"
#include "KTImageSourcesWindowController.h"
#include "KTImageStorage.h"
#include "KTMainWindow.h"
#include "KTMainWindowController.h"
#include "KTModeActions.h"
#include "KTModeShareActions.h"
#include "KTObjectContext.h"
#include "KTUndoManager.h"
#include "KTWindowSystem.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

/// Counts the presses of one key wherever they land: a key sent after others tells, once it has
/// arrived, that the window system has delivered those before it.
class KTKeyMark : public QObject
{
public:
    explicit KTKeyMark(Qt::Key key) : m_key(key) { qApp->installEventFilter(this); }
    ~KTKeyMark() override { qApp->removeEventFilter(this); }
    int seen = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // One press reaches the window and then its widgets: counted once, at the window.
        if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->isWindow() && static_cast<QKeyEvent *>(event)->key() == m_key)
            ++seen;
        return QObject::eventFilter(watched, event);
    }

private:
    Qt::Key m_key;
};

class KTCoveredReviewTest : public KTEndToEndTest
{
protected:
    /// What the review holds and shows, and what would tell that a command acted on it.
    struct Review
    {
        QStringList picked;
        QStringList rejected;
        QString uiMode;
        QString subMode;
        QStringList selected;
        QString undo;
        bool clippedExposure = false;
        QMap<QString, QString> stored;
        QStringList windows;
        bool operator==(const Review &) const = default;
    };
    Review review()
    {
        Review now;
        // The store once it has caught up with the catalogue (a decision is saved shortly after).
        QMap<QString, QString> held;
        for (const KTImageMO *image : catalogue().images())
            held.insert(QFileInfo(image->path()).fileName(), decision(*image));
        waitUntil([&] {
            catalogue().waitForStoreWrites();
            now.stored = storedDecisions();
            return now.stored == held;
        });
        now.picked = pickedNames();
        now.rejected = rejectedNames();
        now.uiMode = mainWindow().UIMode();
        now.subMode = activeMode().UIMode();
        now.selected = selectedNames();
        now.undo = catalogue().undoManager()->undoMenuItemTitle();
        now.clippedExposure = activeMode().showsExposurePixels();
        for (const QWidget *shown : QApplication::topLevelWidgets()) {
            if (shown->isVisible())
                now.windows.append(QString::fromLatin1(shown->metaObject()->className()));
        }
        now.windows.sort();
        return now;
    }

    static QString decision(const KTImageMO &image)
    {
        return QString::fromLatin1(image.picked().value_or(false) ? "picked" : "") +
               QString::fromLatin1(image.rejected().value_or(false) ? "rejected" : "");
    }
    /// The decision of each photo as the store on disk holds it, by file name.
    QMap<QString, QString> storedDecisions() const
    {
        const QString path = catalogue().storePath();
        KTCatalogStore reader(KTCatalogModel::sharedModel());
        std::vector<KTRecordValues> records;
        EXPECT_TRUE(reader.open(path, KTCatalogStore::Access::ReadOnly) && reader.readAllRecords(&records));
        auto context = KTObjectContext::makeMainContext(KTCatalogModel::sharedModel());
        context->loadStoredObjects(std::move(records));
        QMap<QString, QString> stored;
        for (const KTImageMO *image : context->fetchAs<KTImageMO>({kImageEntityName, {}, {}}))
            stored.insert(QFileInfo(image->path()).fileName(), decision(*image));
        return stored;
    }

    /// Whether `item` is on as the user finds it: its menu opened from the menu bar (which
    /// validates its items), looked at, and closed again with Escape.
    bool isOnWhenItsMenuOpens(QAction *item)
    {
        QMenu *menu = nullptr;
        for (QAction *title : mainWindow().menuBar()->actions()) {
            if (title->menu() && title->menu()->actions().contains(item))
                menu = title->menu();
        }
        EXPECT_NE(menu, nullptr) << qPrintable(item->text());
        if (!menu)
            return false;
        QWidget *activeBefore = QApplication::activeWindow();
        menu->popup(window().mapToGlobal(QPoint(0, 0)));
        EXPECT_TRUE(waitUntil([&] { return menu->isVisible(); }));
        const bool on = item->isEnabled() && item->isVisible();
        QTest::keyClick(menu, Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return !menu->isVisible(); }));
        if (activeBefore && activeBefore->isVisible() && QApplication::activeWindow() != activeBefore) {
            activeBefore->activateWindow();
            waitUntil([&] { return QApplication::activeWindow() == activeBefore; });
        }
        return on;
    }

    /// Real keys, each as xdotool names it, then the mark: returns once all have been delivered
    /// and what they posted has run.
    void pressKeys(const QStringList &keys)
    {
        KTKeyMark mark(Qt::Key_F12);
        for (const QString &key : keys)
            xKey(key);
        xKey(QStringLiteral("F12"));
        EXPECT_TRUE(waitUntil([&] { return mark.seen > 0; })) << "the keys were not delivered";
        drainMainQueue();
    }
};

} // namespace

// Under a real window system: a folder handed to the running application by a second start during
// the review opens the sources window over it, after the question about the rejects, as New
// Session does. While it covers the review no command acts on the session: the items of those
// that would (copying and moving the picks or the rejects, undo, the similarity settings, the
// modes, pick, reject, select all, copy, the clipped exposure, reveal) are off when their menu
// opens, and their keys, pressed in the sources window and in the main window given the keyboard
// by a click on its menu bar, open no question, panel or window and change neither the review nor
// the store on disk.
// Once the sources window is closed the commands are back.
TEST_F(KTCoveredReviewTest, HandOverCoversTheReviewAsNewSessionDoes)
{
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();

    const QString morning = folder(QStringLiteral("Photos/Morning"));
    KTSessionPhotos::writeBursts(morning, 2, 2, 3);
    const QString evening = folder(QStringLiteral("Photos/Evening"));
    KTSessionPhotos::writeBursts(evening, 1, 1, 4);
    ASSERT_NO_FATAL_FAILURE(launchWithNewSession({morning}));
    ASSERT_TRUE(waitUntil([&] { return xActiveWindowId() == quint64(window().winId()); }));

    // A pick and a reject in the timeline's single image, each undoable.
    pressKeys({QStringLiteral("t"), QStringLiteral("ctrl+3"), QStringLiteral("ctrl+p"),
               QStringLiteral("Right"), QStringLiteral("ctrl+r")});
    ASSERT_EQ(pickedNames().size(), 1);
    ASSERT_EQ(rejectedNames().size(), 1);
    ASSERT_TRUE(catalogue().undoManager()->canUndo());

    int folderPanels = 0;
    KTModeShareActions::setFolderPanel(
        [&folderPanels](QWidget *, qsizetype, bool, std::function<void(const QString &)> completion) {
            ++folderPanels;
            completion({});
        });
    QProcess program;
    QSignalSpy finished(&program, &QProcess::finished);
    const struct
    {
        const char *route;
        std::function<void()> open;
    } routes[] = {
        {"a folder handed over by a second start",
         [&] {
             program.setProcessChannelMode(QProcess::MergedChannels);
             program.start(QStringLiteral(VS_VIREOSCOPE_PROGRAM), {evening});
             ASSERT_TRUE(waitUntil([&] { return mainWindow().isImageSourcesWindowVisible(); }))
                 << program.readAll().toStdString();
             ASSERT_TRUE(finished.wait(60000) || !finished.isEmpty());
             EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
             EXPECT_EQ(sources().imageSources(), QStringList{evening});
         }},
        {"New Session",
         [&] {
             pressKeys({QStringLiteral("ctrl+n")});
             ASSERT_TRUE(waitUntil([&] { return mainWindow().isImageSourcesWindowVisible(); }));
         }},
    };
    const QStringList windowKeys{QStringLiteral("ctrl+shift+c"), QStringLiteral("ctrl+shift+m"),
                                 QStringLiteral("ctrl+z"),       QStringLiteral("ctrl+alt+s"),
                                 QStringLiteral("ctrl+i"),       QStringLiteral("ctrl+c")};
    const QStringList reviewKeys{QStringLiteral("ctrl+p"),
                                 QStringLiteral("ctrl+r"),
                                 QStringLiteral("ctrl+a"),
                                 QStringLiteral("ctrl+1"),
                                 QStringLiteral("ctrl+bracketright"),
                                 QStringLiteral("j"),
                                 QStringLiteral("ctrl+e"),
                                 QStringLiteral("Right")};
    for (const auto &route : routes) {
        SCOPED_TRACE(route.route);
        ASSERT_TRUE(waitUntilIdle());
        const Review before = review();
        const std::size_t alertsBefore = alerts->shown().size();
        QGuiApplication::clipboard()->clear();
        // The rejects: "Don't Trash".
        alerts->answer(KTAlert::kAlternateReturn);
        ASSERT_NO_FATAL_FAILURE(route.open());
        ASSERT_EQ(alerts->shown().size(), alertsBefore + 1);
        EXPECT_TRUE(alerts->shown().back().messageText.contains(QStringLiteral("in the Rejects")))
            << alerts->shown().back().messageText.toStdString();

        using M = KTModeCommand;
        for (const KTMenuCommand command :
             {KTMenuCommand::CopyFavorites, KTMenuCommand::MoveFavorites, KTMenuCommand::CopyArchived,
              KTMenuCommand::MoveArchived, KTMenuCommand::Undo, KTMenuCommand::ShowDuplicatesSearchSettings,
              KTMenuCommand::SetUIMode})
            EXPECT_FALSE(isOnWhenItsMenuOpens(menuItem(command))) << qPrintable(menuItem(command)->text());
        for (const M command : {M::Pick, M::Reject, M::SelectAll, M::Copy, M::ShowGroups, M::NextGroup,
                                M::ShowExposurePixels}) {
            QAction *action = activeMode().actions().action(command);
            ASSERT_NE(action, nullptr) << int(command);
            EXPECT_FALSE(action->isEnabled())
                << qPrintable(action->text()) << " is on under the sources window";
            EXPECT_FALSE(isOnWhenItsMenuOpens(action)) << qPrintable(action->text());
        }
        QAction *reveal =
            KTMainMenu::itemWithTag(mainWindow().menuBar(), kShareMenuTag)->menu()->actions().value(0);
        EXPECT_FALSE(isOnWhenItsMenuOpens(reveal)) << qPrintable(reveal->text());

        // The keys, in the sources window, then in the main window after a click on its menu bar.
        ASSERT_NO_FATAL_FAILURE(activateSourcesWindow());
        ASSERT_TRUE(waitUntil([&] { return xActiveWindowId() == quint64(sources().window()->winId()); }));
        pressKeys(windowKeys + reviewKeys);
        QMenuBar *menuBar = mainWindow().menuBar();
        QMenu *file = menuBar->actions().first()->menu();
        // Away first: the click waits for the pointer to arrive, which it never does where it is.
        runXTool(QStringLiteral("xdotool"),
                 {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
        xClickAt(menuBar->mapToGlobal(menuBar->actionGeometry(menuBar->actions().first()).center()));
        ASSERT_TRUE(waitUntil([&] { return file->isVisible(); }));
        xKey(QStringLiteral("Escape"));
        ASSERT_TRUE(waitUntil([&] { return !file->isVisible(); }));
        ASSERT_TRUE(waitUntil([&] { return xActiveWindowId() == quint64(window().winId()); }));
        pressKeys(windowKeys + reviewKeys + QStringList{QStringLiteral("t")});

        EXPECT_EQ(alerts->shown().size(), alertsBefore + 1)
            << alerts->shown().back().messageText.toStdString();
        EXPECT_EQ(folderPanels, 0);
        const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
        EXPECT_FALSE(clipboard && clipboard->hasUrls()) << "photos of the covered review were copied";
        EXPECT_TRUE(mainWindow().isImageSourcesWindowVisible());
        const Review under = review();
        EXPECT_EQ(under.picked, before.picked);
        EXPECT_EQ(under.rejected, before.rejected);
        EXPECT_EQ(under.uiMode, before.uiMode);
        EXPECT_EQ(under.subMode, before.subMode);
        EXPECT_EQ(under.selected, before.selected);
        EXPECT_EQ(under.undo, before.undo);
        EXPECT_EQ(under.clippedExposure, before.clippedExposure);
        EXPECT_EQ(under.stored, before.stored);
        // The sources window over the main window; nothing more.
        QStringList expectedWindows = before.windows;
        expectedWindows.append(QString::fromLatin1(sources().window()->metaObject()->className()));
        expectedWindows.sort();
        EXPECT_EQ(under.windows, expectedWindows);

        // Escape closes the sources window; the review and its commands are back.
        ASSERT_NO_FATAL_FAILURE(activateSourcesWindow());
        pressKeys({QStringLiteral("Escape")});
        ASSERT_TRUE(waitUntil([&] { return !mainWindow().isImageSourcesWindowVisible(); }));
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window(); }));
        EXPECT_TRUE(isOnWhenItsMenuOpens(menuItem(KTMenuCommand::CopyFavorites)));
        EXPECT_TRUE(isOnWhenItsMenuOpens(menuItem(KTMenuCommand::Undo)));
        EXPECT_TRUE(activeMode().actions().action(M::Pick)->isEnabled());
        EXPECT_TRUE(isOnWhenItsMenuOpens(reveal));
        EXPECT_TRUE(review() == before);
    }
    KTModeShareActions::setFolderPanel({});
}
