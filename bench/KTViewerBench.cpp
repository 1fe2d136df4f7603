// The viewer on a 1920 x 1080 view (offscreen) with 24-megapixel camera JPEGs and a DNG:
// - next image with its thumbnail cached: main-thread time from the key (setImageMO) to the
//   first painted picture (target under 5 ms);
// - key to the view-sized preview painted, the 0.1 s delay included (target under 250 ms), with
//   the preview in memory, on disk, and made from the file; made from the file, within the delay
//   plus 1.1 times djpeg's decode of the same file at half scale, timed beside each iteration;
// - at a pace of one image a second, key to the next image's preview painted when it was read
//   ahead while the one before was shown, its preview made from the file (target under 30 ms);
// - "actual size" to the full-size image painted (goal: within 1.5 times djpeg's full-scale
//   decode of the same file, timed beside it); for a 16-bit TIFF, through the decoder processes
//   beside the same decode in the application, in turns (goal: within 1.1 times);
// - the preview and actual size of the same JPEGs in Adobe RGB, converted into the display's
//   colours, timed in turn with the sRGB ones (goal: within 1.1 times theirs);
// - the same of a 16-bit ProPhoto RGB TIFF, a grey JPEG with a profile and a CMYK JPEG with a
//   profile, each timed in turn with its twin that differs in its profile alone (goal: within 1.1
//   times);
// and the pieces the main thread spends its time on: the metadata read and the paints; and a CMYK
// JPEG's rows converted through its profile's table, as its decode converts them, on one core.

#include "KTImageView.h"

#include "KTBenchEvents.h"
#include "KTCatalogModel.h"
#include "KTCmykTransform.h"
#include "KTColourFixtures.h"
#include "KTDecoderCalls.h"
#include "KTDecoderPool.h"
#include "KTDecodingFixtures.h"
#include "KTEntitiesManager.h"
#include "KTFilesManager.h"
#include "KTFullSizeImageCache.h"
#include "KTHostileRasterFixtures.h"
#include "KTImageMO.h"
#include "KTImageUtils.h"
#include "KTObjectContext.h"
#include "KTThumbnailEntity.h"

#include <QApplication>
#include <QColorSpace>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

namespace {

constexpr QSize kCameraSize(6000, 4000); // 24 megapixels
constexpr QSize kViewSize(1920, 1080);
/// Distinct names of each file, so the shared full-size cache (five images) never answers.
constexpr int kLinksPerFile = 8;

bool turnUntil(const std::function<bool()> &condition, int milliseconds = 30000)
{
    return turnEventLoopUntil(condition, milliseconds);
}

/// The files and their records, made once per run: three camera JPEGs, a DNG with a medium JPEG
/// preview (the full size is developed) and a 16-bit RGB TIFF as a scanner or a RAW converter
/// writes one (uncompressed, in strips), each under kLinksPerFile names.
class Photos
{
public:
    static Photos &shared()
    {
        static Photos photos;
        return photos;
    }

    /// The records of one kind ("jpeg" or "dng"), every name of every file.
    const QList<KTImageMO *> &records(const std::string &kind) { return m_records.at(kind); }

    /// The records of one kind of the colour twins, made on first use: 24-megapixel files that
    /// differ in their colour profile alone. "tif16-managed", a 16-bit TIFF in ProPhoto RGB, and
    /// "tif16-twin", the same in sRGB; "grey-managed", a grey JPEG with a profile of gamma 2.2, and
    /// "grey-twin", the same without; "cmyk-managed", a CMYK JPEG with a press's profile, and
    /// "cmyk-twin", the same without.
    const QList<KTImageMO *> &twinRecords(const std::string &kind)
    {
        if (!m_records.count("tif16-managed"))
            addTwins();
        return m_records.at(kind);
    }

