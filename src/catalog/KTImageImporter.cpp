/*
 * Imports image files into an object context. It walks the folders of file-system sources for
 * files with accepted extensions and reads each file's attributes in parallel. Files that cannot
 * be read or fail the structural checks go to a broken-images list, RAW and JPEG twins are paired,
 * and one record is inserted for each remaining path. runLoad drives the job on a child context in
 * this order: loading, the optional similarity search, time grouping, clearing the sources'
 * pending flag, one save, and reports to the main thread through hooks. Images from external
 * catalogue sources go through the same path step and are then matched back to their dictionaries
 * to record external identifiers.
 */
#include "KTImageImporter.h"

#include "KTAlert.h"
#include "KTCatalogModel.h"
#include "KTConcurrentQueue.h"
#include "KTDispatch.h"
#include "KTDecodeFailure.h"
#include "KTDecoderCalls.h"
#include "KTFileName.h"
#include "KTFilesManager.h"
#include "KTFolderMO.h"
#include "KTImageFileCheck.h"
#include "KTImageMO.h"
#include "KTImageProperties.h"
#include "KTObjectContext.h"
#include "KTTasksNotifier.h"
#include "KTTimeGrouper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtDebug>

#include <cerrno>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Keys of a catalogue source dictionary and of its image dictionaries.
const QString kNodeIdKey = QStringLiteral("nodeId");
const QString kImagesArrayKey = QStringLiteral("imagesArray");
const QString kOriginalPathKey = QStringLiteral("OriginalPath");
const QString kImagePathKey = QStringLiteral("ImagePath");
const QString kGUIDKey = QStringLiteral("GUID");
const QString kVersionUUIDKey = QStringLiteral("VersionUUID");
const QString kIdLocalKey = QStringLiteral("idLocal");
const QString kCollectionIDKey = QStringLiteral("collectionID");

// Turns an errno value into the standard library's generic description, used in log lines and in
// the reason shown for an unreadable folder.
QString errnoText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

// Gives the file URL form of a path, which is how the log messages print locations.
QString urlText(const QString &path)
{
    return QUrl::fromLocalFile(path).toString();
}

// Only a dot after the last slash starts a suffix: "dir.v2/photo.JPG" gives "jpg", "dir.v2/photo"
// gives an empty string, and a name ending in a dot also gives an empty string.
QString lowerSuffix(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    return dot > slash ? name.mid(dot + 1).toLower() : QString();
}

/// Closes a directory stream when it goes out of scope.
class DirectoryStream
{
public:
    // Opens the directory from the path's file-system bytes; on failure m_dir stays null and errno
    // is left as opendir set it, which the walk reads right after testing get().
    explicit DirectoryStream(const QString &path) : m_dir(::opendir(KTFileName::encode(path).constData())) {}
    ~DirectoryStream()
    {
        if (m_dir)
            ::closedir(m_dir);
    }
    // Copying is deleted so the stream is closed exactly once, by the one owner.
    DirectoryStream(const DirectoryStream &) = delete;
    DirectoryStream &operator=(const DirectoryStream &) = delete;
    DIR *get() const { return m_dir; }

private:
    DIR *m_dir;
};

/// Whether two files of one base name in one folder are a RAW file and its JPEG twin: same shot
/// time, same camera, one of them a JPEG by extension and exactly one of them RAW.
bool isRawJpegPair(const QString &pathA, const QVariantMap &a, const QString &pathB, const QVariantMap &b)
{
    const auto entry = [](const QVariantMap &attributes, const char *key) {
        return attributes.value(QLatin1String(key));
    };
    // A missing or invalid shot time on the first file refuses the pair, even when the second
    // file's time also fails to parse.
    const QDateTime shotA = entry(a, kFileCreationDateKey).toDateTime();
    if (!shotA.isValid() || shotA != entry(b, kFileCreationDateKey).toDateTime())
        return false;
    // Both maker and model must be present and equal; an empty value on the first file refuses the
    // pair whatever the second holds.
    for (const char *key : {kCameraMakerAttributeKey, kCameraModelAttributeKey}) {
        const QString valueA = entry(a, key).toString();
        if (valueA.isEmpty() || valueA != entry(b, key).toString())
            return false;
    }
    const auto isJpeg = [](const QString &path) {
        const QString suffix = lowerSuffix(path);
        return suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");
    };
    // With the RAW test below, this keeps only one RAW plus one non-RAW where at least one name
    // ends in jpg or jpeg. For example, a CR2 with a PNG twin fails here, and two JPEGs fail the
    // RAW test.
    if (!isJpeg(pathA) && !isJpeg(pathB))
        return false;
    return entry(a, kImageIsRawKey).toBool() != entry(b, kImageIsRawKey).toBool();
}

