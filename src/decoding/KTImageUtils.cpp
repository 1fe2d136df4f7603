#include "KTImageUtils.h"

#include "KTDecodeFailure.h"
#include "KTDecodeMemory.h"
#include "KTDecodeMemoryBudget.h"
#include "KTDecoderCalls.h"
#include "KTDisplayColours.h"
#include "KTFileName.h"
#include "KTGifDecoder.h"
#include "KTImageBytes.h"
#include "KTImageFileCheck.h"
#include "KTImageHeader.h"
#include "KTJpegDecoder.h"
#include "KTJpegScans.h"
#include "KTImageOrientation.h"
#include "KTImageProperties.h"
#include "KTSaveNResize.h"
#include "KTSerialQueue.h"
#include "KTTiffDecoder.h"
#include "KTWebPDecoder.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageWriter>
#include <QTransform>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// The most one decode may allocate for its image. It fits the largest photos we decode at full
// size: a 151-megapixel medium-format frame even as a 16-bit TIFF (8 bytes a pixel, 1.2 GB), and
// 8-bit stitched panoramas up to about 530 megapixels (4 bytes a pixel). JPEG thumbnails decode
// scaled, so they stay small whatever the panorama. A small file's decode is held to less
// (KTImageFileCheck::decodeLimitBytes).
constexpr int kAllocationLimitMB = KTImageFileCheck::kDecodeAllocationLimitMB;
constexpr int kThumbnailJPEGQuality = 100;

KTSerialQueue &rawQueue()
{
    // Created on first use and never destroyed: full-size RAW work may still run at exit.
    static auto *queue = new KTSerialQueue(QStringLiteral("com.brontwell.vireoscope.rawprocessing"));
    return *queue;
}

/// Whether the content of `bytes` may be a RAW file's: TIFF (which most RAW formats are built
/// on) or no photo format (the others'). LibRaw is not asked to open a JPEG, PNG, GIF, BMP or WebP.
bool mayBeRaw(const KTImageBytes &bytes)
{
    const KTImageHeader::Format format = KTImageHeader::formatOf(bytes);
    return format == KTImageHeader::Format::Tiff || format == KTImageHeader::Format::Other;
}

/// The full-size image of a RAW file (KTDecoderCalls::rawFullSize), made one at a time on the RAW
/// queue while the caller waits. A file whose content is of another photo format is no RAW file
/// and never waits for another file's development.
KTRawDecoder::Image rawFullSize(const QString &path)
{
    if (!mayBeRaw(KTImageBytes(path)))
        return {};
    KTRawDecoder::Image result;
    KTImageFileCheck::Problem failed = KTImageFileCheck::Problem::None;
    bool abandoned = false;
    rawQueue().sync([&result, &failed, &abandoned, &path] {
        const KTDecodeFailure failure;
        result = KTDecoderCalls::rawFullSize(path);
        failed = failure.problem();
        abandoned = failure.isAbandoned();
    });
    // The queue's thread saw the failure; the caller is told of it.
    if (failed != KTImageFileCheck::Problem::None)
        KTDecodeFailure::record(failed);
    if (abandoned)
        KTDecodeFailure::recordAbandoned();
    return result;
}

/// `image` scaled down so that its longest side is `maxPixelSize`, by KTSaveNResize: a large 1-
/// or 8-bit image is scaled without a copy of it in 32 bits.
QImage scaledToLongestSide(const QImage &image, double maxPixelSize)
{
    const QSize target = KTSaveNResize::boundedSize(image.size(), maxPixelSize);
    return target == image.size() ? image : KTSaveNResize::scaled(image, target);
}

/// False, after a log line, for a source no reader may see (KTImageSource::Inspection::refusal):
/// a PNG whose chunks claim more than the file holds, an image that declares more pixels than its
/// bytes can hold or than any camera takes.
bool isReadable(const KTImageSource &source, KTImageFileCheck::Problem refusal)
{
    switch (refusal) {
    case KTImageFileCheck::Problem::None:
        return true;
    case KTImageFileCheck::Problem::NotAPhoto:
        qWarning().noquote() << "Can't decode" << source.description()
                             << ": refused, its content is of no photo format";
        return false;
    case KTImageFileCheck::Problem::DataEndsEarly:
        qWarning().noquote() << "Can't decode" << source.description()
                             << ": refused, its PNG chunks claim more than the file holds";
        return false;
    case KTImageFileCheck::Problem::TooManyPixels:
        qWarning().noquote() << "Can't decode" << source.description()
                             << ": refused, its image has more pixels than any camera takes";
        return false;
    case KTImageFileCheck::Problem::DeclaresMoreThanItHolds:
    default:
        qWarning().noquote() << "Can't decode" << source.description()
                             << ": refused, its image has more pixels than its bytes can hold";
        return false;
    }
}

