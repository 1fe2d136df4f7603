// calibrate_similarity SET [SETTINGS.plist ...]: imports the calibration set (calibration_set)
// into a session catalogue, runs the similarity search at each accuracy level from the
// catalogue's entry point, and prints pairwise precision, recall and F1 for each level and each
// kind of near-duplicate, with the share of the hard negatives that were put together. Settings
// files given after the set are run as manual settings beside the five presets.
//
// calibrate_similarity --sweep SET BASE.plist: the tuning aid. Keeps the treatments of BASE,
// makes every signature once, and prints the figures for a grid of matching levels, minimum
// levels and first weakening factors, from the same comparison and greedy clustering as a search
// with manual settings (a preset search also clusters around the groups of the stricter presets).
//
// calibrate_similarity --synthetic SETTINGS.plist ...: the same figures on the generated bursts
// of the search's tests, for comparison.
//
// calibrate_similarity --differences SETTINGS.plist OUT FILE...: each file's shooting time and
// exposure ("# name time exposure"), then the difference in percent of the signatures of every
// two files, one pair a line; with 16 files or fewer each signature is also written to OUT as a
// PNG eight times its size. calibrate_similarity --bursts OUT writes the generated bursts there.
//
// A pair is true when both files come from one camera photo. Pairs with a mirror image are left
// out of recall (a pixel-grid signature cannot see a mirror as the same picture) but count for
// precision when they are put together with a different photo. A photo's scene with its subject
// moved ("moved") takes part in no pair: it is counted apart, as a pair that "highest" must not
// put together with its original. The renditions of renditionsOf() and of the RAW files (every
// kind that nearDuplicatesOf() does not make) are the real renditions; "R real" is the recall of
// the pairs with one of them, "R hdr" that of a photo with its HDR frames, "R renditions" that of
// the pairs of two files that both show the frame itself (the original, its copies, crops,
// orientations, tone and colour renditions, HDR looks, RAW developments; no exposure step, series
// frame or stereo view), and each kind's "orig" column the recall of the file beside its original
// alone. "split" lines name the photos whose files stand in more than one group or in none.
//
// The frames of the real series (calibration_set's "shot" lines) are named
// "<photo>--<type>.<member>": their types are the rows of the series table (a stereo camera's
// "view2" counts as "stereo"), and a photo "<scene>@<position>" is one of several photos of one
// scene. Panorama and turn frames carry their camera direction in degrees ("pan.20", "turn.3"):
// two photos of one scene at least 20 degrees apart are a panorama pair that must stay apart; two
// photos of one scene closer than that, or with no direction, take part in no figure (a panned
// frame beside its scene's uncut photo is neither a duplicate nor a different scene). Each level's
// line ends with the nesting check: the pairs it groups that the next looser level keeps apart.

#include "KTBurstFixture.h"
#include "KTCatalogModel.h"
#include "KTCompactSignatures.h"
#include "KTDuplicatesSeeker.h"
#include "KTFolderMO.h"
#include "KTImageGroupMO.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTImageDifference.h"
#include "KTImageUtils.h"
#include "KTNearDuplicates.h"
#include "KTNotificationCenter.h"
#include "KTObjectContext.h"
#include "KTSearchSettings.h"
#include "KTSignatureMaker.h"
#include "KTSimilarFinder.h"
#include "KTTasksNotifier.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

