#include "KTMoveCutShortTest.h"

#include "KTFilesManager.h"
#include "KTImageDecisions.h"
#include "KTImageView.h"
#include "KTMainWindowCommands.h"
#include "KTMainWindow.h"
#include "KTMainWindowController.h"
#include "KTProgressWindowController.h"
#include "KTQuestionOnScreen.h"
#include "KTReadingClock.h"
#include "KTTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include <functional>
#include <memory>
#include <string>

namespace {

class KTEscapeCancelsTest : public KTMoveCutShortTest
{
};

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each question that has a Cancel or a No (the rejects before a new session, the move of the picks,
// whose No cancels it, a name already taken in the move's folder, and the reject of every photo at a
// location) takes Escape as its Cancel, as the desktop's questions do: at 0.1 s, before its other
// keys answer anything, and at 1.5 s, once they do. Nothing else happens: the sources window stays
// shut and the rejects stay, no photo moves, the move stops at the name taken, whose file keeps its
// bytes, and no photo is rejected.
TEST_F(KTEscapeCancelsTest, EscapeCancelsEveryQuestionWithACancel)
{
    writePhotos();
    ASSERT_NO_FATAL_FAILURE(launchWithNewSession({card()}));
    ASSERT_NO_FATAL_FAILURE(pickEveryPhoto());
    press(Qt::Key_R, Qt::ControlModifier);
    const QStringList rejected = rejectedNames();
    ASSERT_EQ(rejected.size(), 1);
    QStringList picked = pickedNames();
    ASSERT_FALSE(picked.isEmpty());
    // A file in the move's folder under the name of a pick.
    const QString there = QDir(selects()).filePath(picked.last());
    const QByteArray earlier("an earlier file of that name");
    {
        QFile file(there);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    KTModeShareActions::setFolderPanel(
        [](QWidget *, qsizetype, bool, std::function<void(const QString &)> done) { done(selects()); });
    const QStringList cardBefore = filesIn(card());
    const auto movePicks = [&] {
        press(Qt::Key_P);
        press(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    };

    const struct
    {
        const char *name;
        std::function<bool(const KTAlert &)> isIt;
        std::function<void()> ask;
        QString cancel;
        std::function<void()> checkNothingElse;
    } questions[] = {
        {"the rejects question",
         [](const KTAlert &alert) {
             return alert.buttons.contains(KTMainWindowController::tr("Trash & Proceed"));
         },
         [&] { press(Qt::Key_N, Qt::ControlModifier); }, KTMainWindowController::tr("Cancel"),
         [&] {
             EXPECT_FALSE(mainWindow().isImageSourcesWindowVisible());
             EXPECT_EQ(rejectedNames(), rejected);
             EXPECT_EQ(filesIn(card()), cardBefore);
         }},
        {"the move question",
         [](const KTAlert &alert) { return alert.buttons.contains(KTMainWindowCommands::tr("No")); },
         movePicks, KTMainWindowCommands::tr("No"),
         [&] {
             EXPECT_FALSE(mainWindow().progressWindowController()->isSheetShown());
             EXPECT_EQ(filesIn(card()), cardBefore);
             EXPECT_EQ(filesIn(selects()), QStringList{there});
         }},
        {"the name-clash question", [](const KTAlert &alert) { return alert.showsSuppressionButton; },
         // Its move question goes to the scripted answers: Yes.
         movePicks, KTFilesManager::tr("Cancel"),
         [&] {
             EXPECT_FALSE(mainWindow().progressWindowController()->isSheetShown());
             EXPECT_EQ(contentOf(there), earlier) << "the file there was replaced";
             EXPECT_TRUE(QFileInfo::exists(QDir(card()).filePath(picked.last()))) << "the pick moved";
             EXPECT_FALSE(QFileInfo::exists(KTFilesManager::uniqueNameCandidate(selects(), picked.last(), 1)))
                 << "the pick moved under a unique name";
         }},
        {"the question before rejecting every photo at a location",
         [](const KTAlert &alert) { return alert.messageText.contains(QStringLiteral("will be rejected")); },
         [&] {
             // The viewer's menu item, as a right click on the photo offers it.
             press(Qt::Key_T);
             press(Qt::Key_3, Qt::ControlModifier);
             KTImageView *viewer = activeMode().imageView();
             ASSERT_NE(viewer, nullptr);
             const std::unique_ptr<QMenu> menu(viewer->menuForEvent(viewer->rect().center()));
             ASSERT_NE(menu, nullptr);
             auto *item = menu->findChild<QAction *>(QStringLiteral("deleteSimilarImagesAtSamePath"));
             ASSERT_NE(item, nullptr);
             ASSERT_TRUE(item->isEnabled());
             item->trigger();
         },
         KTImageDecisions::tr("No"), [&] { EXPECT_EQ(rejectedNames(), rejected) << "photos were rejected"; }},
    };
    for (const auto &question : questions) {
        for (const double moment : {0.1, 1.5}) {
            SCOPED_TRACE(std::string(question.name) + " at " + std::to_string(moment) + " s");
            KTReadingClock reading;
            bool closedByEscape = false;
            QString answered;
            const auto onScreen =
                std::make_shared<KTQuestionOnScreen>(alerts, question.isIt, [&](QMessageBox &box) {
                    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
                    drainMainQueue();
                    reading.advance(moment);
                    // To whatever has the keyboard, as the window system hands a key.
                    QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Escape);
                    QCoreApplication::processEvents();
                    closedByEscape = !box.isVisible();
                    if (QAbstractButton *clicked = box.clickedButton())
                        answered = clicked->text();
                    // The question must end whatever the key did: its Cancel, clicked.
                    if (box.isVisible())
                        QTest::mouseClick(KTQuestionOnScreen::buttonTitled(box, question.cancel),
                                          Qt::LeftButton);
                });
            const std::shared_ptr<KTAlertPresenter> scripted = KTAlertPresenter::install(onScreen);
            question.ask();
            EXPECT_TRUE(
                waitUntil([&] { return onScreen->asked() == 1 && !QApplication::activeModalWidget(); }));
            // Offscreen no window manager gives the keyboard back to the window under the question.
            window().activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&window()));
            ASSERT_TRUE(waitUntilIdle());
            KTAlertPresenter::install(scripted);
            EXPECT_TRUE(closedByEscape) << "Escape left the question up";
            EXPECT_EQ(answered.toStdString(), question.cancel.toStdString());
            question.checkNothingElse();
        }
    }
    ASSERT_TRUE(quit());
}
