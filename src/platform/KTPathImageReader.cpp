#include "KTPathImageReader.h"

#include "KTFileName.h"
#include "KTHandedFile.h"

KTPathImageReader::KTPathImageReader(const QString &path)
{
    setPath(m_reader, m_file, path);
}

void KTPathImageReader::setPath(QImageReader &reader, std::unique_ptr<QIODevice> &file, const QString &path)
{
    if (KTFileName::isPlain(path) && !KTHandedFile::isHanded(path)) {
        file.reset();
        reader.setFileName(path);
        return;
    }
    // Without a format: Qt's reader takes a format named by a device's caller for certain, where it
    // takes a file name's suffix for a hint and judges the content.
    file = KTFileName::openForReading(path);
    reader.setDevice(file.get());
}
