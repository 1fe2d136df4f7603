#include "KTJpegDecoder.h"

#include "KTJpegErrors.h"

#include <QByteArray>
#include <QColorSpace>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <jpeglib.h>

namespace {

/// Strips are not made smaller than this many rows: below it, starting a thread and skipping to
/// the strip cost more than decoding it on one thread.
constexpr int kSmallestStripRows = 512;
constexpr int kMostStrips = 4;
/// What skipping a row costs against decoding it (libjpeg-turbo decodes only the entropy of the
/// rows it skips), measured on camera JPEGs: the later strips are made shorter by that much, so
/// that every strip ends at about the same time.
constexpr double kSkipCost = 0.5;

QImage::Format formatFor(J_COLOR_SPACE space)
{
    switch (space) {
    case JCS_YCbCr:
    case JCS_RGB:
        return QImage::Format_RGB32;
    case JCS_GRAYSCALE:
        return QImage::Format_Grayscale8;
    default:
        return QImage::Format_Invalid;
    }
}

/// What the header says.
struct Header
{
    QImage::Format format = QImage::Format_Invalid;
    QSize size;
    bool progressive = false;
    /// Rows per iMCU row: strips begin on these, where a skip costs least.
    int rowGroup = 8;
    QByteArray icc;
};

/// The rows [first, end) of one decode, and where the image's pixels are.
struct Strip
{
    int first = 0;
    int end = 0;
    uchar *bits = nullptr;
    qsizetype bytesPerLine = 0;
};

/// The part that libjpeg may leave by a long jump: it holds no object with a destructor, and
/// writes its results only through the pointers it is given. Without a strip's pixels it reads
/// the header only; else it decodes the strip's rows into them. False when libjpeg failed.
bool run(jpeg_decompress_struct *info, KTJpegErrors *errors, const uchar *data, qsizetype size,
         Header *header, Strip strip)
{
    errors->install(info);
    if (setjmp(errors->jump)) {
        jpeg_destroy_decompress(info);
        return false;
    }
    jpeg_create_decompress(info);
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    const bool headerOnly = strip.bits == nullptr;
    if (headerOnly)
        jpeg_save_markers(info, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(info);
        return false;
    }
    const QImage::Format format = formatFor(info->jpeg_color_space);
    if (format == QImage::Format_Invalid) {
        jpeg_destroy_decompress(info);
        header->format = format;
        return true;
    }
    info->out_color_space = format == QImage::Format_RGB32 ? JCS_EXT_BGRX : JCS_GRAYSCALE;
    jpeg_calc_output_dimensions(info);
    if (headerOnly) {
        header->format = format;
        header->size = QSize(int(info->output_width), int(info->output_height));
        header->progressive = info->progressive_mode;
        header->rowGroup = std::max(1, info->max_v_samp_factor * DCTSIZE);
        JOCTET *profile = nullptr;
        unsigned int profileLength = 0;
        if (jpeg_read_icc_profile(info, &profile, &profileLength)) {
            header->icc = QByteArray(reinterpret_cast<const char *>(profile), qsizetype(profileLength));
            std::free(profile);
        }
        jpeg_destroy_decompress(info);
        return true;
    }
    jpeg_start_decompress(info);
    // A skip decodes the entropy of the rows it passes and nothing else.
    while (info->output_scanline < JDIMENSION(strip.first)) {
        if (jpeg_skip_scanlines(info, JDIMENSION(strip.first) - info->output_scanline) == 0)
            break;
    }
    constexpr JDIMENSION kRowsPerRead = 16;
    JSAMPROW rows[kRowsPerRead];
    while (info->output_scanline < JDIMENSION(strip.end)) {
        const JDIMENSION first = info->output_scanline;
        const JDIMENSION count = std::min(kRowsPerRead, JDIMENSION(strip.end) - first);
        for (JDIMENSION row = 0; row < count; ++row)
            rows[row] = strip.bits + qsizetype(first + row) * strip.bytesPerLine;
        if (jpeg_read_scanlines(info, rows, count) == 0)
            break;
    }
    if (info->output_scanline >= info->output_height)
        jpeg_finish_decompress(info);
    else
        jpeg_abort_decompress(info);
    jpeg_destroy_decompress(info);
    return true;
}

bool readHeader(const uchar *data, qsizetype size, Header *header)
{
    jpeg_decompress_struct info = {};
    KTJpegErrors errors = {};
    return run(&info, &errors, data, size, header, {});
}

bool decodeStrip(const uchar *data, qsizetype size, Strip strip)
{
    jpeg_decompress_struct info = {};
    KTJpegErrors errors = {};
    Header unused;
    return run(&info, &errors, data, size, &unused, strip);
}

/// The strips of a decode: one per core up to kMostStrips, about kSmallestStripRows high at
/// least, each beginning on a row group. Strip k, skipping the s rows before it, takes
/// kSkipCost x s + its own rows; with each strip as long as that leaves, all end together: strip
/// k begins at H (1 - q^k) / (1 - q^n), q = 1 - kSkipCost. A progressive JPEG is one strip: each
/// strip would decode every scan of the whole file before its first row.
std::vector<Strip> stripsFor(const Header &header)
{
    const int height = header.size.height();
    int count = std::min({kMostStrips, std::max(1, QThread::idealThreadCount()),
                          std::max(1, height / kSmallestStripRows)});
    if (header.progressive)
        count = 1;
    const double q = 1.0 - kSkipCost;
    const double whole = 1.0 - std::pow(q, count);
    std::vector<Strip> strips;
    int first = 0;
    for (int k = 1; k <= count; ++k) {
        int end = height;
        if (k < count) {
            const double at = height * (1.0 - std::pow(q, k)) / whole;
            end = std::min(height, int(std::lround(at / header.rowGroup)) * header.rowGroup);
        }
        if (end > first)
            strips.push_back({first, end, nullptr, 0});
        first = std::max(first, end);
    }
    return strips;
}

} // namespace

QImage KTJpegDecoder::decode(const uchar *data, qsizetype size)
{
    if (!data || size < 4)
        return {};
    Header header;
    if (!readHeader(data, size, &header) || header.format == QImage::Format_Invalid || header.size.isEmpty())
        return {};
    QImage image(header.size, header.format);
    if (image.isNull())
        return {};
    // Strips after the first are decoded on threads of their own, each skipping to its rows; the
    // pixels come out as a single decode gives them. The threads write through the pointer to the
    // image's one buffer, never through the image.
    std::vector<Strip> strips = stripsFor(header);
    uchar *bits = image.bits();
    for (Strip &strip : strips) {
        strip.bits = bits;
        strip.bytesPerLine = image.bytesPerLine();
    }
    std::atomic<bool> failed = false;
    std::vector<std::thread> threads;
    for (size_t i = 1; i < strips.size(); ++i) {
        threads.emplace_back([&failed, data, size, strip = strips[i]] {
            if (!decodeStrip(data, size, strip))
                failed = true;
        });
    }
    if (!decodeStrip(data, size, strips.front()))
        failed = true;
    for (std::thread &thread : threads)
        thread.join();
    if (failed)
        return {};
    image.setColorSpace(header.icc.isEmpty() ? QColorSpace() : QColorSpace::fromIccProfile(header.icc));
    return image;
}
