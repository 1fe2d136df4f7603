/*
 * Reads an image file's metadata into a dictionary: a top level plus {TIFF}, {Exif} and {ExifAux}
 * sub-dictionaries, and reads size and orientation back out of one. propertiesAtPath hands the
 * work to a decoder process through KTDecoderCalls, which runs propertiesAtPathInThisProcess. That
 * function maps the file and has Exiv2 parse it from memory, retrying once if the mapping faults.
 * A RAW file falls back to LibRaw when Exiv2 fails or gives no width, and any other format takes a
 * missing size from KTImageHeader. Exiv2 is set up once per process before the first parse.
 */
#include "KTImageProperties.h"

#include "KTDecoderCalls.h"
#include "KTFileName.h"
#include "KTImageBytes.h"
#include "KTImageHeader.h"
#include "KTMappedFile.h"

#include <QColorSpace>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>

// Exiv2 0.27 hands out std::auto_ptr; the deprecation is Exiv2's, not ours.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#include <libraw/libraw.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

namespace {

// Runs the process-wide Exiv2 set-up on whichever thread gets here first; call_once makes
// concurrent callers wait until it has finished.
void setUpExiv2Once()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::XmpParser::initialize();
        Exiv2::enableBMFF();
        // Exiv2 warns about every oddity of camera files on stderr; failures reach us as exceptions.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    });
}

// Gives an EXIF rational as a double; a zero denominator gives an invalid QVariant, which callers
// treat as absent. For 1/250 the value is 0.004.
QVariant rationalToDouble(const Exiv2::Exifdatum &datum)
{
    const Exiv2::Rational r = datum.toRational();
    if (r.second == 0)
        return {};
    return double(r.first) / double(r.second);
}

QString stringValue(const Exiv2::Exifdatum &datum)
{
    // EXIF ASCII fields are NUL-padded and often blank-padded.
    return QString::fromStdString(datum.toString()).trimmed().remove(QChar(0));
}

// Gives the datum under `key`, or null when it is missing or holds no values, so the put helpers
// insert nothing for it.
const Exiv2::Exifdatum *find(const Exiv2::ExifData &exif, const char *key)
{
    auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end() || it->count() == 0)
        return nullptr;
    return &*it;
}

// Inserts the trimmed string only when something remains, so a blank or all-NUL field leaves the
// key absent.
void putString(QVariantMap &map, const QString &name, const Exiv2::ExifData &exif, const char *key)
{
    if (const auto *d = find(exif, key)) {
        const QString value = stringValue(*d);
        if (!value.isEmpty())
            map.insert(name, value);
    }
}

// Inserts the datum's first value converted to an integer, whatever type it is stored as.
void putInteger(QVariantMap &map, const QString &name, const Exiv2::ExifData &exif, const char *key)
{
    if (const auto *d = find(exif, key))
        map.insert(name, qlonglong(d->toLong()));
}

void putRational(QVariantMap &map, const QString &name, const Exiv2::ExifData &exif, const char *key)
{
    if (const auto *d = find(exif, key)) {
        const QVariant value = rationalToDouble(*d);
        if (value.isValid())
            map.insert(name, value);
    }
}

// The printed form of a datum found by one of Exiv2's easy-access lookups, which also search the
// maker notes.
template <typename Lookup> QString printed(const Exiv2::ExifData &exif, Lookup lookup)
{
    auto it = lookup(exif);
    if (it == exif.end())
        return {};
    return QString::fromStdString(it->print(&exif)).trimmed();
}

// EXIF ResolutionUnit 3 means centimetres: 118 dots per cm becomes 299.72 dpi. Any other unit,
// inches included, passes the value through unchanged.
double resolutionInDpi(double value, qlonglong unit)
{
    return unit == 3 ? value * 2.54 : value;
}

// The top level with its non-empty sub-dictionaries.
QVariantMap assembled(QVariantMap top, const QVariantMap &tiff, const QVariantMap &exif, const QVariantMap &aux)
{
    // Empty sub-dictionaries are left out, so a key such as {TIFF} is present only when it holds
    // something.
    if (!tiff.isEmpty())
        top.insert(kImagePropertyTIFFDictionary, tiff);
    if (!exif.isEmpty())
        top.insert(kImagePropertyExifDictionary, exif);
    if (!aux.isEmpty())
        top.insert(kImagePropertyExifAuxDictionary, aux);
    return top;
}

