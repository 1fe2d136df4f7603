/*
 * Tests the similar-photo finder in two layers. The first layer is the static row functions
 * (clusterRows, joinDatedLeftovers, clusterRowsAround), fed small rows of enum-labelled positions.
 * The second is whole runs over a temporary cache, where FakeMaker makes signatures from a table
 * of grey levels and counts its calls. runFinder starts a run, collects the clusters handed to the
 * result callback, and waits for disk operations, so the cache files and call counts checked
 * afterwards are complete. Recorder keeps every progress report under a mutex and can set the
 * run's stop flag when a chosen phase reports.
 */
#include "KTSimilarFinder.h"
#include "KTSignatureTestHelpers.h"
#include "KTDecodingFixtures.h"
#include "KTTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <map>
#include <mutex>
#include <set>

namespace {

// One progress call as the finder made it: the phase name and the percent it gave.
struct Report
{
    QString phase;
    double percent;
};

// A progress block that records every report; optionally stops in one phase.
struct Recorder
{
    // Each report is pushed under this lock, so calls from different threads cannot race on the
    // vector.
    std::mutex mutex;
    std::vector<Report> reports;
    // When a report arrives in this phase, the block sets the stop flag the finder handed it; the
    // tests use this to cut a run short.
    QString stopIn;

    KTSimilarFinder::ProgressBlock block()
    {
        return [this](const QString &phase, std::atomic_bool *stop, double percent) {
            std::lock_guard lock(mutex);
            reports.push_back({phase, percent});
            if (phase == stopIn)
                *stop = true;
        };
    }
    // Reads the reports without taking the lock, so it is only called after runFinder has
    // returned; values come back in report order.
    std::vector<double> percentsOf(const QString &phase)
    {
        std::vector<double> result;
        for (const Report &report : reports) {
            if (report.phase == phase)
                result.push_back(report.percent);
        }
        return result;
    }
};

// Runs one clustering and returns what the result callback received. When no recorder is passed, a
// local one takes the reports, so the block never points at a dead object while the call runs.
KTSimilarFinder::Clusters runFinder(KTSimilarFinder &finder, const KTSearchSettings &settings,
                                    double timeRange = 0, Recorder *recorder = nullptr)
{
    Recorder own;
    KTSimilarFinder::Clusters result;
    bool called = false;
    finder.clasterizeWithSettings(
        settings, timeRange,
        [&](const KTSimilarFinder::Clusters &clusters) {
            result = clusters;
            called = true;
        },
        (recorder ? recorder : &own)->block());
    // The result callback must have fired by the time clasterizeWithSettings returns, even for
    // runs the finder refuses.
    EXPECT_TRUE(called);
    // Waiting here lets later checks on cache files and maker call counts see every write the run
    // started.
    finder.waitForDiskOperations();
    return result;
}

// A maker that draws signatures from a table of path -> grey level and counts its calls.
struct FakeMaker
{
    // Maps a source path to the grey level of its uniform signature. A path that is not listed
    // makes the maker return null, so that photo has no signature.
    QHash<QString, int> levels;
    // Atomic, so counts stay exact even if the maker is called from several threads.
    std::atomic<int> calls{0};
    std::mutex mutex;
    // Every requested path in call order, kept under the mutex; the thumbnail test reads it to see
    // which source was tried first.
    std::vector<QString> paths;

    KTSimilarFinder::SignatureMaker maker()
    {
        return [this](const QString &path, const KTSearchSettings &settings, KTSimilarFinder::Preview) {
            ++calls;
            {
                std::lock_guard lock(mutex);
                paths.push_back(path);
            }
            if (!levels.contains(path))
                return std::unique_ptr<KTImageSignature>();
            // The signature side follows settings.imageSize, so it matches whatever side the run
            // asked for.
            return uniformSignature(settings.imageSize, uint8_t(levels.value(path)));
        };
    }
};

// A finder over a temporary cache whose pool holds the photos "a" and "b", of one grey level.
struct TwoPhotoFinder
{
    // Declared before finder, so the directory exists when finder is built from its path and is
    // removed only after finder is destroyed.
    QTemporaryDir cache;
    FakeMaker fake;
    KTSimilarFinder finder{cache.path()};

