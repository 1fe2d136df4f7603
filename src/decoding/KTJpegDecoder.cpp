#include "KTJpegDecoder.h"

#include "KTBackgroundWork.h"
#include "KTCmykTransform.h"
#include "KTColourTransform.h"
#include "KTConcurrentQueue.h"
#include "KTDecodeMemory.h"
#include "KTExifColourSpace.h"
#include "KTIccProfile.h"
#include "KTImageFileCheck.h"
#include "KTJpegErrors.h"
#include "KTJpegScans.h"
#include "KTPixelMemory.h"

#include <QByteArray>
#include <QColorSpace>
#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace {

/// Strips are not made smaller than this many rows: below it, starting a thread and skipping to
/// the strip cost more than decoding it on one thread.
constexpr int kSmallestStripRows = 512;
constexpr int kMostStrips = 4;
/// What skipping a row costs against decoding it (libjpeg-turbo decodes only the entropy of the
/// rows it skips), measured on camera JPEGs: the later strips are made shorter by that much, so
/// that every strip ends at about the same time.
constexpr double kSkipCost = 0.5;
/// What converting a row into the display's colours costs against decoding it: KTColourTransform's
/// tables take 0.2 to 0.3 of libjpeg-turbo's time for a row; the first strips are made shorter by
/// 0.4, which gave the shortest decodes of 24-megapixel Adobe RGB JPEGs. Converting on the strips'
/// own threads, while the rows are in their cache, beats threads of their own that follow the
/// strips: on a busy machine those took twice as long.
constexpr double kConversionCost = 0.4;
/// The same of a CMYK row converted through its profile's table (KTCmykTransform): about 9.5 ns a
/// pixel on one core, against libjpeg-turbo's 12 to 15 ns for a 24-megapixel CMYK JPEG. Planned
/// for 0.4, the last strip would end up to 18 % later than planned for the true cost (by the model
/// of stripsFor).
constexpr double kCmykConversionCost = 0.8;

/// How the decoded pixels reach the image.
enum class Output
{
    /// 32-bit RGB straight from libjpeg.
    Rgb,
    Grey,
    /// CMYK (libjpeg turns YCCK into it), converted to 32-bit RGB a group of rows at a time.
    Cmyk,
    /// Colours no decoder here reads.
    None,
};

Output outputFor(J_COLOR_SPACE space)
{
    switch (space) {
    case JCS_YCbCr:
    case JCS_RGB:
        return Output::Rgb;
    case JCS_GRAYSCALE:
        return Output::Grey;
    case JCS_CMYK:
    case JCS_YCCK:
        return Output::Cmyk;
    default:
        return Output::None;
    }
}

/// What the header says, at the scale asked for.
struct Header
{
    Output output = Output::None;
    QSize size;
    /// Decoded through coefficient buffers of the whole image: progressive, or a first scan that
    /// does not hold every component.
    bool buffered = false;
    /// Rows per iMCU row: strips begin on these, where a skip costs least.
    int rowGroup = 8;
    QByteArray icc;
    /// The EXIF says Adobe RGB (KTExifColourSpace).
    bool exifAdobeRgb = false;
};

/// Why a decode stopped early.
enum class Stop
{
    None,
    Failed,
    TooManyScans,
    TooMuchWork,
    OverMemoryLimit,
    /// The application ends.
    Ended,
};

/// libjpeg's progress monitor, called before each row of blocks it reads of each scan (and each
/// group of rows it gives): it counts the scans and the blocks the decode visits, and stops the
/// decode by libjpeg's error exit past the limits.
struct Progress
{
    jpeg_progress_mgr manager; // first: libjpeg sees the monitor through it
    double visits;
    double mostVisits;
    int lastScan;
    JDIMENSION lastRow;
    Stop stop;
    /// The most the decode may allocate: the picture, the bytes and libjpeg's buffers.
    double memoryBytes;
};

