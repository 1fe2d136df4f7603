#include "KTRawDecoder.h"

#include "KTFileName.h"
#include "KTImageFileCheck.h"
#include "KTImageOrientation.h"
#include "KTMappedFile.h"

#include <QColorSpace>
#include <QDebug>

#include <libraw/libraw.h>

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <optional>

namespace {

/// LibRaw's `flip` as an EXIF orientation.
int orientationFromLibRawFlip(int flip)
{
    static constexpr int kOrientations[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    return (flip >= 0 && flip < 8) ? kOrientations[flip] : 1;
}

bool isSigmaX3F(const QString &path)
{
    return path.endsWith(QStringLiteral(".x3f"), Qt::CaseInsensitive);
}

/// A RAW file opened by LibRaw, which reads it from its mapping (KTMappedFile).
struct OpenRaw
{
    std::unique_ptr<KTMappedFile> file;
    // LibRaw is several hundred kilobytes: too large for the stacks of pool threads.
    std::unique_ptr<LibRaw> raw; // declared last, so that it lets go before the mapping goes

    /// False, after a log line, when the file was cut short while LibRaw read it: what LibRaw
    /// made of it is not the file's.
    bool wasReadWhole(const QString &path) const
    {
        if (!file->hasFaulted())
            return true;
        qWarning().noquote() << "The RAW file" << path << "changed while it was read";
        return false;
    }
};

/// The file opened by LibRaw; nullopt when LibRaw cannot open it. Files that are simply not RAW
/// (every JPEG passes through here) are not logged.
std::optional<OpenRaw> openRaw(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    OpenRaw opened{std::make_unique<KTMappedFile>(path), std::make_unique<LibRaw>(0)};
    if (!opened.file->isOpen())
        return std::nullopt;
    const int result =
        opened.raw->open_buffer(const_cast<uchar *>(opened.file->data()), size_t(opened.file->size()));
    if (result == LIBRAW_SUCCESS)
        return opened;
    if (isSigmaX3F(path))
        qWarning().noquote() << "Sigma X3F files are not supported, no image from" << path;
    else if (result != LIBRAW_FILE_UNSUPPORTED)
        qWarning().noquote() << "LibRaw can't open" << path << ":" << libraw_strerror(result);
    return std::nullopt;
}

/// False, after a log line, when the image LibRaw would make of `pixels` (a raw width x height, or a
/// preview's) needs more bytes than the file at `path` has, or has more pixels than any camera
/// takes (KTImageFileCheck::rawDataProblem): LibRaw allocates for every declared pixel and
/// develops them whether or not the file holds their data (a DNG of 2 KB declaring 300 megapixels
/// of lossless JPEG was developed for 57 s in 4 GB).
bool rawFitsItsFile(double pixels, double pixelsPerByte, const QString &path, const char *what)
{
    struct stat info = {};
    if (!KTFileName::stat(path, &info))
        return false;
    switch (KTImageFileCheck::rawDataProblem(pixels, qint64(info.st_size), pixelsPerByte)) {
    case KTImageFileCheck::Problem::None:
        return true;
    case KTImageFileCheck::Problem::TooManyPixels:
        qWarning().noquote() << "LibRaw's" << what << "of" << path
                             << "refused: it has more pixels than any camera takes";
        return false;
    default:
        qWarning().noquote() << "LibRaw's" << what << "of" << path
                             << "refused: it has more pixels than the file's bytes can hold";
        return false;
    }
}

/// The most pixels a byte of the RAW data of an opened file can hold, by LibRaw's decoder.
double rawPixelsPerByte(LibRaw &raw)
{
    const QByteArray decoder(raw.unpack_function_name());
    return decoder == "lossless_dng_load_raw()" || decoder == "lossless_jpeg_load_raw()"
               ? KTImageFileCheck::kLosslessRawPixelsPerByte
               : KTImageFileCheck::kRawPixelsPerByte;
}

/// Takes LibRaw's memory image (freed here on every path) as JPEG bytes or an RGB888 image.
KTRawDecoder::Image takeMemoryImage(libraw_processed_image_t *image, const QString &path)
{
    const std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t *)> owner(
        image, &LibRaw::dcraw_clear_mem);
    KTRawDecoder::Image result;
    result.isRaw = true;
    if (!image)
        return result;
    if (image->type == LIBRAW_IMAGE_JPEG) {
        result.jpeg = QByteArray(reinterpret_cast<const char *>(image->data), qsizetype(image->data_size));
        return result;
    }
    const qint64 rowBytes = qint64(image->width) * 3;
    if (image->type != LIBRAW_IMAGE_BITMAP || image->colors != 3 || image->bits != 8 || rowBytes == 0 ||
        qint64(image->data_size) < rowBytes * image->height) {
        qWarning().noquote() << "LibRaw gave an unusable image for" << path << ": type" << image->type
                             << "colors" << image->colors << "bits" << image->bits;
        return result;
    }
    QImage bitmap(image->width, image->height, QImage::Format_RGB888);
    if (bitmap.isNull()) {
        qWarning().noquote() << "No memory for the RAW image of" << path;
        return result;
    }
    for (int y = 0; y < bitmap.height(); ++y)
        memcpy(bitmap.scanLine(y), image->data + y * rowBytes, size_t(rowBytes));
    bitmap.setColorSpace(QColorSpace::SRgb);
    result.bitmap = bitmap;
    return result;
}

/// The embedded preview of an opened RAW file, as stored (not turned upright).
KTRawDecoder::Image takePreview(LibRaw &raw, const QString &path)
{
    KTRawDecoder::Image preview;
    // A JPEG preview's own header is judged when it is decoded; a bitmap preview is made here.
    const auto &thumbnail = raw.imgdata.thumbnail;
    const bool fits = rawFitsItsFile(double(thumbnail.twidth) * thumbnail.theight,
                                     KTImageFileCheck::kRawPixelsPerByte, path, "preview");
    const int unpacked = fits ? raw.unpack_thumb() : LIBRAW_NO_THUMBNAIL;
    if (unpacked == LIBRAW_SUCCESS) {
        int error = LIBRAW_SUCCESS;
        preview = takeMemoryImage(raw.dcraw_make_mem_thumb(&error), path);
        if (error != LIBRAW_SUCCESS)
            qWarning().noquote() << "LibRaw can't make the preview of" << path << ":"
                                 << libraw_strerror(error);
    } else if (unpacked != LIBRAW_NO_THUMBNAIL) {
        qWarning().noquote() << "LibRaw can't read the preview of" << path << ":"
                             << libraw_strerror(unpacked);
    }
    preview.isRaw = true;
    preview.orientation = orientationFromLibRawFlip(raw.imgdata.sizes.flip);
    return preview;
}

} // namespace

