/*
 * Raster routines over interleaved 8-bit pixels with 1 or 4 channels (one routine reads 16-bit
 * samples): separable resampling, a tent blur, a general convolution of one plane, a 4×4 colour
 * matrix, rank-based contrast stretches and a histogram. Each routine checks its arguments and
 * returns a KTVectorError before it reads or writes any pixel. Sums are kept in fixed point and
 * rounded once, at the end, into 0–255. Apart from a few shared helpers (tap tables, border
 * extension, saturation), the routines are independent of one another.
 */
#include "KTVectorImage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

// True when the half-open byte ranges [a, a + aBytes) and [b, b + bBytes) share at least one byte;
// ranges that only touch do not count.
bool overlaps(const void *a, size_t aBytes, const void *b, size_t bBytes)
{
    const auto pa = reinterpret_cast<uintptr_t>(a);
    const auto pb = reinterpret_cast<uintptr_t>(b);
    return pa < pb + bBytes && pb < pa + aBytes;
}

// Taps of a separable scaling filter, flattened: output o reads the source samples index[k] with
// weights weight[k] for k in [start[o], start[o + 1]). The weights of one output sum to kScaleOne.
constexpr int kScaleBits = 14;
// One in 14-bit fixed point: a weight of 0.375 is stored as 6144.
constexpr int32_t kScaleOne = 1 << kScaleBits;

// `start` holds dstSize + 1 entries, so the taps of output o always end where those of output o +
// 1 begin.
struct ScaleTaps
{
    std::vector<size_t> start;
    std::vector<size_t> index;
    std::vector<int32_t> weight;
};

// The tent is 1 − |t| on (−1, 1). The other filter is the Lanczos kernel with a = 3, which is 0
// from |t| = 3 on; near 0 it returns its limit, 1, so it never divides by zero.
double filterValue(KTScaleFilter filter, double t)
{
    t = std::fabs(t);
    if (filter == KTScaleFilter::Tent)
        return t < 1.0 ? 1.0 - t : 0.0;
    if (t < 1e-12)
        return 1.0;
    if (t >= 3.0)
        return 0.0;
    const double pt = std::numbers::pi * t;
    return 3.0 * std::sin(pt) * std::sin(pt / 3.0) / (pt * pt);
}

// Widening the filter by the reduction factor when shrinking makes every source sample count.
// Example for 4 → 2 with the tent: scale 2, radius 2. Output 0 centres on 0.5 and reads samples −1
// to 2 with raw weights 0.25, 0.75, 0.75, 0.25, giving 2048, 6144, 6144, 2048. Sample −1 is
// clamped to index 0.
ScaleTaps scaleTaps(size_t srcSize, size_t dstSize, KTScaleFilter filter)
{
    const double scale = double(srcSize) / double(dstSize);
    const double widen = std::max(1.0, scale);
    const double radius = (filter == KTScaleFilter::Tent ? 1.0 : 3.0) * widen;
    ScaleTaps taps;
    taps.start.reserve(dstSize + 1);
    std::vector<double> raw;
    for (size_t o = 0; o < dstSize; ++o) {
        // Recorded before the taps of o are pushed, so it is their first index.
        taps.start.push_back(taps.index.size());
        // Pixel centres map from output to source: output o's centre o + 0.5 is scaled, then
        // shifted back by half a sample.
        const double center = (double(o) + 0.5) * scale - 0.5;
        const auto first = long(std::ceil(center - radius));
        const auto last = long(std::floor(center + radius));
        raw.clear();
        double total = 0.0;
        for (long i = first; i <= last; ++i) {
            raw.push_back(filterValue(filter, (double(i) - center) / widen));
            total += raw.back();
        }
        if (!(total > 0.0)) {
            // Cannot happen for these filters, but a nearest sample is the sound fallback.
            raw.assign(raw.size(), 0.0);
            raw[size_t(std::lround(center) - first)] = 1.0;
            total = 1.0;
        }
        // Round each weight, then give the rounding residue to the largest one, so every output
        // of a constant image is that constant.
        int32_t sum = 0;
        // Starts at the index of this output's first weight, so the comparison below never reaches
        // an earlier output's weights.
        size_t largest = taps.weight.size();
        for (size_t k = 0; k < raw.size(); ++k) {
            const auto w = int32_t(std::lround(raw[k] / total * kScaleOne));
            // Taps past either edge repeat the edge sample. Their weights stay separate entries,
            // so one index may appear more than once.
            const long i = std::clamp(first + long(k), 0L, long(srcSize) - 1);
            taps.index.push_back(size_t(i));
            taps.weight.push_back(w);
            sum += w;
            if (w > taps.weight[largest])
                largest = taps.weight.size() - 1;
        }
        // Makes the weights of this output sum to exactly kScaleOne.
        taps.weight[largest] += kScaleOne - sum;
    }
    taps.start.push_back(taps.index.size());
    return taps;
}