    /// Asks for each record's thumbnail of `size` and waits until all have arrived.
    void warmThumbnails(const QList<KTImageMO *> &records, double size)
    {
        int pending = 0;
        for (KTImageMO *record : records) {
            ++pending;
            const auto token = KTEntitiesManager::sharedManager().obtainEntityOfClass<KTThumbnailEntity>(
                record->uuid(), record->path(), {{kThumbnailSizeKey, size}},
                [&pending](const std::shared_ptr<KTThumbnailEntity> &) { --pending; });
            (void)token;
        }
        turnUntil([&] { return pending == 0; }, 120000);
    }

private:
    /// Writes `bytes` as `name`, under `links` names each a record of `kind`.
    void add(const std::string &kind, const QString &name, const QByteArray &bytes, int links = kLinksPerFile)
    {
        const QString path = m_dir.filePath(name);
        writeFileBytes(path, bytes);
        for (int link = 0; link < links; ++link) {
            const QString alias = m_dir.filePath(QStringLiteral("%1-%2").arg(link).arg(name));
            QFile::link(path, alias);
            auto *record = m_context->insert<KTImageMO>(kImageEntityName);
            record->setPath(alias);
            m_records[kind].append(record);
        }
    }

    void addTwins()
    {
        const QImage picture = makePhotoLikeImage(kCameraSize);
        add("tif16-managed", QStringLiteral("PROPHOTO16.TIF"),
            makeSixteenBitTiff(picture, QColorSpace(QColorSpace::ProPhotoRgb).iccProfile()));
        add("tif16-twin", QStringLiteral("SRGB16.TIF"),
            makeSixteenBitTiff(picture, QColorSpace(QColorSpace::SRgb).iccProfile()));
        const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
        add("grey-managed", QStringLiteral("GREY_PROFILE.JPG"),
            makeGreyJpegWithProfile(grey, makeGreyProfile(2.2), 92));
        add("grey-twin", QStringLiteral("GREY.JPG"), makeGreyJpegWithProfile(grey, {}, 92));
        // The inks a press's separation would give the photo: grey replaced by black.
        const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
        const auto inks = [&rgb](int x, int y, uchar ink[4]) {
            const QRgb pixel = reinterpret_cast<const QRgb *>(rgb.constScanLine(y))[x];
            const int most = std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)});
            ink[3] = uchar(255 - most);
            for (int c = 0; c < 3; ++c) {
                const int value = c == 0 ? qRed(pixel) : c == 1 ? qGreen(pixel) : qBlue(pixel);
                ink[c] = uchar(most > 0 ? (most - value) * 255 / most : 0);
            }
        };
        add("cmyk-managed", QStringLiteral("CMYK_PROFILE.JPG"),
            makeCmykJpeg(kCameraSize, inks, makeCmykProfile(), 92));
        add("cmyk-twin", QStringLiteral("CMYK.JPG"), makeCmykJpeg(kCameraSize, inks, {}, 92));
        m_context->processPendingChanges();
    }

    Photos() : m_context(KTObjectContext::makeMainContext(KTCatalogModel::sharedModel()))
    {
        QDir().mkpath(KTFilesManager::sharedManager().applicationFilesDirectoryPath());
        const QImage picture = makePhotoLikeImage(kCameraSize);
        const QImage medium = picture.scaled(1620, 1080, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        for (int file = 0; file < 3; ++file) {
            // Each JPEG differs a little, as shots of a burst do.
            QImage shot = picture;
            shot.setPixelColor(file, file, Qt::red);
            add("jpeg", QStringLiteral("IMG_%1.JPG").arg(file), makeJpegWithExif(shot, 1, 92));
            // The same shots in Adobe RGB, whose profile they carry: shown converted into sRGB.
            shot.setColorSpace(QColorSpace::AdobeRgb);
            add("adobe", QStringLiteral("ADOBE_%1.JPG").arg(file), makeJpegWithExif(shot, 1, 92));
        }
        add("dng", QStringLiteral("IMG_9.DNG"),
            makeDng({kCameraSize, KTDngPreview::Jpeg, medium.size(), 1, medium}));
        KTTiffLayout sixteenBits;
        sixteenBits.bits = 16;
        // Twice the names: each iteration decodes two, one in each process.
        add("tif", QStringLiteral("IMG_8.TIF"), makeTiffLayout(picture, sixteenBits), 2 * kLinksPerFile);
        m_context->processPendingChanges();
    }

    QTemporaryDir m_dir;
    std::shared_ptr<KTObjectContext> m_context;
    std::map<std::string, QList<KTImageMO *>> m_records;
};

/// A shown 1920 x 1080 view.
struct ShownView
{
    ShownView()
    {
        view.resize(kViewSize);
        view.show();
        // Painting needs the window exposed, which the platform reports through the event loop.
        turnUntil([&] { return view.windowHandle() && view.windowHandle()->isExposed(); });
    }
    KTImageView view;
};

