#include "KTPathImageReader.h"

#include "KTFileName.h"

#include <QFileInfo>

KTPathImageReader::KTPathImageReader(const QString &path)
{
    setPath(m_reader, m_file, path);
}

void KTPathImageReader::setPath(QImageReader &reader, std::unique_ptr<QFile> &file, const QString &path)
{
    if (KTFileName::isPlain(path)) {
        file.reset();
        reader.setFileName(path);
        return;
    }
    file = KTFileName::openForReading(path);
    reader.setDevice(file.get());
    reader.setFormat(QFileInfo(path).suffix().toLower().toLatin1());
}
