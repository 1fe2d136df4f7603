#include "KTColourTransform.h"

#include "KTIccProfile.h"
#include "KTLittleCms.h"

#include <QColorSpace>
#include <QList>
#include <QSysInfo>
#include <QThread>

#include <lcms2.h>

#include <algorithm>
#include <iterator>
#include <cmath>
#include <thread>
#include <utility>

namespace {

/// Linear light 1.0 in the tables' fixed point: a step is 0.1 of an 8-bit level at the darkest
/// sRGB values, where the curves are steepest.
constexpr double kLinearOne = double(1 << 15);
/// Each of the three shares packed into 64 bits: room for sums of matrix rows up to 64.
constexpr int kFieldBits = 21;
constexpr uint64_t kFieldMask = (uint64_t(1) << kFieldBits) - 1;
/// A picture is converted in bands of at least this many pixels, one band a thread, so that
/// starting a thread costs far less than its band.
constexpr qint64 kPixelsPerBand = qint64(1) << 20;
/// A matrix weight this small shifts a linear result by at most 1e-4, a third of an 8-bit level
/// where sRGB's curve is steepest.
constexpr double kNegligibleWeight = 1e-4;
constexpr int kMostBands = 8;

using Matrix = KTLittleCms::Matrix;
using KTLittleCms::levelThresholds;
using KTLittleCms::openProfile;
using KTLittleCms::Profile;
using KTLittleCms::readShaper;
using KTLittleCms::Shaper;
using KTLittleCms::shaperProfile;
using KTLittleCms::toneCurve;

bool inverted(const Matrix &m, Matrix &inverse)
{
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (!(std::abs(det) > 1e-12))
        return false;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // The cofactor of (c, r), transposed.
            const int r0 = (c + 1) % 3, r1 = (c + 2) % 3, c0 = (r + 1) % 3, c1 = (r + 2) % 3;
            inverse[size_t(r)][size_t(c)] = (m[size_t(r0)][size_t(c0)] * m[size_t(r1)][size_t(c1)] -
                                             m[size_t(r0)][size_t(c1)] * m[size_t(r1)][size_t(c0)]) /
                                            det;
        }
    }
    return true;
}

Matrix product(const Matrix &a, const Matrix &b)
{
    Matrix result{};
    for (size_t r = 0; r < 3; ++r)
        for (size_t c = 0; c < 3; ++c)
            for (size_t k = 0; k < 3; ++k)
                result[r][c] += a[r][k] * b[k][c];
    return result;
}

/// The linear light of each of `count` samples through `curve`, within [0, 1].
std::vector<double> linearLight(const cmsToneCurve *curve, int count)
{
    std::vector<double> light(static_cast<size_t>(count));
    for (int v = 0; v < count; ++v) {
        const double value = cmsEvalToneCurveFloat(curve, cmsFloat32Number(double(v) / (count - 1)));
        light[size_t(v)] = std::clamp(value, 0.0, 1.0);
    }
    return light;
}

/// The field of target channel `c` added by source channel `k` of linear light `light`: the share
/// in fixed point, raised by the share's most negative value, so that no field ever goes below 0.
uint64_t share(const Matrix &m, size_t c, size_t k, double light)
{
    const double weight = m[c][k];
    const qint64 bias = weight < 0 ? std::llround(-weight * kLinearOne) : 0;
    return uint64_t(std::llround(weight * light * kLinearOne) + bias);
}

/// The shares of `count` samples of each source channel through `curves`, packed.
std::array<std::vector<uint64_t>, 3> sharesOf(const std::array<cmsToneCurve *, 3> &curves, const Matrix &m,
                                              int count)
{
    std::array<std::vector<uint64_t>, 3> shares;
    for (size_t k = 0; k < 3; ++k) {
        const std::vector<double> light = linearLight(curves[k], count);
        shares[k].resize(size_t(count));
        for (size_t v = 0; v < size_t(count); ++v) {
            uint64_t packed = 0;
            for (size_t c = 0; c < 3; ++c)
                packed |= share(m, c, k, light[v]) << (c * kFieldBits);
            shares[k][v] = packed;
        }
    }
    return shares;
}

