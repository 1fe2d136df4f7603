/*
 * Carries a decoder process's reply to the application. KTDecoderReply::encoded drives a
 * ReplyWriter: it writes the kind, the status and the log lines, then the values the request's
 * kind calls for. Pictures and JPEG bytes go into shared memory files, whose descriptors travel
 * beside the payload. KTDecoderReply::decoded drives a ReplyReader, which reads the same fields in
 * the same order and judges each with KTWireReader's within and refuse. A picture is mapped only
 * after its format, colour table, geometry and size pass the request's limits. Writer and reader
 * must agree field by field, or every reply is refused.
 */
#include "KTDecoderReply.h"

#include "KTCmykTransform.h"
#include "KTDecoderOutput.h"
#include "KTImageFileCheck.h"
#include "KTWireReader.h"
#include "KTWireWriter.h"

#include <QColorSpace>
#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace {

/// The formats the decoders make a picture in; a reply's picture in any other is refused.
constexpr QImage::Format kPictureFormats[] = {
    QImage::Format_Mono,
    QImage::Format_MonoLSB,
    QImage::Format_Indexed8,
    QImage::Format_Grayscale8,
    QImage::Format_Grayscale16,
    QImage::Format_RGB32,
    QImage::Format_ARGB32,
    QImage::Format_ARGB32_Premultiplied,
    QImage::Format_RGB888,
    QImage::Format_RGBX8888,
    QImage::Format_RGBA8888,
    QImage::Format_RGBA8888_Premultiplied,
    QImage::Format_RGBX64,
    QImage::Format_RGBA64,
    QImage::Format_RGBA64_Premultiplied,
};

/// Where a reply's picture or JPEG bytes lie.
enum class Place : quint8
{
    // Never written: putPlace writes only the other two, and the reader accepts only 1 or 2 where
    // a place is read.
    None,
    /// In the memory file the application offered with the request.
    OfferedFile,
    /// In the memory file that came beside the reply.
    FileBeside,
};

/// What a RAW reply holds beside its values.
enum class RawContent : quint8
{
    // Written when the reply carries neither JPEG nor bitmap, or when placing either one fails.
    None,
    Jpeg,
    Bitmap,
};

// The properties dictionary's values (KTImageProperties): numbers, text, a list of integers (ISO
// speeds), and dictionaries one level down.
enum class ValueType : quint8
{
    // Starts at 1, so a zero type byte falls to readMap's default branch and is refused.
    Int32 = 1,
    Int64,
    Double,
    String,
    IntegerList,
    // Only one level down: putMap leaves out a dictionary inside a nested one, and readMap refuses
    // one.
    Map,
};

// Shared limits of writer and reader. putMap keeps at most kMostMapEntries entries, and readMap
// refuses a larger count.
constexpr int kMostMapEntries = 64;
// The writer keeps limit / 4 characters (32 for a key, 1024 for a string, 4 for a mark), so the
// text stays within the byte limit the reader applies even at four UTF-8 bytes a character.
constexpr qint64 kMostKeyBytes = 128;
constexpr qint64 kMostStringBytes = 4096;
constexpr int kMostListItems = 64;
constexpr qint64 kMostMarkBytes = 16;

