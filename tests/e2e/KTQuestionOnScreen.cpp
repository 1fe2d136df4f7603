/*
 * Alerts that `m_shows` picks are shown as the program's real message box, and all others go to
 * `m_others`. `runModal` swaps itself out of the shared presenter so the real box appears, then
 * puts itself back. A zero-delay timer plays the user's part from inside the box's event loop.
 * `pressAtMoments` sends real keys at set moments and waits until each release reaches the window.
 * `buttonTitled` finds a box's button by its title.
 */
#include "KTQuestionOnScreen.h"

#include "KTTestSupport.h"
#include "KTWindowSystem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

KTQuestionOnScreen::KTQuestionOnScreen(std::shared_ptr<KTAlertPresenter> others,
                                       std::function<bool(const KTAlert &)> shows,
                                       std::function<void(QMessageBox &)> user)
    : m_others(std::move(others)), m_shows(std::move(shows)), m_user(std::move(user))
{}

KTAlertResponse KTQuestionOnScreen::runModal(const KTAlert &alert)
{
    if (!m_shows(alert))
        return m_others->runModal(alert);
    ++m_asked;
    // A zero-delay timer fires only once the modal box's own event loop is running, so the box is
    // then the active modal widget; the lambda holds a copy of `m_user`.
    QTimer::singleShot(0, [user = m_user] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            user(*box);
        else
            ADD_FAILURE() << "the question is not on screen";
    });
    // The message box the program shows when no presenter is installed, this one back after.
    const std::shared_ptr<KTAlertPresenter> self = KTAlertPresenter::install(nullptr);
    // `install(nullptr)` returned this presenter, so `shared()` now falls back to the program's
    // own message box.
    const KTAlertResponse response = KTAlertPresenter::shared().runModal(alert);
    // Putting this presenter back sends later alerts through the same choice.
    KTAlertPresenter::install(self);
    return response;
}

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

} // namespace

bool KTQuestionOnScreen::pressAtMoments(const std::vector<KeyAtMoment> &keys, QWidget &shown)
{
    // QPointer becomes null if the answered box is deleted, so the checks below never touch a
    // destroyed widget.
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
        // Counting releases waits until the key's press and release both arrived; a window that
        // closed also ends the wait.
        if (!waitUntil([&] { return counter.released >= pressed || !window || !window->isVisible(); }))
            ADD_FAILURE() << key.key << " never reached the window";
        drainMainQueue();
        if (!window || !window->isVisible())
            return false;
    }
    return true;
}

QAbstractButton *KTQuestionOnScreen::buttonTitled(QMessageBox &box, const QString &title)
{
    for (QAbstractButton *button : box.buttons()) {
        // Button texts double a literal ampersand, so a title "A&B" matches the text "A&&B".
        if (button->text() == QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")))
            return button;
    }
    ADD_FAILURE() << "no button " << title.toStdString();
    return nullptr;
}