/// The 32-bit pixel of the sum of a pixel's shares through the target's curves, with `alpha` (in
/// its place).
inline QRgb pixelOf(uint64_t sum, QRgb alpha, const uint8_t *red, const uint8_t *green, const uint8_t *blue)
{
    return alpha | (QRgb(red[sum & kFieldMask]) << 16) |
           (QRgb(green[(sum >> kFieldBits) & kFieldMask]) << 8) | QRgb(blue[sum >> (2 * kFieldBits)]);
}

/// The pairs of source channels a result can be looked up by, and the channels of each (the first
/// one's sample is the index's high byte).
constexpr int kRedGreen = 0;
constexpr int kGreenBlue = 1;
constexpr int kRedBlue = 2;
constexpr std::pair<size_t, size_t> kPairChannels[3] = {{0, 1}, {1, 2}, {0, 2}};

/// The index of a 32-bit pixel's pair of samples: red and green, green and blue are next to each
/// other in the word.
template <int Pair> inline QRgb pairIndex(QRgb pixel)
{
    if constexpr (Pair == kRedGreen)
        return (pixel >> 8) & 0xffff;
    else if constexpr (Pair == kGreenBlue)
        return pixel & 0xffff;
    else
        return ((pixel >> 8) & 0xff00) | (pixel & 0xff);
}

using PairTables = std::array<std::vector<uint8_t>, 3>;
using PairConverter = void (*)(const PairTables &tables, uchar *bits, qsizetype bytesPerLine, int width,
                               int rows);

/// Converts rows by the three results' tables of the pairs Red, Green and Blue name; the pairs are
/// template arguments, so the samples are taken by fixed shifts.
template <int Red, int Green, int Blue>
void convertByPairs(const PairTables &tables, uchar *bits, qsizetype bytesPerLine, int width, int rows)
{
    const uint8_t *toRed = tables[0].data();
    const uint8_t *toGreen = tables[1].data();
    const uint8_t *toBlue = tables[2].data();
    for (int y = 0; y < rows; ++y) {
        auto *pixels = reinterpret_cast<QRgb *>(bits + qsizetype(y) * bytesPerLine);
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = pixels[x];
            pixels[x] = (pixel & 0xff000000u) | (QRgb(toRed[pairIndex<Red>(pixel)]) << 16) |
                        (QRgb(toGreen[pairIndex<Green>(pixel)]) << 8) | QRgb(toBlue[pairIndex<Blue>(pixel)]);
        }
    }
}

template <int... Index>
constexpr std::array<PairConverter, 27> pairConverters(std::integer_sequence<int, Index...>)
{
    return {&convertByPairs<Index / 9, (Index / 3) % 3, Index % 3>...};
}

/// The converter of the results' pairs.
PairConverter pairConverter(int red, int green, int blue)
{
    static constexpr std::array<PairConverter, 27> converters =
        pairConverters(std::make_integer_sequence<int, 27>());
    return converters[size_t(red * 9 + green * 3 + blue)];
}

/// Runs `convert(first, end)` over the rows of a picture of `height` rows and `pixels` pixels, in
/// bands on threads of their own when it is large; blocks until all are done.
template <typename Convert> void inBands(int height, qint64 pixels, const Convert &convert)
{
    const int bands = int(std::clamp<qint64>(pixels / kPixelsPerBand, 1,
                                             std::min(kMostBands, std::max(1, QThread::idealThreadCount()))));
    const int rows = (height + bands - 1) / bands;
    std::vector<std::thread> others;
    for (int band = 1; band < bands; ++band) {
        const int first = band * rows;
        if (first < height)
            others.emplace_back(
                [&convert, first, end = std::min(height, first + rows)] { convert(first, end); });
    }
    convert(0, std::min(height, rows));
    for (std::thread &thread : others)
        thread.join();
}

