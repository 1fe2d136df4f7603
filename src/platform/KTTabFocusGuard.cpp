#include "KTTabFocusGuard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace {

KTTabFocusGuard::Scheduler &installedScheduler()
{
    static KTTabFocusGuard::Scheduler s_scheduler;
    return s_scheduler;
}

void schedule(QObject *receiver, double seconds, std::function<void()> job)
{
    if (const KTTabFocusGuard::Scheduler &installed = installedScheduler()) {
        installed(receiver, seconds, std::move(job));
        return;
    }
    QTimer::singleShot(std::chrono::milliseconds(qRound64(seconds * 1000)), receiver, std::move(job));
}

bool isUsersFocusMove(const QEvent *event)
{
    const Qt::FocusReason reason = static_cast<const QFocusEvent *>(event)->reason();
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
}

/// Ctrl, Alt, Shift or Meta held: the key is a command of some window (Ctrl+Return resolves a
/// group), never the plain key that answers a button. The keypad's Enter is plain.
bool isHeldWithModifier(const QKeyEvent *key)
{
    return (key->modifiers() &
            (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != Qt::NoModifier;
}

/// Gives `button` the look of the one Return presses, or takes it away: a push button's default,
/// or the "default" property of a button of ours that has one.
void setLooksDefault(QWidget *button, bool looksDefault)
{
    if (auto *push = qobject_cast<QPushButton *>(button))
        push->setDefault(looksDefault);
    else if (button && button->metaObject()->indexOfProperty("default") >= 0)
        button->setProperty("default", looksDefault);
}

/// A check box takes Space alone; a push button takes Return too.
bool takesReturn(const QWidget *button)
{
    const auto *abstractButton = qobject_cast<const QAbstractButton *>(button);
    return !abstractButton || !abstractButton->isCheckable();
}

} // namespace

KTTabFocusGuard::Scheduler KTTabFocusGuard::setScheduler(Scheduler scheduler)
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    return std::exchange(installedScheduler(), std::move(scheduler));
}

KTTabFocusGuard::KTTabFocusGuard(QWidget *window, const QList<QWidget *> &buttons, QWidget *defaultButton)
    : QObject(window), m_window(window), m_default(defaultButton)
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    Q_ASSERT(!defaultButton || buttons.contains(defaultButton));
    window->installEventFilter(this);
    for (QWidget *button : buttons) {
        Q_ASSERT(button && window->isAncestorOf(button));
        button->setFocusPolicy(Qt::TabFocus);
        button->installEventFilter(this);
        m_buttons.append(button);
    }
    takeFocusOffButtons();
    disarm();
    if (window->isActiveWindow())
        startReading();
}

void KTTabFocusGuard::takeFocusOffButtons()
{
    m_aimed = nullptr;
    if (m_window && m_window->focusWidget() != m_window)
        m_window->setFocus(Qt::OtherFocusReason);
}

void KTTabFocusGuard::startReading()
{
    const quint64 reading = ++m_reading;
    disarm();
    const QPointer<QWidget> window(m_window);
    schedule(this, std::chrono::duration<double>(kReadingTime).count(), [this, reading, window] {
        if (reading == m_reading && window && window->isVisible() && window->isActiveWindow())
            arm();
    });
}

void KTTabFocusGuard::arm()
{
    if (m_armed)
        return;
    m_armed = true;
    // A push button that has the focus looks like the one Return presses: the look comes with the
    // keys, not before.
    for (const QPointer<QWidget> &button : std::as_const(m_buttons)) {
        if (auto *push = qobject_cast<QPushButton *>(button.data()))
            push->setAutoDefault(true);
    }
    setLooksDefault(m_default, true);
    emit armedChanged(true);
}

void KTTabFocusGuard::disarm()
{
    for (const QPointer<QWidget> &button : std::as_const(m_buttons)) {
        if (auto *push = qobject_cast<QPushButton *>(button.data()))
            push->setAutoDefault(false);
        setLooksDefault(button, false);
    }
    if (std::exchange(m_armed, false))
        emit armedChanged(false);
}

QWidget *KTTabFocusGuard::returnTarget() const
{
    if (m_aimed && m_aimed->hasFocus() && takesReturn(m_aimed))
        return m_aimed;
    if (m_default && m_default->isVisible() && m_default->isEnabled())
        return m_default;
    return nullptr;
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
    case QEvent::WindowActivate:
        // The window has the keyboard (again): it is read afresh, from the start.
        takeFocusOffButtons();
        startReading();
        return false;
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
        ++m_reading;
        disarm();
        return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // A hidden window leaves the keys that still come to it to its own code.
        return m_window->isVisible() && filterKey(nullptr, event);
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
        // Another window taking the keyboard ends the reading (see filterWindowEvent()); a popup
        // of the window leaves the aim as it was.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (button == m_aimed && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            m_aimed = nullptr;
        return false;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return filterKey(button, event);
    default:
        return false;
    }
}

bool KTTabFocusGuard::filterKey(QWidget *button, QEvent *event)
{
    const auto *key = static_cast<const QKeyEvent *>(event);
    const bool reachedUnaimedButton = button && button != m_aimed;
    switch (key->key()) {
    case Qt::Key_Escape:
        return false;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Before the window has been read a button with the focus would look as if Space pressed it.
        return !m_armed;
    case Qt::Key_Space:
    case Qt::Key_Select:
        // Only the button the user moved to takes it. A key held down since before the window came
        // up repeats into it: its repeats press nothing either.
        return !m_armed || isHeldWithModifier(key) || key->isAutoRepeat() || !button || reachedUnaimedButton;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_armed && !isHeldWithModifier(key) && !key->isAutoRepeat() &&
            event->type() == QEvent::KeyPress) {
            if (QWidget *target = returnTarget())
                QMetaObject::invokeMethod(target, "click");
        }
        // The window's own handling (a dialog's default button) never sees it: the press is this
        // guard's alone.
        return true;
    default:
        // A button Qt gave the focus to on its own passes no other key on.
        return reachedUnaimedButton;
    }
}
