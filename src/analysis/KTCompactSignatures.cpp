/*
 * Keeps one search run's signatures packed for the all-pairs comparison and decides which pairs
 * are similar. The constructor sizes a 64-byte-aligned pixel array and per-block channel sums.
 * store() fills one slot, then setOrder() fixes the positions, then compare() splits the positions
 * into chunks of eight rows on the global concurrent queue. For each pair a row first takes the
 * time verdict, then isSimilar() turns the weakening factor into an integer bound found by
 * bisection. It rejects the pair by the block-sum lower bound when it can, and otherwise takes
 * exact sums of absolute differences with an early exit. A Thresholds object local to each chunk
 * caches that integer bound for the last factor seen.
 */
#include "KTCompactSignatures.h"

#include "KTConcurrentQueue.h"
#include "KTSignatureComparison.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Set on x86 builds only, where the SSE2 and AVX2 variants below are compiled.
#define VS_HAVE_X86_SAD 1
#endif

namespace {

// Each slot's stride is rounded up to this, so every slot starts aligned: side 5 gives 4*25 = 100
// bytes, rounded to a stride of 128.
constexpr std::size_t kAlignment = 64;
// Eight bands per axis give 64 blocks of three channel sums, 192 values per slot, outside zone
// mode.
constexpr int kPrefilterBands = 8;
// Also sizes the fixed `finished` and `earlierEnds` arrays in compare(), so a chunk may never hold
// more rows than this.
constexpr std::size_t kRowsPerChunk = 8;
// Negative, so no sum of absolute differences (always at least 0) can pass it.
constexpr int64_t kNeverSimilar = -1;

// Sum of absolute byte differences over n bytes. Alpha bytes are zero in both arrays, so this is
// the sum of the three colour differences of every pixel. All variants give the same integer.
uint64_t sadScalar(const uint8_t *a, const uint8_t *b, std::size_t n)
{
    uint64_t sum = 0;
    for (std::size_t k = 0; k < n; ++k)
        sum += uint64_t(std::abs(int(a[k]) - int(b[k])));
    return sum;
}

#ifdef VS_HAVE_X86_SAD
// _mm_sad_epu8 leaves two 64-bit partial sums for every 16 bytes; the tail of fewer than 16 bytes
// goes to the scalar loop. Loads are unaligned, so block offsets inside a row need not be aligned.
uint64_t sadSSE2(const uint8_t *a, const uint8_t *b, std::size_t n)
{
    __m128i acc = _mm_setzero_si128();
    std::size_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + k));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + k));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(va, vb));
    }
    uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes), acc);
    return lanes[0] + lanes[1] + sadScalar(a + k, b + k, n - k);
}

// The target attribute compiles AVX2 code without a global flag; chooseSad() hands it out only
// when the CPU reports AVX2. Tails under 32 bytes fall to SSE2, then to scalar.
__attribute__((target("avx2"))) uint64_t sadAVX2(const uint8_t *a, const uint8_t *b, std::size_t n)
{
    __m256i acc = _mm256_setzero_si256();
    std::size_t k = 0;
    for (; k + 32 <= n; k += 32) {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + k));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + k));
        acc = _mm256_add_epi64(acc, _mm256_sad_epu8(va, vb));
    }
    uint64_t lanes[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(lanes), acc);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3] + sadSSE2(a + k, b + k, n - k);
}
#endif

using SadFunction = uint64_t (*)(const uint8_t *, const uint8_t *, std::size_t);

SadFunction chooseSad()
{
#ifdef VS_HAVE_X86_SAD
    if (__builtin_cpu_supports("avx2"))
        return sadAVX2;
    return sadSSE2;
#else
    return sadScalar;
#endif
}

// Picked once during static initialisation and shared by every comparison.
const SadFunction sad = chooseSad();