KTRawDecoder::Image KTRawDecoder::preview(const QString &path)
{
    const std::optional<OpenRaw> opened = openRaw(path);
    if (!opened)
        return {};
    Image preview = takePreview(*opened->raw, path);
    return opened->wasReadWhole(path) ? preview : Image();
}

KTRawDecoder::Image KTRawDecoder::fullSize(const QString &path)
{
    const std::optional<OpenRaw> opened = openRaw(path);
    if (!opened)
        return {};
    LibRaw *const raw = opened->raw.get();
    if (raw->imgdata.thumbnail.twidth == raw->imgdata.sizes.iwidth) {
        Image result = takePreview(*raw, path);
        if (!opened->wasReadWhole(path))
            return {};
        // A bitmap preview is stored as the sensor saw it; a development comes out upright.
        if (!result.bitmap.isNull())
            result.bitmap = KTImageOrientation::upright(result.bitmap, result.orientation);
        return result;
    }
    const auto &sizes = raw->imgdata.sizes;
    if (!rawFitsItsFile(double(sizes.raw_width) * sizes.raw_height, rawPixelsPerByte(*raw), path, "RAW data"))
        return {};
    raw->imgdata.params.use_camera_wb = 1;
    raw->imgdata.params.use_camera_matrix = 1;
    int error = raw->unpack();
    if (error == LIBRAW_SUCCESS)
        error = raw->dcraw_process();
    libraw_processed_image_t *image = nullptr;
    if (error == LIBRAW_SUCCESS)
        image = raw->dcraw_make_mem_image(&error);
    if (error != LIBRAW_SUCCESS)
        qWarning().noquote() << "LibRaw can't develop" << path << ":" << libraw_strerror(error);
    Image result = takeMemoryImage(image, path);
    result.orientation = orientationFromLibRawFlip(raw->imgdata.sizes.flip);
    return opened->wasReadWhole(path) ? result : Image();
}
