#include "KTTiffDecoder.h"

#include "KTColourTransform.h"
#include "KTIccProfile.h"
#include "KTImageBytes.h"
#include "KTImageHeader.h"
#include "KTPictureMemory.h"
#include "KTSaveNResize.h"
#include "KTTiffClient.h"

#include <QColorSpace>
#include <QList>
#include <QRgba64>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include <tiffio.h>

namespace {

/// Reduces rows, as they come, by a whole factor (each pixel the mean of those it covers), then
/// scales the reduced picture smoothly to the target: the result and a row of sums are all it holds.
/// Rows of 16 bits a sample are reduced in 16 bits (RGBX64, or RGBA64_Premultiplied with alpha),
/// others in 32-bit ones.
class RowReducer
{
public:
    RowReducer(QSize stored, QSize target, bool alpha, bool wide)
        : m_width(stored.width()), m_height(stored.height()), m_target(target),
          m_factor(std::max(1, std::min(stored.width() / target.width(), stored.height() / target.height()))),
          m_wide(wide),
          m_reduced((stored.width() + m_factor - 1) / m_factor, (stored.height() + m_factor - 1) / m_factor,
                    wide ? (alpha ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBX64)
                         : (alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32)),
          m_sums(std::size_t(m_reduced.width()))
    {}

    bool isValid() const { return !m_reduced.isNull(); }

    /// Adds the next stored row, of any format.
    void add(const QImage &row)
    {
        if (m_wide)
            addWide(row);
        else
            addNarrow(row);
        ++m_y;
        if (m_y % m_factor == 0 || m_y == m_height)
            emitRow();
    }

    /// The picture at the target size, once every row has been added.
    QImage result() const
    {
        return m_reduced.size() == m_target ? m_reduced : KTSaveNResize::scaled(m_reduced, m_target);
    }

private:
    void addNarrow(const QImage &row)
    {
        const QImage converted = row.format() == QImage::Format_ARGB32_Premultiplied
                                     ? row
                                     : row.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const auto *pixels = reinterpret_cast<const QRgb *>(converted.constScanLine(0));
        for (int block = 0, x = 0; x < m_width; ++block) {
            // Summed in registers, then into the block's sums.
            uint64_t red = 0, green = 0, blue = 0, alpha = 0;
            for (const int end = std::min(m_width, x + m_factor); x < end; ++x) {
                const QRgb pixel = pixels[x];
                red += qRed(pixel);
                green += qGreen(pixel);
                blue += qBlue(pixel);
                alpha += qAlpha(pixel);
            }
            auto &sum = m_sums[std::size_t(block)];
            sum[0] += red;
            sum[1] += green;
            sum[2] += blue;
            sum[3] += alpha;
        }
    }

    void addWide(const QImage &row)
    {
        const QImage converted =
            row.format() == QImage::Format_RGBA64_Premultiplied || row.format() == QImage::Format_RGBX64
                ? row
                : row.convertToFormat(QImage::Format_RGBA64_Premultiplied);
        const auto *pixels = reinterpret_cast<const QRgba64 *>(converted.constScanLine(0));
        for (int block = 0, x = 0; x < m_width; ++block) {
            uint64_t red = 0, green = 0, blue = 0, alpha = 0;
            for (const int end = std::min(m_width, x + m_factor); x < end; ++x) {
                const QRgba64 pixel = pixels[x];
                red += pixel.red();
                green += pixel.green();
                blue += pixel.blue();
                alpha += pixel.alpha();
            }
            auto &sum = m_sums[std::size_t(block)];
            sum[0] += red;
            sum[1] += green;
            sum[2] += blue;
            sum[3] += alpha;
        }
    }