// Maps the EXIF fields this program uses into the dictionary's layout; a field that is missing,
// empty, or a rational with a zero denominator is left out rather than stored empty.
QVariantMap propertiesFromExif(const Exiv2::ExifData &exif)
{
    QVariantMap top;
    QVariantMap tiff;
    QVariantMap exifDict;
    QVariantMap aux;

    putString(tiff, kImagePropertyTIFFMake, exif, "Exif.Image.Make");
    putString(tiff, kImagePropertyTIFFModel, exif, "Exif.Image.Model");
    putString(tiff, kImagePropertyTIFFDateTime, exif, "Exif.Image.DateTime");
    putString(tiff, kImagePropertyTIFFSoftware, exif, "Exif.Image.Software");
    putInteger(tiff, kImagePropertyTIFFOrientation, exif, "Exif.Image.Orientation");
    // The top-level orientation copies {TIFF}'s, so readers that look at the top level first find
    // it there.
    if (tiff.contains(kImagePropertyTIFFOrientation))
        top.insert(kImagePropertyOrientation, tiff.value(kImagePropertyTIFFOrientation));

    putString(exifDict, kImagePropertyExifDateTimeOriginal, exif, "Exif.Photo.DateTimeOriginal");
    putString(exifDict, kImagePropertyExifDateTimeDigitized, exif, "Exif.Photo.DateTimeDigitized");
    putRational(exifDict, kImagePropertyExifExposureTime, exif, "Exif.Photo.ExposureTime");
    putRational(exifDict, kImagePropertyExifFNumber, exif, "Exif.Photo.FNumber");
    putRational(exifDict, kImagePropertyExifFocalLength, exif, "Exif.Photo.FocalLength");
    putRational(exifDict, kImagePropertyExifExposureBiasValue, exif, "Exif.Photo.ExposureBiasValue");
    putInteger(exifDict, kImagePropertyExifFlash, exif, "Exif.Photo.Flash");
    putInteger(exifDict, kImagePropertyExifExposureProgram, exif, "Exif.Photo.ExposureProgram");
    putInteger(exifDict, kImagePropertyExifPixelXDimension, exif, "Exif.Photo.PixelXDimension");
    putInteger(exifDict, kImagePropertyExifPixelYDimension, exif, "Exif.Photo.PixelYDimension");
    putString(exifDict, kImagePropertyExifLensModel, exif, "Exif.Photo.LensModel");
    putInteger(exifDict, kImagePropertyExifColorSpace, exif, "Exif.Photo.ColorSpace");

    // isoSpeed also searches the maker notes; every value of the datum it finds goes into the
    // list, in order.
    auto iso = Exiv2::isoSpeed(exif);
    if (iso != exif.end() && iso->count() > 0) {
        QVariantList ratings;
        for (long i = 0; i < iso->count(); ++i)
            ratings.append(qlonglong(iso->toLong(i)));
        exifDict.insert(kImagePropertyExifISOSpeedRatings, ratings);
    }

    // The standard LensModel tag wins; only without it is the lens name printed from Exiv2's
    // lookup, which may come from the maker notes.
    QString lens = exifDict.value(kImagePropertyExifLensModel).toString();
    if (lens.isEmpty())
        lens = printed(exif, Exiv2::lensName);
    // A printed "(0)" counts as no lens and is left out.
    if (!lens.isEmpty() && lens != QLatin1String("(0)"))
        aux.insert(kImagePropertyExifAuxLensModel, lens);
    const QString serial = printed(exif, Exiv2::serialNumber);
    if (!serial.isEmpty())
        aux.insert(kImagePropertyExifAuxSerialNumber, serial);

    // Without a ResolutionUnit tag the unit is taken as 2 (inches), so the value is used as it
    // stands. The Y resolution is read only when an X resolution exists, and uses the same unit.
    if (const auto *x = find(exif, "Exif.Image.XResolution")) {
        const qlonglong unit =
            find(exif, "Exif.Image.ResolutionUnit") ? find(exif, "Exif.Image.ResolutionUnit")->toLong() : 2;
        const QVariant dpiX = rationalToDouble(*x);
        if (dpiX.isValid())
            top.insert(kImagePropertyDPIWidth, resolutionInDpi(dpiX.toDouble(), unit));
        if (const auto *y = find(exif, "Exif.Image.YResolution")) {
            const QVariant dpiY = rationalToDouble(*y);
            if (dpiY.isValid())
                top.insert(kImagePropertyDPIHeight, resolutionInDpi(dpiY.toDouble(), unit));
        }
    }
    if (const auto *photometric = find(exif, "Exif.Image.PhotometricInterpretation")) {
        const long value = photometric->toLong();
        // PhotometricInterpretation values up to 1 (the two greyscale codes) read Gray; all others
        // read RGB.
        top.insert(kImagePropertyColorModel, value <= 1 ? QStringLiteral("Gray") : QStringLiteral("RGB"));
    }

    return assembled(top, tiff, exifDict, aux);
}

