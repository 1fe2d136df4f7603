#pragma once

#include <QImage>
#include <QSize>

/// The memory of large pictures (the view-sized previews of photos), kept for the next picture
/// when a picture lets go of it instead of being given back to the system at once: a picture
/// decoded into memory that an earlier one left behind takes no fresh pages, which the kernel
/// would have to fault in and zero first (26 ms for a 24-megapixel photo's half-size preview).
/// Memory that waits longer than kRestMilliseconds unused, or passes kIdleLimitBytes, is given
/// back to the system, off the thread that let go of it; at such a rest the allocator's free
/// memory is given back too (malloc_trim), so the memory of a session that went back to fewer
/// pictures goes back down. A full-size photo is a plain allocation: 100 MB kept for the next
/// one would sit unused beside the full-size cache, which holds what its limit allows.
///
/// returnLargeAllocations() has the allocator give every other large allocation back to the
/// system when it is freed, instead of keeping it in its heaps for later.
///
/// Threading: every function may be called from any thread. Memory goes back to the system on a
/// thread of the pool's own, never on the caller's.
namespace KTPixelMemory {

/// Pictures smaller than this, or larger than kLargestPooledBytes, are plain allocations.
constexpr qsizetype kSmallestPooledBytes = 4 * 1024 * 1024;
/// A preview of 3000 x 2000 pixels and more, not a full-size photo of 24 megapixels.
constexpr qsizetype kLargestPooledBytes = 48 * 1024 * 1024;
/// The unused memory kept at most: two previews.
constexpr qsizetype kIdleLimitBytes = 64 * 1024 * 1024;
/// Allocations from this size on are given back to the system when freed (returnLargeAllocations()).
constexpr int kReturnedAllocationBytes = 4 * 1024 * 1024;
/// Free memory a heap keeps before a free on any thread gives it back (returnLargeAllocations()).
constexpr int kTrimThresholdBytes = 64 * 1024 * 1024;
/// How long unused memory waits for a picture before it goes back to the system.
constexpr int kRestMilliseconds = 2000;

/// A picture of `size` in `format`, its pixels not set; in memory a picture of about its size
/// left unused when it is large, else a plain allocation. Null when there is no memory for it. Its
/// memory is back in the pool once the last copy of the picture is gone (a picture that is
/// converted or written to while shared gets a plain copy, as any QImage does).
QImage newImage(QSize size, QImage::Format format);

/// Whether `image`'s pixels are the pool's: letting go of them costs no system call, on any
/// thread.
bool isPooled(const QImage &image);

/// The memory waiting for a picture, in bytes.
qsizetype idleBytes();
/// The memory of the pool's pictures that are alive, in bytes.
qsizetype liveBytes();
/// Gives the unused memory back to the system now (before the rest is over), on the pool's
/// thread; returns at once.
void releaseIdle();

/// A large picture has just been freed: the allocator's free memory is given back to the system
/// (malloc_trim) on the pool's thread, at once when the last such trim is a rest's length ago,
/// else once it is. The smaller allocations freed with each photo stepped past leave holes in the
/// heaps of many threads, which the trim at the pool's rest alone left resident while the
/// photographer kept stepping.
void noteLargeRelease();

/// Has the allocator give back every allocation of kReturnedAllocationBytes or more when it is
/// freed: by default the size it gives back grows with the largest block freed (to 32 MB), and
/// the allocations below it (overlays, pictures shrunk for the screen, previews read from their
/// files) were carved from its heaps, whose free memory grew through a day of culling (the
/// resident memory by half again). Call once, at the start.
void returnLargeAllocations();

} // namespace KTPixelMemory