void copyMetadata(const QImage &from, QImage &to)
{
    to.setDotsPerMeterX(from.dotsPerMeterX());
    to.setDotsPerMeterY(from.dotsPerMeterY());
    to.setDevicePixelRatio(from.devicePixelRatio());
    to.setColorSpace(from.colorSpace());
    const QStringList keys = from.textKeys();
    for (const QString &key : keys)
        to.setText(key, from.text(key));
}

} // namespace

/// The source's curves, copied out of its profile for the 16-bit tables made later.
struct KTColourTransform::SourceCurves
{
    std::array<cmsToneCurve *, 3> curves{};
    ~SourceCurves()
    {
        for (cmsToneCurve *curve : curves) {
            if (curve)
                cmsFreeToneCurve(curve);
        }
    }
};

/// littleCMS's transform of 32-bit pixels, and the one of 64-bit pixels into 32-bit ones, made
/// on first use from the profiles kept.
struct KTColourTransform::Lcms
{
    Profile from;
    Profile to;
    cmsHTRANSFORM eight = nullptr;
    std::once_flag wideMade;
    cmsHTRANSFORM wide = nullptr;
    ~Lcms()
    {
        if (eight)
            cmsDeleteTransform(eight);
        if (wide)
            cmsDeleteTransform(wide);
    }
};

namespace {

// The pixels as QImage holds them in memory: 32-bit ARGB words, and 16-bit RGBA samples.
cmsUInt32Number pixelsOf32Bits()
{
    return QSysInfo::ByteOrder == QSysInfo::LittleEndian ? TYPE_BGRA_8 : TYPE_ARGB_8;
}

// Precalculated tables of 65 points a side: littleCMS's finer ones (49) stray by 2 to 3 levels
// from its exact conversion through a display profile's colour tables, where a colour nears a
// channel's 0; these keep within a level. They take about 0.1 s to make, once for each source.
constexpr cmsUInt32Number kLcmsFlags = cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA | cmsFLAGS_GRIDPOINTS(65);

} // namespace

KTColourTransform::KTColourTransform() = default;

bool KTColourTransform::isRgbProfile(const QByteArray &icc)
{
    const Profile profile = openProfile(icc);
    return profile && cmsGetColorSpace(profile.get()) == cmsSigRgbData;
}

KTColourTransform::~KTColourTransform() = default;

std::shared_ptr<const KTColourTransform> KTColourTransform::create(const QByteArray &source,
                                                                   const QByteArray &target, QString *whyNot)
{
    const auto refuse = [whyNot](const QString &why) {
        if (whyNot)
            *whyNot = why;
        return nullptr;
    };
    // A file's profile is read by our own code: only primaries and curves of a bounded size are
    // converted here. sRGB is littleCMS's own.
    auto curves = std::make_unique<SourceCurves>();
    Matrix toXyz{};
    if (source.isEmpty()) {
        const Profile sRgb(cmsCreate_sRGBProfile());
        Shaper shaper;
        if (!sRgb || !readShaper(sRgb.get(), LCMS_USED_AS_INPUT, shaper))
            return nullptr;
        toXyz = shaper.toXyz;
        for (size_t k = 0; k < 3; ++k)
            curves->curves[k] = cmsDupToneCurve(shaper.curves[k]);
    } else {
        const KTIccProfile profile = KTIccProfile::read(source);
        if (!profile.isShaper())
            return refuse(profile.reason());
        toXyz = profile.toXyz();
        for (size_t k = 0; k < 3; ++k)
            curves->curves[k] = toneCurve(profile.curves()[k]);
    }
    for (const cmsToneCurve *curve : curves->curves) {
        if (!curve)
            return refuse(QStringLiteral("tone curves that littleCMS refuses"));
    }
    Profile to = openProfile(target);
    if (!to || cmsGetColorSpace(to.get()) != cmsSigRgbData)
        return nullptr;
    std::shared_ptr<KTColourTransform> transform(new KTColourTransform());
    Shaper out;
    Matrix fromTarget;
    bool tabulated = readShaper(to.get(), LCMS_USED_AS_OUTPUT, out) && inverted(out.toXyz, fromTarget);
    if (tabulated) {
        std::array<std::vector<double>, 3> thresholds;
        for (size_t c = 0; c < 3; ++c) {
            thresholds[c] = levelThresholds(out.curves[c]);
            tabulated = tabulated && !thresholds[c].empty();
        }
        tabulated = tabulated && transform->makeTables(*curves, product(fromTarget, toXyz), thresholds);
    }
    if (!tabulated) {
        // A target of colour tables (a display profile a measuring device made) is converted into
        // by littleCMS, from a profile of what was read of the source and nothing else.
        auto lcms = std::make_unique<Lcms>();
        lcms->from = shaperProfile(toXyz, curves->curves);
        if (!lcms->from)
            return nullptr;
        lcms->eight = cmsCreateTransform(lcms->from.get(), pixelsOf32Bits(), to.get(), pixelsOf32Bits(),
                                         INTENT_PERCEPTUAL, kLcmsFlags);
        if (!lcms->eight)
            return nullptr;
        lcms->to = std::move(to);
        transform->m_lcms = std::move(lcms);
    }
    transform->m_sourceCurves = std::move(curves);
    if (transform->leavesColoursAsTheyAre())
        return nullptr;
    return transform;
}