// Writes a count byte, then the key, a type byte and the value of each kept entry. Kept entries
// are filtered first, so the count always matches the entries that follow. A non-finite double
// becomes 0.0. A list's items are written as 64-bit integers whatever they hold; a non-numeric
// item gives 0.
void putMap(KTWireWriter &out, const QVariantMap &map, int depth)
{
    QList<std::pair<QString, QVariant>> kept;
    // Stops at 64 kept entries; the entries past those are dropped without a warning.
    for (auto it = map.cbegin(); it != map.cend() && kept.size() < kMostMapEntries; ++it) {
        const int type = it.value().typeId();
        const bool known = type == QMetaType::Int || type == QMetaType::LongLong ||
                           type == QMetaType::Double || type == QMetaType::QString ||
                           type == QMetaType::QVariantList || (type == QMetaType::QVariantMap && depth == 0);
        if (known)
            kept.append({it.key(), it.value()});
        else
            qWarning().noquote() << "Warning: a property of type" << it.value().typeName() << "is left out";
    }
    // Fits in a byte: at most kMostMapEntries entries are kept.
    out.putU8(quint8(kept.size()));
    for (const auto &[key, value] : kept) {
        out.putString(key.left(int(kMostKeyBytes / 4)));
        switch (value.typeId()) {
        case QMetaType::Int:
            out.putU8(quint8(ValueType::Int32));
            out.putI32(value.toInt());
            break;
        case QMetaType::LongLong:
            out.putU8(quint8(ValueType::Int64));
            out.putI64(value.toLongLong());
            break;
        case QMetaType::Double:
            out.putU8(quint8(ValueType::Double));
            // NaN and infinities are sent as 0.0.
            out.putDouble(std::isfinite(value.toDouble()) ? value.toDouble() : 0.0);
            break;
        case QMetaType::QString:
            out.putU8(quint8(ValueType::String));
            out.putString(value.toString().left(int(kMostStringBytes / 4)));
            break;
        case QMetaType::QVariantList: {
            // Only the first kMostListItems items are sent.
            const QVariantList list = value.toList().mid(0, kMostListItems);
            out.putU8(quint8(ValueType::IntegerList));
            out.putU8(quint8(list.size()));
            for (const QVariant &item : list)
                out.putI64(item.toLongLong());
            break;
        }
        // Only a QVariantMap at depth 0 reaches here, since the filter above admits no other type.
        default:
            out.putU8(quint8(ValueType::Map));
            putMap(out, value.toMap(), depth + 1);
            break;
        }
    }
}

// Mirrors putMap. It refuses a count above kMostMapEntries, a dictionary two levels down and an
// unknown type byte. After a refusal it returns the entries read so far, and read then discards
// the whole reply.
QVariantMap readMap(KTWireReader &in, int depth)
{
    QVariantMap map;
    const int count = int(in.within(in.u8(), 0, kMostMapEntries, "a dictionary's entries"));
    // Stops at the first refusal, so the bytes after a bad field are not read as entries.
    for (int i = 0; i < count && in.isValid(); ++i) {
        const QString key = in.string(kMostKeyBytes);
        switch (ValueType(in.u8())) {
        case ValueType::Int32:
            map.insert(key, in.i32());
            break;
        case ValueType::Int64:
            map.insert(key, qlonglong(in.i64()));
            break;
        case ValueType::Double:
            map.insert(key, in.real());
            break;
        case ValueType::String:
            map.insert(key, in.string(kMostStringBytes));
            break;
        case ValueType::IntegerList: {
            const int items = int(in.within(in.u8(), 0, kMostListItems, "a list's items"));
            QVariantList list;
            for (int item = 0; item < items && in.isValid(); ++item)
                list.append(qlonglong(in.i64()));
            map.insert(key, list);
            break;
        }
        case ValueType::Map:
            if (depth > 0) {
                in.refuse(QStringLiteral("a dictionary holds a dictionary two levels down"));
                break;
            }
            map.insert(key, readMap(in, depth + 1));
            break;
        // A type byte of 0 or past IntegerList's successors; the value's length is unknown, so the
        // reply cannot be read further.
        default:
            in.refuse(QStringLiteral("a property of no type of ours"));
            break;
        }
    }
    return map;
}

/// A picture's bytes as its rows lay them out, or -1 when its geometry is none a QImage has.
qint64 pictureBytes(int width, int height, qint64 bytesPerLine, QImage::Format format, QString *why)
{
    if (width <= 0 || height <= 0) {
        *why = QStringLiteral("a picture of %1 x %2").arg(width).arg(height);
        return -1;
    }
    const qint64 leastBytesPerLine = (qint64(width) * QImage::toPixelFormat(format).bitsPerPixel() + 7) / 8;
    // Rows of whole 32-bit words, and a little more: never the length of a picture in one row.
    if (bytesPerLine < leastBytesPerLine || bytesPerLine > leastBytesPerLine + 64) {
        *why = QStringLiteral("rows of %1 bytes for %2 pixels").arg(bytesPerLine).arg(width);
        return -1;
    }
    // Both below 2^31 and 2^37: the product cannot overflow.
    return bytesPerLine * qint64(height);
}

