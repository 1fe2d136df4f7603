/*
 * Reads a child process's output pipe without blocking and turns its bytes into capped, sanitized
 * warning lines. read() splits chunks at newlines, carrying an unfinished line in m_partial across
 * calls. It cuts any line at kMostLineBytes and skips the rest until the next newline. logLine()
 * cleans each line with loggable() and counts it against kMostLines. newRequest() reports and
 * resets the overflow count, and finish() drains the pipe and flushes the last line.
 */
#include "KTDecoderOutput.h"

#include <QDebug>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

/// The most one read() takes before it lets its caller go on: a process that writes without end
/// costs its reader a bounded share of its time.
constexpr qint64 kMostBytesARead = 1024 * 1024;

} // namespace

KTDecoderOutput::KTDecoderOutput(KTFileDescriptor readEnd, qint64 pid) : m_fd(std::move(readEnd)), m_pid(pid)
{
    // Non-blocking, so read() returns at EAGAIN instead of waiting for a writer that is still
    // alive.
    if (m_fd.isValid())
        ::fcntl(m_fd.get(), F_SETFL, ::fcntl(m_fd.get(), F_GETFL) | O_NONBLOCK);
}

bool KTDecoderOutput::read()
{
    if (!m_fd.isValid())
        return false;
    char buffer[64 * 1024];
    // Stops after about 1 MiB even if more is waiting; the caller's next poll brings it back.
    for (qint64 taken = 0; taken < kMostBytesARead;) {
        const ssize_t n = ::read(m_fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        // Zero is end of file, when every writer has closed; other errors also end the pipe.
        if (n <= 0) {
            m_fd.reset();
            return false;
        }
        taken += n;
        for (const char *at = buffer, *end = buffer + n; at < end;) {
            const auto *newline = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)));
            const char *lineEnd = newline ? newline : end;
            if (!m_cutting) {
                // Example: a 1500-byte line in one chunk has room 1024, so 1024 bytes are kept and
                // logged and the other 476 are skipped. A line of exactly 1024 bytes is not cut.
                const qint64 room = kMostLineBytes - m_partial.size();
                m_partial.append(at, qsizetype(std::min<qint64>(room, lineEnd - at)));
                if (lineEnd - at > room) {
                    // A line past its most is logged as far as it goes; the rest of it is left out.
                    logLine(m_partial);
                    m_partial.clear();
                    m_cutting = true;
                }
            }
            // A newline ends both a whole line and a cut one, so the next line starts fresh.
            if (newline) {
                if (!m_cutting)
                    logLine(m_partial);
                m_partial.clear();
                m_cutting = false;
            }
            at = newline ? newline + 1 : end;
        }
    }
    return true;
}

void KTDecoderOutput::newRequest()
{
    if (m_leftOut > 0)
        qWarning().noquote() << QStringLiteral(
                                    "The decoder process %1 wrote %2 more lines, left out of the log")
                                    .arg(m_pid)
                                    .arg(m_leftOut);
    m_lines = 0;
    m_leftOut = 0;
}

void KTDecoderOutput::finish()
{
    // The process has ended: its end of the pipe is closed, and what it wrote is all there.
    while (read()) {
        // Loops while read() reports the pipe still open and poll says more is waiting right now.
        pollfd readable{m_fd.get(), POLLIN, 0};
        if (::poll(&readable, 1, 0) <= 0)
            break;
    }
    if (!m_partial.isEmpty() && !m_cutting)
        logLine(m_partial);
    m_partial.clear();
    m_cutting = false;
    newRequest();
}

void KTDecoderOutput::logLine(const QByteArray &bytes)
{
    const QString line = loggable(QString::fromUtf8(bytes), kMostLineBytes);
    // A line that sanitizes to nothing is neither logged nor counted.
    if (line.isEmpty())
        return;
    if (m_lines >= kMostLines) {
        ++m_leftOut;
        return;
    }
    ++m_lines;
    qWarning().noquote() << QStringLiteral("The decoder process %1 wrote: %2").arg(m_pid).arg(line);
}

QString KTDecoderOutput::loggable(QStringView text, qsizetype mostChars)
{
    QString line;
    line.reserve(std::min(text.size(), mostChars));
    // Works on code points, so a surrogate pair is one character. ESC and other C0 or C1 controls
    // are dropped: "\tab\x1b[1m" becomes "ab[1m" after trimming.
    for (const char32_t c : text.toUcs4()) {
        if (line.size() >= mostChars)
            break;
        switch (QChar::category(c)) {
        case QChar::Other_Control:
            if (c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')
                line.append(QLatin1Char(' '));
            break;
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            break;
        default:
            line.append(QChar::fromUcs4(c));
            break;
        }
    }
    return line.trimmed();
}
