// The shipped presets on real camera photos (tests/data/photos): near-duplicates and renditions of
// a photo that a photographer counts as the same shot group at "normal"; two different scenes of
// similar colours, shot the same day with the same camera, never do, nor does a scene with its
// subject moved at "highest".

#include "KTCompactSignatures.h"
#include "KTImageUtils.h"
#include "KTNearDuplicates.h"
#include "KTSignatureComparison.h"
#include "KTSimilarFinder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QString realPhoto(const char *name)
{
    return QDir(QStringLiteral(VS_TEST_PHOTOS_DIR)).filePath(QLatin1String(name));
}

/// Mean absolute channel difference of two images of one size, 0 to 255.
double meanDifference(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size())
        return 255;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
                   std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    return sum / (3.0 * x.width() * x.height());
}

/// The finder's clusters at accuracy `level` (0 to 4) over the photos it holds.
KTSimilarFinder::Clusters clustersAt(KTSimilarFinder &finder, int level)
{
    KTSimilarFinder::Clusters clusters;
    finder.clasterizeWithMode(
        level, 0, [&](const KTSimilarFinder::Clusters &result) { clusters = result; },
        [](const QString &, std::atomic_bool *, double) {});
    return clusters;
}

bool together(const KTSimilarFinder::Clusters &clusters, const QString &a, const QString &b)
{
    return std::any_of(clusters.begin(), clusters.end(),
                       [&](const QStringList &cluster) { return cluster.contains(a) && cluster.contains(b); });
}

const KTNearDuplicate &variantOfKind(const std::vector<KTNearDuplicate> &variants, const QString &kind)
{
    return *std::find_if(variants.begin(), variants.end(),
                         [&](const KTNearDuplicate &v) { return v.kind == kind; });
}

} // namespace

TEST(KTRealPhotosTest, NormalGroupsExposureStepsAndGreyCopiesButNotOtherScenesOfSimilarColour)
{
    QTemporaryDir dir;
    const QDateTime shot(QDate(2024, 6, 1), QTime(10, 0, 0));
    const QString frangipani = realPhoto("frangipani-canon-s40.jpg");
    const QImage upright = KTImageUtils::imageFromPath(frangipani);
    ASSERT_FALSE(upright.isNull());
    const auto variants = nearDuplicatesOf(upright);

    KTSimilarFinder finder(dir.filePath(QStringLiteral("Hashes")));
    QStringList sameShot;
    const auto add = [&](const QString &id, bool written) {
        ASSERT_TRUE(written) << qPrintable(id);
        finder.addPhotoWithID(id, dir.filePath(id + QStringLiteral(".jpg")));
    };
    add(QStringLiteral("frangipani"),
        copyWithShotTime(frangipani, dir.filePath(QStringLiteral("frangipani.jpg")), shot));
    sameShot.append(QStringLiteral("frangipani"));
    for (const char *kind : {"ev-1/3", "ev+1/3", "grey"}) {
        const KTNearDuplicate &variant = variantOfKind(variants, QLatin1String(kind));
        const QString id =
            QStringLiteral("frangipani-") + QString(variant.kind).replace(QLatin1Char('/'), QLatin1Char('_'));
        add(id, writeNearDuplicate(dir.filePath(id + QStringLiteral(".jpg")), variant, frangipani,
                                   shot.addSecs(variant.secondsLater)));
        sameShot.append(id);
    }
    // The two snow scenes, moments apart in this session so that the time gap relaxes nothing.
    add(QStringLiteral("pond"), copyWithShotTime(realPhoto("frozen-pond-3ds.jpg"),
                                                 dir.filePath(QStringLiteral("pond.jpg")), shot.addSecs(20)));
    add(QStringLiteral("shack"),
        copyWithShotTime(realPhoto("sugar-shack-3ds.jpg"), dir.filePath(QStringLiteral("shack.jpg")),
                         shot.addSecs(40)));

    for (int level = 0; level < 5; ++level) {
        KTSimilarFinder::Clusters clusters;
        finder.clasterizeWithMode(
            level, 0, [&](const KTSimilarFinder::Clusters &result) { clusters = result; },
            [](const QString &, std::atomic_bool *, double) {});
        for (const QStringList &cluster : clusters) {
            EXPECT_FALSE(cluster.contains(QStringLiteral("pond")) &&
                         cluster.contains(QStringLiteral("shack")))
                << KTSimilarFinderModes[level];
            EXPECT_TRUE(cluster.contains(QStringLiteral("frangipani")))
                << KTSimilarFinderModes[level] << ": " << qPrintable(cluster.join(u' '));
        }
        if (level == 2) {
            ASSERT_EQ(clusters.size(), 1);
            QStringList found = clusters.first();
            found.sort();
            sameShot.sort();
            EXPECT_EQ(found, sameShot);
        }
    }
    finder.waitForDiskOperations();
}

