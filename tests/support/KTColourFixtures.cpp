/*
 * Builds ICC colour profiles, either through littleCMS or byte by byte, and wraps them into JPEG,
 * PNG and TIFF files. The big-endian writers and readers at the top serve the hand-built profile
 * and the JPEG segments. withTags rebuilds an existing profile's tag table so that extra tags can
 * be appended. The JPEG and PNG builders encode an untagged file first and then splice the
 * profile's bytes into it. The TIFF builders write through libtiff to a file in a temporary
 * directory, then read that file back.
 */
#include "KTColourFixtures.h"

#include "KTDecodingFixtures.h"

#include <QColorSpace>
#include <QFile>
#include <QRgba64>
#include <QTemporaryDir>

#include <lcms2.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace {

void appendBE16(QByteArray &bytes, quint16 value)
{
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xff));
}

void appendBE32(QByteArray &bytes, quint32 value)
{
    appendBE16(bytes, quint16(value >> 16));
    appendBE16(bytes, quint16(value & 0xffff));
}

// The float's bit pattern is copied with memcpy, which avoids type punning, and then written high
// byte first.
void appendFloat(QByteArray &bytes, float value)
{
    quint32 bits = 0;
    std::memcpy(&bits, &value, 4);
    appendBE32(bytes, bits);
}

// Reads an unsigned big-endian value at `at`; four bytes must exist there.
quint32 be32(const QByteArray &bytes, qsizetype at)
{
    const auto *b = reinterpret_cast<const uchar *>(bytes.constData() + at);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

// Overwrites four bytes already present at `at`; it never grows the array.
void putBE32(QByteArray &bytes, qsizetype at, quint32 value)
{
    bytes[at] = char(value >> 24);
    bytes[at + 1] = char(value >> 16);
    bytes[at + 2] = char(value >> 8);
    bytes[at + 3] = char(value);
}

/// `profile` with the tags `added` (signature and data) after its own, each on four bytes.
QByteArray withTags(const QByteArray &profile, const std::vector<std::pair<QByteArray, QByteArray>> &added)
{
    // The ICC header is 128 bytes, then a four-byte tag count, then 12-byte entries (signature,
    // offset, size). For example, with 10 tags the table ends at 252; adding 2 tags shifts all old
    // data by 24 bytes, so each old offset gains 24.
    const quint32 count = be32(profile, 128);
    const qsizetype tableEnd = 132 + qsizetype(count) * 12;
    const qsizetype shift = qsizetype(added.size()) * 12;
    QByteArray result = profile.left(128);
    appendBE32(result, count + quint32(added.size()));
    for (quint32 i = 0; i < count; ++i) {
        const qsizetype at = 132 + qsizetype(i) * 12;
        result.append(profile.mid(at, 4));
        appendBE32(result, be32(profile, at + 4) + quint32(shift));
        appendBE32(result, be32(profile, at + 8));
    }
    const qsizetype tableAt = result.size();
    // Zeroed space for the added entries, filled in below once each tag's offset is known.
    result.append(QByteArray(shift, '\0'));
    result.append(profile.mid(tableEnd));
    for (std::size_t i = 0; i < added.size(); ++i) {
        // Tag data starts on a four-byte boundary, so padding goes in before each added tag.
        while (result.size() % 4 != 0)
            result.append('\0');
        const qsizetype entry = tableAt + qsizetype(i) * 12;
        // Each signature must be exactly four bytes, or this replace would change the array's
        // length and misplace everything after it.
        result.replace(entry, 4, added[i].first);
        putBE32(result, entry + 4, quint32(result.size()));
        putBE32(result, entry + 8, quint32(added[i].second.size()));
        result.append(added[i].second);
    }
    // The header's first field is the whole profile's size, which is known only now.
    putBE32(result, 0, quint32(result.size()));
    return result;
}

/// A littleCMS profile's bytes.
QByteArray savedProfile(cmsHPROFILE profile)
{
    // The first call, with no buffer, only reports the size. The second call fills the buffer. The
    // result is empty if either call fails.
    cmsUInt32Number size = 0;
    QByteArray bytes;
    if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(qsizetype(size));
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
            bytes.clear();
    }
    return bytes;
}

