/*
 * Tests for the picks list mode (KTSelectedImagesModeController), driven through a KTModeWindow
 * over a KTModesTestSession. Tests change the catalogue (adding, unpicking or clearing images) and
 * then call session.process() before checking what the mode lists, selects and shows. Other tests
 * drive the mode by its handlers, by key presses and by clicks: sorting, sub-mode switches between
 * grid and viewer, zoom keys, the exposure overlay, the export popover and restarts from stored
 * defaults. Two stub classes stand in for the catalogue-status layer and the desktop's
 * applications; the export test installs them globally and installs the previous ones again
 * afterwards.
 */
#include "KTImageModeController.h"
#include "KTModeChrome.h"

#include "KTAbstractButton.h"
#include "KTBadgeButton.h"
#include "KTCatalogModel.h"
#include "KTExifViewController.h"
#include "KTExportPopupViewController.h"
#include "KTExternalStatusSync.h"
#include "KTFolderMO.h"
#include "KTObjectContext.h"
#include "KTRedjectedImagesModeController.h"
#include "KTImageBrowserView.h"
#include "KTImageInfoView.h"
#include "KTImageMO.h"
#include "KTImageNavigationView.h"
#include "KTImageStorage.h"
#include "KTImageView.h"
#include "KTInfoTextField.h"
#include "KTLevelIndicator.h"
#include "KTModeActions.h"
#include "KTModesTestSession.h"
#include "KTRecordRef.h"
#include "KTResizablePopUpButton.h"
#include "KTSelectedImagesModeController.h"
#include "KTSessionImport.h"
#include "KTShareSystem.h"
#include "KTSingeImageInfoBar.h"
#include "KTTasksNotifier.h"
#include "KTTestSupport.h"
#include "KTUserDefaults.h"
#include "KTZoomSlider.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

/// The catalogue kind of a session, as the library layer would tell it.
class FixedCatalogueKind : public KTExternalStatusSync
{
public:
    // Completions run at once and report success, so callers never wait.
    void syncImagesStatuses(const QList<KTImageMO *> &, Completion completion) override { completion(true); }
    void importImagesStatuses(const QList<KTImageMO *> &, Completion completion) override
    {
        completion(true);
    }
    void overwriteImagesStatusesFromHalvard(const QList<KTImageMO *> &) override {}
    // Returns whatever the test last stored in kind, so the export test can switch catalogue kinds
    // between rows without installing a new stub.
    int externalCatalogTypeFromImageMO(const KTImageMO *) const override { return kind; }
    bool isExternalAppRunningForImage(const KTImageMO *) const override { return false; }
    QString runningExternalAppNameForImage(const KTImageMO *) const override { return {}; }
    int kind = 0;
};

/// A desktop where every photo manager and editor is installed; nothing is really opened.
class EveryApplication : public KTShareSystem
{
public:
    void showItemsInFileManager(const QStringList &, std::function<void(bool)> done) override { done(true); }
    bool openFolder(const QString &) override { return true; }
    QList<KTDesktopEntry> imageEditors() override { return {}; }
    // Every export target id gets an entry named after itself, so each export-to-application
    // lookup finds one.
    std::optional<KTDesktopEntry> applicationForExportTarget(const QString &id) override
    {
        KTDesktopEntry entry;
        entry.id = id;
        entry.name = id;
        return entry;
    }
    bool openWithApplication(const KTDesktopEntry &, const QStringList &) override { return true; }
    // Mail is reported unavailable, and sending it fails.
    bool canSendEmail() override { return false; }
    bool sendEmail(const QStringList &) override { return false; }
};

// Most tests call pickedSession first; mode and window stay empty until then.
class KTImageModeControllerTest : public ::testing::Test
{
protected:
    /// Picked images "P001".."P<count>", and the picks mode over them, shown.
    void pickedSession(int count)
    {
        // mode and window are replaced together; the window is built over *mode, and the restart
        // tests reset window before mode.
        picked = session.addImages(count, QStringLiteral("P"), {true, std::nullopt});
        mode = std::make_unique<KTSelectedImagesModeController>();
        window = std::make_unique<KTModeWindow>(session, *mode);
        window->showMode();
    }

    QStringList names(const QList<KTImageMO *> &images) const
    {
        QStringList result;
        for (KTImageMO *image : images)
            result.append(image->name());
        return result;
    }

