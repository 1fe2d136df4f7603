/*
 * Writes and reads test files through QFile, failing the running GoogleTest test on a failed open
 * or a short write. Builds and tears down a chain of nested folders with descriptor-relative
 * calls, so that no call is ever given the chain's full path.
 */
#include "KTTestFiles.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

QString KTFilesTest::write(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    writeFile(path, bytes);
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

KTDeepFolders::KTDeepFolders(const QString &parent, const QString &name, int levels)
    : m_name(QFile::encodeName(name)), m_expected(std::size_t(levels) + 1)
{
    int fd = ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY);
    while (fd >= 0) {
        m_folders.push_back(fd);
        // Stops once levels + 1 descriptors are held (the parent and each level), or when mkdirat
        // fails, which leaves made() false.
        if (m_folders.size() == m_expected || ::mkdirat(fd, m_name.constData(), 0755) != 0)
            break;
        fd = ::openat(fd, m_name.constData(), O_RDONLY | O_DIRECTORY);
    }
}

KTDeepFolders::~KTDeepFolders()
{
    // Goes from the deepest folder up, so each child is already empty when its parent removes it;
    // only a folder with a descriptor below it removes the name inside it.
    for (std::size_t i = m_folders.size(); i-- > 0;) {
        if (i + 1 < m_folders.size())
            ::unlinkat(m_folders[i], m_name.constData(), AT_REMOVEDIR);
        ::close(m_folders[i]);
    }
}