bool hasLayer(const KTImageView &view, KTImageView::Layer layer)
{
    return !view.layer(layer).contents.isNull();
}

/// What the view shows, for the message of a case that did not get its paint.
std::string describe(const KTImageView &view)
{
    const QSizeF size = view.viewerGeometry().imageSize();
    return QStringLiteral("the view shows %1 at %2 %, layers %3 x %4 (thumbnail %5, preview %6, "
                          "full size %7, decoding %8)")
        .arg(view.imageMO() ? view.imageMO()->path() : QStringLiteral("nothing"))
        .arg(view.viewerGeometry().zoomPercent(), 0, 'f', 1)
        .arg(size.width())
        .arg(size.height())
        .arg(hasLayer(view, KTImageView::Layer::LowResPreview) ? "yes" : "no")
        .arg(hasLayer(view, KTImageView::Layer::Preview) ? "yes" : "no")
        .arg(hasLayer(view, KTImageView::Layer::Image) ? "yes" : "no")
        .arg(view.isLoadingFullSize() ? "yes" : "no")
        .toStdString();
}

/// Waits for `condition`; when it does not come, ends the case with an error that says what was
/// awaited and what the view shows (the loop must then be left: a case goes on no further).
bool awaitOrFail(benchmark::State &state, const KTImageView &view, const std::function<bool()> &condition,
                 const char *awaited)
{
    if (turnUntil(condition))
        return true;
    state.SkipWithError((std::string(awaited) + " within 30 s; " + describe(view)).c_str());
    return false;
}

