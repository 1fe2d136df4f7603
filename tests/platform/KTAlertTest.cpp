#include "KTAlert.h"

#include "KTReadingClock.h"
#include "KTTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// The message box shows every title as written, an ampersand included (no underlined access key
// in its place), and the button clicked answers its own code.
TEST(KTAlertTest, TheMessageBoxShowsAmpersandsInTitlesAndAnswersTheButtonClicked)
{
    const auto previous = KTAlertPresenter::install(nullptr);
    KTAlert alert;
    alert.messageText = QStringLiteral("There are 2 images in the Rejects.");
    alert.buttons = {QStringLiteral("Trash & Proceed"), QStringLiteral("Don't Trash"),
                     QStringLiteral("Cancel")};
    alert.buttonCodes = KTAlert::ButtonCodes::Classic;
    alert.showsSuppressionButton = true;
    alert.suppressionButtonTitle = QStringLiteral("Flags & all");

    QStringList shown;
    QString checkText;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        QAbstractButton *proceed = nullptr;
        for (QAbstractButton *button : box->buttons()) {
            shown.append(button->text());
            if (button->text().startsWith(QStringLiteral("Trash")))
                proceed = button;
        }
        checkText = box->checkBox() ? box->checkBox()->text() : QString();
        if (proceed)
            proceed->click();
        else
            box->done(0);
    });
    const KTAlertResponse response = KTAlertPresenter::shared().runModal(alert);
    KTAlertPresenter::install(previous);

    shown.sort();
    // "&&" is how a button text says "a literal ampersand".
    EXPECT_EQ(shown, (QStringList{"Cancel", "Don't Trash", "Trash && Proceed"}));
    EXPECT_EQ(checkText, QStringLiteral("Flags && all"));
    EXPECT_EQ(response.returnCode, KTAlert::kDefaultReturn);
}

namespace {

/// Which button a message box answers after the user's keys.
enum class Answer
{
    /// None: the box is still up.
    Nothing,
    /// The button the Tab keys moved the focus to.
    TabbedButton,
    /// The last button, which the user clicked.
    ClickedButton,
    /// The first button.
    FirstButton,
};

/// Stands for a click on the last button among the keys of a case.
constexpr Qt::Key kClickLast = Qt::Key_unknown;

struct KeysCase
{
    const char *name;
    std::vector<Qt::Key> keys;
    /// With one, two and three buttons.
    Answer answers[3];
};

void PrintTo(const KeysCase &keysCase, std::ostream *out)
{
    *out << keysCase.name;
}

/// The alerts of one, two and three buttons that the program asks: a notice, a question at
/// start, and the question of a name already taken (with its check box).
KTAlert alertWithButtons(int count)
{
    KTAlert alert;
    alert.messageText = QStringLiteral("A question");
    if (count == 1)
        return KTAlert::withButtons(alert.messageText, {}, {QStringLiteral("OK")});
    if (count == 2)
        return KTAlert::withButtons(alert.messageText, {},
                                    {QStringLiteral("Import Again"), QStringLiteral("New Session")});
    alert = KTAlert::withButtons(
        alert.messageText, {},
        {QStringLiteral("Cancel"), QStringLiteral("Replace"), QStringLiteral("Use unique names")},
        KTAlert::ButtonCodes::Classic);
    alert.showsSuppressionButton = true;
    return alert;
}

class KTAlertKeysTest : public ::testing::TestWithParam<std::tuple<int, KeysCase>>
{
};

} // namespace

