#include "KTMappedFileGuard.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

// A mapped file that another program cuts short under a read reads zeros past its new end and
// the guard says so, where the read would end the process with a bus error; the part still in
// the file reads as it is. A guard made afterwards over the same mapping starts without it.
TEST(KTMappedFileGuardTest, AFileCutShortUnderAGuardedReadReadsZerosAndIsTold)
{
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("photo.tif")).toLocal8Bit();
    const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t length = 3 * page;
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const QByteArray bytes(qsizetype(length), 'x');
    ASSERT_EQ(::write(fd, bytes.constData(), length), ssize_t(length));
    void *mapped = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    const auto *data = static_cast<const volatile char *>(mapped);
    {
        KTMappedFileGuard guard(mapped, length);
        ASSERT_TRUE(guard.isGuarding());
        EXPECT_EQ(data[2 * page + 10], 'x');
        EXPECT_FALSE(guard.hasFaulted());

        ASSERT_EQ(::ftruncate(fd, off_t(page / 2)), 0);
        EXPECT_EQ(data[2 * page + 10], 0);
        EXPECT_TRUE(guard.hasFaulted());
        EXPECT_EQ(data[10], 'x');
    }
    KTMappedFileGuard next(mapped, length);
    EXPECT_FALSE(next.hasFaulted());
    ::munmap(mapped, length);
    ::close(fd);
}
