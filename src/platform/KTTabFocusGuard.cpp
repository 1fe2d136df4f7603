#include "KTTabFocusGuard.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QThread>
#include <QWidget>

namespace {

bool isPressKey(const QEvent *event)
{
    switch (static_cast<const QKeyEvent *>(event)->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
        return true;
    default:
        return false;
    }
}

/// Keys that a button the user did not aim at still passes on: they press nothing there, and the
/// user's Tab or Escape is not lost while Qt's own focus move is being undone.
bool passesUnaimed(const QEvent *event)
{
    switch (static_cast<const QKeyEvent *>(event)->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}

bool isUsersFocusMove(const QEvent *event)
{
    const Qt::FocusReason reason = static_cast<const QFocusEvent *>(event)->reason();
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
}

} // namespace

KTTabFocusGuard::KTTabFocusGuard(QWidget *window, const QList<QWidget *> &buttons)
    : QObject(window), m_window(window)
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    window->installEventFilter(this);
    for (QWidget *button : buttons) {
        Q_ASSERT(button && window->isAncestorOf(button));
        button->setFocusPolicy(Qt::TabFocus);
        button->installEventFilter(this);
    }
    takeFocusOffButtons();
}

void KTTabFocusGuard::takeFocusOffButtons()
{
    m_aimed = nullptr;
    if (m_window && m_window->focusWidget() != m_window)
        m_window->setFocus(Qt::OtherFocusReason);
}

bool KTTabFocusGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window)
        return filterWindowEvent(event) || QObject::eventFilter(watched, event);
    auto *button = qobject_cast<QWidget *>(watched);
    return (button && filterButtonEvent(button, event)) || QObject::eventFilter(watched, event);
}

bool KTTabFocusGuard::filterWindowEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
        // A window that comes up again was not aimed at either; the focus a user gave a button
        // the last time it showed is not kept.
        takeFocusOffButtons();
        return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // The key reached the window itself: no button the user moved to took it. A hidden window
        // leaves the keys that still come to it to its own code.
        return m_window->isVisible() && isPressKey(event);
    default:
        return false;
    }
}

bool KTTabFocusGuard::filterButtonEvent(QWidget *button, QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        if (isUsersFocusMove(event)) {
            m_aimed = button;
        } else if (button != m_aimed) {
            // Qt's own move (the window's activation hands the focus to its first button, a dialog
            // to its default one): not the user's aim, so it goes back to the window once this focus
            // change is over.
            const QPointer<QWidget> moved(button);
            QMetaObject::invokeMethod(
                this,
                [this, moved] {
                    if (moved && moved->hasFocus() && moved != m_aimed)
                        takeFocusOffButtons();
                },
                Qt::QueuedConnection);
        }
        return false;
    case QEvent::FocusOut: {
        // Another window taking the keyboard for a moment leaves the user's aim as it was.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (button == m_aimed && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            m_aimed = nullptr;
        return false;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return button != m_aimed && !passesUnaimed(event);
    default:
        return false;
    }
}
