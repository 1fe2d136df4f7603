#include "KTDecoderPool.h"

#include "KTBackgroundWork.h"
#include "KTDecodeBudget.h"
#include "KTDecodeFailure.h"
#include "KTDecodeMemoryBudget.h"
#include "KTDecoderCalls.h"
#include "KTDecoderOutput.h"
#include "KTDecoderReply.h"
#include "KTColourFixtures.h"
#include "KTDecodingFixtures.h"
#include "KTDisplayColours.h"
#include "KTHostileJpegFixtures.h"
#include "KTHostileRasterFixtures.h"
#include "KTHostileReplies.h"
#include "KTImageFileCheck.h"
#include "KTImageProperties.h"
#include "KTImageSource.h"
#include "KTImageUtils.h"
#include "KTTestDecoder.h"
#include "KTTestFiles.h"
#include "KTTestSupport.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

QImage decodedInADecoderProcess(const KTImageSource &source, std::optional<double> maxPixelSize)
{
    return KTDecoderCalls::decode(source, maxPixelSize, KTImageUtils::Transform::Upright);
}

class KTDecoderPoolTest : public KTFilesTest
{
};

} // namespace

// A picture comes back from its decoder process as the decoder made it: its format, its rows (a
// width whose rows are padded), its colour table and its colour space, whole or scaled, from a
// file or from bytes in memory.
TEST_F(KTDecoderPoolTest, PicturesComeBackAsTheirDecoderMadeThem)
{
    KTTestDecoder::Scope decoders;
    QImage grey = makeQuadrantImage({61, 37}).convertToFormat(QImage::Format_Grayscale8);
    QImage indexed = makeQuadrantImage({33, 21}).convertToFormat(QImage::Format_Indexed8);
    QImage alpha = makeQuadrantImage({47, 30}).convertToFormat(QImage::Format_ARGB32);
    alpha.setPixel(3, 3, qRgba(10, 20, 30, 40));
    QImage wide = makePhotoLikeImage({301, 199}).convertToFormat(QImage::Format_RGB32);
    wide.setColorSpace(QColorSpace::DisplayP3);
    const struct
    {
        const char *name;
        QByteArray bytes;
        std::optional<double> maxPixelSize;
    } cases[] = {
        {"grey PNG, rows padded", encoded(grey, "png"), std::nullopt},
        {"indexed GIF", makeGif(indexed), std::nullopt},
        {"PNG with alpha", encoded(alpha, "png"), std::nullopt},
        {"TIFF in Display P3", encoded(wide, "tiff"), std::nullopt},
        {"TIFF in Display P3, scaled", encoded(wide, "tiff"), 100.0},
        {"BMP, scaled", encoded(wide, "bmp"), 64.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QStringLiteral("picture"), c.bytes);
        const QImage here = KTImageUtils::decodeInThisProcess(KTImageSource::fromPath(path), c.maxPixelSize,
                                                              KTImageUtils::Transform::Upright);
        ASSERT_FALSE(here.isNull());
        for (const KTImageSource &source :
             {KTImageSource::fromPath(path), KTImageSource::fromData(c.bytes)}) {
            const QImage there = decodedInADecoderProcess(source, c.maxPixelSize);
            EXPECT_EQ(there.format(), here.format());
            EXPECT_EQ(there.colorTable(), here.colorTable());
            EXPECT_EQ(there.colorSpace(), here.colorSpace());
            EXPECT_EQ(there, here);
        }
    }
    EXPECT_GE(decoders.pool().processesStarted(), 1);
}