    QStringList selectedNames() const
    {
        QStringList result;
        // Names follow the mode's enumeration order, which follows the list: after the
        // newest-first sort they read P004 then P002.
        mode->enumerateSelectedImagesUsingBlock(
            [&](KTImageMO *image, bool, bool &) { result.append(image->name()); });
        return result;
    }

    KTModesTestSession session;
    QList<KTImageMO *> picked;
    std::unique_ptr<KTSelectedImagesModeController> mode;
    // Declared last, so at the end of a test the window is destroyed first, then the mode, then
    // the session.
    std::unique_ptr<KTModeWindow> window;
};

TEST_F(KTImageModeControllerTest, HiddenModeRebuildsItsListOnceWhenShown)
{
    pickedSession(3);
    EXPECT_EQ(mode->images().size(), 3);
    window->hideMode();
    // listChanges counts list rebuilds reported to the window's delegate; only the difference from
    // here on matters.
    const int before = window->delegate.listChanges;
    for (const QString &name : {QStringLiteral("Q1"), QStringLiteral("Q2"), QStringLiteral("Q3")})
        session.addImage(name, {true, std::nullopt});
    picked.at(0)->setPicked(false);
    // The three additions and the unpick of P001 reach the mode only here.
    session.process();
    EXPECT_EQ(window->delegate.listChanges, before) << "no rebuild while hidden";
    EXPECT_EQ(mode->images().size(), 3);
    // A selection handed to the hidden mode is placed in the list it still has (the catalogue's
    // list has changed since).
    mode->setSelectedImages({picked.at(2)}, picked.at(2), false);
    // Index 2 is still P003 in the list of three the hidden mode kept.
    EXPECT_EQ(mode->activeImageIndex(), 2);
    EXPECT_EQ(selectedNames(), QStringList{"P003"});

    window->showMode();
    EXPECT_EQ(window->delegate.listChanges, before + 1);
    // Showing rebuilds once: P001 is no longer picked and Q1..Q3 join, five in all.
    EXPECT_EQ(names(mode->images()), (QStringList{"P002", "P003", "Q1", "Q2", "Q3"}));
    EXPECT_EQ(mode->screen().imageBrowserView()->calculateNumberOfCells(), 5);
    // P003 moved from 2 to 1 because P001 left, and it stays active.
    EXPECT_EQ(mode->activeImageIndex(), 1);
    EXPECT_EQ(selectedNames(), QStringList{"P003"});
}

TEST_F(KTImageModeControllerTest, SelectionFollowsItsImagesThroughResortsAndListChanges)
{
    pickedSession(6);
    mode->setSelectedImages({picked.at(1), picked.at(3)}, picked.at(3), false);
    EXPECT_EQ(selectedNames(), (QStringList{"P002", "P004"}));

    // Newest first: the same images stay selected, the same one active.
    mode->screen().switchSortOrderButton()->setPushed(true);
    mode->onSwitchSortOrder(mode->screen().switchSortOrderButton());
    // false means newest first here.
    EXPECT_FALSE(mode->sortOrder());
    EXPECT_EQ(names(mode->images()).first(), QStringLiteral("P006"));
    EXPECT_EQ(selectedNames(), (QStringList{"P004", "P002"}));
    EXPECT_EQ(mode->activeImageMO(), picked.at(3));
    EXPECT_EQ(mode->screen().imageBrowserView()->selection(), mode->selectedImagesIndexes());

    // A selected image leaves the list: the other stays selected and becomes active.
    picked.at(3)->setPicked(false);
    session.process();
    EXPECT_EQ(selectedNames(), QStringList{"P002"});
    EXPECT_EQ(mode->activeImageMO(), picked.at(1));

    // Every selected image leaves: the same position while it is inside the list, else the first.
    // The list is now P006 P005 P003 P002 P001.
    mode->setSelectedImages({picked.at(1)}, picked.at(1), false);
    EXPECT_EQ(mode->activeImageIndex(), 3);
    // After P002 leaves, position 3 holds P001 in the four-image list, so the selection stays at
    // 3.
    picked.at(1)->setPicked(false);
    session.process();
    EXPECT_EQ(selectedNames(), QStringList{"P001"});
    EXPECT_EQ(mode->activeImageIndex(), 3);
    // After P001 leaves, only three images remain and position 3 is past the end, so the selection
    // falls back to the first, P006.
    picked.at(0)->setPicked(false);
    session.process();
    EXPECT_EQ(selectedNames(), QStringList{"P006"});
    EXPECT_EQ(mode->activeImageIndex(), 0);

    // Across sub-modes.
    mode->setSelectedImages({picked.at(4)}, picked.at(4), false);
    mode->switchToUIMode(kUIModeImage);
    EXPECT_EQ(mode->imageView()->imageMO(), picked.at(4));
    EXPECT_EQ(mode->chrome().navigationView()->activeIndex(), mode->activeImageIndex());
    mode->switchToUIMode(kUIModeList);
    EXPECT_EQ(selectedNames(), QStringList{"P005"});
}