/// Whether a file whose attributes were read holds an image that a reader takes: metadata was
/// found in it, or (without any) it is not empty and a RAW reader or an image reader recognises
/// its content. Only headers are read, and only for files without metadata.
bool isReadableImage(const QString &path, const QVariantMap &attributes)
{
    // Any one of these keys means the attribute reader parsed metadata, which counts as readable
    // without opening the file again.
    for (const char *key : {kExposureTimeImageAttributeKey, kTimeStampImageAttributeKey,
                            kCameraMakerAttributeKey, kCameraModelAttributeKey}) {
        if (attributes.contains(QLatin1String(key)))
            return true;
    }
    // A missing size reads as 0, so it is refused just like an empty file.
    if (attributes.value(QLatin1String(kFileSizeKey)).toLongLong() <= 0)
        return false;
    // A RAW-flagged file is judged only by the properties reader; any other file is judged by
    // whether a decoder can read it.
    if (attributes.value(QLatin1String(kImageIsRawKey)).toBool())
        return !KTImageProperties::propertiesAtPath(path).isEmpty();
    return KTDecoderCalls::canRead(path);
}

// Builds a warning alert with a single button, as used by the no-images and failed-load messages.
KTAlert warningAlert(const QString &message, const QString &informative, const QString &button)
{
    KTAlert alert;
    alert.messageText = message;
    alert.informativeText = informative;
    alert.buttons = {button};
    alert.style = KTAlert::Style::Warning;
    return alert;
}

} // namespace

// The performer may be null; the cancel flag is then replaced below so every check reports
// cancelled.
KTImageImporter::KTImageImporter(KTCancelablePerformer *performer, QObject *sender, Settings settings,
                                 Hooks hooks)
    : m_cancelFlag(performer ? performer->cancelFlag() : nullptr), m_sender(sender),
      m_settings(std::move(settings)), m_hooks(std::move(hooks))
{
    // Without a performer nothing may ever be imported: a flag whose performer is gone.
    if (!m_cancelFlag) {
        m_cancelFlag = std::make_shared<KTCancelFlag>();
        m_cancelFlag->performerDestroyed();
    }
}

bool KTImageImporter::isCancelled() const
{
    // The flag is held through a shared pointer, so a cancel set through the performer is seen
    // here between steps and in each work item.
    return m_cancelFlag->isCanceled();
}

void KTImageImporter::addBrokenImage(const QString &path, const QString &reason) const
{
    // An explicit reason wins. Without one, a fresh existence check picks between "could not be
    // read" and "no longer there". The name is shown in display form and the full path is kept for
    // the entry.
    m_brokenImages->append({KTFileName::displayName(QFileInfo(path).fileName()),
                            !reason.isEmpty()          ? reason
                            : KTFileName::exists(path) ? tr("The file could not be read.")
                                                       : tr("The file is no longer there."),
                            KTBrokenImage::Kind::Image, path});
}

