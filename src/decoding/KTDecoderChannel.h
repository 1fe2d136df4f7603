#pragma once

#include <QByteArray>

#include <functional>

/// One end of the socket between the application and a decoder process (KTDecoderPool,
/// KTDecoderServer): frames of bytes, each with at most one file descriptor passed beside it (the
/// shared memory of a reply's picture). A send never raises SIGPIPE: a peer that is gone makes it
/// fail. Descriptors received are close-on-exec.
///
/// Threading: one thread at a time uses a channel.
class KTDecoderChannel
{
public:
    /// Takes `fd`, a connected stream socket, and closes it when destroyed.
    explicit KTDecoderChannel(int fd);
    ~KTDecoderChannel();
    KTDecoderChannel(const KTDecoderChannel &) = delete;
    KTDecoderChannel &operator=(const KTDecoderChannel &) = delete;

    int fd() const { return m_fd; }

    /// Sends `payload`, and `fd` beside it when it is not -1 (the caller keeps its own copy of
    /// it). Blocks until the bytes are in the socket; false when the peer is gone or the socket
    /// fails.
    bool send(const QByteArray &payload, int fd = -1);

    enum class Result
    {
        Received,
        /// The peer closed its end (it ended, or was killed) before a whole frame came.
        Closed,
        /// `keepWaiting` said to stop before a whole frame came.
        Stopped,
        /// The socket failed, or the frame is not one of ours.
        Failed,
    };
    /// Receives one frame into `payload`, and the descriptor sent beside it into `fd` (-1 when
    /// none; the caller closes it). Waits without end when `keepWaiting` is empty; otherwise asks
    /// it every `sliceMs` milliseconds of waiting, and stops when it answers false.
    Result receive(QByteArray *payload, int *fd, const std::function<bool()> &keepWaiting = {},
                   int sliceMs = 50);

private:
    /// Waits until the socket can be read; false when `keepWaiting` stops it or poll fails.
    bool waitReadable(const std::function<bool()> &keepWaiting, int sliceMs, Result *stopped);

    int m_fd = -1;
};
