#include "KTJpegDecoder.h"

#include "KTBackgroundWork.h"
#include "KTCmykTransform.h"
#include "KTColourTransform.h"
#include "KTConcurrentQueue.h"
#include "KTDecodeFailure.h"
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
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace {

/// Strips are not made smaller than this many rows: below it, a helper's skip to its rows and its
/// own start cost more than decoding them on one thread.
constexpr int kSmallestStripRows = 512;
constexpr int kMostStrips = 4;
/// A helper that starts late takes no fewer rows than this: below it, its skip to them costs more
/// than it saves.
constexpr int kLeastHelperRows = 128;
/// What skipping a row costs against decoding it (libjpeg-turbo decodes only the entropy of the
/// rows it skips), measured on camera JPEGs: a helper's rows are made fewer by that much, so that
/// every thread ends at about the same time.
constexpr double kSkipCost = 0.5;
/// What converting a row into the display's colours costs against decoding it: KTColourTransform's
/// tables take 0.2 to 0.3 of libjpeg-turbo's time for a row; the rows of threads that skip are made
/// fewer by 0.4, which gave the shortest decodes of 24-megapixel Adobe RGB JPEGs. Converting on the
/// decoding threads, while the rows are in their cache, beats threads of their own that follow
/// them: on a busy machine those took twice as long.
constexpr double kConversionCost = 0.4;
/// How much later than the rows' pace foretells a helper that has not begun its rows may end them
/// before the thread that asked for the decode takes them itself, and the least of that wait.
constexpr double kHelperLateness = 1.25;
constexpr std::chrono::microseconds kLeastHelperWait{2000};
/// How long a helper that has begun its rows may take no group before the asking thread takes
/// those left: a few of the scheduler's turns, which a busy machine gives every thread.
constexpr std::chrono::milliseconds kHelperStall{8};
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
    /// Rows per iMCU row: a helper's rows begin on these, where a skip costs least.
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

class RowShare;

/// Where one thread's decode puts its rows, and where it takes them from.
struct Strip
{
    /// The rows it decodes, taken a group at a time (RowShare::next); null: the header only.
    RowShare *share = nullptr;
    /// Its worker in `share`: 0 for the thread that asked for the decode, a helper's above.
    int worker = 0;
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

/// The rows of one decode, shared by the thread that asked for it and the strip helpers. That
/// thread decodes them from the top in one pass, as djpeg does, a group at a time. A helper takes
/// rows only once it runs, that is where a core is free for it: the lower rows that it can end,
/// after its skip to them, when the others end theirs, as long as that is worth its skip. Once its
/// own rows are done, the asking thread waits for each helper no longer than the pace of its own
/// rows foretells, then takes the helper's rows not yet begun and decodes them itself: a helper
/// that got no processor time costs the decode nothing but that wait. It waits for no more than
/// the group of rows each helper has under way, and (through finish()) for that always, so that
/// no helper writes into the picture once the decode has returned.
///
/// Threading: join(), next() and leave() on the thread of their worker; finish() on the asking
/// thread's (worker 0). Lock-free, but for the asking thread's waits.
class RowShare
{
public:
    /// `rowCost`: what a row costs against a row decoded without conversion.
    RowShare(int height, int rowGroup, double rowCost, int helpers)
        : m_rowGroup(rowGroup), m_groupRows(std::max(1, (16 + rowGroup - 1) / rowGroup) * rowGroup),
          m_skipShare(kSkipCost / rowCost), m_own(own(0, height, 0)), m_unjoined(helpers)
    {}

    /// Helper `worker` (1 to kMostStrips - 1) takes the lower rows of the asking thread's that it
    /// can end as the others end theirs; false when too few are left for its skip to pay.
    bool join(int worker)
    {
        Helper &helper = m_helpers[std::size_t(worker)];
        // The helpers yet to take rows, this one included: the rows left are shared among them.
        const int helpers = std::max(1, m_unjoined.fetch_sub(1));
        quint64 value = m_own.load();
        for (;;) {
            const Span span = ownSpan(value);
            const int first = splitFor(span.next, span.end, helpers);
            if (first < 0)
                return false;
            // Set before the rows are taken, so the asking thread sees them with its rows.
            helper.first = first;
            helper.end = span.end;
            helper.joinedAt = Clock::now();
            helper.span.store(pack(first, span.end));
            if (m_own.compare_exchange_weak(value, own(span.next, first, span.helpers | 1u << worker)))
                return true;
        }
    }

    /// The next rows [first, end) that `worker` decodes, the ones it had before being done; false
    /// when it has none left (or the decode failed).
    bool next(int worker, int *first, int *end)
    {
        return worker == 0 ? nextOfAskingThread(first, end)
                           : nextOfHelper(m_helpers[std::size_t(worker)], first, end);
    }

    /// Helper `worker` ends, after its decode stopped as `stop` says (None: none left to take).
    void leave(int worker, Stop stop)
    {
        Helper &helper = m_helpers[std::size_t(worker)];
        if (stop != Stop::None)
            fail(stop);
        release(helper);
        {
            const std::lock_guard lock(m_mutex);
            helper.finished = true;
        }
        m_changed.notify_all();
    }

    /// The asking thread's end, its own decode stopped as `stop` says: no rows are taken any more,
    /// and the groups helpers have under way are waited for. The decode's stop: the first of any
    /// thread's.
    Stop finish(Stop stop)
    {
        if (stop != Stop::None)
            fail(stop);
        close();
        for (int inFlight = m_inFlight.load(); inFlight != 0; inFlight = m_inFlight.load())
            m_inFlight.wait(inFlight);
        return Stop(m_stop.load());
    }

private:
    using Clock = std::chrono::steady_clock;

    /// Rows [next, end) not taken yet.
    struct Span
    {
        int next = 0;
        int end = 0;
        /// Of the asking thread's: a bit for each helper that took rows from it.
        unsigned helpers = 0;
    };

    struct Helper
    {
        std::atomic<quint64> span{0};
        /// Set at join(), before its rows are published.
        int first = 0;
        int end = 0;
        Clock::time_point joinedAt;
        /// It has a group under way, counted in m_inFlight. Its own thread's.
        bool holding = false;
        /// Under m_mutex.
        bool finished = false;
    };

    static constexpr int kRowBits = 24;
    static constexpr quint64 kRowMask = (quint64(1) << kRowBits) - 1;

    static quint64 pack(int next, int end) { return quint64(quint32(next)) | quint64(quint32(end)) << 32; }
    static Span span(quint64 value) { return {int(value & 0xffffffffu), int(value >> 32), 0}; }
    static quint64 own(int next, int end, unsigned helpers)
    {
        return quint64(next) | quint64(end) << kRowBits | quint64(helpers) << (2 * kRowBits);
    }
    static Span ownSpan(quint64 value)
    {
        return {int(value & kRowMask), int(value >> kRowBits & kRowMask), unsigned(value >> (2 * kRowBits))};
    }

    /// Where a helper's rows begin when `helpers` helpers share [next, end) with the asking
    /// thread, which is at `next` and skips nothing, each helper skipping from the top: helper j's
    /// rows begin at b(j), b(1) = next + T, b(j + 1) = T + r b(j), r = 1 - the skip's share of a
    /// row, so that every one ends after T; this one takes the last. -1 when too few rows are left.
    int splitFor(int next, int end, int helpers) const
    {
        const double r = 1.0 - m_skipShare;
        const double rk = std::pow(r, helpers);
        const double time = (end - rk * next) / ((1.0 - rk) / (1.0 - r) + rk);
        double begin = next + time;
        for (int j = 1; j < helpers; ++j)
            begin = time + r * begin;
        const int first = int(std::lround(begin / m_rowGroup)) * m_rowGroup;
        return first < next + m_groupRows || end - first < kLeastHelperRows ? -1 : first;
    }

    bool failed() const { return m_stop.load() != int(Stop::None); }

    void fail(Stop stop)
    {
        int none = int(Stop::None);
        m_stop.compare_exchange_strong(none, int(stop));
    }

    /// The helper's group under way is done.
    void release(Helper &helper)
    {
        if (!helper.holding)
            return;
        helper.holding = false;
        if (m_inFlight.fetch_sub(1) == 1)
            m_inFlight.notify_all();
    }

    /// Takes the next group of the rows of `from`, read by `unpack` and written back by `repack`;
    /// false when none is left.
    template <typename Unpack, typename Repack>
    bool take(std::atomic<quint64> &from, int *first, int *end, Unpack unpack, Repack repack)
    {
        quint64 value = from.load();
        for (;;) {
            const Span rows = unpack(value);
            if (rows.next >= rows.end)
                return false;
            const int until = std::min(rows.next + m_groupRows, rows.end);
            if (from.compare_exchange_weak(value, repack(until, rows))) {
                *first = rows.next;
                *end = until;
                return true;
            }
        }
    }

    bool nextOfHelper(Helper &helper, int *first, int *end)
    {
        release(helper);
        if (failed())
            return false;
        // Counted before it is taken: once the asking thread has closed every span and sees no
        // group under way, no helper can take one any more.
        m_inFlight.fetch_add(1);
        if (take(helper.span, first, end, span,
                 [](int next, const Span &rows) { return pack(next, rows.end); })) {
            helper.holding = true;
            return true;
        }
        if (m_inFlight.fetch_sub(1) == 1)
            m_inFlight.notify_all();
        return false;
    }

    bool nextOfAskingThread(int *first, int *end)
    {
        if (!m_ownDone) {
            if (m_startedAt == Clock::time_point())
                m_startedAt = Clock::now();
            if (take(m_own, first, end, ownSpan,
                     [](int next, const Span &rows) { return own(next, rows.end, rows.helpers); }))
                return true;
            // Its own rows are done: no helper takes any of them now. The pace of its rows tells
            // how long a helper's should take.
            m_ownDone = true;
            const Span own = ownSpan(m_own.load());
            m_rowSeconds =
                std::chrono::duration<double>(Clock::now() - m_startedAt).count() / std::max(1, own.end);
            for (int worker = 1; worker < kMostStrips; ++worker) {
                if (own.helpers & (1u << worker))
                    m_order.push_back(worker);
            }
            std::sort(m_order.begin(), m_order.end(), [this](int a, int b) {
                return m_helpers[std::size_t(a)].first < m_helpers[std::size_t(b)].first;
            });
        }
        // The helpers' rows in their order, so that this thread's one pass may go on into them.
        while (m_nextHelper < m_order.size()) {
            Helper &helper = m_helpers[std::size_t(m_order[m_nextHelper++])];
            if (const std::optional<Span> late = waitFor(helper)) {
                *first = late->next;
                *end = late->end;
                return true;
            }
            if (failed())
                return false;
        }
        return false;
    }

    /// Waits for `helper` to end its rows while it keeps at them; the rows it has not begun when it
    /// does not (taken from it), else none. A helper still skipping to its rows is waited for until
    /// the pace of the asking thread's rows says it should have ended them (kHelperLateness): its
    /// rows are then decoded by the asking thread's pass without a skip. One that has begun them
    /// is waited for while it takes a group every kHelperStall: taking its rows left would cost a
    /// skip over those it decoded.
    std::optional<Span> waitFor(Helper &helper)
    {
        const double work = m_skipShare * helper.first + (helper.end - helper.first);
        const auto foretold = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(kHelperLateness * work * m_rowSeconds));
        const Clock::time_point deadline =
            helper.joinedAt + std::max<Clock::duration>(foretold, kLeastHelperWait);
        int seen = helper.first;
        Clock::time_point movedAt = Clock::now();
        for (;;) {
            bool finished = false;
            {
                const std::lock_guard lock(m_mutex);
                finished = helper.finished;
            }
            const Clock::time_point now = Clock::now();
            const Span rows = span(helper.span.load());
            if (rows.next >= rows.end || failed())
                return std::nullopt;
            if (rows.next != seen) {
                seen = rows.next;
                movedAt = now;
            }
            const Clock::time_point until = rows.next > helper.first ? movedAt + kHelperStall : deadline;
            // Ended without them (its decode broke off), or late.
            if (finished || now >= until) {
                quint64 value = pack(rows.next, rows.end);
                if (helper.span.compare_exchange_strong(value, pack(rows.next, rows.next)))
                    return rows;
                continue;
            }
            std::unique_lock lock(m_mutex);
            m_changed.wait_until(lock, std::min(until, now + kHelperStall),
                                 [&] { return helper.finished || failed(); });
        }
    }

    /// No rows are taken any more: a helper started from now on takes none.
    void close()
    {
        quint64 value = m_own.load();
        for (;;) {
            const Span rows = ownSpan(value);
            if (m_own.compare_exchange_weak(value, own(rows.end, rows.end, rows.helpers)))
                break;
        }
        for (Helper &helper : m_helpers) {
            quint64 rows = helper.span.load();
            while (!helper.span.compare_exchange_weak(rows, pack(span(rows).end, span(rows).end))) {
            }
        }
    }

    const int m_rowGroup;
    /// The rows taken at a time: a group libjpeg gives at once, 16 rows at least.
    const int m_groupRows;
    /// What a skipped row costs against a decoded one.
    const double m_skipShare;
    std::atomic<quint64> m_own;
    std::atomic<int> m_unjoined;
    std::atomic<int> m_inFlight{0};
    std::atomic<int> m_stop{int(Stop::None)};
    std::array<Helper, kMostStrips> m_helpers;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // The asking thread's.
    bool m_ownDone = false;
    Clock::time_point m_startedAt;
    double m_rowSeconds = 0;
    std::vector<int> m_order;
    std::size_t m_nextHelper = 0;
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
/// writes its results only through the pointers it is given. Without a share of rows it reads the
/// header only; else it decodes the rows its share gives it (RowShare::next, called between
/// libjpeg's calls, so no long jump leaves it) into the strip's pixels, at the scale `eighths`/8.
/// False when libjpeg failed or a limit stopped it (`decode->progress.stop` says which).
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
    const bool headerOnly = strip.share == nullptr;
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
    constexpr JDIMENSION kRowsPerRead = 16;
    JSAMPROW rows[kRowsPerRead];
    // CMYK rows, and grey ones looked up in colours, are decoded into libjpeg's own memory, freed
    // with the decode, and converted from there while they are in the cache.
    const bool greys = output == Output::Grey && strip.greys;
    JSAMPARRAY staged = output == Output::Cmyk || greys
                            ? (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                                         info->output_width * (greys ? 1 : 4), kRowsPerRead)
                            : nullptr;
    int from = 0;
    int to = 0;
    bool reading = true;
    while (reading && strip.share->next(strip.worker, &from, &to)) {
        // A skip decodes the entropy of the rows it passes and nothing else.
        while (info->output_scanline < JDIMENSION(from)) {
            if (jpeg_skip_scanlines(info, JDIMENSION(from) - info->output_scanline) == 0) {
                reading = false;
                break;
            }
        }
        while (reading && info->output_scanline < JDIMENSION(to)) {
            const JDIMENSION first = info->output_scanline;
            const JDIMENSION count = std::min(kRowsPerRead, JDIMENSION(to) - first);
            for (JDIMENSION row = 0; row < count; ++row)
                rows[row] = staged ? staged[row] : strip.bits + qsizetype(first + row) * strip.bytesPerLine;
            const JDIMENSION read = jpeg_read_scanlines(info, rows, count);
            if (read == 0) {
                reading = false;
                break;
            }
            for (JDIMENSION row = 0; staged && row < read; ++row) {
                uchar *out = strip.bits + qsizetype(first + row) * strip.bytesPerLine;
                if (greys) {
                    auto *pixels = reinterpret_cast<QRgb *>(out);
                    for (JDIMENSION x = 0; x < info->output_width; ++x)
                        pixels[x] = strip.greys[staged[row][x]];
                } else if (strip.cmyk) {
                    strip.cmyk->convertRow(staged[row], reinterpret_cast<QRgb *>(out),
                                           int(info->output_width));
                } else {
                    convertCmykRow(staged[row], out, info->output_width);
                }
            }
            if (strip.transform)
                strip.transform->convertRows(strip.bits + qsizetype(first) * strip.bytesPerLine,
                                             strip.bytesPerLine, int(info->output_width), int(read));
        }
    }
    // Whatever follows the last row is not read: a stray scan after it would only fail the decode.
    jpeg_destroy_decompress(info);
    return true;
}

bool readHeader(const QByteArray &data, int eighths, Header *header, Stop *stop)
{
    auto decode = std::make_unique<Decode>();
    const bool read = run(decode.get(), reinterpret_cast<const uchar *>(data.constData()), data.size(),
                          eighths, 0, header, {});
    *stop = decode->progress.stop;
    return read;
}

bool decodeStrip(const QByteArray &data, int eighths, double memoryBytes, Strip strip, Stop *stop)
{
    auto decode = std::make_unique<Decode>();
    Header unused;
    const bool decoded = run(decode.get(), reinterpret_cast<const uchar *>(data.constData()), data.size(),
                             eighths, memoryBytes, &unused, strip);
    *stop = decode->progress.stop;
    return decoded;
}

/// The threads that help decode large JPEGs: kept from one decode to the next (a thread started
/// for each strip took the process's memory lock twice, which the main thread's paints waited for
/// on a busy machine), and apart from the other background work, so a decode's helpers never queue
/// behind it. One decode's worth: decodes at once share them (a helper that starts once its decode
/// is done, or too late in it, takes no rows), so a preview read ahead beside the one shown takes
/// no more cores from the main thread.
KTConcurrentQueue &stripQueue()
{
    static KTConcurrentQueue queue(QStringLiteral("JPEG strips"), kMostStrips - 1);
    return queue;
}

/// The hooks of KTJpegDecoder::setTestHooks.
std::function<void()> s_startingHook;
std::function<void()> s_joinedHook;

/// The helpers asked for a decode: one per core beside the asking thread's, up to kMostStrips
/// strips of about kSmallestStripRows rows at least. None for a buffered JPEG: each would decode
/// every scan of the whole file before its first row, into buffers of its own.
int helpersFor(const Header &header)
{
    if (header.buffered)
        return 0;
    const int strips = std::min({kMostStrips, std::max(1, QThread::idealThreadCount()),
                                 std::max(1, header.size.height() / kSmallestStripRows)});
    return strips - 1;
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
QImage decodeAt(const QByteArray &data, int eighths, KTColours colours, double memoryBytes, QString *error)
{
    const double limit = KTImageFileCheck::decodeLimitBytes(qint64(data.size()));
    memoryBytes = memoryBytes > 0 ? std::min(memoryBytes, limit) : limit;
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return QImage();
    };
    if (data.size() < 4)
        return fail(QStringLiteral("it holds no JPEG"));
    Header header;
    Stop stop = Stop::None;
    if (!readHeader(data, eighths, &header, &stop))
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
    // The 32-bit picture, the bytes, a progressive JPEG's coefficients (two bytes a pixel) and
    // libjpeg's own buffers: what a grey picture's decode and its copy in 32 bits take.
    const double pixels = double(header.size.width()) * header.size.height();
    const bool greysToDisplay =
        transform && header.output == Output::Grey &&
        pixels * (header.buffered ? 6 : 4) + double(data.size()) + KTDecodeMemory::kWorkingBytes <=
            memoryBytes;
    // Held by the helpers too, which may outlive the decode.
    std::shared_ptr<std::array<QRgb, 256>> greys;
    if (greysToDisplay) {
        greys = std::make_shared<std::array<QRgb, 256>>();
        for (int v = 0; v < 256; ++v)
            (*greys)[size_t(v)] = qRgb(v, v, v);
        transform->convertRows(reinterpret_cast<uchar *>(greys->data()), 0, 256, 1);
    }
    const KTColourTransform *rowTransform = header.output == Output::Rgb ? transform.get() : nullptr;
    // Into memory an earlier picture left: a new photo's pages need no faulting in.
    QImage image = KTPixelMemory::newImage(header.size, header.output == Output::Grey && !greysToDisplay
                                                            ? QImage::Format_Grayscale8
                                                            : QImage::Format_RGB32);
    if (image.isNull())
        return fail(QStringLiteral("no memory for its image"));
    // The asking thread decodes the rows from the top; helpers take lower rows where a core is free
    // for them (RowShare). The pixels come out as a single decode gives them. The threads write
    // through the pointer to the image's one buffer, never through the image.
    const int helpers = helpersFor(header);
    const auto share = std::make_shared<RowShare>(header.size.height(), header.rowGroup,
                                                  cmyk           ? 1.0 + kCmykConversionCost
                                                  : rowTransform ? 1.0 + kConversionCost
                                                                 : 1.0,
                                                  helpers);
    Strip strip;
    strip.share = share.get();
    strip.bits = image.bits();
    strip.bytesPerLine = image.bytesPerLine();
    strip.transform = rowTransform;
    strip.cmyk = cmyk.get();
    strip.greys = greysToDisplay ? greys->data() : nullptr;
    if (helpers > 0) {
        // A helper may read the bytes after the decode has returned (its skip to rows it no longer
        // has), so it holds them: bytes that are not the array's own (a mapped file's) are copied.
        QByteArray bytes = data;
        if (!bytes.data_ptr().isMutable())
            bytes = QByteArray(data.constData(), data.size());
        for (int worker = 1; worker <= helpers; ++worker) {
            stripQueue().async(
                [share, bytes, eighths, memoryBytes, strip, worker, transform, cmyk, greys]() mutable {
                    if (!share->join(worker))
                        return;
                    if (s_joinedHook)
                        s_joinedHook();
                    strip.worker = worker;
                    Stop stop = Stop::None;
                    decodeStrip(bytes, eighths, memoryBytes, strip, &stop);
                    share->leave(worker, stop);
                });
        }
    }
    if (helpers > 0 && s_startingHook)
        s_startingHook();
    decodeStrip(data, eighths, memoryBytes, strip, &stop);
    stop = share->finish(stop);
    if (stop == Stop::Ended)
        KTDecodeFailure::recordAbandoned();
    if (stop != Stop::None)
        return fail(reasonFor(stop, memoryBytes));
    // CMYK converted through its profile is in sRGB, or in the display's colours.
    image.setColorSpace(cmyk ? QColorSpace(QColorSpace::SRgb) : space);
    if (rowTransform || greysToDisplay || (cmyk && colours == KTColours::Display))
        KTDisplayColours::markConverted(image);
    // A grey picture for a display of other colours than sRGB's is converted whole.
    return colours == KTColours::Display ? KTDisplayColours::converted(std::move(image)) : image;
}

} // namespace

QImage KTJpegDecoder::decode(const QByteArray &data, QString *error, KTColours colours, double memoryBytes)
{
    return decodeAt(data, 8, colours, memoryBytes, error);
}

QImage KTJpegDecoder::decodeScaled(const QByteArray &data, int eighths, QString *error, KTColours colours,
                                   double memoryBytes)
{
    return decodeAt(data, std::clamp(eighths, 1, 8), colours, memoryBytes, error);
}

void KTJpegDecoder::setTestHooks(std::function<void()> starting, std::function<void()> joined)
{
    s_startingHook = std::move(starting);
    s_joinedHook = std::move(joined);
}

void KTJpegDecoder::waitForHelpers()
{
    stripQueue().waitUntilIdle();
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