bool KTColourTransform::makeTables(const SourceCurves &source, const Matrix &matrix,
                                   const std::array<std::vector<double>, 3> &thresholds)
{
    m_matrix = matrix;
    for (size_t c = 0; c < 3; ++c) {
        // Every field's sum lies in [0, most]: the shares of each source channel span at most the
        // weight's size, from the bias below 0 up.
        qint64 most = 0;
        double bias = 0;
        for (size_t k = 0; k < 3; ++k) {
            most += std::llround(std::abs(matrix[c][k]) * kLinearOne);
            if (matrix[c][k] < 0)
                bias += double(std::llround(-matrix[c][k] * kLinearOne));
        }
        if (most >= qint64(kFieldMask))
            return false;
        std::vector<uint8_t> &values = m_targetValues[c];
        values.resize(size_t(most) + 1);
        size_t level = 0;
        for (qint64 sum = 0; sum <= most; ++sum) {
            const double light = std::clamp((double(sum) - bias) / kLinearOne, 0.0, 1.0);
            while (level < 255 && thresholds[c][level] <= light)
                ++level;
            values[size_t(sum)] = uint8_t(level);
        }
    }
    m_shares = sharesOf(source.curves, matrix, 256);
    makePairTables(source, matrix, thresholds);
    return true;
}

void KTColourTransform::makePairTables(const SourceCurves &source, const Matrix &matrix,
                                       const std::array<std::vector<double>, 3> &thresholds)
{
    std::array<std::vector<double>, 3> light;
    for (size_t k = 0; k < 3; ++k)
        light[k] = linearLight(source.curves[k], 256);
    std::array<int, 3> pairs{};
    for (size_t c = 0; c < 3; ++c) {
        // The pair of source channels that holds every one this result takes a share of. The
        // profiles' primaries are rounded to 16 bits of a fraction, which leaves weights of a few
        // hundred-thousandths where two spaces share a primary: a weight below kNegligibleWeight
        // moves no result by a third of a level.
        const auto takes = [&](size_t k) { return std::abs(matrix[c][k]) >= kNegligibleWeight; };
        const int pair = !takes(2) ? kRedGreen : !takes(0) ? kGreenBlue : !takes(1) ? kRedBlue : -1;
        if (pair < 0)
            return;
        pairs[c] = pair;
    }
    for (size_t c = 0; c < 3; ++c) {
        const auto [first, second] = kPairChannels[pairs[c]];
        std::vector<uint8_t> &values = m_pairTables[c];
        values.resize(65536);
        for (size_t a = 0; a < 256; ++a) {
            for (size_t b = 0; b < 256; ++b) {
                double sum = 0;
                for (size_t k = 0; k < 3; ++k) {
                    if (std::abs(matrix[c][k]) >= kNegligibleWeight)
                        sum += matrix[c][k] * light[k][k == first ? a : b];
                }
                const double clamped = std::clamp(sum, 0.0, 1.0);
                values[(a << 8) | b] =
                    uint8_t(std::upper_bound(thresholds[c].begin(), thresholds[c].end(), clamped) -
                            thresholds[c].begin());
            }
        }
    }
    m_convertByPairs = pairConverter(pairs[0], pairs[1], pairs[2]);
}

