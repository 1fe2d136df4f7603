/*
 * Sends each read of a file to a decoder process through the pool and turns its reply into the
 * result its in-process counterpart would give. The pool is a test's own when setPool set one,
 * else the shared pool. Each public read builds a request with requestFor() and passes it through
 * call(), which replays the process's log and records failures with KTDecodeFailure. It falls back
 * to the in-process read only when call() finds that no decoder process could be started. decode()
 * adds a memory budget judged from the picture's header and the display's profile. cmykTable()
 * goes to the pool directly and never falls back. perform() is what a decoder process runs for
 * each request.
 */
#include "KTDecoderCalls.h"

#include "KTAutofocusInfo.h"
#include "KTCmykTransform.h"
#include "KTDecodeMemory.h"
#include "KTDecodeFailure.h"
#include "KTDecoderPool.h"
#include "KTDecoderReply.h"
#include "KTDecoderRequest.h"
#include "KTDisplayColours.h"
#include "KTImageBytes.h"
#include "KTImageProperties.h"
#include "KTImageSource.h"
#include "KTPathImageReader.h"

#include <QDebug>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

std::atomic<KTDecoderPool *> s_pool{nullptr};
// Set by perform(), which a decoder process runs; read by isDecoderProcess().
std::atomic<bool> s_performs{false};
/// The least processor time a CMYK profile's table is given (KTCmykTransform::table).
constexpr double kLeastTableCpuSeconds = 4.0;

KTDecoderPool &pool()
{
    KTDecoderPool *own = s_pool.load();
    return own ? *own : KTDecoderPool::sharedPool();
}

KTDecoderRequest requestFor(KTDecoderRequest::Kind kind, const QString &path)
{
    KTDecoderRequest request;
    request.kind = kind;
    // The budget follows the kind of read: a RAW preview, a RAW development, or the headers'
    // budget for every other kind, including Decode, whose memory decode() replaces afterwards.
    request.path = path;
    // A picture's decode is judged by decode() from what its header declares.
    request.budget = KTDecodeBudget::forPath(
        path, kind == KTDecoderRequest::Kind::RawPreview    ? KTDecodeBudget::Read::RawPreview
              : kind == KTDecoderRequest::Kind::RawFullSize ? KTDecodeBudget::Read::RawDevelopment
                                                            : KTDecodeBudget::Read::Headers);
    return request;
}

/// The reply of `request` from a decoder process; nullopt when none could be started, and the
/// caller makes the read itself. A failure is told to the thread's KTDecodeFailure.
std::optional<KTDecoderReply> call(const KTDecoderRequest &request)
{
    KTDecoderReply reply = pool().run(request);
    reply.replayLog();
    // Only NoDecoder gives nullopt. A reply that took too long, failed or was abandoned is
    // returned as it is, so the caller takes its fields as the failed reply left them and does not
    // read the file again in this process.
    switch (reply.status) {
    case KTDecoderReply::Status::Done:
        break;
    case KTDecoderReply::Status::TookTooLong:
        KTDecodeFailure::record(KTImageFileCheck::Problem::TookTooLongToDecode);
        break;
    case KTDecoderReply::Status::DecoderFailed:
        KTDecodeFailure::record(KTImageFileCheck::Problem::DecoderFailed);
        break;
    case KTDecoderReply::Status::Abandoned:
        // The application ends: nothing is made of the file, and nothing said of it.
        KTDecodeFailure::recordAbandoned();
        break;
    case KTDecoderReply::Status::NoDecoder: {
        // The warning is logged once per process, however many reads fall back.
        static std::once_flag s_told;
        std::call_once(s_told, [] {
            qWarning() << "Warning: no decoder process could be started; images are decoded in the "
                          "application's own process";
        });
        return std::nullopt;
    }
    }
    return reply;
}