void monitorProgress(j_common_ptr common)
{
    auto *info = reinterpret_cast<j_decompress_ptr>(common);
    auto *progress = reinterpret_cast<Progress *>(info->progress);
    if (info->input_scan_number > KTJpegScans::kMostScans) {
        progress->stop = Stop::TooManyScans;
        (*common->err->error_exit)(common);
    }
    if (info->input_scan_number == progress->lastScan && info->input_iMCU_row == progress->lastRow)
        return;
    // Nothing waits for the picture once the application ends: its end must not wait for it.
    if (KTBackgroundWork::isEnding()) {
        progress->stop = Stop::Ended;
        (*common->err->error_exit)(common);
    }
    progress->lastScan = info->input_scan_number;
    progress->lastRow = info->input_iMCU_row;
    // A row of iMCUs holds v_samp_factor rows of each component's blocks, in an interleaved scan
    // as in a scan of one component.
    for (int i = 0; i < info->comps_in_scan; ++i) {
        const jpeg_component_info *component = info->cur_comp_info[i];
        progress->visits += double(component->width_in_blocks) * component->v_samp_factor;
    }
    if (progress->visits > progress->mostVisits) {
        progress->stop = Stop::TooMuchWork;
        (*common->err->error_exit)(common);
    }
}

/// The rows [first, end) of one decode, and where the image's pixels are.
struct Strip
{
    int first = 0;
    int end = 0;
    uchar *bits = nullptr;
    qsizetype bytesPerLine = 0;
    /// Converts each group of rows as it is decoded, while it is in the cache; null: none.
    const KTColourTransform *transform = nullptr;
    /// Converts CMYK rows through the file's profile; null: as Qt's reader converts them.
    const KTCmykTransform *cmyk = nullptr;
    /// The 32-bit colour of each grey, which grey rows are looked up in as they are decoded; null:
    /// the rows stay grey.
    const QRgb *greys = nullptr;
};

/// One decode's libjpeg state, none of it with a destructor: libjpeg may leave by a long jump.
struct Decode
{
    jpeg_decompress_struct info;
    KTJpegErrors errors;
    Progress progress;
};

/// Qt's conversion of Adobe's inverted CMYK: each colour times black.
void convertCmykRow(const JSAMPLE *in, uchar *out, JDIMENSION width)
{
    auto *pixels = reinterpret_cast<QRgb *>(out);
    for (JDIMENSION x = 0; x < width; ++x, in += 4) {
        const int black = in[3];
        pixels[x] = qRgb(black * in[0] / 255, black * in[1] / 255, black * in[2] / 255);
    }
}

