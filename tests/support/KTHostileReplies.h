#pragma once

#include "KTDecoderRequest.h"
#include "KTDecoderServer.h"

#include <functional>
#include <vector>

/// Replies no decoder of ours makes, as a decoder process that a file took over could send them:
/// deep nesting, lengths of -1, indexed pictures without their colour table, pictures larger than
/// asked in sparse memory, rows whose length overflows, descriptors of the wrong kind. For the
/// reply reader's tests, which feed each to it, and for the test decoder program, which answers a
/// file named kName followed by a case's number with that case's reply.
namespace KTHostileReplies {

inline constexpr const char *kName = "hostile-reply-";

struct Case
{
    const char *name;
    /// The request the reply answers (its kind, a thumbnail's size).
    KTDecoderRequest request;
    /// The reply's bytes and the descriptors beside it.
    std::function<KTDecoderServer::Frame()> reply;
};

/// Every case, each refused by the reply reader.
const std::vector<Case> &cases();

/// The case a test decoder answers for a file at `path`, or null.
const Case *caseForPath(const QString &path);

/// A RAW file's preview of 8192 x 8191 in 64-bit RGBA in a sparse memory file of 512 MiB, as a
/// decoder answered the previews of small TIFFs.
KTDecoderServer::Frame hugeRawPreview();

} // namespace KTHostileReplies
