#include "KTObtainEntityOperation.h"

#include "KTDispatch.h"
#include "KTFileName.h"

#include <utility>

#include <unistd.h>

KTObtainEntityOperation::QueuedFiles KTObtainEntityOperation::s_queuedFiles;

bool KTObtainEntityOperation::QueuedFiles::tryHold(qint64 bytes)
{
    std::lock_guard lock(mutex);
    if (count >= kQueuedFilesLimit || held + bytes > kQueuedFileBytesLimit)
        return false;
    ++count;
    held += bytes;
    return true;
}

void KTObtainEntityOperation::QueuedFiles::release(qint64 bytes)
{
    std::lock_guard lock(mutex);
    --count;
    held -= bytes;
}

int KTObtainEntityOperation::queuedFiles()
{
    std::lock_guard lock(s_queuedFiles.mutex);
    return s_queuedFiles.count;
}

KTObtainEntityOperation::KTObtainEntityOperation(QString imagePath, QString entityPath,
                                                 KTEntityClass entityClass, QVariantMap additionalParameters,
                                                 bool knownOnFile)
    : m_imagePath(std::move(imagePath)), m_entityPath(std::move(entityPath)),
      m_entityClass(std::move(entityClass)), m_params(std::move(additionalParameters)),
      m_loadFromFile(knownOnFile)
{}

std::shared_ptr<KTObtainEntityOperation>
KTObtainEntityOperation::initWithImageAtPath(QString imagePath, QString entityPath, KTEntityClass entityClass,
                                             QVariantMap additionalParameters, bool knownOnFile)
{
    std::shared_ptr<KTObtainEntityOperation> operation(
        new KTObtainEntityOperation(std::move(imagePath), std::move(entityPath), std::move(entityClass),
                                    std::move(additionalParameters), knownOnFile));
    // The body holds the operation weakly: the queue operation belongs to it, and an operation
    // whose owner dropped it has nobody left to deliver to.
    operation->m_queueOperation =
        std::make_shared<KTOperation>([weak = std::weak_ptr(operation)](const KTOperation &) {
            if (auto self = weak.lock())
                self->main();
        });
    // A body that never ran delivers nothing: the end is posted from here instead.
    operation->m_queueOperation->setCompletionBlock([weak = std::weak_ptr(operation)] {
        auto self = weak.lock();
        if (self && !self->m_started)
            postToMain([self] { self->end(); });
    });
    return operation;
}

QString KTObtainEntityOperation::addCallback(Callback callback, Want want)
{
    Q_ASSERT(isMainThread());
    // Unique in the process, so a token kept from an older operation under the same key never
    // names a callback of a newer one; counted on the main thread.
    static quint64 lastNumber = 0;
    const QString identifier = QString::number(++lastNumber);
    m_callbacks.insert(identifier, std::move(callback));
    m_callbacksActiveStatuses.insert(identifier, want);
    adjustPriority();
    return identifier;
}

void KTObtainEntityOperation::removeCallbackWithID(const QString &callbackID)
{
    Q_ASSERT(isMainThread());
    if (m_callbacks.remove(callbackID) == 0)
        return;
    m_callbacksActiveStatuses.remove(callbackID);
    // Nobody waits for it any more: a run not started yet would only use a thread that the
    // thumbnails on screen need (a grid scrolled through a large session leaves thousands).
    if (m_callbacks.isEmpty() && !m_started && !m_delivered) {
        m_queueOperation->cancel();
        return;
    }
    adjustPriority();
}

void KTObtainEntityOperation::activateCallbackWithID(const QString &callbackID)
{
    setCallbackWant(callbackID, Want::Shown);
}

void KTObtainEntityOperation::deactivateCallbackWithID(const QString &callbackID)
{
    setCallbackWant(callbackID, Want::Hidden);
}

void KTObtainEntityOperation::setCallbackWant(const QString &callbackID, Want want)
{
    Q_ASSERT(isMainThread());
    auto it = m_callbacksActiveStatuses.find(callbackID);
    if (it == m_callbacksActiveStatuses.end())
        return;
    it.value() = want;
    adjustPriority();
}

