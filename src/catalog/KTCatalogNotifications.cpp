/*
 * Packs the userInfo of each catalogue notification into a QVariantMap and reads it back. Each
 * Info struct's userInfo builds the map, and each of its readers takes one key out. Lists of
 * records go in as typed QVariant lists and come out through listFor, which answers empty unless
 * the stored value has exactly the expected type. Broken-load reports are stored instead as a list
 * of string-keyed maps, and changed files as two string lists, each with a reader that checks its
 * own container type.
 */
#include "KTCatalogNotifications.h"

#include "KTFolderMO.h"
#include "KTImageGroupMO.h"
#include "KTImageMO.h"

#include <QVariant>

namespace {

// Requires the exact list type before extracting. An absent key, or a value of any other type
// (such as a folder list stored where images are expected), yields an empty list rather than
// whatever QVariant::value would make of it.
template <typename T> QList<T> listFor(const QVariantMap &userInfo, const QString &key)
{
    const QVariant value = userInfo.value(key);
    return value.metaType() == QMetaType::fromType<QList<T>>() ? value.value<QList<T>>() : QList<T>();
}

} // namespace

QVariantMap KTImagesChangedInfo::userInfo(const QList<KTImageMO *> &addedImages,
                                          const QList<KTImageMO *> &deletedImages,
                                          const QList<KTFolderMO *> &addedSources,
                                          const QList<KTFolderMO *> &deletedSources)
{
    // All four keys are written even when a list is empty, as the header promises for this
    // notification.
    return {{kAddedImagesKey, QVariant::fromValue(addedImages)},
            {kDeletedImagesKey, QVariant::fromValue(deletedImages)},
            {kAddedSourcesKey, QVariant::fromValue(addedSources)},
            {kDeletedSourcesKey, QVariant::fromValue(deletedSources)}};
}

QList<KTImageMO *> KTImagesChangedInfo::addedImages(const QVariantMap &userInfo)
{
    return listFor<KTImageMO *>(userInfo, kAddedImagesKey);
}

QList<KTImageMO *> KTImagesChangedInfo::deletedImages(const QVariantMap &userInfo)
{
    return listFor<KTImageMO *>(userInfo, kDeletedImagesKey);
}

QList<KTFolderMO *> KTImagesChangedInfo::addedSources(const QVariantMap &userInfo)
{
    return listFor<KTFolderMO *>(userInfo, kAddedSourcesKey);
}

QList<KTFolderMO *> KTImagesChangedInfo::deletedSources(const QVariantMap &userInfo)
{
    return listFor<KTFolderMO *>(userInfo, kDeletedSourcesKey);
}

QVariantMap KTSourcesChangedInfo::userInfo(const QList<KTFolderMO *> &addedSources,
                                           const QList<KTFolderMO *> &deletedSources)
{
    return {{kAddedSourcesKey, QVariant::fromValue(addedSources)},
            {kDeletedSourcesKey, QVariant::fromValue(deletedSources)}};
}

QList<KTFolderMO *> KTSourcesChangedInfo::addedSources(const QVariantMap &userInfo)
{
    return listFor<KTFolderMO *>(userInfo, kAddedSourcesKey);
}

QList<KTFolderMO *> KTSourcesChangedInfo::deletedSources(const QVariantMap &userInfo)
{
    return listFor<KTFolderMO *>(userInfo, kDeletedSourcesKey);
}

QVariantMap KTImagesUpdatedInfo::userInfo(const QList<KTImageMO *> &updatedImages)
{
    return {{kUpdatedImagesKey, QVariant::fromValue(updatedImages)}};
}

QList<KTImageMO *> KTImagesUpdatedInfo::updatedImages(const QVariantMap &userInfo)
{
    return listFor<KTImageMO *>(userInfo, kUpdatedImagesKey);
}

QVariantMap KTFilteredListChangedInfo::userInfo(const QList<KTImageMO *> &joinedImages,
                                                const QList<KTImageMO *> &leftImages,
                                                const QList<KTImageMO *> &movedImages)
{
    return {{kJoinedImagesKey, QVariant::fromValue(joinedImages)},
            {kLeftImagesKey, QVariant::fromValue(leftImages)},
            {kMovedImagesKey, QVariant::fromValue(movedImages)}};
}

// Is true only when all three keys hold image lists. The notification of a list fetched anew
// carries no userInfo, so every value looked up here is an invalid QVariant and the result is
// false.
bool KTFilteredListChangedInfo::isMerge(const QVariantMap &userInfo)
{
    const QMetaType type = QMetaType::fromType<QList<KTImageMO *>>();
    return userInfo.value(kJoinedImagesKey).metaType() == type &&
           userInfo.value(kLeftImagesKey).metaType() == type &&
           userInfo.value(kMovedImagesKey).metaType() == type;
}

QList<KTImageMO *> KTFilteredListChangedInfo::joinedImages(const QVariantMap &userInfo)
{
    return listFor<KTImageMO *>(userInfo, kJoinedImagesKey);
}

QList<KTImageMO *> KTFilteredListChangedInfo::leftImages(const QVariantMap &userInfo)
{
    return listFor<KTImageMO *>(userInfo, kLeftImagesKey);
}

QList<KTImageMO *> KTFilteredListChangedInfo::movedImages(const QVariantMap &userInfo)
{
    return listFor<KTImageMO *>(userInfo, kMovedImagesKey);
}