// Returns an empty map whenever the file is refused, filling `reason` only when a cause is known.
// A readAttributes hook replaces the whole read, checks included.
QVariantMap KTImageImporter::readAttributes(const QString &path, QString *reason) const
{
    if (m_hooks.readAttributes)
        return m_hooks.readAttributes(path);
    // A file whose read in a decoder process ran past its budget, or killed its decoder, is
    // reported with that reason, whatever the read gave.
    KTDecodeFailure failure;
    // Copies the sentence for the problem the decoder process recorded, if any, and tells whether
    // one was recorded.
    const auto failed = [&failure, reason] {
        if (failure.problem() == KTImageFileCheck::Problem::None)
            return false;
        *reason = KTImageFileCheck::reason(failure.problem());
        return true;
    };
    QVariantMap attributes = KTFilesManager::imageAttributesAtPath(path);
    // A recorded budget overrun or decoder crash wins over any attributes that were returned.
    if (failed())
        return {};
    // An empty file, one cut short before its description, or one of another kind under an image
    // name would become a record that can be neither seen nor compared: it is reported instead.
    if (!attributes.isEmpty() && !isReadableImage(path, attributes)) {
        // Only a recorded decoder failure sets the reason here; otherwise it stays empty and
        // addBrokenImage falls back to the generic sentence.
        failed();
        return {};
    }
    // So would one of no photo format, or whose pixels end early, are more than its bytes can hold
    // or too many to decode.
    if (!attributes.isEmpty()) {
        // The RAW flag from the attributes chooses which kind of check runs, and any problem found
        // is turned into the reason shown on the missing-images sheet.
        const KTImageFileCheck::Problem problem = KTImageFileCheck::importedFileProblem(
            path, attributes.value(QLatin1String(kImageIsRawKey)).toBool()
                      ? KTImageFileCheck::FileKind::Raw
                      : KTImageFileCheck::FileKind::Image);
        if (problem != KTImageFileCheck::Problem::None) {
            *reason = KTImageFileCheck::reason(problem);
            return {};
        }
    }
    // An empty map from the reader itself passes through with no reason, and addImagesForPaths
    // then reports the file as broken.
    return attributes;
}

const QSet<QString> &KTImageImporter::acceptedExtensions()
{
    // Computed once on first use. A raster extension is accepted only when this Qt build has a
    // reader for its format, while RAW extensions and x3f are always accepted.
    static const QSet<QString> s_extensions = [] {
        QSet<QString> decodable;
        // Qt names formats as byte arrays; they are lowercased to match the table's lower-case
        // format names.
        for (const QByteArray &format : QImageReader::supportedImageFormats())
            decodable.insert(QString::fromLatin1(format).toLower());
        // Extension and the reader format that decodes it.
        static const char *const kRasterTypes[][2] = {
            {"jpg", "jpeg"},  {"jpeg", "jpeg"}, {"jpe", "jpeg"}, {"png", "png"},   {"tif", "tiff"},
            {"tiff", "tiff"}, {"bmp", "bmp"},   {"gif", "gif"},  {"webp", "webp"},
        };
        QSet<QString> extensions;
        // For example, without a reader for "webp", .webp files are never collected by the folder
        // walk.
        for (const auto &type : kRasterTypes) {
            if (decodable.contains(QLatin1String(type[1])))
                extensions.insert(QLatin1String(type[0]));
        }
        for (const QString &raw : KTImageProperties::rawExtensions())
            extensions.insert(raw);
        extensions.insert(QStringLiteral("x3f"));
        return extensions;
    }();
    return s_extensions;
}