    TwoPhotoFinder()
    {
        // Both photos get the same level, so every run over this pool is expected to give the one
        // cluster {a, b}.
        fake.levels = {{"/a", 10}, {"/b", 10}};
        finder.setSignatureMaker(fake.maker());
        finder.addPhotoWithID(QStringLiteral("a"), QStringLiteral("/a"));
        finder.addPhotoWithID(QStringLiteral("b"), QStringLiteral("/b"));
    }
};

// Turns clusters into sets of sets, so comparisons ignore the order of clusters and of their
// members.
std::set<std::set<QString>> asSets(const KTSimilarFinder::Clusters &clusters)
{
    std::set<std::set<QString>> sets;
    for (const QStringList &cluster : clusters)
        sets.insert(std::set<QString>(cluster.begin(), cluster.end()));
    return sets;
}

} // namespace

// clusterRows walks the rows in order, taking each base and the longest later row that holds it.
// In the second case, base A's rows are {A, B} and {C, A, D}; the three-long row wins whole and B
// is left out.
TEST(KTSimilarFinderTest, GreedyClusteringTakesTheLongestLaterRowOfTheBase)
{
    enum : uint32_t
    {
        A,
        B,
        C,
        D,
        E
    };
    struct Case
    {
        const char *name;
        std::vector<std::vector<uint32_t>> rows;
        std::vector<std::vector<uint32_t>> clusters;
    } cases[] = {
        {"a row with a used member is skipped", {{A, B}, {B, C}}, {{A, B}}},
        {"a longer later row with the base wins", {{A, B}, {C, A, D}}, {{C, A, D}}},
        {"of equally long rows the earliest wins", {{A, B}, {C, A}, {D, A}}, {{A, B}}},
        {"no rows", {}, {}},
    };
    // Each case streams its name, so a failure shows which rule broke.
    for (const Case &c : cases)
        EXPECT_EQ(KTSimilarFinder::clusterRows(c.rows), c.clusters) << c.name;
}

// A longer row is taken whole, so D would stand in {E, D} and {C, A, D}: it stays in the later
// cluster, and {E}, left alone, is dropped.
TEST(KTSimilarFinderTest, PhotoInTwoClustersStaysInTheLaterAndLoneRemaindersAreDropped)
{
    enum : uint32_t
    {
        A,
        B,
        C,
        D,
        E
    };
    KTLogCapture log;
    const auto clusters = KTSimilarFinder::clusterRows({{E, D}, {A, B}, {C, A, D}});
    EXPECT_EQ(clusters, (std::vector<std::vector<uint32_t>>{{C, A, D}}));
    // The remainder {E}, with one member, is not returned; it is only reported in the log with
    // this message.
    EXPECT_TRUE(log.contains(QStringLiteral("Error: Group cannot contains less than 2 images.")));
}

// Positions 0 and 1 are undated (U0, U1), the rest dated in time order (D2 ... D5).
TEST(KTSimilarFinderTest, DatedLeftoversJoinTheClusterOfTheLatestDatedBaseThatHoldsThem)
{
    enum : uint32_t
    {
        U0,
        U1,
        D2,
        D3,
        D4,
        D5
    };
    using Rows = std::vector<std::vector<uint32_t>>;
    struct Case
    {
        const char *name;
        Rows rows;
        Rows clusters;
        Rows joined;
    } cases[] = {
        {"a frame beside its dated original joins the group an undated rendition founded",
         {{U0, D2}, {D2, D3}},
         {{U0, D2}},
         {{U0, D2, D3}}},
        {"the latest dated base wins",
         {{U0, D2}, {U1, D3}, {D2, D4}, {D3, D4}},
         {{U0, D2}, {U1, D3}},
         {{U0, D2}, {U1, D3, D4}}},
        {"an undated base pulls nothing", {{U0, D2}, {U1, D3}}, {{U0, D2}}, {{U0, D2}}},
        {"a base in no cluster pulls nothing", {{U0, D2}, {D3, D4}}, {{U0, D2}}, {{U0, D2}}},
        {"no chains through a joined photo", {{U0, D2}, {D2, D3}, {D3, D4}}, {{U0, D2}}, {{U0, D2, D3}}},
        {"grouped photos stay where they are",
         {{U0, D2}, {D2, D3, D5}, {D4, D5}},
         {{U0, D2}, {D4, D5}},
         {{U0, D2, D3}, {D4, D5}}},
    };
    for (Case &c : cases) {
        // D2 marks the first dated position, so U0 and U1 count as undated. In "the latest dated
        // base wins", D4 sits in rows based on D2 and on D3, both of which are in clusters; D3 is
        // later, so D4 joins {U1, D3}.
        KTSimilarFinder::joinDatedLeftovers(c.clusters, c.rows, D2);
        EXPECT_EQ(c.clusters, c.joined) << c.name;
    }
}

