#pragma once

#include <QImage>

/// Decodes a whole JPEG at full scale with libjpeg-turbo, straight into the 32-bit image the
/// viewer paints (or an 8-bit grey image for a grey JPEG). Qt's reader decodes the same file in
/// about 1.8 times the time: it has libjpeg give 24-bit lines and converts each to 32 bits. A
/// baseline JPEG is decoded in horizontal strips on up to four threads, each skipping to its
/// rows (a skip decodes only the entropy of the rows it passes), so that the whole takes about
/// half the time of one thread's decode.
///
/// Threading: stateless; any thread. Blocks for the decode, and starts and joins its own threads.
class KTJpegDecoder
{
public:
    /// The stored (not turned upright) pixels of the JPEG `data` of `size` bytes; its colour
    /// space is the one of the file's ICC profile. Null when the data is no JPEG that libjpeg
    /// gives as colour or grey (a CMYK JPEG is left to Qt's reader, which converts it), or when
    /// the decode fails.
    static QImage decode(const uchar *data, qsizetype size);
};