/// False, after a log line, when the decode the reader is set to make would allocate more than
/// the limit of a file of its size (KTImageFileCheck::decodeLimitBytes, decodeBytes): the image as its
/// decoder gives it, a progressive JPEG's coefficient buffers, and what is made of it, `use` says what. Qt's
/// own limit is process-wide; this one is checked for each decode before anything is allocated.
bool fitsAllocationLimit(QImageReader &reader, const KTImageHeader &header, KTImageFileCheck::DecodeUse use,
                         const QString &description)
{
    // The header's size is the decoder's (a top-down BMP's reader gives a negative height).
    const QSize stored = header.size().isValid() ? header.size() : reader.size();
    if (!stored.isValid())
        return true; // the read itself fails
    // Only JPEG decodes at a reduced size, by libjpeg's scaling of at most 1/8; the other readers
    // decode the full image, and it is scaled afterwards.
    const QSize scaled = reader.scaledSize();
    const bool jpeg = reader.format() == "jpeg";
    const QSize decoded = scaled.isValid() && jpeg
                              ? QSize(std::max(scaled.width(), (stored.width() + 7) / 8),
                                      std::max(scaled.height(), (stored.height() + 7) / 8))
                                    .boundedTo(stored)
                              : stored;
    // libjpeg gives 32-bit RGB or grey here, whatever Qt's reader would.
    const QImage::Format format = jpeg && header.format() == KTImageHeader::Format::Jpeg
                                      ? header.decodedFormat()
                                      : reader.imageFormat();
    const double bytes = KTImageFileCheck::decodeBytes(header, decoded, format, use);
    if (bytes <= KTImageFileCheck::decodeLimitBytes(header.fileBytes()))
        return true;
    qWarning().noquote() << "Can't decode" << description << ": refused, a" << stored.width() << "x"
                         << stored.height() << "image needs more than"
                         << KTImageFileCheck::decodeLimitMB(header.fileBytes()) << "MB";
    return false;
}

/// The scale at which decodeJpeg decodes.
enum class JpegScale
{
    /// The smallest DCT scale M/8 whose picture covers the thumbnail of the longest side given;
    /// the picture is reduced to the thumbnail from there.
    Covering,
    /// The same, the picture kept as decoded when it is at most a quarter larger than the
    /// thumbnail (a preview that a view shows reduced anyway).
    CoveringKeptWhenClose,
    /// The smallest DCT scale whose width and height both reach the side given, kept as it is.
    ShortSideReaching,
    /// The stored size.
    Whole,
};

/// Where decodeJpeg decodes.
enum class JpegPlace
{
    /// Here, whatever its work: the decoder process's own decode.
    Here,
    /// Here when its work is a camera's (KTJpegScans::Walk::fitsTheApplication, or
    /// sequentialFitsTheApplication), else in a decoder process under its budget
    /// (KTDecoderCalls::decode).
    ByItsWork,
};

