#include "KTSignatureMaker.h"

#include "KTDecodeFailure.h"
#include "KTDictionaryExif.h"
#include "KTFileName.h"
#include "KTFilesManager.h"
#include "KTFirstThumbnailStore.h"
#include "KTHashing.h"
#include "KTImageDifference.h"
#include "KTImageProcessing.h"
#include "KTImageProperties.h"
#include "KTImageUtils.h"
#include "KTPropertyList.h"
#include "KTSaveNResize.h"
#include "KTVectorImage.h"
#include "RDFX_HistEq.h"

#include <QDebug>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

std::unique_ptr<KTImageSignature>
CreateHashFromImagePath(const QString &path, const KTSearchSettings &settings, KTSignaturePreview preview)
{
    if (!settings.hasValidImageSize() || path.isEmpty() || !KTFileName::isFile(path))
        return nullptr;
    const int side = 2 * settings.imageSize;
    if (preview == KTSignaturePreview::Yes) {
        // A JPEG decodes once, at the smallest DCT scale that still covers twice the side.
        const QImage covering = KTImageUtils::jpegImageCoveringSide(path, side);
        if (!covering.isNull()) {
            // A decode short of the side is the whole picture.
            const bool whole = std::min(covering.width(), covering.height()) < side;
            KTFirstThumbnailStore::sharedStore().keep(path, covering, whole);
            auto signature = KTImageSignature::create();
            if (!CreateHashFromCGImageRef(covering, *signature, settings))
                return nullptr;
            return signature;
        }
    }
    QImage image = cgImageRefFromPath(path, preview, side, side);
    if (image.isNull())
        return nullptr;
    if (image.width() < side || image.height() < side) {
        // A thumbnail fitted into side x side is short on one axis; ask for a longer side so the
        // short axis reaches the signature's double size too.
        const int longer = int(double(side) * image.width() / image.height());
        image = cgImageRefFromPath(path, preview, longer, longer);
        if (image.isNull())
            return nullptr;
    }
    auto signature = KTImageSignature::create();
    if (!CreateHashFromCGImageRef(image, *signature, settings))
        return nullptr;
    return signature;
}

QImage cgImageRefFromPath(const QString &path, KTSignaturePreview preview, int width, int height)
{
    const KTDecodeFailure failure;
    QImage image;
    if (width > 0 && height > 0) {
        if (preview == KTSignaturePreview::Yes) {
            const QByteArray data = KTImageUtils::thumbnailJPEGDataFromImageAtPath(path, width);
            if (!data.isEmpty())
                image = QImage::fromData(data);
        } else {
            const QImage full = KTImageUtils::imageFromRawQuick(path);
            if (!full.isNull())
                image = KTSaveNResize::imageResize(full, QSizeF(width, height));
        }
    }
    // A decode given up as the application ends is no failure of the file: nothing is said of it.
    // A failure says why, where the decode told it (the reasons of the decode's own refusals are
    // in the lines it logged before).
    if (image.isNull() && !failure.isAbandoned()) {
        const QString why = failure.problem() != KTImageFileCheck::Problem::None
                                ? KTImageFileCheck::reason(failure.problem())
                                : QStringLiteral("no picture of it could be decoded");
        qWarning().noquote() << QStringLiteral("Can't create signature with path %1: %2").arg(path, why);
    }
    return image;
}

