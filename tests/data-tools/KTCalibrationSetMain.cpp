// calibration_set MANIFEST OUT: builds the calibration set of the similarity presets from real
// camera photos (see make-calibration-set.sh, which writes the manifest).
//
// Manifest lines: "family <name> <path>" (a photo that gets its near-duplicates and renditions),
// "single <name> <path>" (an unrelated photo on its own), "rendition <name> <kind> <path>" (a
// file made outside, from the family's RAW file or its bracket, that shows the same shot) or
// "shot <unit> <name> <kind> <seconds> <path> [<camera file>]" (one frame of a real series: a
// night or exposure series, a stereo view, a hand-held repeat, a panorama frame; files of one name
// are one shot, and the camera file, when given, lends its EXIF). A unit is a scene shot at one
// sitting: its frames are dated <seconds> after the unit's start, the units ten minutes apart after
// the session's other photos; the unit "=" dates a frame <seconds> after the family photo of the
// same name, as a camera's bracket follows its middle frame. Every
// photo of OUT is named "<name>--<kind>.jpg"; "orig" is the camera file itself with only its
// shooting time rewritten, "view2" the second frame of a stereo camera's MPO file, "moved" the
// scene with its subject moved (not the same shot). The originals are laid out as one session, 20
// seconds apart, ordered so that photos of similar colours follow each other; a family's exposure
// bracket and tone-mapped frame follow it by seconds, its copies keep its time, its moved
// subject comes three minutes later, and its renditions have no time (as converters that drop
// the metadata write them), so that the search compares them by its strictest rule.
// OUT/hard-negatives.txt lists the pairs of different photos whose colours are closest (the
// quarter of all pairs with the most similar colour histograms), one "<name> <name>" a line.
//
// calibration_set --frame SOURCE OUT DEGREES ROLL EV VIEW: one frame of a turning camera (a pan
// or a hand-held turn) taken from the wide photo SOURCE, written to OUT (see cameraFrame).

#include "KTNearDuplicates.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>

namespace {

struct Photo
{
    QString role;
    QString name;
    QString path;
    QImage upright;
    std::vector<double> histogram;
};

struct Rendition
{
    QString name;
    QString kind;
    QString path;
};

struct Shot
{
    QString unit;
    QString name;
    QString kind;
    int seconds = 0;
    QString path;
    QString cameraFile;
};

QImage readUpright(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read();
}

/// A 4 x 4 x 4 RGB histogram of a small copy, normalised to sum 1.
std::vector<double> colourHistogram(const QImage &image)
{
    const QImage small = image.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGB32);
    std::vector<double> bins(64, 0.0);
    for (int y = 0; y < small.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(small.constScanLine(y));
        for (int x = 0; x < small.width(); ++x)
            bins[std::size_t((qRed(line[x]) / 64) * 16 + (qGreen(line[x]) / 64) * 4 + qBlue(line[x]) / 64)] +=
                1;
    }
    for (double &b : bins)
        b /= double(small.width() * small.height());
    return bins;
}

double colourDistance(const Photo &a, const Photo &b)
{
    double intersection = 0;
    for (std::size_t i = 0; i < a.histogram.size(); ++i)
        intersection += std::min(a.histogram[i], b.histogram[i]);
    return 1.0 - intersection;
}

/// The second frame of an MPO file (a stereo camera's other view); null for other files.
QImage secondFrame(const QString &path)
{
    if (!path.endsWith(QStringLiteral(".mpo"), Qt::CaseInsensitive))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const QByteArray start("\xFF\xD8\xFF", 3);
    const qsizetype second = bytes.indexOf(start, 4096);
    if (second < 0)
        return {};
    QImage frame = QImage::fromData(bytes.mid(second), "JPEG");
    return frame;
}

/// How a wide view maps directions to pixels: a photo (rectilinear) or a stitched panorama whose
/// columns are evenly spaced angles.
enum class Projection
{
    Plane,
    Cylinder
};