// The calibration set's truth rests on these files: each orientation variant, read upright, is
// the photo itself, and only the mirror image is not.
TEST(KTRealPhotosTest, NearDuplicatesShowTheirPhotoUprightExceptTheMirror)
{
    QTemporaryDir dir;
    const QString frangipani = realPhoto("frangipani-canon-s40.jpg");
    const QImage upright = KTImageUtils::imageFromPath(frangipani);
    ASSERT_FALSE(upright.isNull());
    for (const KTNearDuplicate &variant : nearDuplicatesOf(upright)) {
        if (!variant.kind.startsWith(QStringLiteral("orient")) && variant.kind != QStringLiteral("mirror"))
            continue;
        const QString path = dir.filePath(QString(variant.kind) + QStringLiteral(".jpg"));
        ASSERT_TRUE(
            writeNearDuplicate(path, variant, frangipani, QDateTime(QDate(2024, 6, 1), QTime(10, 0))));
        const QImage read = KTImageUtils::imageFromPath(path);
        if (variant.outOfReach)
            EXPECT_GT(meanDifference(read, upright), 20.0) << qPrintable(variant.kind);
        else
            EXPECT_LT(meanDifference(read, upright), 4.0) << qPrintable(variant.kind);
    }
}

// Renditions without a shooting time meet the strictest rule of a level: tone curves, a brighter
// and flatter rendering, an overlaid date stamp, a crop, a tone-mapped copy; and a camera's HDR
// frame beside its normal frame (LibRaw's development of a Kodak RAW file and enfuse's fusion of its
// bracket). A strongly tone-mapped HDR frame shot seconds after the original passes only the rule
// weakened by their time gap, so it joins when the dated original founds the group, not one of its
// undated renditions (which fail the HDR frame's comparison).
TEST(KTRealPhotosTest, NormalGroupsUndatedRenditionsAndHdrFramesHighestKeepsAMovedSubjectApart)
{
    QTemporaryDir dir;
    const QDateTime shot(QDate(2024, 6, 1), QTime(10, 0, 0));
    const QString frangipani = realPhoto("frangipani-canon-s40.jpg");
    const QImage upright = KTImageUtils::imageFromPath(frangipani);
    ASSERT_FALSE(upright.isNull());
    KTSimilarFinder finder(dir.filePath(QStringLiteral("Hashes")));
    const auto add = [&](const QString &id, bool written) {
        ASSERT_TRUE(written) << qPrintable(id);
        finder.addPhotoWithID(id, dir.filePath(id + QStringLiteral(".jpg")));
    };
    add(QStringLiteral("frangipani"),
        copyWithShotTime(frangipani, dir.filePath(QStringLiteral("frangipani.jpg")), shot));
    const auto renditions = renditionsOf(upright);
    const QStringList kinds{QStringLiteral("gamma0.8"), QStringLiteral("gamma1.25"),
                            QStringLiteral("contrast-10"), QStringLiteral("flat"), QStringLiteral("stamp"),
                            QStringLiteral("crop3")};
    for (const QString &kind : kinds) {
        const KTNearDuplicate &variant = variantOfKind(renditions, kind);
        ASSERT_TRUE(variant.undated);
        add(kind, writeNearDuplicate(dir.filePath(kind + QStringLiteral(".jpg")), variant, frangipani, shot));
    }
    KTNearDuplicate hdrCopy{QStringLiteral("hdr-copy"), toneMapped(upright)};
    hdrCopy.undated = true;
    add(hdrCopy.kind,
        writeNearDuplicate(dir.filePath(QStringLiteral("hdr-copy.jpg")), hdrCopy, frangipani, shot));
    add(QStringLiteral("hdr-frame"),
        writeNearDuplicate(dir.filePath(QStringLiteral("hdr-frame.jpg")),
                           {QStringLiteral("hdr-frame"), toneMapped(toneMapped(upright))}, frangipani,
                           shot.addSecs(5)));
    add(QStringLiteral("moved"),
        writeNearDuplicate(dir.filePath(QStringLiteral("moved.jpg")),
                           {QLatin1String(kSubjectMovedKind), subjectMoved(upright)}, frangipani, shot.addSecs(180)));
    add(QStringLiteral("cards"), copyWithShotTime(realPhoto("sd-cards-kodak-c330.jpg"),
                                                  dir.filePath(QStringLiteral("cards.jpg")), shot.addSecs(600)));
    add(QStringLiteral("cards-hdr"),
        copyWithShotTime(realPhoto("sd-cards-kodak-c330-hdr.jpg"), dir.filePath(QStringLiteral("cards-hdr.jpg")),
                         shot.addSecs(603)));
    const QString pond = realPhoto("frozen-pond-3ds.jpg");
    add(QStringLiteral("pond"),
        copyWithShotTime(pond, dir.filePath(QStringLiteral("pond.jpg")), shot.addSecs(20)));
    add(QStringLiteral("shack"),
        copyWithShotTime(realPhoto("sugar-shack-3ds.jpg"), dir.filePath(QStringLiteral("shack.jpg")),
                         shot.addSecs(40)));
    // A dated copy lets the pond's own row found its group at "highest"; its moved subject, whose
    // difference passes the rule weakened for seconds apart, comes minutes later.
    const QImage pondUpright = KTImageUtils::imageFromPath(pond);
    add(QStringLiteral("pond-q70"),
        writeNearDuplicate(dir.filePath(QStringLiteral("pond-q70.jpg")),
                           {QStringLiteral("q70"), pondUpright, 1, 70}, pond, shot.addSecs(20)));
    add(QStringLiteral("pond-moved"),
        writeNearDuplicate(dir.filePath(QStringLiteral("pond-moved.jpg")),
                           {QLatin1String(kSubjectMovedKind), subjectMoved(pondUpright)}, pond,
                           shot.addSecs(200)));

    const auto normal = clustersAt(finder, 2);
    for (const QString &kind : kinds + QStringList{QStringLiteral("hdr-copy"), QStringLiteral("hdr-frame")})
        EXPECT_TRUE(together(normal, QStringLiteral("frangipani"), kind)) << qPrintable(kind);
    EXPECT_TRUE(together(normal, QStringLiteral("cards"), QStringLiteral("cards-hdr")));
    EXPECT_FALSE(together(normal, QStringLiteral("pond"), QStringLiteral("shack")));

    const auto highest = clustersAt(finder, 4);
    EXPECT_FALSE(together(highest, QStringLiteral("frangipani"), QStringLiteral("moved")));
    EXPECT_TRUE(together(highest, QStringLiteral("pond"), QStringLiteral("pond-q70")));
    EXPECT_FALSE(together(highest, QStringLiteral("pond"), QStringLiteral("pond-moved")));
    EXPECT_FALSE(together(highest, QStringLiteral("pond"), QStringLiteral("shack")));
    finder.waitForDiskOperations();
}