// A looser level clusters its rows around the groups of a stricter one: a group counts as one
// member and is taken whole, joins another member only when most of the pairs between their
// photos are similar, and stays a group of its own when no cluster takes it.
TEST(KTSimilarFinderTest, LooserLevelClustersAroundTheGroupsOfTheStricterOne)
{
    // Each case lists rows, existing groups and the unordered pairs that count as similar; the
    // expected clusters are compared after sorting.
    enum : uint32_t
    {
        A,
        B,
        C,
        D,
        E
    };
    using Rows = std::vector<std::vector<uint32_t>>;
    struct Case
    {
        const char *name;
        Rows rows;
        Rows groups;
        std::set<std::pair<uint32_t, uint32_t>> similar;
        Rows clusters;
    } cases[] = {
        {"without groups it is the greedy clustering", {{A, B}, {B, C}}, {}, {{A, B}, {B, C}}, {{A, B}}},
        {"a photo similar to the whole group joins it", {{B, C}}, {{A, B}}, {{A, C}, {B, C}}, {{A, B, C}}},
        {"a photo similar to half of the group stays apart", {{A, B}}, {{B, C}}, {{A, B}}, {{B, C}}},
        {"a photo similar to most of the group joins it",
         {{A, B}},
         {{B, C, D}},
         {{A, B}, {A, C}},
         {{A, B, C, D}}},
        {"a chance pair does not pull a photo to a group", {{C, D}}, {{A, B, C}}, {{C, D}}, {{A, B, C}}},
        {"a chance pair does not merge two groups", {{A, C}}, {{A, B}, {C, D}}, {{A, C}}, {{A, B}, {C, D}}},
        {"half of the pairs do not merge two groups (neighbours of a chain)",
         {{A, C}, {B, D}},
         {{A, B}, {C, D}},
         {{A, C}, {B, D}},
         {{A, B}, {C, D}}},
        {"most of the pairs merge two groups",
         {{A, C}, {B, D}},
         {{A, B}, {C, D}},
         {{A, C}, {B, D}, {A, D}},
         {{A, B, C, D}}},
        {"a group no row reaches stays", {{C, D}}, {{A, B}}, {{C, D}}, {{A, B}, {C, D}}},
        {"a looser row never takes a photo out of its group",
         {{E, B}, {B, C}},
         {{A, B, D}},
         {{E, B}, {B, C}, {A, C}, {C, D}},
         {{A, B, C, D}}},
    };
    // Sorts the members of each row and then the rows, because only which photos end up together
    // is checked, not their order.
    const auto sorted = [](Rows rows) {
        for (auto &row : rows)
            std::sort(row.begin(), row.end());
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    for (const Case &c : cases) {
        // Looks up a pair whichever way round it is asked, using std::minmax. In "a photo similar
        // to most of the group joins it", A is similar to B and C, which is 2 of the 3 pairs with
        // {B, C, D}, so A joins; against {B, C}, a single pair is only half, so A stays apart.
        const auto isSimilar = [&](uint32_t a, uint32_t b) { return c.similar.count(std::minmax(a, b)) > 0; };
        EXPECT_EQ(sorted(KTSimilarFinder::clusterRowsAround(c.rows, c.groups, nullptr, {}, isSimilar)),
                  sorted(c.clusters))
            << c.name;
    }
}

// Three undated photos of grey levels 0, 22 and 32: at "low" a is similar to b and b to c, at
// "normal" only b to c. Clustered level by level on its own, "low" would take {a, b} and leave c
// out, splitting the pair that "normal" groups; nested, every looser level keeps {b, c} whole.
TEST(KTSimilarFinderTest, APairGroupedAtALevelIsGroupedAtEveryLooserOne)
{
    QTemporaryDir cache;
    FakeMaker fake;
    fake.levels = {{"/a", 0}, {"/b", 22}, {"/c", 32}};
    KTSimilarFinder finder{cache.path()};
    finder.setSignatureMaker(fake.maker());
    for (const char *id : {"a", "b", "c"})
        finder.addPhotoWithID(QLatin1String(id), QLatin1Char('/') + QLatin1String(id));
    std::vector<std::set<std::set<QString>>> levels;
    // Clusters the same pool once at each of the five levels, index 0 to 4, with a progress block
    // that ignores its reports.
    for (int level = 0; level < 5; ++level) {
        KTSimilarFinder::Clusters clusters;
        finder.clasterizeWithMode(
            level, 0, [&](const KTSimilarFinder::Clusters &result) { clusters = result; },
            [](const QString &, std::atomic_bool *, double) {});
        levels.push_back(asSets(clusters));
    }
    finder.waitForDiskOperations();
    const std::set<QString> bc{QStringLiteral("b"), QStringLiteral("c")};
    // Level index 2 must give exactly {b, c}.
    EXPECT_EQ(levels[2], (std::set<std::set<QString>>{bc}));
    // Every cluster at a level must be contained in some cluster at the level one index lower; a
    // failure names that level through KTSimilarFinderModes.
    for (int level = 1; level < 5; ++level) {
        for (const auto &cluster : levels[std::size_t(level)]) {
            EXPECT_TRUE(std::any_of(
                levels[std::size_t(level) - 1].begin(), levels[std::size_t(level) - 1].end(),
                [&](const std::set<QString> &looser) {
                    return std::includes(looser.begin(), looser.end(), cluster.begin(), cluster.end());
                }))
                << KTSimilarFinderModes[level];
        }
    }
}

// With no photos there is nothing to count, so each of the three phases reports once, in order,
// and at 100.
TEST(KTSimilarFinderTest, EmptyPoolReportsOnlyCompletionOfEachPhase)
{
    const QTemporaryDir cache;
    KTSimilarFinder finder(cache.path());
    Recorder recorder;
    EXPECT_TRUE(runFinder(finder, plainSettings(8, 90), 0, &recorder).isEmpty());
    ASSERT_EQ(recorder.reports.size(), 3u);
    EXPECT_EQ(recorder.reports[0].phase, KTSimilarFinder::kAnalyzingPhase);
    EXPECT_EQ(recorder.reports[1].phase, KTSimilarFinder::kComparingPhase);
    EXPECT_EQ(recorder.reports[2].phase, KTSimilarFinder::kFinalizingPhase);
    for (const Report &report : recorder.reports)
        EXPECT_EQ(report.percent, 100.0);
}

// Grey levels 10 and 11, and 200 and 201, pair up. e stands alone, so it forms no cluster. x is
// not in the table, so its signature is null and it is dropped.
TEST(KTSimilarFinderTest, GroupsSimilarPhotosAndDropsThoseWithoutSignature)
{
    const QTemporaryDir cache;
    KTSimilarFinder finder(cache.path());
    FakeMaker fake;
    fake.levels = {{"/a", 10}, {"/b", 11}, {"/c", 200}, {"/d", 201}, {"/e", 100}};
    finder.setSignatureMaker(fake.maker());
    for (const char *id : {"a", "b", "c", "d", "e", "x"})
        finder.addPhotoWithID(QString::fromLatin1(id), QStringLiteral("/") + QLatin1String(id));
    Recorder recorder;
    const auto clusters = runFinder(finder, plainSettings(8, 95), 0, &recorder);
    EXPECT_EQ(asSets(clusters), (std::set<std::set<QString>>{{"a", "b"}, {"c", "d"}}));

    // Analysing reports c / n before each increase, so 0 up to 5/6, then 100.
    auto analysing = recorder.percentsOf(KTSimilarFinder::kAnalyzingPhase);
    // Sorted, so the check does not depend on the order in which the reports arrive. With six
    // photos the values are 0/6 to 5/6 of 100 plus the final 100, which makes seven; the sixth is
    // 500/6, about 83.33.
    std::sort(analysing.begin(), analysing.end());
    ASSERT_EQ(analysing.size(), 7u);
    EXPECT_EQ(analysing.front(), 0.0);
    EXPECT_FLOAT_EQ(float(analysing[5]), 500.0f / 6.0f);
    EXPECT_EQ(analysing.back(), 100.0);
}

TEST(KTSimilarFinderTest, StopDuringComparisonEndsWithNoClusters)
{
    const QTemporaryDir cache;
    KTSimilarFinder finder(cache.path());
    FakeMaker fake;
    // Forty photos of one grey level, so a finished run groups them all.
    for (int k = 0; k < 40; ++k) {
        fake.levels.insert(QStringLiteral("/p%1").arg(k), 50);
        finder.addPhotoWithID(QStringLiteral("p%1").arg(k), QStringLiteral("/p%1").arg(k));
    }
    finder.setSignatureMaker(fake.maker());
    Recorder recorder;
    // The stop flag is set at the first comparing report. The run must then return no clusters and
    // never reach the finalizing phase.
    recorder.stopIn = KTSimilarFinder::kComparingPhase;
    EXPECT_TRUE(runFinder(finder, plainSettings(8, 90), 0, &recorder).isEmpty());
    EXPECT_TRUE(recorder.percentsOf(KTSimilarFinder::kFinalizingPhase).empty());
    // Without the stop, all 40 form one group.
    EXPECT_EQ(runFinder(finder, plainSettings(8, 90)).size(), 1);
}

// Refused runs must not touch the maker. The call count is still 0 at the end, so both checks
// happen before any signature is made.
TEST(KTSimilarFinderTest, RefusesRunsWithoutCallbacksOrWithAnImpossibleSide)
{
    TwoPhotoFinder setup;
    auto &[cache, fake, finder] = setup;
    {
        KTLogCapture log;
        finder.clasterizeWithSettings(plainSettings(8, 90), 0, {},
                                      [](const QString &, std::atomic_bool *, double) {});
        EXPECT_TRUE(log.contains(
            QStringLiteral("Clasterization were not setup properly! Set callback and progressBlock")));
    }
    // Sides below 1 or above 128 are refused. The result callback still gets an empty list, but no
    // progress is reported.
    for (int side : {0, -4, 129, 100000}) {
        KTLogCapture log;
        Recorder recorder;
        EXPECT_TRUE(runFinder(finder, plainSettings(side, 90), 0, &recorder).isEmpty()) << side;
        EXPECT_TRUE(recorder.reports.empty()) << side;
        EXPECT_TRUE(log.contains(QStringLiteral("outside 1 to 128"))) << side;
    }
    EXPECT_EQ(fake.calls.load(), 0);
}

// The first run makes two signatures and writes one file per photo at <cache>/<id>/<settings
// digest>, each kByteSize bytes long. The second run reads them back, so the call count stays at
// 2.
TEST(KTSimilarFinderTest, SignaturesAreCachedPerSettingsAndReadBack)
{
    TwoPhotoFinder setup;
    auto &[cache, fake, finder] = setup;
    KTSearchSettings settings = plainSettings(8, 90);
    EXPECT_EQ(runFinder(finder, settings).size(), 1);
    EXPECT_EQ(fake.calls.load(), 2);
    const QString file = cache.filePath(QStringLiteral("a/") + settings.digest());
    EXPECT_EQ(QFileInfo(file).size(), qint64(KTImageSignature::kByteSize));

    EXPECT_EQ(runFinder(finder, settings).size(), 1);
    EXPECT_EQ(fake.calls.load(), 2) << "read from the cache";

    // Changing blurRadius changes the digest, so both signatures are made again and a/ then holds
    // two files.
    settings.blurRadius = 3; // treatments off, but a new record all the same
    runFinder(finder, settings);
    EXPECT_EQ(fake.calls.load(), 4);
    EXPECT_EQ(QDir(cache.filePath(QStringLiteral("a"))).entryList(QDir::Files).size(), 2);

    // The disk operations are awaited before checking that the whole cache directory is gone.
    finder.deleteDiskCache();
    finder.waitForDiskOperations();
    EXPECT_FALSE(QFileInfo::exists(cache.path()));
}

// A file written by another version of the signature maker (an earlier one, or a later one before
// a downgrade) holds pixels that would not match the ones made now: it is remade and overwritten,
// silently, like a file that was never there.
TEST(KTSimilarFinderTest, CacheFilesOfAnotherMakerAreRemade)
{
    TwoPhotoFinder setup;
    auto &[cache, fake, finder] = setup;
    const KTSearchSettings settings = plainSettings(8, 90);
    runFinder(finder, settings);
    finder.waitForDiskOperations();
    ASSERT_EQ(fake.calls.load(), 2);
    const QString file = cache.filePath(QStringLiteral("a/") + settings.digest());
    // Reads the single makerVersion byte at its offset in the file. 0xFF means the file could not
    // be opened.
    const auto versionIn = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? uint8_t(f.readAll().at(offsetof(KTImageSignature, makerVersion)))
                                           : 0xFF;
    };
    EXPECT_EQ(versionIn(), KTImageSignature::kMakerVersion);

    // Tries a version below and one above the current one. Each time only photo a's file is remade
    // (one more call), it is rewritten with kMakerVersion, and unlike a damaged file nothing is
    // logged.
    for (uint8_t other : {uint8_t(0), uint8_t(KTImageSignature::kMakerVersion + 1)}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(offsetof(KTImageSignature, makerVersion)));
        f.write(reinterpret_cast<const char *>(&other), 1);
        f.close();
        const int before = fake.calls.load();
        const KTLogCapture log;
        EXPECT_EQ(runFinder(finder, settings).size(), 1);
        finder.waitForDiskOperations();
        EXPECT_EQ(fake.calls.load(), before + 1) << "only that file is remade";
        EXPECT_EQ(versionIn(), KTImageSignature::kMakerVersion);
        EXPECT_FALSE(log.contains(QStringLiteral("Can't load cache")));
    }
}

