/*
 * Tests the image kernels one at a time: grey conversion, packing and resampling of RGBA, integral
 * images and their rectangle sums, the rectangle lattice, resampling, desaturation, the tent blur,
 * region copies, drawing a QImage into RGBA and freeing a dictionary's pointers. Each test builds
 * a small image by hand or with randomRGBA and randomGray, runs one kernel, and checks the result
 * against numbers worked out in the test or against a direct loop written in the test. Buffers
 * that the create functions return are held in KTFreeOnExit wrappers. The death tests expect each
 * kernel to end the process on bad arguments with a message that names that kernel.
 */
#include "KTImageProcessing.h"
#include "KTPixelTestImages.h"

#include <QHash>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

TEST(KTImageProcessingTest, GrayLevelTruncatesThePointThreeThreeThreeProduct)
{
    // One RGBA pixel and the grey byte its conversion must give.
    struct Case
    {
        KTPixelRGBA pixel;
        KTPixelGray gray;
    };
    // Red alone gives 255 x 0.333 = 84.9 and 100, 100, 100 gives 300 x 0.333 = 99.9; both are cut
    // to 84 and 99, not rounded up.
    const Case cases[] = {
        {{255, 255, 255, 255}, 254},                    // 765 * 0.333 = 254.7: white is not 255
        {{255, 255, 255, 0}, 254},                      // the fourth byte takes no part
        {{0, 0, 0, 255}, 0},         {{1, 1, 1, 0}, 0}, // 0.999
        {{255, 0, 0, 0}, 84},        {{100, 100, 100, 0}, 99},
    };
    for (const auto &c : cases) {
        // Starts at 77, which no case expects, so a conversion that writes nothing fails.
        KTPixelGray gray = 77;
        // Both sides are 1 by 1, so the result depends on this one pixel alone.
        convertKTPixelRGBAto(&c.pixel, 1, 1, &gray, 1, 1, KTImageGray);
        EXPECT_EQ(gray, c.gray) << int(c.pixel.red) << "," << int(c.pixel.green) << "," << int(c.pixel.blue);
    }
}

TEST(KTImageProcessingTest, ConvertPacksRGBAndCopiesRGBAAtEqualSize)
{
    const auto src = randomRGBA(12, 1);
    // Packed RGB is 3 bytes per pixel with no padding: 4 x 3 pixels take 36 bytes, and pixel i
    // sits at bytes 3i to 3i + 2.
    std::vector<uint8_t> rgb(12 * 3);
    convertKTPixelRGBAto(src.data(), 4, 3, rgb.data(), 4, 3, KTImageRGB);
    for (size_t i = 0; i < src.size(); ++i) {
        EXPECT_EQ(rgb[3 * i], src[i].red);
        EXPECT_EQ(rgb[3 * i + 1], src[i].green);
        EXPECT_EQ(rgb[3 * i + 2], src[i].blue);
    }
    std::vector<KTPixelRGBA> rgba(12);
    convertKTPixelRGBAto(src.data(), 4, 3, rgba.data(), 4, 3, KTImageRGBA);
    // 12 pixels of 4 bytes each must equal the source byte for byte, the fourth byte included.
    EXPECT_EQ(std::memcmp(rgba.data(), src.data(), 12 * 4), 0);

    // Unequal sizes resample first: a constant colour stays that colour in every layout.
    const std::vector<KTPixelRGBA> flat(20 * 10, KTPixelRGBA{30, 60, 90, 255});
    // 7 x 5 pixels of 3 bytes each make 105 bytes.
    std::vector<uint8_t> packed(7 * 5 * 3);
    convertKTPixelRGBAto(flat.data(), 20, 10, packed.data(), 7, 5, KTImageRGB);
    for (size_t i = 0; i < packed.size(); i += 3)
        EXPECT_EQ((std::vector<uint8_t>{packed[i], packed[i + 1], packed[i + 2]}),
                  (std::vector<uint8_t>{30, 60, 90}));
    std::vector<uint8_t> gray(7 * 5);
    convertKTPixelRGBAto(flat.data(), 20, 10, gray.data(), 7, 5, KTImageGray);
    EXPECT_EQ(gray, std::vector<uint8_t>(7 * 5, 59)); // 180 * 0.333 = 59.94
}

