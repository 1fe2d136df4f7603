#include "KTImageRelease.h"

#include "KTPixelMemory.h"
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
    // The pool's pixels go back to it without a system call: in place, and at once, so that the
    // next picture finds them there (freed later, a decode begun meanwhile took new memory and
    // they waited unused).
    if (image.isNull() || image.sizeInBytes() < kBackgroundBytes || KTPixelMemory::isPooled(image)) {
        image = QImage();
        return;
    }
    // The job holds the picture through a holder: whichever thread lets go of the job's copy
    // last, the pixels are freed by the job itself.
    auto holder = std::make_shared<QImage>(std::exchange(image, QImage()));
    releaseQueue().async([holder] {
        *holder = QImage();
        KTPixelMemory::noteLargeRelease();
    });
}

void KTImageRelease::replace(QImage &target, const QImage &image)
{
    if (target.cacheKey() == image.cacheKey())
        return;
    QImage old = std::exchange(target, image);
    release(old);
}
