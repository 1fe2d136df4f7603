#pragma once

#include <QImage>
#include <QImageIOHandler>

/// EXIF orientations (1 to 8) as Qt's reader transformations, and a stored picture turned upright
/// by one.
///
/// Threading: stateless; any thread.
class KTImageOrientation
{
public:
    /// The reader's transformation of a stored image with EXIF `orientation` (None for 1 and for
    /// values out of range).
    static QImageIOHandler::Transformations transformation(int orientation);
    /// The EXIF orientation of a reader's transformation; 1 for None.
    static int orientation(QImageIOHandler::Transformations transformation);
    /// `image` turned upright as `orientation` says: mirrored first, then a quarter turn.
    static QImage upright(const QImage &image, int orientation);
};
