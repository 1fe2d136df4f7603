#pragma once

#include "KTImageFileCheck.h"

#include <QImage>
#include <QSize>
#include <QString>

class KTImageBytes;

/// Decodes a still WebP with libwebp straight into the picture it gives, at the size asked for:
/// a scaled decode never holds the whole picture. Every buffer a decode holds is counted against
/// the decoding limit before it starts: the file's bytes, libwebp's own (a lossless picture is
/// decoded whole into 32 bits inside libwebp, since its references reach back over the whole
/// image; an alpha plane is held whole), the result and its upright copy.
///
/// An animation fails with an error (KTImageHeader reads one as unreadable, so the import lists
/// it): its canvas, and a second one libwebp's frame decoder keeps, would be held whole.
///
/// Threading: any thread, many decodes at once.
class KTWebPDecoder
{
public:
    struct Decoded
    {
        /// 32-bit RGB, premultiplied ARGB when the picture has alpha, in the colour space of its
        /// ICC profile when it has one; null on failure.
        QImage image;
        /// Why the decode failed; empty when it did not.
        QString error;
    };

    /// The picture of the WebP in `bytes`, whole when `scaledTo` is invalid, else at `scaledTo`
    /// (at most the stored size). `use` says what the caller makes of a whole picture. Blocks.
    static Decoded decode(const KTImageBytes &bytes, QSize scaledTo, KTImageFileCheck::DecodeUse use);
};
