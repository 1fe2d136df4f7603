/*
 * Checks the shared behaviour of the base mode controller through KTTestMode, a subclass that
 * builds a small widget tree and hands every part of it to chrome() before calling initialize().
 * The tree has a container row, a bottom toolbar with the flag, share, rating, zoom slider, zoom
 * pop-up, move and navigation buttons, a navigation strip, and an EXIF panel built apart. The
 * subclass records which hooks the base calls (reloads, zoom commands and key handlers) in a
 * counter and string lists. FakeZoom stands in for the viewer, with a fit state and a percent that
 * the tests set. Each test builds its own mode over a KTModesTestSession that supplies images,
 * storage and defaults, drives public or re-exported protected methods, and asserts what the base
 * did to the selection, settings, widgets, menus, alerts and files.
 */
#include "KTBaseUIModeController.h"
#include "KTModeChrome.h"

#include "KTAbstractButton.h"
#include "KTAlert.h"
#include "KTBadgeButton.h"
#include "KTCatalogModel.h"
#include "KTImageMO.h"
#include "KTUndoManager.h"
#include "KTImageStorage.h"
#include "KTLevelIndicator.h"
#include "KTListsFixtures.h"
#include "KTModeShareActions.h"
#include "KTModesTestSession.h"
#include "KTPredicate.h"
#include "KTResizablePopUpButton.h"
#include "KTResolveGroupViewController.h"
#include "KTShareManager.h"
#include "KTSortDescriptor.h"
#include "KTTaskNotifications.h"
#include "KTTaskRecorder.h"
#include "KTTestSupport.h"
#include "KTUserDefaults.h"
#include "KTZoomProtocol.h"
#include "KTZoomSlider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

/// What a viewer reports of its zoom, and the zoom commands it received.
class FakeZoom : public KTZoomProtocol
{
public:
    // fit and percent are set by the tests. Every command only appends its name, so a test reads
    // which commands came, and in what order, from calls.
    bool isFitToScreen() const override { return fit; }
    void fitToScreen() override { calls << QStringLiteral("fitToScreen"); }
    // The animated fit is recorded under the same name as the plain one, so the tests cannot tell
    // the two apart.
    void fitToScreenAnimated(KTAnimated) override { calls << QStringLiteral("fitToScreen"); }
    void actualSize() override { calls << QStringLiteral("actualSize"); }
    void zoomIn() override { calls << QStringLiteral("zoomIn"); }
    void zoomOut() override { calls << QStringLiteral("zoomOut"); }
    // The factor is recorded as QString::arg formats it, so half size shows as "scale:0.5" and a
    // factor of 2 as "scale:2".
    void scale(double factor, KTAnimated) override { calls << QStringLiteral("scale:%1").arg(factor); }
    std::optional<double> scalePercent() const override { return percent; }

    bool fit = false;
    std::optional<double> percent;
    QStringList calls;
};

} // namespace

/// A review mode with every shared part of the screen and no list of its own: the test sets its
/// images and selection and reads what the base did.
class KTTestMode : public KTBaseUIModeController
{
    Q_OBJECT
public:
    // root holds a column made of a row with the stretching container, a toolbar fixed at 40 px
    // and a strip fixed at 60 px. initialize() runs only after every part has been handed to
    // chrome().
    explicit KTTestMode(const QString &modeID = QStringLiteral("TestMode")) : m_modeID(modeID)
    {
        auto *root = new QWidget;
        root->resize(800, 500);
        auto *column = new QVBoxLayout(root);
        auto *row = new QHBoxLayout;
        auto *container = new QWidget(root);
        row->addWidget(container, 1);
        column->addLayout(row, 1);
        auto *toolBar = new QWidget(root);
        toolBar->setFixedHeight(40);
        auto *tools = new QHBoxLayout(toolBar);
        flag = new KTBadgeButton(toolBar);
        flag->setBehavior(KTAbstractButton::Toggle);
        share = new KTBadgeButton(toolBar);
        rating = new KTLevelIndicator(toolBar);
        slider = new KTZoomSlider(toolBar);
        zoomMenu = new QMenu(root);
        // The menu items carry the tags 0 to 4 as their data, and the zoom tests select items by
        // these tags.
        for (int tag = 0; tag <= 4; ++tag)
            zoomMenu->addAction(QStringLiteral("Item %1").arg(tag))->setData(tag);
        zoomButton = new KTResizablePopUpButton(toolBar);
        zoomButton->setPopUpMenu(zoomMenu);
        move = new KTAbstractButton(QStringLiteral("Move"), toolBar);
        navigationSwitch = new KTAbstractButton(toolBar);
        navigationSwitch->setBehavior(KTAbstractButton::Toggle);
        // The seven tools are laid out along the toolbar in this order.
        for (QWidget *tool : std::initializer_list<QWidget *>{flag, share, rating, slider, zoomButton, move,
                                                              navigationSwitch})
            tools->addWidget(tool);
        column->addWidget(toolBar);
        strip = new QWidget(root);
        strip->setFixedHeight(60);
        column->addWidget(strip);
        // exif is created without a parent, so the destructor deletes it itself. Going through the
        // QPointer means a panel that was already deleted reads as null.
        exif = new QWidget;
        exif->setFixedWidth(200);
        // The button and the text field sit inside the container for the key test. The field is
        // moved 40 px down, below the button.
        focusable = new KTAbstractButton(QStringLiteral("Focus"), container);
        focusable->setFocusPolicy(Qt::StrongFocus);
        textField = new QLineEdit(container);
        textField->move(0, 40);

        chrome().setView(root);
        chrome().setContainerView(container, row);
        chrome().setBottomToolBar(toolBar);
        chrome().setFlagImagesButton(flag);
        chrome().setShareButton(share);
        chrome().setRatingIndicator(rating);
        // The slider and the pop-up button are each passed as both arguments of their setters.
        chrome().setZoomSlider(slider, slider);
        chrome().setSwitchZoomButton(zoomButton, zoomButton);
        chrome().setImagesMoveButton(move);
        chrome().setShowNavigationBarButton(navigationSwitch);
        // The navigation view is left null, and only the strip is handed over.
        chrome().setNavigationView(nullptr, strip);
        chrome().setExifPanel(exif);
        initialize();
    }
    ~KTTestMode() override { delete exif.data(); }

