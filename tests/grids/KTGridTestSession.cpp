/*
 * Sets up a catalogue in a temporary folder and the grids' services for one test: the constructor
 * builds storage, then one thumbnail queue (a gated one, or a plain one that runs two operations
 * at once), then the entities and focused-regions managers on that queue, and last the scope that
 * points the grids at them. Photos are either written as real JPEG files and inserted as records,
 * or made as records only, with one shared thumbnail already in the entities cache. Teardown runs
 * in the reverse order and lets queued work finish before the managers go.
 */
#include "KTGridTestSession.h"

#include "KTCatalogModel.h"
#include "KTEntitiesManager.h"
#include "KTFocusedRegionsManager.h"
#include "KTGatedQueue.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTObjectContext.h"
#include "KTTestSupport.h"
#include "KTThumbnailEntity.h"

#include <QBuffer>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

KTGridTestSession::KTGridTestSession(Thumbnails thumbnails)
{
    m_storage = std::make_unique<KTImageStorage>(KTImageStorage::Locations{
        m_dir.filePath(QStringLiteral("app")), m_dir.filePath(QStringLiteral("old"))});
    // Every later method dereferences this context, so a missing one is reported here first.
    EXPECT_NE(m_storage->managedObjectContext(), nullptr);
    KTOperationQueue *queue = nullptr;
    if (thumbnails == Thumbnails::Gated) {
        m_gate = std::make_unique<KTGatedQueue>();
        queue = &m_gate->queue;
    } else {
        m_queue = std::make_unique<KTOperationQueue>();
        m_queue->setMaxConcurrentOperationCount(2);
        queue = m_queue.get();
    }
    m_entities = std::make_unique<KTEntitiesManager>(*queue);
    m_focusedRegions = std::make_unique<KTFocusedRegionsManager>(*queue);
    // Made last, once everything it points to exists; the destructor resets it first.
    m_scope =
        std::make_unique<KTGridServices::Scope>(m_entities.get(), m_focusedRegions.get(), m_storage.get());
}

KTGridTestSession::~KTGridTestSession()
{
    // The scope goes first, so the grids stop reaching the managers; a gate is opened because
    // otherwise its held work could never finish and the wait below would fail.
    m_scope.reset();
    if (m_gate)
        m_gate->open();
    // Work still queued finishes before its managers go; its deliveries then find nobody.
    waitForThumbnailWork();
    m_focusedRegions.reset();
    m_entities.reset();
}

KTImageMO *KTGridTestSession::addImage(const QString &name, const QColor &color, QSize size)
{
    const QString path = QDir(m_dir.path()).filePath(name + QStringLiteral(".jpg"));
    QImage pixels(size, QImage::Format_RGB32);
    pixels.fill(color);
    EXPECT_TRUE(pixels.save(path, "JPG", 95)) << path.toStdString();
    auto *record = m_storage->managedObjectContext()->insert<KTImageMO>(kImageEntityName);
    record->setPath(path);
    record->setName(name);
    // Processing the changes here means the caller gets a record whose insertion has already been
    // handled.
    m_storage->processPendingChanges();
    return record;
}

QList<KTImageMO *> KTGridTestSession::addImages(int count, const QString &prefix)
{
    static const QColor colours[] = {QColor(200, 60, 50), QColor(60, 160, 70), QColor(50, 90, 200),
                                     QColor(220, 200, 60), QColor(150, 150, 150)};
    QList<KTImageMO *> records;
    for (int i = 0; i < count; ++i)
        records.append(addImage(prefix + QString::number(i + 1).rightJustified(4, QLatin1Char('0')),
                                colours[i % std::size(colours)]));
    return records;
}

QList<KTImageMO *> KTGridTestSession::addRecords(int count, const QString &prefix)
{
    QImage picture(100, 67, QImage::Format_RGB32);
    picture.fill(QColor(90, 110, 130));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG");
    const auto thumbnail = std::make_shared<KTThumbnailEntity>(jpeg, kMinThumbnailSize);
    const KTEntityClass thumbnailClass = KTEntityClass::of<KTThumbnailEntity>();
    // The cache limit is raised to at least count + 2000 and is never lowered by this line.
    m_entities->entitiesCache().setCountLimit(
        std::max(m_entities->entitiesCache().countLimit(), count + 2000));

    QList<KTImageMO *> records;
    KTObjectContext &context = *m_storage->managedObjectContext();
    for (int i = 0; i < count; ++i) {
        auto *record = context.insert<KTImageMO>(kImageEntityName);
        // Five digits here, so the default prefix gives "REC_00001".
        const QString name = prefix + QString::number(i + 1).rightJustified(5, QLatin1Char('0'));
        record->setPath(QDir(m_dir.path()).filePath(name + QStringLiteral(".jpg")));
        record->setName(name);
        // Each record gets its own key, from the thumbnail class, its uuid and the minimal size,
        // but all keys share one thumbnail object.
        m_entities->entitiesCache().setObject(
            KTEntitiesManager::keyForEntityOfClass(thumbnailClass, record->uuid(),
                                                   {{kThumbnailSizeKey, kMinThumbnailSize}}),
            thumbnail);
        records.append(record);
    }
    m_storage->processPendingChanges();
    return records;
}

void KTGridTestSession::cacheThumbnails(const QList<KTImageMO *> &records)
{
    // Counts requests whose delivery has not come yet. Every delivery decrements it through the
    // reference, so the wait below must end before this frame goes.
    int pending = 0;
    for (KTImageMO *record : records) {
        ++pending;
        const auto token = m_entities->obtainEntityOfClass<KTThumbnailEntity>(
            record->uuid(), record->path(), {{kThumbnailSizeKey, kMinThumbnailSize}},
            [&pending](const std::shared_ptr<KTThumbnailEntity> &) { --pending; });
        Q_UNUSED(token);
    }
    EXPECT_TRUE(waitUntil([&] { return pending == 0; }));
}

void KTGridTestSession::waitForThumbnailWork()
{
    // Uses the gated queue when there is one, else the plain queue.
    KTOperationQueue &queue = m_gate ? m_gate->queue : *m_queue;
    EXPECT_TRUE(waitUntil([&] { return queue.operationCount() == 0; }));
    // Deliveries posted to the main thread can still be pending once the queue is empty, so they
    // are run here.
    drainMainQueue();
}

KTOperationQueue &KTGridTestSession::queue() const
{
    return m_gate ? m_gate->queue : *m_queue;
}

void KTGridTestSession::openThumbnails()
{
    if (m_gate)
        m_gate->open();
}

QColor centreColor(const QImage &image)
{
    // For the default 90 by 60 image this reads the pixel at (45, 30).
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

bool isNear(const QColor &a, const QColor &b, int tolerance)
{
    // With tolerance 24, (200, 60, 50) and (210, 40, 50) are near; an invalid colour is never near
    // anything.
    return a.isValid() && b.isValid() && std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance && std::abs(a.blue() - b.blue()) <= tolerance;
}
