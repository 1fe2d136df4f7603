#include "KTImageRelease.h"

#include "KTSerialQueue.h"

#include <memory>
#include <utility>

namespace {

KTSerialQueue &releaseQueue()
{
    static KTSerialQueue queue{QStringLiteral("image release")};
    return queue;
}

} // namespace

void KTImageRelease::release(QImage &image)
{
    if (image.isNull() || image.sizeInBytes() < kBackgroundBytes) {
        image = QImage();
        return;
    }
    // The job holds the picture through a holder: whichever thread lets go of the job's copy
    // last, the pixels are freed by the job itself.
    auto holder = std::make_shared<QImage>(std::exchange(image, QImage()));
    releaseQueue().async([holder] { *holder = QImage(); });
}

void KTImageRelease::replace(QImage &target, const QImage &image)
{
    if (target.cacheKey() == image.cacheKey())
        return;
    QImage old = std::exchange(target, image);
    release(old);
}
