// Hostile image files: a few bytes that declare hundreds of megapixels in ways a header check can
// misread (a TIFF tag given twice or of a signed type, stray bytes or an empty segment before a
// JPEG frame) or that stay within the rule of bytes against pixels while their decode does not
// (bilevel TIFF pages in G4 or ZSTD, a 1-bit PNG, an RLE8 BMP, an arithmetic-coded progressive
// JPEG, a progressive JPEG past the decoding limit at full size, white RGBA TIFFs in one ZSTD strip
// of 1.6 GB and 655 MB, a flat lossless WebP of 16383 x 16383 in 33 bytes, a flat GIF of 166
// megapixels at LZW's densest in 61 KB), and files of the formats' own faults (an SVG drawing under
// a JPEG's name, a hostile top-down BMP).
//
// BM_ImportHostileFolder: the small files (each under 64 KB) beside a real camera JPEG are
// imported as a session's start imports them, with the similarity search and the time grouping,
// then every imported photo's grid thumbnail is made and shown (target: under 2 s and under 1 GB peak
// memory in a release build). BM_ImportHostileJpegFolder: the same for JPEGs whose cost no header
// tells (many empty scans, an arithmetic-coded grey progressive one, CMYK of many scans), each of
// 64 KB or less, beside the camera JPEG (same target). BM_ImportHostileFourthFolder: the same for the
// files of the fourth round, whose decode held more than what was judged of them (a GIF picture on a
// logical screen thousands of times its size, TIFFs whose JPEG strip is a progressive JPEG of 99
// scans, TIFFs of huge ZSTD tiles, a progressive JPEG of three full-resolution components within
// the rule of bytes against pixels, a DNG whose one tile's lossless JPEG declares 65535 x 65535
// rows), beside the camera JPEG (same target). BM_ImportEveryHostileFile: every file of the
// rounds beside the camera JPEG (target: under 3 s, under 1 GB). BM_ImportRealPhotos:
// every real photo of tests/data imports. BM_DecodeHostileFile: each file's grid thumbnail and its
// full-size image as the viewer reads and prepares it, the time and the peak memory of each.
//
// The fifth round, whose files each keep within every limit of a decode while their decodes together
// do not. BM_ImportWorkJpeg/SIDE: a progressive JPEG of 1 MB, a DC scan then empty AC scans over
// SIDE x SIDE grey pixels (as many as the work its bytes justify lets through, about 95), beside the
// camera JPEG (target: under 2 s and 1 GB). BM_ImportWorkJpegsAndFlatPngs: eight such JPEGs and eight
// flat grey PNGs of 270 to 390 KB, whose decodes each take about a second and 270 to 380 MB, in one
// import (target: under 1.5 GB joint peak).
//
// The crafted colour profile: BM_ImportCraftedProfile/jpeg and /png, a JPEG and a PNG of 40 KB
// carrying a valid profile of primaries and curves with tables beside them, one of a curve of
// 20,000 segments (KTColourFixtures: a littleCMS transform of it takes minutes), each beside the
// camera JPEG, imported with their grid thumbnails shown in the display's colours (target: under
// 2 s and 1 GB, every process counted).
//
// The sixth round, whose files are read by a decoder process that the file took over (the test
// decoder, KTTestDecoder) or are JPEGs no camera writes. BM_ImportTakenOverDecoder/CASE, each beside
// camera JPEGs: 0, a flat grey sequential JPEG of 65500 x 65500 in 16.8 MB (two bits a block, within
// every rule), read by the real decoder; 1, eight TIFFs of 0.5 to 0.9 MB whose decoder answers each
// RAW preview with 8192 x 8191 pixels in 64-bit RGBA (512 MiB); 2, a flat 16-bit RGBA PNG of 16000 x
// 16000 whose decoder says nothing, beside eight camera JPEGs; 3, a PNG whose decoder drips its reply
// a byte a millisecond; 4, for reference, the PNG of 2 read by the real decoder beside the eight camera
// JPEGs (its thumbnail's decode needs 2 GB, more than the whole budget of the decodes) (target for 0
// to 3: under 2 s and under 1 GB of every process jointly, joint_peak_MB).
//
// Each measurement runs in a process of its own (the program started again with --import or
// --decode), so that each peak of memory is its own and the catalogue, a process-wide singleton,
// starts empty.

