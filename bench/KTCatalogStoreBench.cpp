// Start-up cost of the session store: opening a 20,000-image store (with its folders, groups and
// time groups) and having every record in the main context, as the catalogue does on the main
// thread before the first window shows. Target: under 500 ms.
// And the main thread's share of one decision in that session with the save that takes it to the
// disk within a second: the write itself runs on the store's own queue. Target: under 2 ms.

#include "KTSessionFixtures.h"
#include "KTCatalogModel.h"
#include "KTCatalogStore.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTObjectContext.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kImages = 20000;

// A catalogue folder holding a saved session of kImages images, made once.
const KTImageStorage::Locations &sessionLocations()
{
    static QTemporaryDir s_dir;
    static const KTImageStorage::Locations s_locations = [] {
        KTImageStorage::Locations locations{s_dir.filePath(QStringLiteral("support")),
                                            s_dir.filePath(QStringLiteral("legacy"))};
        KTImageStorage storage(locations);
        fillCatalog(*storage.managedObjectContext(), kImages);
        if (!storage.saveChangesOrReturnError())
            qFatal("The benchmark's session could not be saved.");
        return locations;
    }();
    return s_locations;
}

} // namespace

// The whole opening of the catalogue: the store file, every record read, the main context.
static void BM_OpenCatalogueIntoMainContext(benchmark::State &state)
{
    const KTImageStorage::Locations &locations = sessionLocations();
    for (auto _ : state) {
        auto storage = std::make_unique<KTImageStorage>(locations);
        benchmark::DoNotOptimize(storage->managedObjectContext().get());
        state.PauseTiming(); // closing is not part of the start-up
        storage.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenCatalogueIntoMainContext)->Unit(benchmark::kMillisecond);

// The two halves of the opening, to see where the time goes.
static void BM_ReadAllRecords(benchmark::State &state)
{
    const QString path =
        sessionLocations().applicationFilesDirectoryPath + QStringLiteral("/Vireoscope.storedata");
    for (auto _ : state) {
        KTCatalogStore store(KTCatalogModel::sharedModel());
        std::vector<KTRecordValues> records;
        store.open(path, KTCatalogStore::Access::ReadWrite);
        store.readAllRecords(&records);
        benchmark::DoNotOptimize(records.data());
    }
}
BENCHMARK(BM_ReadAllRecords)->Unit(benchmark::kMillisecond);

static void BM_LoadRecordsIntoMainContext(benchmark::State &state)
{
    const QString path =
        sessionLocations().applicationFilesDirectoryPath + QStringLiteral("/Vireoscope.storedata");
    KTCatalogStore store(KTCatalogModel::sharedModel());
    std::vector<KTRecordValues> records;
    store.open(path, KTCatalogStore::Access::ReadOnly);
    store.readAllRecords(&records);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<KTRecordValues> copy = records;
        state.ResumeTiming();
        auto context = KTObjectContext::makeMainContext(KTCatalogModel::sharedModel());
        context->loadStoredObjects(std::move(copy));
        state.PauseTiming();
        context.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadRecordsIntoMainContext)->Unit(benchmark::kMillisecond);

// One pick (or its removal) in a 20,000-image session as the main thread pays for it: the record's
// change, its change reports (the catalogue's lists and notifications), and, with the prompt save,
// the main context's save that hands the change to the store's writer. The write on the writer's
// queue is waited for outside the timing.
static void decide(benchmark::State &state, bool promptSave)
{
    KTImageStorage storage(sessionLocations());
    storage.startAutosaving();
    const QList<KTImageMO *> images = storage.images();
    qsizetype next = 0;
    for (auto _ : state) {
        KTImageMO *image = images[next++ % images.size()];
        image->setPicked(!image->picked().value_or(false));
        storage.processPendingChanges();
        if (promptSave)
            storage.saveSoon();
        state.PauseTiming();
        storage.waitForStoreWrites();
        state.ResumeTiming();
    }
    // Left as it was found for the next run.
    storage.saveChangesOrReturnError();
}

static void BM_Decision(benchmark::State &state)
{
    decide(state, false);
}
BENCHMARK(BM_Decision)->Unit(benchmark::kMillisecond)->Iterations(500);

static void BM_DecisionWithItsPromptSave(benchmark::State &state)
{
    decide(state, true);
}
BENCHMARK(BM_DecisionWithItsPromptSave)->Unit(benchmark::kMillisecond)->Iterations(500);

// The main thread's share of the prompt save that follows an import of 20,000 images into an
// empty session: the main context's save hands every new record to the writer at once.
static void BM_PromptSaveOfAnImport(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        KTImageStorage storage(
            {dir.filePath(QStringLiteral("support")), dir.filePath(QStringLiteral("legacy"))});
        fillCatalog(*storage.managedObjectContext(), kImages);
        storage.processPendingChanges();
        state.ResumeTiming();
        storage.saveSoon();
        state.PauseTiming();
        storage.waitForStoreWrites();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PromptSaveOfAnImport)->Unit(benchmark::kMillisecond)->Iterations(5);
