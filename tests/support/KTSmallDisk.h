#pragma once

#include <QString>

/// A small file system of a test's own (a tmpfs mounted on a temporary folder), to make a disk
/// full or read-only under the code that writes to it. Mounting needs the right to mount (root in
/// the test machine); isMounted() is false where it is refused, and the test takes another way.
/// Unmounted when destroyed (lazily, so that files still open do not keep it).
///
/// Threading: one thread.
class KTSmallDisk
{
public:
    /// Mounts `bytes` of tmpfs on a new temporary folder.
    explicit KTSmallDisk(qint64 bytes);
    ~KTSmallDisk();
    KTSmallDisk(const KTSmallDisk &) = delete;
    KTSmallDisk &operator=(const KTSmallDisk &) = delete;

    bool isMounted() const { return m_mounted; }
    /// Why it could not be mounted.
    QString error() const { return m_error; }
    QString path() const { return m_path; }

    /// Fills every free byte with a file of its own ("filler"); false when it could not write.
    bool fill();
    /// Removes the filler.
    void makeRoom();
    /// Remounts read-only (true) or writable (false).
    bool setReadOnly(bool readOnly);

private:
    QString m_path;
    bool m_mounted = false;
    QString m_error;
};