// Real series: a Kodak RAW file developed 4 and 5 EV down (mean grey 18 and 9, the sensor's own
// noise) seconds apart, and two stereo pairs (a plant; a stereo camera's two views of a shack), group
// at "normal"; two frames of a mountain view panned 25 degrees apart seconds apart, two frames of a
// panorama of a grass field 20 degrees apart (a turning camera's: the perspective, the roll and the
// exposure of each frame its own; as alike as a strongly tone-mapped copy of a photo) shot 25 seconds
// apart, and the left and the right of the dark Kodak frame three minutes apart (two night scenes),
// stay apart at "normal" and above. At every level each pair grouped is grouped at the looser levels
// too.
TEST(KTRealPhotosTest, NormalGroupsADarkBracketAndAStereoPairNotPanoramaFramesOrNightScenesAndLevelsNest)
{
    QTemporaryDir dir;
    const QDateTime start(QDate(2024, 6, 1), QTime(21, 0, 0));
    KTSimilarFinder finder(dir.filePath(QStringLiteral("Hashes")));
    struct Photo
    {
        const char *id;
        const char *file;
        int seconds;
    };
    const Photo photos[] = {
        {"dark4", "sd-cards-kodak-c330-4ev-down.jpg", 0},
        {"dark5", "sd-cards-kodak-c330-5ev-down.jpg", 4},
        {"aloeL", "aloe-left.jpg", 600},
        {"aloeR", "aloe-right.jpg", 600},
        {"pan0", "mountain-pan-0.jpg", 1200},
        {"pan25", "mountain-pan-25.jpg", 1205},
        {"field0", "grass-field-pan-0.jpg", 1500},
        {"field20", "grass-field-pan-20.jpg", 1525},
        {"nightL", "sd-cards-kodak-c330-night-left.jpg", 1800},
        {"nightR", "sd-cards-kodak-c330-night-right.jpg", 1980},
        {"shackL", "sugar-shack-3ds.jpg", 2400},
        {"shackR", "sugar-shack-3ds-right.jpg", 2400},
    };
    QStringList ids;
    for (const Photo &photo : photos) {
        const QString id = QLatin1String(photo.id);
        const QImage upright = KTImageUtils::imageFromPath(realPhoto(photo.file));
        ASSERT_FALSE(upright.isNull()) << photo.file;
        const QString path = dir.filePath(id + QStringLiteral(".jpg"));
        ASSERT_TRUE(writeNearDuplicate(path, {id, upright}, {}, start.addSecs(photo.seconds))) << photo.file;
        finder.addPhotoWithID(id, path);
        ids.append(id);
    }

    std::vector<KTSimilarFinder::Clusters> levels;
    for (int level = 0; level < 5; ++level)
        levels.push_back(clustersAt(finder, level));
    const auto id = [](const char *name) { return QLatin1String(name); };
    EXPECT_TRUE(together(levels[2], id("dark4"), id("dark5")));
    EXPECT_TRUE(together(levels[2], id("aloeL"), id("aloeR")));
    EXPECT_TRUE(together(levels[2], id("shackL"), id("shackR")));
    for (int level = 2; level < 5; ++level) {
        EXPECT_FALSE(together(levels[std::size_t(level)], id("pan0"), id("pan25")))
            << KTSimilarFinderModes[level];
        EXPECT_FALSE(together(levels[std::size_t(level)], id("field0"), id("field20")))
            << KTSimilarFinderModes[level];
        EXPECT_FALSE(together(levels[std::size_t(level)], id("nightL"), id("nightR")))
            << KTSimilarFinderModes[level];
    }
    for (int level = 1; level < 5; ++level) {
        for (const QString &a : ids) {
            for (const QString &b : ids) {
                if (a < b && together(levels[std::size_t(level)], a, b)) {
                    EXPECT_TRUE(together(levels[std::size_t(level) - 1], a, b))
                        << qPrintable(a) << " + " << qPrintable(b) << " at " << KTSimilarFinderModes[level];
                }
            }
        }
    }
    finder.waitForDiskOperations();
}

