#pragma once

#include "KTDecoderRequest.h"
#include "KTFileDescriptor.h"
#include "KTPictureMemory.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <vector>

/// What a decoder process answers to one request (KTDecoderRequest): whether the decode ran, the
/// few values of the request's kind, at most one picture, and its log lines.
///
/// Its bytes are fixed fields of known types and bounded sizes (KTWireWriter): no value of any
/// other type can cross. The application reads them with code that refuses any byte sequence that
/// is not such a reply, without reading past it or allocating for it (KTWireReader), and judges
/// every field from what it knows itself: a picture is one of the formats the decoders make, with
/// a colour table only when indexed (of the right length), no larger than the request can use (no
/// more bytes than it reserved; its longest side for a thumbnail; for a whole picture, the size the
/// file's header declares and the decoding limit of the file's size; a RAW file's bitmap in 8-bit
/// RGB) and within its sealed memory file (KTPictureMemory), whose size the application reads
/// itself; a RAW file's JPEG preview lies in a memory file too, no longer than the file it came
/// from. A reply refused is the file's "its decoder failed".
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

    /// The longest reply: its values, log lines and colour profile (pictures and JPEG bytes travel
    /// in memory files).
    static constexpr qint64 kMostBytes = 2 * 1024 * 1024;
    static constexpr int kMostLogLines = 64;
    static constexpr qint64 kMostLogLineBytes = 4096;
    static constexpr qint64 kMostIccProfileBytes = 1024 * 1024;
    /// The most autofocus groups (KTAutofocusInfo) a reply holds.
    static constexpr int kMostAutofocusGroups = 1024;

    struct LogLine
    {
        QtMsgType type = QtDebugMsg;
        QString text;
    };

    Status status = Status::Done;
    QList<LogLine> log;

    // The values of the request's kind.
    /// Properties: the properties dictionary (KTImageProperties).
    QVariantMap properties;
    /// FileProblem: a KTImageFileCheck::Problem.
    int fileProblem = 0;
    /// CanRead.
    bool canRead = false;
    /// RawPreview, RawFullSize (KTRawDecoder::Image): a JPEG stream, or the picture below.
    QByteArray jpeg;
    int orientation = 1;
    bool isRaw = false;
    /// AutofocusInfo: the groups (KTAutofocusInfo).
    QVariantList autofocusGroups;
    /// Decode, RawPreview, RawFullSize.
    QImage image;
    /// Decode: `image` was converted into the display's colours the request asked for.
    bool inDisplayColours = false;

    /// The bytes of the reply to a request of `kind` (the decoder process's side), its picture and
    /// JPEG bytes placed in shared memory by `session`: the memory files that go beside the reply
    /// are added to `fds`. Values that do not fit the reply are left out after a log line (the
    /// log's lines past its most and its overlong lines are cut).
    QByteArray encoded(KTDecoderRequest::Kind kind, KTPictureMemory::Session &session,
                       std::vector<KTFileDescriptor> *fds) const;

    /// The reply of `payload` to `request`, which read a file (or bytes) of `fileBytes`; `fds` are
    /// the descriptors that came beside it (taken), `offered` the memory file the application
    /// offered with the request (taken when the picture is in it, else left). Nullopt, with the
    /// reason in `refusal`, for bytes that are no such reply. `memory`, when given, is the request's
    /// reservation of the decode budget: the picture takes its share of it, held until the picture
    /// goes. Its log lines come back fit for a log (KTDecoderOutput::loggable).
    static std::optional<KTDecoderReply> decoded(const QByteArray &payload, std::vector<KTFileDescriptor> fds,
                                                 const KTDecoderRequest &request, qint64 fileBytes,
                                                 KTPictureMemory::File &offered, QString *refusal,
                                                 KTDecodeMemoryBudget::Reservation *memory = nullptr);

    /// Logs the decode's log lines here, each as it was logged in the decoder process.
    void replayLog() const;
};
