#pragma once

#include <QImage>
#include <QSize>
#include <QSizeF>

/// Redraws images at another size, for the signature maker and the focused-regions storage,
/// which scale their working images with it, and for every other smooth scaling of a decoded
/// picture (thumbnails, the viewer's reduced copies).
///
/// Threading: plain functions without shared state; callers run them on many threads at once.
class KTSaveNResize
{
public:
    /// A new image of `size` (rounded to whole pixels) holding the whole of `image` stretched
    /// to it: the aspect ratio is not kept. A null image, after logging "Invalid Image", when
    /// `image` is null; a null image when `size` is empty. Scaled as scaled() scales.
    static QImage imageResize(const QImage &image, QSizeF size);

    /// `image` stretched smoothly to `size` (area averaging where it shrinks), in its true
    /// colours. An indexed image (Mono, MonoLSB or Indexed8: a palette PNG, a GIF, a 1-bit
    /// TIFF) shrinks straight from its colour table into 32 bits at `size`, never through a
    /// 32-bit copy of its whole size; QImage::scaled would give a 1-bit image back as 1 bit in
    /// black and white whatever its colours. The result of an indexed image is RGB32, or
    /// ARGB32_Premultiplied when its colour table has transparency. Another image that the smooth
    /// scaling would first copy whole into more than KTImageFileCheck::kMostConvertedBytes (an
    /// 8-bit grey picture of 420 megapixels: 1.7 GB in 32 bits) is reduced by a whole factor a band
    /// of rows at a time, each reduced pixel the mean of those it covers, and the reduced picture
    /// then scaled smoothly: the same picture within a level or two, for a few megabytes. Null for
    /// a null image, an empty size or no memory for the result.
    static QImage scaled(const QImage &image, QSize size);

    /// Whether `format` holds colour-table indices: Mono, MonoLSB or Indexed8.
    static bool isIndexed(QImage::Format format);

    /// The size of `size`'s shape whose longest side is `longestSide` (a thumbnail's), each side at
    /// least a pixel; `size` itself when it is not larger.
    static QSize boundedSize(QSize size, double longestSide);
};
