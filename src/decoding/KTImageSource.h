#pragma once

#include "KTImageFileCheck.h"
#include "KTImageHeader.h"

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QImageReader>
#include <QString>

#include <memory>

/// The encoded bytes of one image, in a file or in memory, from which Qt's readers decode it.
/// Holds no decoded pixels, so many sources can be alive at once without holding images.
///
/// Threading: a source is immutable after set-up and may be shared between threads; each reader
/// made by newReader() belongs to the thread that uses it.
class KTImageSource
{
public:
    /// A source over the file at `path`; the file is opened by each reader.
    static KTImageSource fromPath(const QString &path);
    /// A source over `data` (shared, not copied); `name` stands for it in log lines (a file's
    /// path, when the data is that file's bytes read into memory).
    static KTImageSource fromData(const QByteArray &data, const QString &name = {});

    const QString &path() const { return m_path; }
    const QByteArray &data() const { return m_data; }
    bool isInMemory() const { return m_path.isEmpty(); }

    /// The EXIF orientation (1 to 8) that makes the picture upright when the encoded image
    /// carries none of its own: a RAW file's preview is often stored sideways without a tag,
    /// while the RAW file itself knows its orientation. 1 unless set.
    int fallbackOrientation() const { return m_fallbackOrientation; }
    void setFallbackOrientation(int orientation);

    /// A reader with the device it reads from; the buffer is unused for a file source.
    struct Reader
    {
        QBuffer buffer;
        /// The file opened by its bytes, for a path Qt's reader cannot open by name.
        std::unique_ptr<QIODevice> file;
        QImageReader reader; // declared last, so it lets go before the buffer and the file go
    };

    /// A new reader positioned at the start of the image, without automatic orientation, pinned to
    /// the photo format of its content (KTImageHeader::readerFormat): it never renders content of
    /// another format (an SVG named .jpg), and reads nothing of it.
    std::unique_ptr<Reader> newReader() const;

    /// What a decode must know of the source before any reader sees it.
    struct Inspection
    {
        /// Why no reader may see the source, None when one may: content of no photo format
        /// (NotAPhoto), a PNG whose chunks, walked from
        /// the signature to IEND, claim more bytes than the file holds (DataEndsEarly: libpng
        /// allocates what a chunk claims before it finds the file short), or an image that
        /// declares more pixels than its bytes can hold or than any camera takes
        /// (KTImageFileCheck::declaredSizeProblem: a decode allocates and works for every declared
        /// pixel before it finds its data short). None for an unreadable file and a PNG cut short
        /// between chunks.
        KTImageFileCheck::Problem refusal = KTImageFileCheck::Problem::None;
        /// The image's header as its decoder reads it; not read (Unknown) for a PNG refused for
        /// its chunks.
        KTImageHeader header;
    };
    /// Reads only headers, of a file with reads (never mapped: KTImageBytes).
    Inspection inspect() const;
    /// inspect()'s refusal.
    KTImageFileCheck::Problem refusal() const { return inspect().refusal; }

    /// A short name for log lines: the path, or "<n bytes in memory>".
    QString description() const;

private:
    QString m_path;
    QByteArray m_data;
    QString m_name;
    int m_fallbackOrientation = 1;
};
