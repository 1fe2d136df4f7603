#pragma once

#include "KTDecodeBudget.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <optional>

/// One decode of a file's bytes that the application asks of a decoder process
/// (KTDecoderCalls names them): what to read, its arguments, and the budget the process keeps to
/// while it reads. The file itself never travels in the request: the application opens it and
/// passes its descriptor beside the request (bytes in memory go in a sealed memory file), so the
/// decoder process reads only what it is handed.
///
/// Its bytes are fixed fields of known types and bounded sizes (KTWireWriter), read back by code
/// that refuses anything else.
///
/// Threading: a value; any thread.
struct KTDecoderRequest
{
    enum class Kind : quint8
    {
        /// The file's properties dictionary (Exiv2, LibRaw's for a RAW file).
        Properties = 1,
        /// What keeps the file from being imported (the check of its headers).
        FileProblem,
        /// Whether an image reader takes the file's content.
        CanRead,
        /// A RAW file's embedded preview (LibRaw).
        RawPreview,
        /// A RAW file's full-size image: its preview as wide as the image, or its development.
        RawFullSize,
        /// An image decoded whole or scaled, from a file or from bytes.
        Decode,
        /// The autofocus areas of a camera's maker notes (Exiv2).
        AutofocusInfo,
        /// The table of colours of a CMYK profile into an RGB one (KTCmykTransform::table), the two
        /// profiles in the bytes in memory.
        CmykTable,
    };

    /// The longest name a request carries (a path, or the name of bytes in memory).
    static constexpr qint64 kMostNameBytes = 64 * 1024;
    /// The longest profile a CmykTable request carries: what a JPEG's chunks can hold.
    static constexpr qint64 kMostProfileBytes = 16 * 1024 * 1024;
    /// The longest display profile a Decode request carries (KTDisplayProfile's most).
    static constexpr qint64 kMostDisplayProfileBytes = 4 * 1024 * 1024;
    /// The longest request: its name, a display profile and a few numbers.
    static constexpr qint64 kMostBytes = kMostNameBytes + kMostDisplayProfileBytes + 1024;

    Kind kind = Kind::Properties;
    /// The file; for bytes in memory, the name that stands for them in log lines.
    QString path;
    /// The bytes to decode in memory (Decode); empty for a file.
    QByteArray data;
    KTDecodeBudget budget;

    // The arguments of the kinds that take any.
    /// FileProblem: KTImageFileCheck::FileKind.
    quint8 fileKind = 0;
    /// Decode: the longest side of a thumbnail; none for the whole picture.
    std::optional<double> maxPixelSize;
    /// Decode: turned upright (KTImageUtils::Transform::Upright) or as stored.
    bool upright = true;
    /// Decode: the orientation (1 to 8) of a picture that carries none of its own.
    int fallbackOrientation = 1;
    /// Decode: in the display's colours (KTColours::Display) where the decoder converts as it
    /// decodes, the display's profile below (empty: sRGB); else in the file's.
    bool displayColours = false;
    QByteArray displayProfile;
    /// CmykTable: how many of the bytes in memory are the CMYK profile's; the target's follow.
    qint64 sourceProfileBytes = 0;

    /// The application's own, never sent. Decode of a whole picture: the size the file's header
    /// declares, read by the application (KTDecodeMemory::declaredSize): the picture of a reply is
    /// no larger, upright or as stored. Invalid when the header tells none.
    QSize declaredSize;

    /// Whether the request reads bytes in memory rather than a file.
    bool isInMemory() const { return !data.isEmpty(); }

    /// The descriptors that go beside a request's bytes, in this order.
    enum Attachment : quint8
    {
        /// The file, opened read-only by the application, or the memory file of the bytes.
        TheFile = 1,
        /// A memory file the application offers for the picture (KTPictureMemory).
        OfferedPictureFile = 2,
    };

    /// The request's bytes; `attachments` says which descriptors go beside them.
    QByteArray encoded(quint8 attachments) const;
    /// The request of `payload` and its attachments, its `data` left empty (the decoder process
    /// maps it from the memory file beside the request; `inMemory` says whether there is one).
    /// Nullopt for bytes that are no request of ours.
    static std::optional<KTDecoderRequest> decoded(const QByteArray &payload, bool *inMemory,
                                                   quint8 *attachments);
};
