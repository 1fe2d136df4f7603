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
};

} // namespace

// Under a window system, with real keys and clicks: on the second similar group, a new accuracy
// chosen in its popover runs a new search; afterwards Space opens the group that holds the photo
// the user was on with one photo selected, and Ctrl+P picks that one photo alone.
TEST_F(KTSearchKeepsPlaceTest, SearchKeepsPlaceAccuracyChangedThenSpaceThenPickPicksOnePhoto)
{
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();

    const QString card = folder(QStringLiteral("Card"));
    KTSessionPhotos::writeBursts(card, 4, 2, 23);
    ASSERT_NO_FATAL_FAILURE(launchWithNewSession({card}));
    KTDuplicatesImagesModeController *mode = similarGroups();
    ASSERT_NE(mode, nullptr);
    ASSERT_EQ(mode->UIMode(), kUIModeGroups);
    ASSERT_GE(mode->numberOfGroupsInList(), 3);
    xKey(QStringLiteral("ctrl+bracketright"));
    ASSERT_TRUE(waitUntil([&] { return mode->selectedGroupIndex() == 1; }));
    const QString onPhoto = QFileInfo(mode->imagesForSelectedGroup().first()->path()).fileName();

    const int searches = tasks.count(kTaskDidFinishNotification, kSearchDuplicatesTaskName);
    clickOn(mode->controls().accuracyButton());
    KTAccuracyPopoverWindowController *popover = mode->accuracyControl().popover();
    ASSERT_TRUE(waitUntil([&] { return popover && popover->buttonForLevel(4)->isVisible(); }));
    clickOn(popover->buttonForLevel(4));
    ASSERT_TRUE(waitForTaskEnd(kSearchDuplicatesTaskName, searches + 1));
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(mode->accuracyLevel(), 4);
    ASSERT_TRUE(waitUntil([&] { return selectedNames().contains(onPhoto); }))
        << "the group on screen does not hold the photo the user was on";

    xKey(QStringLiteral("space"));
    ASSERT_TRUE(waitUntil([&] { return mode->UIMode() == kUIModeGroup; }));
    const QStringList opened = selectedNames();
    ASSERT_EQ(opened.size(), 1) << qPrintable(opened.join(QLatin1Char(' ')));
    xKey(QStringLiteral("ctrl+p"));
    ASSERT_TRUE(waitUntil([&] { return !pickedNames().isEmpty(); }));
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(pickedNames(), opened);
}

// Under a window system: the photo on screen in a similar group's single image is saved again in
// place; the catalogue reads it again, regroups and searches, and the view stays on the group that
// holds it, on that photo, where the next key acts.
TEST_F(KTSearchKeepsPlaceTest, SearchKeepsPlaceWhenThePhotoOnScreenIsOverwritten)
{
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();

    const QString card = folder(QStringLiteral("Card"));
    KTSessionPhotos::writeBursts(card, 4, 2, 29);
    ASSERT_NO_FATAL_FAILURE(launchWithNewSession({card}));
    KTDuplicatesImagesModeController *mode = similarGroups();
    ASSERT_NE(mode, nullptr);
    ASSERT_GE(mode->numberOfGroupsInList(), 3);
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