// A whole 16-bit TIFF in another space than sRGB, decoded for display, comes back from its decoder
// process in the display's 32 bits, marked as converted, with the colours the application's own
// conversion of its 16-bit picture gives, on an sRGB display and on a wide-gamut one; decoded in
// its file's colours, it comes back in its 16 bits.
TEST_F(KTDecoderPoolTest, SixteenBitTiffForDisplayComesBackConvertedFromItsSixteenBits)
{
    KTTestDecoder::Scope decoders;
    QImage picture = makePhotoLikeImage({203, 131}).convertToFormat(QImage::Format_RGBX64);
    // Values no 8-bit picture holds.
    for (int y = 0; y < picture.height(); ++y) {
        auto *line = reinterpret_cast<QRgba64 *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x].setGreen(quint16(line[x].green() ^ (x * 37 % 256)));
    }
    const QString path =
        write(QStringLiteral("prophoto16.tif"),
              makeSixteenBitTiff(picture, QColorSpace(QColorSpace::ProPhotoRgb).iccProfile()));
    const KTImageSource source = KTImageSource::fromPath(path);
    struct SRgbAgain
    {
        ~SRgbAgain() { KTDisplayColours::setDisplayProfile({}); }
    } sRgbAgain;
    for (const QByteArray &display : {QByteArray(), QColorSpace(QColorSpace::DisplayP3).iccProfile()}) {
        SCOPED_TRACE(display.isEmpty() ? "on sRGB" : "on Display P3");
        KTDisplayColours::setDisplayProfile(display);
        const QImage values =
            KTDecoderCalls::decode(source, std::nullopt, KTImageUtils::Transform::Upright, KTColours::File);
        EXPECT_EQ(values.format(), QImage::Format_RGBX64);
        EXPECT_FALSE(KTDisplayColours::isConverted(values));
        const QImage expected = KTDisplayColours::converted(values);
        ASSERT_TRUE(KTDisplayColours::isConverted(expected));
        const QImage shown = KTDecoderCalls::decode(source, std::nullopt, KTImageUtils::Transform::Upright,
                                                    KTColours::Display);
        EXPECT_EQ(shown.format(), QImage::Format_RGB32);
        EXPECT_TRUE(KTDisplayColours::isConverted(shown));
        EXPECT_EQ(shown.colorSpace(), KTDisplayColours::displaySpace());
        EXPECT_EQ(shown, expected.convertToFormat(shown.format()));
    }
    EXPECT_GE(decoders.pool().processesStarted(), 1);
}

// A decoder that never returns, or one whose process crashes, costs its file only: the call comes
// back with its reason (told to the caller's KTDecodeFailure), the log says why, the process is
// replaced, a later decode of the same file fails at once with the same reason without starting
// another process, and the next file decodes. A decode given up because the application ends (a
// quit while its decoder holds it) is no failure: the calls come back with nothing, told to the
// caller as given up, and no line of the log names the file (no "No thumbnail for ...").
namespace {

struct DecoderFailureCase
{
    const char *name;
    /// The test decoder's name of the file (KTTestDecoder).
    const char *fileName;
    KTImageFileCheck::Problem problem;
    /// What the log says of it; null: no line names the file.
    const char *logged;
};

const DecoderFailureCase kDecoderFailureCases[] = {
    {"RunawayDecode", KTTestDecoder::kRunawayName, KTImageFileCheck::Problem::TookTooLongToDecode,
     "ran past its budget"},
    {"CrashingDecode", KTTestDecoder::kCrashingName, KTImageFileCheck::Problem::DecoderFailed, "ended with"},
    {"DecodeGivenUpAtQuit", KTTestDecoder::kHeldName, KTImageFileCheck::Problem::None, nullptr},
};

void PrintTo(const DecoderFailureCase &c, std::ostream *out)
{
    *out << c.name;
}

} // namespace

class KTDecoderFailureTest : public KTFilesTest, public ::testing::WithParamInterface<DecoderFailureCase>
{
};

