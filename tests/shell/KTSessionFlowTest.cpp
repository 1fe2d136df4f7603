#include "KTShellFixture.h"

#include "KTSessionFlow.h"
#include "KTTasksNotifier.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

/// A session flow on its own over the world's catalogue, its window steps recorded by name.
class FlowWorld : public KTShellWorld
{
public:
    FlowWorld()
    {
        KTSessionFlow::Steps steps;
        const auto record = [this](const char *name) {
            return [this, name] { taken.append(QString::fromLatin1(name)); };
        };
        steps.prepareLoad = record("prepareLoad");
        steps.checkExternalCatalogue = record("checkExternalCatalogue");
        steps.showInvalidSourcesAlert = record("showInvalidSourcesAlert");
        steps.startNewSession = record("startNewSession");
        steps.reopenSources = record("reopenSources");
        steps.sessionCleared = record("sessionCleared");
        steps.cleanUndoStack = record("cleanUndoStack");
        sessionFlow.setSteps(steps);
    }
    void post(const QString &name, bool start, const QVariantMap &userInfo = {})
    {
        if (start)
            KTTasksNotifier::sharedNotifier().taskDidStart(name, storage.get());
        else
            KTTasksNotifier::sharedNotifier().taskDidFinish(name, storage.get(), userInfo);
        drainMainQueue();
    }

    KTSessionFlow sessionFlow{storage.get()};
    QStringList taken;
};

} // namespace

// The end of the outermost task takes the session's next step, by the task and the catalogue's
// state; a nested end takes none, and nothing is left to act on "Deleting Sources", which no job
// posts.
TEST(KTSessionFlowTableTest, TheEndOfTheOutermostTaskTakesTheNextStep)
{
    enum Catalogue
    {
        Empty,
        Folders,
        ACatalogue,
    };
    const struct
    {
        const char *name;
        Catalogue catalogue;
        QStringList tasks;
        QVariantMap userInfo;
        bool cancelled;
        QStringList expected;
        bool newSessionAfter;
    } cases[] = {
        {"a folder load", Folders, {kLoadImagesTaskName}, {}, false, {"cleanUndoStack"}, false},
        {"a catalogue load",
         ACatalogue,
         {kLoadImagesTaskName},
         {},
         false,
         {"cleanUndoStack", "checkExternalCatalogue"},
         false},
        {"a cancelled catalogue load",
         ACatalogue,
         {kLoadImagesTaskName},
         {},
         true,
         {"cleanUndoStack"},
         false},
        {"a nested end", Folders, {kLoadImagesTaskName, kSearchDuplicatesTaskName}, {}, false, {}, true},
        {"a validation without sources",
         Empty,
         {kValidateTaskName},
         KTTaskDidFinishInfo::validated(true),
         false,
         {"cleanUndoStack", "startNewSession"},
         true},
        {"unavailable sources",
         Folders,
         {kValidateTaskName},
         KTTaskDidFinishInfo::validated(true),
         false,
         {"cleanUndoStack", "showInvalidSourcesAlert"},
         true},
        {"a valid catalogue",
         ACatalogue,
         {kValidateTaskName},
         KTTaskDidFinishInfo::validated(false),
         false,
         {"cleanUndoStack", "checkExternalCatalogue"},
         false},
        {"a clearing",
         Folders,
         {kCleanSessionTaskName},
         {},
         false,
         {"cleanUndoStack", "sessionCleared"},
         true},
        // Only the clearing a cancelled load asks for leads back to the sources (see the chain's
        // tests); a Cancel that reaches another one, such as a new session's, stops nothing.
        {"a clearing a Cancel reaches",
         Folders,
         {kCleanSessionTaskName},
         {},
         true,
         {"cleanUndoStack", "sessionCleared"},
         true},
        {"deleting sources", Folders, {kDeleteSourcesTaskName}, {}, false, {}, true},
        {"the count of a start", Folders, {kCountingImagesTaskName}, {}, false, {}, true},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        FlowWorld world;
        if (row.catalogue == Folders)
            world.addFolderSource();
        else if (row.catalogue == ACatalogue)
            world.addCatalogueSource(kFolderTypeLightroom5, world.dir.filePath(QStringLiteral("c.lrcat")));
        world.storage->setNewSession(true);
        for (const QString &task : row.tasks)
            world.post(task, true);
        if (row.cancelled)
            world.storage->cancelCurrentTask();
        world.post(row.tasks.last(), false, row.userInfo);
        EXPECT_EQ(world.taken, row.expected);
        EXPECT_EQ(world.storage->newSession(), row.newSessionAfter);
        EXPECT_EQ(world.sessionFlow.tasks(), row.tasks.mid(0, row.tasks.size() - 1));
        // The outer tasks end too, so the process's progress sheet keeps no row of them.
        world.sessionFlow.setSteps({});
        for (qsizetype i = row.tasks.size() - 2; i >= 0; --i)
            world.post(row.tasks.at(i), false);
    }
}

// The bus is the process's. A task of another catalogue, of an object another catalogue owns, or
// of a catalogue that went before its work ended (its late end arrives without a sender) is not
// this session's: its start and end leave the stack of running tasks as it was, and no end of it
// takes a step of the session (the unavailable-sources alert, the load of sources it never added),
// while the session's own task ends as it would.
TEST(KTSessionFlowTableTest, TasksOfAnotherCatalogueLeadNowhere)
{
    const struct
    {
        const char *name;
        std::function<KTTaskSender(KTShellWorld &world, std::unique_ptr<QObject> &keep)> sender;
    } cases[] = {
        {"a catalogue that went",
         [](KTShellWorld &, std::unique_ptr<QObject> &) {
             auto gone = std::make_unique<QObject>();
             return KTTaskSender(gone.get());
         }},
        {"another catalogue",
         [](KTShellWorld &world, std::unique_ptr<QObject> &keep) {
             keep = std::make_unique<KTImageStorage>(
                 KTImageStorage::Locations{world.dir.filePath(QStringLiteral("other")),
                                           world.dir.filePath(QStringLiteral("other-legacy"))});
             return KTTaskSender(keep.get());
         }},
        {"the search of another catalogue",
         [](KTShellWorld &world, std::unique_ptr<QObject> &keep) {
             keep = std::make_unique<KTImageStorage>(
                 KTImageStorage::Locations{world.dir.filePath(QStringLiteral("other")),
                                           world.dir.filePath(QStringLiteral("other-legacy"))});
             return KTTaskSender(new QObject(keep.get()));
         }},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        FlowWorld world;
        world.addFolderSource();
        world.storage->setNewSession(true);
        std::unique_ptr<QObject> other;
        const KTTaskSender sender = row.sender(world, other);
        KTTasksNotifier &notifier = KTTasksNotifier::sharedNotifier();

        world.post(kLoadImagesTaskName, true);
        notifier.taskDidStart(kAddSourcesTaskName, sender);
        drainMainQueue();
        EXPECT_EQ(world.sessionFlow.tasks(), QStringList{kLoadImagesTaskName});
        notifier.taskDidFinish(kValidateTaskName, sender, KTTaskDidFinishInfo::validated(true));
        notifier.taskDidFinish(kAddSourcesTaskName, sender);
        drainMainQueue();
        EXPECT_EQ(world.sessionFlow.tasks(), QStringList{kLoadImagesTaskName});
        EXPECT_EQ(world.taken, QStringList{});

        world.post(kLoadImagesTaskName, false);
        EXPECT_EQ(world.taken, QStringList{"cleanUndoStack"});
        EXPECT_TRUE(world.sessionFlow.tasks().isEmpty());
        EXPECT_FALSE(world.storage->newSession());
    }
}