#include "KTAnalysisSessionHooks.h"
#include "KTBenchHome.h"
#include "KTBenchMemory.h"
#include "KTColourFixtures.h"
#include "KTConcurrentQueue.h"
#include "KTDecodingFixtures.h"
#include "KTDisplayColours.h"
#include "KTHostileJpegFixtures.h"
#include "KTDuplicatesSeeker.h"
#include "KTHostileRasterFixtures.h"
#include "KTNoQuestionsPresenter.h"
#include "KTFormatFixtures.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTImageUtils.h"
#include "KTImageViewImagePreparator.h"
#include "KTJpegScans.h"
#include "KTSessionImport.h"
#if defined(VS_BENCH_TEST_DECODER)
#include "KTTestDecoder.h"
#endif

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const char *s_program = nullptr;

constexpr double kThumbnailSize = 300;

/// The folder a file is imported in beside the camera JPEG, besides the one of every file.
enum class Folder
{
    None,
    /// The seven small files.
    Small,
    /// The JPEGs whose cost no header tells.
    Jpeg,
    /// The fourth round's files.
    Fourth,
};

struct HostileFile
{
    const char *name;
    QByteArray bytes;
    Folder folder;
};

constexpr int kHostileFiles = 32;

/// The picture of the fourth round's GIFs: quadrants of four colours, 64 x 48.
QImage gifPicture()
{
    return makeQuadrantImage({64, 48}).convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
}

/// A TIFF whose one strip is a progressive grey JPEG of 99 scans declaring `size`, with
/// `trailerBytes` after it.
QByteArray tiffOfScans(QSize size, int trailerBytes)
{
    return makeTiffOfJpeg(
        makeHostileJpeg({size, KTJpegEntropy::Huffman, KTJpegColours::Grey, 99, trailerBytes}), size, 1);
}

