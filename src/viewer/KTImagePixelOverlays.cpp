/*
 * Keeps two bounded overlay caches, one for clipped exposure pixels and one for the focus mask,
 * and fills them on the global concurrent queue. compute makes the cache key on the calling
 * thread, then in the background looks the overlay up by key and path, computes and stores it on a
 * miss, and posts it to the main thread, where done runs only while the receiver lives. Each
 * compute call starts the shared progress indicator, and its posted completion stops it.
 */
#include "KTImagePixelOverlays.h"

#include "KTConcurrentQueue.h"
#include "KTDispatch.h"
#include "KTDisplayColours.h"
#include "KTFocusMaskDefaults.h"
#include "KTIndeterminateProgressIndicatorController.h"
#include "KTOverlayImageCache.h"
#include "KTPixelUtils.h"
#include "KTUserDefaults.h"

// Both kinds are bounded by the same countLimit.
KTImagePixelOverlays::KTImagePixelOverlays(int countLimit)
    : m_exposurePixels(std::make_shared<KTOverlayImageCache>(countLimit)),
      m_focusMask(std::make_shared<KTOverlayImageCache>(countLimit))
{}

KTImagePixelOverlays::~KTImagePixelOverlays() = default;

const KTOverlayImageCache &KTImagePixelOverlays::cache(Kind kind) const
{
    // Any kind but ExposurePixels selects the focus-mask cache.
    return kind == Kind::ExposurePixels ? *m_exposurePixels : *m_focusMask;
}

QString KTImagePixelOverlays::focusMaskCacheKeyForImageWithID(const QString &imageID)
{
    const KTUserDefaults &defaults = KTUserDefaults::standardUserDefaults();
    QString key = imageID;
    // Each pair is a defaults key and the suffix used when it holds no value. Example: ID "42"
    // with only the first radius set, to 3, gives "42_3_R2_RS_T".
    const std::pair<QString, QString> settings[] = {{kFocusMaskRadius1DefaultsKey, QStringLiteral("_R1")},
                                                    {kFocusMaskRadius2DefaultsKey, QStringLiteral("_R2")},
                                                    {kFocusMaskRegionSizeDefaultsKey, QStringLiteral("_RS")},
                                                    {kFocusMaskThresholdDefaultsKey, QStringLiteral("_T")}};
    for (const auto &[name, absent] : settings) {
        const QVariant value = defaults.objectForKey(name);
        key += value.isValid() ? QStringLiteral("_") + value.toString() : absent;
    }
    return key;
}

void KTImagePixelOverlays::compute(Kind kind, const QImage &source,
                                   std::function<QImage(const QString &path)> decodeInFileColours,
                                   const QString &path, const QString &imageID, QObject *receiver,
                                   std::function<void(const QImage &overlay)> done)
{
    KTIndeterminateProgressIndicatorController::sharedController().startAnimation();
    const std::shared_ptr<KTOverlayImageCache> cache =
        kind == Kind::ExposurePixels ? m_exposurePixels : m_focusMask;
    // The key is made here: the focus-mask settings are read on the main thread.
    QString key;
    // With an empty imageID the key stays empty and no focus-mask setting is read.
    if (!imageID.isEmpty())
        key = kind == Kind::ExposurePixels ? imageID : focusMaskCacheKeyForImageWithID(imageID);
    KTConcurrentQueue::global().async(
        [guard = QPointer<QObject>(receiver), kind, source, decode = std::move(decodeInFileColours), path,
         key, cache, done = std::move(done)] {
            QImage result = cache->image(key, path);
            if (result.isNull()) {
                // The file's colours are decoded again only when source was converted and a
                // decoder was given; otherwise source is used as it is.
                const QImage pixels = KTDisplayColours::isConverted(source) && decode ? decode(path) : source;
                // A byte a pixel: a full-size photo's overlays would otherwise hold 96 MB each.
                result = kind == Kind::ExposurePixels
                             ? KTPixelUtils::exposurePixelsIndexedImageFromImage(pixels)
                             : KTPixelUtils::focusMaskIndexedImageFromImage(pixels);
                cache->insert(key, path, result);
            }
            postToMain([guard, done, result] {
                if (guard)
                    done(result);
                // Runs whether or not the receiver is gone, so every completion balances the start
                // made in compute.
                KTIndeterminateProgressIndicatorController::sharedController().stopAnimation();
            });
        });
}

void KTImagePixelOverlays::forgetPath(const QString &path)
{
    m_exposurePixels->removePath(path);
    m_focusMask->removePath(path);
}
