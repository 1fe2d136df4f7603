#pragma once

#include "KTDecodeMemoryBudget.h"
#include "KTFileDescriptor.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <memory>
#include <optional>

/// The shared memory pictures come back from decoder processes in (KTDecoderReply): memory files
/// (memfd) sealed so that their size can never change, which a decoder process writes a picture
/// into and the application maps privately (copy on write), so that a picture never travels
/// through the socket.
///
/// The application keeps the files of large pictures for reuse once the last QImage sharing their
/// pixels is gone (never before: a file written again while a picture maps it would change the
/// picture's pages the application has not written), at most kMostFreeFiles of them, and offers
/// one to the decoder process of the next whole picture: its pages are there already, where the
/// kernel gives and zeroes every page of a new file again. A decoder process that writes into a
/// file it should not can spoil pixels only: the application maps every picture by what it knows
/// of the file itself.
///
/// In the decoder process, while a Session lives, the large pictures the decoders make
/// (newImage) are made in shared memory (the file offered when it fits them, else a new one), so
/// that the reply need not copy them.
///
/// Threading: any thread; the pool of free files is shared under a lock, a Session belongs to the
/// thread of the decoder process's request.
class KTPictureMemory
{
public:
    /// Pictures of fewer bytes are made in ordinary memory and their files are not kept: a new
    /// file of a thumbnail costs next to nothing.
    static constexpr qint64 kLeastPooledBytes = 8LL * 1024 * 1024;
    /// The most free files the application keeps, and how long an unused one is kept.
    static constexpr int kMostFreeFiles = 2;
    static constexpr int kFreeFileSeconds = 30;

    /// A file of `bytes`.
    struct File
    {
        KTFileDescriptor fd;
        qint64 bytes = 0;
    };

    // The application's side.

    /// The free file freed last, to offer the decoder process of a whole picture; an invalid one
    /// when none is free. Give it back (giveBack) when the reply did not take it.
    static File takeFree();
    /// Keeps `file` for reuse (or closes it, past the most kept or when small).
    static void giveBack(File file);
    /// Closes every free file (the tests' clean slate).
    static void dropFree();
    /// How many files are free.
    static int freeCount();

    /// The size of `fd` when it is a memory file sealed against growing, shrinking and new seals;
    /// -1 when it is not.
    static qint64 sealedBytes(int fd);
    /// The picture of `width` x `height` in `format` (the caller checked each) in the first
    /// `bytesPerLine` * `height` bytes of `file` (sealed, of `file.bytes`, which the caller checked
    /// hold them), mapped privately: the application may paint into it. When the last QImage
    /// sharing its pixels goes, the file is kept for reuse or closed, and `memory` (the picture's
    /// share of the decode budget, KTDecodeMemoryBudget::Reservation::heldForPicture) is given
    /// back. Null, after a log line, when it cannot be mapped.
    static QImage mapped(File file, int width, int height, qsizetype bytesPerLine, QImage::Format format,
                         KTDecodeMemoryBudget::Reservation memory = {});
    /// A new memory file holding `bytes`, sealed against any change (bytes in memory that a
    /// request hands a decoder process); invalid after a log line when none can be made.
    static KTFileDescriptor fileOfBytes(const QByteArray &bytes);

    // The decoder process's side.

    /// Where a reply's picture lies for the application to map.
    struct Placement
    {
        /// In the file the application offered (no descriptor goes with the reply).
        bool inOfferedFile = false;
        /// Otherwise in this memory file, which goes with the reply.
        KTFileDescriptor fd;
    };

    /// The shared memory of one request's pictures in the decoder process: while it lives,
    /// newImage makes large pictures in it.
    class Session
    {
    public:
        /// `offered`: the file the application offered with the request (invalid when none).
        explicit Session(KTFileDescriptor offered);
        ~Session();
        Session(const Session &) = delete;
        Session &operator=(const Session &) = delete;

        /// Where the pixels of `image` go for the reply: where newImage made them, else copied
        /// into the file offered when they fit it, else into a new memory file. Nullopt after a
        /// log line when no shared memory can be had.
        std::optional<Placement> place(const QImage &image);

        struct State;

    private:
        std::shared_ptr<State> m_state;
    };

    /// A new picture of `size` in `format`: in the shared memory of the Session under way when it
    /// is large, else an ordinary one. Null when no memory can be had.
    static QImage newImage(QSize size, QImage::Format format);
};
