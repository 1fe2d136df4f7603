#include "KTEndToEndTest.h"

#include "KTAnimations.h"
#include "KTCatalogModel.h"
#include "KTCatalogStore.h"
#include "KTDuplicatesImagesModeController.h"
#include "KTGroupModeController.h"
#include "KTImageMO.h"
#include "KTImageView.h"
#include "KTImageStorage.h"
#include "KTMainWindow.h"
#include "KTMainWindowController.h"
#include "KTModeSwitcher.h"
#include "KTObjectContext.h"
#include "KTResolveGroupViewController.h"
#include "KTTasksNotifier.h"
#include "KTWindowSystem.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeySequence>
#include <QMap>
#include <QShortcutEvent>
#include <QTest>

#include <functional>
#include <map>

namespace {

/// A photographer's pace: five keys a second.
constexpr int kKeyPauseMs = 200;

void key(const char *keys)
{
    xKey(QString::fromLatin1(keys));
    QTest::qWait(kKeyPauseMs);
}

/// The decision of each photo as the store at `path` holds it, by file name.
QMap<QString, QString> storedDecisions(const QString &path)
{
    KTCatalogStore reader(KTCatalogModel::sharedModel());
    std::vector<KTRecordValues> records;
    EXPECT_TRUE(reader.open(path, KTCatalogStore::Access::ReadOnly) && reader.readAllRecords(&records));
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
    return stored;
}

/// The store at `path` holds `intended`, the decision of each photo by file name, and no other.
void expectStoredDecisions(const QString &path, const QMap<QString, QString> &intended)
{
    const QMap<QString, QString> stored = storedDecisions(path);
    for (auto it = intended.begin(); it != intended.end(); ++it)
        EXPECT_EQ(stored.value(it.key()).toStdString(), it.value().toStdString()) << qPrintable(it.key());
    EXPECT_EQ(stored.size(), intended.size());
}

/// Notes the photo the viewer of the mode on screen shows as each pick, reject or undo key
/// arrives, before the key acts: "pick <name>", "reject <name>" or "undo <name>".
class KTShownAtKey : public QObject
{
public:
    explicit KTShownAtKey(std::function<QString()> shown) : m_shown(std::move(shown))
    {
        qApp->installEventFilter(this);
    }
    ~KTShownAtKey() override { qApp->removeEventFilter(this); }

    QStringList keys;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Shortcut) {
            const QKeySequence sequence = static_cast<QShortcutEvent *>(event)->key();
            if (sequence == QKeySequence(Qt::CTRL | Qt::Key_P))
                keys.append(QStringLiteral("pick ") + m_shown());
            else if (sequence == QKeySequence(Qt::CTRL | Qt::Key_R))
                keys.append(QStringLiteral("reject ") + m_shown());
            else if (sequence == QKeySequence(Qt::CTRL | Qt::Key_Z))
                keys.append(QStringLiteral("undo ") + m_shown());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<QString()> m_shown;
};

/// Photos of `shots` shots a second apart in each of `groups` time groups ("a1", "a2", ... "b1",
/// ...), the groups `apart` seconds apart from 9:00 on 6 May 2024, each of a scene of its own.
std::vector<KTBurstPhoto> timeGroupPhotos(int groups, int shots, qint64 apart)
{
    std::vector<KTBurstPhoto> photos;
    const std::vector<KTBurstPhoto> bursts = makeBurstFixture(KTSessionPhotos::burstOptions(groups, 0, 37));
    const QDateTime start(QDate(2024, 5, 6), QTime(9, 0));
    std::map<int, int> taken;
    for (const KTBurstPhoto &burst : bursts) {
        const int shot = taken[burst.scene]++;
        if (burst.burst != 0 || burst.scene >= groups || shot >= shots)
            continue;
        KTBurstPhoto photo = burst;
        photo.id = QChar(char16_t(u'a' + burst.scene)) + QString::number(shot + 1);
        photo.shotTime = start.addSecs(apart * burst.scene + shot);
        photos.push_back(photo);
    }
    return photos;
}

class KTFastCullingTest : public KTEndToEndTest
{
protected:
    /// Writes `photos`, starts a session of them, and shows the first in the timeline's single
    /// image (T, Ctrl+3), with real keys.
    void openTimelineSingleImage(const std::vector<KTBurstPhoto> &photos)
    {
        const QString card = folder(QStringLiteral("Card"));
        ASSERT_EQ(KTSessionPhotos::writePhotos(photos, card).size(), qsizetype(photos.size()));
        ASSERT_NO_FATAL_FAILURE(launchWithNewSession({card}));
        key("t");
        ASSERT_TRUE(waitUntil([&] { return mainWindow().UIMode() == kAllImagesUIMode; }));
        key("ctrl+3");
        ASSERT_TRUE(waitUntil([&] { return activeMode().UIMode() == kUIModeImage; }));
        ASSERT_TRUE(waitUntil([&] { return shownPhoto() == photos.front().id; }));
    }
    /// The name of the photo the viewer of the mode on screen shows, without its extension.
    QString shownPhoto() const
    {
        const KTImageMO *image = activeMode().imageView()->imageMO();
        return image ? QFileInfo(image->path()).completeBaseName() : QStringLiteral("nothing");
    }
};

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

