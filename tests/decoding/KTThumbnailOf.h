#pragma once

#include "KTImageSource.h"
#include "KTImageUtils.h"

#include <QImage>
#include <QString>

/// The upright thumbnail of the file at `path`, `size` pixels on its longest side, as the grids
/// ask for it.
inline QImage thumbnailOf(const QString &path, double size)
{
    return KTImageUtils::newCGImageThumbnailFromImageSource(KTImageSource::fromPath(path), size,
                                                            KTImageUtils::Transform::Upright);
}
