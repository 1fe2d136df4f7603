#include "KTPictureMemory.h"

#include <QDebug>

#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

/// The seals of a picture's memory file: its size can no longer change, so that a mapping of it
/// cannot lose its pages (a bus error) whatever the other process does after.
constexpr int kSizeSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

using Clock = std::chrono::steady_clock;

qint64 pageBytes()
{
    static const qint64 bytes = qint64(::sysconf(_SC_PAGESIZE));
    return bytes;
}

/// A new memory file of `bytes`, sealed against any change of its size; invalid after a log line.
KTFileDescriptor newMemoryFile(qint64 bytes)
{
    KTFileDescriptor fd(::memfd_create("vireoscope-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd.isValid()) {
        qWarning().noquote() << "Error: no shared memory for a decoded picture:" << std::strerror(errno);
        return {};
    }
    if (::ftruncate(fd.get(), off_t(bytes)) != 0) {
        qWarning().noquote() << "Error: no shared memory of" << bytes
                             << "bytes for a decoded picture:" << std::strerror(errno);
        return {};
    }
    if (::fcntl(fd.get(), F_ADD_SEALS, kSizeSeals) != 0) {
        qWarning().noquote() << "Error: cannot seal the shared memory of a decoded picture:"
                             << std::strerror(errno);
        return {};
    }
    return fd;
}

/// `length` bytes of `fd` mapped shared for writing, every page at once; null after a log line.
void *mapForWriting(int fd, size_t length)
{
    void *address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (address != MAP_FAILED)
        return address;
    qWarning().noquote() << "Error: cannot map the shared memory of a decoded picture:"
                         << std::strerror(errno);
    return nullptr;
}

/// Whether a picture of `bytes` goes into an offered file of `offered` bytes: one that holds it
/// without keeping much more than it from reuse while it is shown.
bool fitsOffered(qint64 offered, qint64 bytes)
{
    return bytes >= KTPictureMemory::kLeastPooledBytes && offered >= bytes &&
           offered <= bytes + bytes / 3 + pageBytes();
}

struct FreeFile
{
    KTPictureMemory::File file;
    Clock::time_point freed;
};

std::mutex s_freeLock;
/// The free files, the one freed last at the back.
std::vector<FreeFile> s_free;

/// Closes the free files kept past their time; under the lock.
void dropStaleFreeFiles()
{
    const Clock::time_point now = Clock::now();
    std::erase_if(s_free, [now](const FreeFile &free) {
        return now - free.freed > std::chrono::seconds(KTPictureMemory::kFreeFileSeconds);
    });
}

/// A picture mapped from a memory file in the application, unmapped with the last QImage that
/// shares its pixels; its file goes back to the pool then.
struct PictureMapping
{
    void *address = nullptr;
    size_t length = 0;
    KTPictureMemory::File file;
    KTDecodeMemoryBudget::Reservation memory;
};

void releasePicture(void *info)
{
    auto *mapping = static_cast<PictureMapping *>(info);
    ::munmap(mapping->address, mapping->length);
    KTPictureMemory::giveBack(std::move(mapping->file));
    mapping->memory.release();
    delete mapping;
}

} // namespace

KTPictureMemory::File KTPictureMemory::takeFree()
{
    const std::lock_guard lock(s_freeLock);
    dropStaleFreeFiles();
    if (s_free.empty())
        return {};
    File file = std::move(s_free.back().file);
    s_free.pop_back();
    return file;
}

void KTPictureMemory::giveBack(File file)
{
    if (!file.fd.isValid() || file.bytes < kLeastPooledBytes)
        return;
    const std::lock_guard lock(s_freeLock);
    dropStaleFreeFiles();
    s_free.push_back({std::move(file), Clock::now()});
    if (s_free.size() > size_t(kMostFreeFiles))
        s_free.erase(s_free.begin());
}

void KTPictureMemory::dropFree()
{
    const std::lock_guard lock(s_freeLock);
    s_free.clear();
}

int KTPictureMemory::freeCount()
{
    const std::lock_guard lock(s_freeLock);
    return int(s_free.size());
}

qint64 KTPictureMemory::sealedBytes(int fd)
{
    const int seals = ::fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & kSizeSeals) != kSizeSeals)
        return -1;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    return end < 0 ? -1 : qint64(end);
}

QImage KTPictureMemory::mapped(File file, int width, int height, qsizetype bytesPerLine,
                               QImage::Format format, KTDecodeMemoryBudget::Reservation memory)
{
    const size_t length = size_t(bytesPerLine) * size_t(height);
    // Copy on write: the application may paint into the picture. Its pages are mapped as they are
    // read: a picture shown at actual size is read only where it shows.
    void *address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, file.fd.get(), 0);
    if (address == MAP_FAILED) {
        qWarning().noquote() << "Error: cannot map a decoded picture:" << std::strerror(errno);
        return {};
    }
    auto *mapping = new PictureMapping{address, length, std::move(file), std::move(memory)};
    QImage image(static_cast<uchar *>(address), width, height, bytesPerLine, format, &releasePicture,
                 mapping);
    if (image.isNull())
        releasePicture(mapping);
    return image;
}

