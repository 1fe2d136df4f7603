#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QSize>
#include <QString>
#include <QtGlobal>

class KTImageBytes;
class KTImageHeader;

/// Tells, from an image file's structure alone, why it would decode to nothing or must not be
/// decoded: content of no photo format (an SVG drawing or text under a photo's name, which Qt's
/// readers would take by its content: KTImageHeader), a JPEG or PNG whose image data ends before its end
/// marker (a copy cut short), an image whose header its decoder refuses (a whole JPEG without a frame,
/// nothing but metadata before its first scan or its end), an image whose header declares more pixels than
/// the file's bytes can hold, or more than any camera takes, or whose smallest decode needs more than the
/// limit every decode keeps to. Only headers are read (a TIFF's first directory), with the header reader of
/// the decoder that decodes the file (KTImageHeader), the chunk headers of a PNG and the last bytes of a
/// JPEG; the compressed data of a JPEG is scanned only when the file does not end with its end
/// marker (a trailer after it, or a cut), or when it is progressive or multi-scan: its scans are
/// counted (KTJpegScans), as are those of a TIFF's JPEG strips or tiles, which libtiff decodes
/// (each one's segments are read, and the whole of one that is progressive or multi-scan). Files
/// are read, never mapped (KTImageBytes).
///
/// The declared size, the rule. An image declares width x height pixels in its header; a decode
/// allocates and works for all of them before it finds its data short (libjpeg fills what is
/// missing, for one, so a 3 KB TIFF declaring 357 megapixels of JPEG data took 10 s and 2.4 GB).
/// Before anything is decoded, the declared image is refused when:
///  - its pixels need more bytes than the file has, for its compression: no encoder packs a
///    flat picture denser than a JPEG's one bit a block of each component (512 coefficients a
///    byte, a coefficient a sample, also of a TIFF's JPEG strips), Deflate's 258 bytes
///    in two bits (1,032 to one), LZW's longest string of about 4,000 bytes for a 12-bit code
///    (2,730 to one), PackBits' 128 bytes in two, or the pixels themselves uncompressed (a TIFF's
///    subsampled chroma counted as stored); twice these is allowed, and 65,536 to one for the
///    other compressions (ZSTD's densest is 32,768). A JPEG coded arithmetically (which no camera
///    writes: libjpeg codes a flat 96-megapixel picture so in 128 bytes) is held to 1,024
///    coefficients a byte, one a sample, twenty times what a flat photograph recoded so holds:
///    its smallest decode keeps the coefficients of the whole image when it is progressive (2 GB
///    for 32000 x 32000 grey pixels in 15.6 KB, 1.2 GB for 400 colour megapixels in 405 bytes). A WebP (whose
///    lossless coding of a flat picture has no useful bound, and which holds at most 16,383 x 16,383
///    pixels unless it is an animation's canvas) is judged by its smallest decode: libwebp decodes
///    a lossless one whole in 32 bits. Also refused as damaged: a smallest decode within the limit
///    but past the limit of a file of its size (decodeLimitBytes). (DeclaresMoreThanItHolds:
///    damaged.)
///  - it is decoded at its full size and has more than kMostPixels, more than any camera takes
///    (TooManyPixels). A JPEG is exempt: a large stitched panorama is usually one, and every
///    thumbnail and signature decodes it scaled down (by 8 at most), while its full size is
///    bounded by the decoding limit. A TIFF or PNG panorama over kMostPixels is refused.
/// RAW data that LibRaw develops is judged the same way by its caller (rawDataProblem).
///
/// The decoding limit counts what a decode allocates (decodeBytes): the image in the format its
/// decoder gives, a progressive or multi-scan JPEG's coefficient buffers of the whole image (kept
/// at any output scale, also for a TIFF's JPEG strip), what a TIFF's decode holds beside its
/// picture (a band of rows and libtiff's buffer of a tile: KTImageHeader::bufferBytes), and the
/// images made from it: the 32-bit picture a whole image is shown as, its upright copy, a
/// scaling's conversion (at most kMostConvertedBytes: a larger image is scaled a band of rows at
/// a time).
///
/// Threading: any thread, many calls at once; each call opens the file itself.
class KTImageFileCheck
{
    Q_DECLARE_TR_FUNCTIONS(KTImageFileCheck)

public:
    /// The most one decode may allocate for its image: every decoder keeps to it, and an image
    /// that cannot be decoded within it, even at the smallest size a decoder reads it, is refused.
    static constexpr int kDecodeAllocationLimitMB = 2048;
    static constexpr double kDecodeAllocationLimitBytes = double(kDecodeAllocationLimitMB) * 1024 * 1024;
    /// A file of kSmallFileBytes or less is decoded within kLeastDecodeLimitBytes, whatever its
    /// header declares (decodeLimitBytes): a flat TIFF of 51 KB declaring 420 megapixels took
    /// 1.6 GB to show whole, a lossless WebP of 33 bytes 2 GB, and a progressive JPEG of 440 KB
    /// declaring 300 megapixels, within the rule of bytes against pixels, 900 MB for its thumbnail
    /// and 2 GB and 2 s to show whole. No photograph comes near it: a camera's JPEG of 1 MB or
    /// less holds at most some 30 megapixels, decoded whole in about 130 MB.
    static constexpr qint64 kSmallFileBytes = 1024 * 1024;
    static constexpr double kLeastDecodeLimitBytes = 512.0 * 1024 * 1024;
    /// The most pixels of an image decoded at its full size: above the 407 megapixels of the
    /// pixel-shift composites of 100-megapixel cameras and the 404 of 400-megapixel multi-shot
    /// backs, the largest any camera makes.
    static constexpr double kMostPixels = 420e6;
    /// The most pixels one byte of RAW data can hold: a lossy DNG (JPEG, 512 a byte) or a Deflate
    /// DNG of 16-bit samples (516 a byte), doubled.
    static constexpr double kRawPixelsPerByte = 1024;
    /// The same for RAW data coded as lossless JPEG (most DNG, Canon, Nikon and Pentax RAW
    /// files): every sample takes a Huffman code of at least one bit, so 8 a byte, exactly.
    static constexpr double kLosslessRawPixelsPerByte = 8;
    /// The largest copy of a whole image in another format that a scaling makes: the smooth
    /// scaling converts a 1- or 8-bit image to 32 bits first (a 420-megapixel fax page of 52 MB
    /// to 1.7 GB); an image whose copy would be larger is converted and reduced a band of rows at
    /// a time (KTSaveNResize).
    static constexpr double kMostConvertedBytes = 64.0 * 1024 * 1024;

