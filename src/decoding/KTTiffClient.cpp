#include "KTTiffClient.h"

#include "KTImageBytes.h"

#include <QByteArray>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <tiffio.h>

namespace {

tmsize_t clientWrite(thandle_t, void *, tmsize_t)
{
    return -1;
}

int clientClose(thandle_t)
{
    return 0;
}

int clientMap(thandle_t, void **, toff_t *)
{
    return 0;
}

void clientUnmap(thandle_t, void *, toff_t) {}

int keepFirstError(TIFF *, void *userData, const char *module, const char *format, va_list arguments)
{
    auto *error = static_cast<QString *>(userData);
    if (error->isEmpty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        *error = QStringLiteral("%1: %2").arg(QString::fromUtf8(module ? module : "libtiff"),
                                              QString::fromUtf8(text));
    }
    return 1;
}

int drop(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

// How many times the samples of its strip or tile a lossless frame may declare: an encoder codes a
// tile's own rows, as one component or as two or four interleaved at a half or a quarter of its
// width.
constexpr double kMostSamplesOverHeld = 4;
// What is read of a strip or tile for its frame header (its tables come first), and how many strips
// or tiles are read.
constexpr qint64 kFrameHeaderBytes = 64 * 1024;
constexpr uint32_t kMostStripsRead = 4096;
// A DNG's photometric interpretations of RAW data.
constexpr uint16_t kPhotometricCfa = 32803;
constexpr uint16_t kPhotometricLinearRaw = 34892;
constexpr uint16_t kCompressionLosslessJpeg = 7;

/// The rows x columns x components a lossless JPEG's frame (SOF3) declares, in the first bytes of
/// its stream; 0 when they hold no such frame before the first scan.
double losslessFrameSamples(const QByteArray &stream)
{
    const auto *b = reinterpret_cast<const uchar *>(stream.constData());
    const qsizetype size = stream.size();
    if (size < 4 || b[0] != 0xff || b[1] != 0xd8)
        return 0;
    qsizetype at = 2;
    while (at + 4 <= size) {
        if (b[at] != 0xff) {
            ++at;
            continue;
        }
        const uchar marker = b[at + 1];
        if (marker == 0xff || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {
            at += marker == 0xff ? 1 : 2;
            continue;
        }
        if (marker == 0xda || marker == 0xd9)
            return 0;
        const int length = (b[at + 2] << 8) | b[at + 3];
        if (marker == 0xc3 && at + 10 <= size) {
            const double rows = (b[at + 5] << 8) | b[at + 6];
            const double columns = (b[at + 7] << 8) | b[at + 8];
            return rows * columns * b[at + 9];
        }
        at += 2 + length;
    }
    return 0;
}

} // namespace

KTTiffClient::KTTiffClient(const KTImageBytes &bytes, qint64 mostSingleAllocation, QString *firstError)
    : m_bytes(&bytes)
{
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(mostSingleAllocation));
    if (firstError)
        TIFFOpenOptionsSetErrorHandlerExtR(options, keepFirstError, firstError);
    else
        TIFFOpenOptionsSetErrorHandlerExtR(options, drop, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, drop, nullptr);
    // "m": never mapped; strips of uncompressed data are chopped into small ones (the default).
    m_tiff = TIFFClientOpenExt("image", "rm", this, read, clientWrite, seek, clientClose, size, clientMap,
                               clientUnmap, options);
    TIFFOpenOptionsFree(options);
}

KTTiffClient::~KTTiffClient()
{
    if (m_tiff)
        TIFFClose(m_tiff);
}

KTJpegScans::Walk KTTiffClient::jpegScans() const
{
    uint16_t compression = COMPRESSION_NONE;
    if (!m_tiff || TIFFGetFieldDefaulted(m_tiff, TIFFTAG_COMPRESSION, &compression) != 1 ||
        compression != COMPRESSION_JPEG)
        return {};
    const qint64 count = TIFFIsTiled(m_tiff) ? TIFFNumberOfTiles(m_tiff) : TIFFNumberOfStrips(m_tiff);
    return KTJpegScans::walk(*m_bytes, count, [this](qint64 i) {
        int error = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(m_tiff, uint32_t(i), &error);
        const uint64_t length = TIFFGetStrileByteCountWithErr(m_tiff, uint32_t(i), &error);
        // Past what a file can hold, or unreadable: no stream, as libtiff reads none there.
        if (error || offset > uint64_t(INT64_MAX) || length > uint64_t(INT64_MAX))
            return KTJpegScans::Stream{};
        return KTJpegScans::Stream{qint64(offset), qint64(length)};
    });
}

bool KTTiffClient::losslessFramesOverrunTheirStrips()
{
    if (!m_tiff)
        return false;
    // A DNG keeps its RAW data in a SubIFD when its first directory holds a preview.
    std::vector<toff_t> subdirectories;
    uint16_t count = 0;
    toff_t *offsets = nullptr;
    if (TIFFGetField(m_tiff, TIFFTAG_SUBIFD, &count, &offsets) == 1 && offsets)
        subdirectories.assign(offsets, offsets + std::min<uint16_t>(count, 16));
    if (directoryFramesOverrunTheirStrips())
        return true;
    for (const toff_t offset : subdirectories) {
        if (TIFFSetSubDirectory(m_tiff, offset) == 1 && directoryFramesOverrunTheirStrips())
            return true;
    }
    return false;
}

bool KTTiffClient::directoryFramesOverrunTheirStrips() const
{
    uint16_t compression = COMPRESSION_NONE;
    uint16_t photometric = 0;
    if (TIFFGetFieldDefaulted(m_tiff, TIFFTAG_COMPRESSION, &compression) != 1 ||
        compression != kCompressionLosslessJpeg || TIFFGetField(m_tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 1 ||
        (photometric != kPhotometricCfa && photometric != kPhotometricLinearRaw))
        return false;
    uint32_t width = 0;
    uint32_t length = 0;
    uint16_t samples = 1;
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const bool tiled = TIFFIsTiled(m_tiff);
    if (tiled) {
        TIFFGetField(m_tiff, TIFFTAG_TILEWIDTH, &width);
        TIFFGetField(m_tiff, TIFFTAG_TILELENGTH, &length);
    } else {
        uint32_t imageLength = 0;
        TIFFGetField(m_tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(m_tiff, TIFFTAG_IMAGELENGTH, &imageLength);
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_ROWSPERSTRIP, &length);
        length = std::min(length, imageLength);
    }
    if (width == 0 || length == 0)
        return false;
    const double held = double(width) * double(length) * double(std::max<uint16_t>(samples, 1));
    const uint32_t strips = std::min(tiled ? TIFFNumberOfTiles(m_tiff) : TIFFNumberOfStrips(m_tiff), kMostStripsRead);
    for (uint32_t i = 0; i < strips; ++i) {
        int error = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(m_tiff, i, &error);
        const uint64_t bytes = TIFFGetStrileByteCountWithErr(m_tiff, i, &error);
        if (error || offset > uint64_t(INT64_MAX) || bytes == 0)
            continue;
        const QByteArray head = m_bytes->read(qint64(offset), qint64(std::min<uint64_t>(bytes, kFrameHeaderBytes)));
        if (losslessFrameSamples(head) > kMostSamplesOverHeld * held)
            return true;
    }
    return false;
}

tmsize_t KTTiffClient::read(thandle_t handle, void *into, tmsize_t size)
{
    auto *client = static_cast<KTTiffClient *>(handle);
    const qint64 count = client->m_bytes->read(client->m_offset, static_cast<char *>(into), qint64(size));
    client->m_offset += count;
    return tmsize_t(count);
}

toff_t KTTiffClient::seek(thandle_t handle, toff_t offset, int whence)
{
    auto *client = static_cast<KTTiffClient *>(handle);
    switch (whence) {
    case SEEK_SET:
        client->m_offset = qint64(offset);
        break;
    case SEEK_CUR:
        client->m_offset += qint64(offset);
        break;
    case SEEK_END:
        client->m_offset = client->m_bytes->size() + qint64(offset);
        break;
    default:
        break;
    }
    return toff_t(client->m_offset);
}

toff_t KTTiffClient::size(thandle_t handle)
{
    return toff_t(static_cast<KTTiffClient *>(handle)->m_bytes->size());
}
