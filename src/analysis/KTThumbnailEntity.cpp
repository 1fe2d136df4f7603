#include "KTThumbnailEntity.h"

#include "KTDecodeFailure.h"
#include "KTDispatch.h"
#include "KTDisplayColours.h"
#include "KTFileName.h"
#include "KTFirstThumbnailStore.h"
#include "KTImageFileCheck.h"
#include "KTImageProperties.h"
#include "KTImageRelease.h"
#include "KTImageUtils.h"
#include "KTSaveNResize.h"
#include "KTThumbnailEntityHelper.h"

#include <QFileInfo>

namespace {

const QString kDataKey = QStringLiteral("PictureData");
const QString kThumbnailSizeFileKey = QStringLiteral("ThumbnailSize");

std::mutex s_handlerLock;
KTThumbnailEntity::UndecodableImageHandler s_undecodableImageHandler;

/// Tells the handler of a file that is there whose decoder process failed (`failure`), or that the
/// import's check accepts: a file it refuses is listed by the import or by the reading of a
/// changed file, with its own reason.
void reportUndecodable(const QString &path, KTImageFileCheck::Problem failure)
{
    KTThumbnailEntity::UndecodableImageHandler handler;
    {
        const std::lock_guard lock(s_handlerLock);
        handler = s_undecodableImageHandler;
    }
    if (!handler || !KTFileName::isFile(path))
        return;
    if (failure != KTImageFileCheck::Problem::None) {
        handler(path, failure);
        return;
    }
    const bool raw = KTImageProperties::rawExtensions().contains(QFileInfo(path).suffix().toLower());
    if (KTImageFileCheck::importedFileProblem(path, raw ? KTImageFileCheck::FileKind::Raw
                                                        : KTImageFileCheck::FileKind::Image) ==
        KTImageFileCheck::Problem::None)
        handler(path, KTImageFileCheck::Problem::Undecodable);
}

bool isPng(const QByteArray &data)
{
    return data.startsWith("\x89PNG");
}

/// `inFileColours` as shown: in the display's colours, in a format that paints without conversion
/// (an indexed picture in 32 bits).
QImage shownPicture(const QImage &inFileColours)
{
    QImage shown = KTDisplayColours::converted(inFileColours);
    const QImage::Format format = shown.format();
    if (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied ||
        format == QImage::Format_Grayscale8)
        return shown;
    return shown.convertToFormat(shown.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

} // namespace

KTThumbnailEntity::~KTThumbnailEntity()
{
    if (isMainThread()) {
        KTImageRelease::release(m_image);
        KTImageRelease::release(m_fileImage);
    }
}

KTThumbnailEntity::KTThumbnailEntity(QByteArray data, double size) : m_data(std::move(data)), m_size(size)
{
    if (!m_data.isEmpty())
        setPicture(QImage::fromData(m_data));
}

KTThumbnailEntity::KTThumbnailEntity(QByteArray data, double size, const QImage &image)
    : m_data(std::move(data)), m_size(size)
{
    if (m_data.isEmpty())
        return;
    // A PNG holds the picture itself; a JPEG the picture as decoding gives it.
    QImage picture = isPng(m_data) ? image : pictureAsDecoded(image);
    if (picture.isNull())
        picture = QImage::fromData(m_data);
    setPicture(picture);
}

KTThumbnailEntity::KTThumbnailEntity(const QImage &picture, double size) : m_size(size)
{
    setPicture(pictureAsDecoded(picture), picture);
    m_encodesLater = !m_fileImage.isNull();
    Q_ASSERT_X(m_encodesLater, "KTThumbnailEntity", "The picture should be opaque and not indexed.");
}

void KTThumbnailEntity::setPicture(const QImage &inFileColours, const QImage &decoded)
{
    m_fileImage = inFileColours;
    m_image = {};
    if (inFileColours.isNull())
        return;
    // A picture decoded in 16 bits is converted from them: its 8 bits in a wide space would stray by
    // many levels in the display's colours.
    if (decoded.depth() > 32) {
        const QImage shown = KTDisplayColours::converted(decoded);
        if (KTDisplayColours::isConverted(shown))
            m_image = shownPicture(shown);
    }
    if (m_image.isNull())
        m_image = shownPicture(inFileColours);
}

QImage KTThumbnailEntity::pictureAsDecoded(const QImage &image)
{
    // Decoding gives 32-bit RGB, or 8-bit grey for a grey JPEG; an opaque picture in another
    // format is converted. One with alpha (which a JPEG loses) or a colour table (whose exact
    // colours a JPEG changes) is no JPEG's.
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_Grayscale8)
        return image;
    if (!image.isNull() && !image.hasAlphaChannel() && !KTSaveNResize::isIndexed(image.format()))
        return image.convertToFormat(QImage::Format_RGB32);
    return {};
}

QString KTThumbnailEntity::entityPathSuffixForAdditionalParameters(const QVariantMap &parameters)
{
    Q_ASSERT_X(parameters.contains(kThumbnailSizeKey), "KTThumbnailEntity",
               "Thumbnail size should be specified");
    // Asked for every key a grid looks up, nearly always for the same size: the text of the
    // last size is kept.
    thread_local double lastSize = -1;
    thread_local QString lastSuffix;
    const double size = KTThumbnailEntityHelper::apropriateSizeForSize(parameters.value(kThumbnailSizeKey));
    if (size != lastSize) {
        lastSize = size;
        lastSuffix = QString::number(size, 'f', 0);
    }
    return lastSuffix;
}

std::shared_ptr<KTThumbnailEntity> KTThumbnailEntity::initWithImageAtPath(const QString &imagePath,
                                                                          const QVariantMap &parameters)
{
    Q_ASSERT_X(!imagePath.isEmpty(), "KTThumbnailEntity", "Path should be specified.");
    Q_ASSERT_X(parameters.contains(kThumbnailSizeKey), "KTThumbnailEntity",
               "Thumbnail size should be specified.");
    const double size = KTThumbnailEntityHelper::apropriateSizeForSize(parameters.value(kThumbnailSizeKey));
    // The log names the photo of a colour profile that is not followed.
    const KTDisplayColours::PictureName name(imagePath);
    // A photo whose signature was just decoded left its smallest thumbnail behind.
    QByteArray data = KTFirstThumbnailStore::sharedStore().takeJPEGData(imagePath, size);
    if (!data.isEmpty())
        return std::make_shared<KTThumbnailEntity>(std::move(data), size);
    KTDecodeFailure failure;
    // A view-sized preview is shown reduced: a JPEG's is its picture as libjpeg's scaling gives it.
    const QImage thumbnail = size >= kViewerPreviewSize
                                 ? KTImageUtils::previewFromImageAtPath(imagePath, size)
                                 : KTImageUtils::thumbnailFromImageAtPath(imagePath, size);
    if (thumbnail.isNull()) {
        reportUndecodable(imagePath, failure.problem());
        return nullptr;
    }
    // The picture is kept, so the views can have it before its encoding; a picture that a JPEG
    // would change (its alpha, its colour table) is encoded as a PNG now.
    if (!pictureAsDecoded(thumbnail).isNull())
        return std::make_shared<KTThumbnailEntity>(thumbnail, size);
    data = KTImageUtils::thumbnailPNGDataFromImage(thumbnail);
    if (data.isEmpty())
        return nullptr;
    return std::make_shared<KTThumbnailEntity>(std::move(data), size, thumbnail);
}

void KTThumbnailEntity::reportDecodeFailure(const QString &path, KTImageFileCheck::Problem problem)
{
    Q_ASSERT(problem == KTImageFileCheck::Problem::TookTooLongToDecode ||
             problem == KTImageFileCheck::Problem::DecoderFailed);
    reportUndecodable(path, problem);
}

void KTThumbnailEntity::setUndecodableImageHandler(UndecodableImageHandler handler)
{
    const std::lock_guard lock(s_handlerLock);
    s_undecodableImageHandler = std::move(handler);
}

std::shared_ptr<KTThumbnailEntity> KTThumbnailEntity::initWithContentsOfFile(const QString &path)
{
    const std::optional<QCborMap> map = mapWithContentsOfFile(path, currentVersion());
    if (!map)
        return nullptr;
    const QCborValue data = map->value(kDataKey);
    const QCborValue size = map->value(kThumbnailSizeFileKey);
    if (!data.isByteArray() || !(size.isDouble() || size.isInteger()))
        return nullptr;
    return std::make_shared<KTThumbnailEntity>(data.toByteArray(), size.toDouble());
}

QByteArray KTThumbnailEntity::pictureData() const
{
    if (m_encodesLater)
        std::call_once(m_encoded, [this] { m_data = KTImageUtils::thumbnailJPEGDataFromImage(m_fileImage); });
    return m_data;
}

int64_t KTThumbnailEntity::cost() const
{
    if (m_size <= kMinThumbnailSize)
        return 0;
    const int64_t shown = m_image.cacheKey() == m_fileImage.cacheKey() ? 0 : int64_t(m_image.sizeInBytes());
    // The data of a picture encoded later may be being written on another thread right now.
    return int64_t(m_fileImage.sizeInBytes()) + shown + (m_encodesLater ? 0 : int64_t(m_data.size()));
}

bool KTThumbnailEntity::encode(QCborMap &map) const
{
    const QByteArray data = pictureData();
    if (data.isEmpty())
        return false;
    map.insert(kDataKey, data);
    map.insert(kThumbnailSizeFileKey, m_size);
    return true;
}