void BM_NextImageFirstPaint(benchmark::State &state)
{
    const QList<KTImageMO *> &records = Photos::shared().records("jpeg");
    Photos::shared().warmThumbnails(records, kMinThumbnailSize);
    ShownView shown;
    int next = 0;
    for (auto _ : state) {
        KTImageMO *record = records[next++ % records.size()];
        QElapsedTimer clock;
        clock.start();
        shown.view.setImageMO(record);
        shown.view.repaint();
        if (!hasLayer(shown.view, KTImageView::Layer::LowResPreview)) {
            state.SkipWithError(("no thumbnail painted at once; " + describe(shown.view)).c_str());
            break;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(BM_NextImageFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

/// djpeg (libjpeg-turbo's own program) decoding `path` at `scale` ("1/1", "1/2"), as a process of
/// its own, in milliseconds (its start, about a millisecond, included); nothing when it is not
/// installed or fails.
std::optional<double> djpegMilliseconds(const QString &path, const QString &scale = QStringLiteral("1/1"))
{
    static const QString djpeg = QStandardPaths::findExecutable(QStringLiteral("djpeg"));
    if (djpeg.isEmpty())
        return std::nullopt;
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(djpeg, {QStringLiteral("-scale"), scale, QStringLiteral("-outfile"),
                          QStringLiteral("/dev/null"), path});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return std::nullopt;
    return clock.nsecsElapsed() / 1e6;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

/// Where the preview comes from.
enum class PreviewSource
{
    Memory,
    Disk,
    Image,
};

/// Shows `record` and waits for its view-sized preview to be painted: the milliseconds from the key,
/// or nothing, after ending the case with an error, when it never comes.
std::optional<double> keyToPreviewPainted(benchmark::State &state, ShownView &shown, KTImageMO *record)
{
    bool painted = false;
    const auto connection = QObject::connect(&shown.view, &KTImageView::painted, [&] {
        painted = hasLayer(shown.view, KTImageView::Layer::Preview);
    });
    QElapsedTimer clock;
    clock.start();
    shown.view.setImageMO(record);
    const bool arrived = awaitOrFail(
        state, shown.view, [&] { return painted; }, "no preview painted");
    QObject::disconnect(connection);
    return arrived ? std::optional<double>(clock.nsecsElapsed() / 1e6) : std::nullopt;
}

void BM_KeyToPreviewPainted(benchmark::State &state, PreviewSource source)
{
    // From memory, as many records as the entity cache holds view-sized previews of: more would
    // have each one evicted before it comes round again.
    QList<KTImageMO *> records = Photos::shared().records("jpeg");
    if (source == PreviewSource::Memory)
        records = records.mid(0, 4);
    Photos::shared().warmThumbnails(records, kMinThumbnailSize);
    if (source != PreviewSource::Image)
        Photos::shared().warmThumbnails(records, kViewSize.width());
    ShownView shown;
    int next = 0;
    std::vector<double> yardstick;
    std::vector<double> budgetRatios;
    for (auto _ : state) {
        KTImageMO *record = records[next++ % records.size()];
        const QString key =
            KTEntitiesManager::keyForEntityOfClass(KTEntityClass::of<KTThumbnailEntity>(), record->uuid(),
                                                   {{kThumbnailSizeKey, double(kViewSize.width())}});
        if (source != PreviewSource::Memory)
            KTEntitiesManager::sharedManager().entitiesCache().removeObjectForKey(key);
        if (source == PreviewSource::Image)
            QFile::remove(KTEntitiesManager::pathForEntityOfClass(
                KTEntityClass::of<KTThumbnailEntity>(), record->uuid(),
                {{kThumbnailSizeKey, double(kViewSize.width())}}));
        const std::optional<double> milliseconds = keyToPreviewPainted(state, shown, record);
        if (!milliseconds)
            break;
        state.SetIterationTime(*milliseconds / 1000);
        if (source == PreviewSource::Image) {
            // The preview is a decode at half scale (the ladder's 2,700 pixels of a 6,000-pixel
            // photo): its yardstick is djpeg's of the same file, right after, on the same cores.
            if (const std::optional<double> djpeg =
                    djpegMilliseconds(record->path(), QStringLiteral("1/2"))) {
                const double budget = KTImageView::kPreviewDelay * 1000 + 1.1 * *djpeg;
                yardstick.push_back(*djpeg);
                budgetRatios.push_back(*milliseconds / budget);
            }
        }
    }
    if (!yardstick.empty()) {
        state.counters["djpeg_half_ms"] = median(yardstick);
        state.counters["budget_ms"] = KTImageView::kPreviewDelay * 1000 + 1.1 * median(yardstick);
        // Within the budget: under 1 (the median, and the worst iteration).
        state.counters["budget_ratio"] = median(budgetRatios);
        state.counters["worst_budget_ratio"] = *std::max_element(budgetRatios.begin(), budgetRatios.end());
    }
}
BENCHMARK_CAPTURE(BM_KeyToPreviewPainted, memory, PreviewSource::Memory)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeyToPreviewPainted, disk, PreviewSource::Disk)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeyToPreviewPainted, image, PreviewSource::Image)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

/// Forgets the record's view-sized preview in memory and on disk: it must be made from the file.
void forgetPreview(KTImageMO *record)
{
    const QVariantMap parameters{{kThumbnailSizeKey, double(kViewSize.width())}};
    const KTEntityClass &thumbnail = KTEntityClass::of<KTThumbnailEntity>();
    KTEntitiesManager::sharedManager().entitiesCache().removeObjectForKey(
        KTEntitiesManager::keyForEntityOfClass(thumbnail, record->uuid(), parameters));
    QFile::remove(KTEntitiesManager::pathForEntityOfClass(thumbnail, record->uuid(), parameters));
}

void BM_NextImageReadAheadToPreviewPainted(benchmark::State &state)
{
    const QList<KTImageMO *> &records = Photos::shared().records("jpeg");
    Photos::shared().warmThumbnails(records, kMinThumbnailSize);
    ShownView shown;
    int next = 0;
    shown.view.setImageMO(records[0]);
    for (auto _ : state) {
        KTImageMO *following = records[++next % records.size()];
        forgetPreview(following);
        shown.view.setReadAheadImages({following});
        // A second on the image shown: time for its read-ahead.
        QDeadlineTimer second(1000);
        turnUntil([&] { return second.hasExpired(); }, 2000);
        bool painted = false;
        const auto connection = QObject::connect(&shown.view, &KTImageView::painted, [&] {
            painted = hasLayer(shown.view, KTImageView::Layer::Preview);
        });
        QElapsedTimer clock;
        clock.start();
        shown.view.setImageMO(following);
        shown.view.repaint();
        const bool arrived = awaitOrFail(
            state, shown.view, [&] { return painted; }, "no preview painted");
        QObject::disconnect(connection);
        if (!arrived)
            break;
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(BM_NextImageReadAheadToPreviewPainted)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

/// Where a case's decodes that cannot be stopped from inside run.
enum class Decoders
{
    /// In the decoder processes, as in the application.
    Processes,
    /// In the application's own process, as without a decoder program.
    Application,
};

/// "Actual size" on the next record of `records`, to its full-size picture painted; its time in
/// milliseconds, or nothing after the case was ended with an error.
std::optional<double> actualSizeMilliseconds(benchmark::State &state, ShownView &shown, KTImageMO *record)
{
    shown.view.setImageMO(record);
    if (!awaitOrFail(
            state, shown.view, [&] { return hasLayer(shown.view, KTImageView::Layer::Preview); },
            "no preview painted before actual size"))
        return std::nullopt;
    bool painted = false;
    const auto connection = QObject::connect(&shown.view, &KTImageView::painted, [&] {
        painted = hasLayer(shown.view, KTImageView::Layer::Image);
    });
    QElapsedTimer clock;
    clock.start();
    shown.view.actualSize();
    const bool arrived = awaitOrFail(
        state, shown.view, [&] { return painted; }, "no full-size image painted at actual size");
    QObject::disconnect(connection);
    if (!arrived)
        return std::nullopt;
    const double milliseconds = clock.nsecsElapsed() / 1e6;
    // The camera's pixels, one to a device pixel: not a picture of a loading stage zoomed.
    if (shown.view.image().size() != kCameraSize || std::abs(*shown.view.scalePercent() - 100) > 0.01) {
        state.SkipWithError(
            ("actual size did not end with the camera's pixels; " + describe(shown.view)).c_str());
        return std::nullopt;
    }
    return milliseconds;
}

/// "Actual size" to the full-size picture painted. For a JPEG, djpeg decodes the same file right
/// after each iteration, on the same cores: the counters give its median time and the ratio of
/// the two medians (the goal is 1.5 at most). For a TIFF, each iteration is timed through the
/// decoder processes and then the same decode in the application (a pool without a program): the
/// counter boundary_ratio is the ratio of the two medians (the goal is 1.1 at most); the
/// iteration's time is that through the processes.
void BM_ActualSizeToFullSizePainted(benchmark::State &state, const std::string &kind)
{
    std::vector<double> paintTimes;
    std::vector<double> yardstick;
    const QList<KTImageMO *> &records = Photos::shared().records(kind);
    Photos::shared().warmThumbnails(records, kMinThumbnailSize);
    ShownView shown;
    const bool inTurns = kind == "tif";
    KTDecoderPool inTheApplication(QString(), 1);
    // Every name is decoded once per process: a repetition would find it in the shared cache.
    static std::map<std::string, int> used;
    int &next = used[kind];
    for (auto _ : state) {
        if (next + (inTurns ? 1 : 0) >= records.size()) {
            state.SkipWithError("out of uncached names");
            break;
        }
        const std::optional<double> milliseconds = actualSizeMilliseconds(state, shown, records[next++]);
        if (!milliseconds)
            break;
        state.SetIterationTime(*milliseconds / 1e3);
        paintTimes.push_back(*milliseconds);
        if (kind == "jpeg") {
            if (const std::optional<double> djpeg = djpegMilliseconds(shown.view.imageMO()->path()))
                yardstick.push_back(*djpeg);
        }
        if (inTurns) {
            KTDecoderCalls::setPool(&inTheApplication);
            const std::optional<double> here = actualSizeMilliseconds(state, shown, records[next++]);
            KTDecoderCalls::setPool(nullptr);
            if (!here)
                break;
            yardstick.push_back(*here);
        }
    }
    if (!yardstick.empty()) {
        state.counters[inTurns ? "application_ms" : "djpeg_ms"] = median(yardstick);
        state.counters[inTurns ? "boundary_ratio" : "ratio"] = median(paintTimes) / median(yardstick);
    }
}
BENCHMARK_CAPTURE(BM_ActualSizeToFullSizePainted, jpeg, std::string("jpeg"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kLinksPerFile);
BENCHMARK_CAPTURE(BM_ActualSizeToFullSizePainted, dng, std::string("dng"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);
BENCHMARK_CAPTURE(BM_ActualSizeToFullSizePainted, tif, std::string("tif"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kLinksPerFile);

/// What BM_AdobeRgbBesideSrgb times.
enum class Stage
{
    /// Key to the view-sized preview painted, made from the file.
    Preview,
    /// "Actual size" to the full-size picture painted.
    ActualSize,
};

/// The same 24-megapixel JPEGs in sRGB and in Adobe RGB (converted into the display's colours),
/// one after the other in each pair of iterations, so that both are timed in the same seconds and
/// neither comes first: the counters give the median of each and the ratio of the Adobe RGB one to
/// the sRGB one (goal: 1.1 at most). Every record comes round again only after the shared
/// full-size cache has let go of it.
void BM_AdobeRgbBesideSrgb(benchmark::State &state, Stage stage)
{
    const QList<KTImageMO *> &srgb = Photos::shared().records("jpeg");
    const QList<KTImageMO *> &adobe = Photos::shared().records("adobe");
    Photos::shared().warmThumbnails(srgb + adobe, kMinThumbnailSize);
    ShownView shown;
    std::vector<double> times[2];
    int next = 0;
    for (auto _ : state) {
        const int kind = next % 2;
        KTImageMO *record = (kind == 0 ? srgb : adobe)[(next / 2) % srgb.size()];
        ++next;
        // The preview is made from the file, the full-size picture of a case before forgotten.
        if (stage == Stage::Preview) {
            forgetPreview(record);
            KTImageView::imageCache().removeImageForPath(record->path());
        }
        const std::optional<double> milliseconds = stage == Stage::Preview
                                                       ? keyToPreviewPainted(state, shown, record)
                                                       : actualSizeMilliseconds(state, shown, record);
        if (!milliseconds)
            break;
        state.SetIterationTime(*milliseconds / 1000);
        times[kind].push_back(*milliseconds);
    }
    if (!times[0].empty() && !times[1].empty()) {
        state.counters["srgb_ms"] = median(times[0]);
        state.counters["adobe_ms"] = median(times[1]);
        state.counters["ratio"] = median(times[1]) / median(times[0]);
    }
}
BENCHMARK_CAPTURE(BM_AdobeRgbBesideSrgb, preview, Stage::Preview)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(12);
BENCHMARK_CAPTURE(BM_AdobeRgbBesideSrgb, actual_size, Stage::ActualSize)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(16);

/// Photos whose colours are managed beside their twins, which differ in their profile alone (see
/// Photos::twinRecords): a 16-bit TIFF in ProPhoto RGB beside the same in sRGB ("tif16"), a grey
/// JPEG with a profile beside the same without ("grey"), a CMYK JPEG with a press's profile beside
/// the same without ("cmyk"), timed in turn as BM_AdobeRgbBesideSrgb times its pair: the counters
/// give the median of each and the ratio of the managed one to its twin (goal: 1.1 at most).
void BM_ColoursBesideTwin(benchmark::State &state, Stage stage, const std::string &pair)
{
    const QList<KTImageMO *> &twins = Photos::shared().twinRecords(pair + "-twin");
    const QList<KTImageMO *> &managed = Photos::shared().twinRecords(pair + "-managed");
    Photos::shared().warmThumbnails(twins + managed, kMinThumbnailSize);
    ShownView shown;
    std::vector<double> times[2];
    int next = 0;
    for (auto _ : state) {
        const int kind = next % 2;
        KTImageMO *record = (kind == 0 ? twins : managed)[(next / 2) % twins.size()];
        ++next;
        if (stage == Stage::Preview) {
            forgetPreview(record);
            KTImageView::imageCache().removeImageForPath(record->path());
        }
        const std::optional<double> milliseconds = stage == Stage::Preview
                                                       ? keyToPreviewPainted(state, shown, record)
                                                       : actualSizeMilliseconds(state, shown, record);
        if (!milliseconds)
            break;
        state.SetIterationTime(*milliseconds / 1000);
        times[kind].push_back(*milliseconds);
    }
    if (!times[0].empty() && !times[1].empty()) {
        state.counters["twin_ms"] = median(times[0]);
        state.counters["managed_ms"] = median(times[1]);
        state.counters["ratio"] = median(times[1]) / median(times[0]);
    }
}
BENCHMARK_CAPTURE(BM_ColoursBesideTwin, tif16_preview, Stage::Preview, std::string("tif16"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(12);
BENCHMARK_CAPTURE(BM_ColoursBesideTwin, tif16_actual_size, Stage::ActualSize, std::string("tif16"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(16);
BENCHMARK_CAPTURE(BM_ColoursBesideTwin, grey_preview, Stage::Preview, std::string("grey"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(12);
BENCHMARK_CAPTURE(BM_ColoursBesideTwin, grey_actual_size, Stage::ActualSize, std::string("grey"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(16);
BENCHMARK_CAPTURE(BM_ColoursBesideTwin, cmyk_preview, Stage::Preview, std::string("cmyk"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(12);
BENCHMARK_CAPTURE(BM_ColoursBesideTwin, cmyk_actual_size, Stage::ActualSize, std::string("cmyk"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(16);

// The pieces.

void BM_MetadataRead(benchmark::State &state, const std::string &kind)
{
    const QString path = Photos::shared().records(kind).first()->path();
    for (auto _ : state)
        benchmark::DoNotOptimize(KTImageUtils::metadataDictionaryFromPath(path));
}
BENCHMARK_CAPTURE(BM_MetadataRead, jpeg, std::string("jpeg"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MetadataRead, dng, std::string("dng"))->Unit(benchmark::kMillisecond);

/// A CMYK JPEG's rows converted through its profile's table into sRGB, as its decode converts
/// them: the inks a press's separation gives a photo, on one thread (items: pixels).
void BM_CmykRowsConverted(benchmark::State &state)
{
    const std::shared_ptr<const KTCmykTransform> transform =
        KTCmykTransform::fromTable(KTCmykTransform::table(makeCmykProfile(), {}), {});
    if (!transform) {
        state.SkipWithError("no transform of the CMYK profile");
        return;
    }
    const QImage picture =
        makePhotoLikeImage(QSize(kCameraSize.width(), 64)).convertToFormat(QImage::Format_RGB32);
    std::vector<uchar> inks(size_t(picture.width()) * size_t(picture.height()) * 4);
    for (int y = 0; y < picture.height(); ++y) {
        const auto *pixels = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            // Inverted, as a JPEG holds them: grey replaced by black.
            const QRgb pixel = pixels[x];
            const int most = std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)});
            uchar *ink = inks.data() + (size_t(y) * size_t(picture.width()) + size_t(x)) * 4;
            for (int c = 0; c < 3; ++c) {
                const int value = c == 0 ? qRed(pixel) : c == 1 ? qGreen(pixel) : qBlue(pixel);
                ink[c] = uchar(255 - (most > 0 ? (most - value) * 255 / most : 0));
            }
            ink[3] = uchar(most);
        }
    }
    std::vector<QRgb> out(size_t(picture.width()));
    for (auto _ : state) {
        for (int y = 0; y < picture.height(); ++y)
            transform->convertRow(inks.data() + size_t(y) * size_t(picture.width()) * 4, out.data(),
                                  picture.width());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * picture.width() * picture.height());
}
BENCHMARK(BM_CmykRowsConverted)->Unit(benchmark::kMillisecond);

/// One repaint of a fitted view showing the thumbnail, the preview or the full-size image.
void BM_RepaintFitted(benchmark::State &state, KTImageView::Layer top)
{
    KTImageMO *record = Photos::shared().records("jpeg").first();
    Photos::shared().warmThumbnails({record}, kMinThumbnailSize);
    ShownView shown;
    shown.view.setImageMO(record);
    if (top != KTImageView::Layer::LowResPreview)
        turnUntil([&] { return hasLayer(shown.view, KTImageView::Layer::Preview); });
    if (top == KTImageView::Layer::Image) {
        shown.view.actualSize();
        turnUntil([&] { return hasLayer(shown.view, KTImageView::Layer::Image); });
        shown.view.fitToScreenAnimated(KTAnimated::No);
    }
    // Reduced pictures are painted from a copy made in the background after the first paint.
    shown.view.repaint();
    if (top != KTImageView::Layer::LowResPreview)
        turnUntil([&] { return shown.view.isPaintingScaledCopy(top); });
    for (auto _ : state)
        shown.view.repaint();
}
BENCHMARK_CAPTURE(BM_RepaintFitted, thumbnail, KTImageView::Layer::LowResPreview)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RepaintFitted, preview, KTImageView::Layer::Preview)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RepaintFitted, full_size, KTImageView::Layer::Image)->Unit(benchmark::kMillisecond);

} // namespace
