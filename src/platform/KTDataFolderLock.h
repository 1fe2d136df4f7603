#pragma once

#include <QString>

#include <optional>

/// Keeps one process on a data folder (the session store and its caches) for as long as it
/// lives: an exclusive lock on a file in the folder. The lock is the kernel's (flock), so it ends
/// with its process however that ends, and a lock left by a killed process is simply taken. The
/// file also names the holder and how a later start can reach it (`contact`, the name of the
/// holder's socket for later starts), so that a start that finds the folder taken can hand its
/// folders over.
///
/// Threading: one thread at a time; the lock belongs to the process, not to a thread.
class KTDataFolderLock
{
public:
    /// The file in the data folder that carries the lock.
    static constexpr const char *kFileName = "Vireoscope.lock";

    /// Who holds the folder, as the holder wrote it.
    struct Holder
    {
        qint64 pid = 0;
        QString hostName;
        QString contact;
    };

    enum class Result
    {
        Locked,
        /// Another live process holds it: see holder().
        HeldElsewhere,
        /// The lock file could not be made or locked: see errorString().
        Failed,
    };

    explicit KTDataFolderLock(QString folder);
    /// Releases the lock.
    ~KTDataFolderLock();
    KTDataFolderLock(const KTDataFolderLock &) = delete;
    KTDataFolderLock &operator=(const KTDataFolderLock &) = delete;

    /// Takes the folder (made when missing) and writes this process and `contact` into the lock
    /// file. Never blocks on the holder.
    Result tryLock(const QString &contact);
    bool isLocked() const { return m_fd >= 0; }
    void unlock();

    /// After HeldElsewhere: what the holder wrote; nothing when it could not be read (the holder
    /// is still writing it, or wrote nothing).
    const std::optional<Holder> &holder() const { return m_holder; }
    QString errorString() const { return m_error; }
    QString filePath() const;

private:
    std::optional<Holder> readHolder() const;

    QString m_folder;
    int m_fd = -1;
    std::optional<Holder> m_holder;
    QString m_error;
};