/// The press of makeCmykProfile: CMYK inks (0 to 1) to Lab, each ink gaining in its middle tones
/// and a little impure, black not quite black.
int pressSampler(const cmsUInt16Number in[], cmsUInt16Number out[], void *toLab)
{
    // Dot gain leaves 0 and full ink unchanged and peaks mid-tone: 0.5 becomes 0.5 + 0.3 × 0.25 =
    // 0.575.
    const auto gained = [](double ink) { return ink + 0.3 * ink * (1 - ink); };
    const double c = gained(in[0] / 65535.0), m = gained(in[1] / 65535.0), y = gained(in[2] / 65535.0),
                 k = gained(in[3] / 65535.0);
    // Full black still reflects 7 %, so the press's black is not pure.
    const double black = 1 - 0.93 * k;
    // Reflectances in sRGB's linear light.
    const double rgb[3] = {(1 - c) * (1 - 0.08 * m) * (1 - 0.04 * y) * black,
                           (1 - m) * (1 - 0.15 * c) * (1 - 0.06 * y) * black,
                           (1 - y) * (1 - 0.25 * m) * (1 - 0.1 * c) * black};
    // The transform's input is encoded sRGB, so linear reflectances are encoded with the sRGB
    // curve first.
    const auto encoded = [](double linear) {
        return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    };
    const double encodedRgb[3] = {encoded(rgb[0]), encoded(rgb[1]), encoded(rgb[2])};
    cmsCIELab lab;
    cmsDoTransform(static_cast<cmsHTRANSFORM>(toLab), encodedRgb, &lab, 1);
    // Writes Lab into the grid node in version 2's 16-bit encoding. Returning TRUE keeps the
    // sampling going.
    cmsFloat2LabEncodedV2(out, &lab);
    return TRUE;
}

} // namespace

QByteArray makeGreyProfile(double gamma)
{
    // Uses the D50 white and one gamma curve. The curve is freed only after the profile's bytes
    // are saved and the profile is closed.
    cmsToneCurve *curve = cmsBuildGamma(nullptr, gamma);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    const QByteArray bytes = savedProfile(profile);
    cmsCloseProfile(profile);
    cmsFreeToneCurve(curve);
    return bytes;
}

