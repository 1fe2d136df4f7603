#include "KTAnalysisSessionHooks.h"

#include "KTEntitiesManager.h"
#include "KTFileName.h"
#include "KTFilesManager.h"
#include "KTFocusedRegionsManager.h"
#include "KTImageHashesManager.h"
#include "KTImageStorage.h"
#include "KTSimilarFinder.h"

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
}