    void emitRow()
    {
        const int row = (m_y - 1) / m_factor;
        const int rows = m_y - row * m_factor;
        const bool alpha = m_reduced.hasAlphaChannel();
        uchar *line = m_reduced.scanLine(row);
        for (int block = 0; block < m_reduced.width(); ++block) {
            const uint64_t count = uint64_t(rows) * uint64_t(std::min(m_factor, m_width - block * m_factor));
            auto &sum = m_sums[std::size_t(block)];
            const auto mean = [count](uint64_t total) { return int((total + count / 2) / count); };
            if (m_wide) {
                reinterpret_cast<QRgba64 *>(line)[block] =
                    QRgba64::fromRgba64(quint16(mean(sum[0])), quint16(mean(sum[1])), quint16(mean(sum[2])),
                                        alpha ? quint16(mean(sum[3])) : quint16(65535));
            } else {
                reinterpret_cast<QRgb *>(line)[block] =
                    qRgba(mean(sum[0]), mean(sum[1]), mean(sum[2]), alpha ? mean(sum[3]) : 255);
            }
            sum = {};
        }
    }

    int m_width;
    int m_height;
    QSize m_target;
    int m_factor;
    bool m_wide;
    QImage m_reduced;
    std::vector<std::array<uint64_t, 4>> m_sums;
    int m_y = 0;
};

/// How the stored rows of a directory become the rows of the picture.
struct Layout
{
    /// Read with TIFFReadScanline and converted by fillRow; else by the RGBA interface.
    bool scanlines = false;
    QImage::Format format = QImage::Format_Invalid;
    QList<QRgb> colourTable;
    /// Fills a row of the picture (in `format`) from a stored row.
    std::function<void(const uint8_t *, uchar *)> fillRow;
    /// Rows the RGBA interface reads at once: a strip's or a tile's.
    uint32_t bandRows = 1;
};

/// How a layout gives 16-bit colour without alpha.
enum class SixteenBits
{
    /// In the 32 bits a picture is shown in.
    Narrowed,
    /// As RGBX64: the application converts it from its 16 bits into the display's colours.
    Kept,
};

/// The layout libtiff reads a row at a time, when the directory has one; false otherwise.
bool scanlineLayout(TIFF *tiff, int width, SixteenBits sixteen, Layout &layout)
{
    uint16_t bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG, photometric = 0, extraCount = 0;
    uint16_t *extra = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 1)
        return false;
    if (TIFFIsTiled(tiff) || (planar != PLANARCONFIG_CONTIG && samples > 1))
        return false;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
        // libjpeg converts the colours and the subsampled chroma back to RGB row by row.
        if (TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) != 1)
            return false;
        photometric = PHOTOMETRIC_RGB;
    }
    const int colours = int(samples) - int(extraCount);
    const bool alpha =
        extraCount > 0 && extra && (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA);
    const bool premultiplied = alpha && extra[0] == EXTRASAMPLE_ASSOCALPHA;
    const int step = samples;
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK: {
        if (samples != 1)
            return false;
        const bool inverted = photometric == PHOTOMETRIC_MINISWHITE;
        if (bits == 1) {
            layout.format = QImage::Format_Mono;
            layout.colourTable = inverted ? QList<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 0)}
                                          : QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)};
            const int bytes = (width + 7) / 8;
            layout.fillRow = [bytes](const uint8_t *in, uchar *out) { std::copy(in, in + bytes, out); };
        } else if (bits == 2 || bits == 4 || bits == 8) {
            layout.format = QImage::Format_Grayscale8;
            const int most = (1 << bits) - 1;
            layout.fillRow = [width, bits, most, inverted](const uint8_t *in, uchar *out) {
                for (int x = 0; x < width; ++x) {
                    const int bit = x * bits;
                    const int value = (in[bit >> 3] >> (8 - bits - (bit & 7))) & most;
                    const int grey = value * 255 / most;
                    out[x] = uchar(inverted ? 255 - grey : grey);
                }
            };
        } else if (bits == 16) {
            layout.format = QImage::Format_Grayscale16;
            layout.fillRow = [width, inverted](const uint8_t *in, uchar *out) {
                const auto *from = reinterpret_cast<const uint16_t *>(in);
                auto *to = reinterpret_cast<uint16_t *>(out);
                for (int x = 0; x < width; ++x)
                    to[x] = inverted ? uint16_t(65535 - from[x]) : from[x];
            };
        } else {
            return false;
        }
        break;
    }
    case PHOTOMETRIC_PALETTE: {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (samples != 1 || bits > 8 || TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) != 1)
            return false;
        const int most = (1 << bits) - 1;
        for (int i = 0; i <= most; ++i)
            layout.colourTable.append(qRgb(red[i] >> 8, green[i] >> 8, blue[i] >> 8));
        layout.format = QImage::Format_Indexed8;
        layout.fillRow = [width, bits, most](const uint8_t *in, uchar *out) {
            for (int x = 0; x < width; ++x) {
                const int bit = x * bits;
                out[x] = uchar((in[bit >> 3] >> (8 - bits - (bit & 7))) & most);
            }
        };
        break;
    }
    case PHOTOMETRIC_RGB: {
        if (colours != 3)
            return false;
        if (bits == 8) {
            // In the 32 bits a picture is shown in, so that a whole one needs no copy for it.
            layout.format = alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
            layout.fillRow = [width, step, alpha, premultiplied](const uint8_t *in, uchar *outBytes) {
                auto *out = reinterpret_cast<QRgb *>(outBytes);
                if (!alpha) {
                    for (int x = 0; x < width; ++x, in += step)
                        out[x] = 0xff000000u | (uint(in[0]) << 16) | (uint(in[1]) << 8) | uint(in[2]);
                    return;
                }
                for (int x = 0; x < width; ++x, in += step) {
                    const QRgb pixel =
                        (uint(in[3]) << 24) | (uint(in[0]) << 16) | (uint(in[1]) << 8) | uint(in[2]);
                    // Opaque pixels, most of them in a photo, need no premultiplying.
                    out[x] = premultiplied || in[3] == 255 ? pixel : qPremultiply(pixel);
                }
            };
        } else if (bits == 16 && !alpha && sixteen == SixteenBits::Narrowed) {
            // In the 32 bits it is shown in, converted as each row is copied (with QRgba64's
            // rounding, as Qt converts a picture of 16 bits): no picture of 16 bits is made, then
            // converted whole.
            layout.format = QImage::Format_RGB32;
            layout.fillRow = [width, step](const uint8_t *bytes, uchar *outBytes) {
                const auto *in = reinterpret_cast<const uint16_t *>(bytes);
                auto *out = reinterpret_cast<QRgb *>(outBytes);
                for (int x = 0; x < width; ++x, in += step)
                    out[x] = QRgba64::fromRgba64(in[0], in[1], in[2], 65535).toArgb32();
            };
        } else if (bits == 16) {
            layout.format = !alpha          ? QImage::Format_RGBX64
                            : premultiplied ? QImage::Format_RGBA64_Premultiplied
                                            : QImage::Format_RGBA64;
            layout.fillRow = [width, step, alpha](const uint8_t *bytes, uchar *outBytes) {
                const auto *in = reinterpret_cast<const uint16_t *>(bytes);
                auto *out = reinterpret_cast<uint16_t *>(outBytes);
                for (int x = 0; x < width; ++x, in += step, out += 4) {
                    out[0] = in[0];
                    out[1] = in[1];
                    out[2] = in[2];
                    out[3] = alpha ? in[3] : 65535;
                }
            };
        } else {
            return false;
        }
        break;
    }
    case PHOTOMETRIC_SEPARATED: {
        uint16_t inkSet = INKSET_CMYK;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkSet);
        if (inkSet != INKSET_CMYK || samples != 4 || bits != 8)
            return false;
        // As libtiff's RGBA interface converts CMYK.
        layout.format = QImage::Format_RGB32;
        layout.fillRow = [width](const uint8_t *in, uchar *outBytes) {
            auto *out = reinterpret_cast<QRgb *>(outBytes);
            for (int x = 0; x < width; ++x, in += 4) {
                const int k = 255 - in[3];
                out[x] = qRgb(k * (255 - in[0]) / 255, k * (255 - in[1]) / 255, k * (255 - in[2]) / 255);
            }
        };
        break;
    }
    default:
        return false;
    }
    layout.scanlines = true;
    return true;
}

