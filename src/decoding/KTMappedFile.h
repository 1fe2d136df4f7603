#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

class KTMappedFileGuard;

/// The bytes of a file mapped read-only whole, for a library that reads a file from memory
/// (LibRaw's buffer, Exiv2's memory input): opened by its bytes' name, or handed to the process
/// (KTFileName::openDescriptor), and guarded (KTMappedFileGuard), so that a file another program
/// cuts short while it is read reads zeros past its new end instead of ending the process with a
/// bus error, and hasFaulted() tells that what was read is not the file's. When no more mappings
/// can be guarded, the file is read into memory instead.
///
/// Threading: one thread at a time; each object maps the file itself.
class KTMappedFile
{
public:
    /// Maps the file at `path`; isOpen() is false when it cannot be opened or read, or is empty.
    explicit KTMappedFile(const QString &path);
    ~KTMappedFile();
    KTMappedFile(const KTMappedFile &) = delete;
    KTMappedFile &operator=(const KTMappedFile &) = delete;

    bool isOpen() const { return m_data != nullptr; }
    const uchar *data() const { return m_data; }
    /// The file's size when it was mapped.
    qint64 size() const { return m_size; }
    /// Whether a read of the mapping met the file cut short.
    bool hasFaulted() const;

private:
    const uchar *m_data = nullptr;
    qint64 m_size = 0;
    void *m_mapping = nullptr;
    std::unique_ptr<KTMappedFileGuard> m_guard;
    /// The file read whole, when it could not be mapped under a guard.
    QByteArray m_read;
};
