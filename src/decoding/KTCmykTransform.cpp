#include "KTCmykTransform.h"

#include "KTLittleCms.h"

#include <QRgba64>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
#include <emmintrin.h>
#endif

namespace {

constexpr int kN = KTCmykTransform::kGridPoints;
constexpr int kNodes = kN * kN * kN * kN;
/// A table's values: v crosses as (v + kOffset) * kScale in 16 bits, from -0.5 to 1.5: room for
/// the colours past the target's gamut, which the interpolation clips only at its end.
constexpr double kOffset = 0.5;
constexpr double kScale = 32768.0;
/// The 8-bit values are looked up by the square root of the interpolated value (0 to 1) in this
/// many steps: a step is a tenth of a level at most in sRGB (at the end of its linear part), and
/// the three tables, 8 KB each, stay in the first level of the cache beside the grid's nodes.
constexpr int kRootSteps = 8192;
/// The samples of a node in the grid: red, green, blue and one unused, so that a node is loaded
/// and interpolated as one vector.
constexpr int kNodeSamples = 4;

/// A node's four samples as floats, interpolated together (SIMD where the target has it).
using Lanes = float __attribute__((vector_size(16)));
using NodeSamples = quint16 __attribute__((vector_size(8)));

inline Lanes nodeAt(const quint16 *node)
{
#if defined(__SSE2__)
    // Widened and converted in three instructions, where the generic conversion takes a lane at a time.
    const __m128i samples = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(node));
    return Lanes(_mm_cvtepi32_ps(_mm_unpacklo_epi16(samples, _mm_setzero_si128())));
#else
    NodeSamples samples;
    std::memcpy(&samples, node, sizeof samples);
    return __builtin_convertvector(samples, Lanes);
#endif
}

using Steps = qint32 __attribute__((vector_size(16)));

/// The nearest step of the root of each lane's value, clipped to [0, 1].
inline Steps rootSteps(Lanes value)
{
#if defined(__SSE2__)
    const __m128 clipped = _mm_min_ps(_mm_max_ps(__m128(value), _mm_setzero_ps()), _mm_set1_ps(1.0f));
    const __m128 root = _mm_sqrt_ps(clipped);
    return Steps(_mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(root, _mm_set1_ps(kRootSteps)), _mm_set1_ps(0.5f))));
#else
    Steps steps;
    for (int lane = 0; lane < 4; ++lane)
        steps[lane] = qint32(std::sqrt(std::clamp(value[lane], 0.0f, 1.0f)) * kRootSteps + 0.5f);
    return steps;
#endif
}

/// The target's primaries and curves, when it has them (else it is converted into by its tables).
struct Target
{
    KTLittleCms::Profile profile;
    KTLittleCms::Shaper shaper;
    bool linear = false;
};

Target targetOf(const QByteArray &icc)
{
    Target target;
    target.profile = KTLittleCms::openProfile(icc);
    target.linear =
        target.profile && KTLittleCms::readShaper(target.profile.get(), LCMS_USED_AS_OUTPUT, target.shaper);
    return target;
}

struct TransformDeleter
{
    void operator()(void *transform) const
    {
        if (transform)
            cmsDeleteTransform(transform);
    }
};

} // namespace