// The checks every whole-image operation makes before touching memory.
KTVectorError checkImage(const uint8_t *src, const uint8_t *dst, size_t width, size_t height, size_t channels)
{
    // The order of the checks decides which error is returned when several apply.
    if (channels != 1 && channels != 4)
        return KTVectorInvalidChannels;
    if (width == 0 || height == 0)
        return KTVectorInvalidSize;
    if (!src || !dst)
        return KTVectorNullPointer;
    return KTVectorNoError;
}

// Needed where weights can be negative (the Lanczos lobes) or a sum can run past 255.
uint8_t saturate(int64_t value)
{
    return uint8_t(std::clamp<int64_t>(value, 0, 255));
}

// Vertical tent pass over the horizontal sums of the rows, with an accumulator wide enough for
// the kernel. `horizontal(y)` gives row y's sums; a window of the kernel's height is asked for at a
// time, each row once and in order.
template <typename Acc, typename Horizontal>
void tentVertical(Horizontal horizontal, uint8_t *dst, size_t rowLength, size_t height,
                  const std::vector<uint32_t> &weights, uint64_t total)
{
    // Kernel sides are odd, so the radius is the weights on either side of the centre tap.
    const auto radius = long(weights.size() / 2);
    std::vector<Acc> acc(rowLength);
    const Acc half = Acc(total / 2);
    const Acc divisor = Acc(total);
    for (size_t y = 0; y < height; ++y) {
        std::fill(acc.begin(), acc.end(), Acc(0));
        for (size_t j = 0; j < weights.size(); ++j) {
            // Rows past the top or bottom repeat the edge row. For any y, every sy asked for lies
            // within radius of y, so the caller's window of kernel-height slots holds each of
            // them.
            const long sy = std::clamp(long(y) + long(j) - radius, 0L, long(height) - 1);
            const uint32_t *row = horizontal(sy);
            const Acc w = weights[j];
            for (size_t k = 0; k < rowLength; ++k)
                acc[k] += w * row[k];
        }
        uint8_t *out = dst + y * rowLength;
        for (size_t k = 0; k < rowLength; ++k)
            out[k] = uint8_t((acc[k] + half) / divisor);
    }
}

// A side of 5 gives 1, 2, 3, 2, 1. The weights always sum to (side / 2 + 1)², which is 9 here and
// matches the factors of `total` below.
std::vector<uint32_t> tentWeights(uint32_t side)
{
    const uint32_t radius = side / 2;
    std::vector<uint32_t> weights(side);
    for (uint32_t i = 0; i < side; ++i)
        weights[i] = radius + 1 - (i > radius ? i - radius : radius - i);
    return weights;
}

// Copies `row` into `padded` with `pad` pixels on either side repeating the border pixels.
void extendRow(const uint8_t *row, size_t width, size_t channels, size_t pad, uint8_t *padded)
{
    for (size_t x = 0; x < pad; ++x) {
        std::copy_n(row, channels, padded + x * channels);
        std::copy_n(row + (width - 1) * channels, channels, padded + (pad + width + x) * channels);
    }
    // `width` must be at least 1: the border copies read the first and last pixels.
    std::copy_n(row, width * channels, padded + pad * channels);
}

} // namespace

