#include "KTImageLayerStack.h"

#include "KTTestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

QImage filled(QSize size, Qt::GlobalColor color, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, format);
    image.fill(color);
    return image;
}

} // namespace

// A picture drawn at under half its size (a full-size photo fitted, its overlays) is drawn from its
// copy shrunk in the background only, never filtered on the main thread: until the copy is ready
// the preview under the photo stands in for it, and an overlay is not drawn. A picture with nothing
// under it, or one drawn at half its size or more, is drawn at once.
TEST(KTImageLayerStackTest, AFarReducedPictureWaitsForItsShrunkCopy)
{
    using Layer = KTImageLayerStack::Layer;
    const QSize view(200, 100);
    const QRectF frame(0, 0, 200, 100);
    struct Case
    {
        const char *what;
        QSize photo;
        bool withPreview;
        bool withOverlay;
        QRgb firstPaint;
    } cases[] = {
        {"a full-size photo over its preview", {2000, 1000}, true, false, qRgb(255, 0, 0)},
        {"with an overlay over it", {2000, 1000}, true, true, qRgb(255, 0, 0)},
        {"a full-size photo alone", {2000, 1000}, false, false, qRgb(0, 0, 255)},
        {"a photo drawn at over half its size", {300, 150}, true, false, qRgb(0, 0, 255)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int changes = 0;
        KTImageLayerStack stack([&changes] { ++changes; });
        stack.setHidden(Layer::Shadow, true);
        stack.setHidden(Layer::Overlay, true);
        if (c.withPreview)
            stack.setContents(Layer::Preview, filled({300, 150}, Qt::red));
        stack.setContents(Layer::Image, filled(c.photo, Qt::blue));
        if (c.withOverlay)
            stack.setContents(Layer::ExposurePixels, filled(c.photo, Qt::green));
        const auto paint = [&] {
            QImage target(view, QImage::Format_RGB32);
            target.fill(Qt::black);
            QPainter painter(&target);
            stack.paint(painter, frame, QSizeF(view), 1.0, false);
            painter.end();
            return target.pixel(100, 50);
        };
        const int before = changes;
        EXPECT_EQ(paint(), c.firstPaint);
        // The copies are made in the background, and the stack is told to paint again when one is
        // ready; each paint asks for the copies it lacks.
        const QRgb last = c.withOverlay ? qRgb(0, 255, 0) : qRgb(0, 0, 255);
        EXPECT_TRUE(waitUntil([&] { return paint() == last; }));
        if (c.firstPaint != last) {
            EXPECT_GT(changes, before);
        }
    }
}
