/*
 * Converts between EXIF orientations and Qt's reader transformations, and applies one to a
 * picture. transformation holds the only table; orientation inverts it by trying 1 to 8, and
 * upright turns the table's flags into QImage mirrorings followed by one rotation.
 */
#include "KTImageOrientation.h"

#include <QColorSpace>
#include <QTransform>

QImageIOHandler::Transformations KTImageOrientation::transformation(int orientation)
{
    switch (orientation) {
    case 2:
        return QImageIOHandler::TransformationMirror;
    case 3:
        return QImageIOHandler::TransformationRotate180;
    case 4:
        return QImageIOHandler::TransformationFlip;
    case 5:
        return QImageIOHandler::TransformationFlipAndRotate90;
    case 6:
        return QImageIOHandler::TransformationRotate90;
    case 7:
        return QImageIOHandler::TransformationMirrorAndRotate90;
    case 8:
        return QImageIOHandler::TransformationRotate270;
    default:
        return QImageIOHandler::TransformationNone;
    }
}

int KTImageOrientation::orientation(QImageIOHandler::Transformations transformation)
{
    // Searching upward makes None map to 1, the first orientation that gives it; a flag
    // combination that no orientation gives also ends at 1.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        if (KTImageOrientation::transformation(orientation) == transformation)
            return orientation;
    }
    return 1;
}

QImage KTImageOrientation::upright(const QImage &image, int orientation)
{
    const QImageIOHandler::Transformations t = transformation(orientation);
    if (t == QImageIOHandler::TransformationNone)
        return image;
    QImage result;
    // In Qt's flags, Rotate270 combines mirror, flip and Rotate90; here it is turned in one step
    // instead.
    if (t == QImageIOHandler::TransformationRotate270) {
        result = image.transformed(QTransform().rotate(270));
    } else {
        // Mirror flips left to right and Flip top to bottom; Rotate180 carries both flags, so the
        // two mirrorings make its half turn. For orientation 6 (Rotate90) neither is set and only
        // the quarter turn below applies.
        result = image.mirrored(t & QImageIOHandler::TransformationMirror,
                                t & QImageIOHandler::TransformationFlip);
        if (t & QImageIOHandler::TransformationRotate90)
            result = result.transformed(QTransform().rotate(90));
    }
    // QImage::transformed() leaves the colour space out.
    result.setColorSpace(image.colorSpace());
    return result;
}