TEST_F(KTImageModeControllerTest, SelectionCarriedFromAnotherModeKeepsOnlyListedImages)
{
    pickedSession(4);
    KTImageMO *stranger = session.addImage(QStringLiteral("NOTPICKED"));
    // The stranger is dropped; the active image it named is not listed, so the first selected in
    // list order, P002, becomes active.
    mode->setSelectedImages({picked.at(2), stranger, picked.at(1)}, stranger, false);
    EXPECT_EQ(selectedNames(), (QStringList{"P002", "P003"}));
    EXPECT_EQ(mode->activeImageMO(), picked.at(1)) << "the active one not listed: the first selected";

    // The flag keeps only the lowest listed image, P003, as in the group-selection test.
    mode->setSelectedImages({picked.at(3), picked.at(2)}, picked.at(3), true);
    EXPECT_EQ(selectedNames(), QStringList{"P003"});
    EXPECT_EQ(mode->activeImageMO(), picked.at(2));
}

TEST_F(KTImageModeControllerTest, SelectAllAndDeselectAllActOnTheListOnScreen)
{
    pickedSession(4);
    mode->setSelectedImages({picked.at(2)}, picked.at(2), false);
    // Selects the whole list on screen; the share badge counts all four.
    mode->selectAllImagesInGroup();
    EXPECT_EQ(selectedNames(), (QStringList{"P001", "P002", "P003", "P004"}));
    EXPECT_EQ(mode->shareButton()->badgeString(), QStringLiteral("4"));
    mode->switchToUIMode(kUIModeImage);
    // In the viewer, deselecting keeps the active image, so the strip still shows index 2.
    mode->deselectAllImagesInGroup();
    EXPECT_EQ(selectedNames(), QStringList{"P003"}) << "the active image stays selected";
    EXPECT_EQ(mode->chrome().navigationView()->selection(), (std::set<qsizetype>{2}));
}

TEST_F(KTImageModeControllerTest, SelectionIsRestoredAfterARestartOfTheList)
{
    pickedSession(5);
    mode->setSelectedImages({picked.at(3)}, picked.at(3), false);
    // The selection is stored before mode and window are torn down; restoreAppLastLaunchSelection
    // reads it back into a new mode.
    mode->saveSelections();
    window.reset();
    mode.reset();
    mode = std::make_unique<KTSelectedImagesModeController>();
    window = std::make_unique<KTModeWindow>(session, *mode);
    window->showMode();
    mode->restoreAppLastLaunchSelection();
    EXPECT_EQ(selectedNames(), QStringList{"P004"});
    // P004 is at 3 in the list of five.
    EXPECT_EQ(mode->screen().imageBrowserView()->activeIndex(), 3);
}

TEST_F(KTImageModeControllerTest, NextAndPreviousWrapAroundAndLeaveOneImageSelected)
{
    pickedSession(3);
    // All three are selected with P003 active; a step leaves only the new image selected.
    mode->setSelectedImages(picked, picked.at(2), false);
    // From the last image, next wraps to the first.
    mode->onNextImage(nullptr);
    EXPECT_EQ(selectedNames(), QStringList{"P001"});
    // From the first, previous wraps to the last.
    mode->onPrevImage(nullptr);
    EXPECT_EQ(selectedNames(), QStringList{"P003"});
    mode->onPrevImage(nullptr);
    EXPECT_EQ(selectedNames(), QStringList{"P002"});
    mode->onNextImage(nullptr);
    EXPECT_EQ(selectedNames(), QStringList{"P003"});
}

