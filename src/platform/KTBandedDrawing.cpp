/*
 * This draws an image in horizontal bands of device rows, each band clipped, so the result matches
 * a single drawImage() call.
 */
#include "KTBandedDrawing.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

void KTBandedDrawing::drawImage(QPainter &painter, const QRectF &target, const QImage &image)
{
    const QTransform toDevice = painter.deviceTransform();
    const QRectF onDevice = toDevice.mapRect(target);
    // Floor and ceil cover partly touched rows. For example, device rows 10.3 to 200.7 give rows
    // 10 to 201, which is 191 rows.
    const int top = int(std::floor(onDevice.top()));
    const int bottom = int(std::ceil(onDevice.bottom()));
    bool invertible = false;
    const QTransform fromDevice = toDevice.inverted(&invertible);
    // A rotated or sheared painter, or a picture of few rows, is drawn as Qt draws it.
    if (!invertible || !toDevice.isAffine() || toDevice.isRotating() || bottom - top <= kBandRows) {
        painter.drawImage(target, image);
        return;
    }
    const int left = int(std::floor(onDevice.left()));
    const int right = int(std::ceil(onDevice.right()));
    // Those 191 rows become bands at 10, 74 and 138, with heights 64, 64 and 63. Each band draws
    // the whole image through its own clip.
    for (int y = top; y < bottom; y += kBandRows) {
        const QRect band(left, y, right - left, std::min(kBandRows, bottom - y));
        painter.save();
        // The device band is mapped back into painter coordinates, because setClipRect() takes
        // painter coordinates.
        painter.setClipRect(fromDevice.mapRect(QRectF(band)), Qt::IntersectClip);
        painter.drawImage(target, image);
        painter.restore();
    }
}
