/*
 * Frames byte payloads on a stream socket as a header of two 32-bit words (magic number, payload
 * length) followed by the payload. Up to kMostDescriptors descriptors ride on the header's first
 * send. send() writes the header with sendmsg and finishes with plain send calls. receive() reads
 * the header with recvmsg, collecting descriptors, then checks magic and length and reads the
 * payload. Every wait goes through waitReadable(), which drains the side input named by
 * setSideInput() and asks keepWaiting before each poll.
 */
#include "KTDecoderChannel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint32_t kFrameMagic = 0x56534443; // "VSDC"

// Sent and read as raw bytes in host byte order, so both ends must share it; receive checks magic
// before it trusts length.
struct FrameHeader
{
    std::uint32_t magic = kFrameMagic;
    std::uint32_t length = 0;
};

} // namespace

KTDecoderChannel::KTDecoderChannel(int fd) : m_fd(fd) {}

KTDecoderChannel::~KTDecoderChannel()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool KTDecoderChannel::send(const QByteArray &payload, const std::vector<int> &fds)
{
    // A length above UINT32_MAX does not fit the header's field, and more descriptors than
    // kMostDescriptors do not fit the control buffer, which is sized for that most.
    if (m_fd < 0 || std::uint64_t(payload.size()) > UINT32_MAX || fds.size() > size_t(kMostDescriptors))
        return false;
    FrameHeader header;
    header.length = std::uint32_t(payload.size());
    iovec vector{&header, sizeof header};
    msghdr message = {};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMostDescriptors)] = {};
    if (!fds.empty()) {
        message.msg_control = control;
        // Only the space for the descriptors actually sent is claimed: one descriptor takes
        // CMSG_SPACE(sizeof(int)) of the buffer.
        message.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr *passed = CMSG_FIRSTHDR(&message);
        passed->cmsg_level = SOL_SOCKET;
        passed->cmsg_type = SCM_RIGHTS;
        passed->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(passed), fds.data(), sizeof(int) * fds.size());
    }
    ssize_t sent;
    do {
        sent = ::sendmsg(m_fd, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0)
        return false;
    // The descriptors went with the first byte; the rest of the header and the payload follow.
    const char *headerBytes = reinterpret_cast<const char *>(&header);
    // Resumes after whatever sendmsg took: if it sent 3 of the 8 header bytes, this sends the
    // other 5. A return of 0 fails instead of looping forever.
    for (size_t done = size_t(sent); done < sizeof header;) {
        const ssize_t n = ::send(m_fd, headerBytes + done, sizeof header - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    for (qsizetype done = 0; done < payload.size();) {
        const ssize_t n =
            ::send(m_fd, payload.constData() + done, size_t(payload.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

void KTDecoderChannel::setSideInput(int fd, std::function<bool()> read)
{
    m_sideFd = fd;
    m_readSide = std::move(read);
}

bool KTDecoderChannel::waitReadable(const std::function<bool()> &keepWaiting, int sliceMs, Result *stopped)
{
    pollfd watched[2] = {{m_fd, POLLIN, 0}, {m_sideFd, POLLIN, 0}};
    for (;;) {
        // Asked before every wait, not only after a quiet slice: a peer that sends a byte at a
        // time, each within the slice, would otherwise never be looked at.
        if (keepWaiting && !keepWaiting()) {
            *stopped = Result::Stopped;
            return false;
        }
        const nfds_t count = m_sideFd >= 0 ? 2 : 1;
        // With no keepWaiting, poll blocks; otherwise it wakes every sliceMs so keepWaiting is
        // asked again. A timeout or EINTR loops.
        const int ready = ::poll(watched, count, keepWaiting ? sliceMs : -1);
        if (ready < 0 && errno != EINTR) {
            *stopped = Result::Failed;
            return false;
        }
        // The side input is served even when the socket is ready too. Any revents, a hang-up
        // included, calls read; once it answers false, later polls watch only the socket.
        if (ready > 0 && count == 2 && watched[1].revents != 0 && !m_readSide())
            m_sideFd = -1;
        if (ready > 0 && watched[0].revents != 0)
            return true;
    }
}

bool KTDecoderChannel::hasUnreadBytes() const
{
    pollfd watched[2] = {{m_fd, POLLIN, 0}, {m_sideFd, POLLIN, 0}};
    const nfds_t count = m_sideFd >= 0 ? 2 : 1;
    return ::poll(watched, count, 0) > 0 &&
           ((watched[0].revents & POLLIN) != 0 || (count == 2 && (watched[1].revents & POLLIN) != 0));
}

KTDecoderChannel::Result KTDecoderChannel::receive(QByteArray *payload, std::vector<KTFileDescriptor> *fds,
                                                   qint64 mostBytes, const std::function<bool()> &keepWaiting,
                                                   int sliceMs)
{
    fds->clear();
    payload->clear();
    if (m_fd < 0)
        return Result::Failed;
    Result stopped = Result::Failed;
    // Drops descriptors taken so far, so a failed or stopped receive returns none; payload is left
    // as it is.
    const auto fail = [fds](Result result) {
        fds->clear();
        return result;
    };

    FrameHeader header;
    char *headerBytes = reinterpret_cast<char *>(&header);
    size_t got = 0;
    while (got < sizeof header) {
        if (!waitReadable(keepWaiting, sliceMs, &stopped))
            return fail(stopped);
        // Asks only for the header bytes still missing, so the payload is never read here.
        iovec vector{headerBytes + got, sizeof header - got};
        msghdr message = {};
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMostDescriptors)] = {};
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(m_fd, &message, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(errno == ECONNRESET ? Result::Closed : Result::Failed);
        if (n == 0)
            return fail(Result::Closed);
        for (cmsghdr *passed = CMSG_FIRSTHDR(&message); passed; passed = CMSG_NXTHDR(&message, passed)) {
            if (passed->cmsg_level != SOL_SOCKET || passed->cmsg_type != SCM_RIGHTS)
                continue;
            // Two ints give (CMSG_LEN(8) - CMSG_LEN(0)) / 4 = 2. Each descriptor is wrapped at
            // once; those past kMostDescriptors are not kept and leave with their wrapper.
            const size_t count = (passed->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int received = -1;
                std::memcpy(&received, CMSG_DATA(passed) + i * sizeof(int), sizeof(int));
                KTFileDescriptor owned(received);
                if (fds->size() < size_t(kMostDescriptors))
                    fds->push_back(std::move(owned));
            }
        }
        // Descriptors that did not fit the control buffer were closed by the kernel: the frame is
        // not one of ours.
        if (message.msg_flags & MSG_CTRUNC)
            return fail(Result::Failed);
        got += size_t(n);
    }
    // Judged before allocating: with mostBytes 1, as for a process's first frame, a header
    // claiming 2 bytes fails without resizing payload.
    if (header.magic != kFrameMagic || qint64(header.length) > mostBytes)
        return fail(Result::Failed);

    payload->resize(qsizetype(header.length));
    for (qsizetype done = 0; done < payload->size();) {
        if (!waitReadable(keepWaiting, sliceMs, &stopped))
            return fail(stopped);
        const ssize_t n = ::recv(m_fd, payload->data() + done, size_t(payload->size() - done), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(errno == ECONNRESET ? Result::Closed : Result::Failed);
        if (n == 0)
            return fail(Result::Closed);
        done += n;
    }
    return Result::Received;
}
