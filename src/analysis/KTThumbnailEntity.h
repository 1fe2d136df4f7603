#pragma once

#include "KTImageFileCheck.h"

#include "KTEntity.h"

#include <QByteArray>
#include <QImage>

#include <functional>
#include <mutex>

/// The additional-parameters key of the requested thumbnail size (a number, pixels).
inline const QString kThumbnailSizeKey = QStringLiteral("ThumbnailSize");
/// The smallest ladder size; thumbnails of this size cost nothing in the memory cache.
inline constexpr double kMinThumbnailSize = 100.0;
/// The smallest ladder size only the viewers ask for (for a view whose longest side is more than
/// 900 points): such a preview of a JPEG is its picture at libjpeg's DCT scale, which may be up to
/// a quarter larger than the size (KTImageUtils::previewFromImageAtPath).
inline constexpr double kViewerPreviewSize = 2700.0;

/// The upright thumbnail of an image file at one ladder size (KTThumbnailEntityHelper), as encoded
/// data and decoded twice over: in the file's own colours (what the histogram and the clipped-
/// exposure overlays read) and in the display's (image(), what the views show: converted once,
/// when the entity is made or read; the same picture when the two are one, sRGB or untagged on an
/// sRGB display). Files hold "Version" 2, and "PictureData" with "ThumbnailSize" when there is
/// data: a JPEG carrying the picture's colour profile, or a PNG of a picture with alpha or a colour
/// table, which a JPEG would lose or change by a few levels.
///
/// The data is decoded once, when the entity is read (on the operation queue's thread for the
/// entities manager); an entity made from an opaque picture keeps it and encodes the data only when
/// first asked for it (when its file is written, after the views have the picture). Views that
/// paint it on every frame never decode.
///
/// Threading: immutable once made, except for that one encoding, which runs once whichever
/// threads ask; may be read from any thread.
class KTThumbnailEntity : public KTEntity
{
public:
    /// Decodes `data` (JPEG or PNG) before it returns; keep it off the main thread for large data.
    KTThumbnailEntity(QByteArray data, double size);
    /// Takes `image`, the picture `data` was encoded from, instead of decoding the data again (the
    /// data is decoded when the image is null, or has another pixel format than decoding the JPEG
    /// gives).
    KTThumbnailEntity(QByteArray data, double size, const QImage &image);
    /// Takes `picture`, upright and opaque (in the format decoding gives, pictureAsDecoded, or in 16
    /// bits a sample, which it keeps in 8 and shows converted from 16), and encodes its data when
    /// pictureData() is first called.
    KTThumbnailEntity(const QImage &picture, double size);
    /// On the main thread the pictures are let go of in the background (KTImageRelease): they were
    /// made on a queue thread, and freeing them here took the lock of that thread's heap.
    ~KTThumbnailEntity() override;

    /// `image` in the pixel format decoding its JPEG data gives (32-bit RGB, or 8-bit grey for a
    /// grey picture); null for an image that a JPEG would change (one with alpha, or an indexed
    /// one: its data is a PNG) and for a null image.
    static QImage pictureAsDecoded(const QImage &image);

    static QString className() { return QStringLiteral("KTThumbnailEntity"); }
    static int64_t currentVersion() { return 2; }
    /// The ladder size of the parameters' "ThumbnailSize" as "%0.0f" ("300"). A missing size is
    /// a programming error (asserted); release builds then use the smallest size.
    static QString entityPathSuffixForAdditionalParameters(const QVariantMap &parameters);

    /// Decodes the image at the ladder size for the parameters' "ThumbnailSize". Null when the
    /// image cannot be read; the undecodable-image handler then hears of a file that is there and
    /// that the import's check accepts. Blocks for the decode; never call it on the main thread.
    /// An opaque thumbnail is not encoded yet (see pictureData()).
    static std::shared_ptr<KTThumbnailEntity> initWithImageAtPath(const QString &imagePath,
                                                                  const QVariantMap &parameters);
    /// Called on the decoding thread with the path of a file that is there and of which no
    /// thumbnail could be decoded, and why: TookTooLongToDecode or DecoderFailed when its decoder
    /// process ran past its budget or died; else Undecodable, for a file the import's check
    /// accepts (KTImageFileCheck::importedFileProblem): accepted, yet no decoder shows it. Any
    /// thread; replaces the handler before.
    using UndecodableImageHandler =
        std::function<void(const QString &path, KTImageFileCheck::Problem problem)>;
    static void setUndecodableImageHandler(UndecodableImageHandler handler);
    /// Tells the handler of the file at `path` whose decoder process ran past its budget or died
    /// (`problem`) in another read of its picture (its signature). Any thread.
    static void reportDecodeFailure(const QString &path, KTImageFileCheck::Problem problem);

    /// The entity of a file written by writeToFile; null when the file is missing, foreign or of
    /// another version.
    static std::shared_ptr<KTThumbnailEntity> initWithContentsOfFile(const QString &path);

    /// The JPEG or PNG data; empty when the entity has no picture. The first call on an entity made
    /// from a picture encodes it and blocks for that; keep it off the main thread for a large one.
    QByteArray pictureData() const;
    double size() const { return m_size; }

    /// 0 at the smallest size (those are bounded by the cache's count limit), else the bytes of
    /// the data plus those of the decoded pictures. The data of an entity made from a picture is
    /// not counted: the cache takes the cost before the data is encoded.
    int64_t cost() const override;

    /// The thumbnail as shown, in the display's colours (KTDisplayColours), decoded and converted
    /// when the entity was made: null when the data is empty or no picture. Never decodes, so it is
    /// cheap on every repaint.
    QImage image() const { return m_image; }
    /// The thumbnail in the file's own colours; the same picture as image() when no conversion
    /// was needed.
    QImage imageInFileColours() const { return m_fileImage; }

protected:
    int64_t version() const override { return currentVersion(); }
    bool encode(QCborMap &map) const override;

private:
    /// Sets the picture in the file's colours and makes the one shown of it, from `decoded` when that
    /// is the same picture as decoded in more than 8 bits a sample.
    void setPicture(const QImage &inFileColours, const QImage &decoded = QImage());

    mutable QByteArray m_data;
    double m_size = 0;
    QImage m_fileImage;
    QImage m_image;
    // Set for an entity made from a picture: its data is encoded once, on first demand.
    bool m_encodesLater = false;
    mutable std::once_flag m_encoded;
};