// The largest sum for which `passes` holds, or kNeverSimilar when it fails at 0. `passes` falls
// from true to false once as the sum grows (the rules are monotone), so a bisection finds it.
template <typename Predicate> int64_t largestPassingSum(uint64_t maximum, Predicate passes)
{
    // If even identical thumbnails fail, no pair can pass under this factor.
    if (!passes(0))
        return kNeverSimilar;
    if (passes(maximum))
        return int64_t(maximum);
    uint64_t low = 0;
    uint64_t high = maximum;
    // Invariant: passes(low) holds and passes(high) fails. With maximum 100 and a rule passing up
    // to 37, the middles tried are 50, 25, 37, 43, 40 and 38, and the result is 37.
    while (high - low > 1) {
        const uint64_t middle = low + (high - low) / 2;
        (passes(middle) ? low : high) = middle;
    }
    return int64_t(low);
}

// Negative shot times mark undated photos; the constructor fills -1 until store() runs.
bool isDated(double shotTime)
{
    return shotTime >= 0.0;
}

} // namespace

// The integer thresholds of the rules, remembered for the last weakening factor seen; without
// weakening points every pair has the factor 1.
struct KTCompactSignatures::Thresholds
{
    // NaN never compares equal, so the first isSimilar() call on a fresh Thresholds always
    // computes maxSum.
    float factor = std::numeric_limits<float>::quiet_NaN();
    int64_t maxSum = kNeverSimilar;
};

// The side is clamped to 1..kMaxImageSize, so every buffer size below is non-zero and bounded.
KTCompactSignatures::KTCompactSignatures(const KTSearchSettings &settings, std::size_t capacity)
    : m_settings(settings), m_side(std::clamp(settings.imageSize, 1, KTSearchSettings::kMaxImageSize)),
      m_capacity(capacity)
{
    const std::size_t bytes = 4 * std::size_t(m_side) * std::size_t(m_side);
    m_stride = (bytes + kAlignment - 1) / kAlignment * kAlignment;
    m_pixels =
        static_cast<uint8_t *>(std::aligned_alloc(kAlignment, std::max<std::size_t>(1, capacity) * m_stride));
    if (m_settings.isUseZone) {
        const auto zones = KTSimilarityRules::zoneGeometry(m_side, m_settings);
        // Three bands per axis, nine blocks; each of the four zones is a 2x2 group of them.
        m_bandEdges = {0, zones.offset, zones.zoneSide, zones.offset + zones.zoneSide};
    } else {
        // Integer division spreads any remainder: side 20 gives edges 0, 2, 5, 7, 10, 12, 15, 17,
        // 20.
        for (int k = 0; k <= kPrefilterBands; ++k)
            m_bandEdges.push_back(k * m_side / kPrefilterBands);
    }
    const std::size_t bands = m_bandEdges.size() - 1;
    // Three channel sums per block: 27 values in zone mode, 192 otherwise.
    m_blockValues = bands * bands * 3;
    m_blockSums.assign(capacity * m_blockValues, 0);
    m_shotTimes.assign(capacity, -1.0);
    m_exposureTimes.assign(capacity, -1.0);
}

KTCompactSignatures::~KTCompactSignatures()
{
    std::free(m_pixels);
}

void KTCompactSignatures::store(std::size_t slot, const KTImageSignature &signature)
{
    uint8_t *target = m_pixels + slot * m_stride;
    const std::size_t pixelCount = std::size_t(m_side) * std::size_t(m_side);
    std::memcpy(target, signature.pixels, 4 * pixelCount);
    // With alpha zeroed in every slot, a sum over all four bytes of each pixel equals the sum of
    // its colour differences.
    for (std::size_t p = 0; p < pixelCount; ++p)
        target[4 * p + 3] = 0;

    const std::size_t bands = m_bandEdges.size() - 1;
    int32_t *sums = m_blockSums.data() + slot * m_blockValues;
    // Cleared first, so storing into a slot again replaces its sums rather than adding to them.
    std::fill(sums, sums + m_blockValues, 0);
    for (std::size_t by = 0; by < bands; ++by) {
        // Every pixel lies in exactly one block, and int32 holds a channel total up to
        // 128*128*255.
        for (int y = m_bandEdges[by]; y < m_bandEdges[by + 1]; ++y) {
            for (std::size_t bx = 0; bx < bands; ++bx) {
                int32_t *block = sums + (by * bands + bx) * 3;
                for (int x = m_bandEdges[bx]; x < m_bandEdges[bx + 1]; ++x) {
                    const uint8_t *pixel = target + 4 * (std::size_t(y) * m_side + x);
                    block[0] += pixel[0];
                    block[1] += pixel[1];
                    block[2] += pixel[2];
                }
            }
        }
    }
    m_shotTimes[slot] = signature.shotTime;
    m_exposureTimes[slot] = signature.exposureTime;
}