// A damaged cache file is refused (so nothing reads past the pixels), logged, then remade and
// overwritten, so it does not keep the photo out of every later search.
TEST(KTSimilarFinderTest, DamagedCacheFilesAreRefusedAndRebuilt)
{
    const KTSearchSettings settings = plainSettings(8, 90);
    const QByteArray good = uniformSignature(8, 10)->bytes();
    // Copies the good bytes and edits one header field through the signature layout, giving a file
    // of the right length with a bad field.
    auto patched = [&](auto change) {
        QByteArray bytes = good;
        change(*reinterpret_cast<KTImageSignature *>(bytes.data()));
        return bytes;
    };
    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *log;
    } cases[] = {
        {"one byte short", good.left(good.size() - 1), "Data is corrupted! data size#65975 (needed 65976)"},
        {"one byte long", good + 'x', "Data is corrupted! data size#65977 (needed 65976)"},
        {"size above 128", patched([](KTImageSignature &s) { s.size = 4000; }), "Data is corrupted!"},
        {"size 0", patched([](KTImageSignature &s) { s.size = 0; }), "Data is corrupted!"},
        {"another side", patched([](KTImageSignature &s) { s.size = 16; }), "Data is corrupted!"},
        {"not RGBA", patched([](KTImageSignature &s) { s.imageType = 32; }), "Data is corrupted!"},
    };
    for (const Case &c : cases) {
        // A fresh setup per case, so the call count starts at 0. Two calls are expected: a's
        // refused file is remade and b is made for the first time.
        TwoPhotoFinder setup;
        auto &[cache, fake, finder] = setup;
        const QString file = cache.filePath(QStringLiteral("a/") + settings.digest());
        QDir().mkpath(QFileInfo(file).path());
        ASSERT_TRUE(writeFileBytes(file, c.bytes)) << c.name;

        KTLogCapture log;
        EXPECT_EQ(runFinder(finder, settings).size(), 1) << c.name;
        EXPECT_TRUE(
            log.contains(QStringLiteral("Can't load cache with ID(%1)! ").arg(file) + QLatin1String(c.log)))
            << c.name;
        EXPECT_EQ(fake.calls.load(), 2) << c.name;
        QFile rewritten(file);
        ASSERT_TRUE(rewritten.open(QIODevice::ReadOnly));
        // The rewritten file must now load as a valid side-8 signature.
        EXPECT_TRUE(KTImageSignature::fromBytes(rewritten.readAll(), 8)) << c.name;
    }
}

