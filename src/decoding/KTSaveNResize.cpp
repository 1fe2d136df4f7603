#include "KTSaveNResize.h"

#include "KTImageFileCheck.h"

#include <QColorSpace>
#include <QDebug>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

/// Where one source pixel falls on a line of `target` pixels made of `source` ones: in units of
/// 1 / (source * target), source pixel x covers [x * target, (x + 1) * target) and target pixel j
/// covers [j * source, (j + 1) * source). Shrinking, a source pixel lies in `first` and, for what
/// is left of its `target` units beyond `inFirst`, in first + 1.
struct Share
{
    int first;
    uint32_t inFirst;
};

std::vector<Share> sharesOfLine(int source, int target)
{
    std::vector<Share> shares(std::size_t(source), Share{});
    for (int x = 0; x < source; ++x) {
        const int64_t begin = int64_t(x) * target;
        const int first = int(begin / source);
        const int64_t firstEnd = int64_t(first + 1) * source;
        shares[std::size_t(x)] = {first, uint32_t(std::min(begin + target, firstEnd) - begin)};
    }
    return shares;
}

/// The premultiplied colours of an indexed image's 256 possible indices, as Qt converts them:
/// a 1-bit image short of colours is black and white, an Indexed8 image without a table grey, an
/// index past the table opaque black (transparent when the table has transparency).
std::array<QRgb, 256> premultipliedColours(const QImage &image, bool *hasAlpha)
{
    std::array<QRgb, 256> colours{};
    const QList<QRgb> table = image.colorTable();
    *hasAlpha = std::any_of(table.begin(), table.end(), [](QRgb colour) { return qAlpha(colour) != 255; });
    const bool bilevel = image.format() != QImage::Format_Indexed8;
    for (int index = 0; index < 256; ++index) {
        if (index < table.size())
            colours[std::size_t(index)] = qPremultiply(table[index]);
        else if (bilevel)
            colours[std::size_t(index)] = index == 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
        else if (table.isEmpty())
            colours[std::size_t(index)] = qRgb(index, index, index);
        else
            colours[std::size_t(index)] = *hasAlpha ? 0 : qRgb(0, 0, 0);
    }
    return colours;
}

/// The shrinking of an image down its height by area averaging: `weighLine(y, line)` fills
/// `line` with `channels` sums for each target column from source line y, `emitRow(row, sums)`
/// takes the sums of a finished target row, each line weighed by its share of the row (the
/// shares of sharesOfLine, down the image). A row's sums total sourceHeight times the line sums.
template <typename WeighLine, typename EmitRow>
void shrinkDownward(int sourceHeight, int height, int width, int channels, WeighLine weighLine,
                    EmitRow emitRow)
{
    // One spare column: a line's last pixel gives its empty rest there.
    std::vector<uint32_t> line(std::size_t(width + 1) * std::size_t(channels));
    std::vector<uint64_t> gathered(std::size_t(width) * std::size_t(channels), 0);
    auto gather = [&](uint64_t weight) {
        for (std::size_t i = 0; i < gathered.size(); ++i)
            gathered[i] += uint64_t(line[i]) * weight;
    };
    int row = 0;
    for (int y = 0; y < sourceHeight; ++y) {
        std::fill(line.begin(), line.end(), 0u);
        weighLine(y, line.data());
        // Shrinking, a source line lies in `row` and perhaps in the next.
        const int64_t begin = int64_t(y) * height;
        const int64_t end = begin + height;
        const int64_t rowEnd = int64_t(row + 1) * sourceHeight;
        gather(uint64_t(std::min(end, rowEnd) - begin));
        if (end < rowEnd)
            continue;
        emitRow(row, gathered.data());
        std::fill(gathered.begin(), gathered.end(), uint64_t(0));
        ++row;
        if (end > rowEnd)
            gather(uint64_t(end - rowEnd));
    }
}