// Reads what Exiv2 could not, for RAW formats it does not parse.
QVariantMap propertiesFromLibRaw(const QString &path)
{
    // LibRaw parses the mapped bytes. A failed map or open, or a mapping that reports a fault
    // after the parse, gives an empty map.
    const KTMappedFile file(path);
    // The unique_ptr destroys the LibRaw object on every return path.
    auto raw = std::make_unique<LibRaw>(0);
    if (!file.isOpen() ||
        raw->open_buffer(const_cast<uchar *>(file.data()), size_t(file.size())) != LIBRAW_SUCCESS ||
        file.hasFaulted())
        return {};

    const auto &data = raw->imgdata;
    QVariantMap top;
    QVariantMap tiff;
    QVariantMap exif;
    QVariantMap aux;
    // LibRaw's fixed-size strings count as absent when their first byte is NUL.
    if (data.idata.make[0])
        tiff.insert(kImagePropertyTIFFMake, QString::fromLatin1(data.idata.make).trimmed());
    if (data.idata.model[0])
        tiff.insert(kImagePropertyTIFFModel, QString::fromLatin1(data.idata.model).trimmed());
    if (data.other.timestamp > 0) {
        // Converts the timestamp to local time and writes it in the EXIF date layout, the same
        // form Exiv2's DateTimeOriginal string takes.
        const QDateTime shot = QDateTime::fromSecsSinceEpoch(qint64(data.other.timestamp));
        exif.insert(kImagePropertyExifDateTimeOriginal, shot.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")));
    }
    if (data.other.shutter > 0)
        exif.insert(kImagePropertyExifExposureTime, double(data.other.shutter));
    if (data.other.aperture > 0)
        exif.insert(kImagePropertyExifFNumber, double(data.other.aperture));
    if (data.other.focal_len > 0)
        exif.insert(kImagePropertyExifFocalLength, double(data.other.focal_len));
    // Rounds the ISO and wraps it in a one-element list, the same shape the Exiv2 path stores.
    if (data.other.iso_speed > 0)
        exif.insert(kImagePropertyExifISOSpeedRatings,
                    QVariantList{qlonglong(std::lround(data.other.iso_speed))});
    if (data.lens.Lens[0])
        aux.insert(kImagePropertyExifAuxLensModel, QString::fromLatin1(data.lens.Lens).trimmed());

    // LibRaw's flip: 3 is a half turn, 5 a quarter turn counter-clockwise, 6 clockwise.
    static constexpr int kOrientationForFlip[8] = {1, 1, 1, 3, 1, 8, 6, 1};
    // Any flip outside 0 to 7 reads as orientation 1.
    const int flip = data.sizes.flip;
    const int orientation = flip >= 0 && flip < 8 ? kOrientationForFlip[flip] : 1;
    top.insert(kImagePropertyOrientation, orientation);
    tiff.insert(kImagePropertyTIFFOrientation, orientation);
    // LibRaw's sizes are inserted unconditionally, so a RAW file read this way always has
    // PixelWidth and PixelHeight, and its colour model is fixed to RGB.
    top.insert(kImagePropertyPixelWidth, int(data.sizes.width));
    top.insert(kImagePropertyPixelHeight, int(data.sizes.height));
    top.insert(kImagePropertyColorModel, QStringLiteral("RGB"));

    return assembled(top, tiff, exif, aux);
}

/// The bytes of the JPEG `data` without its ICC profile's segments (APP2 "ICC_PROFILE"), everything
/// else as it is; empty when its segments before the image data do not parse.
QByteArray jpegWithoutIccProfile(const uchar *data, qsizetype size)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return {};
    QByteArray kept(reinterpret_cast<const char *>(data), 2);
    qsizetype at = 2;
    // Each pass reads one marker: the FF byte and the marker code, then, for a segment, a two-byte
    // big-endian length that counts itself but not the marker.
    while (at + 4 <= size) {
        if (data[at] != 0xFF)
            return {};
        const uchar marker = data[at + 1];
        // Fill bytes before a marker.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // The image data and whatever follows it are kept whole.
        if (marker == 0xDA || marker == 0xD9) {
            kept.append(reinterpret_cast<const char *>(data + at), size - at);
            return kept;
        }
        // Length bytes 00 10 give 16, so the segment spans 18 bytes from `at`, marker included.
        const qsizetype length = (qsizetype(data[at + 2]) << 8) | data[at + 3];
        // A length below 2, or a segment running past the end, makes the whole result empty, and
        // the caller then rethrows Exiv2's original error.
        if (length < 2 || at + 2 + length > size)
            return {};
        // An APP2 segment is dropped only when its data begins with the 12-byte ICC_PROFILE tag,
        // its NUL included; every other APP2 segment is kept.
        const bool icc =
            marker == 0xE2 && length >= 2 + 12 && std::memcmp(data + at + 4, "ICC_PROFILE\0", 12) == 0;
        if (!icc)
            kept.append(reinterpret_cast<const char *>(data + at), 2 + length);
        at += 2 + length;
    }
    // Running out of bytes before the image data is also a parse failure.
    return {};
}

