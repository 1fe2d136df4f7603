#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

/// The bytes of an image, in a file or in memory, read where they are asked for. A file is read
/// with reads, never mapped: another program may truncate it and write it again while it is read
/// (cp does, and so does an editor saving over a photo), and a read then comes back short or with
/// the new bytes, where a mapping would end the process with a bus error.
///
/// Threading: one thread at a time; each object opens the file itself.
class KTImageBytes
{
public:
    /// The file at `path` (a name of any bytes, KTFileName); isOpen() is false when it cannot be
    /// opened.
    explicit KTImageBytes(const QString &path);
    /// `data` itself (shared, not copied).
    explicit KTImageBytes(const QByteArray &data);
    ~KTImageBytes();
    KTImageBytes(const KTImageBytes &) = delete;
    KTImageBytes &operator=(const KTImageBytes &) = delete;

    bool isOpen() const { return m_fd >= 0 || m_inMemory; }
    bool isInMemory() const { return m_inMemory; }
    /// The file's path; empty for bytes in memory.
    const QString &path() const { return m_path; }
    /// The bytes in memory; empty for a file.
    const QByteArray &data() const { return m_data; }
    /// The size: a file's when it was opened.
    qint64 size() const { return m_size; }

    /// Up to `length` bytes from `offset` into `into`: how many were read, fewer at the end (or
    /// where the file has become shorter) and 0 after an error.
    qint64 read(qint64 offset, char *into, qint64 length) const;
    /// The same as a byte array, which holds what was read.
    QByteArray read(qint64 offset, qint64 length) const;
    /// Every byte: a file read whole. Empty when it could not be read to the size it had when it
    /// was opened (it was cut meanwhile).
    QByteArray readAll() const;

private:
    QString m_path;
    QByteArray m_data;
    int m_fd = -1;
    bool m_inMemory = false;
    qint64 m_size = 0;
};
