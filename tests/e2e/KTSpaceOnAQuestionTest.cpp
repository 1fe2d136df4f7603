#include "KTMoveCutShortTest.h"

#include "KTFilesManager.h"
#include "KTImageMO.h"
#include "KTImageSourcesWindow.h"
#include "KTImageSourcesWindowController.h"
#include "KTImageStorage.h"
#include "KTMainWindowController.h"
#include "KTProgressWindowController.h"
#include "KTQuestionOnScreen.h"
#include "KTReadingClock.h"
#include "KTWindowSystem.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QWindow>

#include <vector>

namespace {

using KeyAtMoment = KTQuestionOnScreen::KeyAtMoment;

/// The review's keys, pressed at a photographer's pace.
const std::vector<KeyAtMoment> kReviewKeys = {
    {"space", 0}, {"Return", 250}, {"space", 450}, {"KP_Enter", 700}, {"Right", 900}, {"space", 1100},
};

class KTSpaceOnAQuestionTest : public KTMoveCutShortTest
{
};

} // namespace

// Under a real window system, the review's keys (Space, Return, Enter, an arrow) pressed at a
// photographer's pace while a move of the picks asks about a name already taken in the destination,
// before the user has had the moment to read it: none of them answers the question (its first
// button is Cancel, which stopped the move; Replace is next to it). A click on "Use unique names"
// answers it: the move goes on to its end, and the file that was there keeps its bytes.
TEST_F(KTSpaceOnAQuestionTest, TheNameQuestionOfAMoveTakesNoKeyOfTheReview)
{
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();
    // The keys come within the question's first moment however slow the machine: its clock waits.
    KTReadingClock reading;

    const QMap<QString, QByteArray> photos = writePhotos();
    const int total = int(photos.size());
    ASSERT_NO_FATAL_FAILURE(launchWithNewSession({card()}));
    ASSERT_NO_FATAL_FAILURE(pickEveryPhoto());
    const QString taken = QFileInfo(filesIn(card()).last()).fileName();
    const QString there = QDir(selects()).filePath(taken);
    const QByteArray earlier("an earlier file of that name");
    {
        QFile file(there);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    bool stayedUp = false;
    const auto question = std::make_shared<KTQuestionOnScreen>(
        alerts, [](const KTAlert &alert) { return alert.showsSuppressionButton; },
        [&](QMessageBox &box) {
            ASSERT_TRUE(waitUntilItHasTheKeyboard(box)) << "the question never had the keyboard";
            stayedUp = KTQuestionOnScreen::pressAtMoments(kReviewKeys, box);
            if (!stayedUp)
                return;
            QAbstractButton *unique =
                KTQuestionOnScreen::buttonTitled(box, KTFilesManager::tr("Use unique names"));
            ASSERT_NE(unique, nullptr);
            xClickAt(unique->mapToGlobal(unique->rect().center()));
        });
    const std::shared_ptr<KTAlertPresenter> scripted = KTAlertPresenter::install(question);
    ASSERT_NO_FATAL_FAILURE(startMovePicks());
    ASSERT_TRUE(waitUntil([&] { return question->asked() == 1; }, std::chrono::seconds(120)));
    ASSERT_TRUE(waitUntil([&] { return !mainWindow().progressWindowController()->isSheetShown(); },
                          std::chrono::seconds(120)));
    ASSERT_TRUE(waitUntilIdle());
    KTAlertPresenter::install(scripted);

    EXPECT_TRUE(stayedUp) << "a key of the review answered the question";
    EXPECT_EQ(question->asked(), 1);
    QFile file(there);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), earlier) << "the file that was there was replaced";
    EXPECT_TRUE(filesIn(card()).isEmpty()) << "the move stopped";
    EXPECT_EQ(filesIn(selects()).size(), total + 1);
    EXPECT_TRUE(QFileInfo::exists(KTFilesManager::uniqueNameCandidate(selects(), taken, 1)));
    ASSERT_TRUE(quit());
}

// Under a real window system, File > New Session (Ctrl+N) over a session with rejects, then the
// review's keys at a photographer's pace: the question about the rejects takes none of them in its
// first moment (its first button, Trash & Proceed, moves the rejects to the trash). Once read, the
// user tabs to Don't Trash and Return answers it. The sources window that opens then takes none of
// the review's keys either (Space pressed its Close).
TEST_F(KTSpaceOnAQuestionTest, NewSessionOverRejectsTakesNoKeyOfTheReview)
{
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();
    KTReadingClock reading;

    const QString shoot = folder(QStringLiteral("Shoot"));
    KTSessionPhotos::writeBursts(shoot, 2, 2, 17);
    ASSERT_NO_FATAL_FAILURE(launchWithNewSession({shoot}));
    press(Qt::Key_R, Qt::ControlModifier);
    const QStringList rejected = rejectedNames();
    ASSERT_FALSE(rejected.isEmpty());
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_TRUE(waitUntilItHasTheKeyboard(window()));

    bool stayedUp = false;
    bool answeredByReturn = false;
    const auto question = std::make_shared<KTQuestionOnScreen>(
        alerts,
        [](const KTAlert &alert) {
            return alert.buttons.contains(KTMainWindowController::tr("Trash & Proceed"));
        },
        [&](QMessageBox &box) {
            ASSERT_TRUE(waitUntilItHasTheKeyboard(box)) << "the question never had the keyboard";
            stayedUp = KTQuestionOnScreen::pressAtMoments(kReviewKeys, box);
            if (!stayedUp)
                return;
            reading.advance(KTReadingClock::readingTime() + 0.5);
            QAbstractButton *keep =
                KTQuestionOnScreen::buttonTitled(box, KTMainWindowController::tr("Don't Trash"));
            ASSERT_NE(keep, nullptr);
            KTQuestionOnScreen::pressAtMoments({{"Tab", 0}, {"Tab", 0}}, box);
            EXPECT_EQ(box.focusWidget(), keep) << "two Tabs moved elsewhere";
            if (box.focusWidget() == keep)
                answeredByReturn = !KTQuestionOnScreen::pressAtMoments({{"Return", 0}}, box);
            if (box.isVisible())
                xClickAt(keep->mapToGlobal(keep->rect().center()));
        });
    const std::shared_ptr<KTAlertPresenter> scripted = KTAlertPresenter::install(question);
    xKey(QStringLiteral("ctrl+n"));
    ASSERT_TRUE(
        waitUntil([&] { return question->asked() == 1 && mainWindow().isImageSourcesWindowVisible(); }));
    KTAlertPresenter::install(scripted);
    EXPECT_TRUE(stayedUp) << "a key of the review answered the question";
    EXPECT_TRUE(answeredByReturn) << "Return on Don't Trash did not answer the question once read";

    KTImageSourcesWindow &sourcesWindow = *sources().window();
    ASSERT_TRUE(waitUntilItHasTheKeyboard(sourcesWindow)) << "the sources window never had the keyboard";
    EXPECT_TRUE(
        KTQuestionOnScreen::pressAtMoments({{"space", 0}, {"Right", 200}, {"space", 400}}, sourcesWindow))
        << "a key of the review closed the sources window";
    EXPECT_TRUE(mainWindow().isImageSourcesWindowVisible());
    EXPECT_TRUE(sources().imageSources().isEmpty());
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(rejectedNames(), rejected) << "the rejects went";
    for (const QString &name : rejected)
        EXPECT_TRUE(QFileInfo::exists(QDir(shoot).filePath(name))) << "a reject was moved to the trash";
    ASSERT_TRUE(quit());
}