/// The number of set pixels in [begin, end) of a 1-bit line, the first pixel in the high bit of
/// its byte (Mono) or in the low bit (MonoLSB).
int setPixels(const uchar *bits, int begin, int end, bool highBitFirst)
{
    int count = 0;
    int x = begin;
    for (; x < end && (x & 7) != 0; ++x)
        count += highBitFirst ? (bits[x >> 3] >> (7 - (x & 7))) & 1 : (bits[x >> 3] >> (x & 7)) & 1;
    for (; x + 8 <= end; x += 8)
        count += std::popcount(unsigned(bits[x >> 3]));
    for (; x < end; ++x)
        count += highBitFirst ? (bits[x >> 3] >> (7 - (x & 7))) & 1 : (bits[x >> 3] >> (x & 7)) & 1;
    return count;
}

/// How the pixels of a source line fall into the target columns: the run of pixels that lie
/// wholly in each column (each weighing the target width), and those that straddle two.
struct LineLayout
{
    explicit LineLayout(int source, int target)
        : shares(sharesOfLine(source, target)), wholeBegin(std::size_t(target), 0),
          wholeEnd(std::size_t(target), 0)
    {
        for (int x = source - 1; x >= 0; --x) {
            const Share share = shares[std::size_t(x)];
            if (share.inFirst != uint32_t(target)) {
                straddling.push_back(x);
                continue;
            }
            wholeBegin[std::size_t(share.first)] = x;
            if (wholeEnd[std::size_t(share.first)] == 0)
                wholeEnd[std::size_t(share.first)] = x + 1;
        }
    }

    std::vector<Share> shares;
    std::vector<int> wholeBegin, wholeEnd;
    std::vector<int> straddling;
};

/// A 1-bit image shrunk to `result`'s size by area averaging: of two colours, a target pixel
/// needs only the weighed count of the source pixels of colour 1 under it, counted a byte at a
/// time.
void shrinkBilevel(const QImage &image, const std::array<QRgb, 256> &colours, QImage &result)
{
    const int sourceWidth = image.width();
    const int width = result.width();
    const bool highBitFirst = image.format() == QImage::Format_Mono;
    const LineLayout layout(sourceWidth, width);
    const uint64_t total = uint64_t(sourceWidth) * uint64_t(image.height());
    const QRgb zero = colours[0], one = colours[1];
    shrinkDownward(
        image.height(), result.height(), width, 1,
        [&](int y, uint32_t *line) {
            const uchar *bits = image.constScanLine(y);
            for (int column = 0; column < width; ++column) {
                line[column] =
                    uint32_t(width) * uint32_t(setPixels(bits, layout.wholeBegin[std::size_t(column)],
                                                         layout.wholeEnd[std::size_t(column)], highBitFirst));
            }
            for (const int x : layout.straddling) {
                if (setPixels(bits, x, x + 1, highBitFirst) == 0)
                    continue;
                const Share share = layout.shares[std::size_t(x)];
                line[share.first] += share.inFirst;
                line[share.first + 1] += uint32_t(width) - share.inFirst;
            }
        },
        [&](int row, const uint64_t *ones) {
            auto *out = reinterpret_cast<QRgb *>(result.scanLine(row));
            for (int x = 0; x < width; ++x) {
                const uint64_t weightOne = ones[x], weightZero = total - weightOne;
                const auto mean = [&](int zeroChannel, int oneChannel) {
                    return int(
                        (uint64_t(zeroChannel) * weightZero + uint64_t(oneChannel) * weightOne + total / 2) /
                        total);
                };
                out[x] = qRgba(mean(qRed(zero), qRed(one)), mean(qGreen(zero), qGreen(one)),
                               mean(qBlue(zero), qBlue(one)), mean(qAlpha(zero), qAlpha(one)));
            }
        });
}

