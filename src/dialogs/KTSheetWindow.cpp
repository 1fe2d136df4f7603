#include "KTSheetWindow.h"

#include "KTWindow.h"
#include "KTWindowActivation.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>

KTSheetWindow::KTSheetWindow(QWidget *parent) : KTTopBarLessWindow(parent)
{
    setModal(false);
    setWindowModality(Qt::WindowModal);
}

KTSheetWindow::~KTSheetWindow()
{
    if (m_presentingWindow)
        m_presentingWindow->removeEventFilter(this);
    if (m_presentingHandle)
        m_presentingHandle->removeEventFilter(this);
}

double KTSheetWindow::sheetTopY(const QWidget *window)
{
    if (const auto *custom = qobject_cast<const KTWindow *>(window))
        return custom->sheetTopY();
    return 0.0;
}

void KTSheetWindow::beginSheet(QWidget *window)
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    QWidget *presenting = window ? window->window() : nullptr;
    if (!presenting)
        return;
    if (m_presentingWindow != presenting) {
        if (m_presentingWindow) {
            m_presentingWindow->removeEventFilter(this);
            if (m_presentingHandle)
                m_presentingHandle->removeEventFilter(this);
        }
        m_presentingWindow = presenting;
        presenting->installEventFilter(this);
    }
    // The window system keeps a transient window above its parent, and window modality takes
    // the input away from that window alone, not from the rest of the application.
    presenting->winId();
    winId();
    // The keys the window system brings to the presenting window reach its window first.
    if (QWindow *handle = presenting->windowHandle(); handle != m_presentingHandle) {
        if (m_presentingHandle)
            m_presentingHandle->removeEventFilter(this);
        m_presentingHandle = handle;
        if (handle)
            handle->installEventFilter(this);
    }
    if (QWindow *handle = windowHandle()) {
        handle->setTransientParent(presenting->windowHandle());
        handle->installEventFilter(this);
    }
    if (!testAttribute(Qt::WA_Resized))
        adjustSize();
    positionSheet();
    if (!isVisible()) {
        // The window that had the activation gets it back at the end: the presenting window, or
        // one over it such as the sources window.
        QWidget *active = QApplication::activeWindow();
        m_activeBeforeSheet = active != this ? active : nullptr;
        show();
    }
    raise();
    uncoverDialogs();
    // The sheet takes the keyboard from the window it blocks now, not once the window manager has
    // moved the focus: until then the window's keys (Quit among them) would reach no window.
    KTWindowActivation::activate(this);
}

void KTSheetWindow::uncoverDialogs()
{
    if (!m_presentingWindow || !m_presentingWindow->windowHandle())
        return;
    const QRect sheet = frameGeometry();
    constexpr int kGap = 8;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // Dialogs kept above the presenting window (the search settings Apply was pressed in):
        // under the sheet their title bar could be neither read nor dragged. A frameless one has
        // none: it is laid where it is on purpose (the sources window, over the window's content).
        if (window == this || !window->isVisible() || window->windowType() != Qt::Dialog ||
            window->windowFlags().testFlag(Qt::FramelessWindowHint) ||
            qobject_cast<KTSheetWindow *>(window) || !window->windowHandle() ||
            window->windowHandle()->transientParent() != m_presentingWindow->windowHandle())
            continue;
        const QRect frame = window->frameGeometry();
        if (!frame.intersects(sheet) || frame.top() > sheet.top() + sheet.height() / 2)
            continue;
        QPoint moved(frame.left(), sheet.bottom() + 1 + kGap);
        if (const QScreen *screen = window->screen())
            moved.setY(std::min(moved.y(), screen->availableGeometry().bottom() + 1 - frame.height()));
        window->move(moved);
    }
}

void KTSheetWindow::endSheet()
{
    hide();
    // The window system may have activated the presenting window while this sheet still blocked
    // it (Qt then hands the activation on to the sheet), or may focus the sheet after it went: the
    // window gets the keyboard back now, whatever the window manager's focus events say later.
    KTWindowActivation::activate(windowToReactivate());
}

QWidget *KTSheetWindow::windowToReactivate() const
{
    if (m_activeBeforeSheet && m_activeBeforeSheet->isVisible())
        return m_activeBeforeSheet;
    return m_presentingWindow;
}

void KTSheetWindow::positionSheet()
{
    if (!m_presentingWindow)
        return;
    const QPoint origin = m_presentingWindow->mapToGlobal(QPoint(0, 0));
    const int x = origin.x() + int(std::lround((m_presentingWindow->width() - width()) * 0.5));
    const int y = origin.y() + int(std::lround(sheetTopY(m_presentingWindow)));
    move(x, y);
}

