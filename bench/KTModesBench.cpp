// Switching the main window from the picks mode to the rejects mode on a session of 1,000 to
// 100,000 images (the argument), a quarter of them rejected and 15 % picked, until the rejects are
// painted: the rejects mode was hidden while the lists changed, so it brings its list, its path
// map and its grid up to date when shown. Target: 8 ms at 100,000 images.
// Also, on the same session in the main window, the validation of the menu items that follows
// each mode switch (main-thread time; the switch itself is not timed).
// And showing the timeline or the similar groups (in "Groups") after one image was rejected or
// restored while they were hidden, until painted, on a session in time groups of a burst of ten
// and similar groups of ten: the mode brings its list up to date, and the similar groups sort
// afresh (target: no step over 50 ms on the clock at 20,000 images; the steps' main-thread times).

#include "KTAnimations.h"
#include "KTBenchEvents.h"
#include "KTCatalogModel.h"
#include "KTCatalogNotifications.h"
#include "KTDuplicatesImagesModeController.h"
#include "KTGridBenchSession.h"
#include "KTImageGroupMO.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTMainWindowCommands.h"
#include "KTMainWindowController.h"
#include "KTModeSwitcher.h"
#include "KTRedjectedImagesModeController.h"
#include "KTReviewModeFactory.h"
#include "KTNotificationCenter.h"
#include "KTObjectContext.h"
#include "KTSelectedImagesModeController.h"
#include "KTTimelineImagesModeController.h"

#include <QApplication>
#include <QGridLayout>
#include <QWidget>

