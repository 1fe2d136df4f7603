// The similar-groups mode on a session of 1,000 to 100,000 images (the argument) in groups of 10,
// in "Group" with animations off, main-thread time per step: the next group until it is painted
// (target: under 30 ms), and resolving the group on screen and moving on to the next one until it
// is painted (target: 5 ms, the same at every size), and the pick and the reject of the image on
// screen until painted (the same at every size). Thumbnails come from the cache, as for groups
// seen before.

#include "KTAnimations.h"
#include "KTCatalogModel.h"
#include "KTDuplicatesImagesModeController.h"
#include "KTGridBenchSession.h"
#include "KTImageGroupMO.h"
#include "KTImageStorage.h"
#include "KTModeActions.h"
#include "KTObjectContext.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QWidget>

namespace {

constexpr int kGroupSize = 10;

/// The session with its images in groups of ten, and the mode shown in "Group" in a window.
class SimilarModeBench
{
public:
    explicit SimilarModeBench(int count) : m_session(count)
    {
        KTAnimations::setEnabled(false);
        KTObjectContext &context = *m_session.storage().managedObjectContext();
        const QList<KTImageMO *> &images = m_session.images();
        for (qsizetype first = 0; first + kGroupSize <= images.size(); first += kGroupSize) {
            auto *group = context.insert<KTImageGroupMO>(kImageGroupEntityName);
            group->addImages(images.mid(first, kGroupSize));
        }
        m_session.storage().processPendingChanges();
        auto *layout = new QGridLayout(&m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_mode.view(), 0, 0);
        m_mode.setImageStorage(&m_session.storage());
        m_window.resize(1280, 800);
        m_window.show();
        m_mode.refresh();
        m_mode.switchToUIMode(kUIModeGroup);
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    KTDuplicatesImagesModeController &mode() { return m_mode; }
    QWidget &window() { return m_window; }

private:
    KTGridBenchSession m_session;
    KTDuplicatesImagesModeController m_mode;
    QWidget m_window;
};

void BM_NextGroup(benchmark::State &state)
{
    SimilarModeBench bench(int(state.range(0)));
    KTStepTimes times;
    measureSteps(state, times, [&] {
        bench.mode().onNextGroup(nullptr);
        bench.window().repaint();
    });
    state.counters["groups"] = double(bench.mode().numberOfGroupsInList());
}
BENCHMARK(BM_NextGroup)->Apply(sessionSizes)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// 50 resolutions, so the smallest session (100 groups) keeps groups to the end.
void BM_ResolveAndMoveOn(benchmark::State &state)
{
    SimilarModeBench bench(int(state.range(0)));
    KTStepTimes times;
    measureSteps(state, times, [&] {
        bench.mode().onResolveGroup(nullptr);
        bench.window().repaint();
    });
    state.counters["groups_left"] = double(bench.mode().numberOfGroupsInList());
}
BENCHMARK(BM_ResolveAndMoveOn)
    ->Apply(sessionSizes)
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

/// Steps of `command` on the image on screen, each until painted.
void measureCommand(benchmark::State &state, KTModeCommand command)
{
    SimilarModeBench bench(int(state.range(0)));
    KTStepTimes times;
    measureSteps(state, times, [&] {
        bench.mode().actions().action(command)->trigger();
        bench.window().repaint();
    });
    state.counters["groups_left"] = double(bench.mode().numberOfGroupsInList());
}

// The pick of the image on screen, and its undoing by the next step: each step toggles it.
void BM_Pick(benchmark::State &state)
{
    measureCommand(state, KTModeCommand::Pick);
}
BENCHMARK(BM_Pick)->Apply(sessionSizes)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

// The reject of the image on screen: the group loses it (the tenth resolves the group).
void BM_Reject(benchmark::State &state)
{
    measureCommand(state, KTModeCommand::Reject);
}
BENCHMARK(BM_Reject)->Apply(sessionSizes)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

} // namespace
