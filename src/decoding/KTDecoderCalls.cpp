#include "KTDecoderCalls.h"

#include "KTAutofocusInfo.h"
#include "KTDecodeMemory.h"
#include "KTDecodeFailure.h"
#include "KTDecoderPool.h"
#include "KTDecoderReply.h"
#include "KTDecoderRequest.h"
#include "KTImageBytes.h"
#include "KTImageProperties.h"
#include "KTImageSource.h"
#include "KTPathImageReader.h"

#include <QDebug>

#include <atomic>
#include <mutex>

namespace {

std::atomic<KTDecoderPool *> s_pool{nullptr};

const QString kValue = QStringLiteral("value");
const QString kKind = QStringLiteral("kind");
const QString kJpeg = QStringLiteral("jpeg");
const QString kOrientation = QStringLiteral("orientation");
const QString kIsRaw = QStringLiteral("isRaw");
const QString kMaxPixelSize = QStringLiteral("maxPixelSize");
const QString kUpright = QStringLiteral("upright");
const QString kFallbackOrientation = QStringLiteral("fallbackOrientation");

KTDecoderPool &pool()
{
    KTDecoderPool *own = s_pool.load();
    return own ? *own : KTDecoderPool::sharedPool();
}

KTDecoderRequest requestFor(KTDecoderRequest::Kind kind, const QString &path)
{
    KTDecoderRequest request;
    request.kind = kind;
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
        break;
    case KTDecoderReply::Status::NoDecoder: {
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

KTDecoderReply rawReply(const KTRawDecoder::Image &image)
{
    KTDecoderReply reply;
    reply.values.insert(kJpeg, image.jpeg);
    reply.values.insert(kOrientation, image.orientation);
    reply.values.insert(kIsRaw, image.isRaw);
    reply.image = image.bitmap;
    return reply;
}

KTRawDecoder::Image rawImage(const KTDecoderReply &reply)
{
    KTRawDecoder::Image image;
    image.jpeg = reply.values.value(kJpeg).toByteArray();
    image.orientation = reply.values.value(kOrientation, 1).toInt();
    image.isRaw = reply.values.value(kIsRaw).toBool();
    image.bitmap = reply.image;
    return image;
}

} // namespace

QVariantMap KTDecoderCalls::properties(const QString &path)
{
    const std::optional<KTDecoderReply> reply = call(requestFor(KTDecoderRequest::Kind::Properties, path));
    return reply ? reply->values.value(kValue).toMap()
                 : KTImageProperties::propertiesAtPathInThisProcess(path);
}

KTImageFileCheck::Problem KTDecoderCalls::fileProblem(const QString &path, KTImageFileCheck::FileKind kind)
{
    KTDecoderRequest request = requestFor(KTDecoderRequest::Kind::FileProblem, path);
    request.arguments.insert(kKind, int(kind));
    const std::optional<KTDecoderReply> reply = call(request);
    if (!reply)
        return KTImageFileCheck::importedFileProblemInThisProcess(path, kind);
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
    return KTImageFileCheck::Problem(reply->values.value(kValue).toInt());
}

bool KTDecoderCalls::canRead(const QString &path)
{
    const std::optional<KTDecoderReply> reply = call(requestFor(KTDecoderRequest::Kind::CanRead, path));
    return reply ? reply->values.value(kValue).toBool() : KTPathImageReader(path).reader().canRead();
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
                              KTImageUtils::Transform transform)
{
    KTDecoderRequest request = requestFor(KTDecoderRequest::Kind::Decode, source.path());
    if (source.isInMemory()) {
        request.path = source.description();
        request.data = source.data();
        request.budget = KTDecodeBudget::forFileBytes(source.data().size());
    }
    request.budget.memoryBytes = KTDecodeMemory::ofPicture(
        source.isInMemory() ? KTImageBytes(source.data()) : KTImageBytes(source.path()), maxPixelSize,
        transform == KTImageUtils::Transform::Upright);
    if (maxPixelSize)
        request.arguments.insert(kMaxPixelSize, *maxPixelSize);
    request.arguments.insert(kUpright, transform == KTImageUtils::Transform::Upright);
    request.arguments.insert(kFallbackOrientation, source.fallbackOrientation());
    const std::optional<KTDecoderReply> reply = call(request);
    return reply ? reply->image : KTImageUtils::decodeInThisProcess(source, maxPixelSize, transform);
}

QVariantList KTDecoderCalls::autofocusInfo(const QString &path)
{
    const std::optional<KTDecoderReply> reply = call(requestFor(KTDecoderRequest::Kind::AutofocusInfo, path));
    return reply ? reply->values.value(kValue).toList() : KTAutofocusInfo::afInfoAtPathInThisProcess(path);
}

KTDecoderReply KTDecoderCalls::perform(const KTDecoderRequest &request)
{
    KTDecoderReply reply;
    const QString &path = request.path;
    switch (request.kind) {
    case KTDecoderRequest::Kind::Properties:
        reply.values.insert(kValue, KTImageProperties::propertiesAtPathInThisProcess(path));
        break;
    case KTDecoderRequest::Kind::FileProblem: {
        const auto kind = KTImageFileCheck::FileKind(request.arguments.value(kKind).toInt());
        reply.values.insert(kValue, int(KTImageFileCheck::importedFileProblemInThisProcess(path, kind)));
        break;
    }
    case KTDecoderRequest::Kind::CanRead:
        reply.values.insert(kValue, KTPathImageReader(path).reader().canRead());
        break;
    case KTDecoderRequest::Kind::RawPreview:
        reply = rawReply(KTRawDecoder::preview(path));
        break;
    case KTDecoderRequest::Kind::RawFullSize:
        reply = rawReply(KTRawDecoder::fullSize(path));
        break;
    case KTDecoderRequest::Kind::Decode: {
        KTImageSource source = request.data.isEmpty() ? KTImageSource::fromPath(path)
                                                      : KTImageSource::fromData(request.data, path);
        source.setFallbackOrientation(request.arguments.value(kFallbackOrientation, 1).toInt());
        const std::optional<double> maxPixelSize =
            request.arguments.contains(kMaxPixelSize)
                ? std::optional<double>(request.arguments.value(kMaxPixelSize).toDouble())
                : std::nullopt;
        reply.image = KTImageUtils::decodeInThisProcess(source, maxPixelSize,
                                                        request.arguments.value(kUpright).toBool()
                                                            ? KTImageUtils::Transform::Upright
                                                            : KTImageUtils::Transform::Stored);
        break;
    }
    case KTDecoderRequest::Kind::AutofocusInfo:
        reply.values.insert(kValue, KTAutofocusInfo::afInfoAtPathInThisProcess(path));
        break;
    }
    return reply;
}

void KTDecoderCalls::setPool(KTDecoderPool *pool)
{
    s_pool.store(pool);
}