TEST_P(KTDecoderFailureTest, CostsItsFileOnly)
{
    const DecoderFailureCase &c = GetParam();
    const bool givenUp = c.logged == nullptr;
    static const char kChildVariable[] = "VS_DECODER_FAILURE_AT_QUIT";
    // The end of the application's background work is for the whole process: the quit is shown in
    // a process of its own.
    if (givenUp && !qEnvironmentVariableIsSet(kChildVariable)) {
        const KTChildProcessRun run = runCurrentTestInChildProcess(kChildVariable);
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.toStdString();
        return;
    }
    // The decoder processes started from now on hold a held file's decode until they are killed.
    if (givenUp)
        qputenv(KTTestDecoder::kHoldVariable, "1");
    KTTestDecoder::Scope decoders(1);
    const QByteArray png = encoded(makeQuadrantImage({40, 30}), "png");
    const QString good = write(QStringLiteral("good.png"), png);
    const QString bad = write(QLatin1String(c.fileName) + QStringLiteral(".png"), png);
    if (!givenUp) {
        ASSERT_FALSE(KTImageUtils::imageFromPath(good).isNull());
        ASSERT_EQ(decoders.pool().processesStarted(), 1);
    }

    KTLogCapture log;
    KTImageFileCheck::Problem problem = KTImageFileCheck::Problem::None;
    bool abandoned = false;
    const auto decodeBad = [&] {
        KTDecodeFailure failure;
        EXPECT_TRUE(KTImageUtils::imageFromPath(bad).isNull());
        EXPECT_TRUE(KTImageUtils::thumbnailFromImageAtPath(bad, 100).isNull());
        problem = failure.problem();
        abandoned = failure.isAbandoned();
    };
    if (givenUp) {
        // The application ends while the decode is on a thread of its own, in its decoder process.
        std::unique_ptr<QThread> thread(QThread::create(decodeBad));
        thread->start();
        ASSERT_TRUE(waitUntil([&] { return decoders.pool().processesStarted() == 1; }))
            << "no decoder process was started for the decode";
        EXPECT_TRUE(KTBackgroundWork::finish(std::chrono::seconds(20)));
        ASSERT_TRUE(thread->wait(30000));
    } else {
        decodeBad();
    }
    EXPECT_EQ(problem, c.problem);
    EXPECT_EQ(abandoned, givenUp);
    if (givenUp) {
        const QString name = QFileInfo(bad).fileName();
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains(name)) << line.toStdString();
        EXPECT_TRUE(decoders.pool().processIds().isEmpty());
        return;
    }
    EXPECT_TRUE(log.contains(QLatin1String(c.logged)));
    EXPECT_FALSE(KTImageFileCheck::reason(c.problem).isEmpty());
    EXPECT_TRUE(decoders.pool().processIds().isEmpty());

    // A crash is tried once more, on a new process, before it costs the file.
    const int started = c.problem == KTImageFileCheck::Problem::TookTooLongToDecode ? 1 : 2;
    EXPECT_EQ(decoders.pool().processesStarted(), started);
    {
        KTDecodeFailure failure;
        EXPECT_TRUE(KTImageProperties::propertiesAtPath(bad).isEmpty());
        EXPECT_EQ(KTImageFileCheck::importedFileProblem(bad, KTImageFileCheck::FileKind::Image), c.problem);
        EXPECT_EQ(failure.problem(), c.problem);
    }
    EXPECT_EQ(decoders.pool().processesStarted(), started);

    const QImage next = KTImageUtils::imageFromPath(good);
    EXPECT_EQ(next.size(), QSize(40, 30));
    EXPECT_EQ(decoders.pool().processesStarted(), started + 1);
}

INSTANTIATE_TEST_SUITE_P(, KTDecoderFailureTest, ::testing::ValuesIn(kDecoderFailureCases),
                         [](const ::testing::TestParamInfo<DecoderFailureCase> &info) {
                             return std::string(info.param.name);
                         });

namespace {

/// Whether the decoder process `pid` waits in the test decoder's hold (its sleep), by the system
/// call it is in; true where the kernel does not tell.
bool isHolding(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/syscall").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray call = file.readAll();
    return call.isEmpty() || call.startsWith(QByteArray::number(SYS_clock_nanosleep) + ' ') ||
           call.startsWith(QByteArray::number(SYS_nanosleep) + ' ');
}

} // namespace