// Walks the folder tree iteratively and returns the sorted paths of regular, non-hidden files with
// an accepted suffix. A folder that cannot be opened or read is logged, and listed when
// `unreadableFolders` is given.
QStringList KTImageImporter::imagePathsInFolder(const QString &folder,
                                                const std::function<bool()> &isCancelled,
                                                QList<KTBrokenImage> *unreadableFolders)
{
    const QSet<QString> &accepted = acceptedExtensions();
    QStringList paths;
    // Cleaning drops a trailing slash, so joined paths never contain a doubled separator.
    QStringList pending{QDir::cleanPath(folder)};
    const auto unreadable = [unreadableFolders](const QString &directory, int error) {
        qWarning().noquote() << QStringLiteral("Error enumerating directory at URL %1url. Error %2")
                                    .arg(urlText(directory), errnoText(error));
        if (unreadableFolders)
            unreadableFolders->append({KTFileName::displayName(QFileInfo(directory).fileName()),
                                       tr("Unreadable folder: %1.").arg(errnoText(error)),
                                       KTBrokenImage::Kind::Folder, directory});
    };
    // Cancellation is checked once per directory, not per entry; a null callback never cancels.
    while (!pending.isEmpty() && !(isCancelled && isCancelled())) {
        // takeLast makes `pending` a stack, so the walk goes depth first; the order does not
        // matter because the result is sorted.
        const QString directory = pending.takeLast();
        DirectoryStream stream(directory);
        if (!stream.get()) {
            // errno here is the one opendir left.
            unreadable(directory, errno);
            continue;
        }
        // Entries are stat-ed relative to this descriptor, so their raw names are used without
        // building and re-encoding a full path.
        const int directoryFd = ::dirfd(stream.get());
        for (;;) {
            // readdir returns null both at the end and on error, so errno is cleared first to tell
            // the two apart.
            errno = 0;
            const dirent *entry = ::readdir(stream.get());
            if (!entry) {
                if (errno != 0)
                    unreadable(directory, errno);
                break;
            }
            // Hidden names, "." and ".." included.
            if (entry->d_name[0] == '.')
                continue;
            // Held as the file system's bytes, whatever their encoding (KTFileName).
            const QString name = KTFileName::decode(QByteArray(entry->d_name));
            const QString path = directory + QLatin1Char('/') + name;
            // d_type may be DT_UNKNOWN on file systems that do not fill it in, and DT_LNK for
            // links; both cases are resolved with stat calls.
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN || type == DT_LNK) {
                struct stat linkStat = {};
                struct stat targetStat = {};
                // The first call looks at the entry itself and the second follows links. A
                // dangling link fails the second call and is skipped with a log line.
                if (::fstatat(directoryFd, entry->d_name, &linkStat, AT_SYMLINK_NOFOLLOW) != 0 ||
                    ::fstatat(directoryFd, entry->d_name, &targetStat, 0) != 0) {
                    qWarning().noquote() << QStringLiteral("Error retreiving value for NSURLIsDirectoryKey "
                                                           "for URL %1. Error description %2")
                                                .arg(urlText(path), errnoText(errno));
                    continue;
                }
                // A link to a folder is not entered: it may lead back up the tree or out of the source.
                if (S_ISLNK(linkStat.st_mode))
                    type = S_ISREG(targetStat.st_mode) ? DT_REG : DT_UNKNOWN;
                else
                    type = S_ISDIR(targetStat.st_mode)   ? DT_DIR
                           : S_ISREG(targetStat.st_mode) ? DT_REG
                                                         : DT_UNKNOWN;
            }
            // Only real directories reach DT_DIR here, because links were mapped to DT_REG or
            // DT_UNKNOWN above.
            if (type == DT_DIR)
                pending.append(path);
            // Only regular files: reading a pipe or device named like an image would block or never end.
            else if (type == DT_REG && accepted.contains(lowerSuffix(name)))
                paths.append(path);
        }
    }
    // Sorting makes the result independent of the walk order and the directory order.
    paths.sort();
    return paths;
}

void KTImageImporter::loadImages(const std::shared_ptr<KTObjectContext> &mainContext) const
{
    // Must be called on the main thread. The work runs inside a new child context, on a copy of
    // this importer held by a shared pointer.
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    auto child = KTObjectContext::makeChildContext(mainContext);
    child->perform([self = std::make_shared<KTImageImporter>(*this), context = child.get()] {
        self->runLoad(*context);
    });
}

