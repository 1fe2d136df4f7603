/*
 * Builds the table of malformed decoder replies, each case pairing the request it answers with a
 * function that writes the reply's bytes and any memory file beside it. Small helpers write the
 * common reply head (kind, status, log-line count), a picture's fields and a memfd of a given
 * length, and decodedPicture and rawBitmap combine them; each case then bends one field past what
 * a well-formed reply holds. cases() builds the table once on first use and keeps it, and
 * caseForPath finds a case by the number after kName in a file's name, so a test decoder process
 * and the reader's tests share one list. A reply, with its large sparse file, is made only when
 * its case's function is called.
 */
#include "KTHostileReplies.h"

#include "KTDecodeMemory.h"
#include "KTImageFileCheck.h"
#include "KTWireWriter.h"

#include <QImage>
#include <QRegularExpression>

#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using Kind = KTDecoderRequest::Kind;

// The status every well-formed reply here carries after its kind; the case of a status no decoder
// gives writes 9 in its place.
constexpr quint8 kDone = 0;
// Where a picture lies (the reply's field): the file beside the reply.
constexpr quint8 kFileBeside = 2;
// A place naming a file offered with the request rather than one sent with the reply; the case
// that uses it sends no descriptor.
constexpr quint8 kOfferedFile = 1;
// Seals that fix a memory file's length and forbid further seals; F_SEAL_WRITE is not among them,
// which lets a case still write pixels through a shared mapping after sealing.
constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

// Every case's request names the same path; a maxPixelSize asks for a thumbnail of that size, none
// for the whole picture.
KTDecoderRequest requestOf(Kind kind, std::optional<double> maxPixelSize = std::nullopt)
{
    KTDecoderRequest request;
    request.kind = kind;
    request.path = QStringLiteral("hostile.png");
    request.maxPixelSize = maxPixelSize;
    return request;
}

/// The fields every reply starts with: its kind, Done, no log lines.
KTWireWriter replyOf(Kind kind)
{
    KTWireWriter out;
    out.putU8(quint8(kind));
    out.putU8(kDone);
    // A log-line count of 0; the cases that send log lines write the head themselves instead.
    out.putU16(0);
    return out;
}

