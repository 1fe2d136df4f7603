#pragma once

#include <QIODevice>
#include <QImageReader>
#include <QString>

#include <memory>

/// Qt's image reader over the file at a path named by any bytes (KTFileName): by file name when
/// Qt can take the path, else (or for a file handed to the process, KTHandedFile) over the file
/// opened by its bytes, its format told by its content. A file that cannot be opened gives a reader
/// that reads nothing.
///
/// Threading: as a QImageReader; one thread at a time.
class KTPathImageReader
{
public:
    explicit KTPathImageReader(const QString &path);
    KTPathImageReader(const KTPathImageReader &) = delete;
    KTPathImageReader &operator=(const KTPathImageReader &) = delete;

    QImageReader &reader() { return m_reader; }

    /// Points `reader` at the file at `path` as above; `file` keeps a file opened by its bytes
    /// (null for a plain path) and must outlive the reader's use of it.
    static void setPath(QImageReader &reader, std::unique_ptr<QIODevice> &file, const QString &path);

private:
    std::unique_ptr<QIODevice> m_file;
    QImageReader m_reader; // last, so that it lets go before the file goes
};
