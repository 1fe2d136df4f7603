#pragma once

#include "KTFileDescriptor.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

/// What a decoder process writes on its standard output and error (KTDecoderPool): a pipe of the
/// application's, never the application's own streams, so that a decoder taken over by its file
/// can neither write into the application's log nor truncate or grow it. Its bytes are read as they
/// come (KTDecoderChannel's side input, and between requests by the pool), cut into lines of at
/// most kMostLineBytes bytes, stripped of control characters (loggable()) and logged as warnings
/// of that process, at most kMostLines of them between two calls of newRequest(): the rest is read
/// and counted, and the count logged once.
///
/// Threading: one thread at a time, the one that holds the process.
class KTDecoderOutput
{
public:
    static constexpr int kMostLines = 32;
    static constexpr qint64 kMostLineBytes = 1024;

    KTDecoderOutput() = default;
    /// Reads the pipe's end `readEnd` (made non-blocking here) of process `pid`.
    KTDecoderOutput(KTFileDescriptor readEnd, qint64 pid);

    /// The pipe's descriptor; -1 once its writers have closed it.
    int fd() const { return m_fd.get(); }

    /// Reads what the pipe holds now, without waiting, and logs its whole lines; false once every
    /// writer has closed the pipe (it is closed here then), or when there is no pipe.
    bool read();
    /// Logs the count of lines left out since the last call, and starts counting again: each
    /// request may log kMostLines lines.
    void newRequest();
    /// Reads what is left in the pipe of a process that has ended, and logs the last line even
    /// without its end of line.
    void finish();

    /// `text` as one line of a log: at most `mostChars` characters, line breaks and tabs made
    /// spaces, and every other control character (C0, DEL, C1, Unicode's format, line and
    /// paragraph separators: terminal escapes, bidirectional overrides) left out.
    static QString loggable(QStringView text, qsizetype mostChars);

private:
    void logLine(const QByteArray &bytes);

    KTFileDescriptor m_fd;
    qint64 m_pid = 0;
    QByteArray m_partial;
    /// The partial line passed its most bytes: the rest of it is left out.
    bool m_cutting = false;
    int m_lines = 0;
    qint64 m_leftOut = 0;
};
