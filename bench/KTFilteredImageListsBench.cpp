// Cost of one decision in a session of 1,000 to 100,000 images (the argument "images"): the main
// context's change handler merging it into the five filtered lists of the review modes and posting
// their notifications. Target: the same at every size.

#include "KTCatalogChangeHandler.h"
#include "KTCatalogModel.h"
#include "KTImageGroupMO.h"
#include "KTImageMO.h"
#include "KTListsFixtures.h"
#include "KTObjectContext.h"
#include "KTSessionFixtures.h"

#include <QCoreApplication>
#include <QDateTime>

#include <benchmark/benchmark.h>

namespace {

/// The session of `images` images with the five lists fetched.
struct ListsBench
{
    explicit ListsBench(int images)
    {
        fillCatalog(*session.context, images);
        session.process();
        for (const auto &[filterID, filter] : reviewModeFilters())
            session.lists().setFilter(filter, filterID);
    }
    KTListsSession session;
};

void sizes(benchmark::internal::Benchmark *benchmark)
{
    benchmark->ArgNames({"catalogue", "images"});
    for (int images : {1000, 5000, 20000, 100000}) {
        benchmark->Args({0, images});
        benchmark->Args({1, images});
    }
}

// Toggles the pick of one image per iteration and delivers the change. Catalogue 0: images of
// folder sources; 1: images of the external catalogue, whose decisions are also marked for the
// sync (a second round of the handler the first time an image's bit is set).
void BM_PickUpdatesEveryList(benchmark::State &state)
{
    const bool catalogueImages = state.range(0) == 1;
    ListsBench bench(int(state.range(1)));
    KTListsSession &session = bench.session;
    QList<KTImageMO *> images;
    for (KTImageMO *image : session.context->fetchAs<KTImageMO>({kImageEntityName, {}, {}})) {
        if (image->externalGUID().isNull() != catalogueImages)
            images.append(image);
    }
    qsizetype next = 0;
    for (auto _ : state) {
        KTImageMO *image = images.at(next);
        next = (next + 97) % images.size();
        image->setPicked(image->picked() != std::optional<bool>(true));
        session.process();
    }
    state.counters["picks"] =
        double(session.lists().imagesFilteredByFilterWithID(QStringLiteral("Picked")).size());
}
BENCHMARK(BM_PickUpdatesEveryList)->Apply(sizes)->Unit(benchmark::kMicrosecond);

// Resolves one similar group per iteration as the catalogue does: each image of it not picked
// is rejected, each gets its resolve date, and the group is deleted; then the change is delivered.
void BM_ResolveUpdatesEveryList(benchmark::State &state)
{
    ListsBench bench(int(state.range(0)));
    KTListsSession &session = bench.session;
    QList<KTImageGroupMO *> groups =
        session.context->fetchAs<KTImageGroupMO>({kImageGroupEntityName, {}, {}});
    qsizetype next = 0;
    for (auto _ : state) {
        KTImageGroupMO *group = groups.at(next);
        next = (next + 7) % groups.size();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (KTImageMO *image : group->images()) {
            image->setResolveDate(now);
            if (image->picked() != std::optional<bool>(true))
                image->setRejected(true);
        }
        session.context->deleteObject(group);
        groups.removeOne(group);
        session.process();
    }
}
BENCHMARK(BM_ResolveUpdatesEveryList)
    ->ArgName("images")
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(100000)
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond);

} // namespace