/// The part that libjpeg may leave by a long jump: it holds no object with a destructor, and
/// writes its results only through the pointers it is given. Without a strip's pixels it reads
/// the header only; else it decodes the strip's rows into them, at the scale `eighths`/8. False
/// when libjpeg failed or a limit stopped it (`decode->progress.stop` says which).
bool run(Decode *decode, const uchar *data, qsizetype size, int eighths, double memoryBytes, Header *header,
         Strip strip)
{
    jpeg_decompress_struct *info = &decode->info;
    Progress *progress = &decode->progress;
    decode->errors.install(info);
    progress->manager.progress_monitor = monitorProgress;
    progress->visits = 0;
    progress->mostVisits = KTJpegScans::mostBlockVisits(size);
    progress->lastScan = -1;
    progress->lastRow = 0;
    progress->stop = Stop::None;
    progress->memoryBytes = memoryBytes;
    if (setjmp(decode->errors.jump)) {
        if (progress->stop == Stop::None) {
            const int code = decode->errors.manager.msg_code;
            progress->stop = code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY
                                 ? Stop::OverMemoryLimit
                                 : Stop::Failed;
        }
        jpeg_destroy_decompress(info);
        return false;
    }
    jpeg_create_decompress(info);
    info->progress = &progress->manager;
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    const bool headerOnly = strip.bits == nullptr;
    if (headerOnly) {
        jpeg_save_markers(info, JPEG_APP0 + 1, 0xFFFF);
        jpeg_save_markers(info, JPEG_APP0 + 2, 0xFFFF);
    }
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) {
        progress->stop = Stop::Failed;
        jpeg_destroy_decompress(info);
        return false;
    }
    const Output output = outputFor(info->jpeg_color_space);
    if (output == Output::None) {
        jpeg_destroy_decompress(info);
        header->output = output;
        return true;
    }
    info->out_color_space = output == Output::Rgb    ? JCS_EXT_BGRX
                            : output == Output::Grey ? JCS_GRAYSCALE
                                                     : JCS_CMYK;
    info->scale_num = JDIMENSION(eighths);
    info->scale_denom = 8;
    jpeg_calc_output_dimensions(info);
    if (headerOnly) {
        header->output = output;
        header->size = QSize(int(info->output_width), int(info->output_height));
        header->buffered = info->progressive_mode || info->comps_in_scan < info->num_components;
        header->rowGroup = std::max(1, info->max_v_samp_factor * int(info->min_DCT_scaled_size));
        JOCTET *profile = nullptr;
        unsigned int profileLength = 0;
        if (jpeg_read_icc_profile(info, &profile, &profileLength)) {
            header->icc = QByteArray(reinterpret_cast<const char *>(profile), qsizetype(profileLength));
            std::free(profile);
        }
        for (jpeg_saved_marker_ptr marker = info->marker_list; marker; marker = marker->next) {
            if (marker->marker == JPEG_APP0 + 1 && marker->data_length > 6 &&
                std::memcmp(marker->data, "Exif\0\0", 6) == 0) {
                header->exifAdobeRgb =
                    KTExifColourSpace::isAdobeRgb(marker->data + 6, marker->data_length - 6);
                break;
            }
        }
        jpeg_destroy_decompress(info);
        return true;
    }
    // The buffers libjpeg keeps of the whole image (a progressive JPEG's coefficients) get what the
    // decode's limit leaves beside the picture and the bytes: past it, libjpeg asks for backing
    // store, which it has none of, and stops.
    const double left =
        progress->memoryBytes - double(strip.bytesPerLine) * info->output_height - double(size);
    if (left <= 0) {
        progress->stop = Stop::OverMemoryLimit;
        jpeg_destroy_decompress(info);
        return false;
    }
    info->mem->max_memory_to_use = long(left);
    jpeg_start_decompress(info);
    // A skip decodes the entropy of the rows it passes and nothing else.
    while (info->output_scanline < JDIMENSION(strip.first)) {
        if (jpeg_skip_scanlines(info, JDIMENSION(strip.first) - info->output_scanline) == 0)
            break;
    }
    constexpr JDIMENSION kRowsPerRead = 16;
    JSAMPROW rows[kRowsPerRead];
    // CMYK rows, and grey ones looked up in colours, are decoded into libjpeg's own memory, freed
    // with the decode, and converted from there while they are in the cache.
    const bool greys = output == Output::Grey && strip.greys;
    JSAMPARRAY staged = output == Output::Cmyk || greys
                            ? (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                                         info->output_width * (greys ? 1 : 4), kRowsPerRead)
                            : nullptr;
    while (info->output_scanline < JDIMENSION(strip.end)) {
        const JDIMENSION first = info->output_scanline;
        const JDIMENSION count = std::min(kRowsPerRead, JDIMENSION(strip.end) - first);
        for (JDIMENSION row = 0; row < count; ++row)
            rows[row] = staged ? staged[row] : strip.bits + qsizetype(first + row) * strip.bytesPerLine;
        const JDIMENSION read = jpeg_read_scanlines(info, rows, count);
        if (read == 0)
            break;
        for (JDIMENSION row = 0; staged && row < read; ++row) {
            uchar *out = strip.bits + qsizetype(first + row) * strip.bytesPerLine;
            if (greys) {
                auto *pixels = reinterpret_cast<QRgb *>(out);
                for (JDIMENSION x = 0; x < info->output_width; ++x)
                    pixels[x] = strip.greys[staged[row][x]];
            } else if (strip.cmyk) {
                strip.cmyk->convertRow(staged[row], reinterpret_cast<QRgb *>(out), int(info->output_width));
            } else {
                convertCmykRow(staged[row], out, info->output_width);
            }
        }
        if (strip.transform)
            strip.transform->convertRows(strip.bits + qsizetype(first) * strip.bytesPerLine,
                                         strip.bytesPerLine, int(info->output_width), int(read));
    }
    // Whatever follows the last row is not read: a stray scan after it would only fail the decode.
    jpeg_destroy_decompress(info);
    return true;
}

bool readHeader(const uchar *data, qsizetype size, int eighths, Header *header, Stop *stop)
{
    auto decode = std::make_unique<Decode>();
    const bool read = run(decode.get(), data, size, eighths, 0, header, {});
    *stop = decode->progress.stop;
    return read;
}

bool decodeStrip(const uchar *data, qsizetype size, int eighths, double memoryBytes, Strip strip, Stop *stop)
{
    auto decode = std::make_unique<Decode>();
    Header unused;
    const bool decoded = run(decode.get(), data, size, eighths, memoryBytes, &unused, strip);
    *stop = decode->progress.stop;
    return decoded;
}