namespace {

struct File
{
    QString photo; // the camera photo it comes from
    QString kind;  // "orig", "ev+1_3", ...
    QString scene; // the photo's name before any "@"
    QString type;  // the kind before any ".", for the frames of real series
    double degrees = -1; // camera direction of a panorama or turn frame
    bool outOfReach = false;
    bool moved = false;
    bool real = false;
    bool hdr = false;
    bool rendition = false; // the frame itself, re-rendered: neither a series frame nor an exposure step
};

const QStringList kSeriesTypes{QStringLiteral("night"),  QStringLiteral("bracket"),
                               QStringLiteral("stereo"), QStringLiteral("handheld"),
                               QStringLiteral("turn"),   QStringLiteral("consecutive")};

File fileOf(const QString &path)
{
    static const QStringList generated = [] {
        QStringList kinds = nearDuplicateKinds().replaceInStrings(QStringLiteral("/"), QStringLiteral("_"));
        kinds << QStringLiteral("orig") << QStringLiteral("view2");
        return kinds;
    }();
    const QString base = QFileInfo(path).completeBaseName();
    const qsizetype split = base.indexOf(QStringLiteral("--"));
    File file{base.left(split), base.mid(split + 2)};
    file.scene = file.photo.section(QLatin1Char('@'), 0, 0);
    file.type = file.kind == QStringLiteral("view2") ? QStringLiteral("stereo")
                                                     : file.kind.section(QLatin1Char('.'), 0, 0);
    if (file.type == QStringLiteral("pan") || file.type == QStringLiteral("turn"))
        file.degrees = file.kind.section(QLatin1Char('.'), 1).toDouble();
    file.outOfReach = file.kind == QStringLiteral("mirror");
    file.moved = file.kind == QLatin1String(kSubjectMovedKind);
    file.real = !file.moved && !generated.contains(file.kind) && !kSeriesTypes.contains(file.type) &&
                file.type != QStringLiteral("pan");
    file.hdr = file.kind.startsWith(QStringLiteral("hdr"));
    file.rendition = !file.moved && !file.outOfReach && file.type != QStringLiteral("pan") &&
                     !kSeriesTypes.contains(file.type) && !file.kind.startsWith(QStringLiteral("ev"));
    return file;
}

struct Counts
{
    long truePairs = 0, predicted = 0, correct = 0;
    double precision() const { return predicted ? double(correct) / double(predicted) : 1.0; }
    double recall() const { return truePairs ? double(correct) / double(truePairs) : 1.0; }
    double f1() const
    {
        const double p = precision(), r = recall();
        return p + r > 0 ? 2 * p * r / (p + r) : 0.0;
    }
};

struct Report
{
    Counts overall, real, hdr, renditions;
    std::map<QString, Counts> byKind, besideOriginal, bySeries;
    int panoramaPairs = 0, panoramaMerged = 0, nearPanoramaPairs = 0, nearPanoramaMerged = 0;
    int nightScenePairs = 0, nightScenesMerged = 0;
    int moved = 0, movedMerged = 0;
    int hardNegatives = 0, hardNegativesMerged = 0;
    int singles = 0, singlesGrouped = 0;
    std::set<std::pair<QString, QString>> mergedPhotos; // different photos that share a group
    std::map<QString, std::map<int, QStringList>> splitPhotos; // photo -> group -> kinds, when split
};

/// Scores a grouping: `groupOf[i]` is the group of files[i], -1 for none.
Report score(const std::vector<File> &files, const std::vector<int> &groupOf,
             const std::vector<std::pair<QString, QString>> &hardNegatives)
{
    Report report;
    std::set<QString> families;
    for (const File &f : files) {
        if (f.kind != QStringLiteral("orig"))
            families.insert(f.photo);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (std::size_t j = i + 1; j < files.size(); ++j) {
            const bool same = files[i].photo == files[j].photo;
            const bool together = groupOf[i] >= 0 && groupOf[i] == groupOf[j];
            if (!same && files[i].scene == files[j].scene) {
                if (files[i].degrees >= 0 && files[j].degrees >= 0) {
                    const bool far = std::abs(files[i].degrees - files[j].degrees) >= 20;
                    (far ? report.panoramaPairs : report.nearPanoramaPairs) += 1;
                    (far ? report.panoramaMerged : report.nearPanoramaMerged) += together ? 1 : 0;
                    if (!far)
                        continue;
                } else {
                    if (files[i].type == QStringLiteral("night") &&
                        files[j].type == QStringLiteral("night")) {
                        report.nightScenePairs += 1;
                        report.nightScenesMerged += together ? 1 : 0;
                    } else {
                        continue;
                    }
                }
            }
            if (files[i].moved || files[j].moved) {
                const bool withOriginal = same && (files[i].kind == QStringLiteral("orig") ||
                                                   files[j].kind == QStringLiteral("orig"));
                report.moved += withOriginal ? 1 : 0;
                report.movedMerged += withOriginal && together ? 1 : 0;
                continue;
            }
            const bool counted = !files[i].outOfReach && !files[j].outOfReach;
            auto add = [&](Counts &c) {
                if (same && counted)
                    c.truePairs += 1;
                if (together && !(same && !counted)) {
                    c.predicted += 1;
                    c.correct += same ? 1 : 0;
                }
            };
            if (together && !same)
                report.mergedPhotos.insert(std::minmax(files[i].photo, files[j].photo));
            add(report.overall);
            add(report.byKind[files[i].kind]);
            if (files[j].kind != files[i].kind)
                add(report.byKind[files[j].kind]);
            if (files[i].real || files[j].real)
                add(report.real);
            if (files[i].rendition && files[j].rendition)
                add(report.renditions);
            if (same) {
                for (const QString &type : kSeriesTypes) {
                    if (files[i].type == type || files[j].type == type)
                        add(report.bySeries[type]);
                }
            }
            const bool isFirstOriginal = files[i].kind == QStringLiteral("orig"), isSecondOriginal = files[j].kind == QStringLiteral("orig");
            if (same && (isFirstOriginal || isSecondOriginal)) {
                const File &other = isFirstOriginal ? files[j] : files[i];
                add(report.besideOriginal[other.kind]);
                if (other.hdr)
                    add(report.hdr);
            }
        }
    }
    std::map<QString, std::map<int, QStringList>> groupsOfPhoto;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!files[i].outOfReach && !files[i].moved)
            groupsOfPhoto[files[i].photo][groupOf[i]].append(files[i].kind);
    }
    for (auto &[photo, groups] : groupsOfPhoto) {
        const bool alone =
            groups.size() == 1 && groups.begin()->first < 0 && groups.begin()->second.size() > 1;
        if (groups.size() > 1 || alone)
            report.splitPhotos[photo] = groups;
    }
    std::map<QString, int> originalGroup;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].kind == QStringLiteral("orig")) {
            originalGroup[files[i].photo] = groupOf[i];
            if (!families.count(files[i].photo)) {
                report.singles += 1;
                report.singlesGrouped += groupOf[i] >= 0 ? 1 : 0;
            }
        }
    }
    for (const auto &[a, b] : hardNegatives) {
        report.hardNegatives += 1;
        const int ga = originalGroup.count(a) ? originalGroup[a] : -1;
        const int gb = originalGroup.count(b) ? originalGroup[b] : -1;
        report.hardNegativesMerged += ga >= 0 && ga == gb ? 1 : 0;
    }
    return report;
}

