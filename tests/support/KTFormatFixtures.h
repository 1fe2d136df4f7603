#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

/// Builders of small files whose format decides how they are read: an SVG drawing (which Qt's
/// readers take by its content under any name), BMPs stored top-down as Windows tools write them,
/// a hostile top-down BMP, and a PNG whose orientation is in its eXIf chunk.
/// Threading: plain functions without shared state.

/// An SVG drawing declaring `size` pixels, filled red.
QByteArray makeSvg(QSize size);

/// The BMP layouts makeTopDownBmp writes.
enum class KTBmpKind
{
    /// 24-bit BGR, BITMAPINFOHEADER.
    Rgb24,
    /// 8-bit indices into a colour table of the image's colours.
    Palette8,
    /// 1-bit indices into a colour table of two colours.
    Mono1,
    /// 32-bit BGRA with an alpha mask, BITMAPV5HEADER and bit fields.
    Argb32,
};

/// A black 32-bit image of `size` whose top-left quadrant is white: a two-colour picture that
/// every flip, mirroring and turn changes.
QImage makeWhiteCornerImage(QSize size);

/// A BMP of `image` stored top-down (a negative height, its first row at the top). For Palette8
/// the image has at most 256 colours, for Mono1 at most two.
QByteArray makeTopDownBmp(const QImage &image, KTBmpKind kind);

/// A top-down 4-bit BMP of 118 bytes (its headers and colour table, no pixel data) declaring
/// `size` pixels: 16384 x 16384 take 1 GB decoded.
QByteArray makeHostileTopDownBmp(QSize size);

/// PNG bytes of `image` with an eXIf chunk, right after IHDR, whose EXIF holds `orientation`.
QByteArray makePngWithExifOrientation(const QImage &image, int orientation);