/// The layout of the directory open in `tiff`, of `size`: a row at a time when libtiff reads it so,
/// else through the RGBA interface a strip or a row of tiles at a time. False, with libtiff's
/// message in `error` when given, for a layout the RGBA interface refuses.
bool readLayout(TIFF *tiff, QSize size, SixteenBits sixteen, Layout &layout, QString *error)
{
    if (scanlineLayout(tiff, size.width(), sixteen, layout))
        return true;
    char message[1024] = {};
    if (TIFFRGBAImageOK(tiff, message) != 1) {
        if (error)
            *error = QString::fromUtf8(message);
        return false;
    }
    uint16_t extraCount = 0;
    uint16_t *extra = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    layout.format = extraCount > 0 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    uint32_t rows = 0;
    if (TIFFIsTiled(tiff))
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &rows);
    else
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
    layout.bandRows = std::clamp<uint32_t>(rows, 1, uint32_t(size.height()));
    return true;
}

/// The size of the directory open in `tiff`; invalid when it declares none a QImage can have.
QSize storedSize(TIFF *tiff)
{
    uint32_t width = 0, height = 0;
    if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) != 1 || width == 0 || height == 0 ||
        width > uint32_t(INT_MAX) || height > uint32_t(INT_MAX))
        return {};
    return QSize(int(width), int(height));
}

