// Main-thread time of the thumbnail grid of a list of 1,000 to 100,000 images (the argument) in a
// 1920 x 1080 viewport with 150-point cells and cached thumbnails: one scroll step of a row and of
// a page (targets: median under 2 ms, worst under 8 ms), and showing a freshly opened list (target
// under 50 ms). A step is the scroll, the cells' layout and binding, and the paint of what changed.

#include "KTGridBenchSession.h"
#include "KTGridScrollView.h"
#include "KTImageListView.h"
#include "KTImageListViewDataSource.h"
#include "KTScroller.h"

#include <QApplication>
#include <QScrollBar>

namespace {

const QSize kViewport(1920, 1080);

struct Source : KTImageListViewDataSource
{
    qsizetype numberOfImages(KTImageListView *) override { return images.size(); }
    KTImageMO *imageMOAtIndex(qsizetype index, KTImageListView *) override { return images.value(index); }
    QList<KTImageMO *> images;
};

/// The grid as a review mode shows it, on the session of `count` images.
struct ShownGrid
{
    explicit ShownGrid(int count)
    {
        source.images = KTGridBenchSession::shared(count).images();
        list = new KTImageListView;
        list->setDataSource(&source);
        scroll.setDocumentView(list);
        scroll.resize(kViewport.width() + int(KTScroller::scrollerWidth()), kViewport.height());
        scroll.show();
        list->reloadData();
        settle();
    }
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    static void paint() { QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest); }

    Source source;
    KTGridScrollView scroll;
    KTImageListView *list = nullptr;
};

void scrollSteps(benchmark::State &state, bool byPage)
{
    ShownGrid grid(int(state.range(0)));
    QScrollBar *bar = grid.scroll.verticalScrollBar();
    KTStepTimes layoutTimes;
    measureScrollSteps(state, bar, byPage ? bar->pageStep() : int(grid.list->cellSize()), &layoutTimes);
    layoutTimes.report(state, "layout_");
    state.counters["columns"] = double(grid.list->numberOfColumns());
}

void BM_ScrollOneRow(benchmark::State &state)
{
    scrollSteps(state, false);
}
BENCHMARK(BM_ScrollOneRow)
    ->Apply(sessionSizes)
    ->UseManualTime()
    ->Iterations(1500)
    ->Unit(benchmark::kMicrosecond);

void BM_ScrollOnePage(benchmark::State &state)
{
    scrollSteps(state, true);
}
BENCHMARK(BM_ScrollOnePage)
    ->Apply(sessionSizes)
    ->UseManualTime()
    ->Iterations(600)
    ->Unit(benchmark::kMicrosecond);

// A mode switches its grid to another list of as many images: reload, lay out, paint.
void BM_ShowAFreshlyOpenedList(benchmark::State &state)
{
    ShownGrid grid(int(state.range(0)));
    const QList<KTImageMO *> &images = grid.source.images;
    Source reversed;
    reversed.images = QList<KTImageMO *>(images.crbegin(), images.crend());
    KTStepTimes times;
    bool flip = false;
    measureSteps(state, times, [&] {
        flip = !flip;
        grid.list->setDataSource(flip ? static_cast<KTImageListViewDataSource *>(&reversed) : &grid.source);
        grid.list->reloadData();
        ShownGrid::paint();
    });
}
BENCHMARK(BM_ShowAFreshlyOpenedList)
    ->Apply(sessionSizes)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

} // namespace
