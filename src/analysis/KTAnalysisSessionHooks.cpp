#include "KTAnalysisSessionHooks.h"

#include "KTCatalogNotifications.h"
#include "KTDispatch.h"
#include "KTEntitiesManager.h"
#include "KTFileName.h"
#include "KTFilesManager.h"
#include "KTFocusedRegionsManager.h"
#include "KTImageFileCheck.h"
#include "KTImageHashesManager.h"
#include "KTImageStorage.h"
#include "KTNotificationCenter.h"
#include "KTSimilarFinder.h"
#include "KTThumbnailEntity.h"

#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

void KTAnalysisSessionHooks::install(KTImageStorage &storage)
{
    KTSessionHooks hooks = storage.sessionHooks();
    hooks.resetSimilarFinder = [] {
        // reset() only queues the work on the finder's own queue, so the main thread never waits.
        KTSimilarFinder::sharedInstance().reset();
        // Entity keys carry the records' uuids, new every session: the thumbnails a cleared
        // session left in memory would never be asked for again.
        KTEntitiesManager::sharedManager().entitiesCache().removeAllObjects();
    };
    hooks.cleanHashes = [] { KTImageHashesManager::sharedManager().cleanHashes(); };
    hooks.deleteHashForImagePath = [](const QString &imagePath) {
        KTImageHashesManager::sharedManager().deleteHashForImagePath(imagePath);
    };
    hooks.forgetImageFilesOnDisk = [](const QStringList &uuids, const QStringList &paths) {
        for (const QString &uuid : uuids) {
            KTEntitiesManager::deleteEntityFilesOfImage(uuid);
            const QString regions = KTFilesManager::sharedManager().focusedRegionsCachePathForImageWidthUIID(uuid);
            ::unlink(KTFileName::encode(regions).constData());
            KTSimilarFinder::sharedInstance().deleteSignaturesOfPhoto(uuid);
        }
        for (const QString &path : paths)
            KTImageHashesManager::sharedManager().deleteHashForImagePath(path);
    };
    hooks.forgetImageFilesInMemory = [](const QStringList &uuids, const QStringList &) {
        for (const QString &uuid : uuids) {
            KTEntitiesManager::sharedManager().forgetEntitiesOfImage(uuid);
            KTFocusedRegionsManager::sharedManager().forgetImage(uuid);
        }
    };
    storage.setSessionHooks(std::move(hooks));
    // A file that its check accepts but that no decoder shows, or whose decoder process ran past its
    // budget or died, is listed in the missing-images sheet as an import lists a file it refuses,
    // with why, once for each state of the file (its size and modification time): the grids ask
    // for its thumbnails again and again.
    auto listed = std::make_shared<QSet<QString>>();
    KTThumbnailEntity::setUndecodableImageHandler([target = QPointer(&storage),
                                                   listed](const QString &path,
                                                           KTImageFileCheck::Problem problem) {
        struct stat info = {};
        if (!KTFileName::stat(path, &info))
            return;
        const QString key = QStringLiteral("%1 %2 %3").arg(path).arg(info.st_size).arg(info.st_mtim.tv_sec);
        postToMain([target, listed, path, key, problem] {
            if (!target || listed->contains(key))
                return;
            listed->insert(key);
            target->reportBrokenImages(
                {{KTFileName::displayName(QFileInfo(path).fileName()), KTImageFileCheck::reason(problem),
                  KTBrokenImage::Kind::Image, path}});
        });
    });
}