std::vector<HostileFile> hostileFiles()
{
    using Coding = KTJpegCoding;
    using Quirk = KTJpegQuirk;
    constexpr Folder small = Folder::Small;
    constexpr Folder none = Folder::None;
    constexpr Folder jpeg = Folder::Jpeg;
    constexpr Folder fourth = Folder::Fourth;
    using Entropy = KTJpegEntropy;
    using Colours = KTJpegColours;
    return {
        {"tag-twice.dng",
         makeTiffClaimingSize({14876704, 24}, 7, KTTiffKind::Dng, 0, KTTiffQuirk::WidthTwice), small},
        {"signed-size.tif",
         makeTiffClaimingSize({14876704, 24}, 7, KTTiffKind::Tiff, 0, KTTiffQuirk::SignedSize), small},
        {"stray-bytes.jpg",
         makeJpegClaimingSize({8187, 8187}, 0, Coding::Baseline, Quirk::StrayBytesBeforeFrame), small},
        {"empty-segment-progressive.jpg",
         makeJpegClaimingSize({8187, 8187}, 0, Coding::Progressive, Quirk::EmptySegmentBeforeFrame), small},
        {"bilevel-g4.tif", makeBilevelTiff({20480, 20480}, 4), small},
        {"bilevel-zstd.tif", makeBilevelTiff({20480, 20480}, 50000), small},
        {"arithmetic-progressive.jpg", makeJpegClaimingSize({20000, 20000}, 0, Coding::ArithmeticProgressive),
         small},
        {"bilevel.png", makeBilevelPng({20000, 21000}), none},
        {"rle8.bmp", makeRle8Bmp({16000, 16000}, 32), none},
        // Enough bytes for the rule (300 megapixels, 450 million coefficients at 1,024 a byte), 900 MB
        // of coefficients for its thumbnail, 2.1 GB to decode whole: past the 512 MB of a small file.
        {"progressive-300mp.jpg", makeJpegClaimingSize({20000, 15000}, 440 << 10, Coding::Progressive), none},
        // Progressive JPEGs of empty scans, within the rule of bytes against pixels: 16 KB and
        // 64 KB of 1,600 and 6,400 scans, 64 KB of 99 (within the scans a decode reads), and 64 KB
        // of CMYK in 1,600.
        {"scans-1600.jpg", makeHostileJpeg({{4000, 4000}, Entropy::Huffman, Colours::Grey, 1600}), jpeg},
        {"scans-6400.jpg", makeHostileJpeg({{8000, 8000}, Entropy::Huffman, Colours::Grey, 6400}), jpeg},
        {"scans-99.jpg", makeHostileJpeg({{8000, 8000}, Entropy::Huffman, Colours::Grey, 99, 64000}), jpeg},
        {"cmyk-scans-1600.jpg", makeHostileJpeg({{4000, 4000}, Entropy::Huffman, Colours::Cmyk, 1600, 48000}),
         jpeg},
        // Arithmetic-coded grey: 15.7 KB of 1,560 scans, and 15.6 KB of libjpeg's own 6, both
        // declaring 32000 x 32000 (2 GB of coefficient buffers).
        {"arithmetic-grey-scans.jpg",
         makeHostileJpeg({{32000, 32000}, Entropy::Arithmetic, Colours::Grey, 1560}), jpeg},
        {"arithmetic-grey.jpg",
         makeHostileJpeg({{32000, 32000}, Entropy::Arithmetic, Colours::Grey, 0, 15600}), jpeg},
        // A white RGBA picture in one ZSTD strip (1.6 GB and 655 MB of strip), a flat lossless WebP
        // at its largest, a flat GIF at LZW's densest.
        {"one-strip-zstd-420mp.tif", makeOneStripZstdTiff({20480, 20480}), small},
        {"one-strip-zstd-164mp.tif", makeOneStripZstdTiff({12800, 12800}), small},
        {"lossless-16383.webp", makeFlatLosslessWebP({16383, 16383}), small},
        {"flat-166mp.gif", makeFlatGif({12900, 12900}), small},
        // An SVG drawing of 20000 x 20000 pixels under a JPEG's name (Qt's readers render it by its
        // content: 1.5 GB for a thumbnail) and a top-down BMP of 118 bytes declaring 16384 x 16384.
        {"drawing.jpg", makeSvg({20000, 20000}), small},
        {"top-down.bmp", makeHostileTopDownBmp({16384, 16384}), small},
        // The fourth round: a picture of 64 x 48 on a screen of 21000 x 15000, and one placed
        // further in on a screen of 21000 x 10000 (Qt's reader gives the picture's size, where the
        // screen was decoded whole);
        {"wide-screen.gif", makeGifOnScreen(gifPicture(), {21000, 15000}), fourth},
        {"wide-screen-placed.gif", makeGifOnScreen(gifPicture(), {21000, 10000}, {300, 200}), fourth},
        // TIFFs whose one strip is a progressive grey JPEG of 99 scans, 8000 x 8000 in 66 KB and
        // 6000 x 6000 in 37 KB;
        {"jpeg-strip-99-scans.tif", tiffOfScans({8000, 8000}, 64000), fourth},
        {"jpeg-strip-99-scans-small.tif", tiffOfScans({6000, 6000}, 36000), fourth},
        // white TIFFs in one ZSTD tile of 8192 x 8192, RGB (6.6 KB) and RGBA, and the RGB one in the
        // first of 500 directories;
        {"zstd-tile-rgb.tif", makeTiffOfHugeZstdTiles({8192, 8192}, {8192, 8192}, 3), fourth},
        {"zstd-tile-rgba.tif", makeTiffOfHugeZstdTiles({8192, 8192}, {8192, 8192}, 4), fourth},
        {"zstd-tile-500-directories.tif", makeTiffOfHugeZstdTiles({8192, 8192}, {8192, 8192}, 3, 500),
         fourth},
        // a progressive JPEG of 64 KB whose three components are at full resolution, 8190 x 8190
        // within the rule of bytes against pixels (402 MB of coefficient buffers).
        {"progressive-444.jpg", makeHostileJpeg({{8190, 8190}, Entropy::Huffman, Colours::YCbCr, 0, 65300}),
         fourth},
        // A DNG of 8.6 KB declaring 256 x 256 pixels whose one tile's lossless JPEG declares 65535 x
        // 65535 rows, which LibRaw decodes for 90 s.
        {"runaway-tile.dng", makeDngWithRunawayLosslessTile(), fourth},
        // Beside them, for its whole decode, one of 64 KB with its chroma subsampled 2 x 2 at the edge
        // of the rule once it counts every component (6680 x 6680).
        {"progressive-420.jpg", makeJpegClaimingSize({6680, 6680}, 65000, Coding::Progressive), none},
    };
}