    expectStoredDecisions(store, intended);
}

// The timeline's single image culled at the same pace, under a window system, over time groups
// of three photos an hour apart: a reject, a pick of the photo that steps in, the next photo, a
// reject of the group's last photo and a pick, three times over. Each key acts on the photo the
// viewer shows when it arrives, and a reject of a group's last photo steps on to the next group's
// first one, as the right arrow would: the pick after it goes there, not back to a photo of the
// group already picked (a pick toggles, so it was silently taken back).
TEST_F(KTFastCullingTest, TimelineSingleImageCulledWithRejectsAndPicksAFifthOfASecondApart)
{
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();

    ASSERT_NO_FATAL_FAILURE(openTimelineSingleImage(timeGroupPhotos(4, 3, 3600)));
    KTShownAtKey shown([&] { return shownPhoto(); });
    KTAnimations::setEnabled(true);
    for (int round = 0; round < 3; ++round) {
        key("ctrl+r");
        key("ctrl+p");
        key("Right");
        key("ctrl+r");
        key("ctrl+p");
    }
    ASSERT_TRUE(waitUntil([&] { return shown.keys.size() == 12; })) << "a key went nowhere";
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(
        shown.keys.join(QStringLiteral(", ")).toStdString(),
        "reject a1, pick a2, reject a3, pick b1, reject b1, pick b2, reject b3, pick c1, reject c1, pick c2, "
        "reject c3, pick d1");
    const QString store = catalogue().storePath();
    ASSERT_TRUE(quit());

    const QMap<QString, QString> intended{{"a1.jpg", "rejected"},
                                          {"a2.jpg", "picked"},
                                          {"a3.jpg", "rejected"},
                                          {"b1.jpg", "picked and rejected"},
                                          {"b2.jpg", "picked"},
                                          {"b3.jpg", "rejected"},
                                          {"c1.jpg", "picked and rejected"},
                                          {"c2.jpg", "picked"},
                                          {"c3.jpg", "rejected"},
                                          {"d1.jpg", "picked"},
                                          {"d2.jpg", "undecided"},
                                          {"d3.jpg", "undecided"}};
    expectStoredDecisions(store, intended);
}

// Four photos shot years apart, so each is a time group of its own, culled in the timeline's
// single image with real keys at a photographer's pace under a window system: the reject of the
// first photo empties its group, and the second photo, now at the group's position, is shown (the
// view passed over it to the third); so is the fourth after the third. Each key acts on the photo
// shown when it arrives, and the store holds the decisions meant.
TEST_F(KTFastCullingTest, EmptiedTimeGroupOfOnePhotoHandsOnToTheNextPhotoInTime)
{
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();

    constexpr qint64 kTwoYears = 2 * 365 * 24 * 3600;
    ASSERT_NO_FATAL_FAILURE(openTimelineSingleImage(timeGroupPhotos(4, 1, kTwoYears)));
    ASSERT_EQ(dynamic_cast<KTGroupModeController &>(activeMode()).numberOfGroupsInList(), 4);
    KTShownAtKey shown([&] { return shownPhoto(); });
    KTAnimations::setEnabled(true);
    key("ctrl+r");
    ASSERT_TRUE(waitUntil([&] { return shownPhoto() == QStringLiteral("b1"); })) << qPrintable(shownPhoto());
    key("ctrl+p");
    key("Right");
    key("ctrl+r");
    key("ctrl+p");
    ASSERT_TRUE(waitUntil([&] { return shown.keys.size() == 4; })) << "a key went nowhere";
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(shown.keys.join(QStringLiteral(", ")).toStdString(), "reject a1, pick b1, reject c1, pick d1");
    const QString store = catalogue().storePath();
    ASSERT_TRUE(quit());

    const QMap<QString, QString> intended{
        {"a1.jpg", "rejected"}, {"b1.jpg", "picked"}, {"c1.jpg", "rejected"}, {"d1.jpg", "picked"}};
    expectStoredDecisions(store, intended);
}

// Time groups of three photos an hour apart, culled in the single image with real keys: the
// rejects of a group's three photos one after the other empty it, and the pick that follows lands
// on the next group's first photo (the view passed over that group to the one after); the same
// again in the next group after its first photo is kept.
TEST_F(KTFastCullingTest, EmptiedTimeGroupByItsLastRejectsHandsOnToTheNextGroup)
{
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();

    ASSERT_NO_FATAL_FAILURE(openTimelineSingleImage(timeGroupPhotos(3, 3, 3600)));
    ASSERT_EQ(dynamic_cast<KTGroupModeController &>(activeMode()).numberOfGroupsInList(), 3);
    KTShownAtKey shown([&] { return shownPhoto(); });
    KTAnimations::setEnabled(true);
    for (const char *keys : {"ctrl+r", "ctrl+r", "ctrl+r", "ctrl+p", "Right", "ctrl+r", "ctrl+r", "ctrl+p"})
        key(keys);
    ASSERT_TRUE(waitUntil([&] { return shown.keys.size() == 7; })) << "a key went nowhere";
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(shown.keys.join(QStringLiteral(", ")).toStdString(),
              "reject a1, reject a2, reject a3, pick b1, reject b2, reject b3, pick c1");
    const QString store = catalogue().storePath();
    ASSERT_TRUE(quit());

    const QMap<QString, QString> intended{
        {"a1.jpg", "rejected"}, {"a2.jpg", "rejected"},  {"a3.jpg", "rejected"},
        {"b1.jpg", "picked"},   {"b2.jpg", "rejected"},  {"b3.jpg", "rejected"},
        {"c1.jpg", "picked"},   {"c2.jpg", "undecided"}, {"c3.jpg", "undecided"}};
    expectStoredDecisions(store, intended);
}