void KTCompactSignatures::setOrder(std::vector<uint32_t> order)
{
    m_order = std::move(order);
}

std::size_t KTCompactSignatures::memoryBytes() const
{
    // Counts the pixels of every slot of the capacity, not only those stored.
    return m_capacity * m_stride + m_blockSums.size() * sizeof(int32_t) +
           (m_shotTimes.size() + m_exposureTimes.size()) * sizeof(double) + m_order.size() * sizeof(uint32_t);
}

bool KTCompactSignatures::isSimilar(uint32_t slotA, uint32_t slotB, float factor, Thresholds &thresholds,
                                    Prefilter prefilter) const
{
    return isSimilar(slotA, slotB, factor, thresholds, prefilter, m_settings);
}

bool KTCompactSignatures::sharesSignatures(const KTSearchSettings &a, const KTSearchSettings &b)
{
    // A colour sensitivity of 100 counts the same as colour switched off.
    const bool colour = a.isUseColor && a.colorSensitivity != 100.0;
    const bool otherColour = b.isUseColor && b.colorSensitivity != 100.0;
    return a.imageSize == b.imageSize && a.isUseHistEq == b.isUseHistEq &&
           a.isUseContrastScretching == b.isUseContrastScretching && a.isUseBlur == b.isUseBlur &&
           (!a.isUseBlur || a.clampedBlurSide() == b.clampedBlurSide()) && colour == otherColour &&
           (!colour || a.colorSensitivity == b.colorSensitivity) && a.isUseZone == b.isUseZone &&
           (!a.isUseZone || a.zoneSensitivity == b.zoneSensitivity);
}

bool KTCompactSignatures::isSimilarPair(uint32_t a, uint32_t b, const KTSearchSettings &settings,
                                        double timeRange) const
{
    // Positions reach slots through the order, so setOrder() must have run.
    const uint32_t slotA = m_order[a], slotB = m_order[b];
    const auto verdict =
        KTSimilarityRules::timeVerdict(settings, m_shotTimes[slotA], m_exposureTimes[slotA],
                                       m_shotTimes[slotB], m_exposureTimes[slotB], timeRange);
    if (verdict.refused)
        return false;
    // A fresh Thresholds each call means the bisection runs for every pair checked this way.
    Thresholds thresholds;
    return isSimilar(slotA, slotB, verdict.factor, thresholds, Prefilter::Off, settings);
}

