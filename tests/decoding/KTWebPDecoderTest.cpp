#include "KTWebPDecoder.h"

#include "KTDecodingFixtures.h"
#include "KTHostileRasterFixtures.h"
#include "KTImageBytes.h"
#include "KTImageSource.h"
#include "KTImageUtils.h"
#include "KTThumbnailOf.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// A lossless WebP reads exactly, alpha included; its thumbnail is decoded at its size by libwebp;
// a flat one of a few dozen bytes declaring 4000 x 3000 pixels gives its white thumbnail.
TEST(KTWebPDecoderTest, StillsDecodeWholeAndAtTheSizeAsked)
{
    QTemporaryDir dir;
    QImage picture = makeQuadrantImage({64, 48}).convertToFormat(QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(255, 0, 255, 128));
    const QString lossless = dir.filePath(QStringLiteral("lossless.webp"));
    ASSERT_TRUE(writeFileBytes(lossless, makeLosslessWebP(picture)));
    const QImage whole = KTImageUtils::imageFromPath(lossless).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(whole.size(), picture.size());
    EXPECT_EQ(whole.pixel(0, 0), picture.pixel(0, 0));
    EXPECT_EQ(whole.pixel(63, 47), kQuadrantBottomRight.rgba());
    EXPECT_EQ(whole.pixel(40, 10), kQuadrantTopRight.rgba());
    const QImage thumbnail = thumbnailOf(lossless, 32).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(thumbnail.size(), QSize(32, 24));
    EXPECT_EQ(thumbnail.pixel(24, 4), kQuadrantTopRight.rgba());

    const QByteArray flat = makeFlatLosslessWebP({4000, 3000});
    EXPECT_LT(flat.size(), 64);
    const QString large = dir.filePath(QStringLiteral("flat.webp"));
    ASSERT_TRUE(writeFileBytes(large, flat));
    const QImage white = thumbnailOf(large, 300).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(white.size(), QSize(300, 225));
    EXPECT_EQ(white.pixel(150, 112), qRgba(255, 255, 255, 255));
}

// An animated WebP fails with an error at every size, as the import lists it, instead of being
// shown as its first frame's canvas, which it may declare at 16383 x 16383 for a few bytes.
TEST(KTWebPDecoderTest, AnimationsFailWithAnError)
{
    QTemporaryDir dir;
    const QString animated = dir.filePath(QStringLiteral("animated.webp"));
    ASSERT_TRUE(writeFileBytes(animated, makeAnimatedWebP(makeQuadrantImage({64, 48}))));
    EXPECT_TRUE(KTImageUtils::imageFromPath(animated).isNull());
    EXPECT_TRUE(thumbnailOf(animated, 32).isNull());
    const KTImageBytes bytes(animated);
    const KTWebPDecoder::Decoded decoded =
        KTWebPDecoder::decode(bytes, QSize(), KTImageFileCheck::DecodeUse::Whole);
    EXPECT_TRUE(decoded.image.isNull());
    EXPECT_FALSE(decoded.error.isEmpty());
}