TEST(KTSimilarFinderTest, LoadedTextFieldsAlwaysEndInNul)
{
    const QTemporaryDir cache;
    KTSimilarFinder finder(cache.path());
    auto signature = uniformSignature(8, 10);
    // Fills each text field to its last byte with no NUL, so only the loader can end the string.
    std::memset(signature->cameraModel, 'x', sizeof signature->cameraModel);
    std::memset(signature->lensModel, 'y', sizeof signature->lensModel);
    std::memset(signature->exifDigest, 'z', sizeof signature->exifDigest);
    const QString file = cache.filePath(QStringLiteral("sig"));
    ASSERT_TRUE(writeFileBytes(file, signature->bytes()));
    const auto loaded = finder.loadSignatureAtPath(file, 8);
    ASSERT_TRUE(loaded);
    // strlen must stop at 127, inside the field, instead of running on past it.
    EXPECT_EQ(std::strlen(loaded->cameraModel), 127u);
    EXPECT_EQ(std::strlen(loaded->lensModel), 127u);
    EXPECT_EQ(std::strlen(loaded->exifDigest), 127u);
}

TEST(KTSimilarFinderTest, ThumbnailIsUsedOnlyWhenAFileIsThere)
{
    const QTemporaryDir dir;
    const QString thumbnail = dir.filePath(QStringLiteral("thumb.jpg"));
    ASSERT_TRUE(writeFileBytes(thumbnail, "x"));
    struct Case
    {
        QString thumbnailPath;
        QString firstSource;
    } cases[] = {
        {thumbnail, thumbnail}, {QString(), "/img"}, {dir.filePath(QStringLiteral("none.jpg")), "/img"}};
    for (const Case &c : cases) {
        KTSimilarFinder finder(dir.filePath(QStringLiteral("cache")));
        FakeMaker fake; // knows no path, so every attempt is made
        finder.setSignatureMaker(fake.maker());
        // Every attempt returns null, so caching fails. Three sources are tried: the thumbnail
        // first only when its file exists, otherwise /img; the next two are always /img.
        EXPECT_FALSE(finder.cacheWithID(QStringLiteral("a"), QStringLiteral("/img"), c.thumbnailPath,
                                        plainSettings(8, 90)));
        ASSERT_EQ(fake.paths.size(), 3u);
        EXPECT_EQ(fake.paths[0], c.firstSource);
        EXPECT_EQ(fake.paths[1], QStringLiteral("/img"));
        EXPECT_EQ(fake.paths[2], QStringLiteral("/img"));
    }
}