bool KTCompactSignatures::isSimilar(uint32_t slotA, uint32_t slotB, float factor, Thresholds &thresholds,
                                    Prefilter prefilter, const KTSearchSettings &settings) const
{
    const int side = m_side;
    // The bisection runs only when the factor changes; within a chunk, pairs with the same factor
    // reuse it.
    if (!(thresholds.factor == factor)) {
        thresholds.factor = factor;
        if (settings.isUseZone) {
            const auto zones = KTSimilarityRules::zoneGeometry(side, settings);
            const float threshold = KTSimilarityRules::zoneThreshold(factor, settings);
            // 765 = 3 * 255 is the largest difference of one pixel, so this bounds any zone sum.
            const uint64_t maximum = 765ull * uint64_t(zones.zoneSide) * uint64_t(zones.zoneSide);
            thresholds.maxSum = largestPassingSum(maximum, [&](uint64_t sum) {
                return KTSimilarityRules::isZonePassing(sum, zones.zoneSide, threshold);
            });
        } else {
            const uint64_t maximum = 765ull * uint64_t(side) * uint64_t(side);
            thresholds.maxSum = largestPassingSum(maximum, [&](uint64_t sum) {
                return KTSimilarityRules::isSimilarBySum(sum, side, factor, settings);
            });
        }
    }
    const int64_t maxSum = thresholds.maxSum;
    if (maxSum == kNeverSimilar)
        return false;

    const int32_t *blocksA = blockSums(slotA);
    const int32_t *blocksB = blockSums(slotB);
    const uint8_t *a = pixels(slotA);
    const uint8_t *b = pixels(slotB);
    const std::size_t rowBytes = 4 * std::size_t(side);

    if (!settings.isUseZone) {
        if (prefilter == Prefilter::On) {
            // Per channel |sum a - sum b| <= sum |a - b|, so this bound never exceeds the exact
            // sum; if it passes maxSum, the pair fails.
            int64_t bound = 0;
            for (std::size_t k = 0; k < m_blockValues; ++k)
                bound += std::abs(blocksA[k] - blocksB[k]);
            if (bound > maxSum)
                return false;
        }
        // Partial sums only grow, so a row total beyond the threshold settles the pair.
        uint64_t sum = 0;
        for (int y = 0; y < side; ++y) {
            // One row per call lets the loop stop once the partial sum passes maxSum.
            sum += sad(a + y * rowBytes, b + y * rowBytes, rowBytes);
            if (sum > uint64_t(maxSum))
                return false;
        }
        return true;
    }

    // Zone rule: the nine blocks of bands [0, offset), [offset, zoneSide), [zoneSide, 2 half);
    // zone 0 is blocks (0..1, 0..1), zone 1 (1..2, 0..1), zone 2 (0..1, 1..2), zone 3 (1..2, 1..2).
    auto zonesPassing = [maxSum](const int64_t(&blocks)[3][3]) {
        int passing = 0;
        for (int zy = 0; zy < 2; ++zy) {
            for (int zx = 0; zx < 2; ++zx) {
                const int64_t sum =
                    blocks[zy][zx] + blocks[zy][zx + 1] + blocks[zy + 1][zx] + blocks[zy + 1][zx + 1];
                passing += sum <= maxSum ? 1 : 0;
            }
        }
        return passing;
    };
    if (prefilter == Prefilter::On) {
        int64_t bounds[3][3] = {};
        for (int k = 0; k < 9; ++k) {
            for (int c = 0; c < 3; ++c)
                bounds[k / 3][k % 3] += std::abs(blocksA[3 * k + c] - blocksB[3 * k + c]);
        }
        // Each exact block is at least its bound, so exact sums can pass no more zones than the
        // bounds do.
        if (zonesPassing(bounds) < 3)
            return false;
    }
    int64_t blocks[3][3] = {};
    for (int by = 0; by < 3; ++by) {
        for (int y = m_bandEdges[by]; y < m_bandEdges[by + 1]; ++y) {
            const uint8_t *rowA = a + y * rowBytes;
            const uint8_t *rowB = b + y * rowBytes;
            for (int bx = 0; bx < 3; ++bx) {
                const std::size_t from = 4 * std::size_t(m_bandEdges[bx]);
                const std::size_t to = 4 * std::size_t(m_bandEdges[bx + 1]);
                // Each block sums its column range of this row, so each of the nine blocks gets
                // exactly its rows and columns.
                blocks[by][bx] += int64_t(sad(rowA + from, rowB + from, to - from));
            }
        }
    }
    return zonesPassing(blocks) >= 3;
}