// The five photos of the last time group rejected one after the other in the single image, with
// real keys at a photographer's pace under a window system: the view goes back to the photo before
// them in time, the last of the group before (it went to the first photo of the session, at the
// other end of the shoot, and the next key decided that one). The pick there lands on it; Ctrl+Z
// takes the pick back and leaves the view there; the next Ctrl+Z brings the last rejected photo
// back and shows it, so the pick after it lands on that photo. The store holds what was meant.
TEST_F(KTFastCullingTest, EmptiedLastTimeGroupStepsBackToThePhotoBeforeItInTime)
{
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();

    // Groups of three, four and five photos an hour apart.
    ASSERT_NO_FATAL_FAILURE(openTimelineSingleImage(timeGroupPhotos(3, 5, 3600)));
    ASSERT_EQ(dynamic_cast<KTGroupModeController &>(activeMode()).numberOfGroupsInList(), 3);
    KTShownAtKey shown([&] { return shownPhoto(); });
    KTAnimations::setEnabled(true);
    key("ctrl+bracketright");
    key("ctrl+bracketright");
    ASSERT_TRUE(waitUntil([&] { return shownPhoto() == QStringLiteral("c1"); })) << qPrintable(shownPhoto());
    for (const char *keys : {"ctrl+r", "ctrl+r", "ctrl+r", "ctrl+r", "ctrl+r", "ctrl+p", "ctrl+z"})
        key(keys);
    ASSERT_TRUE(waitUntil([&] { return shown.keys.size() == 7; })) << "a key went nowhere";
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(shownPhoto(), QStringLiteral("b4")) << "the undo of the pick";
    key("ctrl+z");
    ASSERT_TRUE(waitUntil([&] { return shownPhoto() == QStringLiteral("c5"); })) << qPrintable(shownPhoto());
    key("ctrl+p");
    ASSERT_TRUE(waitUntil([&] { return shown.keys.size() == 9; })) << "a key went nowhere";
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(shown.keys.join(QStringLiteral(", ")).toStdString(),
              "reject c1, reject c2, reject c3, reject c4, reject c5, pick b4, undo b4, undo b4, pick c5");
    const QString store = catalogue().storePath();
    ASSERT_TRUE(quit());

    QMap<QString, QString> intended;
    for (const char *name : {"a1", "a2", "a3", "b1", "b2", "b3", "b4"})
        intended.insert(QString::fromLatin1(name) + QStringLiteral(".jpg"), QStringLiteral("undecided"));
    for (const char *name : {"c1", "c2", "c3", "c4"})
        intended.insert(QString::fromLatin1(name) + QStringLiteral(".jpg"), QStringLiteral("rejected"));
    intended.insert(QStringLiteral("c5.jpg"), QStringLiteral("picked"));
    expectStoredDecisions(store, intended);
}

// Keys right after Space act where the photographer expects them, with real keys a third of a
// second apart under a window system: after the third photo of one time group, the grid of groups
// (Ctrl+1), Down and Space open the next group on its first photo, so Right, Right ends on its
// third photo, and in the group after it Right, Ctrl+P picks its second. The group opened on the
// position of the photo looked at before, and a single step from a group's last photo wraps, so
// the keys ended on its first or second photo and picked another.
TEST_F(KTFastCullingTest, KeysAfterSpaceOnAGroupChosenInTheGridOfGroupsStartAtItsFirstPhoto)
{
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();

    ASSERT_NO_FATAL_FAILURE(openTimelineSingleImage(timeGroupPhotos(3, 3, 3600)));
    const auto pace = [](const char *keys) {
        xKey(QString::fromLatin1(keys));
        QTest::qWait(300);
    };
    for (const char *keys : {"Right", "Right", "ctrl+1", "Down", "space", "Right", "Right"})
        pace(keys);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(activeMode().UIMode(), kUIModeGroup);
    EXPECT_EQ(selectedNames(), QStringList{QStringLiteral("b3.jpg")});
    for (const char *keys : {"ctrl+1", "Down", "space", "Right", "ctrl+p"})
        pace(keys);
    ASSERT_TRUE(waitUntil([&] { return !pickedNames().isEmpty(); }));
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(pickedNames(), QStringList{QStringLiteral("c2.jpg")});
}
