#pragma once

#include "KTDecodeBudget.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

/// One decode of a file's bytes that the application asks of a decoder process
/// (KTDecoderCalls names them): what to read, its arguments, and the budget the process keeps to
/// while it reads.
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
    };

    Kind kind = Kind::Properties;
    /// The file; for bytes in memory, the name that stands for them in log lines.
    QString path;
    /// The bytes to decode in memory (Decode); empty for a file.
    QByteArray data;
    QVariantMap arguments;
    KTDecodeBudget budget;

    QByteArray encoded() const;
    /// Nullopt for bytes that are no request of ours.
    static std::optional<KTDecoderRequest> decoded(const QByteArray &payload);
};
