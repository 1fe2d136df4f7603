#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <functional>

/// Colour profiles and the files that carry them, for the colour tests and benchmarks: profiles of
/// grey, of CMYK and a crafted one (made here, by littleCMS or by hand), and JPEGs, PNGs and TIFFs
/// with a profile of any bytes.

/// A grey profile of the gamma `gamma` (2.2, or 1 for linear light), as littleCMS writes one.
QByteArray makeGreyProfile(double gamma);

/// A CMYK profile of colour tables (its A2B0 a 17-point table from CMYK to Lab), of a press whose
/// inks are each a little impure and gain in their middle tones, as a print profile describes one.
QByteArray makeCmykProfile();

/// The crafted profile: a valid RGB profile of primaries and curves (Adobe RGB's) that also
/// carries an A2B0 tag (so that littleCMS converts by tables) and a D2B0 tag of 8 curve-set
/// elements sharing one curve of 20,000 segments (about 640 KB, a few kilobytes compressed): a
/// littleCMS transform of it takes minutes.
QByteArray makeCraftedProfile();

/// `jpeg` with `icc` in its ICC profile's APP2 chunks, after its start: any bytes, a truncated
/// profile too.
QByteArray withJpegIccProfile(QByteArray jpeg, const QByteArray &icc);

/// A PNG of `image` with `icc` in its iCCP chunk, compressed by zlib.
QByteArray makePngWithIccProfile(const QImage &image, const QByteArray &icc);

/// A grey JPEG of `grey` (Format_Grayscale8) carrying `icc`.
QByteArray makeGreyJpegWithProfile(const QImage &grey, const QByteArray &icc, int quality = 95);

/// A CMYK JPEG of `size` (Adobe's inverted CMYK, as Photoshop writes it) carrying `icc`, empty for
/// none: `inks` gives the ink of each pixel, 0 to 255 for each of cyan, magenta, yellow and black.
QByteArray makeCmykJpeg(QSize size, const std::function<void(int x, int y, uchar ink[4])> &inks,
                        const QByteArray &icc, int quality = 95);

/// The inks of a CMYK JPEG as libjpeg decodes them (Adobe's inverted CMYK turned back into inks),
/// four bytes a pixel; empty for no CMYK JPEG.
QByteArray cmykJpegInks(const QByteArray &jpeg);

/// The inks of a chart of saturated, light, dark and grey patches and ramps of each ink, as a
/// photo converted for print holds them.
void cmykChartInks(int x, int y, QSize size, uchar ink[4]);

/// An uncompressed CMYK TIFF (inks, not inverted) of `size` with `inks`, carrying `icc`: what
/// littleCMS's own tool converts.
QByteArray makeCmykTiff(QSize size, const std::function<void(int x, int y, uchar ink[4])> &inks,
                        const QByteArray &icc);

/// An uncompressed 16-bit RGB TIFF of `picture` (read at 16 bits a sample) in strips of
/// `rowsPerStrip` rows, carrying `icc` (empty: none), as a RAW converter or a scanner writes one.
QByteArray makeSixteenBitTiff(const QImage &picture, const QByteArray &icc, int rowsPerStrip = 16);
