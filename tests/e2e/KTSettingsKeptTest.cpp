/*
 * Checks, across two launches, that custom similarity settings applied in the expert window
 * survive a relaunch. The first run builds a session, applies a matching level of 39.5 with a
 * minimum of 30, sees the accuracy button turn "Custom", then quits and launches again. The
 * relaunched run records what the settings window, the button and the seeker hold, changes the
 * time range, and records the seeker's level and the catalogue's accuracy level after that search.
 * It writes all of this to a file under the test home. The first run then compares that file with
 * one expected text.
 */
#include "KTEndToEndTest.h"

#include "KTAbstractButton.h"
#include "KTDuplicatesImagesModeController.h"
#include "KTDuplicatesSearchSettingsController.h"
#include "KTDuplicatesSeeker.h"
#include "KTImageStorage.h"
#include "KTMainWindowController.h"
#include "KTTasksNotifier.h"
#include "KTTimeRangePopoverWindowController.h"
#include "KTValueSlider.h"

#include <QApplication>
#include <QDir>
#include <QFile>

namespace {

class KTSettingsKeptTest : public KTEndToEndTest
{
protected:
    // Null whenever the active mode is not the similar-groups controller, so every caller asserts
    // non-null before using it.
    KTDuplicatesImagesModeController *similar() const
    {
        return dynamic_cast<KTDuplicatesImagesModeController *>(&activeMode());
    }
    // Both runs build the path from home(), so the first run reads back exactly the file the
    // relaunched run wrote.
    static QString stateFile() { return QDir(home()).filePath(QStringLiteral("second-launch.txt")); }
};

} // namespace

// Custom similarity settings applied from the expert window are those of the groups after a
// relaunch too: the window shows them (not the "normal" preset's), the accuracy button says
// "Custom", and a change of time range searches with them again instead of quietly with the
// preset's.
TEST_F(KTSettingsKeptTest, CustomSimilaritySettingsKeptAcrossARelaunch)
{
    // Branch taken only in the relaunched run. It records the state it finds and returns before
    // the first run's setup code.
    if (launchNumber() == 2) {
        launch();
        ASSERT_TRUE(waitForTaskEnd(kValidateTaskName));
        ASSERT_TRUE(waitUntilIdle());
        press(Qt::Key_S);
        ASSERT_NE(similar(), nullptr);
        KTDuplicatesSearchSettingsController &window = KTDuplicatesSearchSettingsController::sharedController();
        auto *seeker = catalogue().findChild<KTDuplicatesSeeker *>();
        ASSERT_NE(seeker, nullptr);
        QFile file(stateFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("window %1 %2\nbutton %3\nsearch %4\n")
                       .arg(window.matchingLevel())
                       .arg(window.minimumMatchingLevel())
                       .arg(similar()->controls().accuracyButton()->title())
                       .arg(seeker->manualSearchSettings().overalMatchingLevel)
                       .toUtf8());
        // A time range chosen now searches with the custom settings.
        const int searches = tasks.count(kTaskDidFinishNotification, kSearchDuplicatesTaskName);
        // A popover built off-screen with the default ranges and set to 600, then handed to the
        // control's done handler as if the user had finished choosing. This drives a time-range
        // search without any real clicks.
        KTTimeRangePopoverWindowController popover(KTTimeRangePopoverWindowController::defaultTimeRanges(),
                                                   KTTimeRangePopoverWindowController::defaultTimeRangesStrings());
        popover.setTimeRange(600);
        similar()->timeRangeControl().timeRangePopoverDidDone(&popover);
        // Waiting for the count to pass its earlier value keeps a search that had already finished
        // from satisfying the wait.
        ASSERT_TRUE(waitForTaskEnd(kSearchDuplicatesTaskName, searches + 1));
        file.write(QStringLiteral("after %1 %2\n")
                       .arg(seeker->manualSearchSettings().overalMatchingLevel)
                       .arg(catalogue().accuracyLevel().toInt())
                       .toUtf8());
        return;
    }

    const QString card = folder(QStringLiteral("Card"));
    KTSessionPhotos::writeBursts(card, 3, 2, 19);
    ASSERT_NO_FATAL_FAILURE(launchWithNewSession({card}));
    press(Qt::Key_S);
    ASSERT_NE(similar(), nullptr);
    EXPECT_EQ(similar()->controls().accuracyButton()->title(), QStringLiteral("Normal"));

    // The expert window, opened from the mode, with a low matching level and a lower minimum.
    similar()->onShowSearchSettings(nullptr);
    KTDuplicatesSearchSettingsController &window = KTDuplicatesSearchSettingsController::sharedController();
    window.minimumMatchingLevelSlider()->setDoubleValue(30);
    window.matchingLevelSlider()->setDoubleValue(39.5);
    const int searches = tasks.count(kTaskDidFinishNotification, kSearchDuplicatesTaskName);
    click(window.applyButton());
    ASSERT_TRUE(waitForTaskEnd(kSearchDuplicatesTaskName, searches + 1));
    ASSERT_TRUE(waitUntilIdle());
    window.close();
    // Qualified with this because the local reference named window hides the fixture's window()
    // member.
    this->window().activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &this->window(); }));
    EXPECT_EQ(similar()->controls().accuracyButton()->title(), QStringLiteral("Custom"));

    ASSERT_TRUE(quit());
    ASSERT_TRUE(launchAgain());
    QFile file(stateFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Each line must show 39.5, the minimum must be 30, and the catalogue's accuracy level must
    // read 0 after the time-range search.
    EXPECT_EQ(file.readAll().toStdString(), "window 39.5 30\nbutton Custom\nsearch 39.5\nafter 39.5 0\n");
}
