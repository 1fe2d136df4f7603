/*
 * Reads memory figures in kilobytes from /proc/<pid>/status for this process and each live decoder
 * process, and converts them to megabytes. A detached thread keeps the largest combined resident
 * figure it samples in s_sampledPeak. sampledPeakMegabytes later reads that value.
 */
#include "KTBenchMemory.h"

#include "KTDecoderPool.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <chrono>
#include <thread>

namespace {

/// The value of a "Vm...:" or "Rss...:" line of /proc/<pid>/status, in megabytes; 0 when it
/// cannot be read.
double statusMegabytes(const QString &process, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The first word after the field name is the kilobyte count, so "VmRSS:   20480 kB" gives
        // 20480 / 1024 = 20 MB.
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

/// The sum over the live decoder processes of `private`.
template <typename Private> double decodersMegabytes(Private memory)
{
    double sum = 0;
    for (const qint64 pid : KTDecoderPool::sharedPool().processIds())
        sum += std::max(0.0, memory(QString::number(pid)));
    return sum;
}

std::atomic<double> s_sampledPeak{0};

} // namespace

void startSamplingEveryProcess()
{
    static std::once_flag s_started;
    // call_once starts one sampling thread at most. Because it is detached, it samples until the
    // program exits.
    std::call_once(s_started, [] {
        std::thread([] {
            for (;;) {
                const double now = residentMegabytes();
                double peak = s_sampledPeak.load();
                // On failure compare_exchange_weak reloads peak, so the loop stops once the stored
                // peak is at least now.
                while (now > peak && !s_sampledPeak.compare_exchange_weak(peak, now)) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }).detach();
    });
}

double sampledPeakMegabytes()
{
    // Sampling every 5 ms can miss a spike, so this process's own VmHWM sets the floor.
    return std::max(s_sampledPeak.load(), ownPeakResidentMegabytes());
}

double peakResidentMegabytes()
{
    return ownPeakResidentMegabytes() + decodersMegabytes([](const QString &pid) {
               return statusMegabytes(pid, "VmHWM:") - statusMegabytes(pid, "RssFile:");
           }) +
           double(KTDecoderPool::sharedPool().peakResidentBytesOfEndedProcesses()) / (1024.0 * 1024.0);
}

double residentMegabytes()
{
    return statusMegabytes(QStringLiteral("self"), "VmRSS:") + decodersMegabytes([](const QString &pid) {
               return statusMegabytes(pid, "VmRSS:") - statusMegabytes(pid, "RssFile:");
           });
}

double ownResidentMegabytes()
{
    return statusMegabytes(QStringLiteral("self"), "VmRSS:");
}

int liveDecoderProcesses()
{
    return int(KTDecoderPool::sharedPool().processIds().size());
}

double ownPeakResidentMegabytes()
{
    return statusMegabytes(QStringLiteral("self"), "VmHWM:");
}
