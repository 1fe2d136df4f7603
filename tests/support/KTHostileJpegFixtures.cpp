#include "KTHostileJpegFixtures.h"

#include "KTDecodingFixtures.h"

#include <algorithm>

#include <jpeglib.h>

namespace {

/// JPEG bytes of `image` by libjpeg, in `colours`, with `entropy` coding.
QByteArray encode(const QImage &image, KTJpegColours colours, KTJpegEntropy entropy,
                  KTJpegProgression progression)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const int components = colours == KTJpegColours::Grey ? 1 : colours == KTJpegColours::YCbCr ? 3 : 4;
    const J_COLOR_SPACE space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    return encodeWithLibjpeg(
        rgb.size(), components, space,
        [colours, entropy, progression](jpeg_compress_struct &info) {
            if (colours == KTJpegColours::Ycck)
                jpeg_set_colorspace(&info, JCS_YCCK);
            if (colours == KTJpegColours::YCbCr) {
                info.comp_info[0].h_samp_factor = 1;
                info.comp_info[0].v_samp_factor = 1;
            }
            jpeg_set_quality(&info, 95, TRUE);
            if (progression == KTJpegProgression::Progressive)
                jpeg_simple_progression(&info);
            info.arith_code = entropy == KTJpegEntropy::Arithmetic ? TRUE : FALSE;
        },
        [&rgb, components](int y, uchar *row) {
            const uchar *in = rgb.constScanLine(y);
            for (int x = 0; x < rgb.width(); ++x) {
                const uchar *pixel = in + 3 * x;
                if (components == 1) {
                    row[x] = uchar(qGray(pixel[0], pixel[1], pixel[2]));
                    continue;
                }
                if (components == 3) {
                    std::copy_n(pixel, 3, row + 3 * x);
                    continue;
                }
                // Adobe's inverted CMYK: 255 is no ink. Red, green and blue stand for the absence
                // of cyan, magenta and yellow; the right half has a quarter of black.
                uchar *out = row + 4 * x;
                out[0] = pixel[0];
                out[1] = pixel[1];
                out[2] = pixel[2];
                out[3] = x < rgb.width() / 2 ? 255 : 191;
            }
        });
}

} // namespace

int jpegScanCount(const QByteArray &jpeg)
{
    // In entropy-coded data 0xFF is always followed by 0x00 or a restart marker.
    int count = 0;
    for (qsizetype at = jpeg.indexOf("\xff\xda"); at >= 0; at = jpeg.indexOf("\xff\xda", at + 2))
        ++count;
    return count;
}

QByteArray makeHostileJpeg(const KTHostileJpeg &options)
{
    QByteArray jpeg =
        encode(makeQuadrantImage({16, 16}), options.colours, options.entropy, KTJpegProgression::Progressive);
    qsizetype offset = 2;
    while (offset + 11 < jpeg.size() && !isJpegFrameMarker(uchar(jpeg[offset + 1])))
        offset += 2 + ((uchar(jpeg[offset + 2]) << 8) | uchar(jpeg[offset + 3]));
    if (offset + 11 >= jpeg.size())
        return {};
    // The frame header: length, precision, height, width, components, then the first
    // component's identifier.
    jpeg[offset + 5] = char(options.claimed.height() >> 8);
    jpeg[offset + 6] = char(options.claimed.height() & 0xff);
    jpeg[offset + 7] = char(options.claimed.width() >> 8);
    jpeg[offset + 8] = char(options.claimed.width() & 0xff);
    const char firstComponent = jpeg[offset + 10];
    // A scan of the first component's AC coefficients 1 to 63 with Huffman table 0, as a first
    // pass, without data: libjpeg warns of the repeated pass and decodes it over every block.
    const QByteArray emptyScan =
        QByteArray("\xff\xda\x00\x08\x01", 5) + firstComponent + QByteArray("\x00\x01\x3f\x00", 4);
    const int extra = options.scans - jpegScanCount(jpeg);
    if (extra > 0 && jpeg.endsWith("\xff\xd9"))
        jpeg.insert(jpeg.size() - 2, emptyScan.repeated(extra));
    return jpeg + QByteArray(options.trailerBytes, '\0');
}

QByteArray makeJpegInColours(const QImage &image, KTJpegColours colours, KTJpegProgression progression)
{
    return encode(image, colours, KTJpegEntropy::Huffman, progression);
}

QByteArray makeFlatGreyJpeg(QSize size)
{
    const auto big16 = [](int value) { return QByteArray(1, char(value >> 8)) + char(value & 0xff); };
    QByteArray jpeg("\xff\xd8", 2);
    // A table of quantisation of ones.
    jpeg += QByteArray("\xff\xdb\x00\x43\x00", 5) + QByteArray(64, '\x01');
    // The frame: 8-bit samples, one component sampled 1 x 1 with table 0.
    jpeg += QByteArray("\xff\xc0\x00\x0b\x08", 5) + big16(size.height()) + big16(size.width()) +
            QByteArray("\x01\x01\x11\x00", 4);
    // A DC and an AC table of one code of one bit each: a difference of 0, and the end of a block.
    for (const char table : {'\x00', '\x10'})
        jpeg += QByteArray("\xff\xc4\x00\x14", 4) + table + QByteArray("\x01", 1) + QByteArray(15, '\0') +
                QByteArray(1, '\0');
    jpeg += QByteArray("\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00", 10);
    const qint64 blocks = qint64((size.width() + 7) / 8) * ((size.height() + 7) / 8);
    jpeg += QByteArray(qsizetype((blocks * 2 + 7) / 8), '\0');
    return jpeg + QByteArray("\xff\xd9", 2);
}
