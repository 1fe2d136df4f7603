#include "KTDecodeBudget.h"

#include "KTDecodeMemory.h"
#include "KTFileName.h"
#include "KTImageFileCheck.h"

#include <sys/stat.h>

#include <algorithm>

namespace {

// A sanitized or unoptimised build runs our decoding loops (scaling, a GIF's LZW, the JPEG
// decoder's own loops) up to ten times slower.
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
constexpr double kBuildTimeScale = 8.0;
#else
constexpr double kBuildTimeScale = 1.0;
#endif

// The wall time of a decode: this many times its processor time, and at least this many seconds.
constexpr double kWallPerCpuSecond = 10.0;
constexpr double kLeastWallSeconds = 20.0;

} // namespace

KTDecodeBudget KTDecodeBudget::forFileBytes(qint64 fileBytes)
{
    const double megabytes = double(std::max<qint64>(fileBytes, 0)) / double(kSmallFileBytes);
    KTDecodeBudget budget;
    budget.cpuSeconds = std::clamp(megabytes, kLeastCpuSeconds, kMostCpuSeconds) * buildTimeScale();
    budget.wallSeconds = wallSecondsFor(budget.cpuSeconds);
    budget.memoryBytes = KTImageFileCheck::decodeLimitBytes(fileBytes);
    return budget;
}

KTDecodeBudget KTDecodeBudget::forPath(const QString &path, Read read)
{
    struct stat info = {};
    const qint64 fileBytes = KTFileName::stat(path, &info) ? qint64(info.st_size) : 0;
    KTDecodeBudget budget = forFileBytes(fileBytes);
    switch (read) {
    case Read::Headers:
        budget.memoryBytes = KTDecodeMemory::ofHeaders(fileBytes);
        break;
    case Read::RawPreview:
        budget.memoryBytes = KTDecodeMemory::ofRawPreview(fileBytes);
        break;
    case Read::RawDevelopment:
        budget.memoryBytes = KTDecodeMemory::ofRawDevelopment(fileBytes);
        break;
    }
    return budget;
}

double KTDecodeBudget::buildTimeScale()
{
    return kBuildTimeScale;
}

double KTDecodeBudget::wallSecondsFor(double cpuSeconds)
{
    return std::max(cpuSeconds * kWallPerCpuSecond, kLeastWallSeconds * buildTimeScale());
}