bool KTObtainEntityOperation::isActive() const
{
    for (Want want : m_callbacksActiveStatuses) {
        if (want == Want::Shown)
            return true;
    }
    return false;
}

bool KTObtainEntityOperation::isWanted() const
{
    for (Want want : m_callbacksActiveStatuses) {
        if (want != Want::Hidden)
            return true;
    }
    return false;
}

void KTObtainEntityOperation::adjustPriority()
{
    KTOperation::Priority priority = KTOperation::Priority::VeryLow;
    if (isActive())
        priority = m_loadFromFile ? KTOperation::Priority::High : KTOperation::Priority::Normal;
    else if (isWanted())
        priority = KTOperation::Priority::Low;
    m_queueOperation->setQueuePriority(priority);
}

std::shared_ptr<KTEntity> KTObtainEntityOperation::loadEntity() const
{
    return m_entityClass.load(m_entityPath);
}

std::shared_ptr<KTEntity> KTObtainEntityOperation::createEntity() const
{
    return m_entityClass.create(m_imagePath, m_params);
}

void KTObtainEntityOperation::main()
{
    m_started = true;
    // Work made ahead holds its place in the queue until the main thread has taken its entity, so
    // a main thread short of time has more made ahead only as it takes what was.
    const std::shared_ptr<KTAheadPlace> place = m_queueOperation->aheadPlace();
    m_startedAhead = place != nullptr;
    // A file not known to be there may be one an earlier run wrote: it is tried too (a missing
    // one costs an open here, off the main thread).
    std::shared_ptr<KTEntity> entity = loadEntity();
    if (entity) {
        if (place)
            place->holdBytes(entity->cost());
        postToMain([self = shared_from_this(), entity, place] { self->deliver(entity); });
        return;
    }
    m_loadFromFile = false;
    entity = createEntity();
    if (entity && place)
        place->holdBytes(entity->cost());
    // The views wait for the picture, not for its file: the file is encoded and written after.
    postToMain([self = shared_from_this(), entity, place] { self->deliver(entity); });
    if (!entity)
        return;
    // The files waiting to be written hold their pictures: past the limit this run writes its
    // own, and makes nothing more meanwhile.
    const qint64 bytes = entity->cost();
    if (m_fileQueue && s_queuedFiles.tryHold(bytes)) {
        // Counted out when the operation goes, also when it was cancelled before it wrote.
        const std::shared_ptr<void> counted(nullptr, [bytes](void *) { s_queuedFiles.release(bytes); });
        m_fileQueue->addOperationWithBlock(
            [self = shared_from_this(), entity, counted](const KTOperation &) { self->writeFile(*entity); },
            KTOperation::Priority::VeryLow);
        return;
    }
    writeFile(*entity);
}

void KTObtainEntityOperation::writeFile(const KTEntity &entity) const
{
    const auto imageFileIsCurrent = [this] { return !m_imageFileIsCurrent || m_imageFileIsCurrent(); };
    if (!imageFileIsCurrent())
        return;
    const bool written = entity.writeToFile(m_entityPath);
    // The image's file changed meanwhile: the entity may show the old one, and the entity files of
    // the image may have been deleted before this one was written.
    if (!imageFileIsCurrent()) {
        ::unlink(KTFileName::encode(m_entityPath).constData());
        return;
    }
    if (written && m_fileWritten)
        m_fileWritten(m_entityPath);
}

void KTObtainEntityOperation::deliver(const std::shared_ptr<KTEntity> &entity)
{
    m_delivered = true;
    // A callback may withdraw others while it runs; the ones registered now are all called.
    const QHash<QString, Callback> callbacks = m_callbacks;
    for (const Callback &callback : callbacks) {
        if (callback)
            callback(entity);
    }
    if (isWanted() && m_completionCallback)
        m_completionCallback(entity);
    end();
}

void KTObtainEntityOperation::end()
{
    if (auto callback = std::exchange(m_endCallback, nullptr))
        callback();
}
