#pragma once

#include "KTImageFileCheck.h"
#include "KTImageUtils.h"
#include "KTRawDecoder.h"

#include <QImage>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class KTDecoderPool;
class KTImageSource;
struct KTDecoderReply;
struct KTDecoderRequest;

/// The reads of a file's bytes by a decoder that cannot be stopped from inside (LibRaw, libtiff's
/// codecs, libwebp, Qt's readers, Exiv2), each made in a decoder process (KTDecoderPool) within the
/// budget of the file's size (KTDecodeBudget). A read whose decode ran past its budget, or whose
/// decoder died, gives the empty result (fileProblem: TookTooLongToDecode or DecoderFailed) and
/// tells the calling thread's KTDecodeFailure. When no decoder process can be started the reads
/// are made in this process, as they were before there were decoder processes (logged once).
///
/// perform() is the decoder process's side: it makes a request's read in its own process.
///
/// Threading: any thread but the main thread, many calls at once; each call blocks its caller.
class KTDecoderCalls
{
public:
    /// KTImageProperties::propertiesAtPath.
    static QVariantMap properties(const QString &path);
    /// KTImageFileCheck::importedFileProblem.
    static KTImageFileCheck::Problem fileProblem(const QString &path, KTImageFileCheck::FileKind kind);
    /// Whether Qt's reader for the content's format takes the file.
    static bool canRead(const QString &path);
    /// KTRawDecoder::preview.
    static KTRawDecoder::Image rawPreview(const QString &path);
    /// KTRawDecoder::fullSize.
    static KTRawDecoder::Image rawFullSize(const QString &path);
    /// KTImageUtils::decodeInThisProcess, of a file or of bytes in memory. For KTColours::Display
    /// the request carries the display's profile: a picture its decoder converted comes back
    /// marked as converted (KTDisplayColours), any other in its file's colours.
    static QImage decode(const KTImageSource &source, std::optional<double> maxPixelSize,
                         KTImageUtils::Transform transform, KTColours colours = KTColours::File);
    /// KTAutofocusInfo::afInfoAtPath.
    static QVariantList autofocusInfo(const QString &path);
    /// KTCmykTransform::table of the CMYK profile `source` into `target`, made in a decoder
    /// process within the budget of the profiles' size; `name` names the profile in log lines.
    /// Null, with the reason in `whyNot`, when the decoder ran past its budget or failed, and when
    /// no decoder process can be started: never made in this process, where a profile's tables
    /// may cost minutes that nothing could stop. A failure is not the photo's (KTDecodeFailure).
    static QImage cmykTable(const QByteArray &source, const QByteArray &target, const QString &name,
                            QString *whyNot);

    /// Makes the read `request` names in this process.
    static KTDecoderReply perform(const KTDecoderRequest &request);
    /// Whether this process is a decoder process: one that has performed a request.
    static bool isDecoderProcess();

    /// The pool the calls use: the shared one, unless a test gives its own (null: the shared one
    /// again). The pool must outlive the calls made through it.
    static void setPool(KTDecoderPool *pool);
};