/// The metadata of `image` read into `properties`: its EXIF, the name of its colour profile and
/// its pixel size where Exiv2 knows them. Throws what Exiv2 throws.
void readExif(Exiv2::Image &image, QVariantMap &properties)
{
    // readMetadata throws on damaged input, in which case `properties` is not assigned.
    image.readMetadata();
    properties = propertiesFromExif(image.exifData());
    // Names the profile by the description QColorSpace parses from it; a profile Qt cannot parse,
    // or one with no description, adds nothing.
    if (image.iccProfileDefined()) {
        const Exiv2::DataBuf *icc = image.iccProfile();
        const QColorSpace space = QColorSpace::fromIccProfile(
            QByteArray(reinterpret_cast<const char *>(icc->pData_), int(icc->size_)));
        if (space.isValid() && !space.description().isEmpty())
            properties.insert(kImagePropertyProfileName, space.description());
    }
    // Exiv2 gives a GIF's logical screen, which KTGifDecoder does not show whole when it dwarfs the
    // picture: its size is the header's (propertiesAtPath).
    if (image.pixelWidth() > 0 && image.pixelHeight() > 0 && image.mimeType() != "image/gif") {
        // Both sides were checked positive above; a GIF gets its size later, from KTImageHeader.
        properties.insert(kImagePropertyPixelWidth, int(image.pixelWidth()));
        properties.insert(kImagePropertyPixelHeight, int(image.pixelHeight()));
    }
}

// Looks the key up at the top level, then in {TIFF}, then in {Exif}; an invalid QVariant when none
// of them has it.
QVariant mergedValue(const QVariantMap &properties, const QString &key)
{
    if (properties.contains(key))
        return properties.value(key);
    const QVariantMap tiff = properties.value(kImagePropertyTIFFDictionary).toMap();
    if (tiff.contains(key))
        return tiff.value(key);
    return properties.value(kImagePropertyExifDictionary).toMap().value(key);
}

// A side in pixels as a number a decoder or a view can take: a damaged or hostile file's value
// that is no pixel count (negative, not a number, beyond int) reads 0, as an absent one does.
double pixelCount(const QVariant &value)
{
    // For example, -5, NaN or 3e9 all read 0: NaN fails both comparisons, and the others fall
    // outside the range.
    const double count = value.isValid() ? value.toDouble() : 0.0;
    return count >= 0 && count <= double(std::numeric_limits<int>::max()) ? count : 0.0;
}

// A value toInt cannot convert (ok false) counts as invalid, as do 0 and 9.
bool isValidOrientation(const QVariant &value)
{
    bool ok = false;
    const int n = value.toInt(&ok);
    return ok && n >= 1 && n <= 8;
}

} // namespace

// An empty path returns at once, without calling KTDecoderCalls.
QVariantMap KTImageProperties::propertiesAtPath(const QString &path)
{
    return path.isEmpty() ? QVariantMap() : KTDecoderCalls::properties(path);
}