KTFileDescriptor KTPictureMemory::fileOfBytes(const QByteArray &bytes)
{
    KTFileDescriptor fd(::memfd_create("vireoscope-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    bool written = fd.isValid();
    for (qsizetype done = 0; written && done < bytes.size();) {
        const ssize_t n = ::write(fd.get(), bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += n > 0 ? n : 0;
    }
    if (!written || ::fcntl(fd.get(), F_ADD_SEALS, kSizeSeals | F_SEAL_WRITE) != 0) {
        qWarning().noquote() << "Error: no shared memory for" << bytes.size()
                             << "bytes to decode:" << std::strerror(errno);
        return {};
    }
    return fd;
}

/// The shared memory of a request's pictures in the decoder process.
struct KTPictureMemory::Session::State
{
    /// A picture newImage made in shared memory.
    struct Allocation
    {
        uchar *address = nullptr;
        size_t length = 0;
        /// False once the picture made in it is gone (unmapped by its QImage, on any thread).
        std::atomic<bool> isMapped{true};
        /// In the offered file; else in `fd`.
        bool inOfferedFile = false;
        KTFileDescriptor fd;
    };

    KTFileDescriptor offered;
    qint64 offeredBytes = 0;
    bool offeredUsed = false;
    std::mutex lock;
    std::vector<std::shared_ptr<Allocation>> allocations;

    /// `bytes` of shared memory for a new picture: the offered file when it fits, else a new one.
    std::shared_ptr<Allocation> allocate(qint64 bytes)
    {
        auto allocation = std::make_shared<Allocation>();
        allocation->length = size_t(bytes);
        int fd = -1;
        if (!offeredUsed && fitsOffered(offeredBytes, bytes)) {
            offeredUsed = true;
            allocation->inOfferedFile = true;
            fd = offered.get();
        } else {
            allocation->fd = newMemoryFile(bytes);
            fd = allocation->fd.get();
        }
        allocation->address = fd >= 0 ? static_cast<uchar *>(mapForWriting(fd, allocation->length)) : nullptr;
        if (!allocation->address)
            return nullptr;
        allocations.push_back(allocation);
        return allocation;
    }
};

namespace {

std::mutex s_sessionLock;
std::shared_ptr<KTPictureMemory::Session::State> s_session;

void releaseAllocation(void *info)
{
    auto *held = static_cast<std::shared_ptr<KTPictureMemory::Session::State::Allocation> *>(info);
    ::munmap((*held)->address, (*held)->length);
    (*held)->isMapped = false;
    delete held;
}

} // namespace

KTPictureMemory::Session::Session(KTFileDescriptor offered) : m_state(std::make_shared<State>())
{
    m_state->offeredBytes = offered.isValid() ? sealedBytes(offered.get()) : -1;
    if (m_state->offeredBytes > 0)
        m_state->offered = std::move(offered);
    const std::lock_guard lock(s_sessionLock);
    s_session = m_state;
}

KTPictureMemory::Session::~Session()
{
    const std::lock_guard lock(s_sessionLock);
    if (s_session == m_state)
        s_session.reset();
}

std::optional<KTPictureMemory::Placement> KTPictureMemory::Session::place(const QImage &image)
{
    const std::lock_guard lock(m_state->lock);
    const qint64 length = image.sizeInBytes();
    for (const std::shared_ptr<State::Allocation> &allocation : m_state->allocations) {
        if (allocation->isMapped && image.constBits() == allocation->address &&
            size_t(length) <= allocation->length) {
            Placement placement;
            placement.inOfferedFile = allocation->inOfferedFile;
            if (!placement.inOfferedFile)
                placement.fd = allocation->fd.duplicate();
            return placement;
        }
    }
    Placement placement;
    int fd = -1;
    if (!m_state->offeredUsed && fitsOffered(m_state->offeredBytes, length)) {
        m_state->offeredUsed = true;
        placement.inOfferedFile = true;
        fd = m_state->offered.get();
    } else {
        placement.fd = newMemoryFile(length);
        fd = placement.fd.get();
    }
    void *address = fd >= 0 ? mapForWriting(fd, size_t(length)) : nullptr;
    if (!address)
        return std::nullopt;
    std::memcpy(address, image.constBits(), size_t(length));
    ::munmap(address, size_t(length));
    return placement;
}

QImage KTPictureMemory::newImage(QSize size, QImage::Format format)
{
    std::shared_ptr<Session::State> session;
    {
        const std::lock_guard lock(s_sessionLock);
        session = s_session;
    }
    const int depth = format > QImage::Format_Invalid && format < QImage::NImageFormats
                          ? QImage::toPixelFormat(format).bitsPerPixel()
                          : 0;
    if (!session || size.isEmpty() || depth == 0)
        return QImage(size, format);
    // Rows of whole 32-bit words, as QImage lays them out.
    const qint64 bytesPerLine = (qint64(size.width()) * depth + 31) / 32 * 4;
    if (bytesPerLine > std::numeric_limits<qint64>::max() / size.height())
        return QImage(size, format);
    const qint64 bytes = bytesPerLine * size.height();
    if (bytes < kLeastPooledBytes)
        return QImage(size, format);
    std::shared_ptr<Session::State::Allocation> allocation;
    {
        const std::lock_guard lock(session->lock);
        allocation = session->allocate(bytes);
    }
    if (!allocation)
        return QImage(size, format);
    auto *held = new std::shared_ptr<Session::State::Allocation>(allocation);
    QImage image(allocation->address, size.width(), size.height(), qsizetype(bytesPerLine), format,
                 &releaseAllocation, held);
    if (image.isNull())
        releaseAllocation(held);
    return image;
}