/// Maps `length` bytes of `fd` to read them as a byte array; empty after a log line.
QByteArray readMemoryFile(int fd, qint64 length)
{
    // The caller passes a length of at least 1 (readJpeg checks it). The bytes are copied out and
    // the mapping is dropped at once, so the returned array does not depend on the file.
    void *address = ::mmap(nullptr, size_t(length), PROT_READ, MAP_PRIVATE, fd, 0);
    if (address == MAP_FAILED) {
        qWarning().noquote() << "Error: cannot map the bytes a decoder process made:" << std::strerror(errno);
        return {};
    }
    QByteArray bytes(static_cast<const char *>(address), qsizetype(length));
    ::munmap(address, size_t(length));
    return bytes;
}

/// Whether `value` is one of kPictureFormats (judged as a number: a value past QImage::Format's is
/// no value of the enumeration).
bool isPictureFormat(int value)
{
    // Compares plain integers, so a received byte never has to be cast to an enumeration value it
    // may not name.
    return std::any_of(std::begin(kPictureFormats), std::end(kPictureFormats),
                       [value](QImage::Format format) { return int(format) == value; });
}

/// Reads a reply as the application does: every field judged, the picture mapped.
class ReplyReader
{
public:
    // m_offered refers to the caller's offered file. memoryFile moves it out when a field names
    // it, and memoryFileHolding moves it back after a size refusal. So the caller still holds it
    // whenever no picture was taken from it.
    ReplyReader(const QByteArray &payload, std::vector<KTFileDescriptor> fds, const KTDecoderRequest &request,
                qint64 fileBytes, KTPictureMemory::File &offered, KTDecodeMemoryBudget::Reservation *memory)
        : m_in(payload), m_fds(std::move(fds)), m_request(request), m_fileBytes(fileBytes),
          m_offered(offered), m_memory(memory)
    {}

