// A photographer's session of 20,000 photos (small JPEGs with EXIF, imported and searched) in the
// application started as a process of its own. Timed from just before that process is started
// (fork and exec, loading the libraries and the catalogue, building the window): the
// similar-groups mode painted with a picture in every cell on screen (target: under 1.5 s), with
// the first paint of the mode and the paint with every cell's sized thumbnail (which each cell
// asks for once the scroll pauses) as counters. Each timed start follows an untimed one, so the
// session's files are in the page cache. Then, with no thumbnail made yet: the time from a scroll
// of the group list by a page until every cell on screen shows its sized thumbnail, over 50 pages
// (target: 0.5 s at worst, the pause included); and the peak resident memory of that process
// after the group list has been scrolled to its end a page at a time, each page shown with its
// sized thumbnails (targets: the walk within 3 minutes, under 1.5 GB).
//
// A day of use, in a session of 20,000 photos whose first day (500 photos) comes from a 24 MP
// camera: every group of the similar groups and of the timeline scrolled through, the 500
// images of the first day stepped through in the single-image view with the clipped exposure and
// the focus mask on in every viewer, and 100 pairs compared. Counters: the duration (target:
// within 10 minutes), the peak resident memory (target: 1.0 GB at most), the resident memory at
// the middle of the run and at its end, the growth over the second half (target: 50 % at most),
// the end's full-size photos and overlays in megabytes and all else, the resident memory after a
// rest at the end, and the steps of the main thread over 16 ms of processor time or 50 ms on the
// clock, each listed on the error channel with what it was doing, with the longest on the clock
// (target: 50 ms at most). VS_DAY_HOLDERS=1 has the application tell what holds its memory after each step.
//
// The program plays three parts. Without arguments it is the benchmark. With --build HOME KIND it
// writes the photos and imports them into the catalogue of that home by the catalogue's own
// import, with the similarity search and the time grouping, once, the search's settings kept in
// force (so the start asks nothing): the home is kept in the temporary folder and reused by later
// runs. With --child MODE it is the application: it starts exactly as the program does
// (KTApplicationStart) in the home the benchmark gives it and reports each stage on its standard
// output; in MODE "scroll" it then scrolls through the groups and
// reports its peak resident memory, in MODE "pages" it scrolls 50 pages and reports how long each
// took to show its sized thumbnails, in MODE "day" it walks through the day of use. The
// application times every step of its main thread and reports the long ones when it ends; a
// question or an error shown to the user ends it with an error (KTNoQuestionsPresenter).

#include "KTAnalysisSessionHooks.h"
#include "KTAppDelegate.h"
#include "KTApplicationStart.h"
#include "KTBackgroundWork.h"
#include "KTBenchEvents.h"
#include "KTBenchMemory.h"
#include "KTBurstFixture.h"
#include "KTDecodeMemoryBudget.h"
#include "KTDuplicatesSeeker.h"
#include "KTEntitiesManager.h"
#include "KTFullSizeImageCache.h"
#include "KTImageDocument.h"
#include "KTImageMemoryBudget.h"
#include "KTGroupModeController.h"
#include "KTImageCollectionViewCellImageView.h"
#include "KTImageCompareView.h"
#include "KTImageStorage.h"
#include "KTImageView.h"
#include "KTImagesGroupsView.h"
#include "KTMainThreadSteps.h"
#include "KTMainWindowController.h"
#include "KTNoQuestionsPresenter.h"
#include "KTPixelMemory.h"
#include "KTSessionImport.h"
#include "KTSimilarGroupsSettings.h"
#include "KTTipsWindow.h"
#include "KTUserDefaults.h"
#include "KTWindowWalk.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <malloc.h>