QByteArray makeCmykProfile()
{
    cmsHPROFILE sRgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // Used only by pressSampler, to turn each simulated reflectance into Lab.
    cmsHTRANSFORM toLab = cmsCreateTransform(sRgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                             INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    // Version 2: its A2B0 holds a bare colour table, of Lab in version 2's encoding.
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipeline *a2b = cmsPipelineAlloc(nullptr, 4, 3);
    // 17 points for each of 4 inputs gives 17⁴ = 83,521 nodes, each with 3 outputs.
    cmsStage *grid = cmsStageAllocCLut16bit(nullptr, 17, 4, 3, nullptr);
    // Calls pressSampler once per node, passing toLab as its cargo.
    cmsStageSampleCLut16bit(grid, pressSampler, toLab, 0);
    cmsPipelineInsertStage(a2b, cmsAT_BEGIN, grid);
    cmsWriteTag(profile, cmsSigAToB0Tag, a2b);
    const QByteArray bytes = savedProfile(profile);
    // The pipeline is freed only after it has been written and the profile saved. The transform
    // goes before the profiles it was built from.
    cmsPipelineFree(a2b);
    cmsCloseProfile(profile);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(sRgb);
    return bytes;
}

QByteArray makeCraftedProfile()
{
    // A2B0: an mft2 table of 2 points a side from RGB to XYZ, each corner the primaries' sum.
    QByteArray a2b("mft2", 4);
    // Four reserved bytes follow the type signature.
    appendBE32(a2b, 0);
    // Three input channels, three output channels, two grid points a side, and one padding byte.
    a2b.append(char(3)).append(char(3)).append(char(2)).append(char(0));
    for (int i = 0; i < 9; ++i)
        appendBE32(a2b, i % 4 == 0 ? 0x10000 : 0);
    // Two entries in each input table and in each output table.
    appendBE16(a2b, 2);
    appendBE16(a2b, 2);
    for (int c = 0; c < 3; ++c) {
        // Each input table is the identity ramp from 0 to 0xffff.
        appendBE16(a2b, 0);
        appendBE16(a2b, 0xffff);
    }
    // Bit (2 − c) of the corner index picks channel c's value. For corner 5 (binary 101), red and
    // blue get 0x7000 and green gets 0x0800.
    for (int corner = 0; corner < 8; ++corner)
        for (int c = 0; c < 3; ++c)
            appendBE16(a2b, quint16(((corner >> (2 - c)) & 1) ? 0x7000 : 0x0800));
    for (int c = 0; c < 3; ++c) {
        appendBE16(a2b, 0);
        appendBE16(a2b, 0xffff);
    }

    // D2B0: 8 curve-set elements, all at one offset, each of 3 curves at one offset: one segmented
    // curve of 20,000 segments (identity functions between breakpoints).
    constexpr int kElements = 8;
    constexpr quint16 kSegments = 20000;
    QByteArray curve("curf", 4);
    appendBE32(curve, 0);
    appendBE16(curve, kSegments);
    appendBE16(curve, 0);
    // n segments need n − 1 breakpoints, here 1/20,000 apart.
    for (int i = 1; i < kSegments; ++i)
        appendFloat(curve, float(i) / kSegments);
    for (int i = 0; i < kSegments; ++i) {
        // Each segment is 28 bytes (12-byte header and 4 floats). With the breakpoints that comes
        // to roughly 640 KB.
        curve.append("parf", 4);
        appendBE32(curve, 0);
        // Function type 0, followed by two reserved bytes.
        appendBE16(curve, 0);
        appendBE16(curve, 0);
        // Y = (a X + b)^gamma + c: gamma 1, a 1, b 0, c 0.
        for (const float parameter : {1.0f, 1.0f, 0.0f, 0.0f})
            appendFloat(curve, parameter);
    }
    QByteArray curveSet("cvst", 4);
    appendBE32(curveSet, 0);
    appendBE16(curveSet, 3);
    appendBE16(curveSet, 3);
    // The curve follows the 12-byte header and three 8-byte position entries. All three entries
    // point at it, so one stored copy is read three times.
    const quint32 curveAt = 12 + 3 * 8;
    for (int c = 0; c < 3; ++c) {
        appendBE32(curveSet, curveAt);
        appendBE32(curveSet, quint32(curve.size()));
    }
    curveSet.append(curve);
    QByteArray d2b("mpet", 4);
    appendBE32(d2b, 0);
    appendBE16(d2b, 3);
    appendBE16(d2b, 3);
    appendBE32(d2b, kElements);
    // After the 16-byte header and 8 entries of 8 bytes. All 8 elements share one curve set, so
    // the single curve is referenced 24 times.
    const quint32 elementAt = 16 + kElements * 8;
    for (int e = 0; e < kElements; ++e) {
        appendBE32(d2b, elementAt);
        appendBE32(d2b, quint32(curveSet.size()));
    }
    d2b.append(curveSet);

    // Qt's Adobe RGB profile supplies the valid matrix-and-curves base. withTags appends the two
    // tables after its own tags.
    return withTags(QColorSpace(QColorSpace::AdobeRgb).iccProfile(),
                    {{QByteArray("A2B0", 4), a2b}, {QByteArray("D2B0", 4), d2b}});
}

QByteArray withJpegIccProfile(QByteArray jpeg, const QByteArray &icc)
{
    // 65,535 (the longest segment) less 2 length bytes and 14 bytes of identifier, sequence and
    // count.
    constexpr qsizetype kMostChunk = 65519;
    // A ceiling division: 70,000 bytes gives 2 chunks, of 65,519 and 4,481 bytes. An empty profile
    // gives none and leaves the JPEG as it was.
    const int chunks = int((icc.size() + kMostChunk - 1) / kMostChunk);
    QByteArray segments;
    for (int i = 0; i < chunks; ++i) {
        const QByteArray part = icc.mid(i * kMostChunk, kMostChunk);
        segments.append("\xff\xe2", 2);
        // The length counts its own two bytes and the 14-byte header, but not the marker.
        appendBE16(segments, quint16(2 + 14 + part.size()));
        segments.append("ICC_PROFILE\0", 12);
        // Sequence numbers start at 1, and each chunk also carries the total.
        segments.append(char(i + 1));
        segments.append(char(chunks));
        segments.append(part);
    }
    // Offset 2 is right after the JPEG's start-of-image marker, so the profile precedes every
    // other segment.
    jpeg.insert(2, segments);
    return jpeg;
}

QByteArray makePngWithIccProfile(const QImage &image, const QByteArray &icc)
{
    QImage untagged = image;
    // Clears the colour space so the encoded image carries none of its own and the only profile is
    // the one added here.
    untagged.setColorSpace(QColorSpace());
    QByteArray png = makePng(untagged);
    // qCompress puts the length before zlib's stream.
    const QByteArray chunk = makePngChunk("iCCP", QByteArray("profile\0\0", 9) + qCompress(icc).mid(4));
    // After the signature (8 bytes) and IHDR (25).
    png.insert(33, chunk);
    return png;
}

QByteArray makeGreyJpegWithProfile(const QImage &grey, const QByteArray &icc, int quality)
{
    // Grayscale8 holds one byte a pixel, so each row fills `width` samples.
    const QImage picture = grey.convertToFormat(QImage::Format_Grayscale8);
    const QByteArray jpeg = encodeWithLibjpeg(
        picture.size(), 1, JCS_GRAYSCALE,
        [quality](jpeg_compress_struct &info) { jpeg_set_quality(&info, quality, TRUE); },
        [&picture](int y, uchar *samples) {
            std::memcpy(samples, picture.constScanLine(y), size_t(picture.width()));
        });
    return icc.isEmpty() ? jpeg : withJpegIccProfile(jpeg, icc);
}

QByteArray makeCmykJpeg(QSize size, const std::function<void(int x, int y, uchar ink[4])> &inks,
                        const QByteArray &icc, int quality)
{
    const QByteArray jpeg = encodeWithLibjpeg(
        size, 4, JCS_CMYK, [quality](jpeg_compress_struct &info) { jpeg_set_quality(&info, quality, TRUE); },
        [&](int y, uchar *samples) {
            // Four samples a pixel, each ink fetched from the caller.
            for (int x = 0; x < size.width(); ++x) {
                uchar ink[4];
                inks(x, y, ink);
                // Inverted, as Adobe's applications write CMYK (libjpeg marks it so).
                for (int s = 0; s < 4; ++s)
                    samples[x * 4 + s] = uchar(255 - ink[s]);
            }
        });
    return icc.isEmpty() ? jpeg : withJpegIccProfile(jpeg, icc);
}

QByteArray cmykJpegInks(const QByteArray &jpeg)
{
    QByteArray inks;
    jpeg_decompress_struct info = {};
    jpeg_error_mgr errors = {};
    // libjpeg's standard error manager, with the structs zeroed first.
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    // A grey, RGB or YCCK JPEG, or one whose header does not read, gives an empty result.
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.jpeg_color_space != JCS_CMYK) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    // Asks for the stored CMYK unchanged, with no colour conversion.
    info.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&info);
    // One row's buffer, reused for every scanline.
    std::vector<JSAMPLE> row(std::size_t(info.output_width) * 4);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        // Undoes makeCmykJpeg's inversion, so its inks come back up to JPEG's loss.
        for (const JSAMPLE sample : row)
            inks.append(char(255 - sample));
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return inks;
}

