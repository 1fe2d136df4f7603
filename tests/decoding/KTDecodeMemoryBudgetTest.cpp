#include "KTDecodeMemoryBudget.h"

#include "KTDecodeMemory.h"
#include "KTDecoderPool.h"
#include "KTDecodingFixtures.h"
#include "KTHostileJpegFixtures.h"
#include "KTHostileRasterFixtures.h"
#include "KTImageBytes.h"
#include "KTImageFileCheck.h"
#include "KTImageHeader.h"
#include "KTImageUtils.h"
#include "KTTestDecoder.h"
#include "KTTestFiles.h"
#include "KTTestSupport.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace {

/// What a budget's listener saw of the reservations in flight.
struct Seen
{
    std::mutex lock;
    double mostBytes = 0;
    int mostReservations = 0;
    /// Reservations held together past the budget.
    bool overcommitted = false;
    /// Every reservation's bytes, as each began (the bytes reserved grew by them).
    std::vector<double> reserved;
    double last = 0;
    int lastCount = 0;
};

/// Follows `budget`'s reservations into `seen` while it lives.
class Following
{
public:
    Following(KTDecodeMemoryBudget &budget, Seen &seen) : m_budget(budget)
    {
        budget.setListener([&seen, total = budget.totalBytes()](double bytes, int count) {
            const std::lock_guard lock(seen.lock);
            seen.mostBytes = std::max(seen.mostBytes, bytes);
            seen.mostReservations = std::max(seen.mostReservations, count);
            seen.overcommitted = seen.overcommitted || (count > 1 && bytes > total);
            if (count > seen.lastCount)
                seen.reserved.push_back(bytes - seen.last);
            seen.last = bytes;
            seen.lastCount = count;
        });
    }
    ~Following() { m_budget.setListener(nullptr); }

private:
    KTDecodeMemoryBudget &m_budget;
};

/// While it lives, `budget` is the budget every decode reserves from.
class SharedBudget
{
public:
    explicit SharedBudget(KTDecodeMemoryBudget &budget) { KTDecodeMemoryBudget::setShared(&budget); }
    ~SharedBudget() { KTDecodeMemoryBudget::setShared(nullptr); }
};

class KTDecodeMemoryBudgetTest : public KTFilesTest
{
};

} // namespace

// Threads that reserve more together than the budget holds take turns: no two reservations are held
// past the budget, one larger than the whole budget is held alone, and every thread gets its turn.
TEST_F(KTDecodeMemoryBudgetTest, ReservationsThatAddPastTheBudgetTakeTurns)
{
    KTDecodeMemoryBudget budget(100);
    Seen seen;
    const Following following(budget, seen);
    const double sizes[] = {30, 60, 150, 10, 100, 45, 0, 99};
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                const KTDecodeMemoryBudget::Reservation held = budget.reserve(sizes[(t + i) % 8]);
                std::this_thread::yield();
            }
            ++done;
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(done, 8);
    EXPECT_FALSE(seen.overcommitted);
    EXPECT_EQ(budget.reservations(), 0);
    EXPECT_EQ(budget.reservedBytes(), 0);
}

// Two callers never wait, whatever is spent: the main thread (which never waits on background work)
// and a thread that holds a reservation already (which another may be waiting for). Each is granted
// while other threads hold the budget; a caller that waited would be granted only once they let go.
TEST_F(KTDecodeMemoryBudgetTest, TheMainThreadAndAThreadHoldingMemoryNeverWait)
{
    KTDecodeMemoryBudget budget(100);
    // Holds `bytes` until `granted` is set (the limit only keeps a caller that waits from hanging the
    // test: it is granted then, and the count it sees shows it waited).
    const auto hold = [&budget](double bytes, std::promise<void> &holding, std::shared_future<void> granted) {
        return std::thread([&budget, bytes, &holding, granted] {
            const KTDecodeMemoryBudget::Reservation held = budget.reserve(bytes);
            holding.set_value();
            granted.wait_for(std::chrono::seconds(30));
        });
    };
    {
        std::promise<void> holding;
        std::promise<void> granted;
        std::thread holder = hold(100, holding, granted.get_future().share());
        holding.get_future().wait();
        {
            const KTDecodeMemoryBudget::Reservation onMain = budget.reserve(50);
            EXPECT_EQ(budget.reservations(), 2);
        }
        granted.set_value();
        holder.join();
    }
    {
        std::promise<void> holding;
        std::promise<void> granted;
        const std::shared_future<void> grantedLater = granted.get_future().share();
        std::thread other;
        std::promise<int> countWhenNested;
        std::thread nesting([&] {
            const KTDecodeMemoryBudget::Reservation first = budget.reserve(60);
            other = hold(40, holding, grantedLater);
            holding.get_future().wait();
            const KTDecodeMemoryBudget::Reservation second = budget.reserve(60);
            countWhenNested.set_value(budget.reservations());
            granted.set_value();
        });
        EXPECT_EQ(countWhenNested.get_future().get(), 3);
        nesting.join();
        other.join();
    }
    EXPECT_EQ(budget.reservations(), 0);
}