namespace {

constexpr int kFolders = 40;
constexpr int kPhotosPerFolder = 500;
// Bump when the generated session changes, so that an older cached one is built again.
constexpr int kSessionVersion = 2;

/// A generated session of the benchmarks: the start and scroll measures use one of small photos
/// only; the day of use has the photos of its first day from a 24 MP camera.
struct SessionKind
{
    const char *name;
    int largeFolders;
};
constexpr SessionKind kSmallPhotos{"session", 0};
constexpr SessionKind kFirstDayLarge{"day", 1};
const QSize kLargePhoto(6000, 4000);

QString cachedHome(const SessionKind &kind)
{
    return QDir::tempPath() + QStringLiteral("/vireoscope-bench-%1-%2-v%3")
                                  .arg(QLatin1String(kind.name))
                                  .arg(kFolders * kPhotosPerFolder)
                                  .arg(kSessionVersion);
}

QString readyMarker(const QString &home)
{
    return home + QStringLiteral("/ready");
}

/// Points settings, data and caches at `home`, as a user's own home would hold them.
void useHome(QProcessEnvironment &environment, const QString &home)
{
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
}

// ---- The session, built once ----------------------------------------------------------------

/// Writes the folders of photos: bursts of a scene 1 s apart, look-alikes and single shots,
/// each folder a day of its own; the first `largeFolders` days at 24 MP (smooth enlargements, so
/// the files stay small).
QStringList writePhotos(const QString &root, int largeFolders)
{
    QList<int> indexes;
    for (int i = 0; i < kFolders; ++i)
        indexes.append(i);
    std::atomic<bool> failed = false;
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    QtConcurrent::blockingMap(&pool, indexes, [&](int index) {
        KTBurstFixtureOptions options;
        options.width = 360;
        options.height = 240;
        options.scenes = 100;
        options.lookAlikes = 2;
        options.sameSpots = 2;
        options.seed = 1000u + unsigned(index);
        // 100 scenes make 466 photos; singles fill the folder up.
        options.singles = kPhotosPerFolder - 466;
        std::vector<KTBurstPhoto> photos = makeBurstFixture(options);
        for (KTBurstPhoto &photo : photos)
            photo.shotTime = photo.shotTime.addDays(index);
        const QString folder = root + QStringLiteral("/Day %1").arg(index + 1, 2, 10, QLatin1Char('0'));
        // A large photo is made just before it is written, one at a time: a folder of them
        // would not fit in memory.
        const int groups = index < largeFolders ? int(photos.size()) : 1;
        const std::size_t perGroup = (photos.size() + std::size_t(groups) - 1) / std::size_t(groups);
        for (std::size_t first = 0; first < photos.size(); first += perGroup) {
            std::vector<KTBurstPhoto> some(photos.begin() + std::ptrdiff_t(first),
                                           photos.begin() +
                                               std::ptrdiff_t(std::min(photos.size(), first + perGroup)));
            if (index < largeFolders) {
                for (KTBurstPhoto &photo : some)
                    photo.image =
                        photo.image.scaled(kLargePhoto, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            }
            for (const QString &path : writeBurstFixture(some, folder)) {
                if (path.isEmpty())
                    failed = true;
            }
        }
    });
    if (failed)
        return {};
    QStringList folders;
    for (int i = 0; i < kFolders; ++i)
        folders.append(root + QStringLiteral("/Day %1").arg(i + 1, 2, 10, QLatin1Char('0')));
    return folders;
}

/// The --build part: the photos under HOME/Photos imported into HOME's catalogue by the
/// catalogue's own import, searched for similar groups and grouped by time, and saved.
int buildSession(const QString &home, const SessionKind &kind)
{
    KTApplicationStart::nameApplication();
    QElapsedTimer timer;
    timer.start();
    const QStringList folders = writePhotos(home + QStringLiteral("/Photos"), kind.largeFolders);
    if (folders.isEmpty()) {
        std::fprintf(stderr, "bench_session: the photos could not be written\n");
        return 1;
    }
    std::fprintf(stderr, "bench_session: %d photos written in %.1f s\n", kFolders * kPhotosPerFolder,
                 timer.elapsed() / 1000.0);

    KTImageStorage &storage = *KTImageStorage::sharedStorage();
    KTAnalysisSessionHooks::install(storage);
    KTDuplicatesSeeker::installInto(storage);
    if (!storage.managedObjectContext())
        return 1;
    QString importError;
    if (!importFolders(storage, folders, 3600, &importError)) {
        std::fprintf(stderr, "bench_session: %s\n", qPrintable(importError));
        return 1;
    }
    KTError error;
    if (!storage.saveChangesOrReturnError(&error))
        return 1;
    std::fprintf(stderr, "bench_session: %lld images, %lld similar groups, %lld time groups in %.1f s\n",
                 qlonglong(storage.images().size()), qlonglong(storage.groups().size()),
                 qlonglong(storage.timeGroups().size()), timer.elapsed() / 1000.0);

    // The photographer reviews similar groups; the tips were dismissed at the first launch.
    KTUserDefaults &defaults = KTUserDefaults::standardUserDefaults();
    defaults.setObject(QStringLiteral("Duplicates"), kUIModeKey);
    defaults.setBool(false, kKTShowTipsKey);
    // The groups' accuracy and time range are those the mode keeps, as after the photographer's own
    // search: with others in force the start would put the groups' back, and have nothing to ask.
    const std::optional<KTSimilarGroupsSettings> searched =
        KTSimilarGroupsSettings::fromBytes(storage.similarGroupsSettings());
    if (!searched) {
        std::fprintf(stderr, "bench_session: the similarity search noted no settings\n");
        return 1;
    }
    defaults.setInteger(searched->level, QStringLiteral("Duplicates_accuracyLevel"));
    defaults.setDouble(searched->timeRange, QStringLiteral("Duplicates_timeRange"));
    defaults.synchronize();
    QFile marker(readyMarker(home));
    return marker.open(QIODevice::WriteOnly) ? 0 : 1;
}

/// The cached home with its session; builds it in a child process (the catalogue is a
/// process-wide singleton) when it is missing. Empty when it could not be built.
QString sessionHome(const char *program, const SessionKind &kind)
{
    const QString home = cachedHome(kind);
    if (QFile::exists(readyMarker(home)))
        return home;
    QDir(home).removeRecursively();
    QDir().mkpath(home);
    QProcess build;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    useHome(environment, home);
    build.setProcessEnvironment(environment);
    build.setProcessChannelMode(QProcess::ForwardedChannels);
    build.start(QString::fromLocal8Bit(program),
                {QStringLiteral("--build"), home, QString::fromLatin1(kind.name)});
    if (!build.waitForFinished(-1) || build.exitCode() != 0)
        return {};
    return home;
}

// ---- The application, as a child process -------------------------------------------------------

/// What a thumbnail on screen must have for a grid to count as shown.
enum class Pictures
{
    /// A picture: the small cached thumbnail or the one of the cell's size.
    Any,
    /// The thumbnail of the cell's size, asked for after the cell's 0.3 s quiet period.
    Sized,
};

/// Every thumbnail on screen in the grids of `view` has its picture (or its file is known to be
/// missing), and there is at least one.
bool thumbnailsShown(QWidget *view, Pictures pictures)
{
    const auto cells = view->findChildren<KTImageCollectionViewCellImageView *>();
    bool any = false;
    for (const KTImageCollectionViewCellImageView *cell : cells) {
        if (!cell->isVisibleTo(view->window()) || cell->visibleRegion().isEmpty())
            continue;
        any = true;
        const bool loaded =
            cell->previewDidLoad() || (pictures == Pictures::Any && cell->lowResPreviewDidLoad());
        if (!loaded && !cell->isFileMissing())
            return false;
    }
    return any;
}

const KTApplicationStart *s_start = nullptr;

/// The mode on screen, once the application has made its main window.
KTGroupModeController *shownMode()
{
    if (!s_start || !s_start->delegate())
        return nullptr;
    KTMainWindowController *controller = s_start->delegate()->mainWindowController();
    return dynamic_cast<KTGroupModeController *>(controller->activeModeViewController());
}

void report(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

/// Watches the paints of the mode's view and reports ("painted", "thumbnails", "sized") the
/// first one, the first with a picture in every cell on screen, and the first with every cell's
/// sized thumbnail; a stage is reported once its paint has been delivered.
class PaintWatcher : public QObject
{
public:
    PaintWatcher() { qApp->installEventFilter(this); }

    /// True once the "sized" stage has been reported.
    bool isSized() const { return m_sizedReported; }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || m_stage == Stage::Sized || !object->isWidgetType())
            return false;
        KTGroupModeController *mode = shownMode();
        auto *widget = static_cast<QWidget *>(object);
        if (!mode || !mode->view() || !(widget == mode->view() || mode->view()->isAncestorOf(widget)))
            return false;
        const Stage reached = thumbnailsShown(mode->view(), Pictures::Sized) ? Stage::Sized
                              : thumbnailsShown(mode->view(), Pictures::Any) ? Stage::Thumbnails
                                                                             : Stage::Painted;
        for (int stage = int(m_stage) + 1; stage <= int(reached); ++stage) {
            QTimer::singleShot(0, this, [this, stage = Stage(stage)] {
                report(stage == Stage::Painted      ? "painted"
                       : stage == Stage::Thumbnails ? "thumbnails"
                                                    : "sized");
                if (stage == Stage::Sized)
                    m_sizedReported = true;
            });
        }
        m_stage = std::max(m_stage, reached);
        return false;
    }

private:
    enum class Stage
    {
        None,
        Painted,
        Thumbnails,
        Sized,
    };
    Stage m_stage = Stage::None;
    bool m_sizedReported = false;
};

struct ScrollCount
{
    int pages = 0;
    int late = 0;
    /// For each page, the time from its scroll until every cell on screen had its sized
    /// thumbnail (2 s for a late page).
    std::vector<double> latencySeconds;
};

/// Scrolls the group list of the mode on screen a page at a time, to its end or for `pages`
/// pages, each page shown with its sized thumbnails (waiting 2 s at most); `afterPage` runs after
/// each page. A scroll is a step of the main thread, as a key or a wheel turn is.
ScrollCount scrollGroups(const std::function<void()> &afterPage = {}, int pages = -1)
{
    KTGroupModeController *mode = shownMode();
    QAbstractScrollArea *area = nullptr;
    for (QWidget *w = mode ? mode->screen().groupsView() : nullptr; w && !area; w = w->parentWidget())
        area = qobject_cast<QAbstractScrollArea *>(w);
    ScrollCount count;
    if (!area)
        return count;
    QScrollBar *bar = area->verticalScrollBar();
    QElapsedTimer sinceScroll;
    sinceScroll.start();
    while (true) {
        const auto shown = [mode] { return thumbnailsShown(mode->view(), Pictures::Sized); };
        const bool inTime = turnEventLoopUntil(shown, 2000);
        if (count.pages > 0)
            count.latencySeconds.push_back(sinceScroll.nsecsElapsed() / 1e9);
        count.late += inTime ? 0 : 1;
        ++count.pages;
        // Progress for the long runs, on the error channel the benchmark passes on.
        if (count.pages % 200 == 0)
            std::fprintf(stderr, "page %d of %d, late %d\n", count.pages,
                         bar->maximum() / std::max(1, bar->pageStep()) + 1, count.late);
        if (afterPage)
            afterPage();
        if (bar->value() >= bar->maximum() || (pages >= 0 && count.pages > pages))
            break;
        sinceScroll.restart();
        KTMainThreadSteps::instance()->run(QStringLiteral("scroll the groups by a page"),
                                           [bar] { bar->setValue(bar->value() + bar->pageStep()); });
    }
    return count;
}

/// Scrolls the similar groups to their end and reports the pages, those that did not show their
/// sized thumbnails within 2 s, the time it took and the peak resident memory.
void scrollThrough()
{
    QElapsedTimer clock;
    clock.start();
    const ScrollCount count = scrollGroups();
    std::printf("pages %d late %d\n", count.pages, count.late);
    std::printf("walk %.1f\n", clock.nsecsElapsed() / 1e9);
    std::printf("peak %.1f\n", peakResidentMegabytes());
    std::fflush(stdout);
}

/// Scrolls the similar groups by 50 pages and reports each page's time to its sized thumbnails.
void scrollFiftyPages()
{
    const ScrollCount count = scrollGroups({}, 50);
    for (double seconds : count.latencySeconds)
        std::printf("latency %.4f\n", seconds);
    std::fflush(stdout);
}

/// The resident memory along a run: one sample after each step.
struct MemorySamples
{
    std::vector<double> resident;
    std::vector<double> peak;