KTCompactSignatures::Rows KTCompactSignatures::compare(double timeRange, const std::atomic_bool *stop,
                                                       const std::function<void(std::size_t)> &rowDone,
                                                       Prefilter prefilter) const
{
    const std::size_t count = m_order.size();
    const std::size_t chunkCount = (count + kRowsPerChunk - 1) / kRowsPerChunk;
    std::vector<Rows> chunkRows(chunkCount);
    // Shared by every worker; fetch_add gives each finished row a distinct running count.
    std::atomic<std::size_t> rowsDone{0};
    auto isStopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };

    // A row may stop early only when every later photo is at least as late: the order must be
    // sorted by shot time with the undated photos first.
    bool sortedByTime = timeRange != 0.0;
    for (std::size_t k = 1; sortedByTime && k < count; ++k) {
        const double previous = m_shotTimes[m_order[k - 1]];
        const double current = m_shotTimes[m_order[k]];
        // An undated photo after a dated one breaks the order; undated photos before dated ones
        // are fine.
        if (isDated(previous) && !(isDated(current) && current >= previous))
            sortedByTime = false;
    }

    // Chunks of neighbouring rows share each later signature while it is in cache; the queue hands
    // chunks out one by one, so the long early rows and the short late ones balance over the cores.
    KTConcurrentQueue::global().apply(chunkCount, [&](std::size_t chunk) {
        if (isStopped())
            return;
        const std::size_t first = chunk * kRowsPerChunk;
        const std::size_t last = std::min(count, first + kRowsPerChunk);
        Rows rows(last - first);
        bool finished[kRowsPerChunk] = {};
        double earlierEnds[kRowsPerChunk] = {};
        for (std::size_t i = first; i < last; ++i) {
            rows[i - first].push_back(uint32_t(i));
            // When i's exposure ends, used to tell when no later j can come back within range.
            earlierEnds[i - first] = m_shotTimes[m_order[i]] + m_exposureTimes[m_order[i]];
        }
        Thresholds thresholds;
        // The inner loop takes only rows i < j, so each pair is checked once, by the row of its
        // earlier position.
        for (std::size_t j = first + 1; j < count; ++j) {
            // Checking the stop flag every 64 columns keeps the atomic load off most iterations.
            if ((j & 63) == 0 && isStopped())
                break;
            const uint32_t slotJ = m_order[j];
            const double shotJ = m_shotTimes[slotJ];
            bool allFinished = true;
            for (std::size_t i = first; i < std::min(last, j); ++i) {
                if (finished[i - first])
                    continue;
                allFinished = false;
                const uint32_t slotI = m_order[i];
                const double shotI = m_shotTimes[slotI];
                const auto verdict = KTSimilarityRules::timeVerdict(m_settings, shotI, m_exposureTimes[slotI],
                                                                    shotJ, m_exposureTimes[slotJ], timeRange);
                if (verdict.refused) {
                    // The gap |end of i - start of j| only grows with later j once j starts
                    // after i and after i's exposure has ended.
                    if (sortedByTime && shotJ > shotI && shotJ >= earlierEnds[i - first])
                        finished[i - first] = true;
                    continue;
                }
                if (isSimilar(slotI, slotJ, verdict.factor, thresholds, prefilter))
                    rows[i - first].push_back(uint32_t(j));
            }
            // Once j has passed the chunk's own rows and every row has stopped early, no further j
            // can add to any row.
            if (allFinished && j >= last)
                break;
        }
        // A stopped chunk drops its partial rows, so the result holds only rows that were compared
        // in full.
        if (isStopped())
            return;
        for (auto &row : rows) {
            // A row holding only its base found no similar photo and is left out.
            if (row.size() >= 2)
                chunkRows[chunk].push_back(std::move(row));
        }
        for (std::size_t i = first; i < last; ++i) {
            // Progress is reported after the chunk's rows are stored, from a worker thread.
            const std::size_t done = rowsDone.fetch_add(1) + 1;
            if (rowDone)
                rowDone(done);
        }
    });

    Rows result;
    // Joined in chunk order, so the rows stay sorted by their base position.
    for (auto &rows : chunkRows) {
        for (auto &row : rows)
            result.push_back(std::move(row));
    }
    return result;
}