/// A source whose content is JPEG, decoded by KTJpegDecoder under its limits (never by Qt's
/// reader): read into memory once and inspected again there, so that its decoder reads the very
/// bytes that were checked and a file written again meanwhile cannot change under it; at `scale`
/// for `side`; turned upright when asked, by the image's own orientation, else by the source's
/// fallback orientation. The decode reserves what it is held to from the budget of every decode in
/// flight first. Null, logged, when the bytes are refused or the decode fails or is stopped by a
/// limit. A JPEG of more work than a camera's (its scans, or a sequential one's pixels and blocks:
/// KTJpegScans), placed ByItsWork, is decoded in a decoder process, or (ShortSideReaching, which a
/// decoder process does not make) is null without a log line.
QImage decodeJpeg(const KTImageSource &source, JpegScale scale, double side,
                  KTImageUtils::Transform transform, JpegPlace place, KTColours colours = KTColours::File)
{
    KTImageSource inMemory = source;
    if (!source.isInMemory()) {
        const QByteArray bytes = KTImageBytes(source.path()).readAll();
        if (bytes.isEmpty()) {
            qWarning().noquote() << "Can't decode" << source.description() << ": it could not be read whole";
            return {};
        }
        inMemory = KTImageSource::fromData(bytes, source.path());
        inMemory.setFallbackOrientation(source.fallbackOrientation());
    }
    const KTImageSource::Inspection inspection = inMemory.inspect();
    if (!isReadable(inMemory, inspection.refusal))
        return {};
    const KTImageHeader &header = inspection.header;
    const QSize stored = header.size();
    if (header.format() != KTImageHeader::Format::Jpeg || !stored.isValid()) {
        qWarning().noquote() << "Can't decode" << source.description() << ": it is no longer a readable JPEG";
        return {};
    }
    int eighths = 8;
    const bool covering = scale == JpegScale::Covering || scale == JpegScale::CoveringKeptWhenClose;
    if (covering) {
        eighths = KTJpegDecoder::scaleCovering(stored, KTSaveNResize::boundedSize(stored, side));
    } else if (scale == JpegScale::ShortSideReaching) {
        const int reaching = int(std::min<double>(side, INT_MAX));
        eighths = KTJpegDecoder::scaleCovering(stored, QSize(reaching, reaching));
    }
    const bool upright = transform == KTImageUtils::Transform::Upright;
    int orientation = 1;
    if (upright) {
        // Qt's reader reads the EXIF orientation from the header; it decodes nothing.
        const std::unique_ptr<KTImageSource::Reader> reader = inMemory.newReader();
        const QImageIOHandler::Transformations tagged = reader->reader.transformation();
        orientation = tagged == QImageIOHandler::TransformationNone ? inMemory.fallbackOrientation()
                                                                    : KTImageOrientation::orientation(tagged);
    }
    const QSize decoded(KTJpegDecoder::scaledSide(stored.width(), eighths),
                        KTJpegDecoder::scaledSide(stored.height(), eighths));
    const KTImageFileCheck::DecodeUse use = scale != JpegScale::Whole ? KTImageFileCheck::DecodeUse::Scaled
                                            : orientation != 1 ? KTImageFileCheck::DecodeUse::WholeTurned
                                                               : KTImageFileCheck::DecodeUse::Whole;
    const double needed = KTImageFileCheck::decodeBytes(header, decoded, header.decodedFormat(), use);
    const double limit = KTImageFileCheck::decodeLimitBytes(header.fileBytes());
    if (needed > limit) {
        qWarning().noquote() << "Can't decode" << source.description() << ": refused, a" << stored.width()
                             << "x" << stored.height() << "image needs more than"
                             << KTImageFileCheck::decodeLimitMB(header.fileBytes()) << "MB";
        return {};
    }
    const QByteArray &data = inMemory.data();
    // Only a JPEG decoded through coefficient buffers reads more than one scan: its scans tell its
    // work. A sequential one is a camera's by its pixels and its blocks (a coefficient a sample of
    // every component) for its bytes.
    const auto fitsHere = [&] {
        return header.coefficientBytes() > 0
                   ? KTJpegScans::walk(KTImageBytes(data)).fitsTheApplication(data.size())
                   : KTJpegScans::sequentialFitsTheApplication(header.pixels(), header.storedBytes() / 64,
                                                               data.size());
    };
    if (place == JpegPlace::ByItsWork && !fitsHere()) {
        if (scale == JpegScale::ShortSideReaching)
            return {};
        return KTDecoderCalls::decode(
            source, scale == JpegScale::Whole ? std::nullopt : std::optional<double>(side), transform);
    }
    const KTDecodeMemoryBudget::Reservation memory =
        KTDecodeMemoryBudget::shared().reserve(std::min(needed + KTDecodeMemory::kWorkingBytes, limit));
    QString error;
    const KTDecodeFailure failure;
    // A whole picture for display is converted as it is decoded; a scaled one once it is reduced.
    QImage image = eighths == 8 && scale == JpegScale::Whole
                       ? KTJpegDecoder::decode(data, &error, colours, memory.bytes())
                       : KTJpegDecoder::decodeScaled(data, eighths, &error, KTColours::File, memory.bytes());
    if (image.isNull()) {
        // A decode given up as the application ends says nothing of its file.
        if (!failure.isAbandoned())
            qWarning().noquote() << "Can't decode" << source.description() << ":" << error;
        return {};
    }
    // Reduced to the thumbnail of the stored size, so that the rounding of the DCT scale's size does
    // not change its shape (300 x 200 at 3/8 is 113 x 75, whose 100-pixel thumbnail would be 66 high).
    // A large picture a little larger than its thumbnail is kept: reducing a 24-megapixel photo's
    // half-size picture to 2,700 pixels took 46 ms, and its view reduces it as it paints anyway.
    if (covering) {
        const QSize target = KTSaveNResize::boundedSize(stored, side);
        const bool close = std::max(image.width(), image.height()) <= side * 1.25;
        if (image.size() != target && !(scale == JpegScale::CoveringKeptWhenClose && close))
            image = KTSaveNResize::scaled(image, target);
    }
    if (upright)
        image = KTImageOrientation::upright(image, orientation);
    return colours == KTColours::Display ? KTDisplayColours::converted(std::move(image)) : image;
}