// Nesting over a larger table: the real photos with their near-duplicates and renditions (the
// exposure steps and copies dated seconds after their original, the renditions undated) and the
// real series above, 20 seconds apart. Every pair grouped at a level is grouped at each looser one.
TEST(KTRealPhotosTest, LevelsNestOverRealPhotosTheirRenditionsAndSeries)
{
    QTemporaryDir dir;
    KTSimilarFinder finder(dir.filePath(QStringLiteral("Hashes")));
    QDateTime shot(QDate(2024, 6, 1), QTime(10, 0, 0));
    QStringList ids;
    const auto add = [&](const QString &id, bool written) {
        ASSERT_TRUE(written) << qPrintable(id);
        finder.addPhotoWithID(id, dir.filePath(id + QStringLiteral(".jpg")));
        ids.append(id);
    };
    for (const char *file : {"frangipani-canon-s40.jpg", "frozen-pond-3ds.jpg", "sugar-shack-3ds.jpg",
                             "sd-cards-kodak-c330.jpg"}) {
        const QString original = realPhoto(file);
        const QString name = QFileInfo(original).completeBaseName();
        const QImage upright = KTImageUtils::imageFromPath(original);
        ASSERT_FALSE(upright.isNull()) << file;
        add(name, copyWithShotTime(original, dir.filePath(name + QStringLiteral(".jpg")), shot));
        auto variants = nearDuplicatesOf(upright);
        const auto renditions = renditionsOf(upright);
        variants.insert(variants.end(), renditions.begin(), renditions.end());
        for (const KTNearDuplicate &variant : variants) {
            if (variant.outOfReach)
                continue;
            const QString id =
                name + QLatin1Char('-') + QString(variant.kind).replace(QLatin1Char('/'), QLatin1Char('_'));
            add(id, writeNearDuplicate(dir.filePath(id + QStringLiteral(".jpg")), variant, original,
                                       shot.addSecs(variant.secondsLater)));
        }
        shot = shot.addSecs(20);
    }
    for (const char *file :
         {"sd-cards-kodak-c330-4ev-down.jpg", "sd-cards-kodak-c330-5ev-down.jpg", "aloe-left.jpg",
          "aloe-right.jpg", "mountain-pan-0.jpg", "mountain-pan-25.jpg", "grass-field-pan-0.jpg",
          "grass-field-pan-20.jpg", "sd-cards-kodak-c330-night-left.jpg",
          "sd-cards-kodak-c330-night-right.jpg", "sugar-shack-3ds-right.jpg"}) {
        const QString id = QFileInfo(QLatin1String(file)).completeBaseName();
        add(id, copyWithShotTime(realPhoto(file), dir.filePath(id + QStringLiteral(".jpg")), shot));
        shot = shot.addSecs(20);
    }

    std::vector<KTSimilarFinder::Clusters> levels;
    for (int level = 0; level < 5; ++level)
        levels.push_back(clustersAt(finder, level));
    for (int level = 1; level < 5; ++level) {
        int violations = 0;
        for (const QString &a : ids) {
            for (const QString &b : ids) {
                if (a < b && together(levels[std::size_t(level)], a, b) &&
                    !together(levels[std::size_t(level) - 1], a, b) && ++violations <= 3) {
                    ADD_FAILURE() << qPrintable(a) << " + " << qPrintable(b) << " grouped at "
                                  << KTSimilarFinderModes[level] << ", apart at "
                                  << KTSimilarFinderModes[level - 1];
                }
            }
        }
        EXPECT_EQ(violations, 0) << KTSimilarFinderModes[level];
    }
    finder.waitForDiskOperations();
}

