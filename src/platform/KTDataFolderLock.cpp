#include "KTDataFolderLock.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The holder writes its name right after it takes the lock; a reader that comes in between
// waits this long for it.
constexpr int kHolderReadAttempts = 20;
constexpr std::chrono::milliseconds kHolderReadPause{25};

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

KTDataFolderLock::KTDataFolderLock(QString folder) : m_folder(std::move(folder)) {}

KTDataFolderLock::~KTDataFolderLock()
{
    unlock();
}

QString KTDataFolderLock::filePath() const
{
    return QDir(m_folder).filePath(QString::fromLatin1(kFileName));
}

KTDataFolderLock::Result KTDataFolderLock::tryLock(const QString &contact)
{
    if (isLocked())
        return Result::Locked;
    m_holder.reset();
    m_error.clear();
    if (!QDir().mkpath(m_folder)) {
        m_error = QStringLiteral("the folder %1 could not be made").arg(m_folder);
        return Result::Failed;
    }
    const QByteArray path = QFile::encodeName(filePath());
    // Close-on-exec: a program this one starts must not keep the folder once this one ends.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        m_error = QStringLiteral("%1: %2").arg(filePath(), systemError());
        return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        m_error = QStringLiteral("%1: %2").arg(filePath(), systemError());
        ::close(fd);
        if (!held)
            return Result::Failed;
        for (int attempt = 0; attempt < kHolderReadAttempts && !m_holder; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(kHolderReadPause);
            m_holder = readHolder();
        }
        return Result::HeldElsewhere;
    }
    m_fd = fd;
    QJsonObject holder{{QStringLiteral("pid"), qint64(::getpid())},
                       {QStringLiteral("host"), QSysInfo::machineHostName()},
                       {QStringLiteral("contact"), contact}};
    const QByteArray text = QJsonDocument(holder).toJson(QJsonDocument::Compact) + '\n';
    // What a killed holder wrote is replaced whole; a failed write only costs the hand-over.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.constData(), size_t(text.size()), 0) != text.size())
        m_error = QStringLiteral("%1: %2").arg(filePath(), systemError());
    return Result::Locked;
}

void KTDataFolderLock::unlock()
{
    if (m_fd < 0)
        return;
    // The file stays: removing it would let a start that opened it a moment ago lock a file that
    // no longer has the name, beside a new one that another start locks.
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

std::optional<KTDataFolderLock::Holder> KTDataFolderLock::readHolder() const
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.read(64 * 1024);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    Holder holder;
    holder.pid = object.value(QStringLiteral("pid")).toInteger();
    holder.hostName = object.value(QStringLiteral("host")).toString();
    holder.contact = object.value(QStringLiteral("contact")).toString();
    return holder;
}
