/*
 * Builds the focus mask of an RGBA image from grey levels, a Sobel gradient and a sharpness pass
 * (high pass, 3 by 3 kernel, tent blur) that decides where the gradient is kept. focusedRect sums
 * that mask over a lattice of cells through an integral image to pick the sharpest cell. The same
 * code computes the exposure overlay, per pixel or as class indexes, and writes raw buffers as
 * TIFF for inspection. gradient, highPass and processKernel8 accept one buffer as both source and
 * destination.
 */
#include "KTFocusKernels.h"

#include "KTConcurrentQueue.h"
#include "KTKernelAssert.h"
#include "KTVectorImage.h"

#include <QImageWriter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The tent that smooths the sharpness before it is binarised, and the binarisation level.
constexpr uint32_t kSharpnessBlurSide = 10;
constexpr uint8_t kSharpnessLevel = 5;

// p is the current row and c an interior column: the rows above and below must exist and c must
// lie between 1 and width - 2. A flat neighbourhood gives gx = gy = 0 and so 0.
uint8_t gradientAt(const uint8_t *p, size_t width, size_t c)
{
    const uint8_t *above = p - width;
    const uint8_t *below = p + width;
    const int gx =
        (above[c + 1] + 2 * p[c + 1] + below[c + 1]) - (above[c - 1] + 2 * p[c - 1] + below[c - 1]);
    const int gy =
        (below[c - 1] + 2 * below[c] + below[c + 1]) - (above[c - 1] + 2 * above[c] + above[c + 1]);
    const float magnitude = std::sqrt(float(gx * gx + gy * gy));
    return uint8_t(magnitude * 0.22447184f);
}

// Truncates a size to a tent side: 7.9 gives 7. Zero, negative sizes and NaN (for which every
// comparison is false) give 0, and any size from kMaxTentSide up gives kMaxTentSide + 1.
uint32_t blurSide(float size)
{
    if (!(size > 0.0f))
        return 0;
    return size >= float(kMaxTentSide) ? kMaxTentSide + 1 : uint32_t(size);
}

// 0.5 gives 127 (127.5 truncated); any opacity above 1 is held at 255, and NaN gives 0.
uint8_t opacityByte(float opacity)
{
    if (!(opacity > 0.0f))
        return 0;
    return uint8_t(std::min(255.0f, opacity * 255.0f));
}

// Two-byte RGB and every other pair not listed give Format_Invalid, for which
// RD_SaveTiffFromDataPath writes nothing.
QImage::Format tiffFormat(size_t bytesPerComponent, size_t componentsPerPixel)
{
    if (bytesPerComponent == 1) {
        switch (componentsPerPixel) {
        case 1:
            return QImage::Format_Grayscale8;
        case 3:
            return QImage::Format_RGB888;
        case 4:
            return QImage::Format_RGBX8888;
        }
    } else if (bytesPerComponent == 2) {
        switch (componentsPerPixel) {
        case 1:
            return QImage::Format_Grayscale16;
        case 4:
            return QImage::Format_RGBX64;
        }
    }
    return QImage::Format_Invalid;
}

} // namespace

namespace {

/// The focus mask's level m of every pixel (focusMask()), handed to `write(row, x, m)` row by
/// row; returns the sum of the levels. The gradient goes to `edgesBuffer` when given (width by
/// height bytes, which `write` may overwrite pixel by pixel: level m of a pixel is read before
/// it is handed on), else to a buffer of its own.
template <typename Write>
int64_t eachFocusMaskLevel(const KTPixelRGBA *src, int width, int height, float highPassSize, Write write,
                           uint8_t *edgesBuffer = nullptr)
{
    // Negative sides count as 0: every buffer is then empty and no loop runs.
    const size_t count = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
    std::vector<uint8_t> ownEdges(edgesBuffer ? 0 : count);
    uint8_t *edges = edgesBuffer ? edgesBuffer : ownEdges.data();
    std::vector<uint8_t> work(count);
    std::vector<uint8_t> temporary(count);

    for (size_t i = 0; i < count; ++i)
        work[i] = grayLevel(src[i]);
    // work holds the grey levels and later the kernel's output, while temporary carries the high
    // pass and then the blur, so two buffers serve all steps.
    gradient(work.data(), edges, width, height);
    highPass(work.data(), temporary.data(), KTImageGray, width, height, highPassSize);
    processKernel8(temporary.data(), work.data(), width, height, KTImageGray, kernelSharpness, 3, 3);
    blurImage(work.data(), temporary.data(), size_t(width), size_t(height), kSharpnessBlurSide,
              kSharpnessBlurSide, 1);

    uint64_t sum = 0;
    const auto w = size_t(std::max(width, 0));
    for (size_t row = 0, i = 0; row < size_t(std::max(height, 0)); ++row) {
        for (size_t x = 0; x < w; ++x, ++i) {
            // A pixel keeps its gradient only where the blurred sharpness exceeds kSharpnessLevel.
            // edges[i] is read before write stores at the same index, which lets edges double as
            // the output.
            const uint8_t m = temporary[i] > kSharpnessLevel ? edges[i] : 0;
            sum += m;
            write(row, x, m);
        }
    }
    return int64_t(sum);
}

} // namespace