TEST(KTImageProcessingTest, IntegralImageSumsEveryRectangleExactly)
{
    const uint8_t single = 200;
    // A 1 by 1 image: its integral holds the single value, and the only rectangle sums to it.
    KTFreeOnExit<uint64_t> one{createIntegralImage_uint8(&single, 1, 1)};
    EXPECT_EQ(one.get()[0], 200u);
    EXPECT_EQ(getSumFromIntegralImage(one.get(), 1, 1, createRect(0, 0, 1, 1)), 200u);

    const int width = 7;
    const int height = 5;
    const auto gray = randomGray(size_t(width * height), 2);
    KTFreeOnExit<uint64_t> integral{createIntegralImage_uint8(gray.data(), width, height)};
    std::vector<uint32_t> wide(gray.begin(), gray.end());
    for (auto &v : wide)
        v *= 1000000u; // far beyond 8 bits, so the 32-bit path is shown to sum in 64 bits
    // fillIntegralImage_uint32 writes into the caller's buffer of one uint64_t per pixel, while
    // createIntegralImage_uint8 returns a buffer of its own.
    std::vector<uint64_t> wideIntegral(wide.size());
    fillIntegralImage_uint32(wide.data(), wideIntegral.data(), width, height);

    // Every rectangle at least 1 pixel wide and tall: 28 column spans times 15 row spans make 420
    // rectangles in the 7 by 5 image.
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            for (int w = 1; x + w <= width; ++w) {
                for (int h = 1; y + h <= height; ++h) {
                    // A direct sum over the rectangle, which both integrals must match.
                    uint64_t expected = 0;
                    for (int yy = y; yy < y + h; ++yy)
                        for (int xx = x; xx < x + w; ++xx)
                            expected += gray[size_t(yy * width + xx)];
                    const RDRect r = createRect(x, y, w, h);
                    ASSERT_EQ(getSumFromIntegralImage(integral.get(), width, height, r), expected);
                    // Each wide value is the grey value times 1000000, so each sum is scaled by
                    // the same factor; an image of 255s would reach 35 x 255 x 10^6, about 8.9 x
                    // 10^9, which is more than 32 bits hold.
                    ASSERT_EQ(getSumFromIntegralImage(wideIntegral.data(), width, height, r),
                              expected * 1000000u);
                }
            }
        }
    }
}

TEST(KTImageProcessingTest, LatticeRoundsAccumulatedEdgesHalfAwayFromZero)
{
    struct Case
    {
        int width;
        int height;
        int columns;
        int rows;
        std::vector<int> widths;  // of the first row
        std::vector<int> heights; // of the first column
    };
    // With rounding half away from zero, edges 2.5, 5, 7.5 and 10 become 3, 5, 8 and 10, giving
    // widths 3, 2, 3, 2. Height 3 in 4 rows has edges 0.75, 1.5, 2.25 and 3, which become 1, 2, 2,
    // 3. Width 2 in 3 columns gives edges 1, 1, 2.
    const Case cases[] = {
        {10, 1, 4, 1, {3, 2, 3, 2}, {1}}, // edges 2.5, 5, 7.5, 10
        {1, 10, 1, 4, {1}, {3, 2, 3, 2}},
        {1000, 3, 4, 4, {250, 250, 250, 250}, {1, 1, 0, 1}}, // shorter than the rows: a row of height 0
        {2, 2, 3, 1, {1, 0, 1}, {2}},
    };
    for (const auto &c : cases) {
        // The lattice is laid out row by row: the cell in row r and column c is at index r *
        // columns + c.
        KTFreeOnExit<RDRect> lattice{createRectLatticeFromImage(c.width, c.height, c.columns, c.rows)};
        std::vector<int> widths;
        std::vector<int> heights;
        for (int i = 0; i < c.columns; ++i)
            widths.push_back(lattice.get()[i].width);
        for (int i = 0; i < c.rows; ++i)
            heights.push_back(lattice.get()[i * c.columns].height);
        EXPECT_EQ(widths, c.widths) << c.width << "x" << c.height;
        EXPECT_EQ(heights, c.heights) << c.width << "x" << c.height;

        // The cells tile the image row by row without gaps.
        for (int row = 0; row < c.rows; ++row) {
            // Each row starts at x 0; its cells must follow one another with no gap or overlap and
            // end exactly at the image width.
            int x = 0;
            for (int column = 0; column < c.columns; ++column) {
                const RDRect cell = lattice.get()[row * c.columns + column];
                EXPECT_EQ(cell.x, x);
                // Every cell of a row has the row's height.
                EXPECT_EQ(cell.height, lattice.get()[row * c.columns].height);
                x += cell.width;
            }
            EXPECT_EQ(x, c.width);
        }
    }
    // With zero columns there is no lattice.
    EXPECT_EQ(createRectLatticeFromImage(10, 10, 0, 3), nullptr);
}