    enum class Problem
    {
        None,
        NotAPhoto,
        DataEndsEarly,
        NoImageData,
        TooLargeToDecode,
        DeclaresMoreThanItHolds,
        TooManyPixels,
        /// A JPEG, or a TIFF's JPEG strips, of more scans, or scans over more blocks, than any decode
        /// reads (KTJpegScans).
        TooManyScans,
        /// Nothing in the structure tells it, but no decoder made a picture of the file: only a
        /// decode finds it (never returned by the checks here).
        Undecodable,
        /// A read of the file in a decoder process ran past its budget and was stopped
        /// (KTDecoderPool).
        TookTooLongToDecode,
        /// The decoder process reading the file died (a crash, an abort, out of memory).
        DecoderFailed,
    };

    /// What keeps the image at `path` from being decoded; None when nothing structural does, for
    /// a file of a format without checks (only its size is checked), and for a file that cannot
    /// be opened (the caller's own read tells of that). In this order: the data ends early, the
    /// content is of no photo format, there is no image data (its decoder refuses its header, or no
    /// decoder here reads its layout: KTImageHeader::isDecodable), the smallest decode exceeds the
    /// limit (or, DeclaresMoreThanItHolds, the limit of a file of its size), the declared size (the rule
    /// above), the scans of a progressive or multi-scan JPEG (its whole file is read for them) or of
    /// a TIFF's JPEG strips or tiles. Reads in this process (importedFileProblem reads in a decoder
    /// process).
    static Problem problemAtPath(const QString &path);
    /// What the file of an image stands for, to importedFileProblem.
    enum class FileKind
    {
        Image,
        /// A camera RAW file, which LibRaw develops.
        Raw,
    };
    /// What keeps the file at `path` from being imported, or from being read again once its file
    /// changed on disk: problemAtPath for an image; for a RAW file only its declared size (LibRaw
    /// judges the rest, and its RAW data before it develops it), its own first directory, which
    /// Qt's readers decode when LibRaw cannot open it. A JPEG, or content of no photo format, is
    /// judged here; any other file in a decoder process (KTDecoderCalls), whose readers (libtiff's
    /// directory, Qt's) cannot be stopped from inside: TookTooLongToDecode or DecoderFailed when
    /// that read fails. Blocks; not on the main thread.
    static Problem importedFileProblem(const QString &path, FileKind kind);
    /// importedFileProblem made in this process whatever the file: the decoder process's entry.
    static Problem importedFileProblemInThisProcess(const QString &path, FileKind kind);
    /// Only the declared size of the image at `path` (the rule above), for a file whose other
    /// structure another reader judges: a RAW file, whose own TIFF directory is what Qt's readers
    /// fall back to when LibRaw cannot open it; and, DeclaresMoreThanItHolds, RAW data coded as
    /// lossless JPEG whose strips or tiles declare far more samples than they hold
    /// (KTTiffClient::losslessFramesOverrunTheirStrips). None for a file that cannot be opened.
    static Problem declaredSizeProblemAtPath(const QString &path);
    /// The declared size of the image `header` describes (the rule above); None for an image
    /// whose header is unknown or refused by its decoder.
    static Problem declaredSizeProblem(const KTImageHeader &header);
    /// RAW data of `pixels` (LibRaw's raw width x height) in a file of `fileBytes`, at most
    /// `pixelsPerByte` a byte (kRawPixelsPerByte, or kLosslessRawPixelsPerByte when LibRaw decodes
    /// it as lossless JPEG): DeclaresMoreThanItHolds when the file is too short for it,
    /// TooManyPixels beyond kMostPixels, else None.
    static Problem rawDataProblem(double pixels, qint64 fileBytes, double pixelsPerByte = kRawPixelsPerByte);
    /// The sentence the missing-images sheet shows for `problem`; empty for None.
    static QString reason(Problem problem);

