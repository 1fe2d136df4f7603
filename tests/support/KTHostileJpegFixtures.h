#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

/// Builders of JPEG files whose cost hides where no header tells of it: progressive JPEGs of many
/// scans (libjpeg passes over every block of the image for each), arithmetic-coded grey ones that
/// declare a huge picture in a few bytes, and CMYK or YCCK JPEGs as prepress tools write them.
/// Threading: plain functions without shared state.

enum class KTJpegEntropy
{
    Huffman,
    Arithmetic,
};

/// The colours a JPEG is coded in: grey, YCbCr, or four components with an Adobe marker, stored
/// inverted as Adobe's tools store them (CMYK as it is, YCCK with its first three transformed).
enum class KTJpegColours
{
    Grey,
    /// Three components, the chroma at full resolution (4:4:4).
    YCbCr,
    Cmyk,
    Ycck,
};

struct KTHostileJpeg
{
    /// The size its frame header declares; the picture coded is 16 x 16.
    QSize claimed{16, 16};
    KTJpegEntropy entropy = KTJpegEntropy::Huffman;
    KTJpegColours colours = KTJpegColours::Grey;
    /// The scans in all: libjpeg's own progression, then as many empty scans of the first
    /// component's AC coefficients (10 bytes each, a scan header and no data) as make up the
    /// count. 0 keeps libjpeg's own.
    int scans = 0;
    /// Zero bytes after the end marker.
    int trailerBytes = 0;
};

/// A progressive JPEG as `options` says (see KTHostileJpeg). libjpeg decodes every scan over
/// every block of the declared picture, at any output scale, filling what the data leaves out.
QByteArray makeHostileJpeg(const KTHostileJpeg &options);

enum class KTJpegProgression
{
    Baseline,
    Progressive,
};

/// A JPEG of `image` coded in `colours` (Grey, or CMYK/YCCK of its red, green and blue as the
/// inverted cyan, magenta and yellow, with an inverted black that darkens the right half by a
/// quarter), baseline or progressive.
QByteArray makeJpegInColours(const QImage &image, KTJpegColours colours,
                             KTJpegProgression progression = KTJpegProgression::Baseline);

/// The number of scans (start-of-scan markers) in JPEG bytes.
int jpegScanCount(const QByteArray &jpeg);

/// A flat grey baseline JPEG of `size`, sequential, each block coded in two bits (Huffman tables of
/// one code each: a DC difference of 0, then the end of the block), as densely as Huffman coding
/// holds a picture and within every rule of bytes against pixels: 16.8 MB for 65500 x 65500.
QByteArray makeFlatGreyJpeg(QSize size);
