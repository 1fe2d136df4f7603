#include "KTEndToEndTest.h"

#include "KTAnimations.h"
#include "KTCatalogModel.h"
#include "KTCatalogStore.h"
#include "KTDuplicatesImagesModeController.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTMainWindow.h"
#include "KTMainWindowController.h"
#include "KTObjectContext.h"
#include "KTResolveGroupViewController.h"
#include "KTWindowSystem.h"

#include <QApplication>
#include <QFileInfo>
#include <QMap>
#include <QTest>

namespace {

class KTFastCullingTest : public KTEndToEndTest
{
};

/// A photographer's pace: five keys a second.
constexpr int kKeyPauseMs = 200;

void key(const char *keys)
{
    xKey(QString::fromLatin1(keys));
    QTest::qWait(kKeyPauseMs);
}

} // namespace

// Ten similar groups culled at a photographer's pace with real keys a fifth of a second apart,
// under a window system: Space opens the first group; in each group Ctrl+P picks its first photo
// and Ctrl+Return resolves it, so every pick after the first lands while "Group Resolved" shows
// and the next group slides in; in the fifth group the pick is undone (Ctrl+Z) and the second photo
// picked instead. Afterwards the store holds exactly the intended picks and rejects.
TEST_F(KTFastCullingTest, TenGroupsCulledWithKeysAFifthOfASecondApart)
{
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();

    const QString card = folder(QStringLiteral("Card"));
    KTSessionPhotos::writeBursts(card, 12, 0, 29);
    ASSERT_NO_FATAL_FAILURE(launchWithNewSession({card}));
    ASSERT_TRUE(waitUntil([&] { return xActiveWindowId() == quint64(window().winId()); }));
    auto *similar = dynamic_cast<KTDuplicatesImagesModeController *>(&activeMode());
    ASSERT_NE(similar, nullptr);
    ASSERT_EQ(similar->UIMode(), kUIModeGroups);
    ASSERT_GE(similar->numberOfGroupsInList(), 10);

    // What the user means to do, group by group as they come.
    QMap<QString, QString> intended;
    for (KTImageMO *image : catalogue().images())
        intended.insert(QFileInfo(image->path()).fileName(), QStringLiteral("undecided"));
    for (qsizetype group = 0; group < 10; ++group) {
        const QList<KTImageMO *> images = similar->imagesForGroup(group);
        ASSERT_GE(images.size(), 2);
        const qsizetype keeper = group == 4 ? 1 : 0;
        for (qsizetype i = 0; i < images.size(); ++i)
            intended[QFileInfo(images[i]->path()).fileName()] =
                i == keeper ? QStringLiteral("picked") : QStringLiteral("rejected");
    }

    // As the user sees it: the message fades in and out over a second, the next group slides in.
    KTAnimations::setEnabled(true);
    key("space");
    for (int group = 0; group < 10; ++group) {
        key("ctrl+p");
        if (group == 4) {
            key("ctrl+z");
            key("Right");
            key("ctrl+p");
        }
        key("ctrl+Return");
    }
    ASSERT_TRUE(waitUntil([&] {
        return !KTResolveGroupViewController::sharedController()->isShown() && !similar->isSwitchingGroups();
    }));
    ASSERT_TRUE(waitUntilIdle());
    const QString store = catalogue().storePath();
    ASSERT_TRUE(quit());

    KTCatalogStore reader(KTCatalogModel::sharedModel());
    std::vector<KTRecordValues> records;
    ASSERT_TRUE(reader.open(store, KTCatalogStore::Access::ReadOnly) && reader.readAllRecords(&records));
    auto context = KTObjectContext::makeMainContext(KTCatalogModel::sharedModel());
    context->loadStoredObjects(std::move(records));
    QMap<QString, QString> stored;
    for (KTImageMO *image : context->fetchAs<KTImageMO>({kImageEntityName, {}, {}})) {
        const bool picked = image->picked().value_or(false);
        const bool rejected = image->rejected().value_or(false);
        stored.insert(QFileInfo(image->path()).fileName(), picked && rejected
                                                               ? QStringLiteral("picked and rejected")
                                                           : picked   ? QStringLiteral("picked")
                                                           : rejected ? QStringLiteral("rejected")
                                                                      : QStringLiteral("undecided"));
    }
    for (auto it = intended.begin(); it != intended.end(); ++it)
        EXPECT_EQ(stored.value(it.key()).toStdString(), it.value().toStdString()) << qPrintable(it.key());
    EXPECT_EQ(stored.size(), intended.size());
}
