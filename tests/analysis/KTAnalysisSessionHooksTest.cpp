#include "KTAnalysisSessionHooks.h"

#include "KTCatalogModel.h"
#include "KTCatalogNotifications.h"
#include "KTDecodingFixtures.h"
#include "KTEntitiesManager.h"
#include "KTFormatFixtures.h"
#include "KTImageFileCheck.h"
#include "KTImageHashesManager.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTNotificationCenter.h"
#include "KTObjectContext.h"
#include "KTTaskRecorder.h"
#include "KTTestDecoder.h"
#include "KTTasksNotifier.h"
#include "KTTestSupport.h"
#include "KTThumbnailEntity.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(KTAnalysisSessionHooksTest, RemovedImagesAndClearedSessionsTakeTheirHashesWithThem)
{
    QTemporaryDir dir;
    KTImageStorage storage({dir.filePath("app"), dir.filePath("old")});
    auto context = storage.managedObjectContext();
    ASSERT_NE(context, nullptr);
    KTSessionHooks previous;
    bool resetAsked = false;
    previous.resetImagesSyncing = [&] { resetAsked = true; };
    storage.setSessionHooks(previous);
    KTAnalysisSessionHooks::install(storage);
    storage.sessionHooks().resetImagesSyncing(); // hooks installed by others stay
    EXPECT_TRUE(resetAsked);

    KTImageHashesManager &hashes = KTImageHashesManager::sharedManager();
    hashes.storeHash("h1", "/photos/one.jpg");
    hashes.storeHash("h2", "/photos/two.jpg");
    auto *one = context->insert<KTImageMO>(kImageEntityName);
    one->setPath("/photos/one.jpg");
    context->insert<KTImageMO>(kImageEntityName)->setPath("/photos/two.jpg");

    storage.deleteImage(one, KTImageStorage::DeleteImageFiles::Yes);
    EXPECT_FALSE(hashes.hashForKey("/photos/one.jpg"));
    EXPECT_TRUE(hashes.hashForKey("/photos/two.jpg"));

    // A thumbnail of the session in memory; its key's uuid is never asked for again.
    KTEntitiesManager &entities = KTEntitiesManager::sharedManager();
    entities.entitiesCache().setObject(QStringLiteral("uuid_KTThumbnailEntity"),
                                       std::make_shared<KTThumbnailEntity>(QByteArray("jpeg"), 100.0));

    KTTaskRecorder tasks(&storage);
    storage.cleanSession();
    ASSERT_TRUE(
        waitUntil([&] { return tasks.count(kTaskDidFinishNotification, kCleanSessionTaskName) > 0; }));
    EXPECT_FALSE(hashes.hashForKey("/photos/two.jpg"));
    EXPECT_EQ(entities.entitiesCache().count(), 0);
}

// A file that the import's check accepts but of which no thumbnail decodes (a PNG whose image
// data is no Deflate stream) is listed in the missing-images sheet, once however often the grids
// ask for it, where it was shown blank and never listed; so are files whose decoder never returns
// or crashes, with that reason; a file the check refuses (a hostile top-down BMP) is listed by the
// import with its own reason, not here; a photo that decodes is not.
TEST(KTAnalysisSessionHooksTest, AFileNoDecoderShowsIsListedOnce)
{
    KTTestDecoder::Scope decoders;
    QTemporaryDir dir;
    KTImageStorage storage({dir.filePath("app"), dir.filePath("old")});
    KTAnalysisSessionHooks::install(storage);
    QList<KTBrokenImage> listed;
    const KTObserverToken observer = KTNotificationCenter::defaultCenter().addObserver(
        KTFailedToLoadSomeImagesInfo::name(), &storage, [&](const KTNotification &notification) {
            listed += KTFailedToLoadSomeImagesInfo::brokenImages(notification.userInfo);
        });
    QByteArray png = makePng(makeQuadrantImage({64, 48}));
    const qsizetype data = png.indexOf("IDAT") + 4;
    png.replace(data, 8, "garbage!");
    const QString undecodable = dir.filePath("undecodable.png");
    const QString hostile = dir.filePath("hostile.bmp");
    const QString photo = dir.filePath("photo.jpg");
    ASSERT_TRUE(writeFileBytes(undecodable, png));
    ASSERT_TRUE(writeFileBytes(hostile, makeHostileTopDownBmp({16384, 16384})));
    ASSERT_TRUE(writeFileBytes(photo, makeJpegWithExif(makeQuadrantImage({64, 48}), 1)));
    const QString runaway = dir.filePath(QLatin1String(KTTestDecoder::kRunawayName) + QStringLiteral(".png"));
    const QString crashing =
        dir.filePath(QLatin1String(KTTestDecoder::kCrashingName) + QStringLiteral(".png"));
    ASSERT_TRUE(writeFileBytes(runaway, makePng(makeQuadrantImage({64, 48}))));
    ASSERT_TRUE(writeFileBytes(crashing, makePng(makeQuadrantImage({64, 48}))));
    ASSERT_EQ(KTImageFileCheck::problemAtPath(undecodable), KTImageFileCheck::Problem::None);
    const QVariantMap parameters{{kThumbnailSizeKey, 100}};

    for (int i = 0; i < 2; ++i) {
        for (const QString &path : {undecodable, hostile, runaway, crashing})
            EXPECT_EQ(KTThumbnailEntity::initWithImageAtPath(path, parameters), nullptr);
        EXPECT_NE(KTThumbnailEntity::initWithImageAtPath(photo, parameters), nullptr);
    }
    drainMainQueue();
    using Problem = KTImageFileCheck::Problem;
    const auto image = KTBrokenImage::Kind::Image;
    EXPECT_EQ(listed,
              (QList<KTBrokenImage>{
                  {"undecodable.png", KTImageFileCheck::reason(Problem::Undecodable), image, undecodable},
                  {QFileInfo(runaway).fileName(), KTImageFileCheck::reason(Problem::TookTooLongToDecode),
                   image, runaway},
                  {QFileInfo(crashing).fileName(), KTImageFileCheck::reason(Problem::DecoderFailed), image,
                   crashing}}));
    KTThumbnailEntity::setUndecodableImageHandler({});
}
