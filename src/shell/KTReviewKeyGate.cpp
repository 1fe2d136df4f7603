#include "KTReviewKeyGate.h"

#include "KTImageView.h"

#include <QApplication>
#include <QDebug>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <utility>

KTReviewKeyGate::KTReviewKeyGate(QWidget *window, std::function<QList<KTImageView *>()> viewers,
                                 QObject *parent)
    : QObject(parent), m_window(window), m_viewers(std::move(viewers))
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    m_longestWait.setSingleShot(true);
    m_longestWait.setInterval(kLongestWaitMs);
    connect(&m_longestWait, &QTimer::timeout, this, [this] {
        qWarning().noquote() << "Warning: the viewer showed nothing for" << kLongestWaitMs
                             << "ms; the keys that waited for it go on";
        m_waitedLongEnough = true;
        handOnHeldKeys();
    });
    qApp->installEventFilter(this);
}

KTReviewKeyGate::~KTReviewKeyGate()
{
    qApp->removeEventFilter(this);
    stopWaiting();
}

bool KTReviewKeyGate::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (m_handingOn ||
        (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease))
        return false;
    // The keys of the window alone; a window over it (a question, the sources window) takes its own.
    if (!m_window || !watched->isWidgetType() || static_cast<QWidget *>(watched)->window() != m_window)
        return false;
    // Qt asks the focused widget whether it takes a key itself before it tries the window's
    // shortcuts with it: the screen catches up with the keys before any acts.
    const auto mustWait = [this] {
        paintPending();
        return !viewersBehind().isEmpty();
    };
    switch (type) {
    case QEvent::ShortcutOverride:
        if (m_held.empty() && !mustWait())
            return false;
        // Taken by the window for now, so that no shortcut acts: the key itself comes next, and
        // waits.
        event->accept();
        m_overrideTaken = true;
        return true;
    case QEvent::KeyPress:
        if (m_held.empty() && !std::exchange(m_overrideTaken, false) && !mustWait())
            return false;
        m_overrideTaken = false;
        break;
    default:
        if (m_held.empty())
            return false;
        break;
    }
    hold(*static_cast<QKeyEvent *>(event));
    return true;
}

void KTReviewKeyGate::paintPending()
{
    // Every paint of a window's widgets waits in one update request to the window.
    QCoreApplication::sendPostedEvents(m_window, QEvent::UpdateRequest);
}

QList<KTImageView *> KTReviewKeyGate::viewersBehind() const
{
    QList<KTImageView *> behind;
    if (!m_window || !m_window->isVisible() || !m_window->windowHandle() ||
        !m_window->windowHandle()->isExposed())
        return behind;
    for (KTImageView *viewer : m_viewers ? m_viewers() : QList<KTImageView *>()) {
        // A viewer Qt would not paint (no size, covered whole) shows nothing to wait for.
        if (viewer && viewer->isVisible() && viewer->window() == m_window &&
            !viewer->visibleRegion().isEmpty() && viewer->shownImageMO() != viewer->imageMO())
            behind.append(viewer);
    }
    return behind;
}

void KTReviewKeyGate::hold(const QKeyEvent &event)
{
    m_held.push_back({event.type(), event.key(), event.modifiers(), event.nativeScanCode(),
                      event.nativeVirtualKey(), event.nativeModifiers(), event.text(), event.isAutoRepeat(),
                      quint16(event.count())});
    if (m_paintWatches.empty() && !m_waitedLongEnough && !waitForViewers())
        QMetaObject::invokeMethod(this, &KTReviewKeyGate::handOnHeldKeys, Qt::QueuedConnection);
}

bool KTReviewKeyGate::waitForViewers()
{
    stopWaiting();
    const QList<KTImageView *> behind = viewersBehind();
    for (KTImageView *viewer : behind) {
        // Handed on from the event loop, never from within a paint.
        m_paintWatches.push_back(connect(viewer, &KTImageView::painted, this,
                                         &KTReviewKeyGate::handOnHeldKeys, Qt::QueuedConnection));
        m_paintWatches.push_back(connect(viewer, &QObject::destroyed, this, &KTReviewKeyGate::handOnHeldKeys,
                                         Qt::QueuedConnection));
    }
    if (behind.isEmpty())
        return false;
    if (!m_longestWait.isActive())
        m_longestWait.start();
    return true;
}

void KTReviewKeyGate::stopWaiting()
{
    for (const QMetaObject::Connection &watch : m_paintWatches)
        disconnect(watch);
    m_paintWatches.clear();
}

void KTReviewKeyGate::handOnHeldKeys()
{
    stopWaiting();
    m_overrideTaken = false;
    while (!m_held.empty()) {
        paintPending();
        if (!m_waitedLongEnough && waitForViewers())
            return;
        // The viewer keeps up: its second starts again with the next key that waits.
        m_longestWait.stop();
        const HeldKey held = m_held.front();
        m_held.pop_front();
        // A key before it may have brought up a question or another window: the keys typed after
        // it would have gone there, where a question takes no key in its first second. They go.
        QWidget *target = QApplication::focusWidget();
        if (!target)
            target = QApplication::activeWindow();
        if (!m_window || !target || target->window() != m_window) {
            qInfo().noquote() << "The review's window no longer has the keyboard:" << m_held.size() + 1
                              << "keys typed while its viewer caught up were not handed on";
            m_held.clear();
            break;
        }
        // Sent as the application's own key, Qt tries the window's shortcuts for it before the
        // focused widget, as for the window system's.
        QKeyEvent key(held.type, held.key, held.modifiers, held.nativeScanCode, held.nativeVirtualKey,
                      held.nativeModifiers, held.text, held.autoRepeat, held.count);
        m_handingOn = true;
        QCoreApplication::sendEvent(target, &key);
        m_handingOn = false;
    }
    m_longestWait.stop();
    m_waitedLongEnough = false;
}
