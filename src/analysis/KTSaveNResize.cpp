#include "KTSaveNResize.h"

#include "KTImageFileCheck.h"

#include <QDebug>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

namespace {

using Sums = std::vector<std::array<uint64_t, 4>>;

/// The colour of each of the 256 values of a 1- or 8-bit pixel, premultiplied: an indexed
/// image's table (an index past its end transparent black, as QImage converts it), or grey.
std::array<QRgb, 256> premultipliedTable(const QImage &image)
{
    std::array<QRgb, 256> table{};
    if (image.format() == QImage::Format_Grayscale8) {
        for (int i = 0; i < 256; ++i)
            table[size_t(i)] = qRgb(i, i, i);
        return table;
    }
    const QList<QRgb> colours = image.colorTable();
    for (int i = 0; i < std::min<int>(256, int(colours.size())); ++i)
        table[size_t(i)] = qPremultiply(colours.at(i));
    return table;
}

void add(std::array<uint64_t, 4> &sum, QRgb colour, uint64_t count = 1)
{
    sum[0] += uint64_t(qRed(colour)) * count;
    sum[1] += uint64_t(qGreen(colour)) * count;
    sum[2] += uint64_t(qBlue(colour)) * count;
    sum[3] += uint64_t(qAlpha(colour)) * count;
}

/// Adds the pixels of row `y` of `image` into the sums of its blocks of `factor` columns: a 1-bit
/// row by the set bits of its bytes when a block holds whole bytes, an 8-bit row through its
/// colour table, any other row converted to premultiplied 32 bits on its own.
void addRow(const QImage &image, int y, int factor, const std::array<QRgb, 256> &table, Sums &sums)
{
    const int width = image.width();
    const uchar *line = image.constScanLine(y);
    const QImage::Format format = image.format();
    if ((format == QImage::Format_Mono || format == QImage::Format_MonoLSB) && factor % 8 == 0) {
        for (int block = 0, x = 0; x < width; ++block, x += factor) {
            const int pixels = std::min(factor, width - x);
            int ones = 0;
            for (int bit = 0; bit < pixels; bit += 8) {
                uchar byte = line[(x + bit) / 8];
                const int valid = std::min(8, pixels - bit);
                if (valid < 8) // the last byte of a row: only its first pixels are in the image
                    byte &=
                        format == QImage::Format_Mono ? uchar(0xff << (8 - valid)) : uchar((1 << valid) - 1);
                ones += std::popcount(byte);
            }
            add(sums[size_t(block)], table[1], uint64_t(ones));
            add(sums[size_t(block)], table[0], uint64_t(pixels - ones));
        }
        return;
    }
    if (format == QImage::Format_Indexed8 || format == QImage::Format_Grayscale8) {
        for (int block = 0, x = 0; x < width; ++block) {
            auto &sum = sums[size_t(block)];
            for (const int end = std::min(width, x + factor); x < end; ++x)
                add(sum, table[line[x]]);
        }
        return;
    }
    const QImage converted = image.copy(0, y, width, 1).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const auto *pixels = reinterpret_cast<const QRgb *>(converted.constScanLine(0));
    for (int block = 0, x = 0; x < width; ++block) {
        auto &sum = sums[size_t(block)];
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
    const std::array<QRgb, 256> table = premultipliedTable(image);
    Sums sums(size_t(reduced.width()));
    for (int row = 0; row < reduced.height(); ++row) {
        std::fill(sums.begin(), sums.end(), std::array<uint64_t, 4>{});
        const int first = row * factor;
        const int rows = std::min(factor, height - first);
        for (int y = first; y < first + rows; ++y)
            addRow(image, y, factor, table, sums);
        auto *out = reinterpret_cast<QRgb *>(reduced.scanLine(row));
        for (int block = 0; block < reduced.width(); ++block) {
            const uint64_t count = uint64_t(rows) * uint64_t(std::min(factor, width - block * factor));
            const auto &sum = sums[size_t(block)];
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
    if (!KTImageFileCheck::scalingConverts(image.format()) ||
        KTImageFileCheck::imageBytes(image.size(), QImage::Format_ARGB32_Premultiplied) <=
            KTImageFileCheck::kMostConvertedBytes)
        return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    int factor = std::min(image.width() / target.width(), image.height() / target.height());
    // A 1-bit image is read a byte at a time when its blocks are whole bytes.
    const bool bits = image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB;
    if (bits && factor >= 8)
        factor -= factor % 8;
    if (factor < 2)
        return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage reduced = reducedByRows(image, factor);
    if (reduced.isNull())
        return {};
    return reduced.size() == target ? reduced
                                    : reduced.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