QImage KTCmykTransform::table(const QByteArray &source, const QByteArray &target)
{
    const KTLittleCms::Profile from = KTLittleCms::openProfile(source);
    Target to = targetOf(target);
    if (source.isEmpty() || !from || !to.profile || cmsGetColorSpace(from.get()) != cmsSigCmykData ||
        cmsGetColorSpace(to.profile.get()) != cmsSigRgbData)
        return {};
    // Into the target's linear light: its primaries with curves of gamma 1, which littleCMS keeps
    // unclipped in floating point.
    KTLittleCms::Profile linear;
    if (to.linear) {
        cmsToneCurve *identity = cmsBuildGamma(nullptr, 1.0);
        linear = KTLittleCms::shaperProfile(to.shaper.toXyz, {identity, identity, identity});
        cmsFreeToneCurve(identity);
        if (!linear)
            return {};
    }
    const std::unique_ptr<void, TransformDeleter> transform(
        cmsCreateTransform(from.get(), TYPE_CMYK_FLT, linear ? linear.get() : to.profile.get(), TYPE_RGB_FLT,
                           INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE));
    if (!transform)
        return {};
    // littleCMS's floating-point CMYK is in percent of ink.
    std::vector<float> inks(size_t(kNodes) * 4);
    std::vector<float> colours(size_t(kNodes) * 3);
    size_t node = 0;
    for (int c = 0; c < kN; ++c)
        for (int m = 0; m < kN; ++m)
            for (int y = 0; y < kN; ++y)
                for (int k = 0; k < kN; ++k, ++node) {
                    float *ink = inks.data() + node * 4;
                    ink[0] = float(100.0 * c / (kN - 1));
                    ink[1] = float(100.0 * m / (kN - 1));
                    ink[2] = float(100.0 * y / (kN - 1));
                    ink[3] = float(100.0 * k / (kN - 1));
                }
    cmsDoTransform(transform.get(), inks.data(), colours.data(), cmsUInt32Number(kNodes));
    QImage picture(kN * kN, kN * kN, QImage::Format_RGBX64);
    if (picture.isNull())
        return {};
    const auto encoded = [](float value) {
        const double v = std::isfinite(value) ? double(value) : 0.0;
        return quint16(std::clamp(std::lround((v + kOffset) * kScale), 0L, 65535L));
    };
    node = 0;
    for (int c = 0; c < kN; ++c)
        for (int m = 0; m < kN; ++m)
            for (int y = 0; y < kN; ++y)
                for (int k = 0; k < kN; ++k, ++node) {
                    const float *colour = colours.data() + node * 3;
                    auto *pixel = reinterpret_cast<QRgba64 *>(picture.scanLine(y * kN + k)) + (c * kN + m);
                    *pixel = QRgba64::fromRgba64(encoded(colour[0]), encoded(colour[1]), encoded(colour[2]),
                                                 65535);
                }
    return picture;
}

std::shared_ptr<const KTCmykTransform> KTCmykTransform::fromTable(const QImage &table,
                                                                  const QByteArray &target)
{
    if (table.size() != QSize(kN * kN, kN * kN) || table.format() != QImage::Format_RGBX64)
        return nullptr;
    const Target to = targetOf(target);
    if (!to.profile)
        return nullptr;
    std::shared_ptr<KTCmykTransform> transform(new KTCmykTransform());
    // Each channel's 8-bit value of each step of the root of the value the interpolation gives:
    // through the target's curve for its linear light, else rounded.
    for (size_t channel = 0; channel < 3; ++channel) {
        std::vector<uchar> &values = transform->m_values[channel];
        values.resize(kRootSteps + 1);
        const std::vector<double> thresholds =
            to.linear ? KTLittleCms::levelThresholds(to.shaper.curves[channel]) : std::vector<double>();
        if (to.linear && thresholds.empty())
            return nullptr;
        size_t level = 0;
        for (int step = 0; step <= kRootSteps; ++step) {
            const double root = double(step) / kRootSteps;
            const double value = root * root;
            if (!to.linear) {
                values[size_t(step)] = uchar(std::lround(255.0 * value));
                continue;
            }
            while (level < 255 && thresholds[level] <= value)
                ++level;
            values[size_t(step)] = uchar(level);
        }
    }
    transform->m_grid.assign(size_t(kNodes) * kNodeSamples, 0);
    size_t node = 0;
    for (int c = 0; c < kN; ++c)
        for (int m = 0; m < kN; ++m)
            for (int y = 0; y < kN; ++y)
                for (int k = 0; k < kN; ++k, ++node) {
                    const QRgba64 pixel =
                        reinterpret_cast<const QRgba64 *>(table.constScanLine(y * kN + k))[c * kN + m];
                    transform->m_grid[node * kNodeSamples] = pixel.red();
                    transform->m_grid[node * kNodeSamples + 1] = pixel.green();
                    transform->m_grid[node * kNodeSamples + 2] = pixel.blue();
                }
    // Cyan, magenta, yellow and black are the grid's axes from the slowest to the fastest.
    const qint32 strides[4] = {kN * kN * kN * kNodeSamples, kN * kN * kNodeSamples, kN * kNodeSamples,
                               kNodeSamples};
    for (int stored = 0; stored < 256; ++stored) {
        // Inverted: 255 is no ink.
        const int ink = 255 - stored;
        const int position = ink * (kN - 1);
        const int below = std::min(position / 255, kN - 2);
        for (size_t axis = 0; axis < 4; ++axis)
            transform->m_below[axis][size_t(stored)] = below * strides[axis];
        transform->m_fraction[size_t(stored)] = float(position - below * 255) / 255;
    }
    return transform;
}

