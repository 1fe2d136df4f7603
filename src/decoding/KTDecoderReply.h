#pragma once

#include <QByteArray>
#include <QImage>
#include <QVariantMap>

#include <optional>

/// What a decoder process answers to one request (KTDecoderRequest): whether the decode ran, its
/// values, and at most one picture. The picture's pixels travel in shared memory: the decoder
/// process copies them once into a memory file (memfd) passed beside the reply, and the
/// application maps it, so a picture is never copied through the socket or twice.
///
/// Threading: a value; any thread.
struct KTDecoderReply
{
    enum class Status : quint8
    {
        /// The decode ran: its values and picture say what it made (an empty one when it failed
        /// the way a decode fails).
        Done,
        /// The decode ran past its budget of time and its process was stopped.
        TookTooLong,
        /// The decoder process died (a signal, an abort, out of memory) or answered nonsense.
        DecoderFailed,
        /// No decoder process could be started.
        NoDecoder,
        /// Given up by the pool, never sent by a decoder process: the application ends, and the
        /// decode's process was killed without an answer.
        Abandoned,
    };

    /// The key of the decode's log lines in `values`: pairs of a QtMsgType and the line.
    static const QString kLogKey;

    Status status = Status::Done;
    QVariantMap values;
    QImage image;

    /// The reply's bytes; for a reply with a picture, `fd` receives a new memory file of its
    /// pixels (the caller sends it and closes it), else -1. A picture that cannot be put in
    /// shared memory is left out, after a log line.
    QByteArray encoded(int *fd) const;
    /// The reply of `payload`, its picture mapped from `fd` (taken: closed here in every case).
    /// Nullopt for bytes that are no reply of ours or a picture that does not fit its memory.
    static std::optional<KTDecoderReply> decoded(const QByteArray &payload, int fd);

    /// Logs the decode's log lines here, each as it was logged in the decoder process.
    void replayLog() const;
};
