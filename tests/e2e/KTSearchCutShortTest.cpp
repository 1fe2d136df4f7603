#include "KTMoveCutShortTest.h"

#include "KTAbstractButton.h"
#include "KTDuplicatesImagesModeController.h"
#include "KTDuplicatesSearchSettingsController.h"
#include "KTDuplicatesSeeker.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTMainWindow.h"
#include "KTSimilarGroupsControls.h"
#include "KTTasksNotifier.h"
#include "KTUnfinishedSearch.h"
#include "KTUserDefaults.h"
#include "KTValueSlider.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

/// Set in the process that runs the session and is killed.
const char kKilledVariable[] = "VS_SEARCH_KILLED";

class KTSearchCutShortTest : public KTMoveCutShortTest
{
protected:
    KTDuplicatesImagesModeController *similar() const
    {
        return dynamic_cast<KTDuplicatesImagesModeController *>(&activeMode());
    }

    /// The similar groups the review shows, each as its file names, one group a line, sorted.
    QString partition() const
    {
        QStringList groups;
        for (const KTSimilarGroupRecord &record : similar()->grouppedImages()) {
            QStringList names;
            for (const KTImageMO *image : record.images.records())
                names.append(QFileInfo(image->path()).fileName());
            names.sort();
            groups.append(names.join(QLatin1Char(' ')));
        }
        groups.sort();
        return groups.join(QLatin1Char('\n'));
    }

    /// The file that keeps the groups the killed session showed before its search.
    static QString groupsBeforeFile() { return QDir(home()).filePath(QStringLiteral("groups-before.txt")); }

    /// Similarity Settings opened from the similar groups, a larger picture and a stricter
    /// matching level set, and Apply.
    void applyTheNewSettings()
    {
        similar()->onShowSearchSettings(nullptr);
        KTDuplicatesSearchSettingsController &window =
            KTDuplicatesSearchSettingsController::sharedController();
        // The slider counts in steps of two pixels: 44 px.
        window.imageSizeSlider()->setDoubleValue(22);
        window.matchingLevelSlider()->setDoubleValue(99);
        click(window.applyButton());
    }

    /// The search with the settings the mode shows, run to its end.
    void searchWithTheSettingsShown()
    {
        const int searches = tasks.count(kTaskDidFinishNotification, kSearchDuplicatesTaskName);
        catalogue().findImagesDuplicatesWithSimilarityLevel(similar()->accuracyLevel(),
                                                            similar()->timeRange());
        ASSERT_TRUE(waitForTaskEnd(kSearchDuplicatesTaskName, searches + 1));
        ASSERT_TRUE(waitUntilIdle());
    }

    /// The session: its groups in the store, then new settings applied and the program killed
    /// during "Analyzing Images", once the settings shown have reached the disk (as they do
    /// within a second).
    void runTheSessionUntilTheKill()
    {
        KTSessionPhotos::writeBursts(card(), 4, 4, 23);
        ASSERT_NO_FATAL_FAILURE(launchWithNewSession({card()}));
        press(Qt::Key_S);
        ASSERT_NE(similar(), nullptr);
        ASSERT_TRUE(waitUntil([&] { return !catalogue().hasChanges(); }));
        QFile file(groupsBeforeFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(partition().toUtf8());
        file.close();
        report(QStringLiteral("groups before: %1").arg(partition().count(QLatin1Char('\n')) + 1));

        auto *seeker = catalogue().findChild<KTDuplicatesSeeker *>();
        ASSERT_NE(seeker, nullptr);
        seeker->setProgressHook([](const QString &phase, double) {
            if (phase != QStringLiteral("Analyzing Images"))
                return;
            KTUserDefaults::standardUserDefaults().flush();
            killThisProcess();
        });
        applyTheNewSettings();
        ASSERT_TRUE(waitForTaskEnd(kSearchDuplicatesTaskName));
    }
};

} // namespace

// Similarity Settings: a larger picture, Apply, and the program is killed (SIGKILL) during
// "Analyzing Images". The next start shows the settings of the groups it shows: a full search with
// the settings shown gives the same groups (while the settings cut short give others), and it says
// that the last similarity search did not finish.
TEST_F(KTSearchCutShortTest, SearchCutShortByAKillShowsTheGroupsOfTheSettingsShownAndSaysSo)
{
    if (qEnvironmentVariableIsSet(kKilledVariable)) {
        ASSERT_NO_FATAL_FAILURE(runTheSessionUntilTheKill());
        ADD_FAILURE() << "the search ended without the kill";
        return;
    }
    if (launchNumber() == 2) {
        launch();
        ASSERT_TRUE(waitForTaskEnd(kValidateTaskName));
        ASSERT_TRUE(waitUntilIdle());
        QStringList told;
        for (const KTAlert &alert : alerts->shown())
            told.append(alert.messageText);
        EXPECT_EQ(told, QStringList{KTUnfinishedSearch::message()});
        press(Qt::Key_S);
        ASSERT_NE(similar(), nullptr);
        EXPECT_EQ(similar()->accuracyLevel(), 3);
        EXPECT_EQ(similar()->controls().accuracyButton()->title(), QStringLiteral("Normal"));
        const QString shown = partition();
        QFile before(groupsBeforeFile());
        ASSERT_TRUE(before.open(QIODevice::ReadOnly));
        EXPECT_EQ(shown.toStdString(), before.readAll().toStdString());

        ASSERT_NO_FATAL_FAILURE(searchWithTheSettingsShown());
        EXPECT_EQ(partition().toStdString(), shown.toStdString());

        const int searches = tasks.count(kTaskDidFinishNotification, kSearchDuplicatesTaskName);
        applyTheNewSettings();
        ASSERT_TRUE(waitForTaskEnd(kSearchDuplicatesTaskName, searches + 1));
        ASSERT_TRUE(waitUntilIdle());
        EXPECT_NE(partition().toStdString(), shown.toStdString()) << "the settings cut short group alike";
        KTDuplicatesSearchSettingsController::sharedController().close();
        window().activateWindow();
        ASSERT_TRUE(
            waitUntil([&] { return QApplication::activeWindow() == static_cast<QWidget *>(&window()); }));
        ASSERT_TRUE(quit());
        return;
    }

    // The session runs in a process of its own over this home, and dies there.
    ASSERT_NO_FATAL_FAILURE(runInAProcessThatIsKilled(kKilledVariable, QStringLiteral("1")));
    EXPECT_TRUE(launchAgain());
}
