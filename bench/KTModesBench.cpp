// Switching the main window from the picks mode to the rejects mode on a session of 1,000 to
// 100,000 images (the argument), a quarter of them rejected and 15 % picked, until the rejects are
// painted: the rejects mode was hidden while the lists changed, so it brings its list, its path
// map and its grid up to date when shown. Target: 8 ms at 100,000 images.
// Also, on the same session in the main window, the validation of the menu items that follows
// each mode switch (main-thread time; the switch itself is not timed).

#include "KTGridBenchSession.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTMainWindowCommands.h"
#include "KTMainWindowController.h"
#include "KTModeSwitcher.h"
#include "KTRedjectedImagesModeController.h"
#include "KTReviewModeFactory.h"
#include "KTSelectedImagesModeController.h"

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

} // namespace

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