int64_t focusMask(const KTPixelRGBA *src, KTPixelRGBA *dst, int width, int height, float highPassSize,
                  float /*secondSize*/, float /*threshold*/, float opacity)
{
    // Only pixels with a level get the alpha; a level of 0 is fully transparent.
    const uint8_t alpha = opacityByte(opacity);
    const auto w = size_t(std::max(width, 0));
    return eachFocusMaskLevel(src, width, height, highPassSize, [&](size_t row, size_t x, uint8_t m) {
        dst[row * w + x] = KTPixelRGBA{0, m, 0, m != 0 ? alpha : uint8_t(0)};
    });
}

int64_t focusMaskLevels(const KTPixelRGBA *src, uint8_t *levels, size_t stride, int width, int height,
                        float highPassSize)
{
    // Unpadded levels hold the gradient first: one full-size buffer fewer.
    const bool inPlace = stride == size_t(std::max(width, 0));
    return eachFocusMaskLevel(
        src, width, height, highPassSize,
        [&](size_t row, size_t x, uint8_t m) { levels[row * stride + x] = m; }, inPlace ? levels : nullptr);
}

RDRect focusedRect(const KTPixelRGBA *src, KTPixelRGBA *maskOut, int width, int height, float highPassSize,
                   float secondSize, float threshold, float opacity)
{
    const size_t count = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
    std::vector<KTPixelRGBA> scratch;
    // Without maskOut the mask goes to a scratch buffer released on return.
    KTPixelRGBA *mask = maskOut;
    if (!mask) {
        scratch.resize(count);
        mask = scratch.data();
    }
    focusMask(src, mask, width, height, highPassSize, secondSize, threshold, opacity);

    // Up to a width of 1204 there are width / 240 cells a side: 1000 gives 4, and 239 gives 0 and
    // an empty result. Above it, 1300 gives 1300 / 260 = 5.
    const int cellsPerSide = width <= 1204 ? width / 240 : width / (width / 5);
    if (cellsPerSide <= 0)
        return RDRect{0, 0, 0, 0};
    std::unique_ptr<RDRect, decltype(&std::free)> lattice(
        createRectLatticeFromImage(width, height, cellsPerSide, cellsPerSide), &std::free);
    // Only the green channel, which holds the mask level m, is summed.
    std::vector<uint8_t> masked(count);
    for (size_t i = 0; i < count; ++i)
        masked[i] = mask[i].green;
    std::unique_ptr<uint64_t, decltype(&std::free)> integral(
        createIntegralImage_uint8(masked.data(), size_t(width), size_t(height)), &std::free);

    RDRect best{0, 0, 0, 0};
    // Zero with a strict comparison: cells summing to 0 never win, and a tie keeps the earlier
    // cell.
    uint64_t bestSum = 0;
    for (int i = 0; i < cellsPerSide * cellsPerSide; ++i) {
        const RDRect cell = lattice.get()[i];
        // An image shorter than the lattice has rows of height 0; such a cell holds nothing.
        if (cell.width <= 0 || cell.height <= 0)
            continue;
        const uint64_t sum = getSumFromIntegralImage(integral.get(), size_t(width), size_t(height), cell);
        if (sum > bestSum) {
            bestSum = sum;
            best = cell;
        }
    }
    return best;
}

void gradient(const uint8_t *src, uint8_t *dst, int width, int height)
{
    const size_t w = size_t(std::max(width, 0));
    const size_t h = size_t(std::max(height, 0));
    std::vector<uint8_t> temporary;
    uint8_t *out = dst;
    // Each interior row reads the rows above and below, so writing in place would feed computed
    // gradients into neighbouring rows; the result is built apart and copied back.
    if (src == dst) {
        temporary.resize(w * h);
        out = temporary.data();
    }
    // Zeroing first gives the border its 0, and the whole image too when it is narrower or shorter
    // than 3.
    std::fill_n(out, w * h, uint8_t(0));
    if (w >= 3 && h >= 3) {
        // h - 2 tasks, task i filling row i + 1.
        KTConcurrentQueue::global().apply(h - 2, [&](size_t i) {
            const size_t row = i + 1;
            const uint8_t *p = src + row * w;
            uint8_t *o = out + row * w;
            for (size_t c = 1; c + 1 < w; ++c)
                o[c] = gradientAt(p, w, c);
        });
    }
    if (!temporary.empty())
        std::memcpy(dst, temporary.data(), w * h);
}

