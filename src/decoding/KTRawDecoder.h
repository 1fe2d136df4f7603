#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

/// Camera RAW files through LibRaw: a file's embedded preview, and its full-size image (the
/// preview when it is as wide as the image, else a full development with the camera's white
/// balance and colour matrix). LibRaw has no point where a decode can be stopped: these run in a
/// decoder process (KTDecoderCalls), not in the application.
///
/// RAW data or a preview that declares more pixels than the file's bytes can hold, or more than any
/// camera takes, is refused before LibRaw allocates for it (KTImageFileCheck::rawDataProblem).
///
/// Threading: any thread, many calls at once; each has its own LibRaw object.
class KTRawDecoder
{
public:
    /// What LibRaw gave: a JPEG stream as it is, or an RGB bitmap; at most one of them is set.
    struct Image
    {
        QByteArray jpeg;
        QImage bitmap;
        /// The RAW file's own orientation, for a JPEG preview without a tag of its own.
        int orientation = 1;
        /// LibRaw opened the file.
        bool isRaw = false;
    };

    /// The embedded preview, as stored (a bitmap is not turned upright). Files that LibRaw cannot
    /// open give an empty image with isRaw false.
    static Image preview(const QString &path);
    /// The full-size image: a bitmap preview or a development comes out upright, a JPEG preview as
    /// it is stored.
    static Image fullSize(const QString &path);
};
