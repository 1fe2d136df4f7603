#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

/// Keeps the keyboard off the buttons of a window that comes up on its own (a question, a notice, a
/// sheet) while the user may be typing for the window below: the Space or Return meant for the
/// review presses nothing there. A button takes the keys only once the user has moved the focus to
/// it with Tab (or Shift+Tab); Space then presses it, and Return too where the button takes Return.
/// A click presses a button as ever, and leaves the focus where it was.
///
/// The window keeps the focus on itself each time it is shown, and whenever Qt hands the focus to a
/// button on its own (the activation of a window whose focus is on no widget, a default button);
/// Space and Return that reach the shown window itself do nothing there (a dialog would press its
/// default button with Return). Every other key reaches the window as before: Escape, Tab, and the
/// window's shortcuts, which go before any focus.
///
/// Threading: main thread only. The guard is a child of the window.
class KTTabFocusGuard : public QObject
{
    Q_OBJECT
public:
    /// Guards `buttons`, widgets of `window`: they take the focus by Tab alone.
    KTTabFocusGuard(QWidget *window, const QList<QWidget *> &buttons);

    /// Gives the window's focus to the window itself: no button has it until the user tabs to one.
    void takeFocusOffButtons();
    /// The button the user has moved the focus to with Tab, while it has the focus; else null.
    QWidget *aimedButton() const { return m_aimed; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool filterWindowEvent(QEvent *event);
    bool filterButtonEvent(QWidget *button, QEvent *event);

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_aimed;
};