// Copies the four fields of a RAW decoder's image into a reply, and rawImage() below copies them
// back, so both sides of the process boundary carry the same values.
KTDecoderReply rawReply(const KTRawDecoder::Image &image)
{
    KTDecoderReply reply;
    reply.jpeg = image.jpeg;
    reply.orientation = image.orientation;
    reply.isRaw = image.isRaw;
    reply.image = image.bitmap;
    return reply;
}

KTRawDecoder::Image rawImage(const KTDecoderReply &reply)
{
    KTRawDecoder::Image image;
    image.jpeg = reply.jpeg;
    image.orientation = reply.orientation;
    image.isRaw = reply.isRaw;
    image.bitmap = reply.image;
    return image;
}

} // namespace

QVariantMap KTDecoderCalls::properties(const QString &path)
{
    const std::optional<KTDecoderReply> reply = call(requestFor(KTDecoderRequest::Kind::Properties, path));
    return reply ? reply->properties : KTImageProperties::propertiesAtPathInThisProcess(path);
}

KTImageFileCheck::Problem KTDecoderCalls::fileProblem(const QString &path, KTImageFileCheck::FileKind kind)
{
    KTDecoderRequest request = requestFor(KTDecoderRequest::Kind::FileProblem, path);
    request.fileKind = quint8(kind);
    const std::optional<KTDecoderReply> reply = call(request);
    if (!reply)
        return KTImageFileCheck::importedFileProblemInThisProcess(path, kind);
    // A failed reply's fileProblem field is not used; the status alone names the problem.
    switch (reply->status) {
    case KTDecoderReply::Status::TookTooLong:
        return KTImageFileCheck::Problem::TookTooLongToDecode;
    case KTDecoderReply::Status::DecoderFailed:
    case KTDecoderReply::Status::NoDecoder:
    case KTDecoderReply::Status::Abandoned:
        return KTImageFileCheck::Problem::DecoderFailed;
    case KTDecoderReply::Status::Done:
        break;
    }
    return KTImageFileCheck::Problem(reply->fileProblem);
}

bool KTDecoderCalls::canRead(const QString &path)
{
    const std::optional<KTDecoderReply> reply = call(requestFor(KTDecoderRequest::Kind::CanRead, path));
    return reply ? reply->canRead : KTPathImageReader(path).reader().canRead();
}

KTRawDecoder::Image KTDecoderCalls::rawPreview(const QString &path)
{
    const std::optional<KTDecoderReply> reply = call(requestFor(KTDecoderRequest::Kind::RawPreview, path));
    return reply ? rawImage(*reply) : KTRawDecoder::preview(path);
}

KTRawDecoder::Image KTDecoderCalls::rawFullSize(const QString &path)
{
    const std::optional<KTDecoderReply> reply = call(requestFor(KTDecoderRequest::Kind::RawFullSize, path));
    return reply ? rawImage(*reply) : KTRawDecoder::fullSize(path);
}