/// A TIFF, a WebP or a GIF decoded by a decoder of our own, which keeps the decoding limit as it
/// decodes (KTTiffDecoder, KTWebPDecoder, KTGifDecoder), as decodeSource decodes; nullopt for any
/// other format.
std::optional<QImage> decodedByOwnDecoder(const KTImageSource &source, const KTImageHeader &header,
                                          std::optional<double> maxPixelSize,
                                          KTImageUtils::Transform transform, KTColours colours)
{
    const KTImageHeader::Format format = header.format();
    if (format != KTImageHeader::Format::Tiff && format != KTImageHeader::Format::WebP &&
        format != KTImageHeader::Format::Gif)
        return std::nullopt;
    const KTImageBytes bytes =
        source.isInMemory() ? KTImageBytes(source.data()) : KTImageBytes(source.path());
    const QSize scaledTo = maxPixelSize && header.size().isValid()
                               ? KTSaveNResize::boundedSize(header.size(), *maxPixelSize)
                               : QSize();
    if (maxPixelSize && !scaledTo.isValid()) {
        qWarning().noquote() << "Can't decode" << source.description() << ": its header gives no size";
        return QImage();
    }
    const bool upright = transform == KTImageUtils::Transform::Upright;
    const KTImageFileCheck::DecodeUse use = upright && source.fallbackOrientation() != 1
                                                ? KTImageFileCheck::DecodeUse::WholeTurned
                                                : KTImageFileCheck::DecodeUse::Whole;
    QImage image;
    QString error;
    int orientation = 1;
    if (format == KTImageHeader::Format::Tiff) {
        KTTiffDecoder::Decoded decoded = KTTiffDecoder::decode(bytes, header, scaledTo, use, colours);
        image = std::move(decoded.image);
        error = std::move(decoded.error);
        orientation = decoded.orientation;
    } else if (format == KTImageHeader::Format::WebP) {
        KTWebPDecoder::Decoded decoded = KTWebPDecoder::decode(bytes, scaledTo, use);
        image = std::move(decoded.image);
        error = std::move(decoded.error);
    } else {
        KTGifDecoder::Decoded decoded = KTGifDecoder::decode(bytes, header, scaledTo, use);
        image = std::move(decoded.image);
        error = std::move(decoded.error);
    }
    if (image.isNull()) {
        qWarning().noquote() << "Can't decode" << source.description() << ":" << error;
        return QImage();
    }
    if (!upright)
        return image;
    const bool converted = KTDisplayColours::isConverted(image);
    image = KTImageOrientation::upright(image, orientation != 1 ? orientation : source.fallbackOrientation());
    // A turned copy may leave the mark out.
    if (converted)
        KTDisplayColours::markConverted(image);
    return image;
}

/// How a scaled-down picture meets its size.
enum class Fit
{
    /// Its longest side is the size.
    Exact,
    /// A JPEG's may be up to a quarter larger, as libjpeg decoded it (JpegScale::CoveringKeptWhenClose).
    JpegAsDecoded,
};