void cmykChartInks(int x, int y, QSize size, uchar ink[4])
{
    // Patches in the top half, ramps of each ink and of all four below.
    static const uchar kPatches[][4] = {
        {255, 0, 0, 0},   {0, 255, 0, 0},   {0, 0, 255, 0},   {0, 0, 0, 255},
        {255, 255, 0, 0}, {0, 255, 255, 0}, {255, 0, 255, 0}, {200, 160, 150, 220},
        {60, 40, 30, 0},  {20, 10, 10, 0},  {90, 0, 200, 30}, {0, 120, 180, 10},
        {140, 60, 0, 60}, {5, 5, 5, 5},     {0, 0, 0, 0},     {230, 180, 40, 120}};
    // The top half holds 2 rows of 8 patches. At 64×32, y 10 gives row 10 × 2 / 16 = 1 and x 40
    // gives column 5, so the patch is number 13, {5, 5, 5, 5}.
    const int half = size.height() / 2;
    if (y < half) {
        const int column = x * 8 / size.width();
        const int row = y * 2 / half;
        std::memcpy(ink, kPatches[row * 8 + column], 4);
        return;
    }
    // Five bands: bands 0 to 3 ramp cyan, magenta, yellow and black alone, and band 4 ramps all
    // four together.
    const int band = (y - half) * 5 / (size.height() - half);
    // Ramps from 0 at the left to 255 at the right. The max keeps a one-pixel width from dividing
    // by zero.
    const auto level = uchar(x * 255 / std::max(1, size.width() - 1));
    for (int s = 0; s < 4; ++s)
        ink[s] = band == 4 || band == s ? level : 0;
}