TEST(KTImageProcessingTest, ResampleCopiesEqualSizesAndKeepsConstantsWhenScaling)
{
    const auto src = randomRGBA(6 * 4, 3);
    std::vector<KTPixelRGBA> copy(src.size());
    resampleImage(src.data(), 6, 4, copy.data(), 6, 4, 4);
    EXPECT_EQ(std::memcmp(copy.data(), src.data(), src.size() * 4), 0);
    // The same buffer as source and destination at equal sizes leaves the data as it was.
    resampleImage(copy.data(), 6, 4, copy.data(), 6, 4, 4);
    EXPECT_EQ(std::memcmp(copy.data(), src.data(), src.size() * 4), 0);

    struct Size
    {
        size_t width;
        size_t height;
    };
    // Targets smaller than, with other ratios than, and larger than the 20 by 10 source.
    const Size targets[] = {{1, 1}, {3, 2}, {13, 9}, {40, 17}};
    for (const auto quality : {KTResampling::Fast, KTResampling::HighQuality}) {
        // The fourth byte is 7, so it has to pass through scaling just as the colour bytes do.
        const std::vector<KTPixelRGBA> flat(20 * 10, KTPixelRGBA{0, 128, 255, 7});
        for (const auto &t : targets) {
            std::vector<KTPixelRGBA> out(t.width * t.height);
            resampleImage(flat.data(), 20, 10, out.data(), t.width, t.height, 4, quality);
            for (const auto &p : out)
                ASSERT_TRUE(p.red == 0 && p.green == 128 && p.blue == 255 && p.alpha == 7)
                    << t.width << "x" << t.height;
        }
    }

    // Halving averages neighbours.
    const uint8_t pair[] = {0, 200};
    uint8_t half = 0;
    // 2 by 1 grey into 1 by 1: (0 + 200) / 2 = 100.
    resampleImage(pair, 2, 1, &half, 1, 1, 1);
    EXPECT_EQ(half, 100);
}

TEST(KTImageProcessingTest, DesaturationKeepsColoursAtOneAndWeighsGreyAtZero)
{
    const auto src = randomRGBA(64, 4);
    std::vector<KTPixelRGBA> same(src.size());
    // Saturation 1 leaves every pixel byte for byte as it was.
    desaturateImage(src.data(), same.data(), 8, 8, 4, 1.0f);
    EXPECT_EQ(std::memcmp(same.data(), src.data(), src.size() * 4), 0);

    // Saturation 0: weights 79, 156 and 21 of 256, truncated; the fourth byte passes through.
    std::vector<KTPixelRGBA> grey = src;
    desaturateImage(grey.data(), grey.data(), 8, 8, 4, 0.0f);
    for (size_t i = 0; i < src.size(); ++i) {
        // The weights add up to 79 + 156 + 21 = 256, so dividing by 256 keeps each result within a
        // byte.
        const auto expected = uint8_t((79 * src[i].red + 156 * src[i].green + 21 * src[i].blue) / 256);
        ASSERT_EQ(grey[i].red, expected);
        ASSERT_EQ(grey[i].green, expected);
        ASSERT_EQ(grey[i].blue, expected);
        ASSERT_EQ(grey[i].alpha, src[i].alpha);
    }
    const KTPixelRGBA white{255, 255, 255, 0};
    KTPixelRGBA out{};
    // White gives 255 x 256 / 256 = 255 exactly; the fourth byte 0 takes no part.
    desaturateImage(&white, &out, 1, 1, 4, 0.0f);
    EXPECT_EQ(out.red, 255);
}

