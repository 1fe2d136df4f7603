#pragma once

#include <QKeyEvent>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <vector>

class KTImageView;
class QWidget;

/// Keeps the review's keys to what its window shows. Qt paints a window once the events at hand
/// have been handled, and a busy machine hands several keys at once: Right and then Ctrl+P picked
/// the photo after the one on screen, the selection having moved on while the viewer and its path
/// strip still showed the one before. So before the window takes a key, whatever it has to paint is
/// painted: the grids' selection, the strips and the viewers show what the key will act on. A
/// viewer that still does not show its photo then (its painting held back) keeps the key, and every
/// key after it, until it does; the keys are then handed to the window in order, as the window
/// system would have, each after the screen has caught up with the one before. A viewer that shows
/// nothing new for a second lets them through all the same, so that no key is ever lost.
///
/// Threading: main thread; it watches the application's key events while it lives.
class KTReviewKeyGate : public QObject
{
    Q_OBJECT
public:
    /// How long keys wait at most for a viewer that shows nothing.
    static constexpr int kLongestWaitMs = 1000;

    /// Gates the keys of `window`; `viewers` answers the viewers of the review on screen.
    KTReviewKeyGate(QWidget *window, std::function<QList<KTImageView *>()> viewers,
                    QObject *parent = nullptr);
    ~KTReviewKeyGate() override;

    /// True while keys wait for a viewer.
    bool isHoldingKeys() const { return !m_held.empty(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct HeldKey
    {
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
        quint32 nativeScanCode;
        quint32 nativeVirtualKey;
        quint32 nativeModifiers;
        QString text;
        bool autoRepeat;
        quint16 count;
    };

    /// Paints what the window has to paint now.
    void paintPending();
    /// The viewers on screen that do not show their record yet.
    QList<KTImageView *> viewersBehind() const;
    void hold(const QKeyEvent &event);
    /// Follows the viewers behind until one paints; false when none is behind.
    bool waitForViewers();
    void stopWaiting();
    /// Hands the held keys on while the viewers show their records.
    void handOnHeldKeys();

    QPointer<QWidget> m_window;
    std::function<QList<KTImageView *>()> m_viewers;
    std::deque<HeldKey> m_held;
    std::vector<QMetaObject::Connection> m_paintWatches;
    QTimer m_longestWait;
    /// The window's shortcuts were kept from the key on its way: the key waits, whatever shows by
    /// the time it comes.
    bool m_overrideTaken = false;
    /// True while a held key is handed on: its events pass.
    bool m_handingOn = false;
    /// The viewers' wait ran out: the held keys go whatever the screen shows.
    bool m_waitedLongEnough = false;
};
