#include "KTEndToEndTest.h"

#include "KTDecoderPool.h"
#include "KTDecodingFixtures.h"
#include "KTImageStorage.h"
#include "KTMainWindow.h"
#include "KTMainWindowController.h"
#include "KTTestDecoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <unistd.h>

namespace {

class KTQuitDuringImportEndsInTimeTest : public KTEndToEndTest
{
};

/// The processes this process started that are still there (ended but not yet reaped included).
QList<qint64> childProcesses()
{
    QList<qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isNumber = false;
        const qint64 pid = entry.toLongLong(&isNumber);
        if (!isNumber)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // The parent is the second field after the name in parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == qint64(::getpid()))
            children.append(pid);
    }
    return children;
}

} // namespace

// Ctrl+Q while the import's files are read by every decoder process, each busy with a decode that
// would go on until its wall-clock limit (the test decoder holds them): the decodes are given up at
// once, their processes killed, so the end of the program does not wait for them. When it has ended,
// no decoder process is left, and the session's store is at rest: its journal folded into it.
TEST_F(KTQuitDuringImportEndsInTimeTest, QuitDuringImportEndsInTimeWithEveryDecoderGone)
{
    qputenv("VIREOSCOPE_DECODER", KTTestDecoder::program().toLocal8Bit());
    qputenv(KTTestDecoder::kHoldVariable, "1");
    const QString card = folder(QStringLiteral("Card"));
    const int decoders = std::max(1, QThread::idealThreadCount());
    for (int i = 0; i < decoders + 4; ++i) {
        const QString path = QDir(card).filePath(
            QStringLiteral("%1-%2.png").arg(QLatin1String(KTTestDecoder::kHeldName)).arg(i));
        ASSERT_TRUE(writeFileBytes(path, makePng(makeQuadrantImage({96, 64}))));
    }
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(waitUntil([&] { return mainWindow().isImageSourcesWindowVisible(); }));
    ASSERT_NO_FATAL_FAILURE(addFoldersInSourcesWindow({card}));
    ASSERT_NO_FATAL_FAILURE(activateSourcesWindow());
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return KTDecoderPool::sharedPool().processIds().size() == decoders; }))
        << "the import's reads never held every decoder process";
    const QString journal = catalogue().storePath() + QStringLiteral("-wal");

    press(Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return seams->terminations() == 1; }))
        << "Ctrl+Q did not end the application";
    EXPECT_FALSE(window().isVisible()) << "the window stays while the application ends";
    // Gated, not timed: a held decode ends only when its process is killed, or at its wall-clock limit
    // (20 s of an optimised build, more in the others), which the end must not wait for.
    EXPECT_TRUE(endAsTheProgramDoes(std::chrono::seconds(10))) << "the end waited for the decodes";
    EXPECT_TRUE(KTDecoderPool::sharedPool().processIds().isEmpty());
    EXPECT_TRUE(childProcesses().isEmpty()) << "a decoder process outlived the end";
    EXPECT_EQ(QFileInfo(journal).size(), 0) << "the store's journal was not folded at quit";
    qunsetenv(KTTestDecoder::kHoldVariable);
}