// A decoder process killed from outside while it decodes (as the kernel's out-of-memory killer would)
// costs its file nothing when the file decodes on a new process: killed once, the picture comes back
// from the retry, and the next decode of the file runs again. Killed on every try, the file is told
// once as "its decoder failed", and remembered: a later read of it fails at once, on no process.
TEST_F(KTDecoderPoolTest, DecoderKilledFromOutsideIsTriedOnceMoreOnANewProcess)
{
    const QByteArray png = encoded(makeQuadrantImage({40, 30}), "png");
    const QString held = write(QLatin1String(KTTestDecoder::kHeldName) + QStringLiteral(".png"), png);
    for (const int kills : {1, 2}) {
        SCOPED_TRACE(kills);
        KTTestDecoder::Scope decoders(1);
        qputenv(KTTestDecoder::kHoldVariable, "1");
        KTLogCapture log;
        auto decode = std::async(std::launch::async, [&held] {
            KTDecodeFailure failure;
            const QImage image = KTImageUtils::imageFromPath(held);
            return std::make_pair(image, failure.problem());
        });
        QList<qint64> killed;
        for (int kill = 1; kill <= kills; ++kill) {
            // The process holds the file's decode until it is killed; the last kill lets the next one
            // through.
            // A process killed before its request arrived would die idle, not in the decode.
            ASSERT_TRUE(waitUntil([&] {
                const QList<qint64> ids = decoders.pool().processIds();
                return ids.size() == 1 && !killed.contains(ids.front()) && isHolding(ids.front());
            }));
            if (kill == kills && kills == 1)
                qunsetenv(KTTestDecoder::kHoldVariable);
            killed.append(decoders.pool().processIds().front());
            ASSERT_EQ(::kill(pid_t(killed.back()), SIGKILL), 0);
        }
        const auto [image, problem] = decode.get();
        qunsetenv(KTTestDecoder::kHoldVariable);
        EXPECT_EQ(decoders.pool().processesStarted(), 2);
        EXPECT_EQ(log.lines().filter(QStringLiteral("ended with signal 9")).size(), kills);
        if (kills == 1) {
            EXPECT_EQ(image.size(), QSize(40, 30));
            EXPECT_EQ(problem, KTImageFileCheck::Problem::None);
            EXPECT_EQ(KTImageUtils::imageFromPath(held).size(), QSize(40, 30));
            continue;
        }
        EXPECT_TRUE(image.isNull());
        EXPECT_EQ(problem, KTImageFileCheck::Problem::DecoderFailed);
        KTDecodeFailure failure;
        EXPECT_TRUE(KTImageUtils::imageFromPath(held).isNull());
        EXPECT_EQ(failure.problem(), KTImageFileCheck::Problem::DecoderFailed);
        EXPECT_EQ(decoders.pool().processesStarted(), 2);
    }
}

