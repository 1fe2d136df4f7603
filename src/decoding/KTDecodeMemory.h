#pragma once

#include <QSize>
#include <QtGlobal>

#include <optional>

class KTImageBytes;

/// What a read of a file may hold while it runs, judged before it starts: the memory a decode
/// reserves from the budget of every decode in flight (KTDecodeMemoryBudget) and, in a decoder
/// process, the limit the kernel holds it to (KTDecodeBudget::memoryBytes). Never more than the
/// decoding limit of the file's size (KTImageFileCheck::decodeLimitBytes).
///
/// A picture is judged by what its header declares for the size asked: a JPEG's header as libjpeg
/// reads it (KTImageHeader, as every JPEG check here reads it), the size, samples and strips of any
/// other format from its first bytes, read by the code here and no decoder's (the headers of those
/// formats are read by their decoders in a decoder process only): the most its decoder allocates
/// for that size (the picture in the format its decoder gives, the 32-bit picture shown, its upright
/// copy, a scaling's conversion, a TIFF's strip or tile and a band of its rows when libtiff's RGBA
/// interface reads it, a JPEG's coefficients, the file's bytes), the costliest where the header
/// read here leaves a choice open (a TIFF tag given twice). A header this cannot read counts as
/// the decoding limit. The other reads (headers, metadata, a RAW file's embedded preview) are judged
/// from the file's size; a RAW file's development, which only LibRaw's reading of its RAW data could
/// judge, counts as the decoding limit.
///
/// Threading: stateless; any thread. Reads a few bytes of the file (a JPEG's segments up to its
/// first scan).
class KTDecodeMemory
{
public:
    /// What the decoders' own tables, buffers and stacks take beside what is counted below.
    static constexpr double kWorkingBytes = 16.0 * 1024 * 1024;

    /// A read of headers or metadata (the import's check, Exiv2, Qt's reader asked whether it
    /// takes the file): the file's bytes, which a reader may hold or map whole, and kWorkingBytes.
    static double ofHeaders(qint64 fileBytes);
    /// A RAW file's embedded preview: its JPEG bytes, or a bitmap preview (stored within the file)
    /// unpacked to 8-bit RGB and made a 32-bit picture.
    static double ofRawPreview(qint64 fileBytes);
    /// A RAW file's development: the decoding limit.
    static double ofRawDevelopment(qint64 fileBytes);
    /// The picture in `bytes` decoded so that its longest side is `maxPixelSize`, or whole (turned
    /// upright in a copy when `turned`).
    static double ofPicture(const KTImageBytes &bytes, std::optional<double> maxPixelSize, bool turned);
    /// The stored size the picture in `bytes` declares, read as ofPicture reads it (by the code here
    /// and libjpeg's header reader, never by another decoder's); invalid when none can be read.
    static QSize declaredSize(const KTImageBytes &bytes);
};
