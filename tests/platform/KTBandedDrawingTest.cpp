#include "KTBandedDrawing.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <future>

namespace {

QImage noise(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = random.generate() | 0xff000000u;
    }
    return image;
}

/// `picture` drawn into a grey canvas of `canvasSize` device pixels at `ratio`, at `target` and
/// `opacity`, banded or as Qt draws it.
QImage drawn(const QImage &picture, const QSize &canvasSize, qreal ratio, const QRectF &target,
             double opacity, bool banded)
{
    QImage canvas(canvasSize, QImage::Format_RGB32);
    canvas.fill(Qt::gray);
    canvas.setDevicePixelRatio(ratio);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(opacity);
    if (banded)
        KTBandedDrawing::drawImage(painter, target, picture);
    else
        painter.drawImage(target, picture);
    painter.end();
    return canvas;
}

} // namespace

// Drawn in bands, a picture's pixels are those Qt draws it with in one go: reduced, enlarged, at a
// device ratio of 2, at a fractional place, seen through, and of fewer rows than a band.
TEST(KTBandedDrawingTest, PixelsAsQtDrawsThem)
{
    const QImage large = noise({1200, 900});
    const QImage small = noise({90, 60});
    const struct
    {
        const char *name;
        const QImage &picture;
        qreal ratio;
        QRectF target;
        double opacity;
    } cases[] = {
        {"reduced", large, 1, {10, 12, 300, 225}, 1},
        {"enlarged", small, 1, {0, 0, 360, 240}, 1},
        {"ratio 2", large, 2, {5, 6, 150, 112.5}, 1},
        {"fractional place", large, 1, {10.4, 12.7, 300.3, 225.6}, 1},
        {"seen through", large, 1, {0, 0, 320, 240}, 0.5},
        {"unscaled", small, 1, {3, 4, 90, 60}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drawn(c.picture, {400, 300}, c.ratio, c.target, c.opacity, true),
                  drawn(c.picture, {400, 300}, c.ratio, c.target, c.opacity, false));
    }
}

// With every thread of Qt's global pool held, a banded drawing still ends: no band waits for the
// pool (drawn whole, Qt hands the rows to those threads and waits for them).
TEST(KTBandedDrawingTest, DrawnOnTheCallingThreadAlone)
{
    const QImage picture = noise({1600, 1200});
    QThreadPool *pool = QThreadPool::globalInstance();
    QSemaphore held;
    QSemaphore release;
    const int threads = pool->maxThreadCount();
    for (int i = 0; i < threads; ++i)
        pool->start([&] {
            held.release();
            release.acquire();
        });
    held.acquire(threads);
    auto drawing = std::async(std::launch::async, [&] {
        return drawn(picture, {800, 600}, 1, {0, 0, 800, 600}, 1, true);
    });
    // A safety net only: the drawing needs no time from the pool.
    const bool ended = drawing.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    release.release(threads);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(drawing.get().isNull());
    pool->waitForDone();
}
