/*
 * Adds this process's getrusage time to the decoder pool's count for its processes.
 */
#include "KTBenchCpu.h"

#include "KTDecoderPool.h"

#include <sys/resource.h>

double cpuSecondsOfEveryProcess()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Converts to seconds, so 2 s and 500000 µs give 2.5.
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime) + KTDecoderPool::sharedPool().cpuSecondsOfProcesses();
}
