#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QSize>

/// Builders of TIFF, WebP and GIF files for the tests and benchmarks of their decoders: TIFFs of
/// every common layout written by libtiff itself, and small files whose decode costs far more than
/// their size (a flat picture in one ZSTD strip or in huge ZSTD tiles, a flat lossless WebP
/// declaring its largest size, a flat GIF at LZW's densest, a GIF's picture on a vast screen).
/// Threading: plain functions without shared state.

/// How a TIFF written by makeTiffLayout stores its picture.
struct KTTiffLayout
{
    /// 1-bit, grey and palette layouts take the picture's grey level (a palette of 16 greys).
    enum class Kind
    {
        MinIsWhite,
        MinIsBlack,
        Palette,
        Rgb,
        Rgba,
        Cmyk,
        /// JPEG-coded YCbCr, chroma subsampled 2 x 2, as cameras' and scanners' TIFFs are.
        YCbCrJpeg,
        /// 32-bit floating-point grey.
        FloatGrey,
    };
    Kind kind = Kind::Rgb;
    int bits = 8;
    /// libtiff's compression code (1 none, 4 G4, 5 LZW, 8 Deflate, 32773 PackBits, 50000 ZSTD).
    quint16 compression = 1;
    /// Rows a strip; 0 for a single strip.
    int rowsPerStrip = 16;
    /// Tiles of this size instead of strips when valid.
    QSize tile;
    /// Samples in planes of their own.
    bool planar = false;
    int orientation = 1;
};

/// A TIFF of `picture` (its size a multiple of 2) in `layout`; empty when libtiff refuses it.
QByteArray makeTiffLayout(const QImage &picture, const KTTiffLayout &layout);

/// A tiled RGB TIFF of 40 x 30 pixels whose directory declares tiles of 16384 x 16384 (768 MB
/// each), past the image and past what a decode may allocate for one.
QByteArray makeTiffWithHugeTiles();

/// A white 8-bit RGBA TIFF of `size` in one strip coded as ZSTD: 51 KB for 20480 x 20480, whose
/// strip alone is 1.6 GB.
QByteArray makeOneStripZstdTiff(QSize size);

/// A white 8-bit TIFF of `size` in tiles of `tile` coded as ZSTD, `samples` a pixel (3 for RGB, 4
/// for RGBA), every tile the same stream; `directories` directories, each the same as the first.
/// 6.6 KB for one RGB tile of 8192 x 8192, whose decode holds the tile (192 MB) and a band of its
/// rows in 32 bits (256 MB).
QByteArray makeTiffOfHugeZstdTiles(QSize size, QSize tile, int samples, int directories = 1);

/// A lossless WebP of `picture`, exact.
QByteArray makeLosslessWebP(const QImage &picture);
/// A flat white lossless WebP declaring `size` (at most 16383 x 16383) in a few dozen bytes.
QByteArray makeFlatLosslessWebP(QSize size);
/// An animated WebP of two frames of `picture`, as an animation's tool writes it.
QByteArray makeAnimatedWebP(const QImage &picture);

/// A GIF of `picture` (Format_Indexed8, at most 256 colours) as one LZW-coded picture covering the
/// screen, interlaced or not, with `transparent` (an index, or -1) as its transparent colour.
QByteArray makeGif(const QImage &picture, bool interlaced = false, int transparent = -1);
/// A GIF of `picture` (Format_Indexed8) as its one picture at `at` on a logical screen of `screen`,
/// larger than it: 2 KB for a picture of 64 x 48 on a screen of 21000 x 15000.
QByteArray makeGifOnScreen(const QImage &picture, QSize screen, QPoint at = {});
/// A flat white GIF of `size`, coded as densely as LZW codes a flat picture: 64 KB for
/// 12900 x 12900 (166 megapixels).
QByteArray makeFlatGif(QSize size);
