/*
 * Sets up the viewer tests' world: a storage in a temporary folder, records for files written into
 * it, the services views are built with, a decoder that can be held behind a gate, and
 * file-property reads that run at once or wait until released. The gate is a promise whose shared
 * future decoder calls wait on. The destructor opens every gate and then drains the main queue, so
 * no work stays blocked when members go away.
 */
#include "KTViewerFixture.h"

#include "KTCatalogModel.h"
#include "KTDecodingFixtures.h"
#include "KTFilesManager.h"
#include "KTImageMO.h"
#include "KTImageUtils.h"
#include "KTImageView.h"
#include "KTTestSupport.h"
#include "KTThumbnailEntity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <utility>

KTImageViewServices::Decoder KTGatedDecoder::decoder()
{
    // The lambda keeps the state alive through its shared_ptr, so a view holding the decoder needs
    // nothing else from the fixture.
    return [state = m_state](const QString &path, KTColours colours) {
        ++state->calls;
        // The future is copied under the lock and waited on outside it, since waiting while locked
        // would block open(). A call waiting at the gate has already been counted.
        std::shared_future<void> opened;
        {
            std::lock_guard lock(state->mutex);
            opened = state->opened;
        }
        if (opened.valid())
            opened.wait();
        // fails is read after the gate opens, so setFails called between close and open applies to
        // the calls already waiting.
        return state->fails.load() ? QImage() : KTImageUtils::imageFromRawQuick(path, colours);
    };
}

void KTGatedDecoder::close()
{
    std::lock_guard lock(m_state->mutex);
    // Closing twice keeps the first gate, so one open releases every waiting call.
    if (m_state->gate)
        return;
    m_state->gate = std::make_shared<std::promise<void>>();
    m_state->opened = m_state->gate->get_future().share();
}

void KTGatedDecoder::open()
{
    std::lock_guard lock(m_state->mutex);
    if (!m_state->gate)
        return;
    // set_value wakes all waiters. Clearing opened lets later calls skip the wait.
    m_state->gate->set_value();
    m_state->gate.reset();
    m_state->opened = {};
}

// dir is declared before storage and storage before context, so the folder exists before the
// storage paths are built from it.
KTViewerFixture::KTViewerFixture()
    : storage({dir.filePath(QStringLiteral("app")), dir.filePath(QStringLiteral("old"))}),
      context(storage.managedObjectContext())
{
    // The entities and focused-regions caches live in the application-support folder.
    QDir().mkpath(KTFilesManager::sharedManager().applicationFilesDirectoryPath());
}

KTViewerFixture::~KTViewerFixture()
{
    // Opening every gate lets any blocked work finish before the members it uses are destroyed.
    decoder.open();
    m_thumbnailQueue.open();
    m_regionsQueue.open();
    // Deliveries already posted find their views gone (they hold them weakly).
    drainMainQueue();
}

KTImageMO *KTViewerFixture::recordForFile(const QString &name, const QByteArray &bytes)
{
    // The record takes the name without its extension ("bar.jpg" gives "bar"), an ID from a
    // counter starting at 1000, and the byte count as its size.
    const QString path = dir.filePath(name);
    EXPECT_TRUE(writeFileBytes(path, bytes));
    auto *record = context->insert<KTImageMO>(kImageEntityName);
    record->setPath(path);
    record->setName(QFileInfo(path).completeBaseName());
    record->setImageID(m_nextImageID++);
    record->setSize(quint64(bytes.size()));
    // Reported as inserted, as the catalogue's own records are by the time a view shows them.
    context->processPendingChanges();
    return record;
}

KTImageMO *KTViewerFixture::imageRecord(const QString &name, QSize size, int orientation)
{
    return recordForFile(name, makeJpegWithExif(makePhotoLikeImage(size), orientation));
}

KTImageMO *KTViewerFixture::cameraRecord(const QString &name, const KTExifFields &exif)
{
    const QString path = dir.filePath(name);
    // The written file is read back so recordForFile writes the same bytes again and records their
    // count as the size.
    EXPECT_TRUE(writeJpegWithExif(path, exif, QSize(640, 480)));
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return recordForFile(name, file.readAll());
}

KTImageMO *KTViewerFixture::dngRecord(const QString &name)
{
    const QString path = dir.filePath(name);
    EXPECT_TRUE(writeTinyDng(path));
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return recordForFile(name, file.readAll());
}

KTImageMO *KTViewerFixture::brokenRecord(const QString &name)
{
    // 4096 bytes of 'x' are no image format, so decoding them fails.
    return recordForFile(name, QByteArray(4096, 'x'));
}

KTImageViewServices KTViewerFixture::services()
{
    KTImageViewServices services;
    services.entitiesManager = &entities;
    services.focusedRegionsManager = &regions;
    services.storage = &storage;
    services.decoder = decoder.decoder();
    services.scheduler = clock.scheduler();
    // Files are read at once unless held: the views then have their documents' properties when
    // they show a record.
    services.worker = [this](std::function<void()> work, std::function<void()> then) {
        // While held, each read and its follow-up are kept as a pair in arrival order.
        if (m_holdsProperties) {
            m_heldProperties.emplace_back(std::move(work), std::move(then));
            return;
        }
        work();
        then();
    };
    return services;
}

void KTViewerFixture::releaseProperties()
{
    m_holdsProperties = false;
    // std::exchange empties the list before any work runs, and holding is already off, so reads
    // started during release run at once rather than being queued.
    for (auto &[work, then] : std::exchange(m_heldProperties, {})) {
        work();
        then();
    }
}

std::unique_ptr<KTImageView> KTViewerFixture::makeView(QSize size)
{
    auto view = std::make_unique<KTImageView>(services());
    view->resize(size);
    view->show();
    return view;
}

QString KTViewerFixture::thumbnailKey(KTImageMO *record, double size)
{
    // The key is built like the entities manager's own keys, from the thumbnail entity class, the
    // record's uuid and the size parameter.
    return KTEntitiesManager::keyForEntityOfClass(KTEntityClass::of<KTThumbnailEntity>(), record->uuid(),
                                                  {{kThumbnailSizeKey, size}});
}

bool KTViewerFixture::thumbnailRequested(KTImageMO *record, double size) const
{
    // True when the entities manager has an operation under that key.
    return entities.operations().contains(thumbnailKey(record, size));
}