TEST_F(KTImageModeControllerTest, PanelsAndBarsFollowTheActiveImage)
{
    pickedSession(4);
    KTAbstractButton exifSwitch;
    // The switch must be pushed before the handler runs; the handler reads it to show the panel.
    exifSwitch.setPushed(true);
    mode->onShowExifView(&exifSwitch);
    ASSERT_NE(mode->exifViewController(), nullptr);
    EXPECT_TRUE(mode->chrome().exifPanel()->isVisibleTo(mode->view()));

    // A click in the grid.
    mode->screen().imageBrowserView()->selectIndexes({2}, 2);
    // Selecting in the grid alone does not reach the mode; this call tells it, as a click would.
    mode->imageListViewSelectionDidChange(mode->screen().imageBrowserView());
    EXPECT_EQ(mode->exifViewController()->imageMO(), picked.at(2));
    EXPECT_EQ(mode->screen().allImagesInfoBar()->imageMO(), picked.at(2));
    EXPECT_TRUE(mode->screen().allImagesInfoBar()->isVisibleTo(mode->view()));
    EXPECT_FALSE(mode->screen().singleImageInfoBar()->isVisibleTo(mode->view()));

    mode->switchToUIMode(kUIModeImage);
    EXPECT_EQ(mode->infoView()->imageMO(), picked.at(2));
    EXPECT_EQ(mode->infoView()->UIMode(), kUIModeImage);
    EXPECT_TRUE(mode->screen().singleImageInfoBar()->isVisibleTo(mode->view()));
    mode->onNextImage(nullptr);
    EXPECT_EQ(mode->infoView()->imageMO(), picked.at(3));
    EXPECT_EQ(mode->screen().singleImageInfoBar()->imageMO(), picked.at(3));
    EXPECT_EQ(mode->exifViewController()->imageMO(), picked.at(3));
    EXPECT_EQ(mode->imageView()->imageMO(), picked.at(3));

    // The panel needs images to describe.
    for (KTImageMO *image : picked)
        image->setPicked(false);
    session.process();
    EXPECT_FALSE(mode->chrome().exifPanel()->isVisibleTo(mode->view()));
    EXPECT_TRUE(mode->isExifPanelVisible());
}

TEST_F(KTImageModeControllerTest, EmptyListForcesTheGridAndDisablesItsControls)
{
    pickedSession(2);
    mode->switchToUIMode(kUIModeImage);
    for (KTImageMO *image : picked)
        image->setPicked(false);
    session.process();
    // With nothing listed the mode falls back from the viewer to the grid.
    EXPECT_EQ(mode->UIMode(), kUIModeList);
    EXPECT_TRUE(mode->selectedImagesIndexes().empty());
    EXPECT_EQ(mode->activeImageIndex(), std::nullopt);
    for (KTControl *control :
         {static_cast<KTControl *>(mode->screen().imagesModeButton()),
          static_cast<KTControl *>(mode->chrome().imageModeButton()),
          static_cast<KTControl *>(mode->screen().switchSortKeyButton()),
          static_cast<KTControl *>(mode->screen().switchSortOrderButton()),
          static_cast<KTControl *>(mode->screen().exportButton()),
          static_cast<KTControl *>(mode->flagImagesButton()), static_cast<KTControl *>(mode->shareButton())})
        EXPECT_FALSE(control->isButtonEnabled()) << control->objectName().toStdString();
    EXPECT_FALSE(mode->zoomSlider()->isEnabled());
    EXPECT_FALSE(mode->exifPanelShouldBeShown());
    // Stepping on an empty list changes nothing and leaves no active index.
    mode->onNextImage(nullptr);
    mode->onPrevImage(nullptr);
    EXPECT_EQ(mode->activeImageIndex(), std::nullopt);
}

TEST_F(KTImageModeControllerTest, SpaceGAndDReachTheModeWithTheGridFocused)
{
    pickedSession(3);
    mode->screen().imageBrowserView()->setFocus();
    // Space on the grid opens the active image in the viewer.
    QTest::keyClick(mode->screen().imageBrowserView(), Qt::Key_Space);
    EXPECT_EQ(mode->UIMode(), kUIModeImage);
    EXPECT_EQ(mode->imageView()->imageMO(), mode->activeImageMO());
    EXPECT_TRUE(mode->imageView()->isVisibleTo(mode->view()));

    // With the strip focused, "d" shows the image at actual size (once its size is read) and "g"
    // goes back to the grid.
    mode->chrome().navigationView()->setFocus();
    QTest::keyClick(mode->chrome().navigationView(), Qt::Key_D);
    // D waits until the photo's size is read before leaving fit.
    EXPECT_TRUE(waitUntil([&] { return !mode->imageView()->isFitToScreen(); }));
    QTest::keyClick(mode->chrome().navigationView(), Qt::Key_G);
    EXPECT_EQ(mode->UIMode(), kUIModeList);
    // Space on the grid opens the viewer again; Space on the strip goes back to the grid.
    QTest::keyClick(mode->screen().imageBrowserView(), Qt::Key_Space);
    QTest::keyClick(mode->chrome().navigationView(), Qt::Key_Space);
    EXPECT_EQ(mode->UIMode(), kUIModeList);
    // Four sub-mode changes: Space, G, Space and Space; D zooms without changing the sub-mode.
    EXPECT_EQ(window->delegate.uiModeChanges, 4);
}