// The decodes of a folder (pictures decoded in decoder processes and JPEGs decoded here, side by side)
// reserve what they are held to before they start, and decodes whose reservations add past the budget
// never run together: with a budget smaller than any of them each runs alone; with one that holds
// about two, no two held together pass it. Every decode still makes its picture.
TEST_F(KTDecodeMemoryBudgetTest, DecodesWhoseLimitsAddPastTheBudgetNeverRunTogether)
{
    KTTestDecoder::Scope decoders(4);
    QStringList paths;
    for (int i = 0; i < 4; ++i) {
        paths.append(
            write(QStringLiteral("photo-%1.png").arg(i), makePng(makeQuadrantImage({600 + 100 * i, 400}))));
        paths.append(write(QStringLiteral("photo-%1.tif").arg(i),
                           makeTiffLayout(makeQuadrantImage({300, 200 + 100 * i}), {})));
        paths.append(write(QStringLiteral("photo-%1.jpg").arg(i),
                           makeJpegWithExif(makePhotoLikeImage({640, 480}), 1)));
        paths.append(write(QStringLiteral("progressive-%1.jpg").arg(i),
                           makeJpegInColours(makePhotoLikeImage({800, 600}), KTJpegColours::YCbCr,
                                             KTJpegProgression::Progressive)));
    }
    const auto decodeAll = [&paths] {
        std::vector<std::future<bool>> decodes;
        for (const QString &path : paths) {
            decodes.push_back(std::async(std::launch::async, [path] {
                return !KTImageUtils::imageFromPath(path).isNull() &&
                       !KTImageUtils::thumbnailFromImageAtPath(path, 160).isNull();
            }));
        }
        int decoded = 0;
        for (auto &decode : decodes)
            decoded += decode.get() ? 1 : 0;
        return decoded;
    };

    double largest = 0;
    {
        KTDecodeMemoryBudget alone(1);
        const SharedBudget shared(alone);
        Seen seen;
        const Following following(alone, seen);
        EXPECT_EQ(decodeAll(), paths.size());
        EXPECT_EQ(seen.mostReservations, 1);
        EXPECT_EQ(alone.reservations(), 0);
        // Two decodes of each file at least: in the application and in decoder processes alike.
        EXPECT_GE(seen.reserved.size(), size_t(2 * paths.size()));
        largest = *std::max_element(seen.reserved.begin(), seen.reserved.end());
    }
    KTDecodeMemoryBudget aboutTwo(2.5 * largest);
    const SharedBudget shared(aboutTwo);
    Seen seen;
    const Following following(aboutTwo, seen);
    EXPECT_EQ(decodeAll(), paths.size());
    EXPECT_FALSE(seen.overcommitted);
    EXPECT_LE(seen.mostBytes, aboutTwo.totalBytes());
    EXPECT_EQ(aboutTwo.reservations(), 0);
}

