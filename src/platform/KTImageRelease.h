#pragma once

#include <QImage>

/// Lets go of large pictures off the calling thread. Freeing the pixels of a full-size photo
/// (about 100 MB, mapped memory of its own) unmaps them, which holds the thread for 15-20 ms: on
/// the main thread that is a dropped frame. A picture handed here loses the caller's reference on
/// a background queue instead; the pixels go there when that was the last reference. A picture in
/// the pictures' memory (KTPixelMemory) is let go of in place: its pixels go back to the pool,
/// which unmaps nothing then.
///
/// Threading: any thread.
namespace KTImageRelease {

/// Pictures at least this large are released in the background; smaller ones in place. A
/// view-sized preview made on a worker thread, freed on the main thread, trims the worker's heap
/// (madvise) for several milliseconds too; a grid's thumbnail (a few hundred kilobytes) takes
/// the lock of the worker's heap, which a worker that a busy machine preempted holds for tens of
/// milliseconds.
constexpr qsizetype kBackgroundBytes = 64 * 1024;

/// Takes the caller's reference to `image` (null afterwards) and drops it: in the background
/// when the picture is large.
void release(QImage &image);
/// Replaces `target` by `image`, the old picture released as release() does.
void replace(QImage &target, const QImage &image);

} // namespace KTImageRelease