// Once the user has had a moment to read a question: Return answers its first button (Enter on
// the keypad too), Space answers nothing (the default button has no focus), a button takes both
// once the user has moved to it with Tab, a click answers as ever, and Escape answers only the one
// button of a notice. The check box is never ticked by a key that was not aimed at it.
TEST_P(KTAlertKeysTest, OnceReadReturnAnswersTheFirstButtonAndTabbedKeysTheirButton)
{
    const auto [count, keysCase] = GetParam();
    const KTAlert alert = alertWithButtons(count);
    const auto previous = KTAlertPresenter::install(nullptr);
    KTReadingClock clock;

    bool stillUp = false;
    int tabbed = -1;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(box));
        drainMainQueue();
        clock.advance(1.5);
        const QList<QAbstractButton *> buttons = box->buttons();
        for (const Qt::Key key : keysCase.keys) {
            if (key == kClickLast) {
                QTest::mouseClick(buttons.last(), Qt::LeftButton);
                break;
            }
            // To whatever has the keyboard, as the window system hands a key.
            QTest::keyClick(static_cast<QWidget *>(nullptr), key);
            QCoreApplication::processEvents();
            if (key == Qt::Key_Tab)
                tabbed = int(buttons.indexOf(qobject_cast<QAbstractButton *>(box->focusWidget())));
            if (!box->isVisible())
                break;
        }
        stillUp = box->isVisible();
        if (stillUp)
            QTest::mouseClick(buttons.last(), Qt::LeftButton);
    });
    const KTAlertResponse response = KTAlertPresenter::shared().runModal(alert);
    KTAlertPresenter::install(previous);

    const int last = count - 1;
    switch (keysCase.answers[count - 1]) {
    case Answer::Nothing:
        EXPECT_TRUE(stillUp) << "a key answered";
        EXPECT_EQ(response.returnCode, alert.returnCodeForButton(last));
        break;
    case Answer::TabbedButton:
        EXPECT_FALSE(stillUp);
        ASSERT_GE(tabbed, 0) << "Tab moved to no button";
        EXPECT_EQ(response.returnCode, alert.returnCodeForButton(tabbed));
        break;
    case Answer::ClickedButton:
        EXPECT_FALSE(stillUp);
        EXPECT_EQ(response.returnCode, alert.returnCodeForButton(last));
        break;
    case Answer::FirstButton:
        EXPECT_FALSE(stillUp);
        EXPECT_EQ(response.returnCode, alert.returnCodeForButton(0));
        break;
    }
    EXPECT_FALSE(response.suppressionChecked);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KTAlertKeysTest,
    ::testing::Combine(
        ::testing::Values(1, 2, 3),
        ::testing::Values(
            KeysCase{
                "Space", {Qt::Key_Space, Qt::Key_Space}, {Answer::Nothing, Answer::Nothing, Answer::Nothing}},
            KeysCase{
                "Return", {Qt::Key_Return}, {Answer::FirstButton, Answer::FirstButton, Answer::FirstButton}},
            KeysCase{
                "Enter", {Qt::Key_Enter}, {Answer::FirstButton, Answer::FirstButton, Answer::FirstButton}},
            KeysCase{"ArrowsAndSpaceThenReturn",
                     {Qt::Key_Right, Qt::Key_Space, Qt::Key_Down, Qt::Key_Return},
                     {Answer::FirstButton, Answer::FirstButton, Answer::FirstButton}},
            KeysCase{"TabThenSpace",
                     {Qt::Key_Tab, Qt::Key_Space},
                     {Answer::TabbedButton, Answer::TabbedButton, Answer::TabbedButton}},
            KeysCase{"TabThenReturn",
                     {Qt::Key_Tab, Qt::Key_Return},
                     {Answer::TabbedButton, Answer::TabbedButton, Answer::TabbedButton}},
            KeysCase{"TabTwiceThenSpace",
                     {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space},
                     {Answer::TabbedButton, Answer::TabbedButton, Answer::TabbedButton}},
            KeysCase{
                "Click", {kClickLast}, {Answer::ClickedButton, Answer::ClickedButton, Answer::ClickedButton}},
            KeysCase{"Escape", {Qt::Key_Escape}, {Answer::FirstButton, Answer::Nothing, Answer::Nothing}})),
    [](const ::testing::TestParamInfo<std::tuple<int, KeysCase>> &info) {
        return std::string(std::get<1>(info.param).name) + "With" + std::to_string(std::get<0>(info.param)) +
               "Buttons";
    });

namespace {

/// What the keys of a case pressed on a question or a notice.
enum class Pressed
{
    Nothing,
    /// The first button, the one Return answers.
    DefaultButton,
    /// The last button, which the Tab keys of the case moved to.
    TabbedButton,
};

/// Stands for Tab pressed until the last button has the focus (twice on a question of two
/// buttons, so the button is not the default one).
constexpr QKeyCombination kTabToTheLastButton(Qt::Key_unknown);

struct Moment
{
    const char *name;
    double seconds;
};

/// What the keys of an alert's buttons pressed `seconds` after it got the keyboard, and whether
/// its first button looked the default when the keys came; the box is closed either way.
struct Outcome
{
    bool stillUp = false;
    int code = 0;
    int tabbed = -1;
    bool looksDefault = false;
    bool aButtonHadTheFocus = false;
};

Outcome pressAfter(const KTAlert &alert, double seconds, const std::vector<QKeyCombination> &keys)
{
    const auto previous = KTAlertPresenter::install(nullptr);
    KTReadingClock clock;
    Outcome outcome;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(box));
        drainMainQueue();
        clock.advance(seconds);
        const QList<QAbstractButton *> buttons = box->buttons();
        outcome.looksDefault = qobject_cast<QPushButton *>(buttons.first())->isDefault();
        for (const QKeyCombination key : keys) {
            const int tabs = key == kTabToTheLastButton ? int(buttons.size()) : 0;
            for (int tab = 0; tab < tabs; ++tab)
                QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Tab);
            if (tabs > 0) {
                QCoreApplication::processEvents();
                outcome.tabbed = int(buttons.indexOf(qobject_cast<QAbstractButton *>(box->focusWidget())));
                outcome.aButtonHadTheFocus = outcome.tabbed >= 0;
                continue;
            }
            // To whatever has the keyboard, as the window system hands a key.
            QTest::keyClick(static_cast<QWidget *>(nullptr), key.key(), key.keyboardModifiers());
            QCoreApplication::processEvents();
            if (!box->isVisible())
                break;
        }
        outcome.stillUp = box->isVisible();
        if (outcome.stillUp)
            box->done(0);
    });
    outcome.code = KTAlertPresenter::shared().runModal(alert).returnCode;
    KTAlertPresenter::install(previous);
    return outcome;
}

} // namespace

