#include "KTFileName.h"

#include "KTDetachedProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString named(const char *bytes)
{
    return KTFileName::decode(QByteArray(bytes));
}

} // namespace

// Every byte string has one form, and the form gives the very bytes back: valid UTF-8 as Qt holds
// it, each undecodable byte as a character of the byte range, a genuine character of that range as
// its bytes (never confused with the bytes it would stand for).
TEST(KTFileNameBytesTest, EveryByteStringRoundTrips)
{
    const struct
    {
        QByteArray bytes;
        bool plain;
        QString shown;
    } cases[] = {
        {"IMG_0001.JPG", true, "IMG_0001.JPG"},
        {"caf\xc3\xa9 \xf0\x9f\x93\xb7.jpg", true, QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x93\xb7.jpg")},
        {"caf\xe9.jpg", false, QStringLiteral("caf\uFFFD.jpg")},                // Latin-1
        {"\xc3(\xa0\xa1.jpg", false, QStringLiteral("\uFFFD(\uFFFD\uFFFD.jpg")},  // broken sequences
        {"over\xc0\xaflong", false, QStringLiteral("over\uFFFD\uFFFDlong")},       // overlong '/'
        {"sur\xed\xa0\x80rogate", false, QStringLiteral("sur\uFFFD\uFFFD\uFFFDrogate")},
        {"cut\xe2\x82", false, QStringLiteral("cut\uFFFD\uFFFD")},
        {"\xef\x9e\x80 range", false, QStringLiteral("\uFFFD\uFFFD\uFFFD range")}, // U+F780 itself
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        const QString path = KTFileName::decode(c.bytes);
        EXPECT_EQ(KTFileName::encode(path), c.bytes);
        EXPECT_EQ(KTFileName::isPlain(path), c.plain);
        EXPECT_EQ(KTFileName::displayName(path), c.shown);
        // The form survives UTF-8, as the catalogue's store keeps it.
        EXPECT_EQ(KTFileName::encode(QString::fromUtf8(path.toUtf8())), c.bytes);
        // URLs carry the bytes percent-encoded, and give them back.
        EXPECT_EQ(KTFileName::fromUrl(KTFileName::url(QStringLiteral("/card/") + path)), QStringLiteral("/card/") + path);
    }
    EXPECT_EQ(KTFileName::url(named("/a/caf\xe9.jpg")).toEncoded(), QByteArray("file:///a/caf%E9.jpg"));
    EXPECT_EQ(KTFileName::url(QStringLiteral("/a/b c.jpg")), QUrl::fromLocalFile(QStringLiteral("/a/b c.jpg")));
}

// A file named by bytes that are not UTF-8 is found, stated and read by its path; Qt's own
// conversion would look for U+FFFD instead.
TEST(KTFileNameBytesTest, FilesNamedByAnyBytesAreFoundAndRead)
{
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray bytes = folder + "/photo-\xe9\xff.jpg";
    const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "pixels", 6), 6);
    ::close(fd);

    const QString path = KTFileName::decode(bytes);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(KTFileName::exists(path));
    EXPECT_TRUE(KTFileName::isFile(path));
    EXPECT_FALSE(KTFileName::isDirectory(path));
    EXPECT_TRUE(KTFileName::isDirectory(KTFileName::decode(folder)));
    const std::unique_ptr<QIODevice> file = KTFileName::openForReading(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->readAll(), QByteArray("pixels"));
    EXPECT_FALSE(KTFileName::openForReading(path + QStringLiteral("x")));
    EXPECT_FALSE(KTFileName::exists(QString()));
}

// A relative path is made absolute against the current folder as the file system names it: one
// whose name is not UTF-8 (QDir::currentPath() turns its bytes into U+FFFD) still leads to its files.
TEST(KTFileNameBytesTest, RelativePathsAreAbsoluteAgainstTheCurrentFolderByItsBytes)
{
    QTemporaryDir dir;
    const QByteArray current = QFile::encodeName(dir.path()) + "/\xc9t\xe9";
    ASSERT_EQ(::mkdir(current.constData(), 0755), 0);
    const QString before = QDir::currentPath();
    ASSERT_EQ(::chdir(current.constData()), 0);
    const std::shared_ptr<void> back(nullptr, [before](void *) { QDir::setCurrent(before); });

    const struct
    {
        const char *path;
        QByteArray absolute;
    } rows[] = {
        {"caf\xe9.jpg", current + "/caf\xe9.jpg"},
        {"./Shoot/../caf\xe9.jpg", current + "/caf\xe9.jpg"},
        {"", current},
        {"/elsewhere/./x.jpg", "/elsewhere/x.jpg"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(KTFileName::encode(KTFileName::absolutePath(named(row.path))), row.absolute) << row.path;
}

// "Open with" and the e-mail route start programs detached: a path named by bytes that are not
// UTF-8 reaches the program as those bytes (Qt's QProcess would pass U+FFFD's UTF-8).
TEST(KTFileNameBytesTest, DetachedProgramsGetTheNameBytesAsTheyAre)
{
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    const QString photo = KTFileName::decode(folder + "/caf\xe9.jpg");
    const QString written = dir.filePath(QStringLiteral("argument"));
    ASSERT_TRUE(KTDetachedProcess::start(QStringLiteral("sh"),
                                         {QStringLiteral("-c"), QStringLiteral("printf %s \"$1\" > \"$2.part\" && mv \"$2.part\" \"$2\""),
                                          QStringLiteral("sh"), photo, written}));
    QDeadlineTimer deadline(30000);
    while (!QFile::exists(written) && !deadline.hasExpired())
        QThread::msleep(10);
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), folder + "/caf\xe9.jpg");
    EXPECT_FALSE(KTDetachedProcess::start(QStringLiteral("no-such-program-here"), {photo}));
}
