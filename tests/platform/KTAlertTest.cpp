#include "KTAlert.h"

#include "KTTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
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

// A question comes up while the user types for the window below: Space and Return answer nothing
// (the default button has no focus), a button takes them once the user has moved to it with Tab, a
// click answers as ever, and Escape answers only the one button of a notice. The check box is never
// ticked by a key that was not aimed at it.
TEST_P(KTAlertKeysTest, AButtonAnswersAClickOrTheKeysTheUserTabbedToIt)
{
    const auto [count, keysCase] = GetParam();
    const KTAlert alert = alertWithButtons(count);
    const auto previous = KTAlertPresenter::install(nullptr);

    bool stillUp = false;
    int tabbed = -1;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(box));
        drainMainQueue();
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
            KeysCase{"Return",
                     {Qt::Key_Return, Qt::Key_Enter},
                     {Answer::Nothing, Answer::Nothing, Answer::Nothing}},
            KeysCase{"ReviewKeys",
                     {Qt::Key_Right, Qt::Key_Space, Qt::Key_Down, Qt::Key_Return},
                     {Answer::Nothing, Answer::Nothing, Answer::Nothing}},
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
