#include "KTScaledImageCache.h"

#include "KTConcurrentQueue.h"
#include "KTHeldConcurrentQueue.h"
#include "KTTestSupport.h"

#include <gtest/gtest.h>

namespace {

QImage picture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

/// Lets every copy begun so far finish and be delivered.
void settleCopies()
{
    drainMainQueue();
    KTConcurrentQueue::global().waitUntilIdle();
    drainMainQueue();
}

} // namespace

TEST(KTScaledImageCacheTest, TheLatestRequestIsMadeOnceAndThenServedFromTheCache)
{
    int ready = 0;
    KTScaledImageCache cache([&] { ++ready; });
    const QImage source = picture({400, 300});

    EXPECT_TRUE(cache.scaledImage(source, {400, 300}, KTScaledImageCache::Request::Allowed).isNull())
        << "the picture's own size is drawn directly";
    EXPECT_TRUE(cache.scaledImage(source, {100, 75}, KTScaledImageCache::Request::Withheld).isNull());
    settleCopies();
    EXPECT_EQ(ready, 0) << "a withheld request makes nothing";

    // Two sizes asked for before the copy begins: only the later one is made.
    EXPECT_TRUE(cache.scaledImage(source, {200, 150}, KTScaledImageCache::Request::Allowed).isNull());
    EXPECT_TRUE(cache.scaledImage(source, {100, 75}, KTScaledImageCache::Request::Allowed).isNull());
    ASSERT_TRUE(waitUntil([&] { return ready > 0; }));
    settleCopies();
    EXPECT_EQ(ready, 1);
    EXPECT_FALSE(cache.hasCopyFor(source, {200, 150}));
    const QImage copy = cache.scaledImage(source, {100, 75}, KTScaledImageCache::Request::Allowed);
    EXPECT_EQ(copy.size(), QSize(100, 75));
    EXPECT_EQ(cache.scaledImage(source, {100, 75}, KTScaledImageCache::Request::Allowed).cacheKey(),
              copy.cacheKey());
    settleCopies();
    EXPECT_EQ(ready, 1) << "a copy in the cache is not made again";
}

TEST(KTScaledImageCacheTest, ARequestClearedBeforeItsCopyArrivesDeliversNothingAndLaterRequestsStillWork)
{
    int ready = 0;
    KTScaledImageCache cache([&] { ++ready; });
    const QImage source = picture({400, 300});

    // Cleared before the copy began.
    cache.scaledImage(source, {100, 75}, KTScaledImageCache::Request::Allowed);
    cache.clear();
    settleCopies();
    // Cleared once the copy was handed to the queue, which holds it until then: a copy that
    // could end first would arrive before the clear, and the test would race it.
    {
        KTHeldConcurrentQueue held;
        cache.scaledImage(source, {200, 150}, KTScaledImageCache::Request::Allowed);
        drainMainQueue();
        cache.clear();
    }
    settleCopies();
    EXPECT_EQ(ready, 0);
    EXPECT_FALSE(cache.hasCopyFor(source, {100, 75}));
    EXPECT_FALSE(cache.hasCopyFor(source, {200, 150}));

    cache.scaledImage(source, {100, 75}, KTScaledImageCache::Request::Allowed);
    ASSERT_TRUE(waitUntil([&] { return ready > 0; }));
    EXPECT_EQ(ready, 1);
    EXPECT_TRUE(cache.hasCopyFor(source, {100, 75}));
}