QImage newImage(QSize size, const Layout &layout)
{
    // A whole picture is made where it is sent from, in a decoder process (KTPictureMemory).
    QImage image = KTPictureMemory::newImage(size, layout.format);
    if (!image.isNull() && !layout.colourTable.isEmpty())
        image.setColorTable(layout.colourTable);
    return image;
}

/// Reads every stored row in order, handing each to `take` as a picture row: false, with libtiff's
/// error kept, when a row cannot be read.
bool readRows(TIFF *tiff, QSize size, const Layout &layout,
              const std::function<bool(int, const QImage &)> &take, QString *error)
{
    const int width = size.width();
    const int height = size.height();
    if (layout.scanlines) {
        const tmsize_t scanline = TIFFScanlineSize(tiff);
        if (scanline <= 0)
            return false;
        std::vector<uint8_t> stored(std::size_t(scanline) + 8, 0);
        QImage row = newImage(QSize(width, 1), layout);
        if (row.isNull())
            return false;
        for (int y = 0; y < height; ++y) {
            if (TIFFReadScanline(tiff, stored.data(), uint32_t(y), 0) < 0)
                return false;
            layout.fillRow(stored.data(), row.scanLine(0));
            if (!take(y, row))
                return false;
        }
        return true;
    }
    char message[1024] = {};
    TIFFRGBAImage rgba = {};
    if (TIFFRGBAImageBegin(&rgba, tiff, 0, message) != 1) {
        if (error->isEmpty())
            *error = QString::fromUtf8(message);
        return false;
    }
    // The rows as stored: the orientation is the caller's to apply.
    rgba.req_orientation = ORIENTATION_TOPLEFT;
    rgba.orientation = ORIENTATION_TOPLEFT;
    std::vector<uint32_t> band;
    bool read = true;
    if (double(width) * layout.bandRows * 4 > double(KTTiffDecoder::kMostSingleAllocation)) {
        *error =
            QStringLiteral("a band of %1 rows of %2 pixels is too large").arg(layout.bandRows).arg(width);
        read = false;
    }
    for (int y = 0; read && y < height; y += int(layout.bandRows)) {
        const int rows = std::min(int(layout.bandRows), height - y);
        band.assign(std::size_t(width) * std::size_t(rows), 0);
        rgba.row_offset = y;
        rgba.col_offset = 0;
        read = TIFFRGBAImageGet(&rgba, band.data(), uint32_t(width), uint32_t(rows)) == 1;
        for (int r = 0; read && r < rows; ++r) {
            // libtiff packs each pixel as R, G, B and A bytes in memory, alpha premultiplied.
            const QImage packed(
                reinterpret_cast<const uchar *>(band.data() + std::size_t(r) * std::size_t(width)), width, 1,
                width * 4,
                layout.format == QImage::Format_RGB32 ? QImage::Format_RGBX8888
                                                      : QImage::Format_RGBA8888_Premultiplied);
            read = take(y + r, packed.convertToFormat(layout.format));
        }
    }
    TIFFRGBAImageEnd(&rgba);
    return read;
}