void KTCmykTransform::convertRow(const uchar *cmyk, QRgb *out, int width) const
{
    constexpr qint32 kCyan = kN * kN * kN * kNodeSamples;
    constexpr qint32 kMagenta = kN * kN * kNodeSamples;
    constexpr qint32 kYellow = kN * kNodeSamples;
    constexpr qint32 kBlack = kNodeSamples;
    const quint16 *grid = m_grid.data();
    const uchar *toRed = m_values[0].data();
    const uchar *toGreen = m_values[1].data();
    const uchar *toBlue = m_values[2].data();
    // The tetrahedron of cyan, magenta and yellow that holds a colour, as littleCMS divides a
    // cube, by the order the three fractions fall in (cyan >= magenta, magenta >= yellow, cyan >=
    // yellow, as bits 2, 1 and 0): its corners after the first, which lie one and two axes from it.
    // Found without a branch, as a photo's noise makes the order hard to foresee.
    // Orders 1 and 6 cannot be: they take order 7's corners.
    static constexpr qint32 kFirst[8] = {kYellow, kCyan, kMagenta, kMagenta, kYellow, kCyan, kCyan, kCyan};
    static constexpr qint32 kSecond[8] = {kMagenta + kYellow, kCyan + kMagenta, kMagenta + kYellow,
                                          kCyan + kMagenta,   kCyan + kYellow,  kCyan + kYellow,
                                          kCyan + kMagenta,   kCyan + kMagenta};
    for (int x = 0; x < width; ++x, cmyk += 4) {
        const quint16 *low =
            grid + m_below[0][cmyk[0]] + m_below[1][cmyk[1]] + m_below[2][cmyk[2]] + m_below[3][cmyk[3]];
        const float rx = m_fraction[cmyk[0]];
        const float ry = m_fraction[cmyk[1]];
        const float rz = m_fraction[cmyk[2]];
        const int order = (rx >= ry ? 4 : 0) | (ry >= rz ? 2 : 0) | (rx >= rz ? 1 : 0);
        const qint32 first = kFirst[order];
        const qint32 second = kSecond[order];
        constexpr qint32 third = kCyan + kMagenta + kYellow;
        const float f1 = std::max(std::max(rx, ry), rz);
        const float f3 = std::min(std::min(rx, ry), rz);
        const float f2 = rx + ry + rz - f1 - f3;
        // Each corner's weight, the same for the three channels, which are interpolated at once.
        const float w0 = 1.0f - f1;
        const float w1 = f1 - f2;
        const float w2 = f2 - f3;
        const float w3 = f3;
        const float k1 = m_fraction[cmyk[3]];
        const quint16 *high = low + kBlack;
        const Lanes below = nodeAt(low) * w0 + nodeAt(low + first) * w1 + nodeAt(low + second) * w2 +
                            nodeAt(low + third) * w3;
        const Lanes above = nodeAt(high) * w0 + nodeAt(high + first) * w1 + nodeAt(high + second) * w2 +
                            nodeAt(high + third) * w3;
        // From the table's encoding, (v + 0.5) * 32768, to v, within [0, 1].
        const Lanes value = (below + (above - below) * k1) * float(1 / kScale) - float(kOffset);
        const Steps step = rootSteps(value);
        out[x] = 0xff000000u | (QRgb(toRed[step[0]]) << 16) | (QRgb(toGreen[step[1]]) << 8) |
                 QRgb(toBlue[step[2]]);
    }
}