/// Decodes a source in this process, scaled down to `maxPixelSize` when given (as `fit` says),
/// turned upright when asked: by the image's own orientation, else by the source's fallback
/// orientation. A JPEG goes where `place` says.
QImage decodeSourceHere(const KTImageSource &source, std::optional<double> maxPixelSize,
                        KTImageUtils::Transform transform, JpegPlace place, Fit fit = Fit::Exact,
                        KTColours colours = KTColours::File)
{
    const KTImageSource::Inspection inspection = source.inspect();
    if (!isReadable(source, inspection.refusal))
        return {};
    if (inspection.header.format() == KTImageHeader::Format::Jpeg)
        return decodeJpeg(source,
                          !maxPixelSize               ? JpegScale::Whole
                          : fit == Fit::JpegAsDecoded ? JpegScale::CoveringKeptWhenClose
                                                      : JpegScale::Covering,
                          maxPixelSize.value_or(0), transform, place, colours);
    if (std::optional<QImage> own =
            decodedByOwnDecoder(source, inspection.header, maxPixelSize, transform, colours))
        return *own;
    const std::unique_ptr<KTImageSource::Reader> reader = source.newReader();
    const bool upright = transform == KTImageUtils::Transform::Upright;
    reader->reader.setAutoTransform(upright);
    // Knowing the stored size up front lets the reader decode at the size needed instead of
    // decoding everything and throwing most of it away.
    const QSize stored = maxPixelSize ? reader->reader.size() : QSize();
    const QImage::Format format = reader->reader.imageFormat();
    const bool scalesAsItDecodes = reader->reader.format() == "png" &&
                                   (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32);
    if (stored.isValid() && scalesAsItDecodes) {
        // Qt's PNG reader scales 32-bit pictures as it decodes. Any other reader would decode the
        // whole image and then scale it converted to 32 bits: it is scaled here instead, without
        // that copy (KTSaveNResize).
        reader->reader.setScaledSize(KTSaveNResize::boundedSize(stored, *maxPixelSize));
    }
    const QImageIOHandler::Transformations storedTransformation = reader->reader.transformation();
    // Qt's PNG reader does not read the orientation of an eXIf chunk: it is the header's.
    const int ownOrientation = storedTransformation != QImageIOHandler::TransformationNone
                                   ? KTImageOrientation::orientation(storedTransformation)
                                   : inspection.header.pngOrientation();
    const int orientation = ownOrientation != 0 ? ownOrientation : source.fallbackOrientation();
    const KTImageFileCheck::DecodeUse use = maxPixelSize ? KTImageFileCheck::DecodeUse::Scaled
                                            : upright && orientation != 1
                                                ? KTImageFileCheck::DecodeUse::WholeTurned
                                                : KTImageFileCheck::DecodeUse::Whole;
    if (!fitsAllocationLimit(reader->reader, inspection.header, use, source.description()))
        return {};
    QImage image;
    const bool read = reader->reader.read(&image);
    if (!read || image.isNull()) {
        qWarning().noquote() << "Can't decode" << source.description() << ":" << reader->reader.errorString();
        return {};
    }
    // The colour space Qt's reader makes of a PNG's gAMA chunk alone is not the file's: its
    // values are shown as they are, as other decoders show them.
    if (inspection.header.format() == KTImageHeader::Format::Png && !inspection.header.pngStatesColours())
        image.setColorSpace(QColorSpace());
    if (maxPixelSize)
        image = scaledToLongestSide(image, *maxPixelSize);
    if (upright && storedTransformation == QImageIOHandler::TransformationNone)
        image = KTImageOrientation::upright(image, orientation);
    return image;
}

/// Decodes a source as decodeSourceHere does: a JPEG of a camera's work here, by libjpeg, which
/// keeps its limits while it decodes; a JPEG of more work and the other photo formats in a decoder
/// process (KTDecoderCalls::decode), as their readers cannot be stopped from inside. Content of no
/// photo format is refused here unread. In the display's colours when asked: converted as it is
/// decoded where its decoder does so (a JPEG; a whole 16-bit TIFF, in its decoder process, which
/// the request hands the display's profile), else converted here.
QImage decodeSource(const KTImageSource &source, std::optional<double> maxPixelSize,
                    KTImageUtils::Transform transform, Fit fit = Fit::Exact,
                    KTColours colours = KTColours::File)
{
    const KTDisplayColours::PictureName name(source.description());
    const KTImageHeader::Format format = source.isInMemory()
                                             ? KTImageHeader::formatOf(KTImageBytes(source.data()))
                                             : KTImageHeader::formatOf(KTImageBytes(source.path()));
    QImage image = format == KTImageHeader::Format::Jpeg || format == KTImageHeader::Format::Other ||
                           format == KTImageHeader::Format::Unknown
                       ? decodeSourceHere(source, maxPixelSize, transform, JpegPlace::ByItsWork, fit, colours)
                       : KTDecoderCalls::decode(source, maxPixelSize, transform, colours);
    return colours == KTColours::Display ? KTDisplayColours::converted(std::move(image)) : image;
}

