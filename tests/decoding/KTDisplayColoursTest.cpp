#include "KTDisplayColours.h"

#include "KTColourFixtures.h"
#include "KTColourTransform.h"
#include "KTDecoderPool.h"
#include "KTDecodingFixtures.h"
#include "KTImageUtils.h"
#include "KTTestDecoder.h"
#include "KTTestFiles.h"
#include "KTTestSupport.h"

#include <QColorSpace>
#include <QFile>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>

#include <chrono>
#include <future>

namespace {

/// Sets the display's profile for the length of a scope, sRGB again after it.
struct DisplayProfileScope
{
    explicit DisplayProfileScope(const QByteArray &icc) { KTDisplayColours::setDisplayProfile(icc); }
    ~DisplayProfileScope() { KTDisplayColours::setDisplayProfile({}); }
};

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

/// Patches of saturated, light, dark and grey colours.
QImage patches()
{
    QImage picture(96, 64, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb((x / 16) * 50, (y / 16) * 80, 255 - (x / 16) * 40));
    return picture;
}

class KTDisplayColoursTest : public KTFilesTest
{
};

} // namespace

// A file's colour profile costs the application a small, fixed bound. The crafted profile (valid
// primaries and curves, and tables of a curve of 20,000 segments that littleCMS takes minutes
// over), in a JPEG's chunks or a PNG's iCCP (coming back from its decoder process), makes no
// transform here: its photo is shown at once in its file's colours, and the log says so once. A
// CMYK profile, whose tables only a decoder process samples, is judged there: while its decoder
// holds it, the display decodes of other photos (sRGB, Adobe RGB, grey with a profile) all end,
// on a display with a profile of its own, so that each needs a transform; its own decode ends
// once its decoder does.
TEST_F(KTDisplayColoursTest, ProfileCannotStall)
{
    KTTestDecoder::Scope decoders(3);
    const DisplayProfileScope display(QColorSpace(QColorSpace::DisplayP3).iccProfile());
    const QByteArray crafted = makeCraftedProfile();
    QString whyNot;
    EXPECT_FALSE(KTColourTransform::create(crafted, {}, &whyNot));
    EXPECT_EQ(whyNot, QStringLiteral("colour tables"));

    KTLogCapture log;
    for (const QString &path :
         {write(QStringLiteral("crafted.jpg"), withJpegIccProfile(makeJpegWithExif(patches(), 1), crafted)),
          write(QStringLiteral("crafted.png"), makePngWithIccProfile(patches(), crafted))}) {
        SCOPED_TRACE(path.toStdString());
        const QImage shown = KTImageUtils::imageFromPath(path, KTColours::Display);
        ASSERT_FALSE(shown.isNull());
        EXPECT_FALSE(KTDisplayColours::isConverted(shown));
        EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32),
                  KTImageUtils::imageFromPath(path).convertToFormat(QImage::Format_RGB32));
    }
    EXPECT_EQ(log.lines().filter(QStringLiteral("is not followed (colour tables)")).size(), 1);

    const QString cmyk = write(QLatin1String(KTTestDecoder::kHeldName) + QStringLiteral("-cmyk.jpg"),
                               makeCmykJpeg(
                                   {64, 48},
                                   [](int x, int y, uchar ink[4]) {
                                       cmykChartInks(x, y, {64, 48}, ink);
                                   },
                                   makeCmykProfile()));
    const QString others[] = {
        write(QStringLiteral("srgb.jpg"), makeJpegWithExif(patches(), 1)),
        write(QStringLiteral("adobe.png"),
              makePngWithIccProfile(patches(), QColorSpace(QColorSpace::AdobeRgb).iccProfile())),
        write(QStringLiteral("grey.jpg"), makeGreyJpegWithProfile(patches(), makeGreyProfile(2.2))),
    };
    // The processes started from now on hold their decodes; the pool's clock stands still, so that
    // the held one is not stopped for its silence while the others decode on a busy machine.
    decoders.pool().setClock([] { return 0.0; });
    decoders.pool().endIdleProcesses();
    qputenv(KTTestDecoder::kHoldVariable, "1");
    auto held = std::async(std::launch::async,
                           [&cmyk] { return KTImageUtils::imageFromPath(cmyk, KTColours::Display); });
    ASSERT_TRUE(waitUntil([&] {
        const QList<qint64> ids = decoders.pool().processIds();
        return ids.size() == 1 && isHolding(ids.front());
    }));
    const qint64 holding = decoders.pool().processIds().front();
    // Those started from now on answer.
    qunsetenv(KTTestDecoder::kHoldVariable);
    for (const QString &path : others) {
        SCOPED_TRACE(path.toStdString());
        const QImage shown = KTImageUtils::imageFromPath(path, KTColours::Display);
        ASSERT_FALSE(shown.isNull());
        EXPECT_TRUE(KTDisplayColours::isConverted(shown));
    }
    EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    // Killed from outside, its decoder is tried again on a process that answers: the table comes
    // back, and the CMYK photo is shown through its profile, not as its values say.
    ASSERT_EQ(::kill(pid_t(holding), SIGKILL), 0);
    const QImage shown = held.get();
    ASSERT_FALSE(shown.isNull());
    EXPECT_TRUE(KTDisplayColours::isConverted(shown));
}