    // The mode ID also serves as the filter ID. Per-mode defaults appear under keys built from it,
    // such as "Picks_sortKey" in the settings test.
    QString modeID() const override { return m_modeID; }
    QString imagesFilterID() const override { return m_modeID; }
    // Selection and reject do nothing here, so the tests read only the base's own selection state.
    void setSelectedImages(const QList<KTImageMO *> &, KTImageMO *, bool) override {}
    void rejectSelectedImages() override {}
    // exifAllowed lets the EXIF test switch between allowing and refusing the panel.
    bool exifPanelShouldBeShown() const override { return exifAllowed; }

    // Making the protected parts reachable.
    using KTBaseUIModeController::adjustExifViewVisibility;
    using KTBaseUIModeController::adjustFlagImageButtonState;
    using KTBaseUIModeController::adjustRatingIndicatorState;
    using KTBaseUIModeController::adjustShareButtonState;
    using KTBaseUIModeController::setActiveImageIndex;
    using KTBaseUIModeController::setImages;
    using KTBaseUIModeController::setNeedsReload;
    using KTBaseUIModeController::setSelectedImagesIndexes;
    using KTBaseUIModeController::setUIMode;
    using KTBaseUIModeController::validateFlagAndShareButtons;
    using KTBaseUIModeController::validateSwitchZoomButtonState;

    // Applies the set of indexes before the active index. Indexes outside the list may be passed,
    // and the list-bounds test shows how the base treats them.
    void select(const std::set<qsizetype> &indexes, std::optional<qsizetype> active)
    {
        setSelectedImagesIndexes(indexes);
        setActiveImageIndex(active);
    }

    // Counts every call the base makes to reload().
    int reloads = 0;
    bool exifAllowed = true;
    FakeZoom zoom;
    // Collects the names of the on* key and zoom hooks the base calls; the viewer's own commands
    // go to zoom.calls instead.
    QStringList calls;
    QPointer<KTBadgeButton> flag;
    QPointer<KTBadgeButton> share;
    QPointer<KTLevelIndicator> rating;
    QPointer<KTZoomSlider> slider;
    QPointer<QMenu> zoomMenu;
    QPointer<KTResizablePopUpButton> zoomButton;
    QPointer<KTAbstractButton> move;
    QPointer<KTAbstractButton> navigationSwitch;
    QPointer<QWidget> strip;
    QPointer<QWidget> exif;
    QPointer<KTAbstractButton> focusable;
    QPointer<QLineEdit> textField;

protected:
    void reload() override { ++reloads; }
    // Returns the member FakeZoom; the const_cast is there because the override is const.
    KTZoomProtocol *viewForZooming() const override { return const_cast<FakeZoom *>(&zoom); }
    void onSpacePress() override { calls << QStringLiteral("space"); }
    void onListMode(QObject *) override { calls << QStringLiteral("listMode"); }
    void onActualSize(QObject *) override { calls << QStringLiteral("actualSize"); }
    void onFit(QObject *) override { calls << QStringLiteral("fit"); }
    void onZoomIn(QObject *) override { calls << QStringLiteral("zoomIn"); }
    void onZoomOut(QObject *) override { calls << QStringLiteral("zoomOut"); }
    void onChangeZoom(QObject *) override { calls << QStringLiteral("changeZoom"); }

private:
    QString m_modeID;
};

namespace {

class KTBaseUIModeControllerTest : public ::testing::Test
{
protected:
    /// Shows the mode's view in a window of its own.
    void show(KTTestMode &mode)
    {
        // Shows the view as a window of its own and processes events, so visibility and focus take
        // effect before keys are sent or layouts are read.
        mode.view()->show();
        QApplication::processEvents();
    }

