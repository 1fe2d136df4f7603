#pragma once

#include <QRectF>

class QImage;
class QPainter;

/// Draws a picture on the calling thread alone. Qt's raster engine hands a drawing of more than
/// about a hundred rows to its global thread pool in parts and waits for them all: on a busy
/// machine those threads get no core for tens of milliseconds, and the main thread waits with
/// them. Drawn here in bands of fewer rows, through a clip of whole device rows, each band is
/// drawn where it is asked, and the pixels are the same.
///
/// Threading: any thread, on a painter of its own.
namespace KTBandedDrawing {

/// Device rows per band: Qt keeps a fill of fewer than 96 rows on its own thread.
constexpr int kBandRows = 64;

/// As `painter.drawImage(target, image)`.
void drawImage(QPainter &painter, const QRectF &target, const QImage &image);

} // namespace KTBandedDrawing