    // Reads the kind, the status, the log lines, and then the values, but only for a Done reply.
    // Last it checks that every descriptor that came was named by a field. Returns no reply, and
    // writes the refusal, whenever the wire reader ends invalid.
    std::optional<KTDecoderReply> read(QString *refusal)
    {
        KTDecoderReply reply;
        // With equal bounds this refuses any kind but the request's own.
        m_in.within(m_in.u8(), qint64(m_request.kind), qint64(m_request.kind), "the reply's kind");
        const quint8 status = quint8(m_in.u8());
        if (status != quint8(KTDecoderReply::Status::Done) &&
            status != quint8(KTDecoderReply::Status::DecoderFailed))
            m_in.refuse(QStringLiteral("its status is %1").arg(status));
        // Set even after a refusal; the reply is then discarded anyway.
        reply.status = KTDecoderReply::Status(status);
        const int lines = int(m_in.within(m_in.u16(), 0, KTDecoderReply::kMostLogLines, "its log lines"));
        for (int i = 0; i < lines && m_in.isValid(); ++i) {
            KTDecoderReply::LogLine line;
            // QtDebugMsg to QtInfoMsg spans all five Qt message types; the writer clamps to the
            // same range.
            line.type = QtMsgType(m_in.within(m_in.u8(), QtDebugMsg, QtInfoMsg, "a log line's type"));
            // Logged here as the application's own lines: no terminal escape, no line of its own.
            line.text = KTDecoderOutput::loggable(m_in.string(KTDecoderReply::kMostLogLineBytes),
                                                  KTDecoderReply::kMostLogLineBytes);
            reply.log.append(line);
        }
        // A DecoderFailed reply ends after its log, as encoded writes it.
        if (reply.status == KTDecoderReply::Status::Done)
            readValues(reply);
        // The descriptor count is judged only once finish reports success. A descriptor beside the
        // reply that no field took is refused.
        if (m_in.finish() && m_fds.size() > m_fdsTaken)
            m_in.refuse(QStringLiteral("%1 descriptors came beside it, %2 were named")
                            .arg(m_fds.size())
                            .arg(m_fdsTaken));
        if (!m_in.isValid()) {
            *refusal = m_in.refusal();
            return std::nullopt;
        }
        return reply;
    }

private:
    void readValues(KTDecoderReply &reply)
    {
        switch (m_request.kind) {
        case KTDecoderRequest::Kind::Properties:
            reply.properties = readMap(m_in, 0);
            break;
        case KTDecoderRequest::Kind::FileProblem:
            // Accepts 0 up to KTImageFileCheck::Problem::Undecodable.
            reply.fileProblem = int(
                m_in.within(m_in.u8(), 0, int(KTImageFileCheck::Problem::Undecodable), "the file's problem"));
            break;
        case KTDecoderRequest::Kind::CanRead:
            reply.canRead = m_in.boolean();
            break;
        case KTDecoderRequest::Kind::RawPreview:
        case KTDecoderRequest::Kind::RawFullSize: {
            // Orientation must be 1 to 8; the writer sends 1 for any other value.
            reply.orientation = int(m_in.within(m_in.u8(), 1, 8, "the orientation"));
            reply.isRaw = m_in.boolean();
            const auto content = RawContent(m_in.within(m_in.u8(), 0, 2, "the RAW file's content"));
            if (content == RawContent::Jpeg)
                reply.jpeg = readJpeg();
            else if (content == RawContent::Bitmap)
                reply.image = readPicture(QImage::Format_RGB888);
            break;
        }
        case KTDecoderRequest::Kind::Decode:
        case KTDecoderRequest::Kind::CmykTable:
            // A presence flag. inDisplayColours follows only for Decode, and only when a picture
            // came.
            if (m_in.boolean()) {
                reply.image = readPicture();
                if (m_request.kind == KTDecoderRequest::Kind::Decode)
                    reply.inDisplayColours = m_in.boolean();
            }
            break;
        case KTDecoderRequest::Kind::AutofocusInfo: {
            // Each group is four reals and a mark. They are appended flat, so autofocusGroups
            // holds five entries per group, as encoded reads them back.
            const int groups =
                int(m_in.within(m_in.u16(), 0, KTDecoderReply::kMostAutofocusGroups, "the autofocus groups"));
            for (int i = 0; i < groups && m_in.isValid(); ++i) {
                for (int value = 0; value < 4; ++value)
                    reply.autofocusGroups.append(m_in.real());
                reply.autofocusGroups.append(m_in.string(kMostMarkBytes));
            }
            break;
        }
        }
    }

    /// The memory file a field names when it holds `length` bytes of `what`; an invalid
    /// descriptor after a refusal (the offered file is kept for reuse then).
    KTPictureMemory::File memoryFileHolding(Place place, qint64 length, const char *what)
    {
        KTPictureMemory::File file = memoryFile(place);
        // Checked only while valid, so a refusal from memoryFile keeps its own text.
        if (m_in.isValid() && length > file.bytes) {
            m_in.refuse(QStringLiteral("%1 of %2 bytes in a memory file of %3")
                            .arg(QLatin1String(what))
                            .arg(length)
                            .arg(file.bytes));
            // The offered file goes back to the caller for reuse, not closed with this reply.
            if (place == Place::OfferedFile)
                m_offered = std::move(file);
            return {};
        }
        return file;
    }

    /// The memory file a field names, and its size; an invalid descriptor after a refusal. The
    /// offered file is the application's own (of the size it knows); one beside the reply must be
    /// sealed against any change of its size.
    KTPictureMemory::File memoryFile(Place place)
    {
        KTPictureMemory::File file;
        if (place == Place::OfferedFile) {
            // The offered file can be taken once; after the move its descriptor is invalid, so a
            // second field naming it is refused.
            if (!m_offered.fd.isValid())
                m_in.refuse(QStringLiteral("it names a memory file that was not offered"));
            else
                file = std::move(m_offered);
        } else if (m_fdsTaken >= m_fds.size()) {
            m_in.refuse(QStringLiteral("it names a memory file that did not come"));
        } else {
            // Descriptors beside the reply are taken in the order their fields come. m_fdsTaken
            // counts them for read's final check.
            file.fd = std::move(m_fds[m_fdsTaken++]);
            file.bytes = KTPictureMemory::sealedBytes(file.fd.get());
            if (file.bytes < 0) {
                m_in.refuse(QStringLiteral("its memory file's size may still change"));
                return {};
            }
        }
        return file;
    }

