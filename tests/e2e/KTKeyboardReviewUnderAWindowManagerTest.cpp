#include "KTEndToEndTest.h"

#include "KTBaseUIModeController.h"
#include "KTBurstFixture.h"
#include "KTImageView.h"
#include "KTMainWindow.h"
#include "KTMainWindowController.h"
#include "KTTasksNotifier.h"
#include "KTWindowSystem.h"

#include <QApplication>

namespace {

class KTKeyboardReviewTest : public KTEndToEndTest
{
};

} // namespace

// The same review under a real window system with a window manager, where a click moves the
// keyboard focus as it does for a user: the X server's pointer clicks and drags on the photo, its
// keyboard presses the arrows and the viewer's zoom keys. The test starts Xvfb and openbox itself
// and runs the application there in a process of its own; without them it is skipped.
TEST_F(KTKeyboardReviewTest, ClickAndDragOnThePhotoThenArrowsUnderAWindowManager)
{
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();

    KTBurstFixtureOptions options = KTSessionPhotos::burstOptions(2, 2, 43);
    options.width = 1800;
    options.height = 1200;
    const QString card = folder(QStringLiteral("Card"));
    KTSessionPhotos::writePhotos(makeBurstFixture(options), card);
    ASSERT_NO_FATAL_FAILURE(launchWithNewSession({card}));
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window(); }));
    ASSERT_TRUE(waitUntil([&] { return xActiveWindowId() == quint64(window().winId()); }));
    xKey(QStringLiteral("ctrl+3"));
    ASSERT_TRUE(waitUntil([&] { return activeMode().UIMode() == kUIModeImage; }));
    KTImageView *photo = activeMode().imageView();
    ASSERT_TRUE(waitUntil([&] { return photo->scalePercent().has_value(); }));
    const QStringList first = selectedNames();
    ASSERT_EQ(first.size(), 1);
    const QPoint middle = photo->mapToGlobal(photo->rect().center());
    const QPoint aside = middle - QPoint(120, 80);

    // A click, then the right arrow; a drag, then the left arrow.
    xClickAt(middle);
    xKey(QStringLiteral("Right"));
    ASSERT_TRUE(waitUntil([&] { return selectedNames() != first; })) << "the arrow after a click";
    const QStringList second = selectedNames();
    ASSERT_EQ(second.size(), 1);
    // Away from the click: a press where the click was, that soon after it, is a double click
    // (actual size). Nor does it end there: the next click's move would wait for ever.
    xDrag(aside, middle - QPoint(60, 40));
    xKey(QStringLiteral("Left"));
    EXPECT_TRUE(waitUntil([&] { return selectedNames() == first; })) << "the arrow after a drag";

    // The bare zoom keys, after a click: "+" zooms in, "1" shows the actual size, where a drag
    // pans the photo and the right arrow still moves on; "0" fits.
    xClickAt(middle);
    // Fitted once the photo's size is read (a larger photo than the window).
    ASSERT_TRUE(waitUntil([&] { return photo->scalePercent().value_or(100) < 100; }));
    const double fitted = *photo->scalePercent();
    xKey(QStringLiteral("plus"));
    ASSERT_TRUE(waitUntil([&] { return photo->scalePercent().value_or(0) > fitted; })) << "+ zooms in";
    xKey(QStringLiteral("1"));
    ASSERT_TRUE(waitUntil([&] { return photo->scalePercent().value_or(0) == 100; })) << "1: actual size";
    const QPointF anchor = photo->geometryInfo().anchorPoint;
    // Away from the click before: a press at its place within the double-click interval would be
    // a double click, which fits the photo.
    xDrag(middle + QPoint(60, 40), aside);
    EXPECT_TRUE(waitUntil([&] { return photo->geometryInfo().anchorPoint != anchor; })) << "a drag pans";
    xKey(QStringLiteral("Right"));
    EXPECT_TRUE(waitUntil([&] { return selectedNames() == second; })) << "the arrow while zoomed in";
    xClickAt(middle);
    xKey(QStringLiteral("0"));
    EXPECT_TRUE(waitUntil([&] { return photo->isFitToScreen(); })) << "0: fit";
}

// A relaunch that brings back a session in the single image, under a real window system: the
// check of the sources shows its progress sheet for a moment at launch, and afterwards the keys
// work without a click, the arrows and the window's own shortcuts alike.
TEST_F(KTKeyboardReviewTest, KeysWorkAfterARelaunchIntoTheSingleImageUnderAWindowManager)
{
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();

    if (launchNumber() == 2) {
        launch();
        ASSERT_TRUE(waitForTaskEnd(kValidateTaskName));
        ASSERT_TRUE(waitUntilIdle());
        ASSERT_TRUE(waitUntil([&] { return xActiveWindowId() == quint64(window().winId()); }));
        ASSERT_EQ(activeMode().UIMode(), kUIModeImage);
        const QStringList shown = selectedNames();
        ASSERT_EQ(shown.size(), 1);
        xKey(QStringLiteral("Right"));
        EXPECT_TRUE(waitUntil([&] { return selectedNames() != shown; })) << "the arrow after the relaunch";
        xKey(QStringLiteral("ctrl+1"));
        EXPECT_TRUE(waitUntil([&] { return activeMode().UIMode() == kUIModeGroups; })) << "Ctrl+1";
        return;
    }

    const QString card = folder(QStringLiteral("Card"));
    KTSessionPhotos::writeBursts(card, 2, 1, 17);
    ASSERT_NO_FATAL_FAILURE(launchWithNewSession({card}));
    ASSERT_TRUE(waitUntil([&] { return xActiveWindowId() == quint64(window().winId()); }));
    xKey(QStringLiteral("ctrl+3"));
    ASSERT_TRUE(waitUntil([&] { return activeMode().UIMode() == kUIModeImage; }));
    ASSERT_TRUE(quit());
    ASSERT_TRUE(launchAgain());
}
