#pragma once

#include <QImage>
#include <QSizeF>

/// Redraws images at another size, for the signature maker and the focused-regions storage,
/// which scale their working images with it.
///
/// Threading: plain functions without shared state; callers run them on many threads at once.
class KTSaveNResize
{
public:
    /// A new image of `size` (rounded to whole pixels) holding the whole of `image` stretched
    /// to it: the aspect ratio is not kept. A null image, after logging "Invalid Image", when
    /// `image` is null; a null image when `size` is empty. An image that the smooth scaling would
    /// first copy whole into a format of more than KTImageFileCheck::kMostConvertedBytes (a
    /// 1-bit fax page of 420 megapixels: 1.7 GB in 32 bits) is reduced by a whole factor a band of
    /// rows at a time, each reduced pixel the mean of those it covers, and the reduced picture
    /// then scaled smoothly: the same picture within a level or two, for a few megabytes.
    static QImage imageResize(const QImage &image, QSizeF size);
};