    QByteArray readJpeg()
    {
        // The length may reach the file's size plus 64 KiB.
        const auto place = Place(m_in.within(m_in.u8(), 1, 2, "where the JPEG bytes are"));
        // The preview a RAW file embeds, with a header LibRaw may add.
        const qint64 length = m_in.within(m_in.i64(), 1, m_fileBytes + 64 * 1024, "the JPEG's length");
        if (!m_in.isValid())
            return {};
        KTPictureMemory::File file = memoryFileHolding(place, length, "a JPEG");
        if (!m_in.isValid())
            return {};
        // The bytes are copied, so the memory file is closed once this returns.
        QByteArray jpeg = readMemoryFile(file.fd.get(), length);
        if (jpeg.isEmpty())
            m_in.refuse(QStringLiteral("its JPEG bytes cannot be read"));
        return jpeg;
    }

    /// The picture of the reply, in `only` when that is given (a RAW file's bitmap, which LibRaw
    /// makes in 8-bit RGB only).
    QImage readPicture(QImage::Format only = QImage::Format_Invalid)
    {
        const int width = m_in.i32();
        const int height = m_in.i32();
        const qint64 bytesPerLine = m_in.i64();
        const int formatValue = m_in.u8();
        if (m_in.isValid() &&
            (!isPictureFormat(formatValue) || (only != QImage::Format_Invalid && formatValue != int(only))))
            m_in.refuse(QStringLiteral("a picture in format %1").arg(formatValue));
        // An invalid format after a refusal; the function returns below before the format is used.
        const QImage::Format format = m_in.isValid() ? QImage::Format(formatValue) : QImage::Format_Invalid;
        const int colours = int(m_in.within(m_in.u16(), 0, 256, "the colour table's length"));
        QList<QRgb> colourTable;
        for (int i = 0; i < colours && m_in.isValid(); ++i)
            colourTable.append(m_in.u32());
        const QByteArray iccProfile = m_in.bytes(KTDecoderReply::kMostIccProfileBytes);
        const auto place = Place(m_in.within(m_in.u8(), 1, 2, "where the picture is"));
        if (!m_in.isValid())
            return {};

        const bool indexed = format == QImage::Format_Indexed8;
        const bool bilevel = format == QImage::Format_Mono || format == QImage::Format_MonoLSB;
        // Indexed8 needs 1 to 256 colours, Mono and MonoLSB exactly 2, and every other format
        // none.
        if ((indexed && colours == 0) || (bilevel && colours != 2) ||
            (!indexed && !bilevel && colours != 0)) {
            m_in.refuse(QStringLiteral("a colour table of %1 entries for a picture in format %2")
                            .arg(colours)
                            .arg(formatValue));
            return {};
        }
        QString why;
        const qint64 length = pictureBytes(width, height, bytesPerLine, format, &why);
        if (length < 0) {
            m_in.refuse(why);
            return {};
        }
        // isAsLargeAsAsked writes its own refusal.
        if (!isAsLargeAsAsked(width, height, length))
            return {};
        KTPictureMemory::File file = memoryFileHolding(place, length, "a picture");
        if (!m_in.isValid())
            return {};
        // The picture stays in the budget of the decodes until the application lets it go.
        QImage image = KTPictureMemory::mapped(
            std::move(file), width, height, qsizetype(bytesPerLine), format,
            m_memory ? m_memory->heldForPicture(double(length)) : KTDecodeMemoryBudget::Reservation());
        if (image.isNull()) {
            m_in.refuse(QStringLiteral("its picture cannot be mapped"));
            return {};
        }
        // With 256 colours every byte is a valid index, so the shared pixels are used without a
        // copy.
        if (indexed && colours < 256) {
            // The decoder process can still write the pixels it shares: an indexed picture whose
            // table does not cover every index is copied into the application's own memory, so
            // that the index judged is the one read.
            image = image.copy();
            // Indices are judged in the copy, which the decoder process cannot change after this
            // check.
            if (image.isNull() || highestIndex(image) >= colours) {
                m_in.refuse(QStringLiteral("an index past its colour table of %1 entries").arg(colours));
                return {};
            }
        }
        // The table is set only after the checks above.
        if (colours > 0)
            image.setColorTable(colourTable);
        if (!iccProfile.isEmpty())
            image.setColorSpace(QColorSpace::fromIccProfile(iccProfile));
        return image;
    }

