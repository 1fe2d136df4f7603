#pragma once

#include "KTImageFileCheck.h"

#include <QImage>
#include <QSize>
#include <QString>

class KTImageBytes;
class KTImageHeader;

/// Decodes the first picture of a GIF into an 8-bit indexed image, one byte a pixel with its colour
/// table (transparency as a transparent entry), and scales a thumbnail from those bytes
/// (KTSaveNResize shrinks indexed images from their colour table): a flat picture of 166 megapixels
/// in 64 KB, which its LZW codes can hold, costs its 166 MB of indices and no 32-bit copy of them.
///
/// The image is of the size KTImageHeader reads, Qt's reader's, which the import check judges: the
/// logical screen, except on a side where the screen is more than ten times the first picture and
/// 200 pixels, where it ends at that picture's far edge. A picture of 64 x 48 on a screen of
/// 21000 x 15000, which no viewer of a photo means to show as a speck in a corner, is shown as its
/// 64 x 48 pixels (the screen was decoded whole, 315 MB for a file of 1 KB, and squashed into the
/// thumbnail's shape); a GIF whose picture covers its screen, as nearly every one does, is its
/// screen. The rest of the image around the picture, and what data that ends early leaves of it, is
/// the transparent entry when there is one, else the background entry of the global table.
///
/// Threading: any thread, many decodes at once.
class KTGifDecoder
{
public:
    struct Decoded
    {
        /// Indexed8 when whole; null on failure.
        QImage image;
        /// Why the decode failed; empty when it did not.
        QString error;
    };

    /// The first picture of the GIF in `bytes`, whole when `scaledTo` is invalid, else at
    /// `scaledTo` (at most the header's size). `use` says what the caller makes of a whole
    /// picture, for the decoding limit, which the decode is held to before it allocates; `header`
    /// is the one KTImageHeader read from the same bytes, whose size the image has (see above).
    /// Data that ends early or a code past the table ends the picture there, the rest left as the
    /// image around it, as Qt's reader does. Blocks.
    static Decoded decode(const KTImageBytes &bytes, const KTImageHeader &header, QSize scaledTo,
                          KTImageFileCheck::DecodeUse use);
};