TEST(KTSimilarFinderTest, DiskSizeRoundsEachFileUpToWholeBlocks)
{
    const QTemporaryDir dir;
    // Space needed for one signature file in that directory, at least kByteSize bytes.
    const qint64 perFile = KTSimilarFinder::neededSizeInBytesOnDisk(dir.path(), 1);
    EXPECT_GE(perFile, qint64(KTImageSignature::kByteSize));
    // The size grows linearly with the file count, and the estimate still works for a path that
    // does not exist yet.
    EXPECT_EQ(KTSimilarFinder::neededSizeInBytesOnDisk(dir.path(), 10), 10 * perFile);
    EXPECT_EQ(KTSimilarFinder::neededSizeInBytesOnDisk(dir.filePath(QStringLiteral("not/yet")), 1), perFile);
}

TEST(KTSimilarFinderTest, PresetIndexOutsideTheLevelsGivesNoClusters)
{
    const QTemporaryDir cache;
    KTSimilarFinder finder(cache.path());
    KTLogCapture log;
    bool called = false;
    // Index 5 is past the five levels 0 to 4. The result callback still fires with no clusters,
    // and the failure to load that level's settings is logged.
    finder.clasterizeWithMode(
        5, 0, [&](const KTSimilarFinder::Clusters &clusters) { called = clusters.isEmpty(); },
        [](const QString &, std::atomic_bool *, double) {});
    EXPECT_TRUE(called);
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to initialize dictionary from path")));
}
