/*
 * Reads and writes the folder record's stored values by property index instead of by key. The
 * indices are resolved once from the catalogue model's Folder entity and then shared by every
 * accessor. Each getter converts the stored variant to its own type.
 */
#include "KTFolderMO.h"

#include "KTCatalogModel.h"
#include "KTImageMO.h"
#include "KTObjectModel.h"

namespace {

// The Folder entity's property indices, in the order the lambda below fills them.
struct Keys
{
    int addedDate, path, type, mediaSource, sourceID, bookmark, importPending, images;
};

const Keys &keys()
{
    // Built on first use by a function-local static, so the entity is looked up once and every
    // later call returns the same indices.
    static const Keys s_keys = [] {
        const KTEntityDescription &e = *KTCatalogModel::sharedModel()->entity(kFolderEntityName);
        return Keys{
            e.propertyIndex(kFolderAddedDateValueKey),     e.propertyIndex(kFolderPathValueKey),
            e.propertyIndex(kFolderTypeValueKey),          e.propertyIndex(kFolderMediaSourceValueKey),
            e.propertyIndex(kFolderSourceIDValueKey),      e.propertyIndex(kFolderBookmarkValueKey),
            e.propertyIndex(kFolderImportPendingValueKey), e.propertyIndex(kImagesValueKey)};
    }();
    return s_keys;
}

} // namespace

QDateTime KTFolderMO::addedDate() const
{
    return value(keys().addedDate).toDateTime();
}

void KTFolderMO::setAddedDate(const QDateTime &date)
{
    setValue(keys().addedDate, date);
}

QString KTFolderMO::path() const
{
    return stringValue(keys().path);
}

void KTFolderMO::setPath(const QString &path)
{
    setValue(keys().path, path);
}

QString KTFolderMO::type() const
{
    return stringValue(keys().type);
}

void KTFolderMO::setType(const QString &type)
{
    setValue(keys().type, type);
}

QString KTFolderMO::mediaSource() const
{
    return stringValue(keys().mediaSource);
}

void KTFolderMO::setMediaSource(const QString &mediaSource)
{
    setValue(keys().mediaSource, mediaSource);
}

QString KTFolderMO::sourceID() const
{
    return stringValue(keys().sourceID);
}

void KTFolderMO::setSourceID(const QString &sourceID)
{
    setValue(keys().sourceID, sourceID);
}

QByteArray KTFolderMO::bookmark() const
{
    return value(keys().bookmark).toByteArray();
}

void KTFolderMO::setBookmark(const QByteArray &bookmark)
{
    setValue(keys().bookmark, bookmark);
}

bool KTFolderMO::isImportPending() const
{
    // An unset value reads as false instead of as an empty variant.
    return optionalValue<bool>(keys().importPending).value_or(false);
}

void KTFolderMO::setImportPending(bool pending)
{
    setValue(keys().importPending, pending);
}

QList<KTImageMO *> KTFolderMO::images() const
{
    // Follows the images relationship and hands the records back typed as KTImageMO.
    return relatedObjectsAs<KTImageMO>(keys().images);
}