void KTImageImporter::runLoad(KTObjectContext &context) const
{
    KTTasksNotifier &notifier = KTTasksNotifier::sharedNotifier();
    const KTTaskSender &sender = m_sender;
    // Cleared at the start, so a cancel left over from an earlier run does not stop this one.
    m_cancelFlag->setCanceled(false);
    notifier.taskDidStart(kLoadImagesTaskName, sender, KTTaskDidStartInfo::cancelable());

    if (!isCancelled())
        loadImagesInContext(context);
    // Similarity search and time grouping run only after an uncancelled load, and each is skipped
    // if a cancel arrives before it.
    if (!isCancelled()) {
        if (m_settings.findDuplicatesForAddedImages)
            findSimilars(context);
        if (!isCancelled())
            KTTimeGrouper::groupImagesByTimeInterval(m_settings.timeLineInterval, context, sender);
    }

    // The sources stop waiting for their import in the save that brings its records, so a store
    // holds both or sources still waiting, never a session emptied without a trace.
    if (!isCancelled() && context.count({kImageEntityName, {}, {}}) > 0) {
        for (KTFolderMO *source : context.fetchAs<KTFolderMO>({kFolderEntityName, {}, {}})) {
            if (source->isImportPending())
                source->setImportPending(false);
        }
    }
    QString error;
    // The save runs even after a cancel; a failed save is only logged and reporting continues.
    if (!context.save(&error))
        qWarning().noquote() << "Warning: the loaded images could not be saved:" << error;

    if (isCancelled()) {
        // On cancel the session cleanup hook runs on the main thread with an empty completion, and
        // nothing else is reported.
        if (m_hooks.cleanSession)
            postToMain([clean = m_hooks.cleanSession] { clean({}); });
    } else {
        const QList<KTImageMO *> images = context.fetchAs<KTImageMO>({kImageEntityName, {}, {}});
        if (images.isEmpty()) {
            reportNoImages();
        } else {
            if (m_hooks.storeImageStatuses)
                m_hooks.storeImageStatuses(images);
            // With no image at all, the no-images warning stands for the files that failed too.
            if (!m_brokenImages->isEmpty() && m_hooks.failedToLoadImages)
                postToMain(
                    [report = m_hooks.failedToLoadImages, broken = *m_brokenImages] { report(broken); });
        }
    }
    // The finish notification is sent on every path, including after a cancel.
    notifier.taskDidFinish(kLoadImagesTaskName, sender);
}

void KTImageImporter::findSimilars(KTObjectContext &context) const
{
    // Without a hook, images stay ungrouped and nothing is reported to the user.
    if (!m_hooks.findSimilars) {
        qInfo() << "The similarity search is not connected: images are loaded without similar groups";
        return;
    }
    m_hooks.findSimilars(m_settings.accuracyLevel, m_settings.timeRange, context);
    // A cancelled search found nothing because it stopped, not because nothing is similar.
    if (!isCancelled() && context.count({kImageGroupEntityName, {}, {}}) == 0 && m_hooks.noSimilarGroupsFound)
        postToMain(m_hooks.noSimilarGroupsFound);
}

// Posts to the main thread, then defers 10 ms on the application object before showing a modal
// warning. After it is dismissed, cleanSession runs with a completion that posts noImagesParsed;
// without cleanSession the completion runs directly.
void KTImageImporter::reportNoImages() const
{
    postToMain([clean = m_hooks.cleanSession, noImages = m_hooks.noImagesParsed] {
        QTimer::singleShot(10, QCoreApplication::instance(), [clean, noImages] {
            KTAlertPresenter::shared().runModal(warningAlert(
                tr("Warning:"), tr("Sorry, no images found at selected location(s)."), tr("OK")));
            const auto completion = [noImages] {
                if (noImages)
                    postToMain(noImages);
            };
            if (clean)
                clean(completion);
            else
                completion();
        });
    });
}

void KTImageImporter::loadImagesInContext(KTObjectContext &context) const
{
    addImagesFromSources(context.fetchAs<KTFolderMO>({kFolderEntityName, {}, {}}), context);
}

// Only file-system sources are walked. Catalogue sources contribute through
// m_externalApplicationImages after all walked paths are added.
void KTImageImporter::addImagesFromSources(const QList<KTFolderMO *> &sources, KTObjectContext &context) const
{
    QMap<QString, KTFolderMO *> paths;
    for (KTFolderMO *source : sources) {
        if (source->type() != kFolderTypeFileSystem)
            continue;
        // A path reached through two sources keeps the source enumerated last.
        for (const QString &path : imagePathsInFolder(
                 source->path(), [this] { return isCancelled(); }, m_brokenImages.get()))
            paths.insert(path, source);
    }
    // Counts progress steps as walked paths plus every image listed by each external dictionary;
    // for example, 120 files and external lists of 30 and 50 give 200 steps.
    qsizetype total = paths.size();
    for (const QVariantMap &dictionary : m_externalApplicationImages)
        total += dictionary.value(kImagesArrayKey).toList().size();
    // With nothing to import, no step count is announced and runLoad goes on to report that no
    // images were found.
    if (total == 0)
        return;
    KTTasksNotifier::sharedNotifier().numberOfTaskStepsDidCalculate(qlonglong(total), m_sender);

    if (!isCancelled())
        addImagesForPaths(paths, context);
    if (!isCancelled()) {
        for (const QVariantMap &dictionary : m_externalApplicationImages)
            addImagesFromExternalApplication(dictionary, context);
        // Posted whenever the load was not cancelled, even when there were no external
        // dictionaries.
        if (m_hooks.externalApplicationImagesLoaded)
            postToMain(m_hooks.externalApplicationImagesLoaded);
    }
}