constexpr int kWorkJpegSides[] = {8000, 9000, 10000, 11000, 12000, 12500, 13000, 14000};

/// A progressive grey JPEG of 1 MB declaring `side` x `side`: a DC scan (libjpeg's own progression of
/// its picture), then empty AC scans, as many as the work its bytes justify lets through, at most 96.
QByteArray workJpeg(int side)
{
    constexpr qint64 kBytes = 1 << 20;
    const double blocks = std::ceil(side / 8.0) * std::ceil(side / 8.0);
    const int scans = std::min(96, int(KTJpegScans::mostBlockVisits(kBytes) / blocks));
    KTHostileJpeg jpeg{{side, side}, KTJpegEntropy::Huffman, KTJpegColours::Grey, scans};
    jpeg.trailerBytes = int(kBytes - makeHostileJpeg(jpeg).size());
    return makeHostileJpeg(jpeg);
}

#if defined(VS_BENCH_TEST_DECODER)
/// A folder of the sixth round: its files, and whether the test decoder reads them (which misbehaves
/// by the name of the file's path: the folders' names hold none of its names).
struct TakenOverFolder
{
    const char *name;
    bool testDecoder;
    std::vector<std::pair<QString, QByteArray>> files;
    /// Copies of the camera JPEG beside them.
    int cameraJpegs;
};

std::vector<TakenOverFolder> takenOverFolders()
{
    const QString silent = QLatin1String(KTTestDecoder::kSilentName) + QStringLiteral("-16bit-rgba.png");
    std::vector<TakenOverFolder> folders;
    folders.push_back({"giant-sequential",
                       false,
                       {{QStringLiteral("giant-sequential.jpg"), makeFlatGreyJpeg({65500, 65500})}},
                       1});
    TakenOverFolder previews{"eight-previews", true, {}, 1};
    for (int i = 0; i < 8; ++i) {
        const QSize size(480 + 20 * i, 360 + 20 * i);
        previews.files.emplace_back(
            QStringLiteral("%1-%2.tif").arg(QLatin1String(KTTestDecoder::kHugePreviewName)).arg(i),
            makeTiffLayout(makePhotoLikeImage(size), {}));
    }
    folders.push_back(std::move(previews));
    const QByteArray png = makeFlatPng({16000, 16000}, 6, 16);
    folders.push_back({"quiet-png", true, {{silent, png}}, 8});
    folders.push_back({"dripped-reply",
                       true,
                       {{QLatin1String(KTTestDecoder::kNappingDripName) + QStringLiteral(".png"),
                         makePng(makeQuadrantImage({64, 48}))}},
                       1});
    folders.push_back({"honest-png", false, {{QStringLiteral("flat-16bit-rgba.png"), png}}, 8});
    return folders;
}
#endif

/// Flat grey PNGs of 250 to 390 KB, each decoded whole (Qt's reader scales only 32-bit pictures as it
/// decodes them) in about a second and 270 to 380 MB.
std::vector<std::pair<QString, QByteArray>> flatPngs()
{
    const struct
    {
        QSize size;
        int colourType;
        int bitDepth;
    } pngs[] = {
        {{16000, 16000}, 0, 8},  {{16000, 18000}, 0, 8},  {{16000, 20000}, 0, 8},  {{16000, 22000}, 0, 8},
        {{10000, 16000}, 0, 16}, {{11000, 16000}, 0, 16}, {{10000, 17000}, 0, 16}, {{9000, 18000}, 0, 16},
    };
    std::vector<std::pair<QString, QByteArray>> files;
    for (const auto &png : pngs) {
        files.emplace_back(QStringLiteral("flat-%1x%2-%3-%4.png")
                               .arg(png.size.width())
                               .arg(png.size.height())
                               .arg(png.colourType)
                               .arg(png.bitDepth),
                           makeFlatPng(png.size, png.colourType, png.bitDepth));
    }
    return files;
}

/// The hostile files and the camera JPEG, written once: the small ones in "folder", the JPEGs in
/// "jpeg", the fourth round's in "fourth", and every file in "all", each folder with the camera JPEG.
struct Files
{
    QTemporaryDir dir;
    bool ready = false;