/// An 8-bit indexed image shrunk to `result`'s size by area averaging, its colours looked up
/// one source line at a time. A colour is spread over two 64-bit words, two channels in each
/// word's halves, so a run of pixels is summed with two additions a pixel (a half holds at most
/// 255 * the source width).
void shrinkIndexed8(const QImage &image, const std::array<QRgb, 256> &colours, QImage &result)
{
    const int sourceWidth = image.width();
    const int width = result.width();
    const LineLayout layout(sourceWidth, width);
    std::array<uint64_t, 256> redBlue{}, alphaGreen{};
    for (std::size_t index = 0; index < 256; ++index) {
        redBlue[index] = uint64_t(qRed(colours[index])) << 32 | uint64_t(qBlue(colours[index]));
        alphaGreen[index] = uint64_t(qAlpha(colours[index])) << 32 | uint64_t(qGreen(colours[index]));
    }
    const auto spill = [](uint32_t *sum, uint64_t redBlueSum, uint64_t alphaGreenSum) {
        sum[0] += uint32_t(redBlueSum >> 32);
        sum[1] += uint32_t(alphaGreenSum);
        sum[2] += uint32_t(redBlueSum);
        sum[3] += uint32_t(alphaGreenSum >> 32);
    };
    const uint64_t total = uint64_t(sourceWidth) * uint64_t(image.height());
    shrinkDownward(
        image.height(), result.height(), width, 4,
        [&](int y, uint32_t *line) {
            const uchar *bits = image.constScanLine(y);
            for (int column = 0; column < width; ++column) {
                uint64_t redBlueSum = 0, alphaGreenSum = 0;
                for (int x = layout.wholeBegin[std::size_t(column)]; x < layout.wholeEnd[std::size_t(column)];
                     ++x) {
                    redBlueSum += redBlue[bits[x]];
                    alphaGreenSum += alphaGreen[bits[x]];
                }
                spill(line + std::size_t(column) * 4, redBlueSum * uint64_t(width),
                      alphaGreenSum * uint64_t(width));
            }
            for (const int x : layout.straddling) {
                const Share share = layout.shares[std::size_t(x)];
                const uint64_t rest = uint64_t(width) - share.inFirst;
                spill(line + std::size_t(share.first) * 4, redBlue[bits[x]] * share.inFirst,
                      alphaGreen[bits[x]] * share.inFirst);
                spill(line + std::size_t(share.first + 1) * 4, redBlue[bits[x]] * rest,
                      alphaGreen[bits[x]] * rest);
            }
        },
        [&](int row, const uint64_t *sums) {
            auto *out = reinterpret_cast<QRgb *>(result.scanLine(row));
            for (int x = 0; x < width; ++x) {
                const uint64_t *sum = sums + std::size_t(x) * 4;
                const auto mean = [&](int c) { return int((sum[c] + total / 2) / total); };
                out[x] = qRgba(mean(0), mean(1), mean(2), mean(3));
            }
        });
}

