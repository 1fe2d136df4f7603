/*
 * Records the session's folder and catalogue sources as Folder records, checks them against the
 * file system, and handles their marker files. Every lookup goes through sourcesWithPath, an exact
 * match on the path key, so recording skips or reuses a record that is already there instead of
 * inserting a second one. hasInvalidSourcesInContext sends each record to the folder check or the
 * catalogue check. The catalogue check and removeMarkerOfSource both build the marker path with
 * checkFilePathForSource and read it with readMarker, which reads only a small regular file and
 * never follows a link. Everything runs synchronously on the given context's thread.
 */
#include "KTSessionSources.h"

#include "KTCatalogModel.h"
#include "KTFileName.h"
#include "KTFolderMO.h"
#include "KTObjectContext.h"
#include "KTSourceBookmarks.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QList<KTFolderMO *> sourcesWithPath(const QString &path, KTObjectContext &context)
{
    return context.fetchAs<KTFolderMO>({kFolderEntityName, KTKeyPath(kFolderPathValueKey) == path, {}});
}

bool isValidFolderSource(const KTFolderMO &source)
{
    const QFileInfo info(source.path());
    if (!info.exists() || !info.isDir())
        return false;
    // The bookmark is compared only when both bookmarks are there. A source recorded without one,
    // or one whose bookmark cannot be made now, is judged by its existence alone.
    const QByteArray stored = source.bookmark();
    const QByteArray fresh = KTSourceBookmarks::bookmarkForPath(source.path());
    return stored.isNull() || fresh.isNull() || KTSourceBookmarks::isSameFolder(stored, fresh);
}

bool isValidCatalogueSource(const KTFolderMO &source)
{
    const QString mediaSource = source.mediaSource();
    // With no recorded media source there is nothing on disk to check, so the source counts as
    // valid.
    if (mediaSource.isNull())
        return true;
    if (!QFileInfo::exists(mediaSource))
        return false;
    const QString markerPath = KTSessionSources::checkFilePathForSource(source);
    // An empty marker path means the media source is not a folder, for example a catalogue file.
    // Such a source is judged by its existence alone.
    if (markerPath.isEmpty())
        return true;
    bool exists = false;
    const std::optional<QString> marker = KTSessionSources::readMarker(markerPath, &exists);
    // A source without a marker file counts as valid. Only a marker that is present can make the
    // source invalid.
    if (!exists)
        return true;
    // A file that readMarker rejects counts as invalid, and so does a source without a sourceID.
    // The text is compared exactly: a marker holding "abc" plus a newline does not match the
    // sourceID "abc".
    return marker && !source.sourceID().isNull() && *marker == source.sourceID();
}

QString catalogueOf(const QString &type, const QString &mediaSource)
{
    // For an iPhoto or Aperture source with the media source "/p/Lib/Masters", the result is
    // "/p/Lib".
    if (type == kFolderTypeFileSystem || mediaSource.isEmpty())
        return {};
    // An iPhoto or Aperture media source lies one level inside the library.
    if (type == kFolderTypeiPhoto || type == kFolderTypeAperture)
        return QFileInfo(mediaSource).path();
    // For other catalogue types, such as Lightroom, the media source is itself the catalogue file.
    return mediaSource;
}

} // namespace

void KTSessionSources::recordSources(const QStringList &paths, const QVariantList &externalApplicationImages,
                                     KTObjectContext &context)
{
    for (const QString &path : paths) {
        // When a path is already recorded, its record is left untouched, including its
        // import-pending flag. Catalogue sources, by contrast, are flagged even when found.
        if (!path.startsWith(QLatin1Char('/')) || !sourcesWithPath(path, context).isEmpty())
            continue;
        auto *source = context.insert<KTFolderMO>(kFolderEntityName);
        source->setPath(path);
        source->setAddedDate(QDateTime::currentDateTime());
        source->setType(kFolderTypeFileSystem);
        KTSourceBookmarks::saveBookmarkForPath(path);
        source->setSourceID(KTCatalogModel::newUUIDString());
        // This stored bookmark is what isValidFolderSource later compares with a freshly made one.
        source->setBookmark(KTSourceBookmarks::bookmarkForPath(path));
        source->setImportPending(true);
    }
    for (const QVariant &images : externalApplicationImages)
        addSourceForImages(images.toMap(), context)->setImportPending(true);
}

KTFolderMO *KTSessionSources::sourceForImages(const QVariantMap &images, KTObjectContext &context)
{
    // The node id is matched against the path key, which for catalogue sources holds the node id
    // rather than a file path.
    const QList<KTFolderMO *> found = sourcesWithPath(sourceIdFromExternalApplicationImages(images), context);
    return found.isEmpty() ? nullptr : found.first();
}

KTFolderMO *KTSessionSources::addSourceForImages(const QVariantMap &images, KTObjectContext &context)
{
    if (KTFolderMO *existing = sourceForImages(images, context))
        return existing;
    auto *source = context.insert<KTFolderMO>(kFolderEntityName);
    // The path is the node id, so the "/" test of recordSources does not apply here.
    source->setPath(sourceIdFromExternalApplicationImages(images));
    source->setAddedDate(QDateTime::currentDateTime());
    source->setType(images.value(kImageSourceTypeKey).toString());
    const QString mediaSource = images.value(kFolderMediaSourceValueKey).toString();
    source->setMediaSource(mediaSource);
    KTSourceBookmarks::saveBookmarkForPath(mediaSource);
    // A sourceID is given only when the media source exists now. Without one, a present marker
    // makes the source invalid and is never removed.
    if (!mediaSource.isEmpty() && QFileInfo::exists(mediaSource))
        source->setSourceID(KTCatalogModel::newUUIDString());
    return source;
}