    void take()
    {
        resident.push_back(residentMegabytes());
        peak.push_back(peakResidentMegabytes());
        if (qEnvironmentVariableIsSet("VS_DAY_HOLDERS"))
            printHolders();
    }

    /// What holds the memory, on the error channel (VS_DAY_HOLDERS set): the resident memory and its
    /// peak (with the decoder processes'), the program's own and its peak, the decoder processes
    /// living, the pixels of the full-size cache, the overlays' budget and the thumbnail cache, the
    /// allocator's mapped blocks, arena in use and arena free, the pictures' memory in use and idle
    /// (KTPixelMemory), and the decodes' reserved memory and their count (KTDecodeMemoryBudget), in
    /// megabytes.
    void printHolders() const
    {
        const struct mallinfo2 info = mallinfo2();
        std::fprintf(stderr,
                     "holders rss %.0f peak %.0f own %.0f ownpeak %.0f decoders %d "
                     "fullsize %.0f overlays %.0f entities %.0f "
                     "mmapped %.0f arena %.0f free %.0f pictures %.0f idle %.0f decoding %.0f/%d\n",
                     resident.back(), peak.back(), ownResidentMegabytes(), ownPeakResidentMegabytes(),
                     liveDecoderProcesses(), KTImageDocument::imageCache().bytes() / 1e6,
                     KTImageMemoryBudget::overlays().totalBytes() / 1e6,
                     KTEntitiesManager::sharedManager().entitiesCache().totalCost() / 1e6, info.hblkhd / 1e6,
                     info.uordblks / 1e6, info.fordblks / 1e6, KTPixelMemory::liveBytes() / 1e6,
                     KTPixelMemory::idleBytes() / 1e6, KTDecodeMemoryBudget::shared().reservedBytes() / 1e6,
                     KTDecodeMemoryBudget::shared().reservations());
        if (!qEnvironmentVariableIsSet("VS_DAY_VIEWS"))
            return;
        // The large pictures every viewer holds, by cache key.
        KTMainWindowController &window = *s_start->delegate()->mainWindowController();
        for (KTImageView *view : window.window()->findChildren<KTImageView *>()) {
            QString line = view->objectName() + (view->isVisible() ? QStringLiteral(" shown") : QString());
            for (int i = 0; i < KTImageLayerStack::kLayerCount; ++i) {
                const QImage &contents = view->layer(KTImageView::Layer(i)).contents;
                if (contents.sizeInBytes() > 4000000)
                    line += QStringLiteral(" L%1:%2:%3")
                                .arg(i)
                                .arg(contents.cacheKey())
                                .arg(contents.sizeInBytes() / 1000000);
            }
            if (view->document())
                line += QStringLiteral(" doc:%1").arg(view->document()->image().cacheKey());
            for (const auto &document : view->readAheadDocuments())
                line += QStringLiteral(" ahead:%1").arg(document->image().cacheKey());
            std::fprintf(stderr, "  view %s\n", qPrintable(line));
        }
    }
};

/// Every viewer of the window with the clipped exposure and the focus mask on, as the views that
/// follow the two switches have them.
void showOverlaysInEveryViewer(KTMainWindowController &window)
{
    for (KTImageView *view : window.window()->findChildren<KTImageView *>()) {
        view->setShowsExposurePixels(true);
        view->setShowsFocusMask(true);
    }
}

/// True once `view` shows `path` with both overlays made for it: their pictures are new since
/// `before` (the cache keys of the two overlay layers before the step).
bool overlaysShown(const KTImageView &view, const QString &path, std::pair<qint64, qint64> before)
{
    const QImage exposure = view.layer(KTImageView::Layer::ExposurePixels).contents;
    const QImage mask = view.layer(KTImageView::Layer::FocusMask).contents;
    return view.path() == path && !exposure.isNull() && !mask.isNull() &&
           exposure.cacheKey() != before.first && mask.cacheKey() != before.second;
}

std::pair<qint64, qint64> overlayKeys(const KTImageView &view)
{
    return {view.layer(KTImageView::Layer::ExposurePixels).contents.cacheKey(),
            view.layer(KTImageView::Layer::FocusMask).contents.cacheKey()};
}

/// A day of culling: every group of the similar groups and of the timeline scrolled through a
/// page at a time; 500 images stepped through in the timeline's single-image view with the
/// clipped exposure and the focus mask on, each until both overlays are made (10 s at most);
/// 100 pairs compared, each until the new one's overlays are made. Reports the resident memory
/// at the middle of the run (by steps) and at its end, and the peak.
void walkTheDay()
{
    KTMainWindowController &window = *s_start->delegate()->mainWindowController();
    MemorySamples samples;
    const auto take = [&samples] { samples.take(); };
    // Each mode's grid, its clipped exposure off (the start has put the session's mode and the
    // focus mask back as the first run had them).
    const auto showGrid = [&](Qt::Key modeKey, const QString &uiMode) {
        KTWindowWalk::press(window, modeKey);
        turnEventLoopUntil([&] { return window.UIMode() == uiMode && shownMode(); }, 60000);
        if (KTGroupModeController *mode = shownMode()) {
            mode->setShowsExposurePixels(false);
            KTWindowWalk::press(window, Qt::Key_1, Qt::ControlModifier);
            turnEventLoopUntil([&] { return mode->UIMode() == kUIModeGroups; }, 60000);
        }
    };
    // VS_DAY_PHASES=viewer: the single image and the compare phases alone, for measuring them.
    const bool viewerOnly = qEnvironmentVariable("VS_DAY_PHASES") == QLatin1String("viewer");
    ScrollCount pages;
    if (!viewerOnly) {
        showGrid(Qt::Key_S, kDuplicatesUIMode);
        pages = scrollGroups(take);
    }
    showGrid(Qt::Key_T, kAllImagesUIMode);
    if (!viewerOnly) {
        const ScrollCount timeline = scrollGroups(take);
        pages.pages += timeline.pages;
        pages.late += timeline.late;
    }

    KTUserDefaults::standardUserDefaults().setBool(true, QStringLiteral("showsFocusMask"));
    KTWindowWalk::press(window, Qt::Key_3, Qt::ControlModifier);
    KTGroupModeController *mode = shownMode();
    KTImageView *viewer = mode ? mode->imageView() : nullptr;
    // VS_DAY_IMAGES: fewer images stepped through (and a fifth as many pairs), for measuring.
    const int imageCount =
        qEnvironmentVariableIsSet("VS_DAY_IMAGES") ? qEnvironmentVariableIntValue("VS_DAY_IMAGES") : 500;
    const int pairCount = imageCount / 5;
    int images = 0;
    int late = 0;
    if (viewer) {
        mode->setShowsExposurePixels(true);
        showOverlaysInEveryViewer(window);
        for (; images < imageCount; ++images) {
            const QString previous = viewer->path();
            const auto before = overlayKeys(*viewer);
            KTWindowWalk::press(window, Qt::Key_Right);
            // The end of a group: on to the next one.
            if (viewer->path() == previous)
                KTWindowWalk::press(window, Qt::Key_BracketRight, Qt::ControlModifier);
            if (viewer->path() == previous)
                break;
            const QString path = viewer->path();
            if (!turnEventLoopUntil([&] { return overlaysShown(*viewer, path, before); }, 10000))
                ++late;
            take();
        }
    }

    KTWindowWalk::press(window, Qt::Key_4, Qt::ControlModifier);
    KTImageCompareView *compare = mode ? mode->screen().compareView() : nullptr;
    int pairs = 0;
    if (compare) {
        showOverlaysInEveryViewer(window);
        KTImageView *other = compare->rightImageView();
        for (; pairs < pairCount; ++pairs) {
            const QString previous = other->path();
            const auto before = overlayKeys(*other);
            KTWindowWalk::press(window, Qt::Key_Right);
            if (other->path() == previous)
                KTWindowWalk::press(window, Qt::Key_BracketRight, Qt::ControlModifier);
            if (other->path() == previous)
                break;
            const QString path = other->path();
            if (!turnEventLoopUntil([&] { return overlaysShown(*other, path, before); }, 10000))
                ++late;
            take();
        }
    }

    const std::size_t middle = samples.resident.size() / 2;
    std::printf("pages %d late %d\n", pages.pages, pages.late);
    std::printf("images %d pairs %d late_overlays %d\n", images, pairs, late);
    if (!samples.resident.empty()) {
        std::printf("middle %.1f %.1f\n", samples.resident[middle], samples.peak[middle]);
        std::printf("end %.1f %.1f\n", samples.resident.back(), samples.peak.back());
    }
    // The pictures the end holds: the full-size cache's photos and the overlays' budget.
    const double pictures =
        double(KTImageDocument::imageCache().bytes() + KTImageMemoryBudget::overlays().totalBytes()) /
        (1024.0 * 1024.0);
    std::printf("pictures %.1f\n", pictures);
    // After a rest longer than the pictures' memory waits before its heaps are trimmed.
    turnEventLoopUntil([] { return false; }, 2 * KTPixelMemory::kRestMilliseconds);
    std::printf("rested %.1f\n", residentMegabytes());
    std::printf("peak %.1f\n", peakResidentMegabytes());
    std::fflush(stdout);
}

/// How long a child may run: ten minutes, an hour for the day of use.
int runTimeout(const QString &mode)
{
    return mode == QLatin1String("day") ? 3600000 : 600000;
}

/// Reports the number of steps of the main thread and each long one.
void reportSteps(const KTMainThreadSteps &steps)
{
    const std::vector<KTMainThreadSteps::LongStep> longSteps = steps.longSteps();
    const auto overWall = std::count_if(longSteps.begin(), longSteps.end(), [](const auto &step) {
        return step.wallMilliseconds > double(KTMainThreadSteps::kLongWallStep.count());
    });
    std::printf("steps %d long %d overwall %d longest %.1f\n", steps.stepCount(), int(longSteps.size()),
                int(overWall), steps.longestWallMilliseconds());
    for (const KTMainThreadSteps::LongStep &step : longSteps)
        std::printf("longstep %s\n", qPrintable(KTMainThreadSteps::describe(step)));
    std::fflush(stdout);
}

/// The --child part: the application's start as main() does it, with the paint watcher; then
/// the walk of the mode, from the outermost level, so that every event is a step of its own.
int runChild(int argc, char **argv, const QString &mode)
{
    KTStepTimingApplication app(argc, argv);
    KTMainThreadSteps steps;
    KTApplicationStart::nameApplication();
    KTApplicationStart start({});
    if (start.handOffToRunningInstance())
        return 1;
    // Nobody answers in a benchmark: a question ends the run with an error instead of a hang.
    KTNoQuestionsPresenter::install();
    s_start = &start;
    // Every day starts as the first did, from the similar groups' grid with the overlays off: the
    // session keeps the mode and the switches a run ended with, and a start in the viewers would
    // hold full-size photos through the scroll.
    if (mode == QLatin1String("day")) {
        KTUserDefaults &defaults = KTUserDefaults::standardUserDefaults();
        defaults.setObject(kDuplicatesUIMode, kUIModeKey);
        for (const QString &shown : {kDuplicatesUIMode, kAllImagesUIMode})
            defaults.removeObjectForKey(shown + QStringLiteral("_UIMode"));
        defaults.setBool(false, QStringLiteral("showsFocusMask"));
    }
    PaintWatcher watcher;
    start.launch();
    // A start that never shows its thumbnails ends rather than hangs the benchmark.
    int exitCode = 2;
    if (turnEventLoopUntil([&watcher] { return watcher.isSized(); }, runTimeout(mode))) {
        if (mode == QLatin1String("scroll"))
            scrollThrough();
        else if (mode == QLatin1String("pages"))
            scrollFiftyPages();
        else if (mode == QLatin1String("day"))
            walkTheDay();
        exitCode = 0;
    }
    reportSteps(steps);
    // Quit as the application does, through its event loop (what it does at quit runs).
    QTimer::singleShot(0, &app, [exitCode] { QApplication::exit(exitCode); });
    exitCode = QApplication::exec();
    KTBackgroundWork::finish();
    return exitCode;
}

// ---- The benchmark -------------------------------------------------------------------------------

const char *s_program = nullptr;

struct ChildRun
{
    double firstPaintSeconds = 0;
    double thumbnailsSeconds = 0;
    double sizedSeconds = 0;
    double peakMegabytes = 0;
    int pages = 0;
    int latePages = 0;
    // The day of use.
    int images = 0;
    int pairs = 0;
    int lateOverlays = 0;
    double middleResident = 0;
    double middlePeak = 0;
    double endResident = 0;
    double endPeak = 0;
    double endPictures = 0;
    double restedResident = 0;
    // The scroll through the groups.
    double walkSeconds = 0;
    std::vector<double> latencySeconds;
    // The main thread's steps, and those over 16 ms described.
    int steps = 0;
    int stepsOverWall = 0;
    double longestStepWall = 0;
    QStringList longSteps;
    bool ok = false;
};

/// Removes the thumbnails the application keeps in the home, so that a run makes them all.
void removeThumbnailFiles(const QString &home)
{
    QDirIterator folders(home + QStringLiteral("/data"), {QStringLiteral("Entities")}, QDir::Dirs,
                         QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        const QDir folder(folders.next());
        for (const QString &name : folder.entryList(QDir::Files))
            QFile::remove(folder.filePath(name));
    }
}

/// The median and the worst of `values` (not empty).
std::pair<double, double> medianAndWorst(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.back()};
}

