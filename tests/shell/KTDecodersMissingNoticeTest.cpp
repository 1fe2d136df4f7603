#include "KTDecodersMissingNotice.h"

#include "KTDecodeFailure.h"
#include "KTDecoderCalls.h"
#include "KTDecoderPool.h"
#include "KTDecodingFixtures.h"
#include "KTImageUtils.h"
#include "KTTestFiles.h"
#include "KTTestSupport.h"

#include <gtest/gtest.h>

#include <future>

namespace {

class KTDecodersMissingNoticeTest : public KTFilesTest
{
};

} // namespace

// Without the decoder program, the first decode that needs it (on a background thread) is made in
// the application, and the window tells the user so, once, in plain words; a later decode tells
// nothing more. A notice made once the pool already knows tells it at once.
TEST_F(KTDecodersMissingNoticeTest, AMissingDecoderProgramIsToldInTheWindowOnce)
{
    KTDecoderPool missing(m_dir.filePath(QStringLiteral("vireoscope-decoder")), 1);
    KTDecoderCalls::setPool(&missing);
    const auto restore = qScopeGuard([] { KTDecoderCalls::setPool(nullptr); });
    const std::shared_ptr<KTScriptedAlertPresenter> alerts = KTScriptedAlertPresenter::install();
    KTDecodersMissingNotice notice(missing);
    drainMainQueue();
    EXPECT_TRUE(alerts->shown().empty());

    const QString path = write(QStringLiteral("picture.png"), makePng(makeQuadrantImage({40, 30})));
    const auto decodeInTheBackground = [&path] {
        return std::async(std::launch::async, [&path] { return KTImageUtils::imageFromPath(path).size(); })
            .get();
    };
    EXPECT_EQ(decodeInTheBackground(), QSize(40, 30));
    drainMainQueue();
    ASSERT_EQ(alerts->shown().size(), 1U);
    EXPECT_EQ(alerts->shown().front().messageText, KTDecodersMissingNotice::alert().messageText);
    EXPECT_TRUE(alerts->shown().front().informativeText.contains(QStringLiteral("not installed")));

    EXPECT_EQ(decodeInTheBackground(), QSize(40, 30));
    drainMainQueue();
    EXPECT_EQ(alerts->shown().size(), 1U);

    KTDecodersMissingNotice later(missing);
    drainMainQueue();
    EXPECT_EQ(alerts->shown().size(), 2U);
}
