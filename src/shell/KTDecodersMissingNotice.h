#pragma once

#include "KTAlert.h"
#include "KTNotificationCenter.h"

#include <QObject>

class KTDecoderPool;

/// Tells the user, once and in plain words, that the decoder program is missing or cannot start
/// (KTDecoderPool::kUnavailableNotification): every image is then read inside the application,
/// without the protection of the decoder processes. Told as a notice over the window (KTAlert),
/// as soon as it is known: at once when the pool already knows it, else when a decode finds it.
///
/// Threading: main thread; the pool's notification may come on any thread and is passed to it.
class KTDecodersMissingNotice : public QObject
{
    Q_OBJECT
public:
    explicit KTDecodersMissingNotice(const KTDecoderPool &pool, QObject *parent = nullptr);

    /// The notice.
    static KTAlert alert();

private:
    void tellOnce();

    const KTDecoderPool &m_pool;
    KTObserverToken m_observer;
    bool m_told = false;
};
