#pragma once

#include <QString>

#include <tiffio.h>

class KTImageBytes;

/// An open libtiff handle over image bytes, closed when it goes: libtiff reads at a position of
/// its own through KTImageBytes, never a mapping, and keeps each of its allocations within a
/// limit of its own. The header reader (KTImageHeader) and the decoder (KTTiffDecoder) open a TIFF
/// the same way, so that what one reads the other reads too.
///
/// Threading: any thread; one handle is used by one thread at a time.
class KTTiffClient
{
public:
    /// Opens the TIFF in `bytes`, which must outlive the handle, at its first directory. With
    /// `firstError`, libtiff's first error is kept there; without, its complaints are dropped (a
    /// hostile file makes it complain at length). Warnings are dropped.
    KTTiffClient(const KTImageBytes &bytes, qint64 mostSingleAllocation, QString *firstError = nullptr);
    ~KTTiffClient();
    KTTiffClient(const KTTiffClient &) = delete;
    KTTiffClient &operator=(const KTTiffClient &) = delete;

    /// Null when libtiff refused to open it.
    TIFF *tiff() const { return m_tiff; }

private:
    // libtiff's client procedures.
    static tmsize_t read(thandle_t handle, void *into, tmsize_t size);
    static toff_t seek(thandle_t handle, toff_t offset, int whence);
    static toff_t size(thandle_t handle);

    const KTImageBytes *m_bytes;
    qint64 m_offset = 0;
    TIFF *m_tiff = nullptr;
};
