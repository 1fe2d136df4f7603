#pragma once

#include "KTNotificationCenter.h"
#include "VDKQueue.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <memory>

class KTImageMO;
class KTImageStorage;
class KTSerialQueue;

/// Reads again the session's images whose files changed on disk: another photo saved under the
/// same name, an edit saved in place, a modification time touched. Such a file is seen two ways:
/// the folder watcher (VDKQueue) watches every folder that holds an image of the session, and a
/// change in one has its images' files checked; and the file-existence monitor compares the files
/// of the images views show with their records (KTFileExistenceMonitor::imageFilesChanged). A
/// file differs when its size, modification time or file number is not its record's.
///
/// Reading an image again: the file's attributes are read anew (size, dates, shooting time,
/// exposure, file number) and what was made from the old file is forgotten (the session hooks'
/// forgetImageFilesOnDisk and forgetImageFilesInMemory: thumbnails, focused regions, signatures);
/// the records take the new values and "ImageFilesChanged" is posted (a new file that the import
/// would refuse, KTImageFileCheck::importedFileProblem, is also listed in the missing-images sheet
/// with why, and no decode reads more of it than its headers), so that every view showing
/// one of them reads it again; then the time groups are made again and, when one of the images is
/// undecided, the similar groups are searched again with the session's accuracy and time range.
///
/// Threading: main thread only. Files are read, and the folders' watches added and removed, on the
/// object's own serial queue; the answers come back through the main queue and are dropped for
/// records that are gone or moved meanwhile.
/// Destroying it waits for the file work on its way.
class KTImageFileChanges : public QObject, private VDKQueueDelegate
{
    Q_OBJECT
public:
    /// The time a folder's change waits for more before its files are checked: a copy writes a
    /// file in many steps.
    static constexpr int kFolderSettleMs = 300;
    /// The time the watched folders wait for more changes of the catalogue's images: a load
    /// reaches the main context in many slices.
    static constexpr int kWatchUpdateMs = 250;

    explicit KTImageFileChanges(KTImageStorage &storage);
    ~KTImageFileChanges() override;

    /// Compares the files of `images` (records of the catalogue's main context) with their
    /// records, off the main thread, and reads again those that differ. Returns at once.
    void checkImages(const QList<KTImageMO *> &images);
    /// Reads `images` again, as above. Returns at once; "ImageFilesChanged" tells when the
    /// records hold the files' new values. An image already being read again is not read twice.
    void reloadImages(const QList<KTImageMO *> &images);

    /// Watches the folders of the session's images now, instead of shortly after the catalogue's
    /// images changed. Returns once the paths are read: the watches are added on the file queue,
    /// and foldersWatched() tells when they are in place.
    void updateWatchedFolders();
    /// The folders watched for changes of their images' files, as the last update left them.
    QStringList watchedFolders() const;

signals:
    /// An update of the watched folders is done (watchedFolders()).
    void foldersWatched();
    /// The records of `count` images hold their files' new values, and "ImageFilesChanged" was
    /// posted for them.
    void imagesReloaded(int count);

private:
    void VDKQueue(::VDKQueue *queue, const QString &notification, const QString &path) override;
    void scheduleWatchUpdate();
    void checkChangedFolders();
    bool isOfThisCatalogue(const KTImageMO *image) const;

    KTImageStorage &m_storage;
    std::unique_ptr<::VDKQueue> m_watcher;
    QSet<QString> m_watchedFolders;
    QSet<QString> m_changedFolders;
    /// The folders watched, as the file queue keeps them: only its jobs read and write it.
    std::shared_ptr<QSet<QString>> m_queueWatchedFolders = std::make_shared<QSet<QString>>();
    QTimer m_folderTimer;
    QTimer m_watchTimer;
    KTObserverToken m_imagesObserver;
    KTObserverToken m_groupingObserver;
    /// An image read again is undecided: the similar groups are searched once the time groups are
    /// made again.
    bool m_searchAfterGrouping = false;
    /// The uuids of the images being read again.
    QSet<QString> m_reloading;
    // Last, so that the file work on its way ends before the state above goes.
    std::unique_ptr<KTSerialQueue> m_queue;
};