void printReport(const QString &title, const Report &r, bool kinds)
{
    std::printf("%-22s P %.3f  R %.3f  F1 %.3f  R real %.3f  R hdr %.3f  R renditions %.3f | hard negatives "
                "merged %d/%d (%.1f %%) | moved merged %d/%d | singles grouped %d/%d\n",
                qPrintable(title), r.overall.precision(), r.overall.recall(), r.overall.f1(), r.real.recall(),
                r.hdr.recall(), r.renditions.recall(), r.hardNegativesMerged, r.hardNegatives,
                r.hardNegatives ? 100.0 * r.hardNegativesMerged / r.hardNegatives : 0.0, r.movedMerged,
                r.moved, r.singlesGrouped, r.singles);
    std::printf("    series R:");
    for (const QString &type : kSeriesTypes) {
        const auto found = r.bySeries.find(type);
        if (found != r.bySeries.end())
            std::printf(" %s %.3f (%ld)", qPrintable(type), found->second.recall(), found->second.truePairs);
    }
    std::printf(" | pan >= 20 merged %d/%d, pan < 20 merged %d/%d | night scenes merged %d/%d\n",
                r.panoramaMerged, r.panoramaPairs, r.nearPanoramaMerged, r.nearPanoramaPairs,
                r.nightScenesMerged, r.nightScenePairs);
    if (!kinds)
        return;
    if (!r.mergedPhotos.empty()) {
        std::printf("    merged photos:");
        for (const auto &[a, b] : r.mergedPhotos)
            std::printf(" %s+%s", qPrintable(a), qPrintable(b));
        std::printf("\n");
    }
    for (const auto &[photo, groups] : r.splitPhotos) {
        std::printf("    split %s:", qPrintable(photo));
        for (auto group = groups.begin(); group != groups.end(); ++group) {
            // The largest group is named by its size, the others by their kinds.
            const bool largest = std::none_of(groups.begin(), groups.end(), [&](const auto &other) {
                return other.second.size() > group->second.size();
            });
            if (group->first >= 0 && largest && groups.size() > 1)
                std::printf(" [%lld files]", qlonglong(group->second.size()));
            else
                std::printf(" %s[%s]", group->first < 0 ? "alone" : "",
                            qPrintable(group->second.join(QLatin1Char(' '))));
        }
        std::printf("\n");
    }
    for (const auto &[kind, c] : r.byKind) {
        const auto original = r.besideOriginal.find(kind);
        std::printf("    %-12s P %.3f  R %.3f  F1 %.3f  (%ld true pairs)  orig R %.3f (%ld)\n", qPrintable(kind),
                    c.precision(), c.recall(), c.f1(), c.truePairs,
                    original != r.besideOriginal.end() ? original->second.recall() : 1.0,
                    original != r.besideOriginal.end() ? original->second.truePairs : 0L);
    }
}

