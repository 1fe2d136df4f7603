#pragma once

#include "KTFileDescriptor.h"

#include <QByteArray>

#include <functional>
#include <vector>

/// One end of the socket between the application and a decoder process (KTDecoderPool,
/// KTDecoderServer): frames of bytes, each with at most kMostDescriptors file descriptors passed
/// beside it (the file a request reads, the shared memory of a picture). A send never raises
/// SIGPIPE: a peer that is gone makes it fail. A frame's length is read first and judged against
/// what the receiver takes before anything is allocated for it. Descriptors received are
/// close-on-exec; any beyond the most a frame carries are closed at once. While it waits for a
/// frame, a receive also reads a side input the caller names (a decoder process's output) as soon as
/// it can be read, so that its writer is never held by a full pipe.
///
/// Threading: one thread at a time uses a channel.
class KTDecoderChannel
{
public:
    static constexpr int kMostDescriptors = 2;

    /// Takes `fd`, a connected stream socket, and closes it when destroyed.
    explicit KTDecoderChannel(int fd);
    ~KTDecoderChannel();
    KTDecoderChannel(const KTDecoderChannel &) = delete;
    KTDecoderChannel &operator=(const KTDecoderChannel &) = delete;

    int fd() const { return m_fd; }

    /// Sends `payload`, and `fds` beside it (at most kMostDescriptors; the caller keeps its own
    /// copies). Blocks until the bytes are in the socket; false when the peer is gone or the
    /// socket fails.
    bool send(const QByteArray &payload, const std::vector<int> &fds = {});

    enum class Result
    {
        Received,
        /// The peer closed its end (it ended, or was killed) before a whole frame came.
        Closed,
        /// `keepWaiting` said to stop before a whole frame came.
        Stopped,
        /// The socket failed, or the frame is not one of ours or is longer than was allowed.
        Failed,
    };
    /// Receives one frame of at most `mostBytes` into `payload`, and the descriptors sent beside it
    /// into `fds`. Waits without end when `keepWaiting` is empty; otherwise asks it before each
    /// wait for bytes, however soon they come, and every `sliceMs` milliseconds of waiting, and
    /// stops when it answers false: bytes that trickle in never keep it from being asked.
    Result receive(QByteArray *payload, std::vector<KTFileDescriptor> *fds, qint64 mostBytes,
                   const std::function<bool()> &keepWaiting = {}, int sliceMs = 50);

    /// While it is set, a receive that waits calls `read` as soon as `fd` can be read (or has
    /// been closed by its writer), until `read` answers false (nothing more to read there). The
    /// channel does not own `fd`. -1 sets none.
    void setSideInput(int fd, std::function<bool()> read);

    /// Whether bytes from the peer wait to be read, on the socket or on the side input: the peer
    /// has said something the receiver has not taken yet.
    bool hasUnreadBytes() const;

private:
    /// Waits until the socket can be read; false when `keepWaiting` stops it or poll fails.
    bool waitReadable(const std::function<bool()> &keepWaiting, int sliceMs, Result *stopped);

    int m_fd = -1;
    int m_sideFd = -1;
    std::function<bool()> m_readSide;
};