namespace {

/// `image` stretched over side x side pixels by area means, each channel kept in 16 bits
/// (0..65535): a signature pixel is the mean of hundreds of decoded pixels, whose fraction the
/// treatments need to tell the tones of a dark frame apart. The fourth channel is 65535.
std::vector<uint16_t> areaMeans16(const QImage &picture, int side)
{
    const QImage image = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32
                             ? picture
                             : picture.convertToFormat(QImage::Format_RGB32);
    const int width = image.width(), height = image.height();
    std::vector<int> columnOf(std::size_t(width), 0);
    std::vector<uint32_t> columnCount(std::size_t(side), 0);
    for (int x = 0; x < width; ++x) {
        columnOf[std::size_t(x)] = int(int64_t(x) * side / width);
        ++columnCount[std::size_t(columnOf[std::size_t(x)])];
    }
    std::vector<uint16_t> out(std::size_t(side) * std::size_t(side) * 4, 0xffff);
    std::vector<uint64_t> sums(std::size_t(side) * 3);
    int y = 0;
    for (int row = 0; row < side; ++row) {
        // Rows y0..y1 of the picture, at least one (a picture smaller than the side repeats).
        const int y0 = std::min(y, height - 1);
        const int y1 = std::max(y0 + 1, int(int64_t(row + 1) * height / side));
        y = y1;
        std::fill(sums.begin(), sums.end(), 0);
        for (int sy = y0; sy < y1; ++sy) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(sy));
            for (int x = 0; x < width; ++x) {
                uint64_t *sum = sums.data() + 3 * std::size_t(columnOf[std::size_t(x)]);
                sum[0] += uint64_t(qRed(line[x]));
                sum[1] += uint64_t(qGreen(line[x]));
                sum[2] += uint64_t(qBlue(line[x]));
            }
        }
        for (int column = 0; column < side; ++column) {
            // A column of a picture narrower than the side takes the nearest picture column.
            uint64_t count = uint64_t(columnCount[std::size_t(column)]) * uint64_t(y1 - y0);
            const uint64_t *sum = sums.data() + 3 * std::size_t(column);
            uint16_t *pixel = out.data() + (std::size_t(row) * std::size_t(side) + std::size_t(column)) * 4;
            if (count == 0) {
                const QRgb nearest =
                    reinterpret_cast<const QRgb *>(image.constScanLine(y0))[int64_t(column) * width / side];
                pixel[0] = uint16_t(qRed(nearest) * 257);
                pixel[1] = uint16_t(qGreen(nearest) * 257);
                pixel[2] = uint16_t(qBlue(nearest) * 257);
                continue;
            }
            for (int c = 0; c < 3; ++c)
                pixel[c] = uint16_t((sum[c] * 257 + count / 2) / count);
        }
    }
    return out;
}

/// The treatments of the settings over a side x side thumbnail of 16-bit channels, into the
/// signature's 8-bit pixels.
bool processThumbnail16(std::vector<uint16_t> &thumbnail16, int side, KTImageSignature &signature,
                        const KTSearchSettings &settings)
{
    const std::size_t pixelCount = std::size_t(side) * std::size_t(side);
    auto *thumbnail = reinterpret_cast<KTPixelRGBA *>(signature.pixels);
    auto *bytes = reinterpret_cast<uint8_t *>(signature.pixels);
    signature.imageType = KTImageSignature::kImageTypeRGBA;
    signature.size = uint32_t(side);
    if (settings.isUseColor && settings.colorSensitivity != 100.0) {
        // The desaturation's matrix (luma weights 0.3086, 0.6094, 0.0820) in 16 bits.
        const float s = float(settings.colorSensitivity * 0.01);
        const float u = 1.0f - s;
        const int64_t weights[3] = {std::lround(0.3086f * u * 256.0f), std::lround(0.6094f * u * 256.0f),
                                    std::lround(0.0820f * u * 256.0f)};
        const int64_t keep = std::lround(s * 256.0f);
        for (std::size_t p = 0; p < pixelCount; ++p) {
            uint16_t *pixel = thumbnail16.data() + 4 * p;
            const int64_t grey = weights[0] * pixel[0] + weights[1] * pixel[1] + weights[2] * pixel[2];
            for (int c = 0; c < 3; ++c)
                pixel[c] = uint16_t(std::clamp<int64_t>((grey + keep * pixel[c]) / 256, 0, 0xffff));
        }
    }
    if (settings.isUseContrastScretching && !settings.isUseHistEq) {
        contrastStretch16(thumbnail16.data(), bytes, std::size_t(side), std::size_t(side), 4);
    } else {
        for (std::size_t k = 0; k < 4 * pixelCount; ++k)
            bytes[k] = uint8_t((uint32_t(thumbnail16[k]) + 128) / 257);
        if (settings.isUseHistEq)
            RDFX_HistEq_UCHAR(thumbnail, thumbnail, unsigned(side), side, 8, 256, 5.0f);
        if (settings.isUseContrastScretching)
            contrastStrechImage(thumbnail, thumbnail, std::size_t(side), std::size_t(side), 4);
    }
    if (settings.isUseBlur) {
        // The radius is clamped to the thumbnail's side: a larger tent changes nothing more, and a
        // huge or negative value would overflow the kernel's arithmetic.
        const uint32_t blurSide = settings.clampedBlurSide();
        blurImage(thumbnail, thumbnail, std::size_t(side), std::size_t(side), blurSide, blurSide, 4);
    }
    return true;
}

} // namespace

bool CreateHashFromCGImageRef(const QImage &image, KTImageSignature &signature,
                              const KTSearchSettings &settings)
{
    if (image.isNull() || !settings.hasValidImageSize())
        return false;
    const int side = settings.imageSize;
    // Stretched to the square without keeping the aspect ratio, each signature pixel the mean of
    // the picture's pixels under it.
    std::vector<uint16_t> thumbnail16 = areaMeans16(image, side);
    return processThumbnail16(thumbnail16, side, signature, settings);
}

