#include "KTCmykTransform.h"

#include "KTLittleCms.h"

#include <QRgba64>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kN = KTCmykTransform::kGridPoints;
constexpr int kNodes = kN * kN * kN * kN;
/// A table's values: v crosses as (v + kOffset) * kScale in 16 bits, from -0.5 to 1.5: room for
/// the colours past the target's gamut, which the interpolation clips only at its end.
constexpr double kOffset = 0.5;
constexpr double kScale = 32768.0;
/// The interpolated value 1.0 in the lookup of the 8-bit values: a step is a twentieth of a level
/// at the darkest sRGB values, where the curve is steepest.
constexpr int kValueOne = 65536;
static_assert(kValueOne == 2 * kScale && kOffset * kScale == 16384, "convertRow's shifts");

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
    // Each channel's 8-bit value of each value the interpolation gives: through the target's curve
    // for its linear light, else rounded.
    for (size_t channel = 0; channel < 3; ++channel) {
        std::vector<uchar> &values = transform->m_values[channel];
        values.resize(kValueOne + 1);
        if (to.linear) {
            const std::vector<double> thresholds = KTLittleCms::levelThresholds(to.shaper.curves[channel]);
            if (thresholds.empty())
                return nullptr;
            size_t level = 0;
            for (int v = 0; v <= kValueOne; ++v) {
                while (level < 255 && thresholds[level] <= double(v) / kValueOne)
                    ++level;
                values[size_t(v)] = uchar(level);
            }
        } else {
            for (int v = 0; v <= kValueOne; ++v)
                values[size_t(v)] = uchar(std::lround(255.0 * v / kValueOne));
        }
    }
    transform->m_grid.resize(size_t(kNodes) * 3);
    size_t node = 0;
    for (int c = 0; c < kN; ++c)
        for (int m = 0; m < kN; ++m)
            for (int y = 0; y < kN; ++y)
                for (int k = 0; k < kN; ++k, ++node) {
                    const QRgba64 pixel =
                        reinterpret_cast<const QRgba64 *>(table.constScanLine(y * kN + k))[c * kN + m];
                    transform->m_grid[node * 3] = pixel.red();
                    transform->m_grid[node * 3 + 1] = pixel.green();
                    transform->m_grid[node * 3 + 2] = pixel.blue();
                }
    // Cyan, magenta, yellow and black are the grid's axes from the slowest to the fastest.
    const qint32 strides[4] = {kN * kN * kN * 3, kN * kN * 3, kN * 3, 3};
    for (int stored = 0; stored < 256; ++stored) {
        // Inverted: 255 is no ink.
        const int ink = 255 - stored;
        const int position = ink * (kN - 1);
        const int below = std::min(position / 255, kN - 2);
        for (size_t axis = 0; axis < 4; ++axis)
            transform->m_below[axis][size_t(stored)] = below * strides[axis];
        transform->m_fraction[size_t(stored)] = qint32(std::lround((position - below * 255) * 65536.0 / 255));
    }
    return transform;
}

void KTCmykTransform::convertRow(const uchar *cmyk, QRgb *out, int width) const
{
    constexpr qint32 kCyan = kN * kN * kN * 3;
    constexpr qint32 kMagenta = kN * kN * 3;
    constexpr qint32 kYellow = kN * 3;
    constexpr qint32 kBlack = 3;
    const quint16 *grid = m_grid.data();
    for (int x = 0; x < width; ++x, cmyk += 4) {
        const qint32 base =
            m_below[0][cmyk[0]] + m_below[1][cmyk[1]] + m_below[2][cmyk[2]] + m_below[3][cmyk[3]];
        const qint64 rx = m_fraction[cmyk[0]];
        const qint64 ry = m_fraction[cmyk[1]];
        const qint64 rz = m_fraction[cmyk[2]];
        const qint64 rk = m_fraction[cmyk[3]];
        // The tetrahedron of cyan, magenta and yellow that holds the colour, as littleCMS divides a
        // cube: its corners after the first, in the order the three fractions fall.
        qint32 first, second, third;
        qint64 f1, f2, f3;
        if (rx >= ry) {
            if (ry >= rz) {
                first = kCyan, second = kCyan + kMagenta, f1 = rx, f2 = ry, f3 = rz;
            } else if (rx >= rz) {
                first = kCyan, second = kCyan + kYellow, f1 = rx, f2 = rz, f3 = ry;
            } else {
                first = kYellow, second = kCyan + kYellow, f1 = rz, f2 = rx, f3 = ry;
            }
        } else if (rx >= rz) {
            first = kMagenta, second = kCyan + kMagenta, f1 = ry, f2 = rx, f3 = rz;
        } else if (ry >= rz) {
            first = kMagenta, second = kMagenta + kYellow, f1 = ry, f2 = rz, f3 = rx;
        } else {
            first = kYellow, second = kMagenta + kYellow, f1 = rz, f2 = ry, f3 = rx;
        }
        third = kCyan + kMagenta + kYellow;
        QRgb pixel = 0xff000000u;
        for (int channel = 0; channel < 3; ++channel) {
            qint64 slice[2];
            for (int s = 0; s < 2; ++s) {
                const quint16 *corner = grid + base + channel + s * kBlack;
                const qint64 v0 = corner[0], v1 = corner[first], v2 = corner[second], v3 = corner[third];
                slice[s] = (v0 << 16) + (v1 - v0) * f1 + (v2 - v1) * f2 + (v3 - v2) * f3;
            }
            // From the table's encoding, (v + 0.5) * 32768 in 16 bits of fraction, to v * kValueOne.
            const qint64 value = ((slice[0] + (((slice[1] - slice[0]) * rk) >> 16)) >> 15) - 32768;
            pixel |= QRgb(m_values[size_t(channel)][size_t(std::clamp<qint64>(value, 0, kValueOne))])
                     << (16 - 8 * channel);
        }
        out[x] = pixel;
    }
}