QVariantMap KTImageGroupsDidChangeInfo::userInfo(const QList<KTImageGroupMO *> &insertedGroups,
                                                 const QList<KTImageGroupMO *> &deletedGroups)
{
    return {{kInsertedGroupsKey, QVariant::fromValue(insertedGroups)},
            {kDeletedGroupsKey, QVariant::fromValue(deletedGroups)}};
}

// Both keys must hold group lists. A clean posted without userInfo fails the check, which tells
// observers that any group may have changed.
bool KTImageGroupsDidChangeInfo::namesGroups(const QVariantMap &userInfo)
{
    const QMetaType type = QMetaType::fromType<QList<KTImageGroupMO *>>();
    return userInfo.value(kInsertedGroupsKey).metaType() == type &&
           userInfo.value(kDeletedGroupsKey).metaType() == type;
}

QList<KTImageGroupMO *> KTImageGroupsDidChangeInfo::insertedGroups(const QVariantMap &userInfo)
{
    return listFor<KTImageGroupMO *>(userInfo, kInsertedGroupsKey);
}

QList<KTImageGroupMO *> KTImageGroupsDidChangeInfo::deletedGroups(const QVariantMap &userInfo)
{
    return listFor<KTImageGroupMO *>(userInfo, kDeletedGroupsKey);
}

QVariantMap KTImagesListDidChangeInfo::userInfo()
{
    return {{kCleanImageListKey, true}};
}

bool KTImagesListDidChangeInfo::cleanImageList(const QVariantMap &userInfo)
{
    // toBool on a missing key gives false, so a map without the key, including an empty map, reads
    // as not clean.
    return userInfo.value(kCleanImageListKey).toBool();
}

QVariantMap KTImageGroupResolvedInfo::userInfo(KTImageGroupMO *resolvedGroup)
{
    return {{kResolvedGroupKey, QVariant::fromValue(resolvedGroup)}};
}

KTImageGroupMO *KTImageGroupResolvedInfo::resolvedGroup(const QVariantMap &userInfo)
{
    const QVariant value = userInfo.value(kResolvedGroupKey);
    // Answers null both when the key is missing and when it holds anything other than a group
    // pointer.
    return value.metaType() == QMetaType::fromType<KTImageGroupMO *>() ? value.value<KTImageGroupMO *>()
                                                                       : nullptr;
}

QString KTBrokenImage::identity() const
{
    // The reason is not part of the identity, so two reports of one item with different reasons
    // still match. For example, a folder with path "DCIM/100" gives "folder DCIM/100", and an
    // image with no path named "IMG_1.JPG" gives "file named IMG_1.JPG".
    const QString item = kind == Kind::Folder ? QStringLiteral("folder ") : QStringLiteral("file ");
    return path.isEmpty() ? item + QStringLiteral("named ") + name : item + path;
}

QVariantMap KTFailedToLoadSomeImagesInfo::userInfo(const QList<KTBrokenImage> &brokenImages)
{
    QVariantList list;
    for (const KTBrokenImage &image : brokenImages) {
        // Name and reason are always written, but "isFolder" only for folders and "path" only when
        // it is non-empty. The reader turns each missing key back into the Image kind or an empty
        // path, so a report survives the round trip unchanged.
        QVariantMap entry{{kImageNameKey, image.name}, {kThumbnailLoadFailureReasonKey, image.reason}};
        if (image.kind == KTBrokenImage::Kind::Folder)
            entry.insert(kBrokenImageIsFolderKey, true);
        if (!image.path.isEmpty())
            entry.insert(kBrokenImagePathKey, image.path);
        list.append(entry);
    }
    return {{kBrokenImagesKey, list}};
}

QList<KTBrokenImage> KTFailedToLoadSomeImagesInfo::brokenImages(const QVariantMap &userInfo)
{
    QList<KTBrokenImage> images;
    const QVariant value = userInfo.value(kBrokenImagesKey);
    // Anything but a QVariantList under the key, including a missing key, gives no reports.
    if (value.metaType() != QMetaType::fromType<QVariantList>())
        return images;
    for (const QVariant &entry : value.toList()) {
        // An entry that is not a map becomes an empty map here, and is read as an Image with an
        // empty name, reason and path.
        const QVariantMap dictionary = entry.toMap();
        // The braces follow KTBrokenImage's field order of name, reason, kind and path, so
        // reordering those fields changes what this builds.
        images.append({dictionary.value(kImageNameKey).toString(),
                       dictionary.value(kThumbnailLoadFailureReasonKey).toString(),
                       dictionary.value(kBrokenImageIsFolderKey).toBool() ? KTBrokenImage::Kind::Folder
                                                                          : KTBrokenImage::Kind::Image,
                       dictionary.value(kBrokenImagePathKey).toString()});
    }
    return images;
}

QVariantMap KTImageFilesChangedInfo::userInfo(const QStringList &uuids, const QStringList &paths)
{
    return {{kChangedImageUuidsKey, uuids}, {kChangedImagePathsKey, paths}};
}

QStringList KTImageFilesChangedInfo::uuids(const QVariantMap &userInfo)
{
    const QVariant value = userInfo.value(kChangedImageUuidsKey);
    // The typeId must be QStringList itself. A QVariantList of strings, or a missing key, gives an
    // empty list; the same holds for paths below.
    return value.typeId() == QMetaType::QStringList ? value.toStringList() : QStringList();
}

QStringList KTImageFilesChangedInfo::paths(const QVariantMap &userInfo)
{
    const QVariant value = userInfo.value(kChangedImagePathsKey);
    return value.typeId() == QMetaType::QStringList ? value.toStringList() : QStringList();
}