QImage KTDecoderCalls::decode(const KTImageSource &source, std::optional<double> maxPixelSize,
                              KTImageUtils::Transform transform, KTColours colours)
{
    KTDecoderRequest request = requestFor(KTDecoderRequest::Kind::Decode, source.path());
    // Bytes in memory travel in the request itself, named by the source's description, and their
    // budget follows their length rather than a file's.
    if (source.isInMemory()) {
        request.path = source.description();
        request.data = source.data();
        request.budget = KTDecodeBudget::forFileBytes(source.data().size());
    }
    // The same bytes the decoder process will read are judged here for memory, either from the
    // data or by opening the path.
    const KTImageBytes bytes =
        source.isInMemory() ? KTImageBytes(source.data()) : KTImageBytes(source.path());
    // Replaces the memory of the headers' budget with what the header declares for this size and
    // turn.
    request.budget.memoryBytes =
        KTDecodeMemory::ofPicture(bytes, maxPixelSize, transform == KTImageUtils::Transform::Upright);
    // A whole picture comes back no larger than its header declares.
    if (!maxPixelSize)
        request.declaredSize = KTDecodeMemory::declaredSize(bytes);
    request.maxPixelSize = maxPixelSize;
    request.upright = transform == KTImageUtils::Transform::Upright;
    request.fallbackOrientation = source.fallbackOrientation();
    if (colours == KTColours::Display) {
        request.displayProfile = KTDisplayColours::displayProfile();
        // A display profile over kMostDisplayProfileBytes is not sent: the request then asks for
        // the file's colours and carries no profile, so the picture comes back unconverted.
        request.displayColours = request.displayProfile.size() <= KTDecoderRequest::kMostDisplayProfileBytes;
        if (!request.displayColours)
            request.displayProfile.clear();
    }
    std::optional<KTDecoderReply> reply = call(request);
    // Only when no decoder process could be started; a decode that failed or took too long returns
    // the reply's image instead.
    if (!reply)
        return KTImageUtils::decodeInThisProcess(source, maxPixelSize, transform, colours);
    // The decoder process reports its conversion in inDisplayColours, and the image received is
    // marked here to match.
    if (reply->inDisplayColours && !reply->image.isNull())
        KTDisplayColours::markConverted(reply->image);
    return reply->image;
}

QVariantList KTDecoderCalls::autofocusInfo(const QString &path)
{
    const std::optional<KTDecoderReply> reply = call(requestFor(KTDecoderRequest::Kind::AutofocusInfo, path));
    return reply ? reply->autofocusGroups : KTAutofocusInfo::afInfoAtPathInThisProcess(path);
}

QImage KTDecoderCalls::cmykTable(const QByteArray &source, const QByteArray &target, const QString &name,
                                 QString *whyNot)
{
    const auto fail = [whyNot](const QString &why) {
        if (whyNot)
            *whyNot = why;
        return QImage();
    };
    // An empty source profile, or either profile past kMostProfileBytes, is refused before any
    // process is asked.
    if (source.isEmpty() || source.size() > KTDecoderRequest::kMostProfileBytes ||
        target.size() > KTDecoderRequest::kMostProfileBytes)
        return fail(QStringLiteral("a profile larger than any photo's"));
    KTDecoderRequest request;
    request.kind = KTDecoderRequest::Kind::CmykTable;
    request.path = name;
    // Both profiles travel as one byte array; sourceProfileBytes marks where the source ends, and
    // perform() splits them there.
    request.data = source + target;
    request.sourceProfileBytes = source.size();
    request.budget = KTDecodeBudget::forFileBytes(request.data.size());
    // A press's profile takes about half a second: a few seconds at least, whatever its size.
    request.budget.cpuSeconds =
        std::max(request.budget.cpuSeconds, kLeastTableCpuSeconds * KTDecodeBudget::buildTimeScale());
    // The wall-clock limit is derived from the raised processor time, not the size-based one.
    request.budget.wallSeconds = KTDecodeBudget::wallSecondsFor(request.budget.cpuSeconds);
    // littleCMS's tables of the profile, in 16 bits, the colours of the table's nodes and its picture.
    request.budget.memoryBytes = KTDecodeMemory::kWorkingBytes * 6 + 4.0 * double(request.data.size());
    // With the memory set above, two profiles of 1 MB each are given 6 × 16 MB + 4 × 2 MB = 104
    // MB. The pool is called directly, not through call(): a failure here records nothing with
    // KTDecodeFailure and never falls back to this process.
    KTDecoderReply reply = pool().run(request);
    reply.replayLog();
    switch (reply.status) {
    case KTDecoderReply::Status::Done:
        return reply.image.isNull() ? fail(QStringLiteral("littleCMS could not read it")) : reply.image;
    case KTDecoderReply::Status::TookTooLong:
        return fail(QStringLiteral("its decoder ran past its budget"));
    case KTDecoderReply::Status::DecoderFailed:
        return fail(QStringLiteral("its decoder failed"));
    case KTDecoderReply::Status::NoDecoder:
        return fail(QStringLiteral("no decoder process could be started"));
    case KTDecoderReply::Status::Abandoned:
        break;
    }
    return fail(QStringLiteral("the application ends"));
}