    /// Whether a picture is no larger than the request can use: no more bytes than it reserved of
    /// the budget of the decodes (where the picture is counted until it goes), a thumbnail no
    /// longer than its longest side, a whole picture no larger than the size its file's header
    /// declares (either way up) where the application read one, and within the decoding limit of
    /// the file's size and no more pixels than any camera takes. Refuses it when not.
    bool isAsLargeAsAsked(int width, int height, qint64 length)
    {
        // A budget of zero or less means no reservation to judge against.
        const double reserved = m_request.budget.memoryBytes;
        if (reserved > 0 && double(length) > reserved) {
            m_in.refuse(QStringLiteral("a picture of %1 x %2 in %3 bytes where its request reserved %4")
                            .arg(width)
                            .arg(height)
                            .arg(length)
                            .arg(qint64(reserved)));
            return false;
        }
        if (m_request.kind == KTDecoderRequest::Kind::CmykTable) {
            constexpr int kSide = KTCmykTransform::kGridPoints * KTCmykTransform::kGridPoints;
            if (width != kSide || height != kSide) {
                m_in.refuse(QStringLiteral("a table of colours of %1 x %2").arg(width).arg(height));
                return false;
            }
            return true;
        }
        if (m_request.kind == KTDecoderRequest::Kind::Decode && m_request.maxPixelSize) {
            const double longest = std::ceil(*m_request.maxPixelSize);
            if (std::max(width, height) > longest) {
                m_in.refuse(QStringLiteral("a picture of %1 x %2 for a thumbnail of %3")
                                .arg(width)
                                .arg(height)
                                .arg(longest));
                return false;
            }
            return true;
        }
        const QSize declared = m_request.declaredSize;
        if (m_request.kind == KTDecoderRequest::Kind::Decode && declared.isValid() &&
            !(width <= declared.width() && height <= declared.height()) &&
            !(width <= declared.height() && height <= declared.width())) {
            m_in.refuse(QStringLiteral("a picture of %1 x %2 for a file that declares %3 x %4")
                            .arg(width)
                            .arg(height)
                            .arg(declared.width())
                            .arg(declared.height()));
            return false;
        }
        if (double(width) * height > KTImageFileCheck::kMostPixels ||
            double(length) > KTImageFileCheck::decodeLimitBytes(m_fileBytes)) {
            m_in.refuse(QStringLiteral("a picture of %1 x %2 in %3 bytes from a file of %4 bytes")
                            .arg(width)
                            .arg(height)
                            .arg(length)
                            .arg(m_fileBytes));
            return false;
        }
        return true;
    }

    // Indexed8 has one byte per pixel, so only the first width bytes of a row are scanned and row
    // padding is ignored. Width is at least 1 here, since pictureBytes refused anything smaller.
    static int highestIndex(const QImage &image)
    {
        int highest = 0;
        for (int y = 0; y < image.height(); ++y) {
            const uchar *row = image.constScanLine(y);
            highest = std::max<int>(highest, *std::max_element(row, row + image.width()));
        }
        return highest;
    }

