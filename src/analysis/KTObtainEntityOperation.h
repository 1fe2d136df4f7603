#pragma once

#include "KTEntity.h"
#include "KTOperationQueue.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

/// Loads one entity from its file, or makes it from its image, on the shared operation queue,
/// then hands it to every registered callback on the main thread. A made entity is handed over
/// before its file is written: the run writes it after posting the delivery (or has an operation
/// of its own write it, see setFileQueue()), so the file may appear only after the callbacks ran. Any number
/// of callbacks share the one run; its queue priority follows what its callbacks want (see Want). An
/// operation whose last callback is withdrawn before it started is cancelled: nobody waits for it any more.
///
/// Threading: made and driven on the main thread (callbacks, priorities, delivery); only the
/// loading, making and writing run on a queue thread. The queue thread posts the delivery to
/// the main queue and does not wait for it. An operation cancelled before it started never runs
/// and never calls back.
class KTObtainEntityOperation : public std::enable_shared_from_this<KTObtainEntityOperation>
{
public:
    using Callback = std::function<void(const std::shared_ptr<KTEntity> &)>;

    /// What a callback's view wants of the entity, from the most to the least pressing.
    enum class Want
    {
        /// A view on screen shows it (an active callback): the queue's normal priority, high
        /// for a load from the file.
        Shown,
        /// A view will soon show it (the pages around a grid's visible area): low priority, and
        /// the entity enters the memory cache at delivery, where the view will find it.
        Soon,
        /// Only hidden views want it (an inactive callback): very low priority, and the entity
        /// does not enter the memory cache.
        Hidden,
    };

    /// `knownOnFile` says that a file is known to be at `entityPath` (the caller's knowledge: the
    /// main thread looks at no file, which a busy disk held for up to 90 ms), for the priority; the
    /// run tries the file before it makes the entity either way.
    static std::shared_ptr<KTObtainEntityOperation> initWithImageAtPath(QString imagePath, QString entityPath,
                                                                        KTEntityClass entityClass,
                                                                        QVariantMap additionalParameters,
                                                                        bool knownOnFile);

    const QString &imagePath() const { return m_imagePath; }
    const QString &entityPath() const { return m_entityPath; }
    const QVariantMap &params() const { return m_params; }
    /// Known to be on file, until the run found it is not.
    bool isLoadFromFile() const { return m_loadFromFile; }

    /// The queue operation that runs this one; add it to a queue once.
    const std::shared_ptr<KTOperation> &queueOperation() const { return m_queueOperation; }

    /// Registers `callback` (null for none: a prefetch) wanting `want` and returns its new
    /// identifier.
    QString addCallback(Callback callback, Want want = Want::Shown);
    /// Unknown identifiers (a token of an older operation under the same key) are ignored.
    /// Withdrawing the last callback of an operation that has not started cancels it.
    void removeCallbackWithID(const QString &callbackID);
    /// Marks the callback Shown (activate) or Hidden (deactivate).
    void activateCallbackWithID(const QString &callbackID);
    void deactivateCallbackWithID(const QString &callbackID);
    /// True while at least one callback is Shown.
    bool isActive() const;
    /// True while at least one callback is Shown or Soon: the entity is wanted in the cache.
    bool isWanted() const;
    int callbackCount() const { return int(m_callbacks.size()); }

    /// Runs on the main thread after the callbacks, only when the operation is wanted then.
    void setCompletionCallback(Callback callback) { m_completionCallback = std::move(callback); }
    /// Runs once on the main thread when the operation is over: after its delivery, or when it
    /// was cancelled before it ran. Set before the operation is queued.
    void setEndCallback(std::function<void()> callback) { m_endCallback = std::move(callback); }

    /// Tells, on the queue thread, whether the image's file is still the one the entity was made
    /// from: a made entity is written only while it is, and its file goes again when the image's
    /// file changed while it was written. Empty: always. Set before the operation is queued.
    void setImageFileCheck(std::function<bool()> check) { m_imageFileIsCurrent = std::move(check); }

    /// Has a made entity's file written by an operation of its own on `queue`, at the lowest
    /// priority, instead of by the run: behind every entity a view waits for (encoding a preview's
    /// JPEG takes a core for tens of milliseconds). Set before the operation is queued; the file
    /// operation is on the queue before the run ends. While kQueuedFilesLimit files or
    /// kQueuedFileBytesLimit bytes of their entities wait to be written (of every operation), the
    /// run writes its file itself: on a busy machine the writes at the lowest priority never ran,
    /// and the pictures they held grew without bound.
    void setFileQueue(KTOperationQueue *queue) { m_fileQueue = queue; }
    /// Told, on a queue thread, the entity file's path once a made entity's file is written. Set
    /// before the operation is queued.
    void setFileWrittenCallback(std::function<void(const QString &)> callback)
    {
        m_fileWritten = std::move(callback);
    }

    static constexpr int kQueuedFilesLimit = 32;
    static constexpr qint64 kQueuedFileBytesLimit = 16'000'000;
    /// The files queued to be written and not written yet, of every operation. Any thread.
    static int queuedFiles();

    /// True once the run has begun on the queue.
    bool hasStarted() const { return m_started; }
    /// True when the run began as work made ahead of the views (it holds a place in its queue
    /// until its delivery has run).
    bool startedAhead() const { return m_startedAhead; }
    /// True once the delivery has run on the main thread.
    bool hasDelivered() const { return m_delivered; }
    bool isCancelled() const { return m_queueOperation->isCancelled(); }

    /// The entity of the entity file; null when there is none. Blocks; not on the main thread.
    std::shared_ptr<KTEntity> loadEntity() const;
    /// The entity made from the image; null when the image gives none. Blocks; not on main.
    std::shared_ptr<KTEntity> createEntity() const;

private:
    KTObtainEntityOperation(QString imagePath, QString entityPath, KTEntityClass entityClass,
                            QVariantMap additionalParameters, bool knownOnFile);
    void main();
    void deliver(const std::shared_ptr<KTEntity> &entity);
    void writeFile(const KTEntity &entity) const;
    void end();
    void setCallbackWant(const QString &callbackID, Want want);
    void adjustPriority();

    /// The files queued to be written, of every operation.
    struct QueuedFiles
    {
        std::mutex mutex;
        int count = 0;
        qint64 held = 0;
        /// Counts a file of `bytes` in, unless that would pass a limit.
        bool tryHold(qint64 bytes);
        void release(qint64 bytes);
    };
    static QueuedFiles s_queuedFiles;

    QString m_imagePath;
    QString m_entityPath;
    KTEntityClass m_entityClass;
    QVariantMap m_params;
    std::atomic<bool> m_loadFromFile;
    std::function<bool()> m_imageFileIsCurrent;
    KTOperationQueue *m_fileQueue = nullptr;
    std::function<void(const QString &)> m_fileWritten;
    std::shared_ptr<KTOperation> m_queueOperation;
    QHash<QString, Callback> m_callbacks;
    QHash<QString, Want> m_callbacksActiveStatuses;
    Callback m_completionCallback;
    std::function<void()> m_endCallback;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_startedAhead{false};
    bool m_delivered = false;
};
