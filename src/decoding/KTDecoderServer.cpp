#include "KTDecoderServer.h"

#include "KTDecoderCalls.h"
#include "KTDecoderChannel.h"
#include "KTDecoderReply.h"
#include "KTDecoderRequest.h"
#include "KTImageUtils.h"

#include <QDebug>
#include <QFile>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <exception>

namespace {

std::function<void(const KTDecoderRequest &)> s_hook;

// The log lines of the request under way, which go back with its reply: the application logs them
// as its own, where its log goes.
QVariantList s_log;

void keepLogLine(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    s_log.append(QVariant(QVariantList{int(type), message}));
}

// Address space a decode may add beyond the memory it reserved (its budget's, which the
// application counts against the budget of every decode in flight): the decoders' own tables and
// buffers, and LibRaw's threads' stacks, more reserved than used.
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
/// ends a process the watchdog could not see (the application gone, say). The address space the
/// decode may add follows the memory it reserved: an allocation past it fails.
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

KTDecoderReply performWithin(const KTDecoderRequest &request)
{
    const Limits limits(request);
    if (s_hook)
        s_hook(request);
    KTDecoderReply reply;
    try {
        reply = KTDecoderCalls::perform(request);
    } catch (const std::exception &error) {
        qWarning().noquote() << "Error: decoding" << request.path << "failed:" << error.what();
        reply = KTDecoderReply();
        reply.status = KTDecoderReply::Status::DecoderFailed;
    }
    if (!s_log.isEmpty())
        reply.values.insert(KTDecoderReply::kLogKey, s_log);
    s_log.clear();
    return reply;
}

} // namespace

void KTDecoderServer::setHook(std::function<void(const KTDecoderRequest &)> hook)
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
        int passed = -1;
        const KTDecoderChannel::Result received = channel.receive(&payload, &passed);
        if (passed >= 0)
            ::close(passed);
        if (received == KTDecoderChannel::Result::Closed)
            return 0;
        const std::optional<KTDecoderRequest> request = received == KTDecoderChannel::Result::Received
                                                            ? KTDecoderRequest::decoded(payload)
                                                            : std::nullopt;
        if (!request) {
            qWarning() << "Error: the decoder process received no request of ours; it ends";
            return 1;
        }
        int pictureFd = -1;
        const QByteArray reply = performWithin(*request).encoded(&pictureFd);
        const bool sent = channel.send(reply, pictureFd);
        if (pictureFd >= 0)
            ::close(pictureFd);
        // What the decode freed goes back to the system: an idle process holds little memory.
        ::malloc_trim(0);
        if (!sent)
            return 0;
    }
}
