#include "KTSaveNResize.h"

#include "KTDecodingFixtures.h"
#include "KTTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(KTSaveNResizeTest, StretchesToTheTargetSize)
{
    const QImage resized = KTSaveNResize::imageResize(makeQuadrantImage({400, 300}), QSizeF(128, 128));
    ASSERT_EQ(resized.size(), QSize(128, 128));
    // Stretched, not cropped or letterboxed: each corner keeps its quadrant's colour.
    EXPECT_EQ(resized.pixelColor(2, 2), kQuadrantTopLeft);
    EXPECT_EQ(resized.pixelColor(125, 125), kQuadrantBottomRight);
}

TEST(KTSaveNResizeTest, DataThatIsNotAnImageGivesNothingAndOneLogLine)
{
    KTLogCapture log;
    EXPECT_TRUE(
        KTSaveNResize::imageResize(QImage::fromData(QByteArray("no image here")), QSizeF(64, 64)).isNull());
    EXPECT_EQ(log.lines().count(QStringLiteral("Invalid Image")), 1);
}

// An indexed image scales as its 32-bit conversion does under Qt's smooth scaling (to within a
// level of rounding), whatever its bits a pixel, bit order, transparency or the ratio: straight
// from its colour table, where Qt gives a 1-bit image back in black and white.
TEST(KTSaveNResizeTest, IndexedImagesScaleInTheirColours)
{
    const QRgb blue = qRgb(0, 40, 230), orange = qRgb(250, 140, 0);
    struct Source
    {
        const char *what;
        QImage image;
    } sources[] = {
        {"1-bit", makeTwoColourIndexedImage({97, 61}, QImage::Format_Mono, blue, orange)},
        {"1-bit, low bit first", makeTwoColourIndexedImage({97, 61}, QImage::Format_MonoLSB, orange, blue)},
        {"1-bit, half transparent",
         makeTwoColourIndexedImage({97, 61}, QImage::Format_Mono, blue, qRgba(250, 140, 0, 128))},
        {"8-bit", makeTwoColourIndexedImage({101, 64}, QImage::Format_Indexed8, blue, orange, 200)},
        {"8-bit, transparent",
         makeTwoColourIndexedImage({101, 64}, QImage::Format_Indexed8, qRgba(0, 0, 0, 0), orange, 10)},
    };
    // The 8-bit images use their other colours too: a gradient over the left half.
    for (QImage *image : {&sources[3].image, &sources[4].image}) {
        for (int y = 0; y < image->height(); ++y) {
            for (int x = 0; x < image->width() / 2; ++x)
                image->setPixel(x, y, uint(2 + (x + y) % (image->colorCount() - 2)));
        }
    }
    const QSize targets[] = {{48, 30}, {33, 13}, {13, 7}, {1, 1}, {97, 20}, {160, 90}};
    for (const Source &source : sources) {
        const QImage reference = source.image.convertToFormat(
            source.image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        for (const QSize target : targets) {
            const QImage scaled = KTSaveNResize::scaled(source.image, target);
            const QImage expected = reference.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            ASSERT_EQ(scaled.size(), target) << source.what;
            EXPECT_EQ(scaled.format(), expected.format()) << source.what;
            EXPECT_LE(largestChannelDifference(scaled, expected, expected.format()), 1)
                << source.what << " to " << target.width() << "x" << target.height();
        }
    }
}
