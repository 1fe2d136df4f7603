#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>

/// Keeps the keyboard off the buttons of a window that comes up on its own (a question, a notice, a
/// sheet) while the user may be typing for the window below, and hands it to them once the user has
/// had a moment to read the window: kReadingTime after the window got the keyboard, counted afresh
/// each time it gets the keyboard again. Until then Space, Return and Tab do nothing there, so the
/// keys meant for the review press nothing, and no button looks as if a key would press it (the
/// default button takes its default look only then: a QPushButton's, or the `default` property of
/// a button that has one). Afterwards Return presses the button the user
/// moved to with Tab, or else the default button; Space presses only a button the user moved to.
/// With Ctrl, Alt, Shift or Meta held, Space and Return press nothing at any time (Ctrl+Return
/// resolves a group in the review). A click presses a button as ever, and leaves the focus where it
/// was.
///
/// The window keeps the focus on itself each time it is shown or gets the keyboard, and whenever Qt
/// hands the focus to a button on its own (the activation of a window whose focus is on no widget).
/// Every other key reaches the window as before: Escape, and the window's shortcuts, which go
/// before any focus.
///
/// Threading: main thread only. The guard is a child of the window.
class KTTabFocusGuard : public QObject
{
    Q_OBJECT
public:
    /// How long a window has had the keyboard before its buttons take keys.
    static constexpr std::chrono::milliseconds kReadingTime{1000};

    /// Runs `job` once `seconds` have passed, unless `receiver` is gone by then.
    using Scheduler = std::function<void(QObject *receiver, double seconds, std::function<void()> job)>;
    /// Replaces how every guard waits for the reading time (a timer); tests step it by hand. Empty
    /// restores the timer. Answers the scheduler it replaced.
    static Scheduler setScheduler(Scheduler scheduler);

    /// Guards `buttons`, widgets of `window`: they take the focus by Tab alone. `defaultButton`, one
    /// of them or null, is the button Return presses when the user moved to none.
    KTTabFocusGuard(QWidget *window, const QList<QWidget *> &buttons, QWidget *defaultButton = nullptr);

    /// Gives the window's focus to the window itself: no button has it until the user tabs to one.
    void takeFocusOffButtons();
    /// The button the user has moved the focus to with Tab, while it has the focus; else null.
    QWidget *aimedButton() const { return m_aimed; }
    /// Whether the window has had the keyboard for the reading time, so its buttons take keys.
    bool isArmed() const { return m_armed; }

signals:
    /// isArmed() changed.
    void armedChanged(bool armed);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool filterWindowEvent(QEvent *event);
    bool filterButtonEvent(QWidget *button, QEvent *event);
    /// What a key that reached the window or `button` does; true when it stops there.
    bool filterKey(QWidget *button, QEvent *event);
    /// The window got the keyboard: it is read from now on, and its buttons wait.
    void startReading();
    void arm();
    /// Keys no longer reach the buttons, which lose the look of taking them.
    void disarm();
    /// The button Return presses now: the aimed one where it takes Return, else the default one.
    QWidget *returnTarget() const;

    QPointer<QWidget> m_window;
    QList<QPointer<QWidget>> m_buttons;
    QPointer<QWidget> m_default;
    QPointer<QWidget> m_aimed;
    bool m_armed = false;
    /// Counts the times the window got the keyboard, so a wait of an earlier time arms nothing.
    quint64 m_reading = 0;
};
