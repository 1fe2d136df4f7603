#include "KTDecoderServer.h"

#include "KTDecodeBudget.h"
#include "KTDecoderCalls.h"
#include "KTDecoderChannel.h"
#include "KTDecoderReply.h"
#include "KTDecoderRequest.h"
#include "KTDecoderSandbox.h"
#include "KTHandedFile.h"
#include "KTImageUtils.h"
#include "KTPictureMemory.h"
#include "KTWireWriter.h"

#include <QBuffer>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QImageReader>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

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

/// The address space in use, in bytes, read before the sandbox shuts every path; 0 when unknown.
[[maybe_unused]] double addressSpaceBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readLine().split(' ').value(0).toDouble() * double(::sysconf(_SC_PAGESIZE));
}

/// Sets the hard limits of the process's life (KTDecodeBudget::kProcessCpuSeconds and
/// kProcessAddressSpaceBytes), before any file is read: the sandbox then refuses any new limit, so
/// a decoder taken over by its file cannot raise them, nor the soft limits the application sets
/// below them for each request. No core dump either.
void setHardLimits()
{
    const rlimit noCore = {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const auto cpu = rlim_t(KTDecodeBudget::kProcessCpuSeconds);
    const rlimit cpuLimit = {cpu, cpu};
    ::setrlimit(RLIMIT_CPU, &cpuLimit);
#if !defined(__SANITIZE_ADDRESS__)
    // A sanitizer reserves terabytes of address space for its shadow: there only the decoders'
    // own limits hold memory.
    if (const double used = addressSpaceBytes(); used > 0) {
        const auto most = rlim_t(used + KTDecodeBudget::kProcessAddressSpaceBytes);
        const rlimit addressSpace = {most, most};
        ::setrlimit(RLIMIT_AS, &addressSpace);
    }
#endif
}

/// Loads what the decoders would otherwise load at their first use, which the sandbox then
/// forbids: every image reader plugin of Qt's (asked about bytes no reader takes, Qt loads each),
/// Exiv2's XMP toolkit and message catalogue, the time zone.
void loadWhatDecodersLoadLater()
{
    QByteArray nothing(64, '\0');
    QBuffer buffer(&nothing);
    buffer.open(QIODevice::ReadOnly);
    QImageReader(&buffer).canRead();
    Exiv2::XmpParser::initialize();
    // Exiv2 translates its messages through gettext, which looks for its catalogue once.
    (void)Exiv2::exvGettext("Unknown");
    ::tzset();
    (void)QDateTime::currentDateTime().toString();
}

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

KTDecoderReply perform(const KTDecoderRequest &request)
{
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
    KTDecoderReply reply = perform(*request);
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
    // One arena for the decoding thread and one for LibRaw's: each further arena reserves 64 MB
    // of the address space a decode is held to.
    ::mallopt(M_ARENA_MAX, 2);
    // Only the standard streams and the socket: nothing the application had open by mistake.
    ::close_range(unsigned(fd) + 1, ~0U, 0);
    KTImageUtils::raiseImageAllocationLimit();
    qInstallMessageHandler(&keepLogLine);

    loadWhatDecodersLoadLater();
    setHardLimits();
#if defined(__SANITIZE_ADDRESS__)
    // LeakSanitizer's check at exit stops the threads with a process of its own and reads /proc,
    // which the sandbox forbids: it checks now instead, and not at exit. The decoders' own leaks
    // are checked in the tests' programs, which run them too.
    __lsan_do_leak_check();
#endif
    const quint8 sandbox = KTDecoderSandbox::enter();

    KTDecoderChannel channel(fd);
    // The first frame says the process has started, and how it is confined: one that cannot start
    // (a library missing, a program that is no decoder) is told apart from a decoder that a file
    // killed.
    KTWireWriter started;
    started.putU8(sandbox);
    if (!channel.send(started.bytes()))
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
