/*
 * Warns the user once, with a modal alert, when the decoder pool reports itself unavailable. The
 * constructor subscribes to the pool's unavailable notification, which may arrive on any thread,
 * and reposts each one to the main thread. If the pool is already unavailable, it also posts a
 * check of its own. Every path ends in tellOnce, which shows at most one alert per object.
 */
#include "KTDecodersMissingNotice.h"

#include "KTDecoderPool.h"
#include "KTDispatch.h"

#include <QPointer>

KTDecodersMissingNotice::KTDecodersMissingNotice(const KTDecoderPool &pool, QObject *parent)
    : QObject(parent), m_pool(pool)
{
    Q_ASSERT(isMainThread());
    // A guarded pointer lets jobs queued before this object is deleted find it null and do
    // nothing.
    const QPointer<KTDecodersMissingNotice> self(this);
    m_observer = KTNotificationCenter::defaultCenter().addObserver(KTDecoderPool::kUnavailableNotification,
                                                                   nullptr, [self](const KTNotification &) {
                                                                       postToMain([self] {
                                                                           if (self)
                                                                               self->tellOnce();
                                                                       });
                                                                   });
    // Posted instead of called, so the alert never runs inside the constructor.
    if (m_pool.isUnavailable()) {
        postToMain([self] {
            if (self)
                self->tellOnce();
        });
    }
}

KTAlert KTDecodersMissingNotice::alert()
{
    KTAlert alert = KTAlert::withButtons(
        tr("Images are read without the protection of their decoders."),
        tr("The decoder program is not installed beside Vireoscope, or it cannot start. Every image "
           "is read inside Vireoscope itself, where a damaged or hostile file can stall or end it and "
           "reach your files. Reinstall Vireoscope to have the decoders again."),
        {tr("OK")});
    alert.style = KTAlert::Style::Warning;
    return alert;
}

void KTDecodersMissingNotice::tellOnce()
{
    // The pool is asked again because the state may have changed between the post and this run.
    if (m_told || !m_pool.isUnavailable())
        return;
    // Set before run(), so a notification arriving while the alert is up is dropped instead of
    // stacking a second alert.
    m_told = true;
    alert().run();
}