/// An indexed image shrunk to `size`, no larger than it on either axis: each target pixel is
/// the mean of the premultiplied colours of the source pixels under it, parts of pixels weighed
/// by the part, in whole numbers.
QImage shrunkIndexed(const QImage &image, QSize size)
{
    bool hasAlpha = false;
    const std::array<QRgb, 256> colours = premultipliedColours(image, &hasAlpha);
    QImage result(size, hasAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (result.isNull()) {
        qWarning() << "No memory for a" << size.width() << "x" << size.height() << "scaled image";
        return {};
    }
    if (image.format() == QImage::Format_Indexed8)
        shrinkIndexed8(image, colours, result);
    else
        shrinkBilevel(image, colours, result);
    result.setColorSpace(image.colorSpace());
    result.setDotsPerMeterX(image.dotsPerMeterX());
    result.setDotsPerMeterY(image.dotsPerMeterY());
    result.setDevicePixelRatio(image.devicePixelRatio());
    return result;
}

/// The colour of each of the 256 values of an 8-bit grey pixel.
std::array<QRgb, 256> greyTable()
{
    std::array<QRgb, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[std::size_t(i)] = qRgb(i, i, i);
    return table;
}

using Sums = std::vector<std::array<uint64_t, 4>>;

void add(std::array<uint64_t, 4> &sum, QRgb colour)
{
    sum[0] += qRed(colour);
    sum[1] += qGreen(colour);
    sum[2] += qBlue(colour);
    sum[3] += qAlpha(colour);
}

/// Adds the pixels of row `y` of `image` into the sums of its blocks of `factor` columns: an 8-bit
/// grey row through a table, any other row converted to premultiplied 32 bits on its own.
void addRow(const QImage &image, int y, int factor, const std::array<QRgb, 256> &grey, Sums &sums)
{
    const int width = image.width();
    if (image.format() == QImage::Format_Grayscale8) {
        const uchar *line = image.constScanLine(y);
        for (int block = 0, x = 0; x < width; ++block) {
            auto &sum = sums[std::size_t(block)];
            for (const int end = std::min(width, x + factor); x < end; ++x)
                add(sum, grey[line[x]]);
        }
        return;
    }
    const QImage converted = image.copy(0, y, width, 1).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const auto *pixels = reinterpret_cast<const QRgb *>(converted.constScanLine(0));
    for (int block = 0, x = 0; x < width; ++block) {
        auto &sum = sums[std::size_t(block)];
        for (const int end = std::min(width, x + factor); x < end; ++x)
            add(sum, pixels[x]);
    }
}

/// `image` reduced by `factor` in both directions, each pixel the mean of the pixels it covers
/// (fewer at the right and bottom edges), read a row at a time: no copy of the whole image is
/// made in another format.
QImage reducedByRows(const QImage &image, int factor)
{
    const int width = image.width();
    const int height = image.height();
    const bool alpha = image.hasAlphaChannel();
    QImage reduced((width + factor - 1) / factor, (height + factor - 1) / factor,
                   alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (reduced.isNull())
        return {};
    const std::array<QRgb, 256> grey = greyTable();
    Sums sums(std::size_t(reduced.width()));
    for (int row = 0; row < reduced.height(); ++row) {
        std::fill(sums.begin(), sums.end(), std::array<uint64_t, 4>{});
        const int first = row * factor;
        const int rows = std::min(factor, height - first);
        for (int y = first; y < first + rows; ++y)
            addRow(image, y, factor, grey, sums);
        auto *out = reinterpret_cast<QRgb *>(reduced.scanLine(row));
        for (int block = 0; block < reduced.width(); ++block) {
            const uint64_t count = uint64_t(rows) * uint64_t(std::min(factor, width - block * factor));
            const auto &sum = sums[std::size_t(block)];
            const auto mean = [count](uint64_t total) { return int((total + count / 2) / count); };
            out[block] = qRgba(mean(sum[0]), mean(sum[1]), mean(sum[2]), alpha ? mean(sum[3]) : 255);
        }
    }
    return reduced;
}

} // namespace

QImage KTSaveNResize::imageResize(const QImage &image, QSizeF size)
{
    if (image.isNull()) {
        qWarning("Invalid Image");
        return {};
    }
    const QSize target = size.toSize();
    if (target.isEmpty())
        return {};
    // Pixels are copied, alpha included, not blended onto a background.
    return scaled(image, target);
}

QImage KTSaveNResize::scaled(const QImage &image, QSize size)
{
    if (image.isNull() || size.isEmpty())
        return {};
    const bool shrinks = size.width() <= image.width() && size.height() <= image.height();
    if (isIndexed(image.format())) {
        // The sums of a line's columns hold 255 times its width in 32 bits, which no photo's line
        // comes near.
        constexpr int kWidestShrunkLine = 1 << 24;
        if (shrinks && image.width() < kWidestShrunkLine)
            return shrunkIndexed(image, size);
        // Grown on an axis, the image is no larger than the result there: its 32-bit copy is small.
        const QImage converted = image.convertToFormat(
            image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        return converted.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Another format the smooth scaling copies whole into 32 bits first (8-bit grey, 16-bit
    // colour): past kMostConvertedBytes it is reduced by a whole factor a band of rows at a time.
    const int factor = std::min(image.width() / size.width(), image.height() / size.height());
    if (!shrinks || factor < 2 || !KTImageFileCheck::scalingConverts(image.format()) ||
        KTImageFileCheck::imageBytes(image.size(), QImage::Format_ARGB32_Premultiplied) <=
            KTImageFileCheck::kMostConvertedBytes)
        return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage reduced = reducedByRows(image, factor);
    if (reduced.isNull())
        return {};
    return reduced.size() == size ? reduced
                                  : reduced.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool KTSaveNResize::isIndexed(QImage::Format format)
{
    return format == QImage::Format_Mono || format == QImage::Format_MonoLSB ||
           format == QImage::Format_Indexed8;
}

QSize KTSaveNResize::boundedSize(QSize size, double longestSide)
{
    const int longest = std::max(size.width(), size.height());
    if (longest <= longestSide)
        return size;
    const double scale = longestSide / longest;
    return QSize(std::max(1, int(std::lround(size.width() * scale))),
                 std::max(1, int(std::lround(size.height() * scale))));
}