bool CreateHashFromRGBA(const uint8_t *rgba, int width, int height, KTImageSignature &signature,
                        const KTSearchSettings &settings)
{
    if (!settings.hasValidImageSize() || !rgba || width <= 0 || height <= 0) {
        qWarning().noquote() << QStringLiteral("Error: cannot make a signature of %1 x %2 pixels at side %3.")
                                    .arg(width)
                                    .arg(height)
                                    .arg(settings.imageSize);
        return false;
    }
    const int side = settings.imageSize;
    auto *thumbnail = reinterpret_cast<KTPixelRGBA *>(signature.pixels);
    convertKTPixelRGBAto(reinterpret_cast<const KTPixelRGBA *>(rgba), std::size_t(width), std::size_t(height),
                         thumbnail, std::size_t(side), std::size_t(side), KTImageRGBA);
    const auto *bytes = reinterpret_cast<const uint8_t *>(signature.pixels);
    std::vector<uint16_t> thumbnail16(std::size_t(side) * std::size_t(side) * 4);
    for (std::size_t k = 0; k < thumbnail16.size(); ++k)
        thumbnail16[k] = uint16_t(bytes[k] * 257);
    return processThumbnail16(thumbnail16, side, signature, settings);
}

QVariantMap metadataDictionaryFromPath(const QString &path)
{
    return KTImageProperties::propertiesAtPath(path);
}

void FillSignatureMetadataFromFile(KTImageSignature *signature, const QString &path)
{
    if (!signature)
        return;
    signature->exposureTime = -1.0;
    signature->exposureBias = -1.0;
    signature->fNumber = -1.0;
    signature->shotTime = -1.0;
    signature->focalLength = -1;
    signature->exposureProgram = -1;
    signature->flashFired = -1;
    std::memset(signature->lensModel, 0, KTImageSignature::kTextSize);
    std::memset(signature->exifDigest, 0, KTImageSignature::kTextSize);

    const QVariantMap properties = metadataDictionaryFromPath(path);
    const QVariantMap exif = properties.value(kImagePropertyExifDictionary).toMap();
    if (properties.contains(kImagePropertyExifDictionary)) {
        // Any stable serialisation serves: the property list of the dictionary, keys in order.
        KTImageSignature::setText(signature->exifDigest, md5String(KTPropertyList::toXml(exif)));
        if (exif.contains(kImagePropertyExifExposureTime))
            signature->exposureTime = exif.value(kImagePropertyExifExposureTime).toDouble();
        if (exif.contains(kImagePropertyExifExposureBiasValue))
            signature->exposureBias = exif.value(kImagePropertyExifExposureBiasValue).toDouble();
        if (exif.contains(kImagePropertyExifFNumber))
            signature->fNumber = exif.value(kImagePropertyExifFNumber).toDouble();
        if (exif.contains(kImagePropertyExifExposureProgram))
            signature->exposureProgram = int8_t(exif.value(kImagePropertyExifExposureProgram).toInt());
        if (exif.contains(kImagePropertyExifFocalLength))
            signature->focalLength = int16_t(exif.value(kImagePropertyExifFocalLength).toInt());
        if (exif.contains(kImagePropertyExifLensModel))
            KTImageSignature::setText(signature->lensModel,
                                      exif.value(kImagePropertyExifLensModel).toString());
        if (exif.contains(kImagePropertyExifFlash))
            signature->flashFired = int8_t(exif.value(kImagePropertyExifFlash).toInt() & 1);
        const QDateTime shot =
            KTDictionaryExif::dateFromExifString(exif.value(kImagePropertyExifDateTimeOriginal).toString());
        if (shot.isValid())
            signature->shotTime = double(shot.toMSecsSinceEpoch()) / 1000.0;
    }

    std::memset(signature->cameraModel, 0, KTImageSignature::kTextSize);
    const QVariantMap tiff = properties.value(kImagePropertyTIFFDictionary).toMap();
    if (tiff.contains(kImagePropertyTIFFModel))
        KTImageSignature::setText(signature->cameraModel, tiff.value(kImagePropertyTIFFModel).toString());

    signature->fileCreationTime = -1.0;
    const QDateTime created = KTFilesManager::fileCreationDate(path);
    if (created.isValid())
        signature->fileCreationTime = double(created.toMSecsSinceEpoch()) / 1000.0;
}