KTVectorError scaleImage(const uint8_t *src, size_t srcWidth, size_t srcHeight, uint8_t *dst, size_t dstWidth,
                         size_t dstHeight, size_t channels, KTScaleFilter filter)
{
    if (const KTVectorError error = checkImage(src, dst, srcWidth, srcHeight, channels))
        return error;
    if (dstWidth == 0 || dstHeight == 0)
        return KTVectorInvalidSize;
    if (overlaps(src, srcWidth * srcHeight * channels, dst, dstWidth * dstHeight * channels))
        return KTVectorOverlap;

    // Both tap tables are built once and are reused for every row and every column.
    const ScaleTaps across = scaleTaps(srcWidth, dstWidth, filter);
    const ScaleTaps down = scaleTaps(srcHeight, dstHeight, filter);
    const size_t dstRow = dstWidth * channels;

    // Horizontal pass into unrounded 32-bit sums, then the vertical pass rounds once.
    std::vector<int32_t> rows(srcHeight * dstRow);
    for (size_t y = 0; y < srcHeight; ++y) {
        const uint8_t *in = src + y * srcWidth * channels;
        int32_t *out = rows.data() + y * dstRow;
        for (size_t x = 0; x < dstWidth; ++x) {
            for (size_t c = 0; c < channels; ++c) {
                int32_t sum = 0;
                for (size_t k = across.start[x]; k < across.start[x + 1]; ++k)
                    sum += across.weight[k] * in[across.index[k] * channels + c];
                out[x * channels + c] = sum;
            }
        }
    }
    std::vector<int64_t> acc(dstRow);
    // Both passes scale by 2^14, so the product is shifted down by 28 bits. Adding 2^27 first
    // rounds to nearest.
    constexpr int shift = 2 * kScaleBits;
    for (size_t y = 0; y < dstHeight; ++y) {
        std::fill(acc.begin(), acc.end(), int64_t(0));
        for (size_t k = down.start[y]; k < down.start[y + 1]; ++k) {
            const int32_t *row = rows.data() + down.index[k] * dstRow;
            const int64_t w = down.weight[k];
            for (size_t i = 0; i < dstRow; ++i)
                acc[i] += w * row[i];
        }
        uint8_t *out = dst + y * dstRow;
        for (size_t i = 0; i < dstRow; ++i)
            out[i] = saturate((acc[i] + (int64_t(1) << (shift - 1))) >> shift);
    }
    return KTVectorNoError;
}

KTVectorError tentConvolve(const uint8_t *src, uint8_t *dst, size_t width, size_t height, size_t channels,
                           uint32_t kernelWidth, uint32_t kernelHeight)
{
    if (const KTVectorError error = checkImage(src, dst, width, height, channels))
        return error;
    // An even side would have no centre tap.
    if (kernelWidth % 2 == 0 || kernelHeight % 2 == 0 || kernelWidth > kMaxTentSide ||
        kernelHeight > kMaxTentSide)
        return KTVectorInvalidKernel;
    const size_t rowLength = width * channels;
    if (overlaps(src, rowLength * height, dst, rowLength * height))
        return KTVectorOverlap;

    const std::vector<uint32_t> across = tentWeights(kernelWidth);
    const std::vector<uint32_t> down = tentWeights(kernelHeight);
    const size_t pad = kernelWidth / 2;
    std::vector<uint8_t> padded((width + 2 * pad) * channels);
    // The horizontal sums of the rows one kernel's height holds, row y in slot y modulo that
    // height: made as the vertical pass comes to them (whole, they took four bytes a pixel, 96 MB
    // of a 24-megapixel photo, for each blur of its focus mask).
    const size_t slotCount = down.size();
    std::vector<uint32_t> rows(rowLength * slotCount);
    // The index of the last source row whose horizontal sums are in the ring. It only grows, so
    // each row is extended and summed exactly once.
    long made = -1;
    const auto horizontal = [&](long y) {
        while (made < y) {
            ++made;
            extendRow(src + size_t(made) * rowLength, width, channels, pad, padded.data());
            uint32_t *out = rows.data() + size_t(made) % slotCount * rowLength;
            std::fill_n(out, rowLength, 0u);
            for (size_t i = 0; i < across.size(); ++i) {
                const uint8_t *in = padded.data() + i * channels;
                const uint32_t w = across[i];
                for (size_t k = 0; k < rowLength; ++k)
                    out[k] += w * in[k];
            }
        }
        // Row y's slot is y modulo the kernel height; the window never holds two rows that share a
        // slot.
        return static_cast<const uint32_t *>(rows.data() + size_t(y) % slotCount * rowLength);
    };

    // The product of the sums of the two weight vectors. A 5×5 kernel gives 81, so a constant
    // image comes out unchanged.
    const uint64_t total = uint64_t(pad + 1) * (pad + 1) * (kernelHeight / 2 + 1) * (kernelHeight / 2 + 1);
    // The widest vertical sum is total × 255 plus the rounding half. When that fits in 32 bits,
    // the cheaper accumulator is used.
    if (total * 255 + total / 2 <= std::numeric_limits<uint32_t>::max())
        tentVertical<uint32_t>(horizontal, dst, rowLength, height, down, total);
    else
        tentVertical<uint64_t>(horizontal, dst, rowLength, height, down, total);
    return KTVectorNoError;
}

