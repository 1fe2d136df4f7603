/*
 * Describes one image's encoded bytes, held either as a file path or as in-memory data; an empty
 * path is what marks a source as in memory. newReader sniffs the content's photo format first,
 * then gives a Qt reader its device (a buffer over the data, or the file) and pins it to that
 * format. inspect walks PNG chunks before reading the header, then turns the header into a
 * refusal.
 */
#include "KTImageSource.h"

#include "KTImageBytes.h"
#include "KTPathImageReader.h"

KTImageSource KTImageSource::fromPath(const QString &path)
{
    KTImageSource source;
    source.m_path = path;
    return source;
}

KTImageSource KTImageSource::fromData(const QByteArray &data, const QString &name)
{
    KTImageSource source;
    source.m_data = data;
    source.m_name = name;
    return source;
}

void KTImageSource::setFallbackOrientation(int orientation)
{
    // Out-of-range values such as 0 or 9 become 1, upright.
    m_fallbackOrientation = (orientation >= 1 && orientation <= 8) ? orientation : 1;
}

std::unique_ptr<KTImageSource::Reader> KTImageSource::newReader() const
{
    auto reader = std::make_unique<Reader>();
    // Sniffed from the same bytes the reader will see, before any device is attached.
    const QByteArray format = KTImageHeader::readerFormat(
        KTImageHeader::formatOf(isInMemory() ? KTImageBytes(m_data) : KTImageBytes(m_path)));
    if (isInMemory()) {
        reader->buffer.setData(m_data);
        reader->buffer.open(QIODevice::ReadOnly);
        // The buffer lives in the returned Reader, so the reader's device stays valid for the
        // Reader's lifetime.
        reader->reader.setDevice(&reader->buffer);
    } else {
        KTPathImageReader::setPath(reader->reader, reader->file, m_path);
    }
    // Pinned to the photo format of the content; without one (empty) the reader reads nothing.
    reader->reader.setFormat(format);
    // Without this the reader could switch to another format by content, undoing the pinning.
    reader->reader.setAutoDetectImageFormat(false);
    reader->reader.setAutoTransform(false);
    return reader;
}

KTImageSource::Inspection KTImageSource::inspect() const
{
    const KTImageBytes bytes = isInMemory() ? KTImageBytes(m_data) : KTImageBytes(m_path);
    Inspection inspection;
    // An overrun returns before the header is read, leaving the header at its default.
    if (KTImageFileCheck::pngChunks(bytes) == KTImageFileCheck::PngChunks::Overrun) {
        inspection.refusal = KTImageFileCheck::Problem::DataEndsEarly;
        return inspection;
    }
    inspection.header = KTImageHeader::read(bytes);
    inspection.refusal = inspection.header.format() == KTImageHeader::Format::Other
                             ? KTImageFileCheck::Problem::NotAPhoto
                             : KTImageFileCheck::declaredSizeProblem(inspection.header);
    return inspection;
}

QString KTImageSource::description() const
{
    if (!isInMemory())
        return m_path;
    // An unnamed 2048-byte source reads "<2048 bytes in memory>".
    return m_name.isEmpty() ? QStringLiteral("<%1 bytes in memory>").arg(m_data.size()) : m_name;
}