/// A memory file of `bytes` (sparse: nothing is written), sealed unless asked not to be.
KTFileDescriptor memoryFile(qint64 bytes, bool sealed = true)
{
    KTFileDescriptor fd(::memfd_create("hostile", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    // ftruncate only sets the length, so 20000 x 20000 x 4 bytes (1.6 GB) takes no memory until
    // pages are touched; if sizing or sealing fails, an empty descriptor is returned and frameOf
    // then attaches none.
    if (::ftruncate(fd.get(), off_t(bytes)) != 0 || (sealed && ::fcntl(fd.get(), F_ADD_SEALS, kSeals) != 0))
        return {};
    return fd;
}

/// A picture's fields: size, row length, format, colour table, no profile, in the file beside.
void putPicture(KTWireWriter &out, int width, int height, qint64 bytesPerLine, int format,
                const QList<QRgb> &colours = {}, quint8 place = kFileBeside)
{
    out.putI32(width);
    out.putI32(height);
    out.putI64(bytesPerLine);
    out.putU8(quint8(format));
    // A 16-bit colour count, then each entry in 32 bits; a count of 0 is how an indexed picture
    // goes without its table.
    out.putU16(quint16(colours.size()));
    for (const QRgb colour : colours)
        out.putU32(colour);
    // An empty byte string for the absent colour profile, then the place of the pixels.
    out.putBytes({});
    out.putU8(place);
}

KTDecoderServer::Frame frameOf(const KTWireWriter &out, KTFileDescriptor fd = {})
{
    KTDecoderServer::Frame frame;
    frame.payload = out.bytes();
    // Only a valid descriptor is attached, so a failed memoryFile yields a reply with no
    // descriptor rather than an invalid one.
    if (fd.isValid())
        frame.fds.push_back(std::move(fd));
    return frame;
}

/// A decoded picture of `width` x `height` in `format`: the reply's fields and its memory file.
KTDecoderServer::Frame decodedPicture(int width, int height, QImage::Format format, qint64 fileBytes,
                                      const QList<QRgb> &colours = {}, bool sealed = true)
{
    KTWireWriter out = replyOf(Kind::Decode);
    out.putBool(true);
    // Rows are padded to 32 bits: Indexed8 at 64 pixels gives (64 x 8 + 31) / 32 x 4 = 64 bytes,
    // RGB32 at 300 gives 1200; the width of -30 gives (-960 + 31) / 32 x 4 = -116.
    const qint64 bytesPerLine = (qint64(width) * QImage::toPixelFormat(format).bitsPerPixel() + 31) / 32 * 4;
    putPicture(out, width, height, bytesPerLine, format, colours);
    out.putBool(false); // in the file's colours
    // fileBytes is separate from the picture's size so a case can make the file shorter than its
    // rows, as 300 x 200 in 4096 bytes does.
    return frameOf(out, memoryFile(fileBytes, sealed));
}

/// A RAW file's bitmap of `width` x `height` in `format`, in sparse memory beside the reply.
KTDecoderServer::Frame rawBitmap(int width, int height, QImage::Format format)
{
    KTWireWriter out = replyOf(Kind::RawPreview);
    out.putU8(1);
    out.putBool(true);
    out.putU8(2); // a bitmap
    const qint64 bytesPerLine = (qint64(width) * QImage::toPixelFormat(format).bitsPerPixel() + 31) / 32 * 4;
    putPicture(out, width, height, bytesPerLine, format);
    // The file is exactly rows times height: 8192 x 8191 in RGBA64 has rows of 65536 bytes,
    // 536,805,376 bytes in all, just under 512 MiB.
    return frameOf(out, memoryFile(bytesPerLine * height));
}

// A case's position in the vector is its number in caseForPath, so inserting or reordering cases
// renumbers the files a test decoder answers.
std::vector<KTHostileReplies::Case> makeCases()
{
    std::vector<KTHostileReplies::Case> cases;
    const auto add = [&cases](const char *name, KTDecoderRequest request,
                              std::function<KTDecoderServer::Frame()> reply) {
        cases.push_back({name, std::move(request), std::move(reply)});
    };

    // Each level writes an entry count of 1, a key and the dictionary type, opening the next
    // level, so a reader recursing per dictionary goes 40,000 calls deep; the final 0 is the
    // innermost dictionary's empty count, which completes every level.
    add("properties nested 40,000 deep", requestOf(Kind::Properties), [] {
        KTWireWriter out = replyOf(Kind::Properties);
        for (int depth = 0; depth < 40000; ++depth) {
            out.putU8(1);
            out.putString(QStringLiteral("{Exif}"));
            out.putU8(6); // a dictionary
        }
        out.putU8(0);
        return frameOf(out);
    });
    add("a text of length -1 (a QBitArray's size of -1)", requestOf(Kind::Properties), [] {
        KTWireWriter out = replyOf(Kind::Properties);
        out.putU8(1);
        out.putString(QStringLiteral("Model"));
        out.putU8(4); // text
        // The length 0xffffffff, read as a signed 32-bit count, is -1.
        out.putU32(0xffffffffu);
        return frameOf(out);
    });
    add("a property of a type of no reply (a QImage, a PNG)", requestOf(Kind::Properties), [] {
        KTWireWriter out = replyOf(Kind::Properties);
        out.putU8(1);
        out.putString(QStringLiteral("Thumbnail"));
        // A type code past the reply's types, followed by a byte payload.
        out.putU8(0x7f);
        out.putBytes(QByteArray("\x89PNG\r\n\x1a\n", 8));
        return frameOf(out);
    });
    add("an indexed picture without its colour table", requestOf(Kind::Decode, 300.0),
        [] { return decodedPicture(64, 48, QImage::Format_Indexed8, 64 * 48); });
    add("an indexed picture whose pixels pass its colour table", requestOf(Kind::Decode, 300.0), [] {
        KTDecoderServer::Frame frame =
            decodedPicture(64, 48, QImage::Format_Indexed8, 64 * 48, {qRgb(0, 0, 0), qRgb(255, 255, 255)});
        // The sealed file can still be written through a shared mapping: every index becomes 255,
        // past the two-entry table.
        void *pixels = ::mmap(nullptr, 64 * 48, PROT_WRITE, MAP_SHARED, frame.fds.front().get(), 0);
        std::memset(pixels, 255, 64 * 48);
        ::munmap(pixels, 64 * 48);
        return frame;
    });
    add("a colour table beside a picture of 32 bits", requestOf(Kind::Decode, 300.0),
        [] { return decodedPicture(64, 48, QImage::Format_RGB32, 64 * 48 * 4, {qRgb(1, 2, 3)}); });
    // The sparse 1.6 GB cost nothing to send while claiming far more than a thumbnail of 300
    // needs.
    add("a picture of 20000 x 20000 in sparse memory for a thumbnail of 300", requestOf(Kind::Decode, 300.0),
        [] { return decodedPicture(20000, 20000, QImage::Format_RGB32, 20000LL * 20000 * 4); });
    // With no maxPixelSize this asks for the whole picture, answered with 3.6 GB of sparse file.
    add("a whole picture far past the decoding limit of its file", requestOf(Kind::Decode),
        [] { return decodedPicture(30000, 30000, QImage::Format_RGB32, 30000LL * 30000 * 4); });
    add("rows whose length times the height overflows", requestOf(Kind::Decode, 300.0), [] {
        KTWireWriter out = replyOf(Kind::Decode);
        out.putBool(true);
        // Rows of 2^62 bytes times 4 rows come to 2^64, past any signed 64-bit size, while the
        // file is only 4096 bytes.
        putPicture(out, 16, 4, qint64(1) << 62, QImage::Format_RGB32);
        out.putBool(false);
        return frameOf(out, memoryFile(4096));
    });
    add("a picture larger than its memory file", requestOf(Kind::Decode, 300.0),
        [] { return decodedPicture(300, 200, QImage::Format_RGB32, 4096); });
    // The last argument leaves the memory file unsealed.
    add("a picture in memory whose size may still change", requestOf(Kind::Decode, 300.0),
        [] { return decodedPicture(30, 20, QImage::Format_RGB32, 30 * 20 * 4, {}, false); });
    add("a picture in a format no decoder makes", requestOf(Kind::Decode, 300.0),
        [] { return decodedPicture(30, 20, QImage::Format_RGB16, 30 * 20 * 4); });
    add("a picture in a format past Qt's", requestOf(Kind::Decode, 300.0), [] {
        KTWireWriter out = replyOf(Kind::Decode);
        out.putBool(true);
        // Format number 200 lies past the last QImage::Format value.
        putPicture(out, 30, 20, 30 * 4, 200);
        out.putBool(false);
        return frameOf(out, memoryFile(30 * 20 * 4));
    });
    add("a picture in a memory file that was not offered", requestOf(Kind::Decode, 300.0), [] {
        KTWireWriter out = replyOf(Kind::Decode);
        out.putBool(true);
        // The place names an offered file, yet none was offered and no descriptor is attached.
        putPicture(out, 30, 20, 30 * 4, QImage::Format_RGB32, {}, kOfferedFile);
        out.putBool(false);
        return frameOf(out);
    });
    add("a picture whose memory file did not come", requestOf(Kind::Decode, 300.0), [] {
        KTWireWriter out = replyOf(Kind::Decode);
        out.putBool(true);
        putPicture(out, 30, 20, 30 * 4, QImage::Format_RGB32);
        out.putBool(false);
        // The fields place the picture in the file beside, but no descriptor is attached.
        return frameOf(out);
    });
    add("a descriptor beside a reply that names none", requestOf(Kind::CanRead), [] {
        KTWireWriter out = replyOf(Kind::CanRead);
        out.putBool(true);
        // A CanRead reply carries only a boolean, yet a 4096-byte memory file comes with it.
        return frameOf(out, memoryFile(4096));
    });
    add("a picture of negative size", requestOf(Kind::Decode, 300.0),
        [] { return decodedPicture(-30, 20, QImage::Format_RGB32, 4096); });
    add("a JPEG preview longer than its RAW file", requestOf(Kind::RawPreview), [] {
        KTWireWriter out = replyOf(Kind::RawPreview);
        out.putU8(1);
        out.putBool(true);
        out.putU8(1); // JPEG
        out.putU8(kFileBeside);
        // A JPEG length of 2^40 bytes beside a 4096-byte file.
        out.putI64(qint64(1) << 40);
        return frameOf(out, memoryFile(4096));
    });
    // Pictures larger than their request can use, as a decoder that answered every RAW preview of
    // 8 small TIFFs with 512 MiB took the application to 3 GB.
    add("a RAW file's preview of 8192 x 8191 in 64-bit RGBA (LibRaw's are 8-bit RGB)",
        requestOf(Kind::RawPreview), &KTHostileReplies::hugeRawPreview);
    KTDecoderRequest preview = requestOf(Kind::RawPreview);
    // The request reserves what a RAW preview of 1024 needs, while the reply's 4096 x 4096 RGB888
    // bitmap has rows of 12288 bytes, 48 MiB in all.
    preview.budget.memoryBytes = KTDecodeMemory::ofRawPreview(1024);
    add("a RAW file's preview of 4096 x 4096 past the memory its request reserved", preview,
        [] { return rawBitmap(4096, 4096, QImage::Format_RGB888); });
    KTDecoderRequest whole = requestOf(Kind::Decode);
    // The header declares 40 x 30; the reply is one column wider.
    whole.declaredSize = QSize(40, 30);
    add("a whole picture larger than its file's header declares", whole,
        [] { return decodedPicture(41, 30, QImage::Format_RGB32, 41 * 30 * 4); });
    add("a reply to another kind of request", requestOf(Kind::Properties), [] {
        KTWireWriter out = replyOf(Kind::Decode);
        out.putBool(false);
        return frameOf(out);
    });
    add("a status no decoder process gives", requestOf(Kind::CanRead), [] {
        KTWireWriter out;
        out.putU8(quint8(Kind::CanRead));
        // Status 9, written by hand since replyOf always writes kDone.
        out.putU8(9);
        out.putU16(0);
        out.putBool(true);
        return frameOf(out);
    });
    add("a boolean of 2", requestOf(Kind::CanRead), [] {
        KTWireWriter out = replyOf(Kind::CanRead);
        // A boolean written as 2 rather than 0 or 1.
        out.putU8(2);
        return frameOf(out);
    });
    add("a file problem past the last", requestOf(Kind::FileProblem), [] {
        KTWireWriter out = replyOf(Kind::FileProblem);
        out.putU8(200);
        return frameOf(out);
    });
    add("an autofocus point at no number", requestOf(Kind::AutofocusInfo), [] {
        KTWireWriter out = replyOf(Kind::AutofocusInfo);
        // One autofocus point whose four coordinates are all NaN.
        out.putU16(1);
        for (int value = 0; value < 4; ++value)
            out.putDouble(std::numeric_limits<double>::quiet_NaN());
        out.putString(QStringLiteral("F"));
        return frameOf(out);
    });
    add("a CMYK table of colours of another size than a table's", requestOf(Kind::CmykTable), [] {
        KTWireWriter out = replyOf(Kind::CmykTable);
        out.putBool(true);
        // A 64 x 64 RGBX64 picture, rows of 512 bytes, where a CMYK table of another size is
        // expected.
        putPicture(out, 64, 64, 64 * 8, QImage::Format_RGBX64);
        return frameOf(out, memoryFile(64 * 64 * 8));
    });
    add("a thousand log lines", requestOf(Kind::CanRead), [] {
        KTWireWriter out;
        out.putU8(quint8(Kind::CanRead));
        out.putU8(kDone);
        // The head is written by hand for a count of 1000; each line is a level followed by its
        // text, and the reply's boolean comes after all of them.
        out.putU16(1000);
        for (int line = 0; line < 1000; ++line) {
            out.putU8(QtWarningMsg);
            out.putString(QStringLiteral("Warning"));
        }
        out.putBool(true);
        return frameOf(out);
    });
    add("a log line of a megabyte", requestOf(Kind::CanRead), [] {
        KTWireWriter out;
        out.putU8(quint8(Kind::CanRead));
        out.putU8(kDone);
        out.putU16(1);
        out.putU8(QtWarningMsg);
        // One log line of 1 MiB, written as raw bytes.
        out.putBytes(QByteArray(1024 * 1024, 'x'));
        out.putBool(true);
        return frameOf(out);
    });
    add("a reply cut short", requestOf(Kind::Decode, 300.0), [] {
        KTWireWriter out = replyOf(Kind::Decode);
        out.putBool(true);
        // The reply stops after the width: the height and every later field are missing.
        out.putI32(30);
        return frameOf(out);
    });
    add("bytes left over", requestOf(Kind::CanRead), [] {
        KTWireWriter out = replyOf(Kind::CanRead);
        out.putBool(true);
        // Four bytes left over after a complete CanRead reply.
        out.putU32(0xdeadbeef);
        return frameOf(out);
    });
    return cases;
}

} // namespace

const std::vector<KTHostileReplies::Case> &KTHostileReplies::cases()
{
    // A function-local static, built once on the first call and kept for the program's life, so
    // caseForPath can hand out pointers into it.
    static const std::vector<Case> s_cases = makeCases();
    return s_cases;
}

const KTHostileReplies::Case *KTHostileReplies::caseForPath(const QString &path)
{
    // Matches kName, digits, then a dot anywhere in the path: "hostile-reply-12.png" gives 12; the
    // pattern is built once.
    static const QRegularExpression number(QStringLiteral("%1(\\d+)\\.").arg(QLatin1String(kName)));
    const QRegularExpressionMatch match = number.match(path);
    if (!match.hasMatch())
        return nullptr;
    const size_t index = match.captured(1).toULongLong();
    // An index past the table gives null rather than a case.
    return index < cases().size() ? &cases()[index] : nullptr;
}

KTDecoderServer::Frame KTHostileReplies::hugeRawPreview()
{
    // RGBA64 takes 8 bytes a pixel, so this bitmap alone is nearly 512 MiB of sparse memory.
    return rawBitmap(8192, 8191, QImage::Format_RGBA64);
}