void highPass(const void *src, void *dst, KTImageType type, int width, int height, float size)
{
    KT_KERNEL_ASSERT(type == KTImageGray,
                     "highPass(...) ERROR! not known imageType format or it isn't implemented");
    const size_t count = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
    std::vector<uint8_t> blurred(count);
    const uint32_t side = blurSide(size);
    blurImage(src, blurred.data(), size_t(width), size_t(height), side, side, 1);
    const auto *in = static_cast<const uint8_t *>(src);
    auto *out = static_cast<uint8_t *>(dst);
    for (size_t i = 0; i < count; ++i)
        out[i] = uint8_t((in[i] + 255 - blurred[i]) >> 1);
}

void processKernel8(const void *src, void *dst, int width, int height, KTImageType type,
                    const int16_t *kernel, int kernelWidth, int kernelHeight)
{
    KT_KERNEL_ASSERT(type == KTImageGray,
                     "processKernel(...) ERROR! unknown type of KTImageType (or not implemented)");
    const size_t count = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
    std::vector<uint8_t> temporary;
    auto *out = static_cast<uint8_t *>(dst);
    // The convolution reads each pixel's neighbours, so in-place output goes through a copy.
    if (src == dst) {
        temporary.resize(count);
        out = temporary.data();
    }
    // A non-positive side is passed as 0, which the convolution refuses as even.
    const KTVectorError error = convolvePlanar8(
        static_cast<const uint8_t *>(src), out, size_t(std::max(width, 0)), size_t(std::max(height, 0)),
        kernel, uint32_t(std::max(kernelWidth, 0)), uint32_t(std::max(kernelHeight, 0)));
    KT_KERNEL_ASSERT(error == KTVectorNoError,
                     "processKernel8(...) --> vImageConvolve_Planar8(...) ERROR! error %zd",
                     static_cast<ssize_t>(error));
    if (!temporary.empty())
        std::memcpy(dst, temporary.data(), count);
}

namespace {

/// The exposure overlay's class of a pixel: clipped highlight, crushed shadow, or 0.
inline uint8_t exposureIndex(KTPixelRGBA p)
{
    if (p.red >= 254 && p.green >= 254 && p.blue >= 254)
        return kExposureHighlightIndex;
    // An OR below 2 means each component is 0 or 1: (1, 0, 1) ORs to 1 and is a shadow, (2, 0, 0)
    // ORs to 2 and is not.
    if ((p.red | p.green | p.blue) < 2)
        return kExposureShadowIndex;
    return 0;
}

/// The overlay's pixel of each class.
constexpr KTPixelRGBA kExposureColors[3] = {{0, 0, 0, 0}, {255, 0, 0, 255}, {0, 0, 255, 255}};
// kExposureColors is indexed by the class, so these constants must keep these values.
static_assert(kExposureHighlightIndex == 1 && kExposureShadowIndex == 2);

} // namespace

void findExposurePixelsInBuffer(const KTPixelRGBA *buffer, KTPixelRGBA *outputBuffer, int height, int width,
                                int /*bytesPerPixel*/)
{
    if (width <= 0 || height <= 0)
        return;
    const auto w = size_t(width);
    // One task per row, each writing only its own output row.
    KTConcurrentQueue::global().apply(size_t(height), [&](size_t row) {
        const KTPixelRGBA *in = buffer + row * w;
        KTPixelRGBA *out = outputBuffer + row * w;
        for (size_t x = 0; x < w; ++x)
            out[x] = kExposureColors[exposureIndex(in[x])];
    });
}

void findExposureIndexesInBuffer(const KTPixelRGBA *buffer, uint8_t *outputBuffer, size_t stride, int height,
                                 int width)
{
    if (width <= 0 || height <= 0)
        return;
    const auto w = size_t(width);
    KTConcurrentQueue::global().apply(size_t(height), [&](size_t row) {
        const KTPixelRGBA *in = buffer + row * w;
        // Input rows are packed at width pixels; output rows are stride bytes apart.
        uint8_t *out = outputBuffer + row * stride;
        for (size_t x = 0; x < w; ++x)
            out[x] = exposureIndex(in[x]);
    });
}

QString RD_SaveTiffFromDataPath(const void *data, const QString &path, size_t bytesPerComponent,
                                size_t componentsPerPixel, size_t width, size_t height)
{
    // Returned whether or not the file was written.
    const QString written = path + QStringLiteral(".tiff");
    const QImage::Format format = tiffFormat(bytesPerComponent, componentsPerPixel);
    if (format == QImage::Format_Invalid || !data || width == 0 || height == 0)
        return written;
    // Wraps the caller's pixels without copying, with tightly packed rows.
    const QImage image(static_cast<const uchar *>(data), int(width), int(height),
                       qsizetype(bytesPerComponent * componentsPerPixel * width), format);
    QSaveFile file(written);
    // The file is replaced only on commit; after a failed open or write, any earlier file at the
    // path is left in place.
    if (file.open(QIODevice::WriteOnly)) {
        QImageWriter writer(&file, "tiff");
        if (writer.write(image))
            file.commit();
    }
    return written;
}