QByteArray makeCmykTiff(QSize size, const std::function<void(int x, int y, uchar ink[4])> &inks,
                        const QByteArray &icc)
{
    // libtiff writes a file here. The directory and file are removed when `dir` goes out of scope,
    // after the bytes are read back.
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("cmyk.tif")));
    TIFF *tiff = TIFFOpen(path.constData(), "w");
    if (!tiff)
        return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(size.width()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(size.height()));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(4));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    // Separated photometry stores ink amounts, so the inks go in without inversion.
    TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(16));
    if (!icc.isEmpty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(icc.size()), icc.constData());
    std::vector<uint8_t> row(size_t(size.width()) * 4);
    bool written = true;
    // Stops at the first scanline that fails.
    for (int y = 0; written && y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            inks(x, y, row.data() + size_t(x) * 4);
        written = TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) >= 0;
    }
    // Closing flushes the file before it is read back.
    TIFFClose(tiff);
    QFile file(QString::fromLocal8Bit(path));
    // Empty if a scanline failed or the file cannot be opened.
    return written && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray makeSixteenBitTiff(const QImage &picture, const QByteArray &icc, int rowsPerStrip)
{
    // RGBX64 gives 16 bits per channel. Its fourth channel is dropped below, leaving three samples
    // a pixel.
    const QImage wide = picture.convertToFormat(QImage::Format_RGBX64);
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("sixteen.tif")));
    TIFF *tiff = TIFFOpen(path.constData(), "w");
    if (!tiff)
        return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(wide.width()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(wide.height()));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(rowsPerStrip));
    if (!icc.isEmpty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(icc.size()), icc.constData());
    std::vector<uint16_t> row(size_t(wide.width()) * 3);
    bool written = true;
    for (int y = 0; written && y < wide.height(); ++y) {
        const auto *pixels = reinterpret_cast<const QRgba64 *>(wide.constScanLine(y));
        for (int x = 0; x < wide.width(); ++x) {
            row[size_t(x) * 3] = pixels[x].red();
            row[size_t(x) * 3 + 1] = pixels[x].green();
            row[size_t(x) * 3 + 2] = pixels[x].blue();
        }
        written = TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) >= 0;
    }
    TIFFClose(tiff);
    QFile file(QString::fromLocal8Bit(path));
    return written && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