std::vector<std::pair<QString, QString>> readHardNegatives(const QDir &set)
{
    std::vector<std::pair<QString, QString>> pairs;
    QFile file(set.filePath(QStringLiteral("hard-negatives.txt")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return pairs;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList names = in.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (names.size() == 2)
            pairs.emplace_back(names[0], names[1]);
    }
    return pairs;
}

void turnUntil(const bool &done)
{
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

/// The set imported into a catalogue with the seeker installed; searches from its entry point.
struct Session
{
    QTemporaryDir dir;
    std::unique_ptr<KTImageStorage> storage;
    std::unique_ptr<KTSimilarFinder> finder;
    KTDuplicatesSeeker *seeker = nullptr;

    explicit Session(const QString &photos)
    {
        storage = std::make_unique<KTImageStorage>(KTImageStorage::Locations{
            dir.filePath(QStringLiteral("app")), dir.filePath(QStringLiteral("old"))});
        finder = std::make_unique<KTSimilarFinder>(dir.filePath(QStringLiteral("Hashes")));
        seeker = KTDuplicatesSeeker::installInto(*storage, finder.get());
        auto *source = storage->managedObjectContext()->insert<KTFolderMO>(kFolderEntityName);
        source->setPath(photos);
        source->setType(kFolderTypeFileSystem);
        bool loaded = false;
        const KTObserverToken token = KTNotificationCenter::defaultCenter().addObserver(
            kTaskDidFinishNotification, storage.get(), [&](const KTNotification &notification) {
                loaded = loaded || notification.userInfo.value(kTaskNameKey) == kLoadImagesTaskName;
            });
        storage->loadImages();
        turnUntil(loaded);
    }

    /// One search at `level` (0: the manual settings), then every image's file and group.
    void search(const QVariant &level, std::vector<File> &files, std::vector<int> &groupOf,
                std::vector<QString> *paths = nullptr)
    {
        bool finished = false;
        const KTObserverToken token = KTNotificationCenter::defaultCenter().addObserver(
            kTaskDidFinishNotification, seeker, [&](const KTNotification &notification) {
                finished = finished || notification.userInfo.value(kTaskNameKey) == kSearchDuplicatesTaskName;
            });
        storage->findImagesDuplicatesWithSimilarityLevel(level, 0);
        turnUntil(finished);
        files.clear();
        groupOf.clear();
        if (paths)
            paths->clear();
        std::map<KTImageGroupMO *, int> groups;
        for (KTImageMO *image :
             storage->managedObjectContext()->fetchAs<KTImageMO>({kImageEntityName, {}, {}})) {
            files.push_back(fileOf(image->path()));
            if (paths)
                paths->push_back(image->path());
            KTImageGroupMO *group = image->group();
            groupOf.push_back(group ? groups.emplace(group, int(groups.size())).first->second : -1);
        }
    }
};

int runLevels(const QDir &set, const QStringList &settingsFiles)
{
    const auto hardNegatives = readHardNegatives(set);
    Session session(set.path());
    std::vector<File> files;
    std::vector<int> groupOf;
    std::map<QString, int> looser; // path -> group at the previous level
    for (int level = 1; level <= 5; ++level) {
        std::vector<QString> paths;
        session.search(level, files, groupOf, &paths);
        printReport(QStringLiteral("%1 (%2 files)")
                        .arg(QLatin1String(KTSimilarFinderModes[level - 1]))
                        .arg(files.size()),
                    score(files, groupOf, hardNegatives), true);
        if (level > 1) {
            int violations = 0;
            QStringList examples;
            for (std::size_t i = 0; i < paths.size(); ++i) {
                for (std::size_t j = i + 1; j < paths.size(); ++j) {
                    if (groupOf[i] < 0 || groupOf[i] != groupOf[j])
                        continue;
                    const auto a = looser.find(paths[i]), b = looser.find(paths[j]);
                    if (a == looser.end() || b == looser.end() || a->second < 0 || a->second != b->second) {
                        ++violations;
                        if (examples.size() < 4)
                            examples.append(QFileInfo(paths[i]).completeBaseName() + QLatin1Char('+') +
                                            QFileInfo(paths[j]).completeBaseName());
                    }
                }
            }
            std::printf("    nesting: %d pairs grouped here that %s keeps apart%s%s\n", violations,
                        KTSimilarFinderModes[level - 2], examples.isEmpty() ? "" : ", as ",
                        qPrintable(examples.join(QStringLiteral(", "))));
        }
        looser.clear();
        for (std::size_t i = 0; i < paths.size(); ++i)
            looser[paths[i]] = groupOf[i];
    }
    for (const QString &path : settingsFiles) {
        const auto settings = loadSettingsFromFile(path);
        if (!settings)
            return 1;
        session.seeker->setManualSearchSettings(*settings);
        session.search(0, files, groupOf);
        printReport(QFileInfo(path).fileName(), score(files, groupOf, hardNegatives), true);
    }
    return 0;
}

/// The tuning grid: signatures once, then the comparison and clustering for each threshold set.
int sweep(const QDir &set, const QString &basePath)
{
    const auto base = loadSettingsFromFile(basePath);
    if (!base)
        return 1;
    const auto hardNegatives = readHardNegatives(set);
    const QStringList names = set.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    std::vector<File> files;
    std::vector<std::unique_ptr<KTImageSignature>> signatures;
    for (const QString &name : names) {
        const QString path = set.filePath(name);
        auto signature = CreateHashFromImagePath(path, *base, KTSignaturePreview::Yes);
        FillSignatureMetadataFromFile(signature.get(), path);
        if (!signature)
            continue;
        files.push_back(fileOf(path));
        signatures.push_back(std::move(signature));
    }
    std::vector<uint32_t> order(files.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const double ta = std::max(signatures[a]->shotTime, -1.0),
                     tb = std::max(signatures[b]->shotTime, -1.0);
        return ta < tb;
    });
    const auto firstDated =
        uint32_t(std::count_if(signatures.begin(), signatures.end(),
                               [](const auto &signature) { return signature->shotTime < 0.0; }));
    const auto firstFactors = {0.76, 0.8, 0.85, 0.9, 1.0};
    for (double y0 : firstFactors) {
        for (double matching = 60; matching <= 98; matching += 2) {
            for (double minimum : {0.0, 50.0, 60.0, 70.0, 80.0}) {
                KTSearchSettings settings = *base;
                settings.overalMatchingLevel = matching;
                settings.minimumMatchingLevel = minimum;
                if (settings.weakCount > 0)
                    settings.weakTimeKoeff[0] = y0;
                else if (y0 != 1.0)
                    continue;
                KTCompactSignatures compact(settings, signatures.size());
                for (std::size_t k = 0; k < signatures.size(); ++k)
                    compact.store(k, *signatures[k]);
                compact.setOrder(order);
                std::vector<int> groupOf(files.size(), -1);
                int group = 0;
                const auto rows = compact.compare(0);
                auto clusters = KTSimilarFinder::clusterRows(rows);
                KTSimilarFinder::joinDatedLeftovers(clusters, rows, firstDated);
                for (const auto &cluster : clusters) {
                    for (uint32_t position : cluster)
                        groupOf[order[position]] = group;
                    ++group;
                }
                printReport(QStringLiteral("y0 %1 m %2 min %3").arg(y0).arg(matching).arg(minimum),
                            score(files, groupOf, hardNegatives), false);
            }
        }
    }
    return 0;
}

/// The generated bursts of the search's tests, for comparison: their precision and recall with
/// each settings file, on the default fixture and on the larger one of the tests.
int synthetic(const QStringList &settingsFiles)
{
    KTBurstFixtureOptions larger;
    larger.scenes = 16;
    larger.singles = 16;
    larger.lookAlikes = 6;
    larger.sameSpots = 6;
    larger.seed = 77;
    const std::vector<std::vector<KTBurstPhoto>> fixtures{makeBurstFixture(), makeBurstFixture(larger)};
    for (const QString &path : settingsFiles) {
        const auto settings = loadSettingsFromFile(path);
        if (!settings)
            return 1;
        std::printf("%-22s", qPrintable(QFileInfo(path).fileName()));
        for (const auto &photos : fixtures) {
            KTCompactSignatures compact(*settings, photos.size());
            std::vector<uint32_t> order;
            for (std::size_t k = 0; k < photos.size(); ++k) {
                auto signature = KTImageSignature::create();
                CreateHashFromCGImageRef(photos[k].image, *signature, *settings);
                signature->shotTime = double(photos[k].shotTime.toSecsSinceEpoch());
                signature->exposureTime = photos[k].exposureTime;
                compact.store(k, *signature);
                order.push_back(uint32_t(k));
            }
            compact.setOrder(order);
            std::vector<int> groupOf(photos.size(), -1);
            int group = 0;
            for (const auto &cluster : KTSimilarFinder::clusterRows(compact.compare(0))) {
                for (uint32_t position : cluster)
                    groupOf[position] = group;
                ++group;
            }
            Counts c;
            for (std::size_t i = 0; i < photos.size(); ++i) {
                for (std::size_t j = i + 1; j < photos.size(); ++j) {
                    const bool same = photos[i].scene == photos[j].scene;
                    const bool together = groupOf[i] >= 0 && groupOf[i] == groupOf[j];
                    c.truePairs += same;
                    c.predicted += together;
                    c.correct += same && together;
                }
            }
            std::printf("  P %.3f R %.3f", c.precision(), c.recall());
        }
        std::printf("\n");
    }
    return 0;
}

/// The difference in percent between the signatures of every two of `paths` with `settings`, and
/// each signature as a PNG eight times its size beside its file name in `out`.
int differences(const QString &settingsPath, const QString &out, const QStringList &paths)
{
    const auto settings = loadSettingsFromFile(settingsPath);
    if (!settings)
        return 1;
    std::vector<std::unique_ptr<KTImageSignature>> signatures;
    for (const QString &path : paths) {
        auto signature = CreateHashFromImagePath(path, *settings, KTSignaturePreview::Yes);
        if (!signature)
            return 1;
        FillSignatureMetadataFromFile(signature.get(), path);
        std::printf("# %s %.3f %.6f\n", qPrintable(QFileInfo(path).completeBaseName()), signature->shotTime,
                    signature->exposureTime);
        const int side = int(signature->size);
        QImage image(signature->pixels, side, side, 4 * side, QImage::Format_RGBX8888);
        if (paths.size() <= 16)
            image.scaled(8 * side, 8 * side)
                .save(QDir(out).filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".png")));
        signatures.push_back(std::move(signature));
    }
    for (std::size_t i = 0; i < std::size_t(paths.size()); ++i) {
        for (std::size_t j = i + 1; j < std::size_t(paths.size()); ++j) {
            const int side = int(signatures[i]->size);
            std::printf("%6.2f  %s  %s\n",
                        getImageDifference(signatures[i]->pixels, signatures[j]->pixels, side, side,
                                           RDRect{0, 0, side, side}, KTImageRGBA),
                        qPrintable(QFileInfo(paths[i]).completeBaseName()),
                        qPrintable(QFileInfo(paths[j]).completeBaseName()));
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    for (const char *variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, home.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    KTImageUtils::raiseImageAllocationLimit();
    QStringList arguments = app.arguments().mid(1);
    if (arguments.value(0) == QStringLiteral("--synthetic"))
        return synthetic(arguments.mid(1));
    if (arguments.value(0) == QStringLiteral("--bursts") && arguments.size() == 2) {
        QDir().mkpath(arguments[1]);
        writeBurstFixture(makeBurstFixture(), arguments[1]);
        return 0;
    }
    if (arguments.value(0) == QStringLiteral("--differences") && arguments.size() >= 5)
        return differences(arguments[1], arguments[2], arguments.mid(3));
    if (arguments.value(0) == QStringLiteral("--sweep") && arguments.size() == 3)
        return sweep(QDir(arguments[1]), arguments[2]);
    if (arguments.isEmpty() || arguments.first().startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: calibrate_similarity SET [SETTINGS.plist ...]\n"
                             "       calibrate_similarity --sweep SET BASE.plist\n"
                             "       calibrate_similarity --synthetic SETTINGS.plist ...\n");
        return 2;
    }
    const QDir set(arguments.takeFirst());
    return runLevels(set, arguments);
}