// After a click or a drag on the photo the keys stay with the mode: the arrows move between the
// images, and the viewer's bare keys zoom as the README lists them; no digit rates the photo.
TEST_F(KTImageModeControllerTest, KeysStayWithTheModeAfterAClickOrADragOnThePhoto)
{
    pickedSession(3);
    // A photo larger than the screen, as a camera's are.
    QImage large(3000, 2000, QImage::Format_RGB32);
    large.fill(QColor(120, 140, 90));
    ASSERT_TRUE(large.save(picked.at(0)->path(), "JPEG"));
    mode->switchToUIMode(kUIModeImage);
    mode->setSelectedImages({picked.at(0)}, picked.at(0), false);
    KTImageView *photo = mode->imageView();
    // The click and drag on the photo comes first; the arrow must still reach the mode.
    window->clickAndDrag(photo);
    window->press(Qt::Key_Right);
    EXPECT_EQ(selectedNames(), QStringList{"P002"});
    window->clickAndDrag(photo);
    window->press(Qt::Key_Left);
    EXPECT_EQ(selectedNames(), QStringList{"P001"});

    KTLevelIndicator *rating = mode->chrome().ratingIndicator();
    ASSERT_NE(rating, nullptr);
    // Fitted, below the actual size, once the photo's size is read: until then the preview's
    // size lays it out, and a zoom waits for the photo's own.
    ASSERT_TRUE(waitUntil([&] {
        return photo->document() && photo->document()->hasProperties() &&
               photo->scalePercent().value_or(100) < 100;
    }));
    enum Zoom
    {
        Fit,
        Actual,
        Larger,
        Smaller
    };
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        Zoom zoom;
    } cases[] = {
        {Qt::Key_1, Qt::NoModifier, Actual},     {Qt::Key_Plus, Qt::NoModifier, Larger},
        {Qt::Key_Equal, Qt::NoModifier, Larger}, {Qt::Key_Minus, Qt::NoModifier, Smaller},
        {Qt::Key_0, Qt::NoModifier, Fit},        {Qt::Key_D, Qt::NoModifier, Actual},
        {Qt::Key_0, Qt::KeypadModifier, Fit},    {Qt::Key_1, Qt::KeypadModifier, Actual},
    };
    for (const auto &row : cases) {
        const std::string key = QKeySequence(row.key).toString().toStdString();
        // The zoom before the key, for the Larger and Smaller rows to compare against.
        const double before = photo->scalePercent().value_or(0);
        // Each row clicks and drags first, so every key is checked with the photo just clicked.
        window->clickAndDrag(photo);
        window->press(row.key, row.modifiers);
        const double percent = photo->scalePercent().value_or(0);
        EXPECT_EQ(photo->isFitToScreen(), row.zoom == Fit) << key;
        switch (row.zoom) {
        case Fit:
            EXPECT_LT(percent, 100) << key;
            break;
        case Actual:
            EXPECT_DOUBLE_EQ(percent, 100) << key;
            break;
        case Larger:
            EXPECT_GT(percent, before) << key;
            break;
        case Smaller:
            EXPECT_LT(percent, before) << key;
            break;
        }
        // The digit keys 1 and 0 zoom here; the rating stays at 0 after each row.
        EXPECT_EQ(rating->integerValue(), 0) << key;
    }
    EXPECT_EQ(selectedNames(), QStringList{"P001"});
}

