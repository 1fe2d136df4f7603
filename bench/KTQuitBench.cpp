// A quit during an import: the application started as the program starts it, in a home of its own,
// imports a folder of 60 photos (PNG, TIFF and BMP of 12 megapixels, which its decoder processes
// read), and once the similarity search's analysis has gone through a tenth of them (every decoder
// process busy) Ctrl+Q is pressed. BM_QuitDuringImport: the time from the key to the window's going
// (counter window_ms, target: 1 s) and to the end of the process (the iteration's time and counter
// end_ms, target: 2 s), median and worst of the rounds, at any load of the machine (run beside
// `stress-ng --cpu` at three times the cores for the target's load). Counter decoders: the decoder
// processes alive at the key.
//
// The program plays two parts. Without arguments it is the benchmark; with --child FOLDER it is
// the application, which prints the monotonic clock's times of the key and of the window's going.

#include "KTApplicationStart.h"
#include "KTBenchHome.h"
#include "KTDecoderPool.h"
#include "KTDecodingFixtures.h"
#include "KTDuplicatesSeeker.h"
#include "KTImageSourcesWindow.h"
#include "KTImageSourcesWindowController.h"
#include "KTImageStorage.h"
#include "KTMainWindow.h"
#include "KTMainWindowController.h"
#include "KTNoQuestionsPresenter.h"
#include "KTSimilarFinder.h"
#include "KTTipsWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

const char *s_program = nullptr;

constexpr int kPhotosOfEachFormat = 20;
const QSize kPhotoSize(4000, 3000);
// Bump when the photos change, so that an older folder is written again.
constexpr int kPhotosVersion = 1;

double monotonicSeconds()
{
    timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

/// The folder of photos, written once into the temporary folder and kept for later runs.
QString photosFolder()
{
    const QString folder =
        QDir::tempPath() + QStringLiteral("/vireoscope-bench-quit-photos-v%1").arg(kPhotosVersion);
    const QString ready = folder + QStringLiteral("/.ready");
    if (QFile::exists(ready))
        return folder;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (int i = 0; i < kPhotosOfEachFormat; ++i) {
        const QImage photo = makePhotoLikeImage(i % 2 ? kPhotoSize : kPhotoSize.transposed())
                                 .convertToFormat(QImage::Format_RGB888);
        for (const char *format : {"png", "tiff", "bmp"}) {
            QImageWriter writer(
                folder +
                    QStringLiteral("/photo-%1.%2").arg(i, 2, 10, QLatin1Char('0')).arg(QLatin1String(format)),
                format);
            if (!writer.write(photo))
                return {};
        }
    }
    QFile marker(ready);
    marker.open(QIODevice::WriteOnly);
    return folder;
}

// ---- The application, as a child process -------------------------------------------------------

/// Notes when the main window leaves the screen.
class HideWatcher : public QObject
{
public:
    std::atomic<double> hiddenAt{0};

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && hiddenAt == 0)
            hiddenAt = monotonicSeconds();
        return QObject::eventFilter(watched, event);
    }
};

bool turnEventLoopUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

int runChild(int argc, char **argv, const QString &folder)
{
    QApplication app(argc, argv);
    KTApplicationStart::nameApplication();
    KTApplicationStart start({folder});
    if (start.handOffToRunningInstance())
        return 1;
    KTNoQuestionsPresenter::install();
    // The photographer dismissed the tips at an earlier start.
    KTTipsWindow::setWantsShowAtStartup(false);
    start.launch();
    KTMainWindowController &controller = *KTMainWindowController::sharedController();
    if (!turnEventLoopUntil([&] { return controller.isImageSourcesWindowVisible(); }, 60000))
        return 2;
    // The analysis of the import's photos reads them in the decoder processes; a tenth in, every
    // process is busy.
    auto *seeker = KTImageStorage::sharedStorage()->findChild<KTDuplicatesSeeker *>();
    if (!seeker)
        return 3;
    std::atomic<bool> analysing{false};
    seeker->setProgressHook([&analysing](const QString &phase, double percent) {
        if (phase == KTSimilarFinder::kAnalyzingPhase && percent >= 10)
            analysing = true;
    });
    QWidget *sources = controller.imageSourcesController()->window();
    sources->activateWindow();
    // Its shortcuts answer once the platform has made it the active window.
    if (!turnEventLoopUntil([sources] { return QApplication::activeWindow() == sources; }, 60000))
        return 4;
    QTest::keyClick(sources, Qt::Key_Return);
    if (!turnEventLoopUntil([&] { return analysing.load(); }, 600000))
        return 5;
    HideWatcher watcher;
    controller.window()->installEventFilter(&watcher);
    const int decoders = int(KTDecoderPool::sharedPool().processIds().size());
    const double keyAt = monotonicSeconds();
    QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    QTest::keyClick(focus ? focus : controller.window(), Qt::Key_Q, Qt::ControlModifier);
    const int exitCode = QApplication::exec();
    std::printf("quit %.6f %.6f %d\n", keyAt, watcher.hiddenAt.load(), decoders);
    std::fflush(stdout);
    KTApplicationStart::finish();
    return exitCode;
}

// ---- The benchmark -------------------------------------------------------------------------------

struct QuitRun
{
    bool ok = false;
    double windowSeconds = 0;
    double endSeconds = 0;
    int decoders = 0;
};

QuitRun runApplication(const QString &folder)
{
    QuitRun run;
    QTemporaryDir home;
    QProcess child;
    QProcessEnvironment environment = childEnvironmentInHome(home.path());
    // A runtime folder of its own, so no other running instance takes the start.
    QTemporaryDir runtime;
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QString::fromLocal8Bit(s_program), {QStringLiteral("--child"), folder});
    if (!child.waitForFinished(900000))
        return run;
    const double endedAt = monotonicSeconds();
    const QByteArray errors = child.readAllStandardError();
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 4 && fields[0] == "quit") {
            const double keyAt = fields[1].toDouble();
            run.windowSeconds = fields[2].toDouble() - keyAt;
            run.endSeconds = endedAt - keyAt;
            run.decoders = fields[3].toInt();
            run.ok = child.exitStatus() == QProcess::NormalExit && fields[2].toDouble() > 0;
        }
    }
    if (!run.ok)
        std::fprintf(stderr, "bench_quit: the application failed (exit %d):\n%s\n", child.exitCode(),
                     errors.right(4000).constData());
    return run;
}

void BM_QuitDuringImport(benchmark::State &state)
{
    const QString folder = photosFolder();
    if (folder.isEmpty()) {
        state.SkipWithError("could not write the photos");
        return;
    }
    std::vector<double> windows;
    std::vector<double> ends;
    int decoders = 0;
    for (auto _ : state) {
        const QuitRun run = runApplication(folder);
        if (!run.ok) {
            state.SkipWithError("the application did not quit as asked");
            return;
        }
        state.SetIterationTime(run.endSeconds);
        windows.push_back(run.windowSeconds * 1000);
        ends.push_back(run.endSeconds * 1000);
        decoders = std::max(decoders, run.decoders);
    }
    std::sort(windows.begin(), windows.end());
    std::sort(ends.begin(), ends.end());
    state.counters["window_ms"] = windows[windows.size() / 2];
    state.counters["window_worst_ms"] = windows.back();
    state.counters["end_ms"] = ends[ends.size() / 2];
    state.counters["end_worst_ms"] = ends.back();
    state.counters["decoders"] = decoders;
}
BENCHMARK(BM_QuitDuringImport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv, QString::fromLocal8Bit(argv[2]));
    s_program = argv[0];
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