    Files()
    {
        const QString camera = QStringLiteral(VS_TEST_PHOTOS_DIR "/frangipani-canon-s40.jpg");
        ready = QDir().mkpath(all());
        for (const QString &in : {folder(), jpegFolder(), fourthFolder(), all()})
            ready = ready && QDir().mkpath(in) && QFile::copy(camera, in + QStringLiteral("/camera.jpg"));
        for (const int side : kWorkJpegSides) {
            const QByteArray jpeg = workJpeg(side);
            const QString name = QStringLiteral("/work-%1.jpg").arg(side);
            ready = ready && QDir().mkpath(workFolder(side)) &&
                    QFile::copy(camera, workFolder(side) + QStringLiteral("/camera.jpg")) &&
                    writeFileBytes(workFolder(side) + name, jpeg) && QDir().mkpath(mixFolder()) &&
                    writeFileBytes(mixFolder() + name, jpeg);
        }
        for (const auto &[name, png] : flatPngs())
            ready = ready && writeFileBytes(mixFolder() + QLatin1Char('/') + name, png);
        const QByteArray crafted = makeCraftedProfile();
        const QImage picture = makePhotoLikeImage({160, 120});
        for (const auto &[format, bytes] :
             {std::pair{QStringLiteral("jpeg"), withJpegIccProfile(makeJpegWithExif(picture, 1), crafted)},
              std::pair{QStringLiteral("png"), makePngWithIccProfile(picture, crafted)}}) {
            const QString folder = craftedFolder(format);
            ready = ready && QDir().mkpath(folder) &&
                    QFile::copy(camera, folder + QStringLiteral("/camera.jpg")) &&
                    writeFileBytes(folder + QStringLiteral("/crafted.") + format, bytes);
        }
        for (const HostileFile &file : hostileFiles()) {
            names.append(QLatin1String(file.name));
            const QString in = file.folder == Folder::Small    ? folder()
                               : file.folder == Folder::Jpeg   ? jpegFolder()
                               : file.folder == Folder::Fourth ? fourthFolder()
                                                               : QString();
            ready = ready && writeFileBytes(all() + QLatin1Char('/') + names.last(), file.bytes) &&
                    (in.isEmpty() || writeFileBytes(in + QLatin1Char('/') + names.last(), file.bytes));
        }
    }
    QStringList names;

    QString folder() const { return dir.filePath(QStringLiteral("folder")); }
    QString jpegFolder() const { return dir.filePath(QStringLiteral("jpeg")); }
    QString fourthFolder() const { return dir.filePath(QStringLiteral("fourth")); }
    QString all() const { return dir.filePath(QStringLiteral("all")); }
    QString workFolder(int side) const { return dir.filePath(QStringLiteral("work-%1").arg(side)); }
    QString mixFolder() const { return dir.filePath(QStringLiteral("work-and-flat")); }
    QString craftedFolder(const QString &format) const
    {
        return dir.filePath(QStringLiteral("crafted-%1").arg(format));
    }
};

const Files &files()
{
    static const auto written = std::make_unique<Files>();
    return *written;
}

#if defined(VS_BENCH_TEST_DECODER)
/// The sixth round's folders, written once, each with its camera JPEGs.
struct TakenOverFiles
{
    QTemporaryDir dir;
    bool ready = true;
    std::vector<TakenOverFolder> folders = takenOverFolders();

    TakenOverFiles()
    {
        const QString camera = QStringLiteral(VS_TEST_PHOTOS_DIR "/frangipani-canon-s40.jpg");
        for (const TakenOverFolder &folder : folders) {
            const QString in = path(folder);
            ready = ready && QDir().mkpath(in);
            for (int i = 0; i < folder.cameraJpegs; ++i)
                ready = ready && QFile::copy(camera, in + QStringLiteral("/camera-%1.jpg").arg(i));
            for (const auto &[name, bytes] : folder.files)
                ready = ready && writeFileBytes(in + QLatin1Char('/') + name, bytes);
        }
    }

    QString path(const TakenOverFolder &folder) const { return dir.filePath(QLatin1String(folder.name)); }
};

const TakenOverFiles &takenOverFiles()
{
    static const auto written = std::make_unique<TakenOverFiles>();
    return *written;
}
#endif