// Works in three passes: a parallel read of every path's attributes, RAW+JPEG pairing, then record
// insertion on the calling thread. Index i ties a path to its attributes, reason and pairing
// slots.
void KTImageImporter::addImagesForPaths(const QMap<QString, KTFolderMO *> &sourcesByPath,
                                        KTObjectContext &context) const
{
    // QMap keys come out sorted, so the indices and the order of insertion follow path order.
    const QStringList paths = sourcesByPath.keys();
    const std::size_t count = std::size_t(paths.size());
    std::vector<QVariantMap> attributes(count);
    std::vector<QString> unreadableReasons(count);
    const KTTaskSender &sender = m_sender;
    // Each work item owns its slots of `attributes` and `unreadableReasons`, so the items share
    // nothing but the notifier.
    KTConcurrentQueue::global().apply(count, [&](std::size_t i) {
        // A cancelled item leaves its slot empty; the return after the parallel loop keeps those
        // empty slots from being reported as broken files.
        if (isCancelled())
            return;
        QVariantMap read = readAttributes(paths[qsizetype(i)], &unreadableReasons[i]);
        // The file number is added only when the reader did not supply one; when it cannot be
        // obtained, the key stays absent.
        if (!read.isEmpty() && !read.contains(QLatin1String(kFileSystemFileNumberKey))) {
            if (const std::optional<quint64> number = KTFilesManager::fileNumberForPath(paths[qsizetype(i)]))
                read.insert(QLatin1String(kFileSystemFileNumberKey), *number);
        }
        attributes[i] = std::move(read);
        // One step is counted per file, failed reads included, so progress reaches the announced
        // total.
        KTTasksNotifier::sharedNotifier().stepsDidExecute(1, sender);
    });
    if (isCancelled())
        return;

    // Files of one base name in one folder; a list of exactly two may be a RAW+JPEG pair.
    std::vector<qsizetype> jpegOf(count, -1);
    std::vector<bool> isPairedJpeg(count, false);
    // Pairing happens only in OneFile mode; otherwise each twin becomes its own record.
    if (m_settings.pairing == KTRawJpegPairing::OneFile) {
        QHash<QString, QList<qsizetype>> namesakes;
        for (qsizetype i = 0; i < paths.size(); ++i) {
            if (attributes[std::size_t(i)].isEmpty())
                continue;
            const QFileInfo info(paths[i]);
            // The key is the folder plus the complete base name, so "dir/IMG_1.CR2" and
            // "dir/IMG_1.JPG" share "dir/IMG_1", while "a.b.jpg" keys as "a.b".
            namesakes[info.path() + QLatin1Char('/') + info.completeBaseName()].append(i);
        }
        for (const QList<qsizetype> &list : std::as_const(namesakes)) {
            // Three files with one base name, such as IMG_1.CR2, IMG_1.JPG and IMG_1.TIF, are not
            // paired at all.
            if (list.size() != 2)
                continue;
            const qsizetype a = list[0];
            const qsizetype b = list[1];
            const QVariantMap &attributesA = attributes[std::size_t(a)];
            const QVariantMap &attributesB = attributes[std::size_t(b)];
            if (!isRawJpegPair(paths[a], attributesA, paths[b], attributesB))
                continue;
            const bool aIsRaw = attributesA.value(QLatin1String(kImageIsRawKey)).toBool();
            // isRawJpegPair guarantees exactly one of the two is RAW, so the other is the JPEG.
            const qsizetype raw = aIsRaw ? a : b;
            const qsizetype jpeg = aIsRaw ? b : a;
            jpegOf[std::size_t(raw)] = jpeg;
            isPairedJpeg[std::size_t(jpeg)] = true;
        }
    }

    // Built on first need and then kept current by inserting each new record.
    std::optional<QHash<QString, KTImageMO *>> existing;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const std::size_t slot = std::size_t(i);
        // A paired JPEG gets no record of its own; its path is stored on the RAW record instead.
        if (isPairedJpeg[slot])
            continue;
        const QString &path = paths[i];
        if (!existing)
            existing = allImagesInDictFromContext(context);
        // A path that already has a record keeps it even if the read just failed; its folder and
        // twin are still updated.
        KTImageMO *image = existing->value(path);
        if (!image) {
            // The file went away since the folder was walked, or it cannot be read.
            if (attributes[slot].isEmpty()) {
                qWarning().noquote()
                    << QStringLiteral("Warning: %1 could not be read; the file is not imported").arg(path);
                addBrokenImage(path, unreadableReasons[slot]);
                continue;
            }
            // image is null here, so configureImage inserts and fills a new record through the
            // reference.
            configureImage(image, path, attributes[slot], context);
            existing->insert(path, image);
        }
        // Every record for a walked path, new or existing, is assigned to the source that listed
        // it.
        image->setFolder(sourcesByPath.value(path));
        // The RAW record remembers its JPEG twin's path.
        if (jpegOf[slot] >= 0)
            image->setDuplicateImagePath(paths[jpegOf[slot]]);
    }
}

