#include "KTDecoderReply.h"

#include "KTDecodeFailure.h"
#include "KTDecoderCalls.h"
#include "KTDecoderChannel.h"
#include "KTDecoderPool.h"
#include "KTHostileReplies.h"
#include "KTImageFileCheck.h"
#include "KTDecodingFixtures.h"
#include "KTImageSource.h"
#include "KTImageUtils.h"
#include "KTTestDecoder.h"
#include "KTTestFiles.h"
#include "KTTestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace {

/// Makes in the application the read a hostile reply answers, through the decoder processes;
/// whether it came back empty.
bool cameBackEmpty(const KTDecoderRequest &request, const QString &path)
{
    switch (request.kind) {
    case KTDecoderRequest::Kind::Properties:
        return KTDecoderCalls::properties(path).isEmpty();
    case KTDecoderRequest::Kind::FileProblem:
        return KTDecoderCalls::fileProblem(path, KTImageFileCheck::FileKind::Image) ==
               KTImageFileCheck::Problem::DecoderFailed;
    case KTDecoderRequest::Kind::CanRead:
        return !KTDecoderCalls::canRead(path);
    case KTDecoderRequest::Kind::RawPreview:
        return KTDecoderCalls::rawPreview(path).jpeg.isEmpty();
    case KTDecoderRequest::Kind::RawFullSize:
        return KTDecoderCalls::rawFullSize(path).bitmap.isNull();
    case KTDecoderRequest::Kind::Decode:
        return KTDecoderCalls::decode(KTImageSource::fromPath(path), request.maxPixelSize,
                                      KTImageUtils::Transform::Upright)
            .isNull();
    case KTDecoderRequest::Kind::AutofocusInfo:
        return KTDecoderCalls::autofocusInfo(path).isEmpty();
    case KTDecoderRequest::Kind::CmykTable:
        // The request carries its profiles, not the file; the path names them.
        return KTDecoderCalls::cmykTable(QByteArray(200, 'x'), {}, path, nullptr).isNull();
    }
    return false;
}

class KTDecoderReplyTest : public KTFilesTest
{
};

} // namespace

// Every hostile reply (KTHostileReplies: nesting 40,000 deep, a length of -1, a value of a type no
// reply holds, an indexed picture without its table or past it, a picture of 20000 x 20000 in
// sparse memory for a thumbnail, a whole one past its file's decoding limit, rows whose length
// overflows, a memory file unsealed, too small, missing or unnamed, log lines past their bounds,
// and more) is refused by the reply reader, which says why and crashes on none. Sent by a decoder
// process, each costs its file only: the read comes back empty, the file is told "its decoder
// failed", and the next file decodes.
TEST_F(KTDecoderReplyTest, HostileReplyIsRefusedAndItsFileToldItsDecoderFailed)
{
    const std::vector<KTHostileReplies::Case> &cases = KTHostileReplies::cases();
    for (const KTHostileReplies::Case &c : cases) {
        SCOPED_TRACE(c.name);
        KTDecoderServer::Frame frame = c.reply();
        KTPictureMemory::File offered;
        QString refusal;
        EXPECT_FALSE(
            KTDecoderReply::decoded(frame.payload, std::move(frame.fds), c.request, 1024, offered, &refusal));
        EXPECT_FALSE(refusal.isEmpty());
    }

    KTTestDecoder::Scope decoders(1);
    const QByteArray picture = makePng(makeQuadrantImage({40, 30}));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QString path =
            write(QStringLiteral("%1%2.png").arg(QLatin1String(KTHostileReplies::kName)).arg(i), picture);
        KTLogCapture log;
        KTDecodeFailure failure;
        EXPECT_TRUE(cameBackEmpty(cases[i].request, path));
        // A CMYK profile's table refused costs its photo the profile only.
        EXPECT_EQ(failure.problem(), cases[i].request.kind == KTDecoderRequest::Kind::CmykTable
                                         ? KTImageFileCheck::Problem::None
                                         : KTImageFileCheck::Problem::DecoderFailed);
        EXPECT_TRUE(log.contains(QStringLiteral("refused")));
    }
    const QString good = write(QStringLiteral("good.png"), picture);
    EXPECT_EQ(KTImageUtils::imageFromPath(good).size(), QSize(40, 30));
}

// A frame that declares 900 MB is refused from its header, before anything is allocated for it;
// sent by a decoder process, it costs its file only.
TEST_F(KTDecoderReplyTest, HostileReplyOfAFrameOf900MegabytesIsRefusedFromItsHeader)
{
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    KTDecoderChannel application(sockets[0]);
    const std::uint32_t header[] = {0x56534443u, 900u * 1024 * 1024};
    ASSERT_EQ(::write(sockets[1], header, sizeof header), ssize_t(sizeof header));
    ASSERT_EQ(::write(sockets[1], "pixels", 6), 6);
    {
        const KTLargestAllocation largest;
        QByteArray payload;
        std::vector<KTFileDescriptor> fds;
        EXPECT_EQ(application.receive(&payload, &fds, KTDecoderReply::kMostBytes),
                  KTDecoderChannel::Result::Failed);
        EXPECT_LT(largest.largest().value_or(0), 1024U * 1024);
    }
    ::close(sockets[1]);

    KTTestDecoder::Scope decoders(1);
    const QByteArray picture = makePng(makeQuadrantImage({40, 30}));
    const QString lying =
        write(QLatin1String(KTTestDecoder::kLyingFrameName) + QStringLiteral(".png"), picture);
    KTLogCapture log;
    {
        KTDecodeFailure failure;
        EXPECT_TRUE(KTImageUtils::imageFromPath(lying).isNull());
        EXPECT_EQ(failure.problem(), KTImageFileCheck::Problem::DecoderFailed);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("frame that is refused")));
    EXPECT_EQ(KTImageUtils::imageFromPath(write(QStringLiteral("good.png"), picture)).size(), QSize(40, 30));
}