// Ctrl+E shows the clipped pixels on the photo (a sky of pure white, 4 % of it, turns red) and
// takes them away again; the command's check mark follows. In the grid it has nothing to act on.
TEST_F(KTImageModeControllerTest, ClippedExposureShowsOnThePhotoAndItsCommandCarriesItsState)
{
    pickedSession(2);
    QImage photo(3000, 2000, QImage::Format_RGB32);
    photo.fill(QColor(110, 130, 100));
    // The top 80 of 2000 rows are pure white, 4 % of the photo.
    for (int y = 0; y < 80; ++y)
        std::fill_n(reinterpret_cast<QRgb *>(photo.scanLine(y)), 3000, qRgb(255, 255, 255));
    ASSERT_TRUE(photo.save(picked.at(0)->path(), "JPEG", 95));
    QAction *command = mode->actions().action(KTModeCommand::ShowExposurePixels);
    ASSERT_NE(command, nullptr);
    // The command's enabled and checked states change only when the actions are validated.
    mode->validateActions();
    EXPECT_FALSE(command->isEnabled()) << "the grid shows no photo";

    mode->switchToUIMode(kUIModeImage);
    mode->setSelectedImages({picked.at(0)}, picked.at(0), false);
    KTImageView *viewer = mode->imageView();
    // Counts strongly red pixels in what the viewer currently draws.
    const auto redPixels = [&] {
        const QImage shown = viewer->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int count = 0;
        for (int y = 0; y < shown.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(shown.constScanLine(y));
            for (int x = 0; x < shown.width(); ++x)
                count += qRed(line[x]) > 200 && qGreen(line[x]) < 80 && qBlue(line[x]) < 80;
        }
        return count;
    };
    // The overlay is checked once the zoom is known, which is after the photo's size is read.
    ASSERT_TRUE(waitUntil([&] { return viewer->scalePercent().has_value(); }));
    EXPECT_EQ(redPixels(), 0);
    window->clickAndDrag(viewer);

    window->press(Qt::Key_E, Qt::ControlModifier);
    mode->validateActions();
    EXPECT_TRUE(command->isChecked());
    EXPECT_TRUE(viewer->showsExposurePixels());
    EXPECT_TRUE(waitUntil([&] { return redPixels() > 0; })) << "the white sky is marked";
    const int marked = redPixels();
    const QSize shown = viewer->size();
    // More marked pixels than five rows across the viewer's width.
    EXPECT_GT(marked, shown.width() * 5) << "a band across the photo";

    // A second Ctrl+E turns the overlay off, and the check mark goes with it.
    window->press(Qt::Key_E, Qt::ControlModifier);
    mode->validateActions();
    EXPECT_FALSE(command->isChecked());
    EXPECT_EQ(redPixels(), 0);
}

TEST_F(KTImageModeControllerTest, ZoomKeysStepTheThumbnailsWithTheGridFocused)
{
    pickedSession(3);
    // The mode's own Zoom In command, whose key works wherever the focus is in its screen.
    window->window().activateWindow();
    mode->screen().imageBrowserView()->setFocus();

    const int ticks = mode->zoomSlider()->numberOfTickMarks();
    ASSERT_GE(ticks, 2) << "the grid gives the slider its zoom steps";
    const double before = mode->zoomValue();
    QTest::keyClick(mode->screen().imageBrowserView(), Qt::Key_Equal, Qt::ControlModifier);
    // One step is one tick of the slider: with 5 ticks it adds 1 / 4, or 0.25.
    EXPECT_NEAR(mode->zoomValue(), before + 1.0 / (ticks - 1), 1e-9);
    EXPECT_DOUBLE_EQ(mode->screen().imageBrowserView()->zoomValue(), mode->zoomValue());
    // The grid's zoom is also stored in the defaults under imageListZoom.
    EXPECT_DOUBLE_EQ(session.defaults().doubleForKey(QStringLiteral("imageListZoom")), mode->zoomValue());

    // In "Image" the same command zooms the viewer.
    mode->switchToUIMode(kUIModeImage);
    mode->imageView()->resize(400, 300);
    // Fit first, so a zoom key can be seen leaving fit.
    mode->onFit(nullptr);
    mode->chrome().navigationView()->setFocus();
    QTest::keyClick(mode->chrome().navigationView(), Qt::Key_Equal, Qt::ControlModifier);
    // Once the photo's size is read.
    EXPECT_TRUE(waitUntil([&] { return !mode->imageView()->isFitToScreen(); }));
}