/// The thumbnail of a RAW file's development, for files whose preview is missing or unusable.
QImage thumbnailFromRawDevelopment(const QString &path, double maxPixelSize)
{
    const KTRawDecoder::Image full = rawFullSize(path);
    if (!full.bitmap.isNull())
        return scaledToLongestSide(full.bitmap, maxPixelSize);
    if (full.jpeg.isEmpty())
        return {};
    KTImageSource source = KTImageSource::fromData(full.jpeg);
    source.setFallbackOrientation(full.orientation);
    return decodeSource(source, maxPixelSize, KTImageUtils::Transform::Upright);
}

/// `image` encoded as `format` (at `quality` when given); empty, logged, when it cannot be.
QByteArray encoded(const QImage &image, const char *format, int quality = -1)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image)) {
        qWarning().noquote() << "Can't encode an image as" << format << ":" << writer.errorString();
        return {};
    }
    return data;
}

/// The JPEG `jpeg` with `icc` in its ICC profile's chunks (APP2), after its first segment, when none
/// of its segments before the image data holds a profile; else, and for bytes that do not parse
/// as a JPEG's segments, `jpeg` as it is.
QByteArray withIccProfile(const QByteArray &jpeg, const QByteArray &icc)
{
    constexpr qsizetype kMostChunk = 65519;
    const auto *data = reinterpret_cast<const uchar *>(jpeg.constData());
    const qsizetype size = jpeg.size();
    if (icc.isEmpty() || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return jpeg;
    qsizetype after = 2;
    for (qsizetype at = 2; at + 4 <= size && data[at] == 0xFF && data[at + 1] != 0xDA;) {
        const qsizetype length = (qsizetype(data[at + 2]) << 8) | data[at + 3];
        if (length < 2)
            return jpeg;
        if (data[at + 1] == 0xE2 && length >= 14 && at + 16 <= size &&
            std::memcmp(data + at + 4, "ICC_PROFILE\0", 12) == 0)
            return jpeg;
        // After JFIF's APP0, which comes first.
        if (at == 2 && data[at + 1] == 0xE0)
            after = at + 2 + length;
        at += 2 + length;
    }
    const int chunks = int((icc.size() + kMostChunk - 1) / kMostChunk);
    if (chunks > 255)
        return jpeg;
    QByteArray segments;
    for (int i = 0; i < chunks; ++i) {
        const QByteArray part = icc.mid(i * kMostChunk, kMostChunk);
        const int length = 2 + 14 + int(part.size());
        segments.append("\xff\xe2", 2);
        segments.append(char(length >> 8));
        segments.append(char(length & 0xff));
        segments.append("ICC_PROFILE\0", 12);
        segments.append(char(i + 1));
        segments.append(char(chunks));
        segments.append(part);
    }
    QByteArray result = jpeg;
    result.insert(after, segments);
    return result;
}

/// Uncompressed TIFF data of an RGB888 image, row by row whatever its padding.
QByteArray tiffData(const QImage &image)
{
    return encoded(image, "tiff");
}

} // namespace

void KTImageUtils::raiseImageAllocationLimit()
{
    QImageReader::setAllocationLimit(kAllocationLimitMB);
}

std::unique_ptr<KTImageSource> KTImageUtils::newCGImageSourceFromPath(const QString &path)
{
    if (!KTFileName::isReadableFile(path)) {
        qWarning().noquote() << QStringLiteral("Failed to create CGImageSource from path %1").arg(path);
        return nullptr;
    }
    return std::make_unique<KTImageSource>(KTImageSource::fromPath(path));
}

void KTImageUtils::getMetadataFromSource(const KTImageSource &source, QVariantMap &metadataDictionary)
{
    if (!source.isInMemory()) {
        metadataDictionary = KTImageProperties::propertiesAtPath(source.path());
        return;
    }
    // Bytes in memory have no metadata reader: their header gives the size and orientation.
    metadataDictionary.clear();
    // Only a PNG's lying chunk makes the header's reader allocate; a declared size is only read.
    if (source.refusal() == KTImageFileCheck::Problem::DataEndsEarly)
        return;
    const std::unique_ptr<KTImageSource::Reader> reader = source.newReader();
    const QSize size = reader->reader.size();
    if (!size.isValid())
        return;
    metadataDictionary.insert(kImagePropertyPixelWidth, size.width());
    metadataDictionary.insert(kImagePropertyPixelHeight, size.height());
    metadataDictionary.insert(kImagePropertyOrientation,
                              KTImageOrientation::orientation(reader->reader.transformation()));
}

