#include "KTEndToEndTest.h"

#include "KTAlert.h"
#include "KTAnalysisGate.h"
#include "KTDuplicatesSeeker.h"
#include "KTImageStorage.h"
#include "KTMainWindow.h"
#include "KTMainWindowController.h"
#include "KTProgressWindowController.h"
#include "KTQuestionOnScreen.h"
#include "KTReadingClock.h"
#include "KTSessionFlow.h"
#include "KTSimilarFinder.h"
#include "KTTasksNotifier.h"
#include "KTWindowSystem.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>

#include <memory>

namespace {

class KTQuitDuringImportTest : public KTEndToEndTest
{
};

} // namespace

// Under a real window system: Ctrl+Q while a few hundred photos are analysed takes the window away
// at once and ends the program without waiting for the analysis, which the quit cancels (the test
// holds it, so a quit that waited would never end). The next start names the import that did not
// finish: Return and Space typed as it comes up answer nothing; once the user has read it, Return
// answers its first button, Import Again, which imports the folder again: the session holds every
// photo.
TEST_F(KTQuitDuringImportTest, QuitDuringImportEndsAtOnceAndTheNextStartTakesItUp)
{
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();

    const QString card = QDir(home()).filePath(QStringLiteral("Card"));
    if (launchNumber() == 2) {
        const int photos = int(QDir(card).entryList(QDir::Files).size());
        KTReadingClock reading;
        bool stayedUp = false;
        bool answeredByReturn = false;
        const auto question = std::make_shared<KTQuestionOnScreen>(
            alerts,
            [](const KTAlert &alert) {
                return alert.messageText == KTSessionFlow::unfinishedImportMessage();
            },
            [&](QMessageBox &box) {
                ASSERT_TRUE(waitUntilItHasTheKeyboard(box)) << "the question never had the keyboard";
                stayedUp = KTQuestionOnScreen::pressAtMoments({{"Return", 0}, {"space", 0}}, box);
                reading.advance(KTReadingClock::readingTime() + 0.5);
                answeredByReturn = stayedUp && !KTQuestionOnScreen::pressAtMoments({{"Return", 0}}, box);
                if (box.isVisible())
                    box.done(0);
            });
        const std::shared_ptr<KTAlertPresenter> scripted = KTAlertPresenter::install(question);
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_TRUE(waitUntil([&] { return question->asked() == 1; }, std::chrono::seconds(120)))
            << "the next start said nothing of the import that did not finish";
        ASSERT_TRUE(waitForTaskEnd(kLoadImagesTaskName, 1, std::chrono::seconds(600)));
        ASSERT_TRUE(waitUntilIdle());
        KTAlertPresenter::install(scripted);
        EXPECT_TRUE(stayedUp) << "a key typed as the question came up answered it";
        EXPECT_TRUE(answeredByReturn) << "Return did not answer the question once read";
        EXPECT_TRUE(alerts->shown().empty()) << alerts->shown().front().messageText.toStdString();
        EXPECT_EQ(catalogue().images().size(), photos);
        EXPECT_FALSE(catalogue().groups().isEmpty());
        EXPECT_FALSE(catalogue().hasUnfinishedImport());
        ASSERT_TRUE(quit());
        return;
    }

    QDir().mkpath(card);
    const int photos = int(KTSessionPhotos::writeBursts(card, 50, 80, 59).size());
    ASSERT_GE(photos, 250);
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(waitUntil([&] { return mainWindow().isImageSourcesWindowVisible(); }));
    auto *seeker = catalogue().findChild<KTDuplicatesSeeker *>();
    ASSERT_NE(seeker, nullptr);
    KTAnalysisGate gate(*seeker);
    ASSERT_NO_FATAL_FAILURE(addFoldersInSourcesWindow({card}));
    ASSERT_NO_FATAL_FAILURE(activateSourcesWindow());
    xKey(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil(
        [&] {
            return tasks.count(kTaskDidStartNotification, KTSimilarFinder::kAnalyzingPhase) == 1 &&
                   gate.held() > 0;
        },
        std::chrono::seconds(240)))
        << "the analysis did not begin";

    // Ctrl+Q where the keyboard is: on the progress sheet over the window.
    QWidget *sheet = mainWindow().progressWindowController()->window();
    ASSERT_TRUE(waitUntilItHasTheKeyboard(*sheet)) << "the progress sheet never had the keyboard";
    QElapsedTimer clock;
    clock.start();
    xKey(QStringLiteral("ctrl+q"));
    ASSERT_TRUE(waitUntil([&] { return seams->terminations() == 1; }))
        << "Ctrl+Q did not end the application";
    const qint64 asked = clock.elapsed();
    EXPECT_FALSE(window().isVisible()) << "the window stays while the application ends";
    const quint64 windowId = quint64(window().winId());
    EXPECT_TRUE(waitUntil([&] { return !xStackingOrder().contains(windowId); }))
        << "the window manager still shows the window";
    const qint64 windowGone = clock.elapsed();

    // The limit only guards against a hang: the held analysis ends only when cancelled.
    const bool ended = endAsTheProgramDoes(std::chrono::seconds(120));
    const qint64 end = clock.elapsed();
    report(QStringLiteral("Ctrl+Q during \"Analyzing Images\" of %1 photos: the application asked to end "
                          "after %2 ms, its window was gone after %3 ms, the program's end came after %4 ms")
               .arg(photos)
               .arg(asked)
               .arg(windowGone)
               .arg(end));
    EXPECT_TRUE(ended) << "the end waited for the analysis, which the quit did not cancel";
    EXPECT_TRUE(launchAgain());
}