// A question and a notice come up while the user types for the window below. For their first
// moment with the keyboard no key answers them, Tab moves to no button, and the first button does
// not yet look the default; keys typed for the review are lost there. Once read, Return answers the
// first button, now drawn as the default, or the button the user moved to with Tab; Space answers
// only the latter. With Ctrl held (Ctrl+Return resolves a group) neither answers, at any time.
TEST(KTAlertTest, ReturnOnceTheQuestionIsRead)
{
    using K = QKeyCombination;
    const QKeyCombination ctrlReturn(Qt::ControlModifier, Qt::Key_Return);
    const QKeyCombination ctrlSpace(Qt::ControlModifier, Qt::Key_Space);
    const struct
    {
        const char *keys;
        std::vector<QKeyCombination> presses;
        /// At 0.1 s and at 1.5 s after the alert got the keyboard.
        Pressed pressed[2];
    } rows[] = {
        {"Return", {K(Qt::Key_Return)}, {Pressed::Nothing, Pressed::DefaultButton}},
        {"Space", {K(Qt::Key_Space)}, {Pressed::Nothing, Pressed::Nothing}},
        {"Tab, Return", {kTabToTheLastButton, K(Qt::Key_Return)}, {Pressed::Nothing, Pressed::TabbedButton}},
        {"Tab, Space", {kTabToTheLastButton, K(Qt::Key_Space)}, {Pressed::Nothing, Pressed::TabbedButton}},
        {"Ctrl+Return", {ctrlReturn}, {Pressed::Nothing, Pressed::Nothing}},
        {"Ctrl+Space", {ctrlSpace}, {Pressed::Nothing, Pressed::Nothing}},
        {"Tab, Ctrl+Return", {kTabToTheLastButton, ctrlReturn}, {Pressed::Nothing, Pressed::Nothing}},
        {"Tab, Ctrl+Space", {kTabToTheLastButton, ctrlSpace}, {Pressed::Nothing, Pressed::Nothing}},
    };
    const struct
    {
        const char *name;
        KTAlert alert;
    } alerts[] = {
        {"a question", alertWithButtons(2)},
        {"a notice", alertWithButtons(1)},
    };
    const Moment moments[] = {{"at 0.1 s", 0.1}, {"at 1.5 s", 1.5}};
    for (const auto &kind : alerts) {
        const int last = int(kind.alert.buttons.size()) - 1;
        for (const auto &row : rows) {
            for (int moment = 0; moment < 2; ++moment) {
                SCOPED_TRACE(std::string(kind.name) + ", " + row.keys + " " + moments[moment].name);
                const bool read = moment == 1;
                const Outcome outcome = pressAfter(kind.alert, moments[moment].seconds, row.presses);
                EXPECT_EQ(outcome.looksDefault, read) << "the first button's look says otherwise";
                if (!read) {
                    EXPECT_FALSE(outcome.aButtonHadTheFocus) << "Tab moved to a button before it was read";
                }
                switch (row.pressed[moment]) {
                case Pressed::Nothing:
                    EXPECT_TRUE(outcome.stillUp) << "a key answered";
                    break;
                case Pressed::DefaultButton:
                    EXPECT_FALSE(outcome.stillUp);
                    EXPECT_EQ(outcome.code, kind.alert.returnCodeForButton(0));
                    break;
                case Pressed::TabbedButton:
                    EXPECT_FALSE(outcome.stillUp);
                    EXPECT_EQ(outcome.tabbed, last) << "Tab moved elsewhere";
                    EXPECT_EQ(outcome.code, kind.alert.returnCodeForButton(last));
                    break;
                }
            }
        }
    }
}

// The moment of reading starts again each time the question gets the keyboard back: the look and
// the keys go with the keyboard, and Return answers once the question has had it a moment again.
TEST(KTAlertTest, AQuestionIsReadAgainEachTimeItGetsTheKeyboardBack)
{
    const auto previous = KTAlertPresenter::install(nullptr);
    KTReadingClock clock;
    QWidget other;
    other.resize(200, 100);
    bool answeredEarly = false;
    bool armedAway = true;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(box));
        auto *first = qobject_cast<QPushButton *>(box->buttons().first());
        clock.advance(1.5);
        ASSERT_TRUE(first->isDefault());

        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        armedAway = first->isDefault();
        box->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(box));
        drainMainQueue();
        clock.advance(0.5);
        QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Return);
        QCoreApplication::processEvents();
        answeredEarly = !box->isVisible();
        clock.advance(0.6);
        EXPECT_TRUE(first->isDefault());
        QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Return);
        QCoreApplication::processEvents();
        if (box->isVisible())
            box->done(0);
    });
    const KTAlert alert = alertWithButtons(2);
    const int code = KTAlertPresenter::shared().runModal(alert).returnCode;
    KTAlertPresenter::install(previous);

    EXPECT_FALSE(armedAway) << "the first button kept the default look without the keyboard";
    EXPECT_FALSE(answeredEarly) << "Return answered 0.5 s after the question got the keyboard back";
    EXPECT_EQ(code, alert.returnCodeForButton(0));
}