/// Passes the long steps of a run on to the error channel and counts them in the state.
void reportLongSteps(benchmark::State &state, const ChildRun &run, const char *benchmark)
{
    for (const QString &step : run.longSteps)
        std::fprintf(stderr, "%s: long step of the main thread: %s\n", benchmark, qPrintable(step));
    state.counters["main_steps"] = run.steps;
    // Over 16 ms of processor time or 50 ms on the clock; those over 50 ms on the clock; the longest.
    state.counters["long_steps"] = double(run.longSteps.size());
    state.counters["steps_over_50ms_wall"] = run.stepsOverWall;
    state.counters["longest_step_wall_ms"] = run.longestStepWall;
}

/// Starts the application in the session's home and reads its reports; the times are measured
/// here, from just before the process is started.
ChildRun runApplication(const QString &home, const QString &mode)
{
    ChildRun run;
    QTemporaryDir runtime;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    useHome(environment, home);
    // A runtime folder of its own, so no other running instance takes the start.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    child.setProcessEnvironment(environment);
    // What holds the memory is told on the error channel as it goes.
    child.setProcessChannelMode(qEnvironmentVariableIsSet("VS_DAY_HOLDERS") ? QProcess::ForwardedErrorChannel
                                                                            : QProcess::SeparateChannels);
    child.setReadChannel(QProcess::StandardOutput);
    QElapsedTimer clock;
    clock.start();
    child.start(QString::fromLocal8Bit(s_program), {QStringLiteral("--child"), mode});
    while (child.state() != QProcess::NotRunning || child.canReadLine()) {
        if (!child.canReadLine() && !child.waitForReadyRead(runTimeout(mode)))
            break;
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            const double seconds = clock.nsecsElapsed() / 1e9;
            if (line == "painted")
                run.firstPaintSeconds = seconds;
            else if (line == "thumbnails")
                run.thumbnailsSeconds = seconds;
            else if (line == "sized")
                run.sizedSeconds = seconds;
            else if (line.startsWith("peak "))
                run.peakMegabytes = line.mid(5).toDouble();
            else if (line.startsWith("pages ")) {
                run.pages = line.split(' ').value(1).toInt();
                run.latePages = line.split(' ').value(3).toInt();
            } else if (line.startsWith("images ")) {
                run.images = line.split(' ').value(1).toInt();
                run.pairs = line.split(' ').value(3).toInt();
                run.lateOverlays = line.split(' ').value(5).toInt();
            } else if (line.startsWith("middle ")) {
                run.middleResident = line.split(' ').value(1).toDouble();
                run.middlePeak = line.split(' ').value(2).toDouble();
            } else if (line.startsWith("end ")) {
                run.endResident = line.split(' ').value(1).toDouble();
                run.endPeak = line.split(' ').value(2).toDouble();
            } else if (line.startsWith("pictures ")) {
                run.endPictures = line.mid(9).toDouble();
            } else if (line.startsWith("rested ")) {
                run.restedResident = line.mid(7).toDouble();
            } else if (line.startsWith("walk ")) {
                run.walkSeconds = line.mid(5).toDouble();
            } else if (line.startsWith("latency ")) {
                run.latencySeconds.push_back(line.mid(8).toDouble());
            } else if (line.startsWith("steps ")) {
                const QList<QByteArray> words = line.split(' ');
                run.steps = words.value(1).toInt();
                run.stepsOverWall = words.value(5).toInt();
                run.longestStepWall = words.value(7).toDouble();
            } else if (line.startsWith("longstep ")) {
                run.longSteps.append(QString::fromLocal8Bit(line.mid(9)));
            }
        }
    }
    child.waitForFinished(60000);
    const QByteArray errors = child.readAllStandardError();
    if (child.exitCode() != 0 && !errors.isEmpty())
        std::fprintf(stderr, "%s\n", errors.constData());
    run.ok = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && run.sizedSeconds > 0;
    return run;
}