QString KTSessionSources::sourceIdFromExternalApplicationImages(const QVariantMap &images)
{
    return images.value(kImageSourceNodeIdKey).toString();
}

QString KTSessionSources::sourcePathFromTopLevelNodeName(const QString &topLevelNodeName,
                                                         const QString &importSourceName,
                                                         const QString &importTypeName)
{
    // For example, the top "Events" with the name "Trip" gives "Events/Trip". An empty top with
    // the type "iPhoto" gives "iPhoto Library/Trip".
    if (!topLevelNodeName.isEmpty())
        return QStringLiteral("%1/%2").arg(topLevelNodeName, importSourceName);
    return QStringLiteral("%1 Library/%2").arg(importTypeName, importSourceName);
}

QString KTSessionSources::catalogueOfSource(const KTFolderMO &source)
{
    return catalogueOf(source.type(), source.mediaSource());
}

QString KTSessionSources::catalogueOfImages(const QVariantMap &images)
{
    return catalogueOf(images.value(kImageSourceTypeKey).toString(),
                       images.value(kFolderMediaSourceValueKey).toString());
}

bool KTSessionSources::hasInvalidSourcesInContext(KTObjectContext &context)
{
    const QList<KTFolderMO *> sources = context.fetchAs<KTFolderMO>({kFolderEntityName, {}, {}});
    for (const KTFolderMO *source : sources) {
        // Any type other than the file-system type takes the catalogue check.
        const bool valid = source->type() == kFolderTypeFileSystem ? isValidFolderSource(*source)
                                                                   : isValidCatalogueSource(*source);
        if (!valid)
            return true;
    }
    return false;
}

QString KTSessionSources::checkFilePathForSource(const KTFolderMO &source)
{
    const QString base = source.type() == kFolderTypeFileSystem ? source.path() : source.mediaSource();
    // Callers read an empty result as "no marker to check".
    if (base.isEmpty() || !QFileInfo(base).isDir())
        return {};
    const QString cleaned = QDir::cleanPath(base);
    // Cleaning comes first because QFileInfo("/a/b/").fileName() is empty. "/a/b/" cleans to
    // "/a/b" and gives "/a/b/.b".
    return cleaned + QStringLiteral("/.") + QFileInfo(cleaned).fileName();
}

std::optional<QString> KTSessionSources::readMarker(const QString &path, bool *exists)
{
    const QByteArray encoded = KTFileName::encode(path);
    struct stat info;
    // lstat reports a link as the link itself, so the S_ISREG test below rejects it instead of its
    // target.
    const bool present = ::lstat(encoded.constData(), &info) == 0;
    // `exists` reports any entry at the path, including one rejected below as not a marker.
    if (exists)
        *exists = present;
    if (!present)
        return std::nullopt;
    auto notAMarker = [&](const char *why) {
        qInfo().noquote() << "Left alone" << path << "as it is not a source marker:" << why;
        return std::nullopt;
    };
    if (!S_ISREG(info.st_mode))
        return notAMarker("not a regular file");
    if (info.st_size > kMaxMarkerSize)
        return notAMarker("larger than a marker");
    // Opened without following links and without blocking, and checked again once open, so a
    // FIFO or link swapped in after the test above is never read.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return notAMarker("unreadable");
    bool readable = false;
    QByteArray text;
    struct stat opened;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_size <= kMaxMarkerSize) {
        // One byte more than a marker may hold tells a file that grew since the test.
        char buffer[kMaxMarkerSize + 1];
        size_t total = 0;
        ssize_t got = 0;
        // The loop stops when the buffer is full, at end of file (0), or on a read error (-1).
        while (total < sizeof buffer && (got = ::read(fd, buffer + total, sizeof buffer - total)) > 0)
            total += size_t(got);
        // A 4096-byte marker reads 4096 bytes and passes. A file grown to 5000 bytes fills all
        // 4097 bytes and is rejected. A negative `got` means a read error.
        readable = got >= 0 && total <= size_t(kMaxMarkerSize);
        text = QByteArray(buffer, qsizetype(total));
    }
    ::close(fd);
    if (!readable)
        return notAMarker("unreadable");
    // The bytes are taken as UTF-8 without trimming, so any trailing newline stays part of the
    // text.
    return QString::fromUtf8(text);
}

void KTSessionSources::removeMarkerOfSource(const KTFolderMO &source)
{
    const QString markerPath = checkFilePathForSource(source);
    if (markerPath.isEmpty())
        return;
    const std::optional<QString> marker = readMarker(markerPath);
    // Nothing is there, or the file is not a marker (readMarker has already logged that).
    if (!marker)
        return;
    if (source.sourceID().isNull() || *marker != source.sourceID()) {
        qInfo().noquote() << "Left alone" << markerPath << "as it does not hold the source's identifier.";
        return;
    }
    // Nothing reports a failed removal; the marker simply stays.
    QFile::remove(markerPath);
}