const KTColourTransform::Shares &KTColourTransform::wideShares() const
{
    std::call_once(m_wideMade, [this] { m_wideShares = sharesOf(m_sourceCurves->curves, m_matrix, 65536); });
    return m_wideShares;
}

void KTColourTransform::convertRows(uchar *bits, qsizetype bytesPerLine, int width, int rows) const
{
    if (m_lcms) {
        cmsDoTransformLineStride(m_lcms->eight, bits, bits, cmsUInt32Number(width), cmsUInt32Number(rows),
                                 cmsUInt32Number(bytesPerLine), cmsUInt32Number(bytesPerLine), 0, 0);
        return;
    }
    if (m_convertByPairs) {
        m_convertByPairs(m_pairTables, bits, bytesPerLine, width, rows);
        return;
    }
    const uint64_t *red = m_shares[0].data();
    const uint64_t *green = m_shares[1].data();
    const uint64_t *blue = m_shares[2].data();
    const uint8_t *toRed = m_targetValues[0].data();
    const uint8_t *toGreen = m_targetValues[1].data();
    const uint8_t *toBlue = m_targetValues[2].data();
    for (int y = 0; y < rows; ++y) {
        auto *pixels = reinterpret_cast<QRgb *>(bits + qsizetype(y) * bytesPerLine);
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = pixels[x];
            pixels[x] = pixelOf(red[(pixel >> 16) & 0xff] + green[(pixel >> 8) & 0xff] + blue[pixel & 0xff],
                                pixel & 0xff000000u, toRed, toGreen, toBlue);
        }
    }
}

void KTColourTransform::convertWideRows(const uchar *in, qsizetype inBytesPerLine, uchar *out,
                                        qsizetype outBytesPerLine, int width, int rows) const
{
    if (m_lcms) {
        Lcms &lcms = *m_lcms;
        std::call_once(lcms.wideMade, [&lcms] {
            lcms.wide = cmsCreateTransform(lcms.from.get(), TYPE_RGBA_16, lcms.to.get(), pixelsOf32Bits(),
                                           INTENT_PERCEPTUAL, kLcmsFlags);
        });
        if (lcms.wide) {
            cmsDoTransformLineStride(lcms.wide, in, out, cmsUInt32Number(width), cmsUInt32Number(rows),
                                     cmsUInt32Number(inBytesPerLine), cmsUInt32Number(outBytesPerLine), 0, 0);
            return;
        }
        // Without a transform of 16-bit samples, they are converted at 8 bits.
        for (int y = 0; y < rows; ++y) {
            const auto *from = reinterpret_cast<const QRgba64 *>(in + qsizetype(y) * inBytesPerLine);
            auto *to = reinterpret_cast<QRgb *>(out + qsizetype(y) * outBytesPerLine);
            for (int x = 0; x < width; ++x)
                to[x] = from[x].toArgb32();
        }
        convertRows(out, outBytesPerLine, width, rows);
        return;
    }
    const Shares &shares = wideShares();
    for (int y = 0; y < rows; ++y) {
        const auto *from = reinterpret_cast<const QRgba64 *>(in + qsizetype(y) * inBytesPerLine);
        auto *to = reinterpret_cast<QRgb *>(out + qsizetype(y) * outBytesPerLine);
        for (int x = 0; x < width; ++x) {
            const QRgba64 pixel = from[x];
            to[x] = pixelOf(shares[0][pixel.red()] + shares[1][pixel.green()] + shares[2][pixel.blue()],
                            QRgb(pixel.alpha8()) << 24, m_targetValues[0].data(), m_targetValues[1].data(),
                            m_targetValues[2].data());
        }
    }
}