KTVectorError convolvePlanar8(const uint8_t *src, uint8_t *dst, size_t width, size_t height,
                              const int16_t *kernel, uint32_t kernelWidth, uint32_t kernelHeight)
{
    if (width == 0 || height == 0)
        return KTVectorInvalidSize;
    if (!src || !dst || !kernel)
        return KTVectorNullPointer;
    if (kernelWidth % 2 == 0 || kernelHeight % 2 == 0)
        return KTVectorInvalidKernel;
    int64_t magnitude = 0;
    for (size_t i = 0; i < size_t(kernelWidth) * kernelHeight; ++i)
        magnitude += std::abs(int32_t(kernel[i]));
    // Every |sum| is at most the kernel's absolute sum × 255, so this bound keeps the int32
    // accumulator from overflowing. The kernel is not normalised: it carries its own scale, and
    // each sum is only clamped.
    if (magnitude * 255 > std::numeric_limits<int32_t>::max())
        return KTVectorInvalidKernel;
    if (overlaps(src, width * height, dst, width * height))
        return KTVectorOverlap;

    // Extend the image by the kernel's radii on every side once, so the sums need no clamping.
    const size_t padX = kernelWidth / 2;
    const size_t padY = kernelHeight / 2;
    const size_t paddedWidth = width + 2 * padX;
    std::vector<uint8_t> padded(paddedWidth * (height + 2 * padY));
    // The padded image has height + 2·padY rows. Each one copies its clamped source row, extended
    // by padX on either side.
    for (size_t y = 0; y < height + 2 * padY; ++y) {
        const size_t sy = size_t(std::clamp(long(y) - long(padY), 0L, long(height) - 1));
        extendRow(src + sy * width, width, 1, padX, padded.data() + y * paddedWidth);
    }
    std::vector<int32_t> acc(width);
    for (size_t y = 0; y < height; ++y) {
        std::fill(acc.begin(), acc.end(), 0);
        for (size_t j = 0; j < kernelHeight; ++j) {
            for (size_t i = 0; i < kernelWidth; ++i) {
                const int32_t w = kernel[j * kernelWidth + i];
                if (w == 0)
                    continue;
                // Padded row y + j and column i line up with source offset (j − padY, i − padX)
                // from the output pixel.
                const uint8_t *in = padded.data() + (y + j) * paddedWidth + i;
                for (size_t x = 0; x < width; ++x)
                    acc[x] += w * in[x];
            }
        }
        uint8_t *out = dst + y * width;
        for (size_t x = 0; x < width; ++x)
            out[x] = saturate(acc[x]);
    }
    return KTVectorNoError;
}

KTVectorError matrixMultiplyRGBA(const uint8_t *src, uint8_t *dst, size_t pixelCount,
                                 const int16_t matrix[16], int32_t divisor)
{
    if (pixelCount == 0)
        return KTVectorInvalidSize;
    if (!src || !dst || !matrix)
        return KTVectorNullPointer;
    if (divisor <= 0)
        return KTVectorInvalidParameter;
    // Each pixel is a row vector times the matrix: out[c] = Σ pixel[i]·matrix[4i + c] / divisor.
    // All four inputs are read before any output is written, so dst may equal src. With the
    // identity × 256 and a divisor of 256, every pixel comes out unchanged.
    for (size_t p = 0; p < pixelCount; ++p) {
        const uint8_t *in = src + 4 * p;
        const int32_t pixel[4] = {in[0], in[1], in[2], in[3]};
        uint8_t *out = dst + 4 * p;
        for (int c = 0; c < 4; ++c) {
            int32_t sum = 0;
            for (int i = 0; i < 4; ++i)
                sum += pixel[i] * matrix[i * 4 + c];
            // Integer division truncates toward zero; it does not round.
            out[c] = saturate(sum / divisor);
        }
    }
    return KTVectorNoError;
}