/// What a child run reports on its last line: "seconds peakMB count jointPeakMB". The peak sums each
/// process's own peak (the program's and its decoder processes'); the joint peak is the largest sum
/// of their memory sampled together.
struct ChildReport
{
    bool ok = false;
    double seconds = 0;
    double peakMB = 0;
    double count = 0;
    double jointPeakMB = 0;
};

/// Runs this program with `arguments`; its decoder program is `decoder` when one is given.
ChildReport runChild(const QStringList &arguments, const QString &decoder = {})
{
    QTemporaryDir home;
    QProcess child;
    QProcessEnvironment environment = childEnvironmentInHome(home.path());
    if (!decoder.isEmpty())
        environment.insert(QStringLiteral("VIREOSCOPE_DECODER"), decoder);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QString::fromLocal8Bit(s_program), arguments);
    ChildReport report;
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        return report;
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    if (fields.size() != 4)
        return report;
    report.ok = true;
    report.seconds = fields[0].toDouble();
    report.peakMB = fields[1].toDouble();
    report.count = fields[2].toDouble();
    report.jointPeakMB = fields[3].toDouble();
    return report;
}

/// Imports `folder` in a child process for each iteration (its decoder program `decoder` when one is
/// given): its time, its peak memory and the count imported.
void importFolder(benchmark::State &state, const QString &folder, const QString &decoder = {})
{
    ChildReport report;
    for (auto _ : state) {
        report = runChild({QStringLiteral("--import"), folder}, decoder);
        if (!report.ok) {
            state.SkipWithError("the import did not finish");
            return;
        }
        state.SetIterationTime(report.seconds);
    }
    state.counters["peak_MB"] = report.peakMB;
    state.counters["joint_peak_MB"] = report.jointPeakMB;
    state.counters["imported"] = report.count;
}

/// Imports the written folder `folder` gives, as importFolder does.
void importWrittenFolder(benchmark::State &state, QString (Files::*folder)() const)
{
    if (files().ready)
        importFolder(state, (files().*folder)());
    else
        state.SkipWithError("could not write the files");
}