/// The directory's ICC profile; empty without one, and for one larger than any RGB profile (a few
/// kilobytes for primaries and curves, a megabyte for the largest tables).
QByteArray iccProfile(TIFF *tiff)
{
    constexpr uint32_t kMostProfileBytes = 4 * 1024 * 1024;
    uint32_t count = 0;
    void *profile = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &count, &profile) != 1 || !profile || count == 0 ||
        count > kMostProfileBytes)
        return {};
    return QByteArray(static_cast<const char *>(profile), qsizetype(count));
}

/// How 16-bit colour of a directory whose profile is `icc` is given: kept, with a profile of other
/// colours than sRGB that the application converts from (8 bits of a space as wide as ProPhoto
/// RGB stray by up to 20 levels in sRGB's saturated colours), else in 32 bits.
SixteenBits sixteenBitsFor(const QByteArray &icc)
{
    if (icc.isEmpty() || !KTIccProfile::read(icc).isShaper())
        return SixteenBits::Narrowed;
    const QColorSpace space = QColorSpace::fromIccProfile(icc);
    return space.isValid() && space != QColorSpace(QColorSpace::SRgb) ? SixteenBits::Kept
                                                                      : SixteenBits::Narrowed;
}

KTTiffDecoder::Decoded failed(QString error)
{
    KTTiffDecoder::Decoded decoded;
    decoded.error = error.isEmpty() ? QStringLiteral("libtiff could not read it") : std::move(error);
    return decoded;
}

} // namespace

double KTTiffDecoder::bufferBytes(const KTTiffClient &client)
{
    TIFF *tiff = client.tiff();
    const QSize stored = tiff ? storedSize(tiff) : QSize();
    Layout layout;
    if (!stored.isValid() || !readLayout(tiff, stored, SixteenBits::Narrowed, layout, nullptr) ||
        layout.scanlines)
        return 0;
    uint16_t samples = 1, planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    // libtiff reads a strip or a tile of each of the (at most four) planes it shows.
    const int planes = planar == PLANARCONFIG_SEPARATE ? std::clamp<int>(samples, 1, 4) : 1;
    const double buffer = double(TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff)) * planes;
    return double(stored.width()) * layout.bandRows * 4 + buffer;
}

