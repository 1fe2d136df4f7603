#pragma once

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

/// Tells, from an image file's structure alone, why it would decode to nothing or must not be
/// decoded: a JPEG or PNG whose image data ends before its end marker (a copy cut short), a whole
/// JPEG without a frame (nothing but metadata before its first scan or its end), an image whose
/// header declares more pixels than the file's bytes can hold, or more than any camera takes, or
/// whose smallest decode needs more than the limit every decode keeps to. Only the headers (and
/// the first directory of a TIFF), the chunk headers of a PNG and the last bytes of a JPEG are
/// read; the compressed data of a JPEG is scanned only when the file does not end with its end
/// marker (a trailer after it, or a cut).
///
/// The declared size, the rule. An image declares width x height pixels in its header; a decode
/// allocates and works for all of them before it finds its data short (libjpeg fills what is
/// missing, for one, so a 3 KB TIFF declaring 357 megapixels of JPEG data took 10 s and 2.4 GB).
/// Before anything is decoded, the declared image is refused when:
///  - its pixels need more bytes than the file has, for its compression: no encoder packs a
///    flat picture denser than a JPEG's one bit a block (512 pixels a byte), Deflate's 258 bytes
///    in two bits (1,032 to one), LZW's longest string of about 4,000 bytes for a 12-bit code
///    (2,730 to one), PackBits' 128 bytes in two, or the pixels themselves uncompressed; twice
///    these is allowed, and 65,536 to one for the other compressions (ZSTD's densest is 32,768).
///    (DeclaresMoreThanItHolds: damaged.) A JPEG coded arithmetically (which no camera writes:
///    libjpeg codes a flat 96-megapixel picture so in 128 bytes) and a WebP (whose lossy coding
///    of a flat picture has no useful bound either, and which holds at most 16,383 x 16,383
///    pixels unless it is an animation's canvas) are judged by their size alone.
///  - it is decoded at its full size and has more than kMostPixels, more than any camera takes
///    (TooManyPixels). A JPEG is exempt: a large stitched panorama is usually one, and every
///    thumbnail and signature decodes it scaled down (by 8 at most), while its full size is
///    bounded by the decoding limit. A TIFF or PNG panorama over kMostPixels is refused.
/// RAW data that LibRaw develops is judged the same way by its caller (rawDataProblem).
///
/// Threading: any thread, many calls at once; each call opens the file itself.
class KTImageFileCheck
{
    Q_DECLARE_TR_FUNCTIONS(KTImageFileCheck)

public:
    /// The most one decode may allocate for its image: every decoder keeps to it, and an image
    /// that cannot be decoded within it, even at the smallest size a decoder reads it, is refused.
    static constexpr int kDecodeAllocationLimitMB = 2048;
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

    enum class Problem
    {
        None,
        DataEndsEarly,
        NoImageData,
        TooLargeToDecode,
        DeclaresMoreThanItHolds,
        TooManyPixels,
    };

    /// What keeps the image at `path` from being decoded; None when nothing structural does, for
    /// a file of a format without checks (only its size is checked), and for a file that cannot
    /// be opened (the caller's own read tells of that). In this order: the data ends early, there
    /// is no image data, the smallest decode exceeds the limit, the declared size (the rule above).
    static Problem problemAtPath(const QString &path);
    /// Only the declared size of the image at `path` (the rule above), for a file whose other
    /// structure another reader judges: a RAW file, whose own TIFF directory is what Qt's readers
    /// fall back to when LibRaw cannot open it. None for a file that cannot be opened.
    static Problem declaredSizeProblemAtPath(const QString &path);
    /// The declared size of the image in `bytes` (a whole file or a buffer), by its content:
    /// JPEG, PNG, TIFF (its first directory, the one Qt's reader decodes), GIF, BMP and WebP; None
    /// for anything else.
    static Problem declaredSizeProblem(const uchar *bytes, qint64 size);
    /// RAW data of `pixels` (LibRaw's raw width x height) in a file of `fileBytes`, at most
    /// `pixelsPerByte` a byte (kRawPixelsPerByte, or kLosslessRawPixelsPerByte when LibRaw decodes
    /// it as lossless JPEG): DeclaresMoreThanItHolds when the file is too short for it,
    /// TooManyPixels beyond kMostPixels, else None.
    static Problem rawDataProblem(double pixels, qint64 fileBytes, double pixelsPerByte = kRawPixelsPerByte);
    /// The sentence the missing-images sheet shows for `problem`; empty for None.
    static QString reason(Problem problem);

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
    static PngChunks pngChunks(const uchar *bytes, qint64 size);
};