// Records without a path are left out; if two records share a path, the one fetched last wins.
QHash<QString, KTImageMO *> KTImageImporter::allImagesInDictFromContext(KTObjectContext &context)
{
    QHash<QString, KTImageMO *> images;
    for (KTImageMO *image : context.fetchAs<KTImageMO>({kImageEntityName, {}, {}})) {
        const QString path = image->path();
        if (!path.isEmpty())
            images.insert(path, image);
    }
    return images;
}

// Takes the pointer by reference and leaves an existing record untouched; otherwise it inserts a
// record and sets its path, name, identifier and default flags.
void KTImageImporter::configureImage(KTImageMO *&image, const QString &path, const QVariantMap &attributes,
                                     KTObjectContext &context)
{
    if (image)
        return;
    image = context.insert<KTImageMO>(kImageEntityName);
    image->setPath(path);
    image->setName(QFileInfo(path).completeBaseName());
    const QVariant number = attributes.value(QLatin1String(kFileSystemFileNumberKey));
    // The file number already in the attributes is preferred; otherwise it is asked for again,
    // which may give no value.
    image->setImageID(number.isValid() ? std::optional<quint64>(number.toULongLong())
                                       : KTFilesManager::fileNumberForPath(path));
    image->setImageIndex(-1);
    image->setOriginalFileExists(true);
    image->addImageAttributesFromDictionary(attributes);
    image->setSyncStatusBitmask(0);
    image->setPicked(false);
    image->setRejected(false);
}

// Finds the catalogue source whose folder path equals the dictionary's node id and adds its images
// there, using the first match.
void KTImageImporter::addImagesFromExternalApplication(const QVariantMap &sourceDictionary,
                                                       KTObjectContext &context) const
{
    const QVariantList images = sourceDictionary.value(kImagesArrayKey).toList();
    if (images.isEmpty())
        return;
    // The catalogue source's record, as the sources step recorded it: its path is the node id.
    const QString nodeId = sourceDictionary.value(kNodeIdKey).toString();
    const QList<KTFolderMO *> sources =
        context.fetchAs<KTFolderMO>({kFolderEntityName, KTKeyPath(kFolderPathValueKey) == nodeId, {}});
    // An empty node id is refused even if some source record has an empty path.
    if (nodeId.isEmpty() || sources.isEmpty()) {
        qWarning() << "Was not able to find image source for external application images";
        return;
    }
    addImages(images, sources.first());
}

