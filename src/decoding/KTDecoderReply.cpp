#include "KTDecoderReply.h"

#include <QColorSpace>
#include <QDataStream>
#include <QDebug>
#include <QIODevice>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;

/// A picture's pixels mapped from the memory file a decoder process filled; unmapped with the
/// last QImage that shares them.
struct Mapping
{
    void *address = nullptr;
    size_t length = 0;
};

void unmap(void *info)
{
    auto *mapping = static_cast<Mapping *>(info);
    ::munmap(mapping->address, mapping->length);
    delete mapping;
}

/// The seals of a picture's memory file: its size can no longer change, so that the application's
/// mapping of it cannot lose its pages (a bus error) whatever the decoder process does after.
constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

/// A new memory file holding `image`'s pixels as they are laid out; -1 after a log line.
int memoryFileOf(const QImage &image)
{
    const size_t length = size_t(image.sizeInBytes());
    const int fd = ::memfd_create("vireoscope-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        qWarning().noquote() << "Error: no shared memory for a decoded picture:" << std::strerror(errno);
        return -1;
    }
    if (::ftruncate(fd, off_t(length)) != 0) {
        qWarning().noquote() << "Error: no shared memory of" << length
                             << "bytes for a decoded picture:" << std::strerror(errno);
        ::close(fd);
        return -1;
    }
    void *address = ::mmap(nullptr, length, PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        qWarning().noquote() << "Error: cannot map the shared memory of a decoded picture:"
                             << std::strerror(errno);
        ::close(fd);
        return -1;
    }
    std::memcpy(address, image.constBits(), length);
    ::munmap(address, length);
    if (::fcntl(fd, F_ADD_SEALS, kSeals) != 0) {
        qWarning().noquote() << "Error: cannot seal the shared memory of a decoded picture:"
                             << std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

const QString KTDecoderReply::kLogKey = QStringLiteral("log");

void KTDecoderReply::replayLog() const
{
    for (const QVariant &entry : values.value(kLogKey).toList()) {
        const QVariantList line = entry.toList();
        const QString text = line.value(1).toString();
        switch (QtMsgType(line.value(0).toInt())) {
        case QtDebugMsg:
            qDebug().noquote() << text;
            break;
        case QtInfoMsg:
            qInfo().noquote() << text;
            break;
        case QtWarningMsg:
            qWarning().noquote() << text;
            break;
        case QtCriticalMsg:
        case QtFatalMsg:
            qCritical().noquote() << text;
            break;
        }
    }
}

QByteArray KTDecoderReply::encoded(int *fd) const
{
    *fd = image.isNull() ? -1 : memoryFileOf(image);
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << quint8(status) << values << bool(*fd >= 0);
    if (*fd >= 0) {
        out << qint32(image.width()) << qint32(image.height()) << qint64(image.bytesPerLine())
            << qint32(image.format()) << image.colorTable() << image.colorSpace().iccProfile();
    }
    return payload;
}

std::optional<KTDecoderReply> KTDecoderReply::decoded(const QByteArray &payload, int fd)
{
    struct Closer
    {
        int fd;
        ~Closer()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } closer{fd};

    QDataStream in(payload);
    in.setVersion(kStreamVersion);
    KTDecoderReply reply;
    quint8 status = 0;
    bool hasImage = false;
    in >> status >> reply.values >> hasImage;
    if (in.status() != QDataStream::Ok || status > quint8(Status::NoDecoder))
        return std::nullopt;
    reply.status = Status(status);
    if (!hasImage)
        return reply;

    qint32 width = 0, height = 0, format = 0;
    qint64 bytesPerLine = 0;
    QList<QRgb> colorTable;
    QByteArray iccProfile;
    in >> width >> height >> bytesPerLine >> format >> colorTable >> iccProfile;
    struct stat info = {};
    if (in.status() != QDataStream::Ok || fd < 0 || ::fstat(fd, &info) != 0 || width <= 0 || height <= 0 ||
        format <= QImage::Format_Invalid || format >= QImage::NImageFormats)
        return std::nullopt;
    const int seals = ::fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & kSeals) != kSeals) {
        qWarning() << "Error: a decoded picture came in memory whose size may still change; it is refused";
        return std::nullopt;
    }
    const QImage::Format imageFormat = QImage::Format(format);
    const qint64 leastBytesPerLine =
        (qint64(width) * QImage::toPixelFormat(imageFormat).bitsPerPixel() + 7) / 8;
    const qint64 length = bytesPerLine * height;
    if (bytesPerLine < leastBytesPerLine || bytesPerLine > (qint64(1) << 32) || length > qint64(info.st_size))
        return std::nullopt;
    // Copy on write: the application may paint into the picture; the decoder has let go of it.
    void *address = ::mmap(nullptr, size_t(length), PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    if (address == MAP_FAILED) {
        qWarning().noquote() << "Error: cannot map a decoded picture:" << std::strerror(errno);
        return std::nullopt;
    }
    auto *mapping = new Mapping{address, size_t(length)};
    reply.image = QImage(static_cast<uchar *>(address), width, height, qsizetype(bytesPerLine), imageFormat,
                         &unmap, mapping);
    if (reply.image.isNull()) {
        unmap(mapping);
        return std::nullopt;
    }
    if (!colorTable.isEmpty())
        reply.image.setColorTable(colorTable);
    if (!iccProfile.isEmpty())
        reply.image.setColorSpace(QColorSpace::fromIccProfile(iccProfile));
    return reply;
}