    KTWireReader m_in;
    std::vector<KTFileDescriptor> m_fds;
    // Index of the next descriptor beside the reply.
    size_t m_fdsTaken = 0;
    // A reference: the request must outlive the reader. decoded builds and uses the reader within
    // one expression.
    const KTDecoderRequest &m_request;
    // Bounds the JPEG's length and the decode limit of a picture.
    const qint64 m_fileBytes;
    KTPictureMemory::File &m_offered;
    // May be null; the picture then holds no part of a budget.
    KTDecodeMemoryBudget::Reservation *m_memory;
};

/// Writes a reply as the decoder process does.
class ReplyWriter
{
public:
    // fds receives the descriptors of files beside the reply, in the order their fields are
    // written. This is the order memoryFile takes them in.
    ReplyWriter(KTPictureMemory::Session &session, std::vector<KTFileDescriptor> *fds)
        : m_session(session), m_fds(fds)
    {}

    /// Places `image` in shared memory and writes its fields; false after a log line when it
    /// cannot be placed or is of a format no reply carries.
    bool putPicture(const QImage &image)
    {
        // Judged before placing, so no shared memory is spent on a picture no reader accepts.
        if (!isPictureFormat(image.format())) {
            qWarning().noquote() << "Error: a decoded picture in format" << image.format() << "is left out";
            return false;
        }
        std::optional<KTPictureMemory::Placement> placement = m_session.place(image);
        if (!placement)
            return false;
        m_out.putI32(image.width());
        m_out.putI32(image.height());
        m_out.putI64(image.bytesPerLine());
        m_out.putU8(quint8(image.format()));
        // At most 256 colours, the reader's limit.
        const QList<QRgb> colourTable = image.colorTable().mid(0, 256);
        m_out.putU16(quint16(colourTable.size()));
        for (const QRgb colour : colourTable)
            m_out.putU32(colour);
        const QByteArray iccProfile = image.colorSpace().iccProfile();
        // An ICC profile above the limit is sent empty, and the picture then arrives with no
        // colour space.
        m_out.putBytes(iccProfile.size() <= KTDecoderReply::kMostIccProfileBytes ? iccProfile : QByteArray());
        // The place comes last, as readPicture reads it.
        putPlace(std::move(*placement));
        return true;
    }

    // Writes the content byte itself, Jpeg only when fileOfBytes gives a valid descriptor. A JPEG
    // always travels beside the reply, with its length.
    void putJpeg(const QByteArray &jpeg)
    {
        KTPictureMemory::Placement placement;
        placement.fd = KTPictureMemory::fileOfBytes(jpeg);
        m_out.putU8(quint8(placement.fd.isValid() ? RawContent::Jpeg : RawContent::None));
        if (!placement.fd.isValid())
            return;
        placement.inOfferedFile = false;
        putPlace(std::move(placement), jpeg.size());
    }

    KTWireWriter &out() { return m_out; }

private:
    // Only a file beside the reply adds a descriptor; the length follows for a JPEG only.
    void putPlace(KTPictureMemory::Placement placement, std::optional<qint64> length = std::nullopt)
    {
        if (placement.inOfferedFile) {
            m_out.putU8(quint8(Place::OfferedFile));
        } else {
            m_out.putU8(quint8(Place::FileBeside));
            m_fds->push_back(std::move(placement.fd));
        }
        if (length)
            m_out.putI64(*length);
    }

    KTPictureMemory::Session &m_session;
    std::vector<KTFileDescriptor> *m_fds;
    KTWireWriter m_out;
};

} // namespace

