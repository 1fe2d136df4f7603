#pragma once

#include "KTDisplayColours.h"
#include "KTImageFileCheck.h"
#include "KTImageHeader.h"

#include <QImage>
#include <QSize>
#include <QString>

class KTImageBytes;
class KTTiffClient;

/// Decodes the first directory of a TIFF with libtiff, within limits that libtiff and the decode
/// keep while they decode, not only what the header declares: no single allocation past
/// kMostSingleAllocation (libtiff's own limit for each open), and never a buffer of a whole strip
/// beside the picture. A layout that libtiff reads a row at a time (strips of 1 to 16-bit grey,
/// palette, RGB with or without alpha, CMYK, JPEG-coded YCbCr, in any compression) is read with
/// TIFFReadScanline; any other layout (tiles, planes, other YCbCr, old-style JPEG) by libtiff's
/// RGBA interface one strip or row of tiles at a time. A scaled decode of a picture larger than
/// kMostConvertedBytes in its own format reduces the rows as they come, so it holds the result
/// and a band of rows, never the whole picture (in 16 bits a sample for a picture of 16). Pixels
/// follow Qt's TIFF reader: grey, palette and bilevel images keep their own formats and 16-bit
/// colour with alpha its 16 bits; 8-bit colour, and 16-bit colour without alpha (converted as each
/// row is copied, as Qt converts it), are given in the 32 bits a picture is shown in (premultiplied
/// with alpha), so a whole one needs no copy. 16-bit colour whose profile is of other colours than
/// sRGB keeps its 16 bits (RGBX64), which the application converts from into the display's
/// colours; a whole one decoded for display is converted from its 16 bits as each row is read,
/// straight into the display's 32 bits, and marked as converted (KTDisplayColours). The picture
/// carries the colour space of the directory's ICC profile, when it has one Qt reads.
///
/// Floating-point and complex samples, and layouts that libtiff's RGBA interface refuses, fail
/// with an error (KTImageHeader reads such a directory as unreadable, so the import lists it).
///
/// Threading: any thread, many decodes at once; each decode opens its own libtiff handle.
class KTTiffDecoder
{
public:
    /// The largest single buffer libtiff may allocate for one decode: a strip or a tile of a layout
    /// read through the RGBA interface, a raw strip, a directory's arrays.
    static constexpr qint64 kMostSingleAllocation = KTImageHeader::kMostTiffAllocation;

    struct Decoded
    {
        /// Null on failure.
        QImage image;
        /// The TIFF orientation tag (1 to 8) of the stored picture, which `image` is not turned by.
        int orientation = 1;
        /// Why the decode failed; empty when it did not.
        QString error;
    };

    /// The bytes a decode of the directory open in `client` holds beside its picture, whatever its
    /// size: when it is read through libtiff's RGBA interface, the band of rows read at once (a
    /// strip's or a row of tiles', in 32 bits) and libtiff's buffer of one strip or tile of each
    /// plane; 0 for a layout read a row at a time. A white tile of 8192 x 8192 took 192 MB and its
    /// band 256 MB beside a thumbnail. For the header (KTImageHeader::bufferBytes).
    static double bufferBytes(const KTTiffClient &client);

    /// The stored picture of the TIFF in `bytes`: whole when `scaledTo` is invalid, else reduced to
    /// `scaledTo` (at most the stored size). `use` says what the caller makes of a whole picture
    /// stored upright (one stored turned counts as turned), for the decoding limit
    /// (KTImageFileCheck::decodeBytes), which a whole decode is held to before anything is
    /// allocated, with the buffers beside the picture (`header`'s bufferBytes, the coefficient
    /// buffers of a progressive JPEG strip); a scaled decode is held to the smallest decode the
    /// import check judges (KTImageFileCheck::smallestDecodeBytes). A TIFF whose JPEG strips or
    /// tiles pass KTJpegScans' limits fails before any is decoded. `header` is the one
    /// KTImageHeader read from the same bytes. `colours` says whether a whole picture of 16-bit
    /// colour in other colours than sRGB's is given in the display's (see above). Blocks.
    static Decoded decode(const KTImageBytes &bytes, const KTImageHeader &header, QSize scaledTo,
                          KTImageFileCheck::DecodeUse use, KTColours colours = KTColours::File);
};