TEST(KTImageProcessingTest, TentBlurWeighsNeighboursAndExtendsEdges)
{
    // A 3 by 3 tent is (1 2 1) x (1 2 1) / 16; the border repeats outward.
    const uint8_t impulse[9] = {0, 0, 0, 0, 160, 0, 0, 0, 0};
    uint8_t out[9] = {};
    // 160 through (1 2 1) x (1 2 1) / 16 gives 160 / 16 = 10 at the corners, 20 along the edges
    // and 40 at the centre. The border copies are zero, so they add nothing.
    blurImage(impulse, out, 3, 3, 3, 3, 1);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 9), (std::vector<uint8_t>{10, 20, 10, 20, 40, 20, 10, 20, 10}));

    // Even sides are raised by one: 2 is the 3 tent, and 0 and 1 leave the image as it is.
    const auto src = randomRGBA(9 * 7, 5);
    std::vector<KTPixelRGBA> two(src.size());
    std::vector<KTPixelRGBA> three(src.size());
    // Side 2 is raised to 3, so it must give the same bytes as side 3.
    blurImage(src.data(), two.data(), 9, 7, 2, 2, 4);
    blurImage(src.data(), three.data(), 9, 7, 3, 3, 4);
    EXPECT_EQ(std::memcmp(two.data(), three.data(), src.size() * 4), 0);
    for (const uint32_t side : {0u, 1u}) {
        std::vector<KTPixelRGBA> same(src.size());
        blurImage(src.data(), same.data(), 9, 7, side, side, 4);
        EXPECT_EQ(std::memcmp(same.data(), src.data(), src.size() * 4), 0) << side;
    }

    // In place gives what a separate destination gets.
    std::vector<KTPixelRGBA> inPlace = src;
    blurImage(inPlace.data(), inPlace.data(), 9, 7, 3, 3, 4);
    EXPECT_EQ(std::memcmp(inPlace.data(), three.data(), src.size() * 4), 0);
}

namespace {

/// An image of `width` x `height` pixels of `channels` bytes, blurred by a tent of `side`.
struct BlurCase
{
    size_t width;
    size_t height;
    // The side is used as both the width and the height of the tent.
    uint32_t side;
    size_t channels;
};

} // namespace

// The blur is the tent convolution, the border repeating outward, rounded to nearest: exactly a
// plain sum over the kernel, for kernels narrower and taller than the image, grey and RGBA.
TEST(KTImageProcessingTest, TentBlurIsThePlainConvolution)
{
    // Side 31 over a 16 wide image, and side 9 over a 5 by 5 one, reach past the edges, so clamped
    // border pixels count many times.
    const BlurCase cases[] = {{37, 23, 5, 1}, {16, 40, 31, 4}, {64, 9, 11, 1}, {5, 5, 9, 4}, {7, 60, 3, 1}};
    for (const BlurCase &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " side " << c.side << " x" << c.channels);
        const auto pixels = randomRGBA(c.width * c.height, uint32_t(c.side));
        // Read as raw bytes; with 1 channel only the first width x height bytes are used.
        const auto *src = reinterpret_cast<const uint8_t *>(pixels.data());
        std::vector<uint8_t> out(c.width * c.height * c.channels);
        blurImage(src, out.data(), c.width, c.height, c.side, c.side, c.channels);
        // The weights are radius + 1 - |offset|, and they add up to (radius + 1)^2 along one axis.
        // For side 5 the radius is 2, the weights are 1 2 3 2 1 and the 2D total is 81.
        const long radius = long(c.side / 2);
        const auto weight = [radius](long offset) { return uint64_t(radius + 1 - std::abs(offset)); };
        const uint64_t total = weight(0) * weight(0) * weight(0) * weight(0);
        for (size_t y = 0; y < c.height; ++y) {
            for (size_t x = 0; x < c.width; ++x) {
                for (size_t k = 0; k < c.channels; ++k) {
                    uint64_t sum = 0;
                    for (long dy = -radius; dy <= radius; ++dy) {
                        for (long dx = -radius; dx <= radius; ++dx) {
                            // Clamping the coordinates to the image repeats the border pixel
                            // outward.
                            const auto sy = size_t(std::clamp(long(y) + dy, 0L, long(c.height) - 1));
                            const auto sx = size_t(std::clamp(long(x) + dx, 0L, long(c.width) - 1));
                            sum += weight(dx) * weight(dy) * src[(sy * c.width + sx) * c.channels + k];
                        }
                    }
                    // Adding half the total before dividing rounds to nearest: a sum of 121 over
                    // 81 gives (121 + 40) / 81 = 1.
                    ASSERT_EQ(out[(y * c.width + x) * c.channels + k], uint8_t((sum + total / 2) / total))
                        << x << "," << y << " channel " << k;
                }
            }
        }
    }
}