QVariantMap KTImageProperties::propertiesAtPathInThisProcess(const QString &path)
{
    if (path.isEmpty())
        return {};
    // A missing or unreadable file gives an empty map before Exiv2 is set up.
    if (!KTFileName::isReadableFile(path))
        return {};

    setUpExiv2Once();
    // RAW is decided by extension alone; that choice later selects the LibRaw fallback and the RGB
    // default.
    const bool raw = isRawPath(path);
    QVariantMap properties;
    bool exiv2Read = false;
    // A file another program cuts short while it is parsed is read again, once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Each attempt starts from an empty map and a false exiv2Read, so nothing from a faulted
        // pass survives.
        properties.clear();
        exiv2Read = false;
        bool faulted = false;
        try {
            // Exiv2 parses the file from memory: the mapping of the file (or of the one handed in).
            const KTMappedFile file(path);
            if (file.isOpen()) {
                // ImageFactory::open gives null when no Exiv2 image type matches the bytes; then
                // nothing is read and exiv2Read stays false.
                auto image = Exiv2::ImageFactory::open(
                    Exiv2::BasicIo::AutoPtr(new Exiv2::MemIo(file.data(), long(file.size()))));
                if (image.get()) {
                    try {
                        readExif(*image, properties);
                    } catch (const Exiv2::AnyError &error) {
                        // A JPEG whose colour profile Exiv2 refuses (a truncated one) keeps the rest
                        // of its metadata: it is read again without the profile.
                        const QByteArray without = error.code() == Exiv2::kerInvalidIccProfile
                                                       ? jpegWithoutIccProfile(file.data(), file.size())
                                                       : QByteArray();
                        // Any other error, or a JPEG that cannot be rewritten, is rethrown to the
                        // outer handler, which only logs it.
                        if (without.isEmpty())
                            throw;
                        properties.clear();
                        // `without` lives until the catch block ends, so the MemIo's bytes stay
                        // valid while readExif runs.
                        auto again = Exiv2::ImageFactory::open(Exiv2::BasicIo::AutoPtr(
                            new Exiv2::MemIo(reinterpret_cast<const Exiv2::byte *>(without.constData()),
                                             long(without.size()))));
                        if (!again.get())
                            throw;
                        readExif(*again, properties);
                    }
                    // The fault is checked after both parses, so a fault during either sends the
                    // loop round again; exiv2Read is set only by a pass without a fault.
                    faulted = file.hasFaulted();
                    exiv2Read = !faulted;
                }
            }
        } catch (const std::exception &error) {
            // Any std::exception, Exiv2's errors included, is logged here. It leaves faulted
            // false, so the loop ends with exiv2Read false.
            qDebug().noquote() << "Warning: cannot read metadata of" << path << ":" << error.what();
        }
        // Only a faulted pass is retried; after a second fault the map is empty and exiv2Read is
        // false.
        if (!faulted)
            break;
        properties.clear();
        qDebug().noquote() << "Warning: the metadata of" << path << "changed while it was read";
    }

    // After an Exiv2 failure, LibRaw's map is the whole answer, empty if LibRaw fails too.
    // Otherwise LibRaw only adds top-level keys Exiv2 left missing, so an Exiv2 {Exif} is kept
    // whole and LibRaw's is dropped.
    if (raw && (!exiv2Read || !properties.contains(kImagePropertyPixelWidth))) {
        QVariantMap fromLibRaw = propertiesFromLibRaw(path);
        if (!exiv2Read)
            return fromLibRaw;
        for (auto it = fromLibRaw.cbegin(); it != fromLibRaw.cend(); ++it) {
            if (!properties.contains(it.key()))
                properties.insert(it.key(), it.value());
        }
        return properties;
    }
    // A non-RAW file that Exiv2 could not read gives an empty map.
    if (!exiv2Read)
        return {};

    if (!properties.contains(kImagePropertyPixelWidth)) {
        // Formats whose size Exiv2 does not report, and GIF: the header as the decoder reads it.
        const QSize size = KTImageHeader::read(KTImageBytes(path)).size();
        if (size.isValid()) {
            properties.insert(kImagePropertyPixelWidth, size.width());
            properties.insert(kImagePropertyPixelHeight, size.height());
        }
    }
    // A RAW file without PhotometricInterpretation defaults to RGB.
    if (raw && !properties.contains(kImagePropertyColorModel))
        properties.insert(kImagePropertyColorModel, QStringLiteral("RGB"));
    return properties;
}