// What a decode in a decoder process reserves, judged in the application from the first bytes of its
// file, covers what its decoder allocates there, as the decoder's own check counts it from the header
// its reader reads (a reservation short of it would fail a photo at the kernel's limit): whole and
// turned upright, or as a thumbnail, for the layouts photos come in.
TEST_F(KTDecodeMemoryBudgetTest, AReservationCoversWhatTheDecoderJudges)
{
    const QImage photo = makeQuadrantImage({1200, 800});
    QByteArray bmp;
    {
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        photo.save(&buffer, "bmp");
    }
    KTTiffLayout tiled;
    tiled.tile = {256, 256};
    KTTiffLayout deep;
    deep.bits = 16;
    KTTiffLayout jpeg;
    jpeg.kind = KTTiffLayout::Kind::YCbCrJpeg;
    jpeg.compression = 7;
    KTTiffLayout oneStrip;
    oneStrip.kind = KTTiffLayout::Kind::MinIsWhite;
    oneStrip.bits = 1;
    oneStrip.rowsPerStrip = 0;
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"png", makePng(photo)},
        {"grey png", makePng(photo.convertToFormat(QImage::Format_Grayscale8))},
        {"16-bit png", makePng(photo.convertToFormat(QImage::Format_RGBA64))},
        {"tiff", makeTiffLayout(photo, {})},
        {"tiled tiff", makeTiffLayout(photo, tiled)},
        {"16-bit tiff", makeTiffLayout(photo, deep)},
        {"jpeg tiff", makeTiffLayout(photo, jpeg)},
        {"1-bit tiff", makeTiffLayout(photo, oneStrip)},
        {"gif", makeGif(photo.convertToFormat(QImage::Format_Indexed8))},
        // A picture on a vast screen, which the decoder ends at the picture's far edge.
        {"gif on a vast screen",
         makeGifOnScreen(photo.convertToFormat(QImage::Format_Indexed8), {21000, 15000})},
        {"gif placed on a vast screen",
         makeGifOnScreen(makeQuadrantImage({64, 48}).convertToFormat(QImage::Format_Indexed8), {21000, 10000},
                         {300, 200})},
        {"bmp", bmp},
        {"lossless webp", makeLosslessWebP(photo)},
        {"progressive jpeg", makeJpegInColours(photo, KTJpegColours::YCbCr, KTJpegProgression::Progressive)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        const KTImageBytes bytes(c.bytes);
        const KTImageHeader header = KTImageHeader::read(bytes);
        ASSERT_TRUE(header.isReadable() && header.size().isValid());
        // Without the allowance for the decoders' own tables, which would hide a missing term here.
        const auto reserved = [&bytes](std::optional<double> maxPixelSize) {
            return KTDecodeMemory::ofPicture(bytes, maxPixelSize, true) - KTDecodeMemory::kWorkingBytes;
        };
        EXPECT_GE(reserved(std::nullopt),
                  KTImageFileCheck::decodeBytes(header, header.size(), header.decodedFormat(),
                                                KTImageFileCheck::DecodeUse::WholeTurned) +
                      header.bufferBytes());
        EXPECT_GE(reserved(256.0), KTImageFileCheck::smallestDecodeBytes(header));
    }
}

// The kernel holds a decoder process to the memory its decode reserved: the address space it may add
// while it decodes follows the reservation (with a fixed slack for what its libraries reserve and do
// not use), for a picture of a few kilobytes as for one that declares 64 megapixels.
TEST_F(KTDecodeMemoryBudgetTest, ADecoderProcessIsHeldToWhatItsDecodeReserved)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's shadow memory takes terabytes of address space: no limit holds there";
#else
    constexpr double kSlackBytes = 256.0 * 1024 * 1024;
    const struct
    {
        const char *name;
        QSize size;
    } cases[] = {{"small", {64, 48}}, {"large", {8000, 8000}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path =
            write(QLatin1String(KTTestDecoder::kHeldName) + QLatin1String(c.name) + QStringLiteral(".png"),
                  makePng(QImage(c.size, QImage::Format_Grayscale8)));
        KTDecodeMemoryBudget budget(KTDecodeMemoryBudget::kMostBytes);
        const SharedBudget shared(budget);
        Seen seen;
        const Following following(budget, seen);
        KTTestDecoder::Scope decoders(1);
        qputenv(KTTestDecoder::kHoldVariable, "1");
        auto decode = std::async(std::launch::async, [&path] { return KTImageUtils::imageFromPath(path); });
        ASSERT_TRUE(waitUntil(
            [&] { return decoders.pool().processIds().size() == 1 && budget.reservations() == 1; }));
        qunsetenv(KTTestDecoder::kHoldVariable);
        const qint64 pid = decoders.pool().processIds().front();
        const double reserved = budget.reservedBytes();
        // Read while it holds the decode, within the request's limits.
        QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
        QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
        double limit = 0;
        double size = 0;
        ASSERT_TRUE(waitUntil([&] {
            limits.close();
            statm.close();
            if (!limits.open(QIODevice::ReadOnly) || !statm.open(QIODevice::ReadOnly))
                return false;
            for (const QByteArray &line : limits.readAll().split('\n')) {
                if (line.startsWith("Max address space"))
                    limit = line.simplified().split(' ').value(3).toDouble();
            }
            size = statm.readAll().split(' ').value(0).toDouble() * double(::sysconf(_SC_PAGESIZE));
            return limit > 0;
        }));
        ::kill(pid_t(pid), SIGKILL);
        decode.get();
        EXPECT_GE(limit - size, reserved);
        EXPECT_LE(limit - size, reserved + kSlackBytes + 64.0 * 1024 * 1024);
    }
#endif
}