/// The threads that decode the strips of large JPEGs: kept from one decode to the next (a thread
/// started for each strip took the process's memory lock twice, which the main thread's paints
/// waited for on a busy machine), and apart from the other background work, so a decode's strips
/// never queue behind it. One decode's worth: decodes at once share them (a decode whose helpers
/// are busy decodes its strips itself), so a preview read ahead beside the one shown takes no more
/// cores from the main thread.
KTConcurrentQueue &stripQueue()
{
    static KTConcurrentQueue queue(QStringLiteral("JPEG strips"), kMostStrips - 1);
    return queue;
}

/// The strips of a decode: one per core up to kMostStrips, about kSmallestStripRows high at
/// least, each beginning on a row group. Strip k, skipping the s rows before it, takes
/// kSkipCost x s + its own rows (`rowCost` each: 1, or 1 + kConversionCost for rows converted
/// as they are decoded); with each strip as long as that leaves, all end together: strip k begins
/// at H (1 - q^k) / (1 - q^n), q = 1 - kSkipCost / rowCost. A buffered JPEG is one strip: each
/// strip would decode every scan of the whole file before its first row, into buffers of its own.
std::vector<Strip> stripsFor(const Header &header, double rowCost)
{
    const int height = header.size.height();
    int count = std::min(
        {kMostStrips, std::max(1, QThread::idealThreadCount()), std::max(1, height / kSmallestStripRows)});
    if (header.buffered)
        count = 1;
    const double q = 1.0 - kSkipCost / rowCost;
    const double whole = 1.0 - std::pow(q, count);
    std::vector<Strip> strips;
    int first = 0;
    for (int k = 1; k <= count; ++k) {
        int end = height;
        if (k < count) {
            const double at = height * (1.0 - std::pow(q, k)) / whole;
            end = std::min(height, int(std::lround(at / header.rowGroup)) * header.rowGroup);
        }
        if (end > first)
            strips.push_back({first, end, nullptr, 0});
        first = std::max(first, end);
    }
    return strips;
}

/// Why a decode held to `memoryBytes` stopped.
QString reasonFor(Stop stop, double memoryBytes)
{
    switch (stop) {
    case Stop::TooManyScans:
        return QStringLiteral("stopped, it has more than %1 scans").arg(KTJpegScans::kMostScans);
    case Stop::TooMuchWork:
        return QStringLiteral("stopped, its scans pass over the image far more often than its bytes justify");
    case Stop::OverMemoryLimit:
        return QStringLiteral("stopped, its decode needs more than %1 MB")
            .arg(qint64(memoryBytes / (1024 * 1024)));
    case Stop::Ended:
        return QStringLiteral("stopped, the application ends");
    case Stop::None:
    case Stop::Failed:
        break;
    }
    return QStringLiteral("libjpeg could not decode it");
}

