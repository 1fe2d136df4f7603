/*
 * Converts the held image into a bitmap that paints without conversion and passes it to a
 * main-thread callback. prapareImage answers at once when the image is already prepared, parks the
 * callback while a job runs, or else starts a background conversion. Every conversion runs on one
 * serial queue shared by all preparators. finishPreparation delivers the result only when the
 * image is still the one converted, then serves any parked callback. A heap pointer to `this`
 * (m_self) is carried only as a weak copy, so a result that arrives after the preparator is
 * destroyed finds nothing to call.
 */
#include "KTImageViewImagePreparator.h"

#include "KTDispatch.h"
#include "KTImageRelease.h"
#include "KTSerialQueue.h"

#include <QThread>

namespace {

KTSerialQueue &preparationQueue()
{
    // A function-local static, built on first use and shared by every preparator, so their
    // conversions run one after another.
    static KTSerialQueue queue{QString()};
    return queue;
}

} // namespace

KTImageViewImagePreparator::KTImageViewImagePreparator()
    : m_self(std::make_shared<KTImageViewImagePreparator *>(this))
{}

KTImageViewImagePreparator::~KTImageViewImagePreparator()
{
    KTImageRelease::release(m_image);
}

void KTImageViewImagePreparator::setImage(const QImage &image)
{
    KTImageRelease::replace(m_image, image);
}

bool KTImageViewImagePreparator::isPrepared(const QImage &image)
{
    // Exactly these two formats count as prepared: Format_ARGB32, which is not premultiplied, is
    // still converted.
    return image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied;
}

QImage KTImageViewImagePreparator::preparedImage(const QImage &image)
{
    if (image.isNull() || isPrepared(image))
        return image;
    QImage prepared = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                    : QImage::Format_RGB32);
    // The ratio is copied onto the converted bitmap so that it keeps the source's logical size.
    prepared.setDevicePixelRatio(image.devicePixelRatio());
    return prepared;
}

void KTImageViewImagePreparator::prapareImage(Callback callback)
{
    Q_ASSERT(isMainThread());
    // The newest request replaces any parked one, and the older parked callback is dropped without
    // being called.
    if (m_processing) {
        m_queuedCallback = std::move(callback);
        return;
    }
    // Without an image the callback is neither called nor stored.
    if (m_image.isNull())
        return;
    if (isPrepared(m_image)) {
        callback(m_image);
        return;
    }
    m_processing = true;
    m_runningCallback = std::move(callback);
    // The cacheKey of this copy is compared in finishPreparation to tell whether setImage changed
    // the image meanwhile.
    const QImage source = m_image;
    std::weak_ptr<KTImageViewImagePreparator *> weak = m_self;
    preparationQueue().async([source, weak] {
        QImage prepared = preparedImage(source);
        postToMain([source, prepared = std::move(prepared), weak] {
            if (const auto self = weak.lock())
                (*self)->finishPreparation(source, prepared);
        });
    });
}

void KTImageViewImagePreparator::finishPreparation(const QImage &source, const QImage &prepared)
{
    Callback callback = std::move(m_runningCallback);
    m_runningCallback = nullptr;
    // A stale result is dropped without a call, but the flag is still reset and the parked
    // callback still served.
    if (m_image.cacheKey() == source.cacheKey() && callback)
        callback(prepared);
    // Cleared before re-entering prapareImage: still set, it would park the waiting callback
    // again, and nothing would ever run it.
    m_processing = false;
    if (Callback waiting = std::move(m_queuedCallback)) {
        m_queuedCallback = nullptr;
        prapareImage(std::move(waiting));
    }
}