TEST(KTImageProcessingTest, BlurOfAConstantImageIsTheSameImage)
{
    // Side 61 over 40 by 30, and side 11 over one pixel, take kernels far past every edge.
    const BlurCase cases[] = {{1, 1, 11, 1}, {5, 3, 5, 4}, {17, 9, 11, 1}, {40, 30, 61, 4}, {3, 50, 9, 1}};
    for (const auto &c : cases) {
        // 0 and 255 are the ends of the byte range; 1 and 137 are values that a rounding error
        // could move.
        for (const uint8_t value : {uint8_t(0), uint8_t(1), uint8_t(137), uint8_t(255)}) {
            const std::vector<uint8_t> flat(c.width * c.height * c.channels, value);
            std::vector<uint8_t> out(flat.size());
            blurImage(flat.data(), out.data(), c.width, c.height, c.side, c.side, c.channels);
            ASSERT_EQ(out, flat) << c.width << "x" << c.height << " side " << c.side << " value "
                                 << int(value);
        }
    }
}

TEST(KTImageProcessingTest, RegionOfInterestCopiesRowsOfTheRectangle)
{
    const auto src = randomRGBA(5 * 4, 6);
    // A rectangle covering the whole image must give a copy equal to the source.
    KTFreeOnExit<void> whole{createImageROI(src.data(), 5, 4, createRect(0, 0, 5, 4), KTImageRGBA)};
    EXPECT_EQ(std::memcmp(whole.get(), src.data(), src.size() * 4), 0);

    const auto gray = randomGray(5 * 4, 7);
    // A rectangle at x 1, y 2, 3 wide and 2 tall, in rows 5 wide: it covers indices 11 to 13 and
    // 16 to 18, copied with no gap between them.
    KTFreeOnExit<void> part{createImageROI(gray.data(), 5, 4, createRect(1, 2, 3, 2), KTImageGray)};
    const auto *bytes = static_cast<const uint8_t *>(part.get());
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6),
              (std::vector<uint8_t>{gray[11], gray[12], gray[13], gray[16], gray[17], gray[18]}));
}

TEST(KTImageProcessingTest, ImageIsDrawnOverBlackIntoOpaqueRGBA)
{
    // One opaque red pixel and one fully transparent green pixel.
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixelColor(0, 0, QColor(255, 0, 0, 255));
    image.setPixelColor(1, 0, QColor(0, 255, 0, 0));
    KTFreeOnExit<KTPixelRGBA> pixels{createKTPixelRGBAFromNSImage(image, 8)};
    ASSERT_NE(pixels.get(), nullptr);
    const KTPixelRGBA red = pixels.get()[0];
    const KTPixelRGBA clear = pixels.get()[1];
    EXPECT_TRUE(red.red == 255 && red.green == 0 && red.blue == 0 && red.alpha == 255);
    // The transparent green comes out black with a fourth byte of 255, drawn over black.
    EXPECT_TRUE(clear.red == 0 && clear.green == 0 && clear.blue == 0 && clear.alpha == 255);
    // A null QImage gives no buffer.
    EXPECT_EQ(createKTPixelRGBAFromNSImage(QImage(), 8), nullptr);
}

