#include "KTScaledImageCache.h"

#include "KTConcurrentQueue.h"
#include "KTDispatch.h"
#include "KTImageFileCheck.h"
#include "KTImageRelease.h"
#include "KTSaveNResize.h"
#include "KTSerialQueue.h"

#include <utility>

namespace {

/// True when scaling `source` first converts it to a four-byte copy of its full size (a grey
/// photo: 96 MB at 24 megapixels). An indexed picture (a one-byte overlay, a palette image)
/// shrinks straight from its colour table.
bool scalesThroughACopy(const QImage &source)
{
    return !KTSaveNResize::isIndexed(source.format()) && KTImageFileCheck::scalingConverts(source.format());
}

/// Copies that convert their picture are made one at a time, whatever the cache: the overlays
/// of two viewers landing together would otherwise hold four converted photos at once.
KTSerialQueue &convertingQueue()
{
    static KTSerialQueue queue{QStringLiteral("scaled copies through a conversion")};
    return queue;
}

} // namespace

KTScaledImageCache::KTScaledImageCache(std::function<void()> ready)
    : m_ready(std::move(ready)), m_self(std::make_shared<KTScaledImageCache *>(this))
{}

KTScaledImageCache::~KTScaledImageCache() = default;

bool KTScaledImageCache::isReduction(const QImage &source, const QSize &deviceSize)
{
    return !source.isNull() && !deviceSize.isEmpty() &&
           deviceSize.width() < source.width() * kLargestReduction &&
           deviceSize.height() < source.height() * kLargestReduction;
}

QImage KTScaledImageCache::scaledImage(const QImage &source, const QSize &deviceSize, Request request)
{
    Q_ASSERT(isMainThread());
    if (!isReduction(source, deviceSize))
        return {};
    const Key key{source.cacheKey(), deviceSize};
    if (key == m_key && !m_image.isNull())
        return m_image;
    if (request == Request::Withheld || key == m_wanted)
        return {};
    m_wanted = key;
    m_wantedSource = source;
    if (!m_running) {
        // Begun on the next turn of the event loop, after the paint that asked for it: begun at
        // once, the copy took the cores from that paint (a photo's first paint took 22 ms
        // instead of 5 on two cores).
        m_running = true;
        postToMain([weak = std::weak_ptr<KTScaledImageCache *>(m_self)] {
            if (const auto self = weak.lock())
                (*self)->startNext();
        });
    }
    return {};
}

void KTScaledImageCache::startNext()
{
    // Cleared before it began: nothing is wanted any more.
    if (m_wantedSource.isNull()) {
        m_running = false;
        return;
    }
    m_running = true;
    const Key key = m_wanted;
    const QImage source = std::exchange(m_wantedSource, QImage());
    std::weak_ptr<KTScaledImageCache *> weak = m_self;
    auto job = [source, key, weak] {
        const QImage scaled = KTSaveNResize::scaled(source, key.size);
        postToMain([scaled, key, weak] {
            if (const auto self = weak.lock())
                (*self)->finish(key, scaled);
        });
    };
    if (scalesThroughACopy(source))
        convertingQueue().async(std::move(job));
    else
        KTConcurrentQueue::global().async(std::move(job));
}

void KTScaledImageCache::finish(const Key &key, const QImage &scaled)
{
    m_running = false;
    if (key == m_wanted) {
        m_wanted = {};
        m_wantedSource = QImage();
        m_key = key;
        // The copy let go of was made on a worker thread: freed here it would unmap it, or take
        // that thread's heap lock.
        KTImageRelease::replace(m_image, scaled);
        if (m_ready)
            m_ready();
    } else if (!m_wantedSource.isNull()) {
        // Another size was asked for meanwhile: only the latest is made.
        startNext();
    }
}

void KTScaledImageCache::clear()
{
    m_key = {};
    KTImageRelease::release(m_image);
    m_wanted = {};
    m_wantedSource = QImage();
}