KTTiffDecoder::Decoded KTTiffDecoder::decode(const KTImageBytes &bytes, const KTImageHeader &header,
                                             QSize scaledTo, KTImageFileCheck::DecodeUse use,
                                             KTColours colours)
{
    QString error;
    const KTTiffClient handle(bytes, kMostSingleAllocation, &error);
    TIFF *tiff = handle.tiff();
    if (!tiff)
        return failed(error);
    const QSize stored = storedSize(tiff);
    if (!stored.isValid())
        return failed(QStringLiteral("it declares no size"));
    uint16_t sampleFormat = SAMPLEFORMAT_UINT, orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    if (sampleFormat == SAMPLEFORMAT_IEEEFP || sampleFormat == SAMPLEFORMAT_COMPLEXINT ||
        sampleFormat == SAMPLEFORMAT_COMPLEXIEEEFP)
        return failed(QStringLiteral("its samples are floating-point or complex numbers"));

    const QByteArray icc = iccProfile(tiff);
    const QColorSpace space =
        icc.isEmpty() || KTIccProfile::read(icc).kind() == KTIccProfile::Kind::Unreadable
            ? QColorSpace()
            : QColorSpace::fromIccProfile(icc);
    Layout layout;
    if (!readLayout(tiff, stored, sixteenBitsFor(icc), layout, &error))
        return failed(error);
    // A whole picture of 16-bit colour for display is converted from its 16 bits as each row is
    // read, while it is in the cache, straight into the display's 32 bits: no picture of 16 bits
    // is made, handed over and converted whole.
    const std::shared_ptr<const KTColourTransform> toDisplay =
        colours == KTColours::Display && !scaledTo.isValid() && layout.scanlines &&
                layout.format == QImage::Format_RGBX64
            ? KTDisplayColours::transformFrom(space)
            : nullptr;
    if (toDisplay) {
        layout.format = QImage::Format_RGB32;
        layout.fillRow = [fill = std::move(layout.fillRow), wide = std::vector<QRgba64>(),
                          transform = toDisplay,
                          width = stored.width()](const uint8_t *in, uchar *out) mutable {
            // Made with the first row, once the picture passed the decoding limit.
            if (wide.empty())
                wide.resize(std::size_t(width));
            auto *row = reinterpret_cast<uchar *>(wide.data());
            fill(in, row);
            transform->convertWideRows(row, 0, out, 0, width, 1);
        };
    }
    // libtiff's JPEG codec cannot be stopped once it decodes: the JPEG strips or tiles it would
    // decode are held to the limits of a JPEG's decode before it starts.
    const KTJpegScans::Walk jpeg = handle.jpegScans();
    if (jpeg.passesLimits)
        return failed(QStringLiteral("refused, its JPEG strips have more than %1 scans or pass over the "
                                     "image far more often than their bytes justify")
                          .arg(KTJpegScans::kMostScans));
    const double limit = KTImageFileCheck::decodeLimitBytes(bytes.size());
    const auto refused = [&stored, &bytes] {
        return failed(QStringLiteral("refused, a %1 x %2 image needs more than %3 MB")
                          .arg(stored.width())
                          .arg(stored.height())
                          .arg(KTImageFileCheck::decodeLimitMB(bytes.size())));
    };

    Decoded decoded;
    decoded.orientation = orientation >= 1 && orientation <= 8 ? int(orientation) : 1;
    const bool reduceRows = scaledTo.isValid() && KTImageFileCheck::imageBytes(stored, layout.format) >
                                                      KTImageFileCheck::kMostConvertedBytes;
    if (reduceRows) {
        // Within what the import check judged of the file: its smallest decode.
        if (KTImageFileCheck::smallestDecodeBytes(header) + jpeg.coefficientBytes > limit)
            return refused();
        // A picture larger than that in its own format is never held whole for a thumbnail.
        const QPixelFormat pixels = QImage::toPixelFormat(layout.format);
        RowReducer reducer(stored, scaledTo.boundedTo(stored), pixels.alphaUsage() == QPixelFormat::UsesAlpha,
                           pixels.bitsPerPixel() == 64);
        if (!reducer.isValid())
            return failed(QStringLiteral("no memory for its reduced picture"));
        if (!readRows(
                tiff, stored, layout, [&reducer](int, const QImage &row) { return reducer.add(row), true; },
                &error))
            return failed(error);
        decoded.image = reducer.result();
        decoded.image.setColorSpace(space);
        return decoded;
    }
    // Whole, or scaled from a picture that is small in its own format (KTSaveNResize scales 1- and
    // 8-bit pictures from their own bits).
    const KTImageFileCheck::DecodeUse counted = scaledTo.isValid() ? KTImageFileCheck::DecodeUse::Scaled
                                                : decoded.orientation != 1
                                                    ? KTImageFileCheck::DecodeUse::WholeTurned
                                                    : use;
    // Beside the picture: the RGBA interface's band of rows and libtiff's buffer, the coefficient
    // buffers of a progressive JPEG strip.
    if (KTImageFileCheck::decodeBytes(header, stored, layout.format, counted) + header.bufferBytes() +
            jpeg.coefficientBytes >
        limit)
        return refused();
    QImage image = newImage(stored, layout);
    if (image.isNull())
        return failed(
            QStringLiteral("no memory for a %1 x %2 image").arg(stored.width()).arg(stored.height()));
    const auto copyRow = [&image](int y, const QImage &row) {
        std::copy(row.constBits(), row.constBits() + std::min(row.bytesPerLine(), image.bytesPerLine()),
                  image.scanLine(y));
        return true;
    };
    if (!readRows(tiff, stored, layout, copyRow, &error))
        return failed(error);
    image.setColorSpace(space);
    if (toDisplay)
        KTDisplayColours::markConverted(image);
    decoded.image = scaledTo.isValid() ? KTSaveNResize::scaled(image, scaledTo.boundedTo(stored)) : image;
    return decoded;
}
