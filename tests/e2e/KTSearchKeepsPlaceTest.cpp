#include "KTEndToEndTest.h"

#include "KTAbstractButton.h"
#include "KTAccuracyControl.h"
#include "KTAccuracyPopoverWindowController.h"
#include "KTDuplicatesImagesModeController.h"
#include "KTImageMO.h"
#include "KTImageView.h"
#include "KTMainWindowController.h"
#include "KTSimilarGroupsControls.h"
#include "KTTasksNotifier.h"
#include "KTWindowSystem.h"

#include <QFileInfo>

namespace {

class KTSearchKeepsPlaceTest : public KTEndToEndTest
{
protected:
    KTDuplicatesImagesModeController *similarGroups() const
    {
        return dynamic_cast<KTDuplicatesImagesModeController *>(&activeMode());
    }
    /// A real click in the middle of `widget`.
    static void clickOn(const QWidget *widget) { xClickAt(widget->mapToGlobal(widget->rect().center())); }
    /// A session of four bursts and two single shots (`seed` varies them), shown in the similar
    /// groups' grid of groups, which `mode` then is.
    void launchOnBursts(unsigned seed)
    {
        const QString card = folder(QStringLiteral("Card"));
        KTSessionPhotos::writeBursts(card, 4, 2, seed);
        ASSERT_NO_FATAL_FAILURE(launchWithNewSession({card}));
        mode = similarGroups();
        ASSERT_NE(mode, nullptr);
        ASSERT_EQ(mode->UIMode(), kUIModeGroups);
        ASSERT_GE(mode->numberOfGroupsInList(), 3);
    }
    /// The accuracy `level` chosen with real clicks in its popover; waits until its search has
    /// ended.
    void chooseAccuracy(int level)
    {
        const int searches = tasks.count(kTaskDidFinishNotification, kSearchDuplicatesTaskName);
        clickOn(mode->controls().accuracyButton());
        KTAccuracyPopoverWindowController *popover = mode->accuracyControl().popover();
        ASSERT_TRUE(waitUntil([&] { return popover && popover->buttonForLevel(level)->isVisible(); }));
        clickOn(popover->buttonForLevel(level));
        ASSERT_TRUE(waitForTaskEnd(kSearchDuplicatesTaskName, searches + 1));
        ASSERT_TRUE(waitUntilIdle());
        EXPECT_EQ(mode->accuracyLevel(), level);
    }
    /// Space, then Ctrl+P, with real keys; `opened` is what Space selected, `picked` the picks
    /// after Ctrl+P.
    void openWithSpaceThenPick(QStringList &opened, QStringList &picked)
    {
        xKey(QStringLiteral("space"));
        ASSERT_TRUE(waitUntil([&] { return mode->UIMode() == kUIModeGroup; }));
        opened = selectedNames();
        xKey(QStringLiteral("ctrl+p"));
        ASSERT_TRUE(waitUntil([&] { return !pickedNames().isEmpty(); }));
        ASSERT_TRUE(waitUntilIdle());
        picked = pickedNames();
    }

    KTDuplicatesImagesModeController *mode = nullptr;
};

} // namespace

// Under a window system, with real keys and clicks: on the second similar group, a new accuracy
// chosen in its popover runs a new search; afterwards Space opens the group that holds the photo
// the user was on with one photo selected, and Ctrl+P picks that one photo alone.
TEST_F(KTSearchKeepsPlaceTest, SearchKeepsPlaceAccuracyChangedThenSpaceThenPickPicksOnePhoto)
{
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();

    ASSERT_NO_FATAL_FAILURE(launchOnBursts(23));
    xKey(QStringLiteral("ctrl+bracketright"));
    ASSERT_TRUE(waitUntil([&] { return mode->selectedGroupIndex() == 1; }));
    const QString onPhoto = QFileInfo(mode->imagesForSelectedGroup().first()->path()).fileName();

    ASSERT_NO_FATAL_FAILURE(chooseAccuracy(4));
    ASSERT_TRUE(waitUntil([&] { return selectedNames().contains(onPhoto); }))
        << "the group on screen does not hold the photo the user was on";

    QStringList opened;
    QStringList picked;
    ASSERT_NO_FATAL_FAILURE(openWithSpaceThenPick(opened, picked));
    ASSERT_EQ(opened.size(), 1) << qPrintable(opened.join(QLatin1Char(' ')));
    EXPECT_EQ(picked, opened);
}