/// What a camera with a 60 degree lens sees of the wide view `view`, `viewDegrees` wide, turned
/// `yaw` degrees from its middle, its horizon rolled by `roll` degrees: a perspective change of the
/// whole frame, not a window of the photo. The frame has the photo's proportions (16:9 from a
/// panorama) and its scale at the middle; sampled bilinearly, a point outside the view takes its
/// nearest edge.
QImage cameraFrame(const QImage &view, double viewDegrees, Projection projection, double yaw, double roll)
{
    const bool cylinder = projection == Projection::Cylinder;
    const QImage source = view.convertToFormat(QImage::Format_RGB32);
    const double radians = std::numbers::pi / 180, w = source.width(), h = source.height();
    const double f = cylinder ? w / (viewDegrees * radians) : w / 2 / std::tan(viewDegrees / 2 * radians);
    const double frameWidth = 2 * f * std::tan(30 * radians);
    const double frameHeight = frameWidth * (cylinder ? 9.0 / 16.0 : h / w);
    const double cy = std::cos(yaw * radians), sy = std::sin(yaw * radians);
    const double cr = std::cos(roll * radians), sr = std::sin(roll * radians);
    QImage frame(int(frameWidth), int(frameHeight), QImage::Format_RGB32);
    const auto pixel = [&](int x, int y) {
        return reinterpret_cast<const QRgb *>(source.constScanLine(
            std::clamp(y, 0, source.height() - 1)))[std::clamp(x, 0, source.width() - 1)];
    };
    for (int y = 0; y < frame.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(frame.scanLine(y));
        for (int x = 0; x < frame.width(); ++x) {
            const double u = x + 0.5 - frameWidth / 2, v = y + 0.5 - frameHeight / 2;
            // The ray of this pixel, rolled about the lens axis, then turned about the vertical.
            const double rx = u * cr - v * sr, ry = u * sr + v * cr;
            const double dx = rx * cy + f * sy, dz = f * cy - rx * sy;
            const double px = cylinder ? w / 2 + f * std::atan2(dx, dz) : w / 2 + f * dx / dz;
            const double py = h / 2 + f * ry / (cylinder ? std::hypot(dx, dz) : dz);
            const double fx = px - 0.5, fy = py - 0.5;
            const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
            const double ax = fx - x0, ay = fy - y0;
            const QRgb p00 = pixel(x0, y0), p10 = pixel(x0 + 1, y0), p01 = pixel(x0, y0 + 1),
                       p11 = pixel(x0 + 1, y0 + 1);
            const auto mix = [&](int (*channel)(QRgb)) {
                const double top = channel(p00) * (1 - ax) + channel(p10) * ax;
                const double bottom = channel(p01) * (1 - ax) + channel(p11) * ax;
                return int(std::lround(top * (1 - ay) + bottom * ay));
            };
            line[x] = qRgb(mix(qRed), mix(qGreen), mix(qBlue));
        }
    }
    return frame;
}