    /// What a decode makes of the image it decodes, for decodeBytes.
    enum class DecodeUse
    {
        /// Scaled down to a smaller picture.
        Scaled,
        /// Kept whole and shown as 32-bit RGB.
        Whole,
        /// Kept whole, turned upright into a copy, and shown as 32-bit RGB.
        WholeTurned,
    };
    /// The bytes of the smallest decode of the image `header` describes, which the check judges: a
    /// JPEG decodes its thumbnails at an eighth of its size at the least; a TIFF larger than
    /// kMostConvertedBytes in its own format is reduced as its rows come (KTTiffDecoder), beside
    /// the buffers its decode holds whatever its size (KTImageHeader::bufferBytes); a GIF is held
    /// a byte a pixel (KTGifDecoder); a WebP holds 32 bits a pixel of the whole image inside
    /// libwebp when it is lossless (KTWebPDecoder), which its header does not tell; every other
    /// format decodes at its full size. Without the coefficient buffers of a TIFF's progressive
    /// JPEG strips, which only a walk of them tells (KTTiffClient::jpegScans).
    static double smallestDecodeBytes(const KTImageHeader &header);
    /// The bytes one decode of the image `header` describes allocates when its decoder gives
    /// `decoded` pixels in `format` (Invalid counts as 32 bits): the image, a JPEG's coefficient
    /// buffers, the bytes of a JPEG or a GIF decoded whole from memory, and the copies `use` makes.
    static double decodeBytes(const KTImageHeader &header, QSize decoded, QImage::Format format,
                              DecodeUse use);
    /// The most one decode of a file of `fileBytes` may allocate: kLeastDecodeLimitBytes up to
    /// kSmallFileBytes, kDecodeAllocationLimitBytes above.
    static double decodeLimitBytes(qint64 fileBytes);
    /// The same in whole megabytes, for messages.
    static int decodeLimitMB(qint64 fileBytes);
    /// Whether the smooth scaling converts an image of `format` before it scales it (QImage takes
    /// 32-bit RGB and the premultiplied formats as they are).
    static bool scalingConverts(QImage::Format format);
    /// The bytes of an image of `size` in `format` (Invalid counts as 32 bits).
    static double imageBytes(QSize size, QImage::Format format);

    /// How the chunks of PNG bytes end: at the end chunk (Complete), at a chunk boundary without
    /// one (EndsEarly), or inside a chunk that claims more than the bytes hold (Overrun, which also
    /// stands for a chunk longer than the format allows). Bytes that are no PNG answer NotPng.
    enum class PngChunks
    {
        NotPng,
        Complete,
        EndsEarly,
        Overrun,
    };
    static PngChunks pngChunks(const KTImageBytes &bytes);
};