// Under a window system, with real keys and clicks: on the third photo of a similar group, back in
// the grid of groups (G), a new accuracy runs a new search; the group that holds that photo stays
// selected, Space opens it on that photo and Ctrl+P picks it (Space opened it on its first photo,
// which Ctrl+P picked).
TEST_F(KTSearchKeepsPlaceTest, SearchKeepsPlaceOfThePhotoInsideTheGroupOpenedAgainWithSpace)
{
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();

    ASSERT_NO_FATAL_FAILURE(launchOnBursts(23));
    ASSERT_GE(mode->imagesForSelectedGroup().size(), 3);
    xKey(QStringLiteral("space"));
    ASSERT_TRUE(waitUntil([&] { return mode->UIMode() == kUIModeGroup; }));
    xKey(QStringLiteral("Right"));
    xKey(QStringLiteral("Right"));
    ASSERT_TRUE(waitUntil([&] { return mode->activeImageIndex() == 2; }));
    const QStringList onPhoto = selectedNames();
    ASSERT_EQ(onPhoto.size(), 1);
    xKey(QStringLiteral("g"));
    ASSERT_TRUE(waitUntil([&] { return mode->UIMode() == kUIModeGroups; }));

    ASSERT_NO_FATAL_FAILURE(chooseAccuracy(1));
    ASSERT_EQ(mode->UIMode(), kUIModeGroups);
    ASSERT_TRUE(mode->imagesForSelectedGroup().contains(image(onPhoto.first())))
        << "the group on screen does not hold the photo the user was on";

    QStringList opened;
    QStringList picked;
    ASSERT_NO_FATAL_FAILURE(openWithSpaceThenPick(opened, picked));
    EXPECT_EQ(opened, onPhoto);
    EXPECT_EQ(picked, onPhoto);
}

// Under a window system: the photo on screen in a similar group's single image is saved again in
// place; the catalogue reads it again, regroups and searches, and the view stays on the group that
// holds it, on that photo, where the next key acts.
TEST_F(KTSearchKeepsPlaceTest, SearchKeepsPlaceWhenThePhotoOnScreenIsOverwritten)
{
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();

    ASSERT_NO_FATAL_FAILURE(launchOnBursts(29));
    xKey(QStringLiteral("ctrl+bracketright"));
    xKey(QStringLiteral("ctrl+bracketright"));
    ASSERT_TRUE(waitUntil([&] { return mode->selectedGroupIndex() == 2; }));
    xKey(QStringLiteral("ctrl+3"));
    ASSERT_TRUE(waitUntil([&] { return mode->UIMode() == kUIModeImage; }));
    xKey(QStringLiteral("Right"));
    ASSERT_TRUE(waitUntil([&] { return mode->activeImageIndex() == 1; }));
    KTImageMO *photo = mode->imageView()->imageMO();
    ASSERT_NE(photo, nullptr);
    const QString name = QFileInfo(photo->path()).fileName();
    ASSERT_EQ(selectedNames(), QStringList{name});

    // Saved again in place: the same picture, written anew.
    const int searches = tasks.count(kTaskDidFinishNotification, kSearchDuplicatesTaskName);
    ASSERT_TRUE(saveAgainInPlace(photo->path()));
    ASSERT_TRUE(waitForTaskEnd(kSearchDuplicatesTaskName, searches + 1)) << "the photo was not read again";
    ASSERT_TRUE(waitUntilIdle());

    ASSERT_TRUE(waitUntil([&] { return selectedNames() == QStringList{name}; }))
        << "the view left the photo: " << qPrintable(selectedNames().join(QLatin1Char(' ')));
    EXPECT_EQ(mode->UIMode(), kUIModeImage);
    EXPECT_TRUE(mode->imagesForSelectedGroup().contains(image(name)));
    EXPECT_EQ(mode->imageView()->imageMO(), image(name));
    xKey(QStringLiteral("ctrl+p"));
    EXPECT_TRUE(waitUntil([&] { return pickedNames() == QStringList{name}; }));
}
