#pragma once

#include "KTFileDescriptor.h"

#include <QIODevice>

/// A file open for reading as a QIODevice that reads at a position of its own (pread), so that
/// devices over the same open file (copies of the descriptor of a file handed to the process,
/// KTHandedFile, which share one file offset) never move each other. Random access; its size is
/// the file's when it is asked.
///
/// Threading: as a QIODevice; one thread at a time.
class KTFileDevice : public QIODevice
{
public:
    /// Takes `fd` and opens the device for reading.
    explicit KTFileDevice(KTFileDescriptor fd);

    bool isSequential() const override { return false; }
    qint64 size() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    KTFileDescriptor m_fd;
};