bool KTDecoderCalls::isDecoderProcess()
{
    return s_performs.load();
}

KTDecoderReply KTDecoderCalls::perform(const KTDecoderRequest &request)
{
    // Set before the read, so that code run during it already sees a decoder process.
    s_performs.store(true);
    KTDecoderReply reply;
    const QString &path = request.path;
    switch (request.kind) {
    case KTDecoderRequest::Kind::Properties:
        reply.properties = KTImageProperties::propertiesAtPathInThisProcess(path);
        break;
    case KTDecoderRequest::Kind::FileProblem: {
        // Any fileKind byte other than Raw's reads as an ordinary image.
        const auto kind = request.fileKind == quint8(KTImageFileCheck::FileKind::Raw)
                              ? KTImageFileCheck::FileKind::Raw
                              : KTImageFileCheck::FileKind::Image;
        reply.fileProblem = int(KTImageFileCheck::importedFileProblemInThisProcess(path, kind));
        break;
    }
    case KTDecoderRequest::Kind::CanRead:
        reply.canRead = KTPathImageReader(path).reader().canRead();
        break;
    case KTDecoderRequest::Kind::RawPreview:
        reply = rawReply(KTRawDecoder::preview(path));
        break;
    case KTDecoderRequest::Kind::RawFullSize:
        reply = rawReply(KTRawDecoder::fullSize(path));
        break;
    case KTDecoderRequest::Kind::Decode: {
        // Empty data means the request names a file; otherwise the bytes sent are decoded, with
        // the path as their description.
        KTImageSource source = request.data.isEmpty() ? KTImageSource::fromPath(path)
                                                      : KTImageSource::fromData(request.data, path);
        source.setFallbackOrientation(request.fallbackOrientation);
        // A thumbnail of no size is none: the application refuses a picture larger than asked.
        if (request.maxPixelSize && !(*request.maxPixelSize > 0))
            break;
        // The display's colours are the application's: this process follows the ones asked for.
        if (request.displayColours && KTDisplayColours::displayProfile() != request.displayProfile)
            KTDisplayColours::setDisplayProfile(request.displayProfile);
        // The `!(x > 0)` test above also catches NaN, so zero, negative and NaN sizes all give a
        // reply with a null image. The display profile set above stays in this process for later
        // requests, which is why it is replaced only when it differs.
        reply.image = KTImageUtils::decodeInThisProcess(
            source, request.maxPixelSize,
            request.upright ? KTImageUtils::Transform::Upright : KTImageUtils::Transform::Stored,
            request.displayColours ? KTColours::Display : KTColours::File);
        // Whether the decoder converted is read from the image, not assumed from the request: a
        // picture the conversion skipped comes back in its file's colours.
        reply.inDisplayColours = KTDisplayColours::isConverted(reply.image);
        break;
    }
    case KTDecoderRequest::Kind::AutofocusInfo:
        reply.autofocusGroups = KTAutofocusInfo::afInfoAtPathInThisProcess(path);
        break;
    case KTDecoderRequest::Kind::CmykTable: {
        // The split is clamped to the data's length, so a sourceProfileBytes past it leaves the
        // target empty instead of reading beyond the data.
        const qsizetype sourceBytes =
            qsizetype(std::min<qint64>(request.sourceProfileBytes, request.data.size()));
        reply.image = KTCmykTransform::table(request.data.left(sourceBytes), request.data.mid(sourceBytes));
        break;
    }
    }
    return reply;
}

void KTDecoderCalls::setPool(KTDecoderPool *pool)
{
    // Null returns to the shared pool; pool() reads this on every call.
    s_pool.store(pool);
}