KTVectorError contrastStretch16(const uint16_t *src, uint8_t *dst, size_t width, size_t height,
                                size_t channels)
{
    if (width == 0 || height == 0)
        return KTVectorInvalidSize;
    if (!src || !dst)
        return KTVectorNullPointer;
    if (channels != 1 && channels != 4)
        return KTVectorInvalidChannels;
    const size_t pixels = width * height;
    // Keeps each position within the low 32 bits of its sort key.
    if (pixels > (size_t(1) << 16))
        return KTVectorInvalidSize;
    // Keys of value and position sort each channel by value; a run of equal values shares the
    // middle of its ranks.
    std::vector<uint64_t> wide(pixels);
    for (size_t c = 0; c < channels; ++c) {
        for (size_t p = 0; p < pixels; ++p)
            wide[p] = (uint64_t(src[p * channels + c]) << 32) | p;
        std::sort(wide.begin(), wide.end());
        // A constant channel maps 16 bits to 8 by rounding v / 257, so 65535 becomes 255.
        if ((wide.front() >> 32) == (wide.back() >> 32)) {
            const uint32_t value = uint32_t(wide.front() >> 32);
            for (size_t p = 0; p < pixels; ++p)
                dst[p * channels + c] = uint8_t((value + 128) / 257);
            continue;
        }
        // Output = round(255 × mean rank / (pixels − 1)). For 4 distinct values the ranks 0 to 3
        // give 0, 85, 170 and 255.
        const uint64_t span = 2 * uint64_t(pixels - 1);
        for (size_t first = 0; first < pixels;) {
            size_t last = first + 1;
            while (last < pixels && (wide[last] >> 32) == (wide[first] >> 32))
                ++last;
            // Twice the mean rank of the run [first, last) is first + last - 1.
            const auto value = uint8_t((255 * uint64_t(first + last - 1) + span / 2) / span);
            for (size_t k = first; k < last; ++k)
                dst[(wide[k] & 0xffffffffu) * channels + c] = value;
            first = last;
        }
    }
    return KTVectorNoError;
}

KTVectorError contrastStretch(const uint8_t *src, uint8_t *dst, size_t width, size_t height, size_t channels)
{
    if (const KTVectorError error = checkImage(src, dst, width, height, channels))
        return error;
    const size_t count = width * height * channels;
    std::array<std::array<size_t, 256>, 4> histograms{};
    for (size_t i = 0; i < count; ++i)
        ++histograms[i % channels][src[i]];
    std::array<std::array<uint8_t, 256>, 4> table{};
    const size_t pixels = width * height;
    for (size_t c = 0; c < channels; ++c) {
        const auto &histogram = histograms[c];
        // A channel with a single value is mapped to itself, unlike the 16-bit routine, which
        // rescales it. This also means the division below is never by a zero span.
        const bool single =
            std::count_if(histogram.begin(), histogram.end(), [](size_t n) { return n > 0; }) == 1;
        const uint64_t span = 2 * uint64_t(pixels - 1);
        size_t below = 0;
        for (size_t v = 0; v < 256; ++v) {
            // Twice the mean rank of the values equal to v is 2 below + equal - 1.
            const size_t equal = histogram[v];
            // For the 4 values {10, 10, 20, 30}: 10 has mean rank 0.5 and maps to 43, 20 maps to
            // 170 and 30 to 255. Values absent from the channel are never looked up, so their
            // entries are filler.
            table[c][v] = single || equal == 0
                              ? uint8_t(v)
                              : uint8_t((255 * uint64_t(2 * below + equal - 1) + span / 2) / span);
            below += equal;
        }
    }
    for (size_t i = 0; i < count; ++i)
        dst[i] = table[i % channels][src[i]];
    return KTVectorNoError;
}

KTVectorError histogramPlanar8(const uint8_t *src, size_t rowBytes, size_t width, size_t height,
                               uint64_t histogram[256])
{
    if (width == 0 || height == 0)
        return KTVectorInvalidSize;
    if (!src || !histogram)
        return KTVectorNullPointer;
    // `rowBytes` is the stride between rows: padding past `width` is skipped and never counted.
    if (rowBytes < width)
        return KTVectorInvalidParameter;
    // The histogram is cleared here, so the caller's array needs no zeroing first.
    std::fill_n(histogram, 256, uint64_t(0));
    for (size_t y = 0; y < height; ++y) {
        const uint8_t *row = src + y * rowBytes;
        for (size_t x = 0; x < width; ++x)
            ++histogram[row[x]];
    }
    return KTVectorNoError;
}
