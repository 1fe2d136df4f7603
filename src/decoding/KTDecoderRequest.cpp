/*
 * Turns a decoder request into fixed wire fields and reads them back in the same order: a common
 * head (kind, name, in-memory flag, attachments, budget), then the fields of its kind. The bytes
 * in memory never travel; only the flag saying a memory file goes beside the request.
 */
#include "KTDecoderRequest.h"

#include "KTWireReader.h"
#include "KTWireWriter.h"

QByteArray KTDecoderRequest::encoded(quint8 attachments) const
{
    KTWireWriter out;
    out.putU8(quint8(kind));
    out.putString(path);
    out.putBool(isInMemory());
    out.putU8(attachments);
    out.putDouble(budget.cpuSeconds);
    out.putDouble(budget.wallSeconds);
    out.putDouble(budget.memoryBytes);
    switch (kind) {
    case Kind::FileProblem:
        out.putU8(fileKind);
        break;
    case Kind::Decode:
        out.putBool(maxPixelSize.has_value());
        // The size is written even when there is none (as 0), so a Decode request always has the
        // same fields; the flag before it says whether to use it.
        out.putDouble(maxPixelSize.value_or(0));
        out.putBool(upright);
        out.putU8(quint8(fallbackOrientation));
        out.putBool(displayColours);
        out.putBytes(displayProfile);
        break;
    case Kind::CmykTable:
        out.putI64(sourceProfileBytes);
        break;
    default:
        break;
    }
    return out.bytes();
}

std::optional<KTDecoderRequest> KTDecoderRequest::decoded(const QByteArray &payload, bool *inMemory,
                                                          quint8 *attachments)
{
    KTWireReader in(payload);
    KTDecoderRequest request;
    request.kind =
        Kind(in.within(in.u8(), qint64(Kind::Properties), qint64(Kind::CmykTable), "the request's kind"));
    request.path = in.string(kMostNameBytes);
    *inMemory = in.boolean();
    *attachments = quint8(in.within(in.u8(), 0, TheFile | OfferedPictureFile, "the request's attachments"));
    request.budget.cpuSeconds = in.real();
    request.budget.wallSeconds = in.real();
    request.budget.memoryBytes = in.real();
    switch (request.kind) {
    case Kind::FileProblem:
        request.fileKind = in.u8();
        break;
    case Kind::Decode: {
        const bool scaled = in.boolean();
        const double maxPixelSize = in.real();
        // Both fields are read either way, as encoded() writes both.
        if (scaled)
            request.maxPixelSize = maxPixelSize;
        request.upright = in.boolean();
        request.fallbackOrientation = int(in.within(in.u8(), 1, 8, "the fallback orientation"));
        request.displayColours = in.boolean();
        request.displayProfile = in.bytes(kMostDisplayProfileBytes);
        break;
    }
    case Kind::CmykTable:
        request.sourceProfileBytes = in.within(in.i64(), 1, kMostProfileBytes, "the CMYK profile's length");
        break;
    default:
        break;
    }
    // The request is returned only when the reader's finish() accepts everything read.
    if (!in.finish())
        return std::nullopt;
    return request;
}
