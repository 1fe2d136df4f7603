/*
 * Stands for an image given either by a path or by bytes in memory, and answers what callers ask
 * of it: a Qt image reader over it, a quick refusal from its headers, and a name for messages. The
 * reader reads a buffer over the bytes, or a file that KTPathImageReader opens. The refusal looks
 * at the raw bytes, mapping the file when it can.
 */
#include "KTImageSource.h"

#include "KTFileName.h"
#include "KTImageFileCheck.h"
#include "KTPathImageReader.h"

#include <QFile>

namespace {

// The refusal of the image in `bytes`; see KTImageSource::refusal.
KTImageFileCheck::Problem refusalOf(const uchar *bytes, qint64 size)
{
    // A PNG whose chunks run past the data is refused before its declared size is checked.
    if (KTImageFileCheck::pngChunks(bytes, size) == KTImageFileCheck::PngChunks::Overrun)
        return KTImageFileCheck::Problem::DataEndsEarly;
    return KTImageFileCheck::declaredSizeProblem(bytes, size);
}

} // namespace

KTImageSource KTImageSource::fromPath(const QString &path)
{
    KTImageSource source;
    source.m_path = path;
    return source;
}

KTImageSource KTImageSource::fromData(const QByteArray &data)
{
    KTImageSource source;
    source.m_data = data;
    return source;
}

void KTImageSource::setFallbackOrientation(int orientation)
{
    // Only the values 1 to 8 are kept; anything else, such as 0 or 9, becomes 1.
    m_fallbackOrientation = (orientation >= 1 && orientation <= 8) ? orientation : 1;
}

std::unique_ptr<KTImageSource::Reader> KTImageSource::newReader() const
{
    auto reader = std::make_unique<Reader>();
    if (isInMemory()) {
        // The buffer is a member of the returned Reader, so the device stays valid as long as the
        // Reader is kept.
        reader->buffer.setData(m_data);
        reader->buffer.open(QIODevice::ReadOnly);
        reader->reader.setDevice(&reader->buffer);
    } else {
        KTPathImageReader::setPath(reader->reader, reader->file, m_path);
    }
    // The reader gives stored pixels, not turned upright.
    reader->reader.setAutoTransform(false);
    return reader;
}

KTImageFileCheck::Problem KTImageSource::refusal() const
{
    if (isInMemory())
        return refusalOf(reinterpret_cast<const uchar *>(m_data.constData()), m_data.size());
    const std::unique_ptr<QFile> file = KTFileName::openForReading(m_path);
    // A file that cannot be opened, or is empty, gets no refusal here.
    if (!file || file->size() <= 0)
        return KTImageFileCheck::Problem::None;
    // Mapped, so that only the pages holding headers are read.
    if (const uchar *mapped = file->map(0, file->size()))
        return refusalOf(mapped, file->size());
    // When mapping fails, the whole file is read into memory instead.
    const QByteArray bytes = file->readAll();
    return refusalOf(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size());
}

QString KTImageSource::description() const
{
    // For example, 2048 bytes give "<2048 bytes in memory>".
    return isInMemory() ? QStringLiteral("<%1 bytes in memory>").arg(m_data.size()) : m_path;
}
