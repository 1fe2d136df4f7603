/*
 * Decodes a still WebP held whole in memory, in four steps in this order: libwebp's header gives
 * the size, alpha and coding; every buffer the decode will hold is weighed against the decoding
 * limit; the QImage is allocated and libwebp decodes, and scales, straight into its bits; finally
 * a demuxer pass over the same bytes attaches the ICC profile's colour space. Each failure returns
 * a Decoded with a null image and its reason.
 */
#include "KTWebPDecoder.h"

#include "KTImageBytes.h"

#include <QColorSpace>
#include <QSysInfo>

#include <webp/decode.h>
#include <webp/demux.h>

namespace {

KTWebPDecoder::Decoded failed(QString error)
{
    KTWebPDecoder::Decoded decoded;
    decoded.error = std::move(error);
    return decoded;
}

/// The colour space of the ICC profile in the WebP's ICCP chunk; invalid without one. Only the
/// headers of its chunks are read.
QColorSpace colourSpace(const uint8_t *encoded, size_t size)
{
    // The demuxer points into `encoded` and copies nothing, so the bytes must outlive it.
    const WebPData data{encoded, size};
    WebPDemuxer *demuxer = WebPDemux(&data);
    if (!demuxer)
        return {};
    QColorSpace space;
    WebPChunkIterator chunk;
    // The ICCP flag in the header is checked before looking up chunk 1, the first ICCP chunk.
    if ((WebPDemuxGetI(demuxer, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) &&
        WebPDemuxGetChunk(demuxer, "ICCP", 1, &chunk)) {
        // QByteArray copies the profile's bytes here, so the iterator and demuxer can be released
        // after it.
        space = QColorSpace::fromIccProfile(
            QByteArray(reinterpret_cast<const char *>(chunk.chunk.bytes), qsizetype(chunk.chunk.size)));
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demuxer);
    return space;
}

} // namespace

KTWebPDecoder::Decoded KTWebPDecoder::decode(const KTImageBytes &bytes, QSize scaledTo,
                                             KTImageFileCheck::DecodeUse use)
{
    // Bytes not already in memory are read whole here; an empty result counts as unreadable.
    const QByteArray data = bytes.isInMemory() ? bytes.data() : bytes.readAll();
    if (data.isEmpty())
        return failed(QStringLiteral("it could not be read whole"));
    const auto *encoded = reinterpret_cast<const uint8_t *>(data.constData());
    WebPBitstreamFeatures features = {};
    // A header with a zero or negative dimension is refused along with one libwebp cannot parse.
    if (WebPGetFeatures(encoded, size_t(data.size()), &features) != VP8_STATUS_OK || features.width <= 0 ||
        features.height <= 0)
        return failed(QStringLiteral("libwebp cannot read its header"));
    if (features.has_animation)
        return failed(QStringLiteral("it is an animation"));
    const QSize stored(features.width, features.height);
    // boundedTo clamps each side on its own: a stored 800 x 600 asked for at 1000 x 400 gives 800
    // x 400.
    const QSize output = scaledTo.isValid() ? scaledTo.boundedTo(stored) : stored;
    const bool alpha = features.has_alpha;
    const QImage::Format format = alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;

    // libwebp's own buffers of the whole image: 32 bits a pixel of a lossless one (also of one
    // whose coding it does not tell), an alpha plane and its coded form of a lossy one.
    const double pixels = double(stored.width()) * double(stored.height());
    // Format 1 is lossy: with alpha it needs 2 bytes a pixel (plane and coded form), without it
    // none. Otherwise it needs 4 bytes a pixel, so a 1000 x 1000 lossless image adds 4,000,000
    // bytes.
    const double internal = features.format == 1 ? (alpha ? 2 * pixels : 0) : 4 * pixels;
    const double picture = KTImageFileCheck::imageBytes(output, format);
    // The upright copy of the picture is counted only for a whole decode the caller will turn.
    const double total =
        double(data.size()) + internal + picture +
        (use == KTImageFileCheck::DecodeUse::WholeTurned && !scaledTo.isValid() ? picture : 0);
    if (total > KTImageFileCheck::decodeLimitBytes(bytes.size()))
        return failed(QStringLiteral("refused, a %1 x %2 image needs more than %3 MB")
                          .arg(stored.width())
                          .arg(stored.height())
                          .arg(KTImageFileCheck::decodeLimitMB(bytes.size())));

    QImage image(output, format);
    if (image.isNull())
        return failed(
            QStringLiteral("no memory for a %1 x %2 image").arg(output.width()).arg(output.height()));
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return failed(QStringLiteral("libwebp could not be set up"));
    // Scaling is asked for only when the output differs from the stored size.
    if (output != stored) {
        config.options.use_scaling = 1;
        config.options.scaled_width = output.width();
        config.options.scaled_height = output.height();
    }
    // 32-bit pixels as QImage holds them in memory.
    config.output.colorspace = QSysInfo::ByteOrder == QSysInfo::LittleEndian
                                   ? (alpha ? MODE_bgrA : MODE_BGRA)
                                   : (alpha ? MODE_Argb : MODE_ARGB);
    // External memory makes libwebp write into the image's own rows, with its stride and size, so
    // no second picture is held and WebPFreeDecBuffer leaves those bits alone.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.bits();
    config.output.u.RGBA.stride = int(image.bytesPerLine());
    config.output.u.RGBA.size = size_t(image.sizeInBytes());
    const VP8StatusCode status = WebPDecode(encoded, size_t(data.size()), &config);
    // Called whatever the status, so any buffer libwebp kept is freed on failure too.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK)
        return failed(QStringLiteral("libwebp could not decode it (status %1)").arg(int(status)));
    // An image without an ICCP chunk gets an invalid colour space.
    image.setColorSpace(colourSpace(encoded, size_t(data.size())));
    Decoded decoded;
    decoded.image = image;
    return decoded;
}