// Any status other than Done is sent as DecoderFailed, and a failed reply carries its log only.
// Over-long fields are cut to the reader's limits rather than refused.
QByteArray KTDecoderReply::encoded(KTDecoderRequest::Kind kind, KTPictureMemory::Session &session,
                                   std::vector<KTFileDescriptor> *fds) const
{
    ReplyWriter writer(session, fds);
    KTWireWriter &out = writer.out();
    out.putU8(quint8(kind));
    const bool failed = status != Status::Done;
    out.putU8(quint8(failed ? Status::DecoderFailed : Status::Done));
    const QList<LogLine> lines = log.mid(0, kMostLogLines);
    out.putU16(quint16(lines.size()));
    for (const LogLine &line : lines) {
        // Clamped to the range the reader accepts.
        out.putU8(quint8(std::clamp<int>(line.type, QtDebugMsg, QtInfoMsg)));
        QByteArray text = line.text.toUtf8();
        // Only a line above the limit is cut, to kMostLogLineBytes / 4 characters.
        if (text.size() > kMostLogLineBytes)
            text = line.text.left(int(kMostLogLineBytes / 4)).toUtf8();
        out.putBytes(text);
    }
    if (failed)
        return out.bytes();
    switch (kind) {
    case KTDecoderRequest::Kind::Properties:
        putMap(out, properties, 0);
        break;
    case KTDecoderRequest::Kind::FileProblem:
        out.putU8(quint8(fileProblem));
        break;
    case KTDecoderRequest::Kind::CanRead:
        out.putBool(canRead);
        break;
    case KTDecoderRequest::Kind::RawPreview:
    case KTDecoderRequest::Kind::RawFullSize:
        out.putU8(quint8(orientation >= 1 && orientation <= 8 ? orientation : 1));
        out.putBool(isRaw);
        // A JPEG wins when the reply holds both a JPEG and a bitmap.
        if (!jpeg.isEmpty()) {
            writer.putJpeg(jpeg);
        } else if (!image.isNull()) {
            // The content is told before the picture's fields, which may yet be left out.
            KTWireWriter before = out;
            out.putU8(quint8(RawContent::Bitmap));
            // putPicture writes nothing before it fails, so restoring the copy removes only the
            // Bitmap byte.
            if (!writer.putPicture(image)) {
                out = before;
                out.putU8(quint8(RawContent::None));
            }
        } else {
            out.putU8(quint8(RawContent::None));
        }
        break;
    case KTDecoderRequest::Kind::Decode:
    case KTDecoderRequest::Kind::CmykTable: {
        // The same undo: a picture that cannot be placed is sent as absent.
        KTWireWriter before = out;
        out.putBool(!image.isNull());
        if (!image.isNull() && !writer.putPicture(image)) {
            out = before;
            out.putBool(false);
        } else if (!image.isNull() && kind == KTDecoderRequest::Kind::Decode) {
            out.putBool(inDisplayColours);
        }
        break;
    }
    case KTDecoderRequest::Kind::AutofocusInfo: {
        // Whole groups of five only. Example: 12 entries give 2 groups, and the last 2 entries are
        // not sent.
        const int groups = int(std::min<qsizetype>(autofocusGroups.size() / 5, kMostAutofocusGroups));
        out.putU16(quint16(groups));
        for (int group = 0; group < groups; ++group) {
            for (int value = 0; value < 4; ++value) {
                const double number = autofocusGroups.at(group * 5 + value).toDouble();
                out.putDouble(std::isfinite(number) ? number : 0.0);
            }
            out.putString(autofocusGroups.at(group * 5 + 4).toString().left(int(kMostMarkBytes / 4)));
        }
        break;
    }
    }
    return out.bytes();
}

// On refusal the reply is absent and refusal holds the reason. offered may have been taken by the
// picture or JPEG.
std::optional<KTDecoderReply> KTDecoderReply::decoded(const QByteArray &payload,
                                                      std::vector<KTFileDescriptor> fds,
                                                      const KTDecoderRequest &request, qint64 fileBytes,
                                                      KTPictureMemory::File &offered, QString *refusal,
                                                      KTDecodeMemoryBudget::Reservation *memory)
{
    return ReplyReader(payload, std::move(fds), request, fileBytes, offered, memory).read(refusal);
}

// Each line goes to the logger of its level. A fatal line is replayed as critical, so a decoder's
// fatal message does not end the application.
void KTDecoderReply::replayLog() const
{
    for (const LogLine &line : log) {
        switch (line.type) {
        case QtDebugMsg:
            qDebug().noquote() << line.text;
            break;
        case QtInfoMsg:
            qInfo().noquote() << line.text;
            break;
        case QtWarningMsg:
            qWarning().noquote() << line.text;
            break;
        case QtCriticalMsg:
        case QtFatalMsg:
            qCritical().noquote() << line.text;
            break;
        }
    }
}