QVariantMap KTImageUtils::metadataDictionaryFromPath(const QString &path)
{
    if (!KTFileName::exists(path))
        return {};
    const std::unique_ptr<KTImageSource> source = newCGImageSourceFromPath(path);
    if (!source)
        return {};
    QVariantMap metadata;
    getMetadataFromSource(*source, metadata);
    return metadata;
}

void KTImageUtils::getWidth(double *width, double *height, int *orientation, const QVariantMap &metadata)
{
    KTImageProperties::getWidthHeightOrientation(width, height, orientation, metadata);
}

void KTImageUtils::getWidth(double *width, double *height, int *orientation, const QString &path)
{
    getWidth(width, height, orientation, metadataDictionaryFromPath(path));
}

int KTImageUtils::imageOrientationFromMetadata(const QVariantMap &metadata)
{
    return KTImageProperties::imageOrientation(metadata);
}

QSizeF KTImageUtils::imageSizeFromMetadata(const QVariantMap &metadata, Transform applyingTransform)
{
    return KTImageProperties::imageSize(metadata, applyingTransform == Transform::Upright
                                                      ? KTImageProperties::SizeTransform::Apply
                                                      : KTImageProperties::SizeTransform::None);
}

QSizeF KTImageUtils::imageSizeConsideringOrientationFromMetadata(const QVariantMap &metadata)
{
    return KTImageProperties::imageSizeConsideringOrientation(metadata);
}

QImage KTImageUtils::newCGImageThumbnailFromImageSource(const KTImageSource &source, double maxPixelSize,
                                                        Transform withTransform)
{
    Q_ASSERT_X(maxPixelSize > 0, "newCGImageThumbnailFromImageSource",
               "MaxPixelSize is equal or less than 0");
    if (!(maxPixelSize > 0))
        return {};
    return decodeSource(source, maxPixelSize, withTransform);
}

namespace {

/// thumbnailFromImageAtPath, its picture fitting `size` as `fit` says.
QImage thumbnailAtPath(const QString &path, double size, Fit fit)
{
    const KTDecodeFailure failure;
    const KTRawDecoder::Image preview =
        mayBeRaw(KTImageBytes(path)) ? KTDecoderCalls::rawPreview(path) : KTRawDecoder::Image();
    QImage thumbnail;
    if (!preview.bitmap.isNull()) {
        thumbnail =
            KTImageOrientation::upright(scaledToLongestSide(preview.bitmap, size), preview.orientation);
    } else {
        std::unique_ptr<KTImageSource> source;
        if (!preview.jpeg.isEmpty()) {
            source = std::make_unique<KTImageSource>(KTImageSource::fromData(preview.jpeg));
            source->setFallbackOrientation(preview.orientation);
        } else {
            source = KTImageUtils::newCGImageSourceFromPath(path);
        }
        if (source && size > 0)
            thumbnail = decodeSource(*source, size, KTImageUtils::Transform::Upright, fit);
        // Qt's readers cannot develop RAW data: a RAW file without a usable preview is developed.
        if (thumbnail.isNull() && preview.isRaw)
            thumbnail = thumbnailFromRawDevelopment(path, size);
    }
    // A decode given up as the application ends is no failure of the file: nothing is said of it.
    if (thumbnail.isNull() && !failure.isAbandoned())
        qWarning().noquote() << "No thumbnail for" << path;
    return thumbnail;
}

} // namespace

QImage KTImageUtils::thumbnailFromImageAtPath(const QString &path, double size)
{
    return thumbnailAtPath(path, size, Fit::Exact);
}

QImage KTImageUtils::previewFromImageAtPath(const QString &path, double size)
{
    return thumbnailAtPath(path, size, Fit::JpegAsDecoded);
}

