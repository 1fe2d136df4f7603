#include "KTDataFolderLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char kHolderVariable[] = "VS_LOCK_HOLDER_FOLDER";

// This test program again, as a process that takes the lock of `folder`, says "locked" and waits
// to be killed.
bool startHolder(QProcess &holder, const QString &folder, pid_t *started)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kHolderVariable), folder);
    holder.setProcessEnvironment(environment);
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    holder.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    QByteArray said;
    while (!said.contains("locked\n") && holder.waitForReadyRead(60000))
        said += holder.readAllStandardOutput();
    const int at = said.indexOf("started ");
    if (at >= 0)
        *started = pid_t(said.mid(at + 8, said.indexOf('\n', at) - at - 8).toInt());
    return said.contains("locked\n");
}

} // namespace

// One process at a time holds a data folder: another finds it held and learns who holds it and
// how to reach it; the lock of a killed holder goes with it (not with a program the holder
// started, which lives on), and the next start takes the folder over.
TEST(KTDataFolderLockTest, StoreLockIsHeldAgainstAnotherProcessAndTakenOverFromAKilledOne)
{
    if (qEnvironmentVariableIsSet(kHolderVariable)) {
        KTDataFolderLock lock(qEnvironmentVariable(kHolderVariable));
        ASSERT_EQ(lock.tryLock(QStringLiteral("the holder's socket")), KTDataFolderLock::Result::Locked);
        // A program it starts the plain way (a file manager, an editor) gets every open file that
        // is not closed on exec, and outlives it.
        // Its end of a pipe closes on exec: the read below ends once the program has replaced
        // the copy of this process (which held every file of it until then).
        int execed[2];
        ASSERT_EQ(::pipe2(execed, O_CLOEXEC), 0);
        const pid_t started = ::fork();
        ASSERT_GE(started, 0);
        if (started == 0) {
            ::execlp("sleep", "sleep", "60", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(execed[1]);
        char byte;
        while (::read(execed[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::close(execed[0]);
        std::printf("started %d\n", int(started));
        std::printf("locked\n");
        std::fflush(stdout);
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data/app"));

    QProcess holder;
    pid_t started = 0;
    ASSERT_TRUE(startHolder(holder, folder, &started)) << holder.readAll().toStdString();
    ASSERT_GT(started, 0);
    const auto endStarted = qScopeGuard([started] { ::kill(started, SIGKILL); });
    KTDataFolderLock mine(folder);
    EXPECT_EQ(mine.tryLock(QStringLiteral("mine")), KTDataFolderLock::Result::HeldElsewhere);
    EXPECT_FALSE(mine.isLocked());
    ASSERT_TRUE(mine.holder().has_value());
    EXPECT_EQ(mine.holder()->pid, holder.processId());
    EXPECT_EQ(mine.holder()->contact, QStringLiteral("the holder's socket"));

    holder.kill();
    ASSERT_TRUE(holder.waitForFinished(60000));
    ASSERT_TRUE(QFile::exists(mine.filePath())) << "the killed holder's file stays behind";
    EXPECT_EQ(mine.tryLock(QStringLiteral("mine")), KTDataFolderLock::Result::Locked);
    EXPECT_TRUE(mine.isLocked());
}