/// --frame SOURCE OUT DEGREES ROLL EV VIEW: the camera turned DEGREES from the view's middle, its
/// exposure EV stops from the photo's; VIEW is the view's width in degrees ("104"), or
/// "cylinder:<degrees>" for a stitched panorama.
int writeCameraFrame(const QStringList &arguments)
{
    const QImage view = readUpright(arguments[0]);
    if (view.isNull()) {
        std::fprintf(stderr, "cannot decode %s\n", qPrintable(arguments[0]));
        return 1;
    }
    const Projection projection =
        arguments[5].startsWith(QStringLiteral("cylinder:")) ? Projection::Cylinder : Projection::Plane;
    const double viewDegrees = arguments[5].section(QLatin1Char(':'), -1).toDouble();
    const QImage frame = exposureShifted(
        cameraFrame(view, viewDegrees, projection, arguments[2].toDouble(), arguments[3].toDouble()),
        arguments[4].toDouble());
    if (!frame.save(arguments[1])) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(arguments[1]));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc == 8 && QLatin1String(argv[1]) == QLatin1String("--frame"))
        return writeCameraFrame(app.arguments().mid(2));
    if (argc != 3) {
        std::fprintf(stderr, "usage: calibration_set MANIFEST OUT\n"
                             "       calibration_set --frame SOURCE OUT DEGREES ROLL EV VIEW\n");
        return 2;
    }
    QFile manifest(QString::fromLocal8Bit(argv[1]));
    if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<Photo> photos;
    std::vector<Rendition> renditions;
    std::vector<Shot> shots;
    QTextStream in(&manifest);
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().simplified().split(QLatin1Char(' '));
        if ((fields.size() == 6 || fields.size() == 7) && fields.first() == QStringLiteral("shot")) {
            shots.push_back({fields[1], fields[2], fields[3], fields[4].toInt(), fields[5], fields.value(6)});
            continue;
        }
        if (fields.size() == 4 && fields.first() == QStringLiteral("rendition")) {
            renditions.push_back({fields[1], fields[2], fields[3]});
            continue;
        }
        if (fields.size() != 3 || fields.first().startsWith(QLatin1Char('#')))
            continue;
        Photo photo{fields[0], fields[1], fields[2], readUpright(fields[2]), {}};
        if (photo.upright.isNull()) {
            std::fprintf(stderr, "cannot decode %s\n", qPrintable(photo.path));
            return 1;
        }
        photo.histogram = colourHistogram(photo.upright);
        photos.push_back(photo);
    }
    const QDir out(QString::fromLocal8Bit(argv[2]));
    QDir().mkpath(out.path());

    // Photos of similar colours next to each other in time: a nearest-neighbour chain.
    std::vector<std::size_t> order{0};
    std::vector<bool> placed(photos.size(), false);
    placed[0] = true;
    while (order.size() < photos.size()) {
        std::size_t best = 0;
        double bestDistance = 2;
        for (std::size_t j = 0; j < photos.size(); ++j) {
            const double d = colourDistance(photos[order.back()], photos[j]);
            if (!placed[j] && d < bestDistance) {
                best = j;
                bestDistance = d;
            }
        }
        placed[best] = true;
        order.push_back(best);
    }

    const QDateTime start(QDate(2024, 6, 1), QTime(10, 0, 0));
    std::map<QString, QDateTime> familyTimes;
    int written = 0;
    for (std::size_t slot = 0; slot < order.size(); ++slot) {
        const Photo &photo = photos[order[slot]];
        const QDateTime shot = start.addSecs(qint64(slot) * 20);
        const QString prefix = out.filePath(photo.name + QStringLiteral("--"));
        if (!copyWithShotTime(photo.path, prefix + QStringLiteral("orig.jpg"), shot))
            return 1;
        familyTimes[photo.name] = shot;
        ++written;
        if (photo.role != QStringLiteral("family"))
            continue;
        std::vector<KTNearDuplicate> variants = nearDuplicatesOf(photo.upright);
        for (KTNearDuplicate &rendition : renditionsOf(photo.upright))
            variants.push_back(std::move(rendition));
        // The subject moved minutes later.
        variants.push_back({QLatin1String(kSubjectMovedKind), subjectMoved(photo.upright), 1, 92, 180});
        for (const Rendition &rendition : renditions) {
            if (rendition.name != photo.name)
                continue;
            KTNearDuplicate variant{rendition.kind, readUpright(rendition.path)};
            if (variant.stored.isNull()) {
                std::fprintf(stderr, "cannot decode %s\n", qPrintable(rendition.path));
                return 1;
            }
            // LibRaw's developments, the RAW's preview and enfuse's output carry no shooting time.
            variant.undated = true;
            variants.push_back(std::move(variant));
        }
        for (const KTNearDuplicate &variant : variants) {
            QString kind = variant.kind;
            kind.replace(QLatin1Char('/'), QLatin1Char('_'));
            if (!writeNearDuplicate(prefix + kind + QStringLiteral(".jpg"), variant, photo.path,
                                    shot.addSecs(variant.secondsLater)))
                return 1;
            ++written;
        }
        const QImage view = secondFrame(photo.path);
        if (!view.isNull()) {
            KTNearDuplicate variant{QStringLiteral("view2"), view, 1, 95, 0, 0, false};
            if (!writeNearDuplicate(prefix + QStringLiteral("view2.jpg"), variant, photo.path, shot))
                return 1;
            ++written;
        }
    }

    // The frames of the real series, unit by unit after the other photos.
    std::map<QString, QDateTime> unitTimes;
    for (const Shot &frame : shots) {
        QDateTime base;
        if (frame.unit == QStringLiteral("=")) {
            const auto family = familyTimes.find(frame.name);
            if (family == familyTimes.end()) {
                std::fprintf(stderr, "no family photo %s for %s\n", qPrintable(frame.name),
                             qPrintable(frame.path));
                return 1;
            }
            base = family->second;
        } else {
            const auto unit = unitTimes.find(frame.unit);
            base = unit != unitTimes.end()
                       ? unit->second
                       : (unitTimes[frame.unit] =
                              start.addSecs(qint64(order.size()) * 20 + qint64(unitTimes.size() + 1) * 600));
        }
        KTNearDuplicate variant{frame.kind, readUpright(frame.path)};
        if (variant.stored.isNull()) {
            std::fprintf(stderr, "cannot decode %s\n", qPrintable(frame.path));
            return 1;
        }
        const QString path =
            out.filePath(frame.name + QStringLiteral("--") + frame.kind + QStringLiteral(".jpg"));
        if (!writeNearDuplicate(path, variant, frame.cameraFile, base.addSecs(frame.seconds)))
            return 1;
        ++written;
    }

    // The quarter of the pairs of different photos with the closest colours.
    std::vector<std::tuple<double, std::size_t, std::size_t>> pairs;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        for (std::size_t j = i + 1; j < photos.size(); ++j)
            pairs.emplace_back(colourDistance(photos[i], photos[j]), i, j);
    }
    std::sort(pairs.begin(), pairs.end());
    QFile negatives(out.filePath(QStringLiteral("hard-negatives.txt")));
    if (!negatives.open(QIODevice::WriteOnly | QIODevice::Text))
        return 1;
    QTextStream text(&negatives);
    for (std::size_t k = 0; k < pairs.size() / 4; ++k)
        text << photos[std::get<1>(pairs[k])].name << ' ' << photos[std::get<2>(pairs[k])].name << '\n';
    std::printf("%d photos from %zu camera files in %s\n", written, photos.size(), qPrintable(out.path()));
    return 0;
}