QImage KTColourTransform::converted(QImage image) const
{
    if (image.isNull())
        return {};
    const bool alpha = image.hasAlphaChannel();
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8: {
        // The colour table holds every colour of the picture, not premultiplied.
        QList<QRgb> table = image.colorTable();
        convertRows(reinterpret_cast<uchar *>(table.data()), 0, int(table.size()), 1);
        image.setColorTable(table);
        return image;
    }
    case QImage::Format_Grayscale8: {
        // Each of the 256 greys converted once, then looked up.
        std::array<QRgb, 256> greys;
        for (int v = 0; v < 256; ++v)
            greys[size_t(v)] = qRgb(v, v, v);
        convertRows(reinterpret_cast<uchar *>(greys.data()), 0, 256, 1);
        QImage result(image.size(), QImage::Format_RGB32);
        if (result.isNull())
            return {};
        copyMetadata(image, result);
        // The threads read and write through pointers taken here, never through the images.
        const uchar *in = image.constBits();
        const qsizetype inLine = image.bytesPerLine();
        uchar *out = result.bits();
        const qsizetype outLine = result.bytesPerLine();
        const int width = result.width();
        inBands(result.height(), qint64(width) * result.height(), [&](int first, int end) {
            for (int y = first; y < end; ++y) {
                const uchar *grey = in + y * inLine;
                auto *pixels = reinterpret_cast<QRgb *>(out + y * outLine);
                for (int x = 0; x < width; ++x)
                    pixels[x] = greys[grey[x]];
            }
        });
        return result;
    }
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_Grayscale16: {
        const QImage wide =
            image.format() == QImage::Format_RGBX64 || image.format() == QImage::Format_RGBA64
                ? image
                : image.convertToFormat(alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
        QImage result(image.size(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (wide.isNull() || result.isNull())
            return {};
        copyMetadata(image, result);
        const qsizetype inLine = wide.bytesPerLine();
        const qsizetype outLine = result.bytesPerLine();
        const uchar *in = wide.constBits();
        uchar *out = result.bits();
        inBands(result.height(), qint64(result.width()) * result.height(), [&](int first, int end) {
            convertWideRows(in + first * inLine, inLine, out + first * outLine, outLine, result.width(),
                            end - first);
        });
        return result;
    }
    default:
        break;
    }
    const QImage::Format format = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    if (image.format() != format)
        image = image.convertToFormat(format);
    // Converted in place: a picture nobody else holds is not copied.
    uchar *bits = image.bits();
    if (!bits)
        return {};
    const qsizetype line = image.bytesPerLine();
    inBands(image.height(), qint64(image.width()) * image.height(),
            [&](int first, int end) { convertRows(bits + first * line, line, image.width(), end - first); });
    return image;
}

bool KTColourTransform::leavesColoursAsTheyAre() const
{
    // The ramps of the greys, primaries and secondaries, then a cube of 32 steps a side.
    std::vector<QRgb> colours;
    colours.reserve(7 * 256 + 32 * 32 * 32);
    for (int v = 0; v < 256; ++v) {
        for (int mask = 1; mask < 8; ++mask)
            colours.push_back(qRgb(mask & 4 ? v : 0, mask & 2 ? v : 0, mask & 1 ? v : 0));
    }
    for (int r = 0; r < 32; ++r)
        for (int g = 0; g < 32; ++g)
            for (int b = 0; b < 32; ++b)
                colours.push_back(qRgb(r * 255 / 31, g * 255 / 31, b * 255 / 31));
    std::vector<QRgb> converted = colours;
    convertRows(reinterpret_cast<uchar *>(converted.data()), 0, int(converted.size()), 1);
    for (size_t i = 0; i < colours.size(); ++i) {
        const QRgb a = colours[i], b = converted[i];
        if (std::abs(qRed(a) - qRed(b)) > 1 || std::abs(qGreen(a) - qGreen(b)) > 1 ||
            std::abs(qBlue(a) - qBlue(b)) > 1)
            return false;
    }
    return true;
}