TEST(KTImageProcessingTest, PointerDictionaryFreesEveryPointer)
{
    // Run under LeakSanitizer: a pointer left behind fails the test program.
    QHash<QString, void *> dictionary;
    // Two allocations and a null entry; the null entry must be passed over without failing.
    dictionary.insert(QStringLiteral("a"), std::malloc(16));
    dictionary.insert(QStringLiteral("b"), std::malloc(65976));
    dictionary.insert(QStringLiteral("none"), nullptr);
    freeNSValuesAsPointer(dictionary);
    // The dictionary keeps all three keys; only the memory the pointers lead to is released, which
    // LeakSanitizer checks.
    EXPECT_EQ(dictionary.size(), 3);
}

TEST(KTImageProcessingDeathTest, KernelsRefuseBadArgumentsNamingThemselves)
{
    uint8_t a[16] = {};
    uint8_t b[16] = {};
    uint64_t integral[4] = {};
    // A zero width, a rectangle past the right edge and a negative y must each be refused.
    EXPECT_DEATH(getSumFromIntegralImage(integral, 2, 2, createRect(0, 0, 0, 1)),
                 literally("getSumFromIntegralImage(...) ERROR! incorrect coordinate(s)"));
    EXPECT_DEATH(getSumFromIntegralImage(integral, 2, 2, createRect(1, 0, 2, 1)),
                 literally("getSumFromIntegralImage(...) ERROR! incorrect coordinate(s)"));
    EXPECT_DEATH(getSumFromIntegralImage(integral, 2, 2, createRect(0, -1, 1, 1)),
                 literally("getSumFromIntegralImage(...) ERROR! incorrect coordinate(s)"));
    EXPECT_DEATH(resampleImage(a, 2, 2, b, 1, 1, 3),
                 literally("resampleImage(...) ERROR! channelNum #3 isn't supported"));
    // Resampling in place between different sizes is refused with this return code.
    EXPECT_DEATH(resampleImage(a, 4, 4, a, 2, 2, 1),
                 literally("resampleImage(...) ERROR! vImageScale(...) return 4"));
    EXPECT_DEATH(desaturateImage(a, b, 2, 2, 1, 0.5f),
                 literally("desaturateImage(...) ERROR! channelNum #1 isn't supported"));
    EXPECT_DEATH(desaturateImage(a, b, 0, 2, 4, 0.5f),
                 literally("desaturateImage(...) ERROR! vImageMatrixMultiply_ARGB8888(...) return 1"));
    EXPECT_DEATH(blurImage(a, b, 2, 2, 3, 3, 2),
                 literally("blurImage(...) ERROR! channelNum #2 isn't supported"));
    // Zero sizes make the convolution return an error.
    EXPECT_DEATH(blurImage(a, b, 0, 0, 3, 3, 1),
                 literally("blurImage(...) ERROR! vImageTentConvolve(...) return 1"));
    // A kernel width of 2000 over a 4 by 4 image gives a different error code.
    EXPECT_DEATH(blurImage(a, b, 4, 4, 2000, 3, 1),
                 literally("blurImage(...) ERROR! vImageTentConvolve(...) return 3"));
    const KTPixelRGBA pixel{};
    // KTImageType(16) stands in for a type the conversion does not know.
    EXPECT_DEATH(convertKTPixelRGBAto(&pixel, 1, 1, b, 1, 1, KTImageType(16)),
                 literally("convertImageTypeSize(...) ERROR! unknown type of KTImageType"));
    EXPECT_DEATH(createImageROI(a, 4, 4, createRect(0, 0, 1, 1), KTImageRGB),
                 literally("createImageROI(...) ERROR! unknown type of KTImageType (or not implemented)"));
    // x 2 plus width 3 reaches 5, past the image width of 4.
    EXPECT_DEATH(createImageROI(a, 4, 4, createRect(2, 0, 3, 1), KTImageGray),
                 literally("createImageROI(...) ERROR! roi rect isn't inside the image"));
    EXPECT_DEATH(createKTPixelRGBAFromNSImage(QImage(1, 1, QImage::Format_RGB32), 16),
                 literally("createKTPixelRGBAFromNSImage(...) ERROR! 16 bits per component isn't supported"));
}