/// The image of the JPEG `data`, at the scale `eighths`/8.
QImage decodeAt(const uchar *data, qsizetype size, int eighths, KTColours colours, double memoryBytes,
                QString *error)
{
    const double limit = KTImageFileCheck::decodeLimitBytes(qint64(size));
    memoryBytes = memoryBytes > 0 ? std::min(memoryBytes, limit) : limit;
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return QImage();
    };
    if (!data || size < 4)
        return fail(QStringLiteral("it holds no JPEG"));
    Header header;
    Stop stop = Stop::None;
    if (!readHeader(data, size, eighths, &header, &stop))
        return fail(reasonFor(stop, memoryBytes));
    if (header.output == Output::None)
        return fail(QStringLiteral("its colours are neither grey, RGB nor CMYK"));
    if (header.size.isEmpty())
        return fail(QStringLiteral("it declares no pixels"));

    // An RGB or grey profile describes the decoded pixels; a CMYK one converts them as they are
    // decoded, else they are converted as Qt's reader converts them. A camera's EXIF may say Adobe
    // RGB where no profile does, or where the profile cannot be read.
    QColorSpace space;
    std::shared_ptr<const KTCmykTransform> cmyk;
    if (header.output == Output::Cmyk) {
        if (!header.icc.isEmpty())
            cmyk = KTDisplayColours::cmykTransform(header.icc, colours);
    } else {
        // Qt reads only what our own reader takes for a whole profile (and logs nothing of the rest).
        space =
            header.icc.isEmpty() || KTIccProfile::read(header.icc).kind() == KTIccProfile::Kind::Unreadable
                ? QColorSpace()
                : QColorSpace::fromIccProfile(header.icc);
        // A profile that cannot be read (a truncated one) costs its colours only.
        if (!header.icc.isEmpty() && !space.isValid())
            KTDisplayColours::tellIgnoredProfile(
                header.icc,
                header.exifAdobeRgb ? QStringLiteral("its EXIF says, in Adobe RGB") : QStringLiteral("sRGB"));
        if (!space.isValid() && header.exifAdobeRgb)
            space = QColorSpace(QColorSpace::AdobeRgb);
    }
    // The rows of a picture for display are converted as they are decoded, on the strips' threads,
    // while they are in the cache: a colour one's in place, a grey one's looked up straight into
    // the display's 32 bits, when its decode's memory holds them (else it is converted whole).
    const std::shared_ptr<const KTColourTransform> transform =
        colours == KTColours::Display && header.output != Output::Cmyk
            ? KTDisplayColours::transformFrom(space)
            : nullptr;
    std::array<QRgb, 256> greys{};
    // The 32-bit picture, the bytes, a progressive JPEG's coefficients (two bytes a pixel) and
    // libjpeg's own buffers: what a grey picture's decode and its copy in 32 bits take.
    const double pixels = double(header.size.width()) * header.size.height();
    const bool greysToDisplay =
        transform && header.output == Output::Grey &&
        pixels * (header.buffered ? 6 : 4) + double(size) + KTDecodeMemory::kWorkingBytes <= memoryBytes;
    if (greysToDisplay) {
        for (int v = 0; v < 256; ++v)
            greys[size_t(v)] = qRgb(v, v, v);
        transform->convertRows(reinterpret_cast<uchar *>(greys.data()), 0, 256, 1);
    }
    const KTColourTransform *rowTransform = header.output == Output::Rgb ? transform.get() : nullptr;
    // Into memory an earlier picture left: a new photo's pages need no faulting in.
    QImage image = KTPixelMemory::newImage(header.size, header.output == Output::Grey && !greysToDisplay
                                                            ? QImage::Format_Grayscale8
                                                            : QImage::Format_RGB32);
    if (image.isNull())
        return fail(QStringLiteral("no memory for its image"));
    // Strips after the first are decoded on the strips' pool, each skipping to its rows; the
    // pixels come out as a single decode gives them. The threads write through the pointer to the
    // image's one buffer, never through the image.
    std::vector<Strip> strips = stripsFor(header, cmyk           ? 1.0 + kCmykConversionCost
                                                  : rowTransform ? 1.0 + kConversionCost
                                                                 : 1.0);
    uchar *bits = image.bits();
    for (Strip &strip : strips) {
        strip.bits = bits;
        strip.bytesPerLine = image.bytesPerLine();
        strip.transform = rowTransform;
        strip.cmyk = cmyk.get();
        strip.greys = greysToDisplay ? greys.data() : nullptr;
    }
    std::vector<Stop> stops(strips.size(), Stop::None);
    stripQueue().apply(strips.size(), [&](std::size_t i) {
        decodeStrip(data, size, eighths, memoryBytes, strips[i], &stops[i]);
    });
    for (const Stop s : stops) {
        if (s != Stop::None)
            return fail(reasonFor(s, memoryBytes));
    }
    // CMYK converted through its profile is in sRGB, or in the display's colours.
    image.setColorSpace(cmyk ? QColorSpace(QColorSpace::SRgb) : space);
    if (rowTransform || greysToDisplay || (cmyk && colours == KTColours::Display))
        KTDisplayColours::markConverted(image);
    // A grey picture for a display of other colours than sRGB's is converted whole.
    return colours == KTColours::Display ? KTDisplayColours::converted(std::move(image)) : image;
}

} // namespace

QImage KTJpegDecoder::decode(const uchar *data, qsizetype size, QString *error, KTColours colours,
                             double memoryBytes)
{
    return decodeAt(data, size, 8, colours, memoryBytes, error);
}

QImage KTJpegDecoder::decodeScaled(const uchar *data, qsizetype size, int eighths, QString *error,
                                   KTColours colours, double memoryBytes)
{
    return decodeAt(data, size, std::clamp(eighths, 1, 8), colours, memoryBytes, error);
}

int KTJpegDecoder::scaleCovering(QSize stored, QSize target)
{
    for (int m = 1; m < 8; ++m) {
        if (scaledSide(stored.width(), m) >= target.width() &&
            scaledSide(stored.height(), m) >= target.height())
            return m;
    }
    return 8;
}