// A JPEG whose scans make more work than a camera's is decoded in a decoder process, under the
// watchdog and the kernel's limits, where a camera's JPEG, baseline or progressive, is decoded in the
// application: one whose scans pass over each block far more often than a camera's progression (many
// empty scans after its DC scan), and one of a camera's passes over more blocks than its bytes
// justify for a decode here. Both still make their thumbnails (and the first its whole picture; the
// second's, past the decoding limit of its size, is refused anywhere); the signature's covering
// decode, which only the application makes, leaves them to the thumbnail route.
TEST_F(KTDecoderPoolTest, AJpegOfMoreWorkThanACamerasIsDecodedInADecoderProcess)
{
    using Entropy = KTJpegEntropy;
    using Colours = KTJpegColours;
    const struct
    {
        const char *name;
        QByteArray bytes;
        bool here;
        bool whole;
    } cases[] = {
        {"camera.jpg", makeJpegWithExif(makePhotoLikeImage({640, 480}), 6), true, true},
        {"camera-progressive.jpg",
         makeJpegInColours(makePhotoLikeImage({800, 600}), Colours::YCbCr, KTJpegProgression::Progressive),
         true, true},
        {"passes.jpg", makeHostileJpeg({{1024, 1024}, Entropy::Huffman, Colours::Grey, 30, 2000}), false,
         true},
        {"visits.jpg", makeHostileJpeg({{9000, 9000}, Entropy::Huffman, Colours::Grey, 15, 80000}), false,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KTTestDecoder::Scope decoders(1);
        const QString path = write(QString::fromLatin1(c.name), c.bytes);
        EXPECT_FALSE(KTImageUtils::thumbnailFromImageAtPath(path, 256).isNull());
        EXPECT_EQ(!KTImageUtils::imageFromPath(path).isNull(), c.whole);
        EXPECT_EQ(!KTImageUtils::jpegImageCoveringSide(path, 64).isNull(), c.here);
        EXPECT_EQ(decoders.pool().processesStarted(), c.here ? 0 : 1);
    }
}

// A DNG of 8.6 KB that declares 256 x 256 pixels, whose one tile's lossless JPEG declares 65535 x
// 65535 rows (LibRaw decodes every row declared, for a minute and a half, and no RAW file's
// preview or development could be made meanwhile): the check refuses it from its headers, and a
// decode that comes to it anyway (a file written over a photo of the session) is stopped at its
// budget with that reason; the RAW files after it are developed, and one whose tile declares what
// it holds passes the check.
TEST_F(KTDecoderPoolTest, ADngWhoseTileDeclaresFarMoreRowsIsRefusedAndStoppedAtItsBudget)
{
    const QString tile = write(QStringLiteral("tile.dng"), makeDngWithRunawayLosslessTile());
    const QString fitting = write(QStringLiteral("fitting.dng"), makeDngWithLosslessTile({128, 256}));
    KTDngOptions options;
    options.preview = KTDngPreview::None;
    const QString photo = write(QStringLiteral("photo.dng"), makeDng(options));
    EXPECT_EQ(KTImageFileCheck::importedFileProblem(tile, KTImageFileCheck::FileKind::Raw),
              KTImageFileCheck::Problem::DeclaresMoreThanItHolds);
    EXPECT_EQ(KTImageFileCheck::importedFileProblem(fitting, KTImageFileCheck::FileKind::Raw),
              KTImageFileCheck::Problem::None);
    for (const auto &decode :
         {std::function<QImage()>([&] { return KTImageUtils::thumbnailFromImageAtPath(tile, 256); }),
          std::function<QImage()>([&] { return KTImageUtils::imageFromRawQuick(tile); })}) {
        KTDecodeFailure failure;
        EXPECT_TRUE(decode().isNull());
        EXPECT_EQ(failure.problem(), KTImageFileCheck::Problem::TookTooLongToDecode);
    }
    EXPECT_EQ(KTImageUtils::imageFromRawQuick(photo).size(), options.rawSize);
    EXPECT_FALSE(KTImageUtils::imageFromRawQuick(fitting).isNull());
}

// Callers beyond the pool's processes wait for one: no more processes are started than it holds.
TEST_F(KTDecoderPoolTest, ManyCallersShareTheProcessesOfThePool)
{
    KTTestDecoder::Scope decoders(2);
    const QString path = write(QStringLiteral("picture.png"), encoded(makeQuadrantImage({64, 48}), "png"));
    std::vector<std::future<QSize>> decodes;
    for (int i = 0; i < 12; ++i)
        decodes.push_back(
            std::async(std::launch::async, [&path] { return KTImageUtils::imageFromPath(path).size(); }));
    for (auto &decode : decodes)
        EXPECT_EQ(decode.get(), QSize(64, 48));
    EXPECT_LE(decoders.pool().processesStarted(), 2);
    EXPECT_LE(decoders.pool().processIds().size(), 2);
}

// Without a decoder program, or with one that does not start as a decoder (a program that ends at
// once), the decodes are made in this process, as before there were decoder processes; no file is
// taken for one that killed its decoder.
TEST_F(KTDecoderPoolTest, WithoutADecoderProgramFilesAreDecodedHere)
{
    const QString path = write(QStringLiteral("picture.tif"), encoded(makeQuadrantImage({30, 20}), "tiff"));
    for (const QString &program :
         {m_dir.filePath(QStringLiteral("no-such-program")), QStringLiteral("/bin/true")}) {
        SCOPED_TRACE(program.toStdString());
        KTDecoderPool none(program, 1);
        KTDecoderCalls::setPool(&none);
        KTDecodeFailure failure;
        EXPECT_EQ(KTImageUtils::imageFromPath(path).size(), QSize(30, 20));
        EXPECT_EQ(KTImageFileCheck::importedFileProblem(path, KTImageFileCheck::FileKind::Image),
                  KTImageFileCheck::Problem::None);
        EXPECT_EQ(failure.problem(), KTImageFileCheck::Problem::None);
        EXPECT_TRUE(none.processIds().isEmpty());
        KTDecoderCalls::setPool(nullptr);
    }
}

namespace {

/// While it lives, `budget` is the budget every decode reserves from.
class SharedBudget
{
public:
    explicit SharedBudget(KTDecodeMemoryBudget &budget) { KTDecodeMemoryBudget::setShared(&budget); }
    ~SharedBudget() { KTDecodeMemoryBudget::setShared(nullptr); }
};

/// The number of the hostile reply (KTHostileReplies) whose name begins with `name`.
size_t hostileReplyNamed(const char *name)
{
    const std::vector<KTHostileReplies::Case> &cases = KTHostileReplies::cases();
    for (size_t i = 0; i < cases.size(); ++i) {
        if (QLatin1String(cases[i].name).startsWith(QLatin1String(name)))
            return i;
    }
    ADD_FAILURE() << "no hostile reply named " << name;
    return 0;
}

/// Whether `c` is a character no log line holds: a control, format or separator character.
bool isControl(QChar c)
{
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

// A picture from a decoder process stays in the budget of every decode until the application lets
// it go, past the decode that made it (a thumbnail's as a whole picture's): later decodes may reserve
// that much less. It is no decode in flight: a decode as large as the whole budget still runs beside
// it. A picture larger than its request can use (a RAW file's preview in another format than
// LibRaw's, or past the memory its request reserved; a whole picture larger than its file's header
// declares) is refused, and nothing of it stays in the budget.
TEST_F(KTDecoderPoolTest, ReplyPictureWithinBudget)
{
    KTDecodeMemoryBudget budget(KTDecodeMemoryBudget::kMostBytes);
    const SharedBudget shared(budget);
    KTTestDecoder::Scope decoders(1);
    const QString photo =
        write(QStringLiteral("photo.png"),
              encoded(makePhotoLikeImage({400, 300}).convertToFormat(QImage::Format_RGB32), "png"));
    for (const std::optional<double> size : {std::optional<double>(), std::optional<double>(100.0)}) {
        SCOPED_TRACE(size.value_or(0));
        QImage picture = decodedInADecoderProcess(KTImageSource::fromPath(photo), size);
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(budget.pictures(), 1);
        EXPECT_EQ(budget.reservations(), 1);
        EXPECT_EQ(budget.reservedBytes(), double(picture.sizeInBytes()));
        const double whole = budget.totalBytes();
        EXPECT_EQ(
            std::async(std::launch::async, [&budget, whole] { return budget.reserve(whole).bytes(); }).get(),
            whole);
        picture = QImage();
        EXPECT_EQ(budget.reservations(), 0);
        EXPECT_EQ(budget.reservedBytes(), 0);
    }

    const QByteArray png = encoded(makeQuadrantImage({40, 30}), "png");
    for (const char *name : {"a RAW file's preview of 8192 x 8191", "a RAW file's preview of 4096 x 4096",
                             "a whole picture larger than its file's header declares"}) {
        SCOPED_TRACE(name);
        const size_t i = hostileReplyNamed(name);
        const QString path =
            write(QStringLiteral("%1%2.png").arg(QLatin1String(KTHostileReplies::kName)).arg(i), png);
        KTLogCapture log;
        KTDecodeFailure failure;
        if (KTHostileReplies::cases()[i].request.kind == KTDecoderRequest::Kind::RawPreview)
            EXPECT_TRUE(KTDecoderCalls::rawPreview(path).bitmap.isNull());
        else
            EXPECT_TRUE(decodedInADecoderProcess(KTImageSource::fromPath(path), std::nullopt).isNull());
        EXPECT_EQ(failure.problem(), KTImageFileCheck::Problem::DecoderFailed);
        EXPECT_TRUE(log.contains(QStringLiteral("refused")));
        EXPECT_EQ(budget.reservations(), 0);
    }
}

// The watchdog's deadlines run from the request's start, however the reply's bytes come, on the
// pool's clock (here the test's): a decoder that sends its reply a byte at a time, each after a
// millisecond of work, is stopped at its wall time, as one that never answers would be (the clock
// moves 40 times as fast as the decoder works, so that its work is not taken for idling and its wall
// time comes before its processor time; the decoder works on while the application's thread waits
// for a core, so the stop may come a little after); one that sleeps between the bytes is stopped by its wall
// time at the latest (or a second after its last work, when it is seen sleeping then: the clock moves
// at each reading); one that neither answers nor works is stopped a second after it fell silent (once
// it is seen asleep), long before its wall time.
TEST_F(KTDecoderPoolTest, DripAndSilenceStopped)
{
    const QByteArray png = encoded(makeQuadrantImage({40, 30}), "png");
    const double wall = KTDecodeBudget::forFileBytes(png.size()).wallSeconds;
    const struct
    {
        const char *name;
        bool clockOfItsWork;
        const char *said;
        double earliest;
        double latest;
    } cases[] = {
        {KTTestDecoder::kDrippingName, true, "ran past its budget", wall, wall * 1.25},
        {KTTestDecoder::kNappingDripName, false, "and was stopped", 1, wall + 1},
        {KTTestDecoder::kSilentName, false, "waited without working", 1, wall / 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KTTestDecoder::Scope decoders(1);
        ASSERT_FALSE(KTImageUtils::imageFromPath(write(QStringLiteral("good.png"), png)).isNull());
        ASSERT_EQ(decoders.pool().processIds().size(), 1);
        clockid_t decoderClock = 0;
        ASSERT_EQ(::clock_getcpuclockid(pid_t(decoders.pool().processIds().front()), &decoderClock), 0);
        std::atomic<double> now{0};
        std::atomic<double> workStart{-1};
        decoders.pool().setClock([&] {
            if (!c.clockOfItsWork)
                return now.fetch_add(0.05);
            timespec used = {};
            ::clock_gettime(decoderClock, &used);
            const double work = double(used.tv_sec) + double(used.tv_nsec) / 1e9;
            double start = -1;
            workStart.compare_exchange_strong(start, work);
            now = 40 * (work - workStart.load());
            return now.load();
        });
        const QString path = write(QLatin1String(c.name) + QStringLiteral(".png"), png);
        KTLogCapture log;
        KTDecodeFailure failure;
        EXPECT_TRUE(KTImageUtils::imageFromPath(path).isNull());
        EXPECT_EQ(failure.problem(), KTImageFileCheck::Problem::TookTooLongToDecode);
        EXPECT_TRUE(log.contains(QLatin1String(c.said)));
        EXPECT_GE(now.load(), c.earliest);
        EXPECT_LE(now.load(), c.latest);
    }
}

namespace {

/// Whether every thread of process `pid` sleeps (none runs, waits for a core or for a disk).
bool isAsleep(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList threads = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &thread : threads) {
        QFile stat(tasks.filePath(thread + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype at = line.lastIndexOf(')') + 2;
        if (at < 2 || at >= line.size() || line.at(at) != 'S')
            return false;
    }
    return !threads.isEmpty();
}

} // namespace

// A decoder that has answered and sleeps is not silent while its reply waits to be read: on a busy
// machine the application's thread may get no core for over a second after the request was sent,
// and the reply waiting for it then was thrown away as the decoder's silence. Here the clock jumps
// past the silence's second once the decoder sleeps after its answer.
TEST_F(KTDecoderPoolTest, AnswerWaitingIsNoSilence)
{
    const QByteArray png = encoded(makeQuadrantImage({40, 30}), "png");
    KTTestDecoder::Scope decoders(1);
    ASSERT_FALSE(KTImageUtils::imageFromPath(write(QStringLiteral("first.png"), png)).isNull());
    ASSERT_EQ(decoders.pool().processIds().size(), 1);
    const qint64 pid = decoders.pool().processIds().front();
    std::atomic<int> readings{0};
    std::atomic<bool> jumped{false};
    decoders.pool().setClock([&] {
        // The first reading is the request's start; the next comes before the reply is waited for.
        if (readings.fetch_add(1) == 0)
            return 0.0;
        if (!jumped) {
            for (int i = 0; i < 3000 && !isAsleep(pid); ++i)
                QThread::msleep(10);
            jumped = true;
        }
        return 1.5;
    });
    KTLogCapture log;
    KTDecodeFailure failure;
    const QImage image = KTImageUtils::imageFromPath(write(QStringLiteral("second.png"), png));
    EXPECT_TRUE(jumped.load());
    EXPECT_FALSE(image.isNull()) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("waited without working")));
}

// A decoder's standard output and error are not the application's: what a decoder taken over by its
// file writes there (terminal escapes, a bidirectional override, a line of a megabyte, a flood of
// lines) and does to them (truncates them, seeks a terabyte into them) leaves the application's own
// streams (here files) as they were, holding the application's own log lines only. The decoder's
// lines reach the log as the decoder's, bounded in length and in number and free of control
// characters, as do the lines it logs beside its reply.
TEST_F(KTDecoderPoolTest, DecoderOutputIsNotTheLog)
{
    const QByteArray before = "the application's own line\n";
    const int streams[] = {STDOUT_FILENO, STDERR_FILENO};
    int saved[2] = {-1, -1};
    std::fflush(stdout);
    std::fflush(stderr);
    for (int i = 0; i < 2; ++i) {
        const QString path = m_dir.filePath(QStringLiteral("stream-%1.log").arg(streams[i]));
        const int file =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0);
        ASSERT_EQ(::write(file, before.constData(), size_t(before.size())), before.size());
        saved[i] = ::dup(streams[i]);
        ::dup2(file, streams[i]);
        ::close(file);
    }
    auto restore = qScopeGuard([&] {
        for (int i = 0; i < 2; ++i) {
            ::dup2(saved[i], streams[i]);
            ::close(saved[i]);
        }
    });
    KTLogCapture log;
    {
        KTTestDecoder::Scope decoders(1);
        const QString path = write(QLatin1String(KTTestDecoder::kFloodingOutputName) + QStringLiteral(".png"),
                                   encoded(makeQuadrantImage({40, 30}), "png"));
        EXPECT_EQ(KTImageUtils::imageFromPath(path).size(), QSize(40, 30));
    }
    restore.dismiss();
    for (int i = 0; i < 2; ++i) {
        ::dup2(saved[i], streams[i]);
        ::close(saved[i]);
        QFile stream(m_dir.filePath(QStringLiteral("stream-%1.log").arg(streams[i])));
        ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
        ASSERT_LT(stream.size(), 64 * 1024);
        const QByteArray content = stream.readAll();
        EXPECT_TRUE(content.startsWith(before));
        for (const QByteArray &line : content.mid(before.size()).split('\n')) {
            EXPECT_TRUE(line.isEmpty() || log.lines().contains(QString::fromUtf8(line)))
                << "not the application's: " << line.toStdString();
        }
    }
    const QStringList lines = log.lines();
    const QStringList written = lines.filter(QStringLiteral("The decoder process"));
    EXPECT_FALSE(written.filter(QStringLiteral("carried")).isEmpty());
    EXPECT_FALSE(written.filter(QStringLiteral("xxxx")).isEmpty());
    EXPECT_LE(written.size(), KTDecoderOutput::kMostLines + 1);
    EXPECT_FALSE(written.filter(QStringLiteral("left out of the log")).isEmpty());
    EXPECT_EQ(lines.filter(QStringLiteral("logged")).filter(QStringLiteral("with a break")).size(), 1);
    for (const QString &line : lines) {
        EXPECT_LE(line.size(), KTDecoderOutput::kMostLineBytes + 64);
        EXPECT_TRUE(std::none_of(line.cbegin(), line.cend(), isControl)) << line.toStdString();
    }
}

// A sequential JPEG beyond a camera's is decoded in a decoder process, under the watchdog and the
// kernel's limits, where a camera's is decoded in the application: flat grey ones of two bits a
// block, within every rule of bytes against pixels, of far more pixels than any camera takes (484
// megapixels), and of more blocks for their bytes than a camera's file holds (256 megapixels in 1
// MB). Both make their thumbnails; the signature's covering decode, which only the application
// makes, leaves them to the thumbnail route.
TEST_F(KTDecoderPoolTest, GiantSequentialJpeg)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
        bool here;
    } cases[] = {
        {"camera.jpg", makeJpegWithExif(makePhotoLikeImage({640, 480}), 6), true},
        {"giant.jpg", makeFlatGreyJpeg({22000, 22000}), false},
        {"dense.jpg", makeFlatGreyJpeg({16000, 16000}), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KTTestDecoder::Scope decoders(1);
        const QString path = write(QString::fromLatin1(c.name), c.bytes);
        EXPECT_EQ(KTImageFileCheck::problemAtPath(path), KTImageFileCheck::Problem::None);
        EXPECT_FALSE(KTImageUtils::thumbnailFromImageAtPath(path, 256).isNull());
        EXPECT_EQ(!KTImageUtils::jpegImageCoveringSide(path, 64).isNull(), c.here);
        EXPECT_EQ(decoders.pool().processesStarted(), c.here ? 0 : 1);
    }
}