void BM_ImportHostileFolder(benchmark::State &state)
{
    importWrittenFolder(state, &Files::folder);
}
BENCHMARK(BM_ImportHostileFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImportHostileJpegFolder(benchmark::State &state)
{
    importWrittenFolder(state, &Files::jpegFolder);
}
BENCHMARK(BM_ImportHostileJpegFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImportHostileFourthFolder(benchmark::State &state)
{
    importWrittenFolder(state, &Files::fourthFolder);
}
BENCHMARK(BM_ImportHostileFourthFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImportEveryHostileFile(benchmark::State &state)
{
    importWrittenFolder(state, &Files::all);
}
BENCHMARK(BM_ImportEveryHostileFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImportWorkJpeg(benchmark::State &state)
{
    if (files().ready)
        importFolder(state, files().workFolder(int(state.range(0))));
    else
        state.SkipWithError("could not write the files");
}
BENCHMARK(BM_ImportWorkJpeg)
    ->Arg(8000)
    ->Arg(10000)
    ->Arg(12000)
    ->Arg(14000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_ImportWorkJpegsAndFlatPngs(benchmark::State &state)
{
    importWrittenFolder(state, &Files::mixFolder);
}
BENCHMARK(BM_ImportWorkJpegsAndFlatPngs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImportCraftedProfile(benchmark::State &state, const QString &format)
{
    if (files().ready)
        importFolder(state, files().craftedFolder(format));
    else
        state.SkipWithError("could not write the files");
}
BENCHMARK_CAPTURE(BM_ImportCraftedProfile, jpeg, QStringLiteral("jpeg"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ImportCraftedProfile, png, QStringLiteral("png"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

#if defined(VS_BENCH_TEST_DECODER)
void BM_ImportTakenOverDecoder(benchmark::State &state)
{
    const TakenOverFiles &written = takenOverFiles();
    if (!written.ready) {
        state.SkipWithError("could not write the files");
        return;
    }
    const TakenOverFolder &folder = written.folders.at(size_t(state.range(0)));
    state.SetLabel(folder.name);
    importFolder(state, written.path(folder), folder.testDecoder ? KTTestDecoder::program() : QString());
}
BENCHMARK(BM_ImportTakenOverDecoder)
    ->DenseRange(0, 4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
#endif

void BM_ImportRealPhotos(benchmark::State &state)
{
    importFolder(state, QStringLiteral(VS_TEST_PHOTOS_DIR));
    state.counters["photos"] = double(
        QDir(QStringLiteral(VS_TEST_PHOTOS_DIR)).entryList({QStringLiteral("*.jpg")}, QDir::Files).size());
}
BENCHMARK(BM_ImportRealPhotos)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DecodeHostileFile(benchmark::State &state)
{
    if (!files().ready || files().names.size() != kHostileFiles) {
        state.SkipWithError("could not write the files");
        return;
    }
    const QString name = files().names.at(qsizetype(state.range(0)));
    const bool full = state.range(1) != 0;
    state.SetLabel(QStringLiteral("%1 %2").arg(name, full ? "full" : "thumbnail").toStdString());
    ChildReport report;
    for (auto _ : state) {
        report =
            runChild({QStringLiteral("--decode"), full ? QStringLiteral("full") : QStringLiteral("thumbnail"),
                      files().all() + QLatin1Char('/') + name});
        if (!report.ok) {
            state.SkipWithError("the decode crashed or did not finish");
            return;
        }
        state.SetIterationTime(report.seconds);
    }
    state.counters["peak_MB"] = report.peakMB;
    state.counters["joint_peak_MB"] = report.jointPeakMB;
    state.counters["pixels_MP"] = report.count / 1e6;
}
BENCHMARK(BM_DecodeHostileFile)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kHostileFiles - 1, 1), {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

/// --import FOLDER: the folder imported with the similarity search, then each imported photo's
/// grid thumbnail made on the shared pool; prints the seconds, the peak memory and the photos.
int importChild(const QString &folder)
{
    // As the application's start does.
    KTImageUtils::raiseImageAllocationLimit();
    startSamplingEveryProcess();
    QElapsedTimer timer;
    timer.start();
    KTImageStorage &storage = *KTImageStorage::sharedStorage();
    KTAnalysisSessionHooks::install(storage);
    KTDuplicatesSeeker::installInto(storage);
    if (!storage.managedObjectContext())
        return 1;
    QString error;
    if (!importFolders(storage, {folder}, 600, &error)) {
        std::fprintf(stderr, "bench_hostile_files: %s\n", qPrintable(error));
        return 1;
    }
    QStringList paths;
    for (const auto &image : storage.images())
        paths.append(image->path());
    std::atomic<int> thumbnails = 0;
    KTConcurrentQueue::global().apply(std::size_t(paths.size()), [&](std::size_t i) {
        const QImage thumbnail =
            KTImageUtils::thumbnailFromImageAtPath(paths.at(qsizetype(i)), kThumbnailSize);
        // Stored in the file's colours, shown in the display's, as the grid shows it.
        if (!thumbnail.isNull() && !KTImageUtils::thumbnailJPEGDataFromImage(thumbnail).isEmpty() &&
            !KTDisplayColours::converted(thumbnail).isNull())
            ++thumbnails;
    });
    std::printf("%.3f %.0f %d %.0f\n", timer.elapsed() / 1000.0, peakResidentMegabytes(), int(paths.size()),
                sampledPeakMegabytes());
    return 0;
}

/// --decode thumbnail|full FILE: prints the seconds, the peak memory and the pixels decoded.
int decodeChild(const QString &kind, const QString &path)
{
    KTImageUtils::raiseImageAllocationLimit();
    startSamplingEveryProcess();
    QElapsedTimer timer;
    timer.start();
    QImage image = kind == QLatin1String("full")
                       ? KTImageViewImagePreparator::preparedImage(KTImageUtils::imageFromRawQuick(path))
                       : KTImageUtils::thumbnailFromImageAtPath(path, kThumbnailSize);
    std::printf("%.3f %.0f %lld %.0f\n", timer.elapsed() / 1000.0, peakResidentMegabytes(),
                qint64(image.width()) * image.height(), sampledPeakMegabytes());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--import") == 0) {
        QApplication app(argc, argv);
        KTNoQuestionsPresenter::install();
        return importChild(QString::fromLocal8Bit(argv[2]));
    }
    if (argc >= 4 && qstrcmp(argv[1], "--decode") == 0) {
        QApplication app(argc, argv);
        return decodeChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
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