TEST_F(KTImageModeControllerTest, ImageWithoutPathIsListedButLeftOutOfThePathMap)
{
    KTImageMO *first = session.addImage(QStringLiteral("A"), {true, std::nullopt});
    KTImageMO *pathless = session.addImage(QStringLiteral("B"), {true, std::nullopt});
    KTImageMO *last = session.addImage(QStringLiteral("C"), {true, std::nullopt});
    // B gets an empty path after it was added.
    pathless->setPath({});
    session.process();
    KTLogCapture log;
    KTSelectedImagesModeController picks;
    KTModeWindow window(session, picks);
    window.showMode();
    EXPECT_EQ(picks.images(), (QList<KTImageMO *>{first, pathless, last}));
    // The path map has two entries: B is listed at 1 but has no path, and C keeps index 2.
    EXPECT_EQ(picks.imagePathToIndexMap().size(), 2);
    EXPECT_EQ(picks.imagePathToIndexMap().value(last->path()), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("Warning: image")));
    // Selection goes by record, so it works alongside the pathless image.
    picks.setSelectedImages({last}, last, false);
    EXPECT_EQ(picks.activeImageMO(), last);
}

// A mode hidden while its session is cleared keeps its list until it is shown again; the records
// are freed meanwhile. What it is asked in between (its paths, a selection handed to it) reads
// none of them, and once shown it lists nothing.
TEST_F(KTImageModeControllerTest, HiddenModeReadsNoRecordOfASessionClearedMeanwhile)
{
    // A local list that hides the fixture's picked; this test does not use pickedSession.
    const QList<KTImageMO *> picked = session.addImages(3, QStringLiteral("P"), {true, std::nullopt});
    KTSelectedImagesModeController picks;
    KTModeWindow window(session, picks);
    window.showMode();
    ASSERT_EQ(picks.images(), picked);
    picks.setSelectedImages({picked[2]}, picked[2], false);
    window.hideMode();

    // A reference that reports when the record behind P001 has been freed.
    const KTRecordRef<KTImageMO> first(picked[0]);
    const std::shared_ptr<KTObjectContext> context = session.storage().managedObjectContext();
    const std::size_t held = context->heldObjectCount();
    ASSERT_TRUE(waitForTask(kCleanSessionTaskName, 30, [&] { session.storage().cleanSession(); }));
    // The free is queued after the end of the clearing.
    ASSERT_TRUE(waitUntil([&] { return context->heldObjectCount() + std::size_t(picked.size()) <= held; }));
    ASSERT_TRUE(first.isGone());

    // The hidden mode's paths come back empty instead of reading the freed records.
    EXPECT_TRUE(picks.imagePathToIndexMap().isEmpty());
    picks.setSelectedImages({}, nullptr, false);
    EXPECT_EQ(picks.activeImageMO(), nullptr);

    // Showing rebuilds the list from the cleared session.
    window.showMode();
    EXPECT_TRUE(picks.images().isEmpty());
    EXPECT_EQ(picks.activeImageMO(), nullptr);
}

TEST_F(KTImageModeControllerTest, ExportPopoverListsEveryImageAndRefusesMoveInCatalogueSessions)
{
    KTUserDefaults &standard = KTUserDefaults::standardUserDefaults();
    const QString pairing = QStringLiteral("kShowRAWandJPEGAsOneFileOption");
    // The stored value is written back at the end so later tests see the old setting.
    const QVariant previous = standard.objectForKey(pairing);
    // With the RAW and JPEG pairing on, P001's twin path is listed before P001's own.
    standard.setBool(true, pairing);
    pickedSession(2);
    picked.at(0)->setDuplicateImagePath(session.path(QStringLiteral("P001_twin")));
    mode->setSelectedImages({picked.at(1)}, picked.at(1), false);

    KTExportPopupViewController *popup = mode->exportViewController();
    // Asking twice returns the same popover.
    EXPECT_EQ(popup, mode->exportViewController()) << "made once";
    popup->reset();
    // Every image of the list is shared, not just the selected P002.
    EXPECT_EQ(popup->pathsToShare(), (QStringList{session.path(QStringLiteral("P001_twin")),
                                                  picked.at(0)->path(), picked.at(1)->path()}));
    EXPECT_TRUE(popup->canMove());

    const struct
    {
        QString type;
        int kind;
        bool lightroom, iPhoto, aperture;
    } catalogues[] = {
        {kFolderTypeLightroom5, 2, false, true, true},
        {kFolderTypeiPhoto, 3, true, false, true},
        {kFolderTypeAperture, 4, true, true, false},
    };
    const std::shared_ptr<KTShareSystem> previousSystem =
        KTShareSystem::install(std::make_shared<EveryApplication>());
    auto kind = std::make_shared<FixedCatalogueKind>();
    const std::shared_ptr<KTExternalStatusSync> previousSync = KTExternalStatusSync::install(kind);
    for (const auto &c : catalogues) {
        // A catalogue source for this row, deleted again at the end of the row so rows do not add
        // up.
        KTFolderMO *source = session.addSource(c.type);
        kind->kind = c.kind;
        popup->reset();
        EXPECT_FALSE(popup->canMove()) << c.type.toStdString();
        EXPECT_FALSE(popup->moveButton()->isButtonEnabled());
        EXPECT_EQ(popup->exportToLightroomButton()->isButtonEnabled(), c.lightroom) << c.type.toStdString();
        EXPECT_EQ(popup->exportToiPhotoButton()->isButtonEnabled(), c.iPhoto) << c.type.toStdString();
        EXPECT_EQ(popup->exportToApertureButton()->isButtonEnabled(), c.aperture) << c.type.toStdString();
        session.storage().managedObjectContext()->deleteObject(source);
        session.process();
    }
    KTExternalStatusSync::install(previousSync);
    KTShareSystem::install(previousSystem);

    // Moving from the popover asks for a folder for every image of the list.
    qsizetype asked = -1;
    // The folder panel is replaced by a stub that records how many images it was asked about.
    KTModeShareActions::setFolderPanel(
        [&](QWidget *, qsizetype count, bool, std::function<void(const QString &)>) { asked = count; });
    mode->onExport(mode->screen().exportButton());
    EXPECT_TRUE(mode->screen().exportButton()->isPushed());
    // Closing with Move asks for a folder for both listed images, not only the selected one, and
    // lets the export button up.
    popup->closeWithType(KTExportPopupViewController::CloseMove);
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(mode->screen().exportButton()->isPushed());
    KTModeShareActions::setFolderPanel({});
    standard.setObject(previous, pairing);
}

