#include "KTJpegDecoder.h"

#include "KTDecodingFixtures.h"
#include "KTHostileJpegFixtures.h"
#include "KTImageUtils.h"
#include "KTJpegScans.h"
#include "KTTestFiles.h"

#include <QImageReader>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <semaphore>

namespace {

/// The largest difference of a colour channel between two images of one size, and their mean
/// difference a channel.
struct Difference
{
    int most = 0;
    double mean = 0;
};

Difference differenceOf(const QImage &a, const QImage &b)
{
    const QImage first = a.convertToFormat(QImage::Format_RGB32);
    const QImage second = b.convertToFormat(QImage::Format_RGB32);
    Difference difference;
    double sum = 0;
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            const QRgb p = first.pixel(x, y);
            const QRgb q = second.pixel(x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                difference.most = std::max(difference.most, std::abs(d));
                sum += std::abs(d);
            }
        }
    }
    difference.mean = sum / (3.0 * first.width() * first.height());
    return difference;
}

class KTJpegDecoderTest : public KTFilesTest
{
};

} // namespace

// libjpeg passes over every block of the image for each scan, at any output scale: a file of many
// empty scans costs seconds for a few kilobytes. Every decode route (a thumbnail, the viewer's
// whole image, a signature's covering decode) stops past KTJpegScans::kMostScans scans, grey, CMYK or
// arithmetic-coded alike, and past the passes over its blocks that the file's bytes justify
// (8000 x 8000 in 64 KB of 99 scans); libjpeg's own progression and the most scans decode (the most
// in a decoder process, which makes no covering decode for a signature).
TEST_F(KTJpegDecoderTest, DecodesStopPastTheScansAndTheWorkTheirBytesJustify)
{
    using Entropy = KTJpegEntropy;
    using Colours = KTJpegColours;
    constexpr int kMost = KTJpegScans::kMostScans;
    const struct
    {
        const char *name;
        KTHostileJpeg jpeg;
        bool decodes;
        bool covers;
    } cases[] = {
        {"grey-own.jpg", {{512, 512}, Entropy::Huffman, Colours::Grey, 0}, true, true},
        {"grey-most.jpg", {{512, 512}, Entropy::Huffman, Colours::Grey, kMost}, true, false},
        {"grey-past.jpg", {{512, 512}, Entropy::Huffman, Colours::Grey, kMost + 1}, false, false},
        {"arithmetic-most.jpg", {{512, 512}, Entropy::Arithmetic, Colours::Grey, kMost}, true, false},
        {"arithmetic-past.jpg", {{512, 512}, Entropy::Arithmetic, Colours::Grey, 1560}, false, false},
        // With the bytes the rule asks of its four components.
        {"cmyk-own.jpg", {{512, 512}, Entropy::Huffman, Colours::Cmyk, 0, 1024}, true, true},
        {"cmyk-past.jpg", {{512, 512}, Entropy::Huffman, Colours::Cmyk, 1600}, false, false},
        {"ycck-past.jpg", {{512, 512}, Entropy::Huffman, Colours::Ycck, 1600}, false, false},
        {"work.jpg", {{8000, 8000}, Entropy::Huffman, Colours::Grey, 99, 64000}, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = makeHostileJpeg(c.jpeg);
        ASSERT_GE(jpegScanCount(bytes), c.jpeg.scans);
        const QString path = write(QString::fromLatin1(c.name), bytes);
        EXPECT_EQ(!KTImageUtils::thumbnailFromImageAtPath(path, 256).isNull(), c.decodes);
        EXPECT_EQ(!KTImageUtils::jpegImageCoveringSide(path, 64).isNull(), c.covers);
        EXPECT_EQ(!KTImageUtils::imageFromPath(path).isNull(), c.decodes);
        QString error;
        const QImage whole = KTJpegDecoder::decode(bytes, &error);
        EXPECT_EQ(!whole.isNull(), c.decodes);
        EXPECT_EQ(error.isEmpty(), c.decodes) << qPrintable(error);
        if (c.decodes) {
            EXPECT_EQ(whole.size(), c.jpeg.claimed);
        }
    }
}

// The rule of bytes against pixels counts every component: a progressive JPEG of 64 KB whose three
// components are at full resolution, declaring 8190 x 8190 (402 MB of coefficient buffers for any
// decode), is refused for every decode, while a grey one of that size and one whose chroma is
// subsampled 2 x 2 within the rule (6680 x 6680) make their thumbnails.
TEST_F(KTJpegDecoderTest, TheRuleOfBytesAgainstPixelsCountsEveryComponent)
{
    using Entropy = KTJpegEntropy;
    using Colours = KTJpegColours;
    const struct
    {
        const char *name;
        QByteArray bytes;
        bool decodes;
    } cases[] = {
        {"full-chroma.jpg", makeHostileJpeg({{8190, 8190}, Entropy::Huffman, Colours::YCbCr, 0, 65300}),
         false},
        {"grey.jpg", makeHostileJpeg({{8190, 8190}, Entropy::Huffman, Colours::Grey, 0, 65300}), true},
        {"subsampled-chroma.jpg", makeJpegClaimingSize({6680, 6680}, 65000, KTJpegCoding::Progressive), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QString::fromLatin1(c.name), c.bytes);
        EXPECT_EQ(!KTImageUtils::thumbnailFromImageAtPath(path, 256).isNull(), c.decodes);
        EXPECT_EQ(!KTImageUtils::jpegImageCoveringSide(path, 64).isNull(), c.decodes);
    }
}

// libjpeg's memory manager keeps the decode within what the decoding limit leaves beside the
// picture: an arithmetic-coded grey JPEG of 16 KB declaring 48000 x 48000 needs 4.6 GB of
// coefficient buffers even for an eighth of its size, and the decode stops before they are
// allocated. One declaring 32000 x 32000 (2 GB of them) is refused before any decode.
TEST_F(KTJpegDecoderTest, BuffersPastTheDecodingLimitStopTheDecode)
{
    const QByteArray bytes =
        makeHostileJpeg({{48000, 48000}, KTJpegEntropy::Arithmetic, KTJpegColours::Grey, 0, 16000});
    QString error;
    EXPECT_TRUE(KTJpegDecoder::decodeScaled(bytes, 1, &error).isNull());
    EXPECT_TRUE(error.contains(QLatin1String("MB"))) << qPrintable(error);
    const QString path =
        write(QStringLiteral("arithmetic.jpg"),
              makeHostileJpeg({{32000, 32000}, KTJpegEntropy::Arithmetic, KTJpegColours::Grey, 0, 15600}));
    EXPECT_TRUE(KTImageUtils::thumbnailFromImageAtPath(path, 256).isNull());
}

// CMYK and YCCK JPEGs, which Qt's reader used to decode, come out as Qt's reader gives them (Adobe's
// inverted CMYK, each colour times black) whole and scaled, baseline or progressive.
TEST_F(KTJpegDecoderTest, CmykJpegsDecodeAsQtsReaderDecodesThem)
{
    const QImage picture = makePhotoLikeImage({640, 480});
    for (const KTJpegColours colours : {KTJpegColours::Cmyk, KTJpegColours::Ycck}) {
        for (const KTJpegProgression progression :
             {KTJpegProgression::Baseline, KTJpegProgression::Progressive}) {
            SCOPED_TRACE(testing::Message() << int(colours) << " " << int(progression));
            const QString path =
                write(QStringLiteral("cmyk.jpg"), makeJpegInColours(picture, colours, progression));
            QImageReader reader(path);
            const QImage expected = reader.read();
            ASSERT_FALSE(expected.isNull());
            const QImage whole = KTImageUtils::imageFromPath(path);
            ASSERT_EQ(whole.size(), expected.size());
            EXPECT_EQ(whole.format(), QImage::Format_RGB32);
            EXPECT_LE(differenceOf(whole, expected).most, 1);
            const QImage thumbnail = KTImageUtils::thumbnailFromImageAtPath(path, 200);
            ASSERT_EQ(thumbnail.size(), QSize(200, 150));
            const QImage scaled =
                expected.scaled(thumbnail.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            EXPECT_LT(differenceOf(thumbnail, scaled).mean, 3.0);
        }
    }
}

// Thumbnails decoded by libjpeg at a DCT scale look as those Qt's reader decoded scaled: at scales
// that are whole and that are not, turned upright, colour and grey.
TEST_F(KTJpegDecoderTest, ThumbnailsLookAsQtsReaderMadeThem)
{
    const struct
    {
        QSize size;
        int orientation;
        int longestSide;
        bool grey;
    } cases[] = {
        {{1600, 1200}, 1, 500, false}, {{1601, 1201}, 6, 500, false}, {{3000, 2000}, 8, 256, false},
        {{1203, 907}, 3, 300, true},   {{700, 500}, 1, 650, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " o" << c.orientation);
        QImage picture = makePhotoLikeImage(c.size);
        if (c.grey)
            picture = picture.convertToFormat(QImage::Format_Grayscale8);
        const QString path = write(QStringLiteral("photo.jpg"), makeJpegWithExif(picture, c.orientation, 92));
        const QImage thumbnail = KTImageUtils::thumbnailFromImageAtPath(path, c.longestSide);
        QImageReader reader(path);
        reader.setAutoTransform(true);
        reader.setScaledSize(c.orientation >= 5 ? thumbnail.size().transposed() : thumbnail.size());
        const QImage expected = reader.read();
        ASSERT_FALSE(expected.isNull());
        ASSERT_EQ(thumbnail.size(), expected.size());
        EXPECT_LT(differenceOf(thumbnail, expected).mean, 3.0);
    }
}

// A helper that takes rows and then gets no processor time never holds the decode: with every
// helper that took rows held until the decode has returned, the calling thread decodes their rows
// itself, the picture is the one a decode without them makes, and the helpers, let go, write
// nothing into it. Whole and scaled, colour and grey.
TEST_F(KTJpegDecoderTest, AHelperThatGetsNoProcessorTimeNeverHoldsTheDecode)
{
    if (QThread::idealThreadCount() < 2)
        GTEST_SKIP() << "one core: a decode takes no helper";
    const struct
    {
        const char *name;
        QSize size;
        int eighths;
        bool grey;
    } cases[] = {
        {"whole", {600, 2048}, 8, false},
        {"half", {640, 2400}, 4, false},
        {"grey", {480, 2048}, 8, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QImage picture = makePhotoLikeImage(c.size);
        if (c.grey)
            picture = picture.convertToFormat(QImage::Format_Grayscale8);
        const QByteArray bytes = makeJpegWithExif(picture, 1, 90);
        std::binary_semaphore joined{0};
        std::counting_semaphore<> letGo{0};
        std::atomic<int> held{0};
        std::atomic<bool> heldTooLong{false};
        bool helperJoined = false;
        // Bounded waits, so that a decode that waited for a held helper fails the test instead of
        // hanging it.
        KTJpegDecoder::setTestHooks([&] { helperJoined = joined.try_acquire_for(std::chrono::seconds(20)); },
                                    [&] {
                                        if (held++ == 0)
                                            joined.release();
                                        if (!letGo.try_acquire_for(std::chrono::seconds(20)))
                                            heldTooLong = true;
                                    });
        const QImage decoded =
            c.eighths == 8 ? KTJpegDecoder::decode(bytes) : KTJpegDecoder::decodeScaled(bytes, c.eighths);
        const QImage asReturned = decoded.copy();
        letGo.release(4);
        KTJpegDecoder::waitForHelpers();
        KTJpegDecoder::setTestHooks({}, {});
        ASSERT_TRUE(helperJoined) << "no helper took rows";
        EXPECT_FALSE(heldTooLong) << "the decode waited for a held helper";
        ASSERT_FALSE(decoded.isNull());
        EXPECT_EQ(decoded, asReturned) << "a helper wrote into the picture after the decode returned";
        const QImage expected =
            c.eighths == 8 ? KTJpegDecoder::decode(bytes) : KTJpegDecoder::decodeScaled(bytes, c.eighths);
        EXPECT_EQ(decoded, expected);
    }
}
