#include "KTDecoderServer.h"

#include "KTDecoderCalls.h"
#include "KTDecoderChannel.h"
#include "KTDecoderReply.h"
#include "KTDecoderRequest.h"
#include "KTHandedFile.h"
#include "KTImageUtils.h"
#include "KTPictureMemory.h"

#include <QDebug>
#include <QFile>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <exception>

namespace {

KTDecoderServer::Hook s_hook;

// The log lines of the request under way, which go back with its reply: the application logs them
// as its own, where its log goes.
QList<KTDecoderReply::LogLine> s_log;

void keepLogLine(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (s_log.size() < KTDecoderReply::kMostLogLines)
        s_log.append({type, message});
}

// Address space a decode may add beyond its decoding limit: the decoders' own tables and
// buffers, and LibRaw's threads' stacks.
constexpr double kAddressSpaceSlackBytes = 256.0 * 1024 * 1024;

double cpuSecondsUsed()
{
    rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void setSoftLimit(int resource, rlim_t value)
{
    rlimit limit = {};
    if (::getrlimit(resource, &limit) != 0)
        return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? value : std::min(value, limit.rlim_max);
    ::setrlimit(resource, &limit);
}

/// Holds the process to `budget` until it is destroyed. The application's watchdog stops a decode
/// at its budget of processor time; the kernel's limit, half as much again and a second later,
/// ends a process the watchdog could not see (the application gone, say).
class Limits
{
public:
    explicit Limits(const KTDecoderRequest &request)
    {
        setSoftLimit(RLIMIT_CPU, rlim_t(std::ceil(cpuSecondsUsed() + request.budget.cpuSeconds * 1.5 + 1)));
#if !defined(__SANITIZE_ADDRESS__)
        // A sanitizer reserves terabytes of address space for its shadow: there only the decoders'
        // own limits hold memory.
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (request.budget.memoryBytes > 0 && statm.open(QIODevice::ReadOnly)) {
            const double pages = statm.readAll().split(' ').value(0).toDouble();
            setSoftLimit(RLIMIT_AS, rlim_t(pages * double(::sysconf(_SC_PAGESIZE)) +
                                           request.budget.memoryBytes + kAddressSpaceSlackBytes));
        }
#endif
    }
    ~Limits()
    {
        setSoftLimit(RLIMIT_CPU, RLIM_INFINITY);
        setSoftLimit(RLIMIT_AS, RLIM_INFINITY);
    }
};

/// Bytes in memory handed in as a sealed memory file, mapped for the request's decode.
class HandedBytes
{
public:
    explicit HandedBytes(const KTFileDescriptor &fd)
    {
        const off_t end = ::lseek(fd.get(), 0, SEEK_END);
        if (end <= 0)
            return;
        void *address = ::mmap(nullptr, size_t(end), PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (address == MAP_FAILED)
            return;
        m_address = address;
        m_length = size_t(end);
    }
    ~HandedBytes()
    {
        if (m_address)
            ::munmap(m_address, m_length);
    }
    HandedBytes(const HandedBytes &) = delete;
    HandedBytes &operator=(const HandedBytes &) = delete;

    /// The bytes, without a copy; valid while the object lives.
    QByteArray bytes() const
    {
        return m_address ? QByteArray::fromRawData(static_cast<const char *>(m_address), qsizetype(m_length))
                         : QByteArray();
    }

private:
    void *m_address = nullptr;
    size_t m_length = 0;
};

KTDecoderReply performWithin(const KTDecoderRequest &request)
{
    const Limits limits(request);
    KTDecoderReply reply;
    try {
        reply = KTDecoderCalls::perform(request);
    } catch (const std::exception &error) {
        qWarning().noquote() << "Error: decoding" << request.path << "failed:" << error.what();
        reply = KTDecoderReply();
        reply.status = KTDecoderReply::Status::DecoderFailed;
    }
    return reply;
}

/// Reads the request under way in `payload` with the descriptors beside it, performs it and puts
/// its reply into `frame`; false for bytes that are no request of ours.
bool serve(const QByteArray &payload, std::vector<KTFileDescriptor> fds, KTDecoderServer::Frame *frame)
{
    bool inMemory = false;
    quint8 attachments = 0;
    std::optional<KTDecoderRequest> request = KTDecoderRequest::decoded(payload, &inMemory, &attachments);
    const size_t expected = ((attachments & KTDecoderRequest::TheFile) ? 1 : 0) +
                            ((attachments & KTDecoderRequest::OfferedPictureFile) ? 1 : 0);
    if (!request || fds.size() != expected)
        return false;
    auto next = fds.begin();
    KTFileDescriptor file =
        (attachments & KTDecoderRequest::TheFile) ? std::move(*next++) : KTFileDescriptor();
    KTFileDescriptor offered =
        (attachments & KTDecoderRequest::OfferedPictureFile) ? std::move(*next++) : KTFileDescriptor();

    std::optional<HandedBytes> bytes;
    std::optional<KTHandedFile> handed;
    if (inMemory && file.isValid()) {
        bytes.emplace(file);
        request->data = bytes->bytes();
    } else if (file.isValid()) {
        handed.emplace(request->path, file.release());
    }
    KTPictureMemory::Session pictures(std::move(offered));
    s_log.clear();
    std::optional<KTDecoderServer::Frame> own = s_hook ? s_hook(*request) : std::nullopt;
    if (own) {
        *frame = std::move(*own);
        return true;
    }
    KTDecoderReply reply = performWithin(*request);
    reply.log = s_log;
    frame->payload = reply.encoded(request->kind, pictures, &frame->fds);
    return true;
}

} // namespace

void KTDecoderServer::setHook(Hook hook)
{
    s_hook = std::move(hook);
}

int KTDecoderServer::run(int fd)
{
    const rlimit noCore = {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // One arena for the decoding thread and one for LibRaw's: each further arena reserves 64 MB
    // of the address space a decode is held to.
    ::mallopt(M_ARENA_MAX, 2);
    // Only the standard streams and the socket: nothing the application had open by mistake.
    ::close_range(unsigned(fd) + 1, ~0U, 0);
    KTImageUtils::raiseImageAllocationLimit();
    qInstallMessageHandler(&keepLogLine);

    KTDecoderChannel channel(fd);
    // An empty frame says the process has started: one that cannot start (a library missing, a
    // program that is no decoder) is told apart from a decoder that a file killed.
    if (!channel.send({}))
        return 0;
    for (;;) {
        QByteArray payload;
        std::vector<KTFileDescriptor> fds;
        const KTDecoderChannel::Result received =
            channel.receive(&payload, &fds, KTDecoderRequest::kMostBytes);
        if (received == KTDecoderChannel::Result::Closed)
            return 0;
        Frame frame;
        if (received != KTDecoderChannel::Result::Received || !serve(payload, std::move(fds), &frame)) {
            qWarning() << "Error: the decoder process received no request of ours; it ends";
            return 1;
        }
        std::vector<int> sent;
        for (const KTFileDescriptor &beside : frame.fds)
            sent.push_back(beside.get());
        const bool answered = channel.send(frame.payload, sent);
        frame = {};
        // What the decode freed goes back to the system: an idle process holds little memory.
        ::malloc_trim(0);
        if (!answered)
            return 0;
    }
}
