/*
 * Builds the session catalogue's object model and hands out one shared, read-only instance of it,
 * and makes the upper-case UUID strings that records take. makeModel declares six entities, each
 * with a factory for its record class, its stored attributes and its relationships, and then
 * finalizes the model. sharedModel keeps the result in a function-local static, so every caller
 * gets the same object.
 */
#include "KTCatalogModel.h"

#include "KTFolderMO.h"
#include "KTImageGroupMO.h"
#include "KTImageMO.h"
#include "KTObjectModel.h"
#include "KTSimilarSearchMO.h"
#include "KTTimeGroupMO.h"
#include "KTTransferMO.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QUuid>

namespace {

std::shared_ptr<const KTObjectModel> makeModel()
{
    auto model = std::make_shared<KTObjectModel>();
    using Type = KTAttributeType;

    // Image's three to-one links each name "images" as their inverse key. That key is the to-many
    // declared further down on Folder, Group and TimeGroup, whose inverse is in turn the matching
    // Image key, so each pair names the other's key.
    model->addEntity(kImageEntityName, [] { return std::make_unique<KTImageMO>(); })
        .addAttribute(kImagePathValueKey, Type::String)
        .addAttribute(kImageNameValueKey, Type::String)
        .addAttribute(kImageModificationDateValueKey, Type::Date)
        .addAttribute(kImageCreationDateValueKey, Type::Date)
        .addAttribute(kImageSizeValueKey, Type::UnsignedInteger64)
        .addAttribute(kImageRejectedValueKey, Type::Boolean)
        .addAttribute(kImagePickedValueKey, Type::Boolean)
        .addAttribute(kImageExternalGUIDValueKey, Type::String)
        .addAttribute(kImageIDValueKey, Type::UnsignedInteger64)
        .addAttribute(kImageIndexValueKey, Type::Integer64)
        .addAttribute(kImageResolveDateValueKey, Type::Date)
        .addAttribute(kImageTimeStampValueKey, Type::Date)
        .addAttribute(kImageExposureTimeValueKey, Type::Double)
        .addAttribute(kImageSyncStatusBitmaskValueKey, Type::Integer64)
        .addAttribute(kImageExternalCollectionIDValueKey, Type::String)
        .addAttribute(kImageTouchTimeValueKey, Type::Date)
        .addAttribute(kImageUuidValueKey, Type::String)
        .addAttribute(kImageDuplicateImagePathValueKey, Type::String)
        .addAttribute(kImageResolvedGroupIDValueKey, Type::String)
        .addAttribute(kImageOriginalFileExistsKey, Type::Boolean, KTPropertyStorage::Transient)
        .addToOne(kImageFolderValueKey, kFolderEntityName, kImagesValueKey)
        .addToOne(kImageGroupValueKey, kImageGroupEntityName, kImagesValueKey)
        .addToOne(kImageTimeGroupValueKey, kTimeGroupEntityName, kImagesValueKey);

    model->addEntity(kFolderEntityName, [] { return std::make_unique<KTFolderMO>(); })
        .addAttribute(kFolderAddedDateValueKey, Type::Date)
        .addAttribute(kFolderPathValueKey, Type::String)
        .addAttribute(kFolderTypeValueKey, Type::String)
        .addAttribute(kFolderMediaSourceValueKey, Type::String)
        .addAttribute(kFolderSourceIDValueKey, Type::String)
        .addAttribute(kFolderBookmarkValueKey, Type::Data)
        .addAttribute(kFolderImportPendingValueKey, Type::Boolean)
        .addToMany(kImagesValueKey, kImageEntityName, kImageFolderValueKey);

    model->addEntity(kImageGroupEntityName, [] { return std::make_unique<KTImageGroupMO>(); })
        .addAttribute(kImageGroupIDValueKey, Type::String)
        .addToMany(kImagesValueKey, kImageEntityName, kImageGroupValueKey);

    model->addEntity(kTimeGroupEntityName, [] { return std::make_unique<KTTimeGroupMO>(); })
        .addAttribute(kTimeGroupIDValueKey, Type::String)
        .addAttribute(kTimeGroupTimestampIsAbsentValueKey, Type::Boolean)
        .addToMany(kImagesValueKey, kImageEntityName, kImageTimeGroupValueKey);

    // Transfer and SimilarSearch declare no relationship at all. Their reports, tracked values,
    // file lists and settings are kept as Data attributes.
    model->addEntity(kTransferEntityName, [] { return std::make_unique<KTTransferMO>(); })
        .addAttribute(kTransferStartDateValueKey, Type::Date)
        .addAttribute(kTransferReportValueKey, Type::Data)
        .addAttribute(kTransferTrackedValueKey, Type::Data)
        .addAttribute(kTransferEndedValueKey, Type::Boolean)
        .addAttribute(kTransferCopiedFilesValueKey, Type::Data)
        .addAttribute(kTransferNamesBeforeValueKey, Type::Data)
        .addAttribute(kTransferReplacedPhotosValueKey, Type::Data);

    model->addEntity(kSimilarSearchEntityName, [] { return std::make_unique<KTSimilarSearchMO>(); })
        .addAttribute(kSimilarSearchGroupsSettingsValueKey, Type::Data)
        .addAttribute(kSimilarSearchUnderWayValueKey, Type::Boolean);

    // finalize is called only once every entity has been added, including Folder, Group and
    // TimeGroup, which Image's links point to but which are declared after it. The model then
    // leaves as a pointer to const, so no caller can add to it later.
    model->finalize();
    return model;
}

} // namespace

std::shared_ptr<const KTObjectModel> KTCatalogModel::sharedModel()
{
    // The language makes initialization of this static happen once, even when first calls race.
    // Later calls return a copy of the same pointer, so every context shares one model.
    static const std::shared_ptr<const KTObjectModel> s_model = makeModel();
    return s_model;
}

QString KTCatalogModel::newUUIDString()
{
    // A version-4 UUID from the process's securely seeded generator: QUuid::createUuid() asks
    // the kernel for every one, which costs a third of an import's inserts.
    quint32 words[4];
    QRandomGenerator::global()->fillRange(words);
    // The byte order of the four words does not matter because every bit is random. Only the two
    // bytes fixed below carry meaning.
    QByteArray bytes(reinterpret_cast<const char *>(words), sizeof(words));
    // Forces byte 6's high nibble to 4, the version: for example 0xA7 becomes 0x47.
    bytes[6] = char((bytes[6] & 0x0F) | 0x40);
    // Forces byte 8's top two bits to 10, the RFC 4122 variant: for example 0xF3 becomes 0xB3.
    bytes[8] = char((bytes[8] & 0x3F) | 0x80);
    // fromRfc4122 reads the 16 bytes in order. The text is 32 hex digits in 8-4-4-4-12 groups
    // joined by hyphens, and it is upper-cased because QUuid writes lower case.
    return QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces).toUpper();
}
