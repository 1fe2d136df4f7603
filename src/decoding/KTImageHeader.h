#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

class KTImageBytes;

/// What an image's header declares, read by the header reader of the decoder that decodes the
/// image, so that a check of the header and the decoder cannot disagree about it: libjpeg's
/// jpeg_read_header for a JPEG (KTJpegDecoder decodes every JPEG file with it),
/// libtiff's first directory for a TIFF (Qt's TIFF reader decodes that directory with libtiff,
/// also of a DNG or another TIFF-based RAW file that LibRaw cannot open), and the header read of
/// Qt's own reader for the others (KTGifDecoder decodes a GIF into the size it gives). What only a
/// decoder's reader takes or passes over therefore reads as the decoder reads it: a TIFF tag given
/// twice (the first counts), a tag of a signed type, stray bytes or a segment shorter than its
/// length field before a JPEG's frame.
///
/// Only the raster formats a photographer's folder holds photos in are read: JPEG, TIFF, PNG, GIF,
/// BMP and WebP, recognised by their content whatever the file's name. Anything else (Qt's readers
/// also take SVG drawings, icons, Netpbm, TGA and X bitmaps by their content, under any name) is
/// Other, and no reader is ever asked about it (readerFormat).
///
/// Threading: any thread, many reads at once; each reads its own bytes.
class KTImageHeader
{
public:
    /// The largest single buffer a TIFF's decode may allocate (KTTiffDecoder keeps libtiff to it): a
    /// TIFF whose tiles are larger is not decodable.
    static constexpr qint64 kMostTiffAllocation = 256LL * 1024 * 1024;

    enum class Format
    {
        /// Bytes that no reader here takes: nothing is declared.
        Unknown,
        Jpeg,
        Tiff,
        Png,
        Gif,
        Bmp,
        WebP,
        /// Bytes of no photo format: a vector drawing, an icon, text. Nothing of them is read.
        Other,
    };

    /// How the declared pixels are stored, which bounds how densely a file can hold them.
    enum class Coding
    {
        /// No bound: WebP (whose lossy coding of a flat picture has none) and the other formats.
        Unbounded,
        Uncompressed,
        PackBits,
        Lzw,
        Deflate,
        /// JPEG with Huffman coding, also inside a TIFF.
        JpegHuffman,
        JpegArithmetic,
        /// Another compression, ZSTD or RLE among them.
        Other,
    };

    /// The header of the image in `bytes`, by its content. Reads only headers: a JPEG's segments
    /// up to its first scan, a TIFF's first directory, what Qt's reader reads for a size.
    static KTImageHeader read(const KTImageBytes &bytes);
    /// The format of the image in `bytes` by its first bytes alone; Unknown for no bytes.
    static Format formatOf(const KTImageBytes &bytes);
    /// The name of Qt's reader that decodes `format` ("jpeg", "tiff", ...); empty for Unknown and
    /// Other, which no reader may decode. A reader is pinned to it, never left to guess the format
    /// from the content or the file's name (which would render an SVG named .jpg).
    static QByteArray readerFormat(Format format);

    Format format() const { return m_format; }
    /// Whether the bytes are of a photo format (see above): not Unknown, not Other.
    bool isPhotoFormat() const { return m_format != Format::Unknown && m_format != Format::Other; }
    /// False when the decoder's own header read refuses the image: nothing of it decodes.
    /// True for Unknown.
    bool isReadable() const { return m_readable; }
    /// False for a layout that no decoder here reads, whatever its size (a TIFF of floating-point
    /// samples, of tiles past kMostTiffAllocation, or one libtiff's RGBA interface refuses, an
    /// animated WebP).
    bool isDecodable() const { return m_decodable; }
    /// The stored size as the decoder reads it; invalid when unknown or unreadable.
    QSize size() const { return m_size; }
    double pixels() const { return double(m_size.width()) * double(m_size.height()); }
    Coding coding() const { return m_coding; }
    /// The bytes of the declared pixels as the format lays them out before compression (samples,
    /// a TIFF's subsampled chroma, a PNG's filter bytes, a BMP's row padding); for a JPEG, its
    /// DCT coefficients, one a sample of every component.
    double storedBytes() const { return m_storedBytes; }
    /// The format the decoder gives the whole image in (a JPEG as libjpeg decodes it here, 32-bit
    /// RGB or 8-bit grey); Invalid when unknown.
    QImage::Format decodedFormat() const { return m_decodedFormat; }
    /// A JPEG: every thumbnail decodes it scaled down, by 8 at the most.
    bool decodesScaled() const { return m_format == Format::Jpeg; }
    /// The bytes of the whole-image coefficient buffers libjpeg keeps while it decodes a
    /// progressive or multi-scan JPEG, whatever the output scale; 0 for any other image.
    double coefficientBytes() const { return m_coefficientBytes; }
    /// The bytes a decode holds beside its picture, whatever its size: for a TIFF read through
    /// libtiff's RGBA interface, a band of rows in 32 bits and libtiff's buffer of a strip or tile
    /// (KTTiffDecoder::bufferBytes); 0 for any other image.
    double bufferBytes() const { return m_bufferBytes; }
    /// The size of the file or buffer the header was read from.
    qint64 fileBytes() const { return m_fileBytes; }
    /// The EXIF orientation (1 to 8) of a PNG's eXIf chunk, which Qt's PNG reader does not read;
    /// 0 for any other image, and for a PNG without one.
    int pngOrientation() const { return m_pngOrientation; }
    /// Whether a PNG states its colours by an ICC profile (iCCP) or as sRGB (sRGB chunk): only
    /// then is the colour space that Qt's reader gives it its own. Qt's reader also makes one of a
    /// gAMA chunk alone, which other decoders (and the palette's colours) ignore. False for any
    /// other image.
    bool pngStatesColours() const { return m_pngStatesColours; }

private:
    Format m_format = Format::Unknown;
    bool m_readable = true;
    bool m_decodable = true;
    QSize m_size;
    Coding m_coding = Coding::Unbounded;
    double m_storedBytes = 0;
    QImage::Format m_decodedFormat = QImage::Format_Invalid;
    double m_coefficientBytes = 0;
    double m_bufferBytes = 0;
    qint64 m_fileBytes = 0;
    int m_pngOrientation = 0;
    bool m_pngStatesColours = false;
};