void KTSheetWindow::reject() {}

void KTSheetWindow::closeEvent(QCloseEvent *event)
{
    if (!isVisible()) {
        event->accept();
        return;
    }
    event->ignore();
    emit closeRequested();
}

bool KTSheetWindow::event(QEvent *event)
{
    // The window system can activate a sheet after it was hidden (shown and hidden before the
    // window manager mapped it). The application's active window is then a hidden sheet and the
    // keys go to it, while the window system keeps the focus on the presenting window, so no
    // later activation comes to mend it: the sheet hands both back to the window that had them
    // (windowToReactivate()).
    if (!isVisible() && m_presentingWindow && m_presentingWindow->isVisible()) {
        switch (event->type()) {
        case QEvent::WindowActivate:
            QTimer::singleShot(0, this, &KTSheetWindow::returnStrayActivation);
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (handOnStrayKey(event))
                return true;
            break;
        default:
            break;
        }
    }
    return KTTopBarLessWindow::event(event);
}

bool KTSheetWindow::handOnStrayKey(QEvent *event)
{
    if (isVisible() || !m_presentingWindow || !m_presentingWindow->isVisible())
        return false;
    QWidget *window = windowToReactivate();
    if (!window || !window->isVisible())
        return false;
    // The window that is to have the keyboard becomes the application's active window first: a
    // window's shortcuts (the menu's, the review's) answer only there.
    const QWidget *active = QApplication::activeWindow();
    if (active != window && (!active || active == this || !active->isVisible()))
        QApplication::setActiveWindow(window);
    // Handed on as a key the application sends, not as the window system's own: Qt tries the
    // window's shortcuts for it before its focused widget, as for a key the window system brings.
    const auto *key = static_cast<QKeyEvent *>(event);
    QKeyEvent handed(key->type(), key->key(), key->modifiers(), key->nativeScanCode(),
                     key->nativeVirtualKey(), key->nativeModifiers(), key->text(), key->isAutoRepeat(),
                     key->count());
    QWidget *target = window->focusWidget();
    QCoreApplication::sendEvent(target ? target : window, &handed);
    event->setAccepted(handed.isAccepted());
    return true;
}

bool KTSheetWindow::takeBackMissedKey(QEvent *event)
{
    // The window system brought a key to the presenting window while the application still
    // records the hidden sheet, or no window, as active (the manager's focus events came in
    // another order than the sheet's end, or not at all): the window's shortcuts would not answer
    // it. The window is made active and the key handed to it again.
    if (isVisible() || !event->spontaneous() || !m_presentingWindow || !m_presentingWindow->isVisible())
        return false;
    const QWidget *active = QApplication::activeWindow();
    if (active && active != this && active->isVisible())
        return false;
    QApplication::setActiveWindow(m_presentingWindow);
    const auto *key = static_cast<QKeyEvent *>(event);
    QKeyEvent handed(key->type(), key->key(), key->modifiers(), key->nativeScanCode(),
                     key->nativeVirtualKey(), key->nativeModifiers(), key->text(), key->isAutoRepeat(),
                     key->count());
    QWidget *target = m_presentingWindow->focusWidget();
    QCoreApplication::sendEvent(target ? target : m_presentingWindow.data(), &handed);
    event->setAccepted(handed.isAccepted());
    return true;
}

void KTSheetWindow::returnStrayActivation()
{
    QWidget *previous = windowToReactivate();
    if (isVisible() || QApplication::activeWindow() != this || !previous || !previous->isVisible())
        return;
    QApplication::setActiveWindow(previous);
    // The window manager gives the focus back to the presenting window; another window asks for
    // it again.
    if (previous != m_presentingWindow)
        previous->activateWindow();
}

bool KTSheetWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The window system's keys reach the sheet's window before any of its widgets: the focused
    // control of a hidden sheet (the progress's Cancel button, which Space presses) never takes
    // them. The window system can go on sending keys to the sheet after it went, while the
    // application's activation is back on the window below.
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    if (watched == windowHandle() && key && handOnStrayKey(event))
        return true;
    if (key && watched == m_presentingHandle && takeBackMissedKey(event))
        return true;
    if (watched == m_presentingWindow && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        positionSheet();
    return KTTopBarLessWindow::eventFilter(watched, event);
}

void KTSheetWindow::resizeEvent(QResizeEvent *event)
{
    KTTopBarLessWindow::resizeEvent(event);
    positionSheet();
}
