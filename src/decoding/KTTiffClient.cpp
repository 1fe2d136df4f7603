#include "KTTiffClient.h"

#include "KTImageBytes.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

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