void BM_StartToSimilarGroupsPainted(benchmark::State &state)
{
    const QString home = sessionHome(s_program, kSmallPhotos);
    if (home.isEmpty()) {
        state.SkipWithError("the session could not be built");
        return;
    }
    // One start untimed, so every timed start finds the session's files in the page cache alike.
    runApplication(home, QStringLiteral("start"));
    double firstPaint = 0;
    double sized = 0;
    for (auto _ : state) {
        const ChildRun run = runApplication(home, QStringLiteral("start"));
        if (!run.ok) {
            state.SkipWithError("the application did not show the similar groups");
            return;
        }
        state.SetIterationTime(run.thumbnailsSeconds);
        firstPaint += run.firstPaintSeconds;
        sized += run.sizedSeconds;
    }
    state.counters["first_paint_s"] = benchmark::Counter(firstPaint, benchmark::Counter::kAvgIterations);
    state.counters["sized_s"] = benchmark::Counter(sized, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StartToSimilarGroupsPainted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PeakMemoryAfterScrollingTheGroups(benchmark::State &state)
{
    const QString home = sessionHome(s_program, kSmallPhotos);
    if (home.isEmpty()) {
        state.SkipWithError("the session could not be built");
        return;
    }
    for (auto _ : state) {
        removeThumbnailFiles(home);
        const ChildRun run = runApplication(home, QStringLiteral("scroll"));
        if (!run.ok || run.peakMegabytes <= 0) {
            state.SkipWithError("the application did not scroll through the groups");
            return;
        }
        state.counters["peak_rss_MB"] = run.peakMegabytes;
        state.counters["pages"] = run.pages;
        state.counters["late_pages"] = run.latePages;
        state.counters["walk_s"] = run.walkSeconds;
        reportLongSteps(state, run, "BM_PeakMemoryAfterScrollingTheGroups");
    }
}
BENCHMARK(BM_PeakMemoryAfterScrollingTheGroups)->Unit(benchmark::kSecond)->Iterations(1);

// Each iteration: 50 pages of the similar groups, none of their thumbnails made before; the time
// is the median page's, from its scroll until every cell on screen had its sized thumbnail.
void BM_SizedThumbnailsAfterAPageScroll(benchmark::State &state)
{
    const QString home = sessionHome(s_program, kSmallPhotos);
    if (home.isEmpty()) {
        state.SkipWithError("the session could not be built");
        return;
    }
    std::vector<double> all;
    for (auto _ : state) {
        removeThumbnailFiles(home);
        const ChildRun run = runApplication(home, QStringLiteral("pages"));
        if (!run.ok || run.latencySeconds.empty()) {
            state.SkipWithError("the application did not scroll the pages");
            return;
        }
        state.SetIterationTime(medianAndWorst(run.latencySeconds).first);
        all.insert(all.end(), run.latencySeconds.begin(), run.latencySeconds.end());
        reportLongSteps(state, run, "BM_SizedThumbnailsAfterAPageScroll");
    }
    const auto [median, worst] = medianAndWorst(all);
    state.counters["pages"] = double(all.size());
    state.counters["median_s"] = median;
    state.counters["worst_s"] = worst;
}
BENCHMARK(BM_SizedThumbnailsAfterAPageScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DayOfUse(benchmark::State &state)
{
    const QString home = sessionHome(s_program, kFirstDayLarge);
    if (home.isEmpty()) {
        state.SkipWithError("the session could not be built");
        return;
    }
    for (auto _ : state) {
        removeThumbnailFiles(home);
        QElapsedTimer clock;
        clock.start();
        const ChildRun run = runApplication(home, QStringLiteral("day"));
        if (!run.ok || run.endResident <= 0) {
            state.SkipWithError("the application did not walk through the day");
            return;
        }
        state.counters["duration_s"] = clock.nsecsElapsed() / 1e9;
        state.counters["peak_rss_MB"] = run.peakMegabytes;
        state.counters["middle_rss_MB"] = run.middleResident;
        state.counters["end_rss_MB"] = run.endResident;
        state.counters["second_half_growth_pct"] =
            100.0 * (run.endResident - run.middleResident) / run.middleResident;
        state.counters["end_pictures_MB"] = run.endPictures;
        state.counters["end_others_MB"] = run.endResident - run.endPictures;
        state.counters["rested_rss_MB"] = run.restedResident;
        state.counters["middle_peak_MB"] = run.middlePeak;
        state.counters["second_half_peak_growth_pct"] =
            100.0 * (run.endPeak - run.middlePeak) / run.middlePeak;
        state.counters["pages"] = run.pages;
        state.counters["late_pages"] = run.latePages;
        state.counters["images"] = run.images;
        state.counters["pairs"] = run.pairs;
        state.counters["late_overlays"] = run.lateOverlays;
        reportLongSteps(state, run, "BM_DayOfUse");
    }
}
BENCHMARK(BM_DayOfUse)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (argc >= 4 && qstrcmp(argv[1], "--build") == 0) {
        QApplication app(argc, argv);
        KTNoQuestionsPresenter::install();
        return buildSession(QString::fromLocal8Bit(argv[2]),
                            qstrcmp(argv[3], kFirstDayLarge.name) == 0 ? kFirstDayLarge : kSmallPhotos);
    }
    s_program = argv[0];
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