namespace {

/// Shows one mode and hides the other as the main window does: hide first, show, refresh both.
void showMode(KTBaseUIModeController &shown, KTBaseUIModeController &hidden)
{
    hidden.view()->hide();
    shown.view()->show();
    hidden.refresh();
    shown.refresh();
}

/// Rejects every fourth image and picks 15 % of the others, spread over the session.
void decide(KTGridBenchSession &session)
{
    const QList<KTImageMO *> &images = session.images();
    const qsizetype count = images.size();
    for (qsizetype i = 0; i < count; i += 4)
        images.at(i)->setRejected(true);
    const qsizetype picks = count * 15 / 100;
    for (qsizetype i = 0; i < picks; ++i)
        images.at(i * (count / picks) + 1)->setPicked(true);
    session.storage().processPendingChanges();
}

void BM_SwitchFromPicksToRejects(benchmark::State &state)
{
    KTGridBenchSession session(int(state.range(0)));
    const QList<KTImageMO *> &images = session.images();
    decide(session);

    KTSelectedImagesModeController picks;
    KTRedjectedImagesModeController rejects;
    QWidget window;
    auto *container = new QGridLayout(&window);
    container->setContentsMargins(0, 0, 0, 0);
    for (KTBaseUIModeController *mode : std::initializer_list<KTBaseUIModeController *>{&picks, &rejects}) {
        mode->view()->hide();
        container->addWidget(mode->view(), 0, 0);
        mode->setImageStorage(&session.storage());
    }
    window.resize(1280, 760);
    window.show();
    showMode(picks, rejects);
    QCoreApplication::processEvents();

    KTStepTimes times;
    // One image of the rejects changes state while the picks are on screen, so the rejects mode
    // has a pending rebuild when it is shown.
    KTImageMO *changing = images.at(1);
    bool reject = true;
    for (auto _ : state) {
        state.PauseTiming();
        showMode(picks, rejects);
        window.repaint();
        changing->setRejected(reject);
        reject = !reject;
        session.storage().processPendingChanges();
        QCoreApplication::processEvents();
        state.ResumeTiming();

        const auto elapsed = times.time([&] {
            showMode(rejects, picks);
            window.repaint();
        });
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
    times.report(state);
    state.counters["rejects"] = double(rejects.images().size());
}

void BM_MenuValidationAtAModeSwitch(benchmark::State &state)
{
    KTGridBenchSession session(int(state.range(0)));
    decide(session);

    // The application's modes; the window's delayed steps (the sources window, the validation of
    // the sources) never run.
    KTMainWindowController::setModeControllerFactory(&KTReviewModeFactory::make);
    KTMainWindowController controller(&session.storage());
    controller.setScheduler([](int, QObject *, std::function<void()>) {});
    controller.showWindow();
    QCoreApplication::processEvents();

    KTStepTimes times;
    const QStringList uiModes{kFavoritesUIMode, kTrashUIMode};
    qsizetype next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        controller.modeSwitcher().switchToUIMode(uiModes.at(next));
        next = (next + 1) % uiModes.size();
        QCoreApplication::processEvents();
        state.ResumeTiming();

        const auto elapsed = times.time([&] { controller.commands()->validateAllMenuItems(); });
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
    times.report(state);
    state.counters["picks"] = double(
        controller.modeSwitcher().filteredCount(controller.modeSwitcher().favoriteImagesModeController()));
}

/// Shooting times of bursts of ten, 3 s apart and ten minutes between bursts; then the time
/// groups at five minutes and similar groups of ten. False when the grouping did not finish.
bool groupSession(KTGridBenchSession &session)
{
    QDateTime time(QDate(2026, 6, 1), QTime(7, 0));
    const QList<KTImageMO *> &images = session.images();
    KTObjectContext &context = *session.storage().managedObjectContext();
    for (qsizetype i = 0; i < images.size(); ++i) {
        time = time.addSecs(i % 10 == 0 ? 600 : 3);
        images.at(i)->setTimeStamp(time);
        if (i % 10 == 0 && i + 10 <= images.size())
            context.insert<KTImageGroupMO>(kImageGroupEntityName)->addImages(images.mid(i, 10));
    }
    session.storage().processPendingChanges();
    bool grouped = false;
    const KTObserverToken token = KTNotificationCenter::defaultCenter().addObserver(
        kTimeGroupsDidChangeNotification, &session.storage(),
        [&](const KTNotification &) { grouped = true; });
    session.storage().groupImagesByTimeInterval(300);
    return turnEventLoopUntil([&] { return grouped; }, 120000);
}

/// The argument: 0 shows the timeline, 1 the similar groups.
void BM_ShowAGroupModeAfterAChange(benchmark::State &state)
{
    KTGridBenchSession session(int(state.range(0)));
    if (!groupSession(session)) {
        state.SkipWithError("the time grouping did not finish");
        return;
    }
    KTAnimations::setEnabled(false);
    KTSelectedImagesModeController picks;
    KTTimelineImagesModeController timeline;
    KTDuplicatesImagesModeController similar;
    KTGroupModeController &shown = state.range(1) == 0 ? static_cast<KTGroupModeController &>(timeline)
                                                       : static_cast<KTGroupModeController &>(similar);
    QWidget window;
    auto *container = new QGridLayout(&window);
    container->setContentsMargins(0, 0, 0, 0);
    for (KTBaseUIModeController *mode :
         std::initializer_list<KTBaseUIModeController *>{&picks, &timeline, &similar}) {
        mode->view()->hide();
        container->addWidget(mode->view(), 0, 0);
        mode->setImageStorage(&session.storage());
    }
    window.resize(1280, 760);
    window.show();
    shown.switchToUIMode(kUIModeGroups);
    showMode(shown, picks);
    showMode(picks, shown);
    turnEventLoopUntil([] { return false; }, 200);

    KTStepTimes times;
    KTImageMO *changing = session.images().at(session.images().size() / 2);
    bool reject = true;
    for (auto _ : state) {
        state.PauseTiming();
        showMode(picks, shown);
        window.repaint();
        // A reject (or its restore) while the mode is hidden, as in another mode.
        changing->setRejected(reject);
        reject = !reject;
        session.storage().processPendingChanges();
        // A moment passes before the key that shows the mode, as at a photographer's pace.
        turnEventLoopUntil([] { return false; }, 300);
        state.ResumeTiming();

        const auto elapsed = times.time([&] {
            showMode(shown, picks);
            window.repaint();
        });
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
    times.report(state);
    state.counters["groups"] = double(shown.numberOfGroupsInList());
}

} // namespace

BENCHMARK(BM_ShowAGroupModeAfterAChange)
    ->ArgNames({"images", "similar"})
    ->Args({20000, 0})
    ->Args({20000, 1})
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchFromPicksToRejects)
    ->Apply(sessionSizes)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MenuValidationAtAModeSwitch)
    ->Apply(sessionSizes)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);