const QStringList &KTImageProperties::rawExtensions()
{
    // C++ builds this static list once, on the first call, even when several threads call at once.
    static const QStringList extensions = {
        QStringLiteral("3fr"), QStringLiteral("ari"), QStringLiteral("arw"), QStringLiteral("bay"),
        QStringLiteral("cap"), QStringLiteral("cr2"), QStringLiteral("cr3"), QStringLiteral("crw"),
        QStringLiteral("dcr"), QStringLiteral("dcs"), QStringLiteral("dng"), QStringLiteral("drf"),
        QStringLiteral("eip"), QStringLiteral("erf"), QStringLiteral("fff"), QStringLiteral("gpr"),
        QStringLiteral("iiq"), QStringLiteral("k25"), QStringLiteral("kdc"), QStringLiteral("mdc"),
        QStringLiteral("mef"), QStringLiteral("mos"), QStringLiteral("mrw"), QStringLiteral("nef"),
        QStringLiteral("nrw"), QStringLiteral("orf"), QStringLiteral("pef"), QStringLiteral("ptx"),
        QStringLiteral("pxn"), QStringLiteral("raf"), QStringLiteral("raw"), QStringLiteral("rw2"),
        QStringLiteral("rwl"), QStringLiteral("rwz"), QStringLiteral("sr2"), QStringLiteral("srf"),
        QStringLiteral("srw"), QStringLiteral("x3f"),
    };
    return extensions;
}

bool KTImageProperties::isRawPath(const QString &path)
{
    // Builds the lookup set once from rawExtensions.
    static const QSet<QString> table(rawExtensions().cbegin(), rawExtensions().cend());
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A dot before the last slash belongs to a directory name, so "dir.nef/photo" has no
    // extension.
    if (dot < 0 || dot < slash)
        return false;
    // "IMG_1.NEF" gives "nef", which is found; "photo." gives an empty suffix, which is not.
    return table.contains(path.mid(dot + 1).toLower());
}

void KTImageProperties::getWidthHeightOrientation(double *width, double *height, int *orientation,
                                                  const QVariantMap &properties)
{
    if (width) {
        // The width falls back to Exif PixelXDimension only when no level holds PixelWidth; the
        // height does the same with PixelYDimension.
        QVariant w = mergedValue(properties, kImagePropertyPixelWidth);
        if (!w.isValid())
            w = mergedValue(properties, kImagePropertyExifPixelXDimension);
        *width = pixelCount(w);
    }
    if (height) {
        QVariant h = mergedValue(properties, kImagePropertyPixelHeight);
        if (!h.isValid())
            h = mergedValue(properties, kImagePropertyExifPixelYDimension);
        *height = pixelCount(h);
    }
    if (orientation) {
        // The orientation is passed on as stored, without a range check; when absent it reads 0.
        const QVariant o = mergedValue(properties, kImagePropertyOrientation);
        *orientation = o.isValid() ? o.toInt() : 0;
    }
}

int KTImageProperties::imageOrientation(const QVariantMap &properties)
{
    // Only the top level and {TIFF} are consulted, and a value counts only when it converts to 1
    // to 8.
    const QVariant top = properties.value(kImagePropertyOrientation);
    if (isValidOrientation(top))
        return top.toInt();
    const QVariant tiff =
        properties.value(kImagePropertyTIFFDictionary).toMap().value(kImagePropertyTIFFOrientation);
    if (isValidOrientation(tiff))
        return tiff.toInt();
    return 1;
}

QSizeF KTImageProperties::imageSize(const QVariantMap &properties, SizeTransform transform)
{
    if (properties.isEmpty())
        return {0, 0};
    double width = 0;
    double height = 0;
    int orientation = 0;
    getWidthHeightOrientation(&width, &height, &orientation, properties);
    // With Apply, an orientation of 5 or more swaps the sides: 4000×3000 at orientation 6 becomes
    // 3000×4000.
    if (transform == SizeTransform::Apply && orientation >= 5)
        std::swap(width, height);
    return {width, height};
}

QSizeF KTImageProperties::imageSizeConsideringOrientation(const QVariantMap &properties)
{
    // Takes the stored size and swaps it by imageOrientation's validated value, so a stored
    // orientation outside 1 to 8 leaves the size unswapped.
    QSizeF size = imageSize(properties);
    if (imageOrientation(properties) >= 5)
        size.transpose();
    return size;
}

#pragma GCC diagnostic pop