TEST_F(KTImageModeControllerTest, StoredSortOrderAndSubModeComeBackAfterARestart)
{
    pickedSession(4);
    // Sort key tag 2 and newest first are stored along with the viewer sub-mode.
    mode->screen().switchSortKeyButton()->selectItemWithTag(2);
    mode->screen().switchSortOrderButton()->setPushed(true);
    mode->onSwitchSortOrder(mode->screen().switchSortOrderButton());
    mode->switchToUIMode(kUIModeImage);
    window.reset();
    mode.reset();
    // The defaults are reloaded before the new mode reads them.
    session.restartDefaults();

    mode = std::make_unique<KTSelectedImagesModeController>();
    window = std::make_unique<KTModeWindow>(session, *mode);
    window->showMode();
    EXPECT_EQ(mode->UIMode(), kUIModeImage);
    EXPECT_FALSE(mode->sortOrder());
    // Newest first over the four picks.
    EXPECT_EQ(names(mode->images()), (QStringList{"P004", "P003", "P002", "P001"}));
    EXPECT_TRUE(mode->screen().switchSortOrderButton()->isPushed());

    // Another list mode keeps its own.
    KTRedjectedImagesModeController rejects;
    // The rejects mode reads its own stored values, and the picks mode's changes do not reach it.
    EXPECT_EQ(rejects.UIMode(), kUIModeList);
    EXPECT_TRUE(rejects.sortOrder());
}

} // namespace

// The zoom pop-up and the information strip show one figure for the viewer's zoom, also for the
// zooms that truncating and rounding read differently (133.6 % is 134 % in both places).
TEST_F(KTImageModeControllerTest, ZoomPopUpAndInfoStripShowTheSameFigure)
{
    pickedSession(2);
    mode->switchToUIMode(kUIModeImage);
    KTImageView *viewer = mode->imageView();
    KTResizablePopUpButton *popUp = mode->chrome().switchZoomButton();
    ASSERT_NE(popUp, nullptr);
    // The zoom is told once the photo's size is read.
    ASSERT_TRUE(waitUntil([&] { return viewer->scalePercent().has_value(); }));
    // 1.336 is 133.6 %, 134 % rounded but 133 % truncated; 0.505 is 50.5 %, which std::lround
    // takes to 51 and truncation to 50.
    for (const double factor : {1.336, 1.887, 2.828, 0.505}) {
        viewer->scale(factor, KTAnimated::No);
        const QString strip = mode->infoView()->scalePercentTextField()->stringValue();
        EXPECT_EQ(strip, QStringLiteral("%1%").arg(std::lround(factor * 100))) << factor;
        // The pop-up shows "Zoom " followed by the strip's own text.
        EXPECT_EQ(popUp->title(), QStringLiteral("Zoom %1").arg(strip)) << factor;
    }
}
