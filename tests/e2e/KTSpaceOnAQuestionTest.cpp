#include "KTMoveCutShortTest.h"

#include "KTFilesManager.h"
#include "KTImageMO.h"
#include "KTImageSourcesWindow.h"
#include "KTImageSourcesWindowController.h"
#include "KTImageStorage.h"
#include "KTMainWindowController.h"
#include "KTProgressWindowController.h"
#include "KTQuestionOnScreen.h"
#include "KTWindowSystem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QWindow>

#include <vector>

namespace {

/// Counts the keys a window of the application received (each pressed and released).
class KeyCounter : public QObject
{
public:
    explicit KeyCounter(QWindow *window) { window->installEventFilter(this); }
    int released = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyRelease)
            ++released;
        return QObject::eventFilter(watched, event);
    }
};

/// A key a photographer presses, in xdotool's name, at a moment (milliseconds) after `clock` began.
struct KeyAtMoment
{
    const char *key;
    int moment;
};

/// The review's keys, pressed at a photographer's pace.
const std::vector<KeyAtMoment> kReviewKeys = {
    {"space", 0}, {"Return", 250}, {"space", 450}, {"KP_Enter", 700}, {"Right", 900}, {"space", 1100},
};

/// Presses `keys` with real key events at their moments, each once the window `shown` (its own
/// widget) has received the one before; stops when the window went. Answers whether it is still up.
bool pressAtMoments(const std::vector<KeyAtMoment> &keys, QWidget &shown)
{
    const QPointer<QWidget> window(&shown);
    KeyCounter counter(shown.windowHandle());
    QElapsedTimer clock;
    clock.start();
    int pressed = 0;
    for (const KeyAtMoment &key : keys) {
        // The user's pace, not a wait for the application.
        (void)waitUntil([&] { return clock.elapsed() >= key.moment; }, std::chrono::seconds(10));
        xKey(QString::fromLatin1(key.key));
        ++pressed;
        if (!waitUntil([&] { return counter.released >= pressed || !window || !window->isVisible(); }))
            ADD_FAILURE() << key.key << " never reached the window";
        drainMainQueue();
        if (!window || !window->isVisible())
            return false;
    }
    return true;
}

/// The button of `box` titled `title`; fails the test when there is none.
QAbstractButton *buttonTitled(QMessageBox &box, const QString &title)
{
    for (QAbstractButton *button : box.buttons()) {
        if (button->text() == QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")))
            return button;
    }
    ADD_FAILURE() << "no button " << title.toStdString();
    return nullptr;
}

/// Waits until `window` has the keyboard, in the application and for the window manager.
bool waitUntilItHasTheKeyboard(QWidget &window)
{
    return waitUntil([&] {
        return QApplication::activeWindow() == &window && xActiveWindowId() == quint64(window.winId());
    });
}

class KTSpaceOnAQuestionTest : public KTMoveCutShortTest
{
};

} // namespace

// Under a real window system, the review's keys (Space, Return, Enter, an arrow) pressed at a
// photographer's pace while a move of the picks asks about a name already taken in the destination:
// none of them answers the question (its first button is Cancel, which stopped the move; Replace is
// next to it). A click on "Use unique names" answers it: the move goes on to its end, and the file
// that was there keeps its bytes.
TEST_F(KTSpaceOnAQuestionTest, TheNameQuestionOfAMoveTakesNoKeyOfTheReview)
{
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();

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
            stayedUp = pressAtMoments(kReviewKeys, box);
            if (!stayedUp)
                return;
            QAbstractButton *unique = buttonTitled(box, KTFilesManager::tr("Use unique names"));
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
// review's keys at a photographer's pace: the question about the rejects takes none of them (its
// first button, Trash & Proceed, moved the rejects to the trash); a click on Don't Trash answers
// it. The sources window that opens then takes none either (Space pressed its Close).
TEST_F(KTSpaceOnAQuestionTest, NewSessionOverRejectsTakesNoKeyOfTheReview)
{
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();

    const QString shoot = folder(QStringLiteral("Shoot"));
    KTSessionPhotos::writeBursts(shoot, 2, 2, 17);
    ASSERT_NO_FATAL_FAILURE(launchWithNewSession({shoot}));
    press(Qt::Key_R, Qt::ControlModifier);
    const QStringList rejected = rejectedNames();
    ASSERT_FALSE(rejected.isEmpty());
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_TRUE(waitUntilItHasTheKeyboard(window()));

    bool stayedUp = false;
    const auto question = std::make_shared<KTQuestionOnScreen>(
        alerts,
        [](const KTAlert &alert) {
            return alert.buttons.contains(KTMainWindowController::tr("Trash & Proceed"));
        },
        [&](QMessageBox &box) {
            ASSERT_TRUE(waitUntilItHasTheKeyboard(box)) << "the question never had the keyboard";
            stayedUp = pressAtMoments(kReviewKeys, box);
            if (!stayedUp)
                return;
            QAbstractButton *keep = buttonTitled(box, KTMainWindowController::tr("Don't Trash"));
            ASSERT_NE(keep, nullptr);
            xClickAt(keep->mapToGlobal(keep->rect().center()));
        });
    const std::shared_ptr<KTAlertPresenter> scripted = KTAlertPresenter::install(question);
    xKey(QStringLiteral("ctrl+n"));
    ASSERT_TRUE(
        waitUntil([&] { return question->asked() == 1 && mainWindow().isImageSourcesWindowVisible(); }));
    KTAlertPresenter::install(scripted);
    EXPECT_TRUE(stayedUp) << "a key of the review answered the question";

    KTImageSourcesWindow &sourcesWindow = *sources().window();
    ASSERT_TRUE(waitUntilItHasTheKeyboard(sourcesWindow)) << "the sources window never had the keyboard";
    EXPECT_TRUE(pressAtMoments({{"space", 0}, {"Right", 200}, {"space", 400}}, sourcesWindow))
        << "a key of the review closed the sources window";
    EXPECT_TRUE(mainWindow().isImageSourcesWindowVisible());
    EXPECT_TRUE(sources().imageSources().isEmpty());
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(rejectedNames(), rejected) << "the rejects went";
    for (const QString &name : rejected)
        EXPECT_TRUE(QFileInfo::exists(QDir(shoot).filePath(name))) << "a reject was moved to the trash";
    ASSERT_TRUE(quit());
}