// Every level asks at least the similarity of the looser one at every time gap, so a pair similar
// at a level is similar at each looser one.
TEST(KTRealPhotosTest, EachPresetAsksAtLeastTheSimilarityOfTheLooserOneAtEveryGap)
{
    std::vector<std::unique_ptr<KTSearchSettings>> presets;
    for (int level = 0; level < 5; ++level) {
        presets.push_back(loadSettingsFromFile(presetPathForIndex(level)));
        ASSERT_TRUE(presets.back());
    }
    for (const double gap :
         {0.0, 1.0, 5.0, 14.0, 45.0, 89.0, 90.0, 91.0, 600.0, 3600.0, 4 * 900.0, 86400.0}) {
        for (int level = 1; level < 5; ++level) {
            const auto required = [gap](const KTSearchSettings &s) {
                return std::max(float(s.minimumMatchingLevel),
                                KTSimilarityRules::weakeningFactor(s, gap) * float(s.overalMatchingLevel));
            };
            EXPECT_GE(required(*presets[std::size_t(level)]), required(*presets[std::size_t(level) - 1]))
                << KTSimilarFinderModes[level] << " at " << gap << " s";
            EXPECT_TRUE(KTCompactSignatures::sharesSignatures(*presets[std::size_t(level)], *presets[0]));
        }
    }
}