void KTImageImporter::addImages(const QVariantList &imageDictionaries, KTFolderMO *source) const
{
    // Each dictionary's file path is the first non-empty value among pathKeys, in the order set by
    // the source type. Existing files are added like walked paths, and each dictionary is then
    // matched back to its record to store external identifiers.
    const QString type = source->type();
    // The file of an iPhoto image is its original; the record of each image is looked up in the
    // same order, so an image whose "path" names another file never takes that file's record.
    const QStringList pathKeys =
        type == kFolderTypeiPhoto     ? QStringList{kOriginalPathKey, kImagePathValueKey, kImagePathKey}
        : type == kFolderTypeAperture ? QStringList{kImagePathValueKey, kImagePathKey}
                                      : QStringList{kImagePathValueKey};
    // For the other types the lookup tries the image path value before the original path.
    const QStringList lookupKeys = type == kFolderTypeiPhoto
                                       ? QStringList{kOriginalPathKey, kImagePathValueKey, kImagePathKey}
                                       : QStringList{kImagePathValueKey, kOriginalPathKey, kImagePathKey};

    QMap<QString, KTFolderMO *> paths;
    for (const QVariant &item : imageDictionaries) {
        const QVariantMap dictionary = item.toMap();
        QString path;
        for (const QString &key : pathKeys) {
            path = dictionary.value(key).toString();
            if (!path.isEmpty())
                break;
        }
        if (path.isEmpty())
            qWarning() << "Failed to retreive image path" << dictionary;
        else if (KTFileName::exists(path))
            paths.insert(path, source);
        else {
            qWarning().noquote() << QStringLiteral("file not exists at path %1").arg(path);
            addBrokenImage(path);
        }
    }
    // The counts also differ when two dictionaries name the same file, since the map keeps one
    // entry per path.
    if (paths.size() != imageDictionaries.size())
        qWarning().noquote() << QStringLiteral("Images paths count %1 differ from images count %2")
                                    .arg(paths.size())
                                    .arg(imageDictionaries.size());
    // When no listed file exists, an alert is posted and nothing is added.
    if (paths.isEmpty()) {
        postToMain([] {
            KTAlertPresenter::shared().runModal(
                warningAlert(tr("Failed to load images. Please check if all images exist."), {}, tr("OK")));
        });
        return;
    }

    // Records are added to the source's own context, where its folder record lives.
    KTObjectContext &context = *source->context();
    addImagesForPaths(paths, context);
    if (isCancelled())
        return;
    // Rebuilt after insertion, so it includes the records just created.
    const QHash<QString, KTImageMO *> existing = allImagesInDictFromContext(context);
    for (const QVariant &item : imageDictionaries) {
        const QVariantMap dictionary = item.toMap();
        // Returns the record named by the first key whose value is a known path.
        const auto recordAt = [&](const QStringList &keys) -> KTImageMO * {
            for (const QString &key : keys) {
                if (KTImageMO *image = existing.value(dictionary.value(key).toString()))
                    return image;
            }
            return nullptr;
        };
        KTImageMO *image = nullptr;
        const QString guid = dictionary.value(kGUIDKey).toString();
        const QString versionUUID = dictionary.value(kVersionUUIDKey).toString();
        const QVariant idLocal = dictionary.value(kIdLocalKey);
        // A GUID is stored in preference to a version UUID when both are present.
        if (!guid.isEmpty() || !versionUUID.isEmpty()) {
            image = recordAt(lookupKeys);
            if (image)
                image->setExternalGUID(!guid.isEmpty() ? guid : versionUUID);
        } else if (idLocal.isValid()) {
            image = recordAt({kImagePathValueKey});
            if (image) {
                image->setExternalGUID(idLocal.toString());
                const QVariant collection = dictionary.value(kCollectionIDKey);
                if (collection.isValid())
                    image->setExternalCollectionID(collection.toString());
            }
        } else {
            // Without any identifier the record is looked up only to name it in the log line.
            image = recordAt({kImagePathValueKey});
            qWarning().noquote() << QStringLiteral("failed to load external guid path %1")
                                        .arg(image ? image->path() : QString());
        }
        if (!image)
            qWarning() << "No image. Image dictionary" << dictionary;
    }
}