QByteArray KTImageUtils::thumbnailJPEGDataFromImage(const QImage &thumbnail)
{
    const QByteArray jpeg = encoded(thumbnail, "jpeg", kThumbnailJPEGQuality);
    // Qt's writer leaves a grey picture's profile out: the thumbnail carries it, as its file does.
    const QColorSpace space = thumbnail.colorSpace();
    return jpeg.isEmpty() || !space.isValid() ? jpeg : withIccProfile(jpeg, space.iccProfile());
}

QByteArray KTImageUtils::thumbnailPNGDataFromImage(const QImage &thumbnail)
{
    return encoded(thumbnail, "png");
}

QByteArray KTImageUtils::thumbnailJPEGDataFromImageAtPath(const QString &path, double size)
{
    const QImage thumbnail = thumbnailFromImageAtPath(path, size);
    return thumbnail.isNull() ? QByteArray() : thumbnailJPEGDataFromImage(thumbnail);
}

QByteArray KTImageUtils::thumbnailDataFromRawQuick(const QString &path)
{
    const KTRawDecoder::Image preview = KTDecoderCalls::rawPreview(path);
    // The bitmap's rows are padded to four bytes: it is written as the image it is, never as
    // packed RGB.
    if (!preview.bitmap.isNull())
        return tiffData(preview.bitmap);
    return preview.jpeg;
}

QByteArray KTImageUtils::tiffDataFromBitmapRGB(const uchar *bitmapRGB, quint32 width, quint32 height)
{
    if (!bitmapRGB || width == 0 || height == 0 || width > quint32(INT_MAX / 3) || height > quint32(INT_MAX))
        return {};
    QImage image(int(width), int(height), QImage::Format_RGB888);
    if (image.isNull()) {
        qWarning() << "No memory for a" << width << "x" << height << "bitmap";
        return {};
    }
    const qsizetype rowBytes = qsizetype(width) * 3;
    for (int y = 0; y < image.height(); ++y)
        memcpy(image.scanLine(y), bitmapRGB + y * rowBytes, size_t(rowBytes));
    image.setColorSpace(QColorSpace::SRgb);
    return tiffData(image);
}

void KTImageUtils::getLibrawFillsizeThumbnail(QByteArray *data, bool *requiresSizeCorrection,
                                              const QString &path)
{
    const KTRawDecoder::Image full = rawFullSize(path);
    if (data) {
        *data = !full.bitmap.isNull() ? tiffData(full.bitmap) : full.jpeg;
    }
    if (requiresSizeCorrection)
        *requiresSizeCorrection = !full.jpeg.isEmpty();
}

QImage KTImageUtils::fullSizeThumbnailFromRaw(const QString &path, KTColours colours)
{
    const KTRawDecoder::Image full = rawFullSize(path);
    // LibRaw's development is already upright.
    if (!full.bitmap.isNull())
        return colours == KTColours::Display ? KTDisplayColours::converted(full.bitmap) : full.bitmap;
    if (full.jpeg.isEmpty())
        return {};
    // A JPEG preview is read at full size and turned by the RAW file's orientation when it
    // carries none of its own.
    KTImageSource source = KTImageSource::fromData(full.jpeg);
    source.setFallbackOrientation(full.orientation);
    return decodeSource(source, std::nullopt, Transform::Upright, Fit::Exact, colours);
}

QImage KTImageUtils::imageFromRawQuick(const QString &path, KTColours colours)
{
    QImage image = fullSizeThumbnailFromRaw(path, colours);
    return image.isNull() ? imageFromPath(path, colours) : image;
}

QImage KTImageUtils::imageFromPath(const QString &path, KTColours colours)
{
    return decodeSource(KTImageSource::fromPath(path), std::nullopt, Transform::Upright, Fit::Exact, colours);
}

QImage KTImageUtils::jpegImageCoveringSide(const QString &path, int minimumSide)
{
    // By content: a RAW file named .jpg is not a JPEG, and a JPEG is never a RAW file.
    if (!KTImageBytes(path).read(0, 2).startsWith("\xff\xd8"))
        return {};
    const KTDisplayColours::PictureName name(path);
    return decodeJpeg(KTImageSource::fromPath(path), JpegScale::ShortSideReaching, minimumSide,
                      Transform::Upright, JpegPlace::ByItsWork);
}

QImage KTImageUtils::decodeInThisProcess(const KTImageSource &source, std::optional<double> maxPixelSize,
                                         Transform transform, KTColours colours)
{
    return decodeSourceHere(source, maxPixelSize, transform, JpegPlace::Here, Fit::Exact, colours);
}