    // The session supplies images, storage and defaults, and each test gets a fresh one.
    KTModesTestSession session;
};

TEST_F(KTBaseUIModeControllerTest, HiddenModeReloadsOnceWhenShownAndAtOnceWhileShown)
{
    // The view is hidden inside a shown window, so the three reload marks only set the flag and
    // reloads stays at 0.
    KTTestMode mode;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(mode.view());
    mode.view()->hide();
    window.show();
    for (int i = 0; i < 3; ++i)
        mode.setNeedsReload();
    EXPECT_EQ(mode.reloads, 0);
    EXPECT_TRUE(mode.isNeedReload());

    // Showing the view runs a single reload for all three marks and clears the flag. Hiding and
    // showing it again without a mark runs none.
    mode.view()->show();
    EXPECT_EQ(mode.reloads, 1);
    EXPECT_FALSE(mode.isNeedReload());
    mode.view()->hide();
    mode.view()->show();
    EXPECT_EQ(mode.reloads, 1) << "shown again without a mark: no reload";

    // While the view is shown, a mark reloads at once.
    mode.setNeedsReload();
    EXPECT_EQ(mode.reloads, 2);

    // A hidden ancestor hides the mode as well.
    window.hide();
    // Moved under a hidden middle widget, the view is not visible even though it is shown itself,
    // so the mark waits again and reloads stays at 2.
    auto *middle = new QWidget(&window);
    mode.view()->setParent(middle);
    mode.view()->show();
    middle->hide();
    window.show();
    mode.setNeedsReload();
    EXPECT_EQ(mode.reloads, 2);
}

TEST_F(KTBaseUIModeControllerTest, SelectionIsRestoredFromWhatWasSaved)
{
    // Eight images. With nothing saved, a fresh mode restores group 0, active image 0 and the
    // selection {0}.
    session.addImages(8, QStringLiteral("IMG_"));
    {
        KTTestMode fresh;
        fresh.restoreAppLastLaunchSelection();
        EXPECT_EQ(fresh.selectedGroupIndex(), 0);
        EXPECT_EQ(fresh.activeImageIndex(), 0);
        EXPECT_EQ(fresh.selectedImagesIndexes(), (std::set<qsizetype>{0}));
    }
    {
        // The saving mode goes out of scope before restartDefaults, so only what saveSelections
        // wrote survives. The restore then selects just the active index 5, not {2, 5, 6}.
        KTTestMode saving;
        saving.select({2, 5, 6}, 5);
        saving.saveSelections();
    }
    session.restartDefaults();
    KTTestMode restored;
    restored.restoreAppLastLaunchSelection();
    EXPECT_EQ(restored.activeImageIndex(), 5);
    EXPECT_EQ(restored.selectedImagesIndexes(), (std::set<qsizetype>{5}));

    // A saved "no active image" restores none and leaves the selection as it was.
    restored.select({1}, std::nullopt);
    // Saves "no active image" after selecting {1}. The next mode had selected {3} with 3 active;
    // after restoring it has no active index but still holds {3}.
    restored.saveSelections();
    KTTestMode none;
    none.select({3}, 3);
    none.restoreAppLastLaunchSelection();
    EXPECT_EQ(none.activeImageIndex(), std::nullopt);
    EXPECT_EQ(none.selectedImagesIndexes(), (std::set<qsizetype>{3}));
}

TEST_F(KTBaseUIModeControllerTest, SortDescriptorsPutTheSortKeyFirstAndReverseTheResolveDate)
{
    using D = std::vector<std::pair<QString, bool>>;
    // Each case lists the expected order: the chosen key first, then name, creationDate, size,
    // resolveDate and modificationDate without the chosen key, all in the chosen direction. In
    // every case resolveDate runs the opposite way.
    const struct
    {
        QString key;
        bool ascending;
        D expected;
    } cases[] = {
        {QStringLiteral("creationDate"),
         true,
         {{"creationDate", true},
          {"name", true},
          {"size", true},
          {"resolveDate", false},
          {"modificationDate", true}}},
        {QStringLiteral("resolveDate"),
         true,
         {{"resolveDate", false},
          {"name", true},
          {"creationDate", true},
          {"size", true},
          {"modificationDate", true}}},
        {QStringLiteral("size"),
         false,
         {{"size", false},
          {"name", false},
          {"creationDate", false},
          {"resolveDate", true},
          {"modificationDate", false}}},
        {QStringLiteral("rating"),
         true,
         {{"rating", true},
          {"name", true},
          {"creationDate", true},
          {"size", true},
          {"resolveDate", false},
          {"modificationDate", true}}},
    };
    KTTestMode mode;
    for (const auto &c : cases) {
        // A fresh log capture for each case. The unknown key "rating" is still put first, and only
        // that case logs the warning.
        KTLogCapture log;
        mode.setSortKey(c.key);
        mode.setSortOrder(c.ascending);
        D actual;
        for (const KTSortDescriptor &descriptor : mode.imagesSortDescriptors())
            actual.emplace_back(descriptor.keyPath(), descriptor.isAscending());
        EXPECT_EQ(actual, c.expected) << c.key.toStdString();
        EXPECT_EQ(log.contains(QStringLiteral("Warning: Unexpected sort key: rating")), c.key == "rating");
    }
}

TEST_F(KTBaseUIModeControllerTest, ActiveImageAndSelectedImagesStayInsideTheList)
{
    const QList<KTImageMO *> images = session.addImages(3, QStringLiteral("IMG_"));
    KTTestMode mode;
    // Whether there is no active index or index 3 on a three-image list, activeImageMO() is null.
    for (std::optional<qsizetype> active : {std::optional<qsizetype>(), std::optional<qsizetype>(3)}) {
        mode.setImages(images);
        mode.select({}, active);
        EXPECT_EQ(mode.activeImageMO(), nullptr);
    }
    // Indexes 5 and 7 lie outside the list, so enumeration walks only image 1, which is reported
    // as active.
    mode.select({1, 5, 7}, 1);
    EXPECT_EQ(mode.activeImageMO(), images.at(1));
    QList<KTImageMO *> walked;
    QList<bool> active;
    mode.enumerateSelectedImagesUsingBlock([&](KTImageMO *image, bool isActive, bool &) {
        walked.append(image);
        active.append(isActive);
    });
    EXPECT_EQ(walked, QList<KTImageMO *>{images.at(1)});
    EXPECT_EQ(active, QList<bool>{true});
    // An empty list leaves no active image.
    mode.setImages({});
    EXPECT_EQ(mode.activeImageMO(), nullptr);
}

TEST_F(KTBaseUIModeControllerTest, PerModeSettingsStayApartAndSharedOnesFollowAcrossModesAndRestarts)
{
    {
        // Sort key, sort order, zoom lock, navigation bar and UI mode are stored per mode. Set on
        // Picks, they leave Rejects at creationDate ascending, no zoom lock and the bar shown.
        KTTestMode picks(QStringLiteral("Picks")), rejects(QStringLiteral("Rejects"));
        picks.setSortKey(QStringLiteral("name"));
        picks.setSortOrder(false);
        picks.setIsZoomLock(true);
        picks.setIsNavigationBarVisible(false);
        picks.setUIMode(kUIModeImage);
        EXPECT_EQ(rejects.sortKey(), QStringLiteral("creationDate"));
        EXPECT_TRUE(rejects.sortOrder());
        EXPECT_FALSE(rejects.isZoomLock());
        EXPECT_TRUE(rejects.isNavigationBarVisible());

        // List zoom, the EXIF panel and exposure pixels are shared, so values set on Picks read
        // back on Rejects.
        picks.setImageListZoom(0.4);
        picks.setIsExifPanelVisible(true);
        picks.setShowsExposurePixels(true);
        EXPECT_DOUBLE_EQ(rejects.imageListZoom(), 0.4);
        EXPECT_TRUE(rejects.isExifPanelVisible());
        EXPECT_TRUE(rejects.showsExposurePixels());
        EXPECT_EQ(session.defaults().stringForKey(QStringLiteral("Picks_sortKey")), QStringLiteral("name"));
    }
    // After restartDefaults, a new Picks mode reads back both the per-mode and the shared values.
    session.restartDefaults();
    KTTestMode picks(QStringLiteral("Picks"));
    EXPECT_EQ(picks.sortKey(), QStringLiteral("name"));
    EXPECT_FALSE(picks.sortOrder());
    EXPECT_TRUE(picks.isZoomLock());
    EXPECT_FALSE(picks.isNavigationBarVisible());
    EXPECT_EQ(picks.UIMode(), kUIModeImage);
    EXPECT_DOUBLE_EQ(picks.imageListZoom(), 0.4);
    EXPECT_TRUE(picks.isExifPanelVisible());
    EXPECT_TRUE(picks.showsExposurePixels());
}

TEST_F(KTBaseUIModeControllerTest, FlagButtonPicksTheSelectionAndProcessesChangesOnlyWhenSomethingChanged)
{
    // A and D start with no decision. B starts picked and C rejected, which the assertions below
    // rely on.
    const QList<KTImageMO *> images = {
        session.addImage(QStringLiteral("A")), session.addImage(QStringLiteral("B"), {true, std::nullopt}),
        session.addImage(QStringLiteral("C"), {std::nullopt, true}), session.addImage(QStringLiteral("D"))};
    const QString picks = QStringLiteral("PickedForTest");
    // A filter on picked == true under its own ID lets the test count the picked images and the
    // notifications posted for that ID.
    session.storage().setFilter(makeFilter(KTKeyPath(QStringLiteral("picked")) == true, {}), picks);
    KTTestMode mode;
    mode.setImageStorage(&session.storage());
    mode.setImages(images);
    mode.select({0, 1, 2}, 0);

    KTNotificationRecorder posted(&session.storage());
    // The button toggles from the records (the active image A is not picked), whatever it shows.
    mode.flag->setPushed(false);
    // With A, the active image, unpicked, the press picks the whole selection A, B and C. C's
    // reject stays, D is untouched, and a "Pick" undo action is registered.
    mode.onFlag(mode.flag);
    // Current before the command returned: the catalogue processed the change itself.
    EXPECT_EQ(session.storage().imagesFilteredByFilterWithID(picks).size(), 3);
    EXPECT_EQ(posted.count(picks), 1);
    EXPECT_EQ(images.at(2)->rejected(), true) << "a pick leaves the reject alone";
    EXPECT_EQ(images.at(3)->picked(), std::nullopt);
    EXPECT_EQ(session.storage().undoManager()->undoActionName(), QStringLiteral("Pick"));

    posted.clear();
    // Every selected image is already picked, so a second pick changes nothing and posts no
    // notification.
    mode.flagActiveSelectedImages(true);
    EXPECT_EQ(posted.names(), QStringList()) << "nothing changed, nothing processed";

    // Not a framework button: nothing.
    QObject other;
    // A sender that is not a framework button is ignored, so A stays picked.
    mode.onFlag(&other);
    EXPECT_EQ(images.at(0)->picked(), true);

    // All picked: the next press takes the picks back.
    mode.flag->setPushed(false);
    mode.onFlag(mode.flag);
    EXPECT_TRUE(session.storage().imagesFilteredByFilterWithID(picks).isEmpty());
}

TEST_F(KTBaseUIModeControllerTest, FlagActiveSelectedImagesPicksTheActiveOneInCompareAndTheSelectionElsewhere)
{
    const QList<KTImageMO *> images = session.addImages(3, QStringLiteral("IMG_"));
    KTTestMode mode;
    mode.setImageStorage(&session.storage());
    mode.setImages(images);
    mode.select({0, 2}, 2);
    // In compare mode only the active image 2 is picked. In list mode the selection {0, 2} is, and
    // image 1, outside the selection, stays undecided.
    mode.setUIMode(kUIModeCompare);
    mode.flagActiveSelectedImages(true);
    EXPECT_EQ(images.at(0)->picked(), std::nullopt);
    EXPECT_EQ(images.at(2)->picked(), true);
    mode.setUIMode(kUIModeList);
    mode.flagActiveSelectedImages(true);
    EXPECT_EQ(images.at(0)->picked(), true);
    EXPECT_EQ(images.at(1)->picked(), std::nullopt);
}

TEST_F(KTBaseUIModeControllerTest, ZoomPopUpShowsTheViewersZoomAndSendsItsTags)
{
    const struct
    {
        bool fit;
        double percent;
        // In the expected results, fit selects tag 4, while 50, 100, 200 and 400 percent select
        // tags 0, 1, 2 and 3. 100.4 still selects tag 1, while 137 selects nothing and the title
        // reads "Zoom 137%".
        int tag; // -1: no item selected
        QString title;
    } cases[] = {
        {true, 137, 4, {}},
        {false, 100, 1, {}},
        {false, 100.4, 1, {}},
        {false, 400, 3, {}},
        {false, 200, 2, {}},
        {false, 50, 0, {}},
        {false, 137, -1, QStringLiteral("Zoom 137%")},
    };
    KTTestMode mode;
    for (const auto &c : cases) {
        mode.zoom.fit = c.fit;
        mode.zoom.percent = c.percent;
        // Tag 2 is selected before each check, so a case that should select nothing proves that
        // the selection was cleared.
        mode.zoomButton->selectItemWithTag(2);
        mode.validateSwitchZoomButtonState();
        if (c.tag < 0) {
            EXPECT_TRUE(mode.zoomButton->allItemsUnselected());
            EXPECT_EQ(mode.zoomButton->title(), c.title);
        } else {
            EXPECT_FALSE(mode.zoomButton->allItemsUnselected()) << c.percent;
            EXPECT_EQ(mode.zoomButton->selectedTag(), c.tag) << c.percent;
        }
    }

    mode.zoom.calls.clear();
    // Tags 0, 2 and 3 reach the viewer as scale factors 0.5, 2 and 4, while tags 1 and 4 go to the
    // mode's actualSize and fit hooks.
    for (int tag : {0, 1, 2, 3, 4}) {
        mode.zoomButton->selectItemWithTag(tag);
        mode.onSwitchZoom(mode.zoomButton);
    }
    EXPECT_EQ(mode.zoom.calls, (QStringList{"scale:0.5", "scale:2", "scale:4"}));
    EXPECT_EQ(mode.calls, (QStringList{"actualSize", "fit"}));
}

TEST_F(KTBaseUIModeControllerTest, ZoomKeysStepTheSliderInListsAndZoomTheViewerElsewhere)
{
    KTTestMode mode;
    mode.setUIMode(kUIModeList);
    // With eleven tick marks a key moves the slider by 0.1 here: 0.5 becomes 0.6, and two steps
    // out give 0.4. Each step also calls the changeZoom hook.
    mode.slider->setNumberOfTickMarks(11);
    mode.slider->setDoubleValue(0.5);
    mode.onZoomViewIn(nullptr);
    EXPECT_NEAR(mode.slider->doubleValue(), 0.6, 1e-9);
    mode.onZoomViewOut(nullptr);
    mode.onZoomViewOut(nullptr);
    EXPECT_NEAR(mode.slider->doubleValue(), 0.4, 1e-9);
    EXPECT_EQ(mode.calls, (QStringList{"changeZoom", "changeZoom", "changeZoom"}));

    mode.calls.clear();
    // A disabled slider ignores the keys, and no hook is called.
    mode.slider->setEnabled(false);
    mode.onZoomViewIn(nullptr);
    EXPECT_NEAR(mode.slider->doubleValue(), 0.4, 1e-9);
    EXPECT_TRUE(mode.calls.isEmpty());

    // Outside lists the zoom keys go to the mode's hooks. onFitOrActualSize calls actualSize when
    // the viewer is fitted and fit when it is not.
    mode.setUIMode(kUIModeImage);
    mode.onZoomViewIn(nullptr);
    mode.onZoomViewOut(nullptr);
    mode.zoom.fit = true;
    mode.onFitOrActualSize(nullptr);
    mode.zoom.fit = false;
    mode.onFitOrActualSize(nullptr);
    EXPECT_EQ(mode.calls, (QStringList{"zoomIn", "zoomOut", "actualSize", "fit"}));

    const struct
    {
        QString subMode;
        bool canZoom;
        bool canScale;
    } answers[] = {{kUIModeGroups, true, false},
                   {kUIModeGroup, false, false},
                   {kUIModeImage, true, true},
                   {kUIModeCompare, true, true},
                   {kUIModeList, true, false}};
    for (const auto &a : answers) {
        mode.setUIMode(a.subMode);
        EXPECT_EQ(mode.canZoom(), a.canZoom) << a.subMode.toStdString();
        EXPECT_EQ(mode.canScale(), a.canScale) << a.subMode.toStdString();
    }
}

TEST_F(KTBaseUIModeControllerTest, SpaceGAndDReachTheModeBeforeTheFocusedWidget)
{
    KTTestMode mode;
    // Once the view is shown, plain Space, G and D reach the space, listMode and actualSize hooks,
    // and the focused button gets no click. Shift+G and Ctrl+D reach no hook.
    show(mode);
    int clicks = 0;
    QObject::connect(mode.focusable, &KTControl::clicked, [&] { ++clicks; });
    mode.focusable->setFocus();
    QTest::keyClick(mode.focusable, Qt::Key_Space);
    QTest::keyClick(mode.focusable, Qt::Key_G);
    QTest::keyClick(mode.focusable, Qt::Key_D);
    QTest::keyClick(mode.focusable, Qt::Key_G, Qt::ShiftModifier);
    QTest::keyClick(mode.focusable, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(mode.calls, (QStringList{"space", "listMode", "actualSize"}));
    EXPECT_EQ(clicks, 0) << "the focused button never saw the space";

    // Typing goes into a text field.
    mode.calls.clear();
    mode.textField->setFocus();
    // In a text field the same letters are typed as text and no hook runs.
    QTest::keyClicks(mode.textField, QStringLiteral("g d"));
    EXPECT_EQ(mode.textField->text(), QStringLiteral("g d"));
    EXPECT_TRUE(mode.calls.isEmpty());

    // A hidden mode takes no key.
    mode.view()->hide();
    // A hidden mode returns false from performKeyEquivalent and calls no hook.
    const QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_FALSE(mode.performKeyEquivalent(space));
    EXPECT_TRUE(mode.calls.isEmpty());
}

TEST_F(KTBaseUIModeControllerTest, ThumbnailListsMayNotSelectOrDeselectAllWhileComparing)
{
    KTTestMode mode;
    // "a" and "d" are refused only while comparing; "c" is allowed in every sub-mode.
    for (const QString &subMode : {kUIModeList, kUIModeGroups, kUIModeGroup, kUIModeImage, kUIModeCompare}) {
        mode.setUIMode(subMode);
        const bool comparing = subMode == kUIModeCompare;
        EXPECT_EQ(mode.canImageListPerformKeyDownWithKeyEquivalent(QStringLiteral("a")), !comparing);
        EXPECT_EQ(mode.canImageListPerformKeyDownWithKeyEquivalent(QStringLiteral("d")), !comparing);
        EXPECT_TRUE(mode.canImageListPerformKeyDownWithKeyEquivalent(QStringLiteral("c")));
    }
}

TEST_F(KTBaseUIModeControllerTest, ShareMenuHandsOnExistingFilesWithTheirPairedJpegs)
{
    KTUserDefaults &standard = KTUserDefaults::standardUserDefaults();
    const QString pairing = QStringLiteral("kShowRAWandJPEGAsOneFileOption");
    // The pairing default is turned on here and its earlier value written back at the end, so
    // later tests see it unchanged.
    const QVariant previous = standard.objectForKey(pairing);
    standard.setBool(true, pairing);
    KTImageMO *raw = session.addImage(QStringLiteral("RAW"));
    raw->setDuplicateImagePath(session.path(QStringLiteral("RAW_twin")));
    KTImageMO *plain = session.addImage(QStringLiteral("PLAIN"));
    // MISSING is added with false as the third argument; its empty path list below shows that its
    // file is absent.
    KTImageMO *missing = session.addImage(QStringLiteral("MISSING"), {}, false);
    KTTestMode mode;
    mode.setImageStorage(&session.storage());
    mode.setImages({raw, plain, missing});

    // item reads a menu action by position. target looks up the export entry by identifier inside
    // the second item.
    const auto item = [](QMenu &menu, int index) { return menu.actions().at(index); };
    const auto target = [&](QMenu &menu) {
        return KTShareManager::itemWithIdentifier(item(menu, 1), kKTExportToLightroom);
    };

    mode.select({0}, 0);
    // Include puts the paired JPEG's path before the raw's own path, and Exclude lists only the
    // raw.
    EXPECT_EQ(mode.shareActions().selectedImagesPaths(KTPairedPaths::Include),
              (QStringList{session.path(QStringLiteral("RAW_twin")), raw->path()}));
    EXPECT_EQ(mode.shareActions().selectedImagesPaths(KTPairedPaths::Exclude), QStringList{raw->path()});
    std::unique_ptr<QMenu> one = mode.shareActions().shareMenu();
    // The menu has three items. The first is enabled, and the second holds the export entry.
    ASSERT_EQ(one->actions().size(), 3);
    EXPECT_TRUE(item(*one, 0)->isEnabled());
    EXPECT_TRUE(target(*one)) << "the export submenu";

    // The export entry is made visible before validation, and with one path the second item is
    // enabled.
    target(*one)->setVisible(true);
    KTShareManager::validate(item(*one, 1));
    EXPECT_TRUE(item(*one, 1)->isEnabled()) << "one path: export";

    mode.select({0, 1}, 0);
    std::unique_ptr<QMenu> two = mode.shareActions().shareMenu();
    target(*two)->setVisible(true);
    KTShareManager::validate(item(*two, 1));
    EXPECT_FALSE(item(*two, 1)->isEnabled()) << "two paths: no export";
    // The photo managers' entries (shown as if installed here) keep the selection exportable.
    QAction *lightroom = target(*two);
    ASSERT_NE(lightroom, nullptr);
    lightroom->setVisible(true);
    KTShareManager::validate(lightroom);
    EXPECT_TRUE(lightroom->isEnabled());

    // A missing file is left out; with nothing left every item is disabled.
    mode.select({2}, 2);
    EXPECT_TRUE(mode.shareActions().selectedImagesPaths(KTPairedPaths::Include).isEmpty());
    std::unique_ptr<QMenu> none = mode.shareActions().shareMenu();
    for (QAction *action : none->actions())
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();

    // The paths are produced anew each time: the menu follows the selection.
    mode.select({1}, 1);
    // validateMenu re-checks the old, fully disabled menu against the new selection {1}, which
    // enables its first item.
    KTShareManager::validateMenu(none.get());
    EXPECT_TRUE(item(*none, 0)->isEnabled());
    standard.setObject(previous, pairing);
}

TEST_F(KTBaseUIModeControllerTest, ExifPanelGoesInOnceAndFollowsWhatTheModeAllows)
{
    KTTestMode mode;
    show(mode);
    // row is the first layout item of the container's parent, the row handed over in
    // setContainerView.
    auto *row = mode.chrome().containerView()->parentWidget()->layout()->itemAt(0)->layout();
    ASSERT_NE(row, nullptr);
    auto *button = new KTAbstractButton(mode.view());
    button->setPushed(true);
    // Two presses with the button pushed insert the panel only once, at index 1 after the
    // container, and show it.
    mode.onShowExifView(button);
    mode.onShowExifView(button);
    EXPECT_EQ(row->count(), 2);
    EXPECT_EQ(row->indexOf(mode.exif), 1);
    EXPECT_TRUE(mode.exif->isVisibleTo(mode.view()));

    // When the mode refuses the panel, adjustExifViewVisibility takes it out of the row but
    // isExifPanelVisible stays true. Allowing it again puts the panel back at index 1.
    mode.exifAllowed = false;
    mode.adjustExifViewVisibility();
    EXPECT_EQ(row->indexOf(mode.exif), -1);
    EXPECT_TRUE(mode.isExifPanelVisible()) << "the wish stays";
    mode.exifAllowed = true;
    mode.adjustExifViewVisibility();
    EXPECT_EQ(row->indexOf(mode.exif), 1);

    // An unpushed button takes the panel out of the row and hides it.
    button->setPushed(false);
    mode.onShowExifView(button);
    EXPECT_EQ(row->indexOf(mode.exif), -1);
    EXPECT_FALSE(mode.exif->isVisibleTo(mode.view()));
}

TEST_F(KTBaseUIModeControllerTest, NavigationStripFollowsItsSwitch)
{
    KTTestMode mode;
    show(mode);
    // After adjusting, the strip is visible, and validating pushes the switch to match.
    mode.adjustUIVisibleElements();
    EXPECT_TRUE(mode.strip->isVisibleTo(mode.view()));
    mode.validateUIVisibleElements();
    EXPECT_TRUE(mode.navigationSwitch->isPushed());
    // A click unpushes the switch. onShowNavigationBar then hides the strip and stores the bar as
    // hidden, which validating keeps.
    mode.navigationSwitch->click();
    EXPECT_FALSE(mode.navigationSwitch->isPushed());
    mode.onShowNavigationBar(mode.navigationSwitch);
    EXPECT_FALSE(mode.strip->isVisibleTo(mode.view()));
    EXPECT_FALSE(mode.isNavigationBarVisible());
    mode.validateUIVisibleElements();
    EXPECT_FALSE(mode.navigationSwitch->isPushed());
}

TEST_F(KTBaseUIModeControllerTest, BadgesButtonsAndRatingFollowTheSelectionAndTheSession)
{
    const QList<KTImageMO *> images = session.addImages(3, QStringLiteral("IMG_"));
    KTTestMode mode;
    mode.setImageStorage(&session.storage());
    mode.setImages(images);

    // With one image selected neither button has a badge; with two selected both show "2".
    mode.select({0}, 0);
    mode.adjustFlagImageButtonState();
    mode.adjustShareButtonState();
    EXPECT_EQ(mode.flag->badgeString(), QString());
    EXPECT_EQ(mode.share->badgeString(), QString());
    mode.select({0, 2}, 2);
    mode.adjustFlagImageButtonState();
    mode.adjustShareButtonState();
    EXPECT_EQ(mode.flag->badgeString(), QStringLiteral("2"));
    EXPECT_EQ(mode.share->badgeString(), QStringLiteral("2"));

    // The flag button follows the active record.
    EXPECT_FALSE(mode.flag->isPushed());
    // Picking the active image 2 pushes the flag button with no adjust call in between.
    images.at(2)->setPicked(true);
    EXPECT_TRUE(mode.flag->isPushed());
    EXPECT_TRUE(mode.activeImagespicked());

    mode.validateFlagAndShareButtons();
    EXPECT_TRUE(mode.flag->isButtonEnabled());
    // With no images, both the flag and the share buttons are disabled.
    mode.setImages({});
    mode.validateFlagAndShareButtons();
    EXPECT_FALSE(mode.flag->isButtonEnabled());
    EXPECT_FALSE(mode.share->isButtonEnabled());

    // No active image: the rating shows 0.
    mode.rating->setIntegerValue(3);
    mode.adjustRatingIndicatorState();
    EXPECT_EQ(mode.rating->integerValue(), 0);

    // The move button stays shown until a catalogue-type source is added to the session.
    mode.validateUIVisibleElements();
    EXPECT_FALSE(mode.move->isHidden());
    session.addSource(kFolderTypeLightroom5);
    mode.validateUIVisibleElements();
    EXPECT_TRUE(mode.move->isHidden()) << "a catalogue session moves no files";
}

TEST_F(KTBaseUIModeControllerTest, CopyAndMoveTakeEveryImageOfTheModeToTheChosenFolder)
{
    const QList<KTImageMO *> images = session.addImages(3, QStringLiteral("IMG_"));
    KTTestMode mode;
    mode.setImageStorage(&session.storage());
    mode.setImages(images);
    mode.select({0}, 0);
    const QString target = QDir(session.folder()).filePath(QStringLiteral("Chosen"));
    QDir().mkpath(target);

    // Each call of the folder panel records how many images it was asked about and whether the
    // call was a move.
    struct Asked
    {
        qsizetype count;
        bool moving;
    };
    std::vector<Asked> asked;
    QString answer;
    // The panel hook calls its completion at once with answer, so each copy or move runs without a
    // real panel.
    KTModeShareActions::setFolderPanel(
        [&](QWidget *, qsizetype count, bool moving, std::function<void(const QString &)> completion) {
            asked.push_back({count, moving});
            completion(answer);
        });

    KTTaskRecorder tasks(&session.storage());
    // The first copy runs before answer is set. The count is 3 even though only image 0 is
    // selected, because the mode's images go, not the selection.
    mode.onCopy(nullptr);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.back().count, 3);
    EXPECT_FALSE(asked.back().moving);
    EXPECT_EQ(tasks.events().size(), 0u) << "a cancelled panel copies nothing";

    answer = target;
    mode.onCopy(nullptr);
    // The recorder waits for the "Copying Images" task to finish and then finds every image's file
    // name in the target.
    EXPECT_TRUE(waitUntil(
        [&] { return tasks.count(kTaskDidFinishNotification, QStringLiteral("Copying Images")) == 1; }));
    for (KTImageMO *image : images)
        EXPECT_TRUE(QFileInfo::exists(QDir(target).filePath(QFileInfo(image->path()).fileName())));

    const QString moved = QDir(session.folder()).filePath(QStringLiteral("Moved"));
    QDir().mkpath(moved);
    answer = moved;
    // The move asks the panel as a move and ends with three files in the new folder.
    mode.onMove(nullptr);
    EXPECT_TRUE(asked.back().moving);
    EXPECT_TRUE(waitUntil(
        [&] { return tasks.count(kTaskDidFinishNotification, QStringLiteral("Moving Images")) == 1; }));
    EXPECT_EQ(QDir(moved).entryList(QDir::Files).size(), 3);
    // The panel hook is reset so it does not outlive this test.
    KTModeShareActions::setFolderPanel({});
}

// A finished copy or move says so in the window: how many images went where. A second copy into
// the same folder asks before anything lands beside or over the first; what a Cancel left out, the
// names given and a file that could not be copied (with the reason) are told in the result window.
TEST_F(KTBaseUIModeControllerTest, FinishedCopyAndMoveReportInTheWindow)
{
    const QList<KTImageMO *> images = session.addImages(3, QStringLiteral("IMG_"));
    KTTestMode mode;
    mode.setImageStorage(&session.storage());
    mode.setImages(images);
    mode.view()->resize(800, 600);
    mode.view()->show();
    const QString target = QDir(session.folder()).filePath(QStringLiteral("Chosen"));
    QDir().mkpath(target);
    QString answer = target;
    KTModeShareActions::setFolderPanel(
        [&](QWidget *, qsizetype, bool, std::function<void(const QString &)> completion) {
            completion(answer);
        });
    // Scripted alerts answer the questions. Finished reports appear either in the shared overlay
    // controller or as further alerts.
    const std::shared_ptr<KTScriptedAlertPresenter> alerts = KTScriptedAlertPresenter::install();
    KTResolveGroupViewController *message = KTResolveGroupViewController::sharedController();

    // The overlay is shared: its texts name this test's folder once the report is in.
    const auto messageIs = [&](const QString &title, const QString &folder) {
        return waitUntil([&] { return message->detail() == QStringLiteral("to ") + folder; }) &&
               message->title() == title;
    };
    mode.onCopy(nullptr);
    ASSERT_TRUE(messageIs(QStringLiteral("Copied 3 images"), target)) << message->title().toStdString();
    EXPECT_TRUE(alerts->shown().empty());

    // The same copy again: the question comes, and Cancel leaves the folder as it was; the result
    // window says that none was copied, because of the Cancel.
    alerts->answer(KTAlert::kDefaultReturn);
    mode.onCopy(nullptr);
    ASSERT_TRUE(waitUntil([&] { return alerts->shown().size() == 2; }));
    EXPECT_TRUE(alerts->shown().at(0).messageText.contains(QStringLiteral("already exists")));
    EXPECT_EQ(alerts->shown().at(1).messageText,
              QStringLiteral("None of the 3 images was copied to “%1”.").arg(target));
    EXPECT_EQ(alerts->shown().at(1).informativeText,
              QStringLiteral("3 images were not copied because you chose Cancel."));
    EXPECT_EQ(QDir(target).entryList(QDir::Files).size(), 3);

    // Unique names for all, with one source gone: the two others land under other names, and the
    // window names them and the third with its reason.
    ASSERT_TRUE(QFile::remove(images.at(1)->path()));
    // The other answer, given with true, takes unique names for all, and the default answer
    // dismisses the result.
    alerts->answer(KTAlert::kOtherReturn, true);
    alerts->answer(KTAlert::kDefaultReturn);
    mode.onCopy(nullptr);
    ASSERT_TRUE(waitUntil([&] { return alerts->shown().size() == 4; }));
    // The fourth alert is the result. Two of three images are copied, the first as <name>_1.jpg,
    // and the removed file is named with its reason, making 3 + 2 = 5 files.
    const KTAlert result = alerts->shown().at(3);
    EXPECT_EQ(result.messageText, QStringLiteral("Copied 2 of 3 images to “%1”.").arg(target));
    const QString first = QFileInfo(images.at(0)->path()).completeBaseName();
    EXPECT_TRUE(result.informativeText.contains(QStringLiteral("2 images were given other names")));
    EXPECT_TRUE(result.informativeText.contains(QStringLiteral("%1.jpg as %1_1.jpg").arg(first)))
        << result.informativeText.toStdString();
    EXPECT_TRUE(result.informativeText.contains(QFileInfo(images.at(1)->path()).fileName() +
                                                QStringLiteral(": No such file or directory")))
        << result.informativeText.toStdString();
    EXPECT_EQ(QDir(target).entryList(QDir::Files).size(), 5);

    // A move of the two left into an empty folder.
    answer = QDir(session.folder()).filePath(QStringLiteral("Moved"));
    QDir().mkpath(answer);
    // Only the two images whose files still exist are moved, into an empty folder, and the overlay
    // reports "Moved 2 images".
    mode.setImages({images.at(0), images.at(2)});
    mode.onMove(nullptr);
    EXPECT_TRUE(messageIs(QStringLiteral("Moved 2 images"), answer)) << message->title().toStdString();
    // The panel hook is reset so it does not outlive this test.
    KTModeShareActions::setFolderPanel({});
}

} // namespace

#include "KTBaseUIModeControllerTest.moc"
