#pragma once

#include "KTJpegScans.h"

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
    /// The walk of the JPEG streams of the open directory's strips or tiles (compression 7), which
    /// libtiff's JPEG codec decodes one after the other for any decode of the directory, against
    /// KTJpegScans' limits for the whole file (KTJpegScans::walk). Nothing is walked for any other
    /// compression: old-style JPEG (6), which libtiff reads only sequential, among them. Reads the
    /// streams; blocks.
    KTJpegScans::Walk jpegScans() const;
    /// Whether RAW data coded as lossless JPEG (compression 7, a DNG's CFA or linear RAW data, in
    /// the first directory or one of its SubIFDs) has a strip or tile whose frame header declares
    /// far more samples than the strip or tile holds. LibRaw decodes every row such a frame
    /// declares, with no point where it can be stopped: an 8 KB DNG declaring 256 x 256 pixels
    /// whose one tile declared 65535 x 65535 was decoded for 90 s. Reads the frame headers (the
    /// first bytes of each strip or tile); moves the handle to the directories it reads.
    bool losslessFramesOverrunTheirStrips();

private:
    /// losslessFramesOverrunTheirStrips for the directory the handle is at.
    bool directoryFramesOverrunTheirStrips() const;

    // libtiff's client procedures.
    static tmsize_t read(thandle_t handle, void *into, tmsize_t size);
    static toff_t seek(thandle_t handle, toff_t offset, int whence);
    static toff_t size(thandle_t handle);

    const KTImageBytes *m_bytes;
    qint64 m_offset = 0;
    TIFF *m_tiff = nullptr;
};
