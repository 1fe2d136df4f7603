/*
 * Builds a benchmark catalogue of `count` image records in a temporary folder: each record has a
 * small JPEG file on disk, and the entities cache already holds two thumbnails for it, keyed by
 * the record's uuid and size, so binding a grid cell decodes nothing. The session owns the
 * storage, the queue, both managers and the services scope. KTThreadClock and KTThreadUsage take
 * snapshots of the calling thread's CPU time and kernel counts. KTStepTimes pairs these snapshots
 * around each step and reports them as benchmark counters, and measureSteps and measureScrollSteps
 * drive those steps once per benchmark iteration.
 */
#include "KTGridBenchSession.h"

#include "KTCatalogModel.h"
#include "KTEntitiesManager.h"
#include "KTFocusedRegionsManager.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTObjectContext.h"
#include "KTOperationQueue.h"
#include "KTThumbnailEntity.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QScrollBar>

#include <algorithm>
#include <ctime>

#include <sys/resource.h>

namespace {

// Fills an RGB32 image with one colour and encodes it as a quality-90 JPEG into an in-memory
// buffer.
QByteArray jpeg(const QColor &color, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

} // namespace

KTGridBenchSession::KTGridBenchSession(int count)
{
    m_storage = std::make_unique<KTImageStorage>(KTImageStorage::Locations{
        m_dir.filePath(QStringLiteral("app")), m_dir.filePath(QStringLiteral("old"))});
    m_queue = std::make_unique<KTOperationQueue>();
    // The managers take the queue by reference, and m_queue is declared before them, so the queue
    // is destroyed after them.
    m_entities = std::make_unique<KTEntitiesManager>(*m_queue);
    m_focusedRegions = std::make_unique<KTFocusedRegionsManager>(*m_queue);
    m_scope =
        std::make_unique<KTGridServices::Scope>(m_entities.get(), m_focusedRegions.get(), m_storage.get());
    // Each record puts two entries in the cache, so 2 * count plus slack lets all of them stay;
    // for example, a count of 1000 gives a limit of 3000.
    m_entities->entitiesCache().setCountLimit(2 * count + 1000);

    // A few thumbnails shared by all records: each decodes once, as a cached one would.
    std::vector<std::shared_ptr<KTThumbnailEntity>> thumbnails;
    for (const QColor &color : {QColor(180, 70, 60), QColor(70, 150, 80), QColor(60, 90, 180),
                                QColor(200, 180, 70), QColor(120, 120, 120), QColor(150, 80, 150)})
        thumbnails.push_back(
            std::make_shared<KTThumbnailEntity>(jpeg(color, QSize(100, 67)), kMinThumbnailSize));
    // This same 300x200 grey JPEG is written as every record's file.
    const QByteArray file = jpeg(QColor(128, 128, 128), QSize(300, 200));
    std::vector<std::shared_ptr<KTThumbnailEntity>> previews;
    // Each preview takes the colour of its thumbnail at pixel (50, 30), which lies inside the
    // 100x67 image, so preview k matches thumbnail k.
    for (const auto &thumbnail : thumbnails)
        previews.push_back(std::make_shared<KTThumbnailEntity>(
            jpeg(QColor::fromRgb(thumbnail->image().pixel(50, 30)), QSize(300, 200)), 300));
    const KTEntityClass thumbnailClass = KTEntityClass::of<KTThumbnailEntity>();
    const QVariantMap smallest{{kThumbnailSizeKey, kMinThumbnailSize}};
    const QVariantMap preview{{kThumbnailSizeKey, 300.0}};

    KTObjectContext &context = *m_storage->managedObjectContext();
    const QDir folder(m_dir.path());
    for (int i = 0; i < count; ++i) {
        // Names are zero-padded to five digits, so i = 0 gives IMG_00001 and record 100000 widens
        // to six digits.
        const QString name = QStringLiteral("IMG_%1").arg(i + 1, 5, 10, QLatin1Char('0'));
        const QString path = folder.filePath(name + QStringLiteral(".jpg"));
        QFile out(path);
        // If the file cannot be opened, the record is still inserted but has no file.
        if (out.open(QIODevice::WriteOnly))
            out.write(file);
        auto *record = context.insert<KTImageMO>(kImageEntityName);
        record->setPath(path);
        record->setName(name);
        // Record i gets entry i mod 6, so records 0, 6, 12 and so on share one decoded thumbnail.
        m_entities->entitiesCache().setObject(
            KTEntitiesManager::keyForEntityOfClass(thumbnailClass, record->uuid(), smallest),
            thumbnails[std::size_t(i) % thumbnails.size()]);
        // The size-matched thumbnail of a 150-point cell too, so no decoding waits behind a step.
        m_entities->entitiesCache().setObject(
            KTEntitiesManager::keyForEntityOfClass(thumbnailClass, record->uuid(), preview),
            previews[std::size_t(i) % previews.size()]);
        m_images.append(record);
    }
    // Pending changes are processed once, after all the inserts.
    m_storage->processPendingChanges();
}

KTGridBenchSession::~KTGridBenchSession()
{
    // The scope goes first, so the services stop pointing at the managers before the queued
    // operations are cancelled, while the queue and the managers still live.
    m_scope.reset();
    m_queue->cancelAllOperations();
}

KTGridBenchSession &KTGridBenchSession::shared(int count)
{
    static std::unique_ptr<KTGridBenchSession> session;
    // The old session is dropped before the new one is built, so two catalogues never exist at
    // once.
    if (!session || session->images().size() != count) {
        session.reset();
        session = std::make_unique<KTGridBenchSession>(count);
    }
    return *session;
}

KTThreadClock::time_point KTThreadClock::now() noexcept
{
    timespec spec{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spec);
    // tv_sec is widened to 64 bits before it is scaled, so the product of nanoseconds cannot
    // overflow a narrow time_t.
    return time_point(duration(std::int64_t(spec.tv_sec) * 1'000'000'000 + spec.tv_nsec));
}

void sessionSizes(benchmark::internal::Benchmark *benchmark)
{
    benchmark->ArgName("images");
    for (int images : {1000, 5000, 20000, 100000})
        benchmark->Arg(images);
}

KTThreadUsage KTThreadUsage::now()
{
    rusage usage{};
    // RUSAGE_THREAD counts only the calling thread, unlike RUSAGE_SELF.
    getrusage(RUSAGE_THREAD, &usage);
    const auto time = [](const timeval &value) {
        return std::chrono::seconds(value.tv_sec) + std::chrono::microseconds(value.tv_usec);
    };
    KTThreadUsage result;
    result.user = time(usage.ru_utime);
    result.system = time(usage.ru_stime);
    result.minorFaults = usage.ru_minflt;
    result.majorFaults = usage.ru_majflt;
    result.involuntarySwitches = usage.ru_nivcsw;
    return result;
}

// Subtracts field by field: the later snapshot minus `before`.
KTThreadUsage KTThreadUsage::operator-(const KTThreadUsage &before) const
{
    KTThreadUsage delta;
    delta.user = user - before.user;
    delta.system = system - before.system;
    delta.minorFaults = minorFaults - before.minorFaults;
    delta.majorFaults = majorFaults - before.majorFaults;
    delta.involuntarySwitches = involuntarySwitches - before.involuntarySwitches;
    return delta;
}

KTStepTimes::Clock::duration KTStepTimes::time(const std::function<void()> &step)
{
    // The usage snapshots enclose the clock readings, so the kernel counts cover the whole timed
    // window.
    const KTThreadUsage usage = KTThreadUsage::now();
    const auto start = Clock::now();
    step();
    const auto elapsed = Clock::now() - start;
    add(elapsed, KTThreadUsage::now() - usage);
    return elapsed;
}

void KTStepTimes::report(benchmark::State &state, const char *prefix) const
{
    if (m_steps.empty())
        return;
    // Sorting a copy keeps m_steps in step order and leaves report const.
    std::vector<Step> sorted = m_steps;
    std::sort(sorted.begin(), sorted.end(),
              [](const Step &a, const Step &b) { return a.duration < b.duration; });
    const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const std::string p(prefix);
    // For an even count this takes the upper middle: with 4 steps, index 2.
    state.counters[p + "median_ms"] = ms(sorted[sorted.size() / 2].duration);
    // The p99 index is clamped to the last step: 50 steps give index 49, and 1000 steps give index
    // 990.
    state.counters[p + "p99_ms"] = ms(sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)].duration);
    const Step &worst = sorted.back();
    state.counters[p + "worst_ms"] = ms(worst.duration);
    state.counters[p + "worst_sys_ms"] = ms(worst.usage.system);
    // Counts faults of the worst step only, not of the whole run.
    state.counters[p + "worst_faults"] = double(worst.usage.minorFaults + worst.usage.majorFaults);
    state.counters[p + "over_16ms"] =
        double(std::count_if(sorted.begin(), sorted.end(),
                             [](const Step &step) { return step.duration > std::chrono::milliseconds(16); }));
}

void measureSteps(benchmark::State &state, KTStepTimes &times, const std::function<void()> &step)
{
    for (auto _ : state) {
        const auto elapsed = times.time(step);
        // With manual time, an iteration's time is the thread CPU time of the step alone.
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        // Events posted by the step are processed outside the timed region.
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    times.report(state);
}

void measureScrollSteps(benchmark::State &state, QScrollBar *bar, int distance, KTStepTimes *layoutTimes)
{
    KTStepTimes times;
    int direction = 1;
    measureSteps(state, times, [&] {
        int target = bar->value() + direction * distance;
        // At either end the direction reverses: value 950, maximum 1000 and distance 100 give
        // 1050, which flips the direction to a target of 850.
        if (target > bar->maximum() || target < 0) {
            direction = -direction;
            target = bar->value() + direction * distance;
        }
        const auto start = KTStepTimes::Clock::now();
        bar->setValue(target);
        // layoutTimes records only the setValue part, measured before the paint events are
        // delivered.
        if (layoutTimes)
            layoutTimes->add(KTStepTimes::Clock::now() - start);
        // Only the pending UpdateRequest events are delivered, so the repaint falls inside the
        // timed step.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    });
}
