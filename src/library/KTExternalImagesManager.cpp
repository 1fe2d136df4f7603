/*
 * Reads and writes pick and reject decisions for images kept in external photo catalogues
 * (Lightroom SQLite catalogues and iPhoto or Aperture libraries), and finds images whose catalogue
 * state changed or vanished. imagesGUIDsFromImages groups the images into batches, one per source
 * type and database path. performDatabaseBlock opens each batch's database, runs a caller-supplied
 * block on it (inside a transaction when writing) and merges the per-batch results into one
 * status, keeping the most severe. setSyncFlag and syncImagesStatuses write decisions and clear
 * unwritten bits only for batches that completed; readImagesStatuses and
 * imagesUpdatedInExternalCatalogFromImages read states through readBatchStates. Whether an owning
 * application runs is asked of a replaceable callback guarded by a mutex, or else of the process
 * list.
 */
#include "KTExternalImagesManager.h"

#include "KTApertureLibrary.h"
#include "KTCatalogSql.h"
#include "KTLightroomCatalog.h"
#include "KTProcessList.h"
#include "KTSqliteDatabase.h"
#include "KTUserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>

namespace {

// These bundle identifiers serve two purposes: isIPhotoOrAperture uses them to pick the
// Aperture-style database path and code path, and the running check uses them to look for the
// application.
const QString kIPhotoBundleID = QStringLiteral("com.apple.iPhoto");
const QString kApertureBundleID = QStringLiteral("com.apple.Aperture");

bool isIPhotoOrAperture(const QString &bundleID)
{
    return bundleID == kIPhotoBundleID || bundleID == kApertureBundleID;
}

bool isLightroomBundle(const QString &bundleID)
{
    // A prefix match, so the bundle identifier of any Lightroom version, for example
    // "com.adobe.Lightroom5", counts as Lightroom.
    return bundleID.startsWith(QLatin1String("com.adobe.Lightroom"));
}

bool isLightroomSource(const KTExternalImage &image)
{
    // This is a case-sensitive substring test on the source type, whereas
    // externalAppBundleIDFromSourceType matches "lightroom" in any case.
    return image.sourceType.contains(QLatin1String("Lightroom"));
}

// Ranks outcomes so that mergeStatus can keep the worst one. A value outside the four cases falls
// through to the same rank as Failed.
int severity(KTCatalogStatus status)
{
    switch (status) {
    case KTCatalogStatus::Done:
        return 0;
    case KTCatalogStatus::ApplicationRunning:
        return 1;
    case KTCatalogStatus::Busy:
        return 2;
    case KTCatalogStatus::Failed:
        return 3;
    }
    return 3;
}

// Keeps the worse of two outcomes, with the message of the worse one.
void mergeStatus(KTCatalogStatus &status, QString &message, KTCatalogStatus other,
                 const QString &otherMessage)
{
    // The comparison is strict, so on a tie the earlier status and its message stay.
    if (severity(other) > severity(status)) {
        status = other;
        message = otherMessage;
    }
}

// Gives KTLightroomCatalog both the current and the previous-version collection names, all of them
// built from the application name.
KTLightroomCatalog::CollectionNames collectionNames(const KTExternalImagesManager &manager)
{
    return {manager.selectedCollectionName(), manager.rejectedCollectionName(),
            manager.selectedCollectionNameForPreviousVersion(),
            manager.rejectedCollectionNameForPreviousVersion()};
}

QHash<QString, double> touchTimesOf(const KTExternalImagesManager::Batch &batch,
                                    const std::vector<KTExternalImage> &images)
{
    // Keyed by external GUID, and an image without a touch time maps to 0.0. If a GUID appears
    // twice in a batch, the later image's time wins, because QHash::insert replaces the existing
    // value.
    QHash<QString, double> touchTimes;
    for (int index : batch.indexes)
        touchTimes.insert(images[size_t(index)].externalGUID, images[size_t(index)].touchTime.value_or(0.0));
    return touchTimes;
}

// True when the owning application of one of the batches' catalogues runs (each batch is one
// catalogue, so its first image stands for all).
bool isExternalAppRunningForAnyCatalogue(const KTExternalImagesManager &manager,
                                         const std::vector<KTExternalImage> &images,
                                         const std::vector<KTExternalImagesManager::Batch> &batches)
{
    // Each batch is created together with its first index in imagesGUIDsFromImages, so front()
    // always names an image of that batch.
    return std::any_of(batches.cbegin(), batches.cend(), [&](const KTExternalImagesManager::Batch &batch) {
        return manager.isExternalAppRunningForImage(images[size_t(batch.indexes.front())]);
    });
}

// Fills `states` for the batch's images from their catalogue. Renames the collections first when
// `renameCollections` (the change check, opened for writing).
bool readBatchStates(const KTExternalImagesManager &manager, const KTExternalImagesManager::Batch &batch,
                     KTSqliteDatabase &database, const std::vector<KTExternalImage> &images,
                     std::vector<KTCatalogImageState> &states, bool renameCollections, QString &errorMessage,
                     bool &busy)
{
    // iPhoto and Aperture path: a schema check, then one versionStates lookup for the whole batch,
    // keyed by GUID. Images the library does not return keep whatever state they already had in
    // `states`.
    if (isIPhotoOrAperture(batch.bundleID)) {
        errorMessage = KTCatalogSql::missingSchema(database, KTApertureLibrary::requiredSchema());
        if (!errorMessage.isEmpty())
            return false;
        KTApertureLibrary library(database);
        const auto versions = library.versionStates(batch.imageIDs);
        if (!versions) {
            errorMessage = library.errorMessage();
            busy = library.failedBusy();
            return false;
        }
        for (int index : batch.indexes) {
            const auto found = versions->constFind(images[size_t(index)].externalGUID);
            if (found != versions->cend())
                states[size_t(index)] = {true, found->isFlagged, found->isInTrash};
        }
        return true;
    }

    // Lightroom path: after the schema check, three collection queries tell membership, picks and
    // rejects.
    errorMessage = KTCatalogSql::missingSchema(database, KTLightroomCatalog::requiredSchema());
    if (!errorMessage.isEmpty())
        return false;
    KTLightroomCatalog catalog(database, collectionNames(manager));
    // Shared by the rename and the three queries: it copies the catalogue's error text and busy
    // flag and returns false.
    const auto fail = [&]() {
        errorMessage = catalog.errorMessage();
        busy = catalog.failedBusy();
        return false;
    };
    // The rename runs before the queries, so the queries see the collections under their renamed
    // names.
    if (renameCollections && !catalog.renameSelectedAndRejectedCollections())
        return fail();
    const QHash<QString, double> touchTimes = touchTimesOf(batch, images);
    // Each query runs only if the one before it succeeded. A failure at any step therefore leaves
    // `rejects` empty, and the single check below covers all three queries.
    const auto present = catalog.imageIDsInCollectionWithImages(touchTimes, batch.imageIDs, {});
    const auto picks =
        present ? catalog.imageIDsInSelectedCollectionWithImages(touchTimes, batch.imageIDs) : std::nullopt;
    const auto rejects =
        picks ? catalog.imageIDsInRejectedCollectionWithImages(touchTimes, batch.imageIDs) : std::nullopt;
    if (!rejects)
        return fail();
    // The results are turned into sets, so each image of the batch costs one lookup per query.
    const QSet<QString> presentSet(present->cbegin(), present->cend());
    const QSet<QString> picksSet(picks->cbegin(), picks->cend());
    const QSet<QString> rejectsSet(rejects->cbegin(), rejects->cend());
    for (int index : batch.indexes) {
        const QString &id = images[size_t(index)].externalGUID;
        // For example, an image that is in the collection and in picks but not in rejects gets
        // {true, true, false}.
        states[size_t(index)] = {presentSet.contains(id), picksSet.contains(id), rejectsSet.contains(id)};
    }
    return true;
}

} // namespace

KTExternalImagesManager &KTExternalImagesManager::sharedManager()
{
    // A function-local static is built once, on the first call, and C++ makes that initialisation
    // thread-safe.
    static KTExternalImagesManager manager;
    return manager;
}

KTExternalImagesManager::KTExternalImagesManager() = default;

// Returns 0 both on failure, with a message set, and for a catalogue that has no version row, with
// the message left empty. Callers tell these apart by the message.
int KTExternalImagesManager::lighroomCatalogMajorVersionFromPath(const QString &path, QString *errorMessage)
{
    if (errorMessage)
        errorMessage->clear();
    const auto fail = [errorMessage](const QString &message) {
        if (errorMessage)
            *errorMessage = message;
        return 0;
    };
    if (!QFileInfo(path).isFile())
        return fail(QCoreApplication::translate("KTExternalImagesManager", "%1 was not found.").arg(path));
    KTSqliteDatabase database;
    if (!KTCatalogSql::openForReading(database, path))
        return fail(database.lastError());
    QString version;
    bool found = false;
    // The row callback returns false to stop after the first matching row.
    if (!KTCatalogSql::query(database,
                             QStringLiteral("SELECT value FROM Adobe_variablesTable WHERE name = ?"),
                             {QStringLiteral("Adobe_DBVersion")}, [&](const KTSqliteStatement &row) {
                                 version = row.columnText(0);
                                 found = true;
                                 return false;
                             })) {
        return fail(database.lastError());
    }
    if (!found)
        return 0;
    // The first two digits are the major version.
    bool isNumber = false;
    // For example, a value starting "13" gives 13. An empty value, a non-numeric start or "00" all
    // give 0.
    const int major = version.left(2).toInt(&isNumber);
    return isNumber && major > 0 ? major : 0;
}

// The checks run from cheapest to most expensive: existence, folder, size, open, version table,
// version, then the schema for majors 4 and 5. A missing path returns the default-constructed
// check.
KTExternalImagesManager::LightroomCatalogCheck
KTExternalImagesManager::checkLightroomCatalog(const QString &path)
{
    using Kind = LightroomCatalogCheck::Kind;
    LightroomCatalogCheck check;
    const QFileInfo file(path);
    if (!file.exists())
        return check;
    if (file.isDir()) {
        check.kind = Kind::Folder;
        return check;
    }
    if (file.size() == 0) {
        check.kind = Kind::Empty;
        return check;
    }
    KTSqliteDatabase database;
    const auto unreadable = [&]() {
        // SQLite extended result codes keep the primary code in their low eight bits. Masking with
        // 0xff therefore detects SQLITE_NOTADB whatever extended code came with it.
        check.kind =
            (database.lastErrorCode() & 0xff) == SQLITE_NOTADB ? Kind::NotADatabase : Kind::Unreadable;
        check.errorMessage = database.lastError();
        return check;
    };
    if (!KTCatalogSql::openForReading(database, path))
        return unreadable();
    // A database without the version table is no catalogue; one with it is told by its version
    // first, so that a catalogue of another Lightroom is named as such, whatever its tables.
    const std::optional<QVariant> tables = database.scalar(QStringLiteral(
        "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'Adobe_variablesTable'"));
    // A failed query here is treated like a failed open, so the file is reported as unreadable or
    // as not a database.
    if (!tables)
        return unreadable();
    if (tables->toInt() == 0) {
        check.kind = Kind::NotACatalog;
        return check;
    }
    QString version;
    // A missing Adobe_DBVersion row leaves the version empty, which still yields Kind::Catalog
    // with majorVersion 0.
    if (!KTCatalogSql::query(database,
                             QStringLiteral("SELECT value FROM Adobe_variablesTable WHERE name = ?"),
                             {QStringLiteral("Adobe_DBVersion")}, [&](const KTSqliteStatement &row) {
                                 version = row.columnText(0);
                                 return false;
                             }))
        return unreadable();
    check.kind = Kind::Catalog;
    // The first two digits are the major version.
    bool isNumber = false;
    const int major = version.left(2).toInt(&isNumber);
    check.majorVersion = isNumber && major > 0 ? major : 0;
    // Only majors 4 and 5 are checked for the required tables. Other versions stay Catalog with
    // their major number. A 4 or 5 with missing tables becomes NotACatalog and keeps the
    // missing-schema text as its message.
    if (check.majorVersion == 4 || check.majorVersion == 5) {
        check.errorMessage = KTCatalogSql::missingSchema(database, KTLightroomCatalog::requiredSchema());
        if (!check.errorMessage.isEmpty())
            check.kind = Kind::NotACatalog;
    }
    return check;
}

QString KTExternalImagesManager::projectName() const
{
    return QCoreApplication::applicationName();
}

// For an application named X, this gives "X Picks". The three names below follow the same pattern.
QString KTExternalImagesManager::selectedCollectionName() const
{
    return QStringLiteral("%1 Picks").arg(projectName());
}

QString KTExternalImagesManager::rejectedCollectionName() const
{
    return QStringLiteral("%1 Rejects").arg(projectName());
}

// The previous-version names are handed to KTLightroomCatalog together with the current ones
// through collectionNames.
QString KTExternalImagesManager::selectedCollectionNameForPreviousVersion() const
{
    return QStringLiteral("%1 Picked").arg(projectName());
}

QString KTExternalImagesManager::rejectedCollectionNameForPreviousVersion() const
{
    return QStringLiteral("%1 Rejected").arg(projectName());
}

// The user default is read anew on each call, so a changed option applies to the next write.
bool KTExternalImagesManager::markLightroomImagesAsFlagged() const
{
    return KTUserDefaults::standardUserDefaults().boolForKey(kLightroomSyncOptionPicksKey);
}

bool KTExternalImagesManager::markLightroomImagesAsTrashed() const
{
    return KTUserDefaults::standardUserDefaults().boolForKey(kLightroomSyncOptionRejectsKey);
}

// Only exact matches of the four constants are recognised. Any other string, including a Lightroom
// version other than 4 or 5, gives None.
KTExternalCatalogType KTExternalImagesManager::externalCatalogTypeFromSourceType(const QString &sourceType)
{
    if (sourceType == kSourceTypeLightroom5)
        return KTExternalCatalogType::Lightroom5;
    if (sourceType == kSourceTypeLightroom4)
        return KTExternalCatalogType::Lightroom4;
    if (sourceType == kSourceTypeIPhoto)
        return KTExternalCatalogType::IPhoto;
    if (sourceType == kSourceTypeAperture)
        return KTExternalCatalogType::Aperture;
    return KTExternalCatalogType::None;
}

KTExternalCatalogType KTExternalImagesManager::externalCatalogTypeFromImageMO(const KTExternalImage &image)
{
    return externalCatalogTypeFromSourceType(image.sourceType);
}

// None gives an empty string.
QString KTExternalImagesManager::appNameFromExternalCatalogType(KTExternalCatalogType type)
{
    switch (type) {
    case KTExternalCatalogType::Lightroom4:
        return QStringLiteral("Lightroom 4");
    case KTExternalCatalogType::Lightroom5:
        return QStringLiteral("Lightroom 5");
    case KTExternalCatalogType::IPhoto:
        return QStringLiteral("iPhoto");
    case KTExternalCatalogType::Aperture:
        return QStringLiteral("Aperture");
    case KTExternalCatalogType::None:
        break;
    }
    return {};
}

// None gives an empty list, and with it isAnyApplicationWithBundleIDsIsRunning returns false.
QStringList KTExternalImagesManager::appsBundleIDsForExternalCatalogType(KTExternalCatalogType type)
{
    switch (type) {
    case KTExternalCatalogType::Lightroom4:
        return {QStringLiteral("com.adobe.Lightroom4")};
    case KTExternalCatalogType::Lightroom5:
        return {QStringLiteral("com.adobe.Lightroom5")};
    case KTExternalCatalogType::IPhoto:
        return {kIPhotoBundleID};
    case KTExternalCatalogType::Aperture:
        return {kApertureBundleID};
    case KTExternalCatalogType::None:
        break;
    }
    return {};
}

// Unlike externalCatalogTypeFromSourceType, this accepts any source type that contains "lightroom"
// in any case, and takes the version from its last character.
QString KTExternalImagesManager::externalAppBundleIDFromSourceType(const QString &sourceType)
{
    if (sourceType == kSourceTypeIPhoto)
        return kIPhotoBundleID;
    if (sourceType == kSourceTypeAperture)
        return kApertureBundleID;
    if (sourceType.contains(QLatin1String("lightroom"), Qt::CaseInsensitive))
        return lightroomBundleIDFromSourceType(sourceType);
    return {};
}

// For example, a source type ending in "5" gives "com.adobe.Lightroom5". A last character outside
// 1 to 5 gives an empty ID, and performDatabaseBlock then fails that batch as an unknown catalog
// kind.
QString KTExternalImagesManager::lightroomBundleIDFromSourceType(const QString &sourceType)
{
    if (sourceType.isEmpty())
        return {};
    const QChar last = sourceType.back();
    if (last < QLatin1Char('1') || last > QLatin1Char('5'))
        return {};
    return QStringLiteral("com.adobe.Lightroom") + last;
}

bool KTExternalImagesManager::isExternalAppRunningForImage(const KTExternalImage &image) const
{
    const KTExternalCatalogType type = externalCatalogTypeFromImageMO(image);
    // For Lightroom, both conditions must hold: the application runs and the image's catalogue has
    // a lock file.
    if (type == KTExternalCatalogType::Lightroom4 || type == KTExternalCatalogType::Lightroom5) {
        // Lightroom running with another catalogue open does not block this one.
        return isExternalAppRunningForExternalCatalogType(type) &&
               isExternalAppRunningForLightroomCatalogAtPath(image.mediaSource);
    }
    return isExternalAppRunningForExternalCatalogType(type);
}

QString KTExternalImagesManager::runningExternalAppNameForImage(const KTExternalImage &image) const
{
    const KTExternalCatalogType type = externalCatalogTypeFromImageMO(image);
    // This checks only the application type, not the lock file, so for Lightroom it can name an
    // application that isExternalAppRunningForImage does not count as blocking.
    return isExternalAppRunningForExternalCatalogType(type) ? appNameFromExternalCatalogType(type)
                                                            : QString();
}

bool KTExternalImagesManager::isExternalAppRunningForExternalCatalogType(KTExternalCatalogType type) const
{
    return isAnyApplicationWithBundleIDsIsRunning(appsBundleIDsForExternalCatalogType(type));
}

bool KTExternalImagesManager::isExternalAppRunningForLightroomCatalogAtPath(const QString &path)
{
    // The lock file is the catalogue path plus ".lock", for example "/p/cat.lrcat" gives
    // "/p/cat.lrcat.lock". An empty path counts as not running.
    return !path.isEmpty() && QFileInfo::exists(path + QStringLiteral(".lock"));
}

bool KTExternalImagesManager::isAnyApplicationWithBundleIDsIsRunning(const QStringList &bundleIDs) const
{
    // The callback is copied under the lock and called after the lock is released, so it never
    // runs while holding m_mutex.
    RunningCheck check;
    {
        std::lock_guard lock(m_mutex);
        check = m_runningCheck;
    }
    for (const QString &bundleID : bundleIDs) {
        // With no callback set, the process list decides.
        if (check ? check(bundleID) : isApplicationRunningInProcessList(bundleID))
            return true;
    }
    return false;
}

// Passing an empty function restores the process-list check.
void KTExternalImagesManager::setApplicationRunningCheck(RunningCheck check)
{
    std::lock_guard lock(m_mutex);
    m_runningCheck = std::move(check);
}

bool KTExternalImagesManager::isApplicationRunningInProcessList(const QString &bundleID,
                                                                const QString &procRoot)
{
    // These applications only run hosted (Wine and the like), where the process list shows their
    // executables; one name covers every Lightroom version.
    QString stem;
    if (isLightroomBundle(bundleID))
        stem = QStringLiteral("Lightroom");
    else if (bundleID == kIPhotoBundleID)
        stem = QStringLiteral("iPhoto");
    else if (bundleID == kApertureBundleID)
        stem = QStringLiteral("Aperture");
    // An unknown bundle ID leaves the stem empty and gives false without scanning the process
    // list.
    return !stem.isEmpty() && KTProcessList::isExecutableRunning(stem, procRoot);
}

QString KTExternalImagesManager::databasePathWithBundleId(const QString &bundleID, const QString &mediaSource)
{
    // For iPhoto and Aperture, the database lives beside the media source. For other catalogues,
    // the media source is itself the database file.
    return isIPhotoOrAperture(bundleID) ? iAppDBPathFromMediaSource(mediaSource) : mediaSource;
}

QString KTExternalImagesManager::iAppDBPathFromMediaSource(const QString &mediaSource)
{
    if (mediaSource.isEmpty())
        return {};
    // For example, "/Lib/item" gives "/Lib/Database/Library.apdb", because the database is taken
    // from the parent directory of the media source.
    return QDir(QFileInfo(mediaSource).path()).filePath(QStringLiteral("Database/Library.apdb"));
}

std::vector<KTExternalImagesManager::Batch>
KTExternalImagesManager::imagesGUIDsFromImages(const std::vector<KTExternalImage> &images)
{
    std::vector<Batch> batches;
    QHash<QString, size_t> batchOfType;
    for (size_t index = 0; index < images.size(); ++index) {
        const KTExternalImage &image = images[index];
        // Images skipped here belong to no batch. Callers that work per index leave them
        // untouched: no state, no written bits, never removed or changed.
        if (image.externalGUID.isEmpty() || image.sourceType.isEmpty() ||
            image.sourceType == kSourceTypeFileSystem)
            continue;
        // Identifiers are only unique within one catalogue, so images of two catalogues of the same
        // kind never share a batch: their identifiers would reach the wrong database.
        const QString bundleID = externalAppBundleIDFromSourceType(image.sourceType);
        const QString databasePath = databasePathWithBundleId(bundleID, image.mediaSource);
        // The NUL separator keeps keys apart that would otherwise join into the same string, such
        // as source "A" with path "Bc" and source "AB" with path "c".
        const QString key = image.sourceType + QChar(0) + databasePath;
        auto found = batchOfType.constFind(key);
        if (found == batchOfType.cend()) {
            Batch batch;
            batch.sourceType = image.sourceType;
            batch.bundleID = bundleID;
            batch.mediaSource = image.mediaSource;
            batch.databasePath = databasePath;
            // The hash stores positions in `batches`, so batches keep the order in which their
            // catalogues first appear.
            found = batchOfType.insert(key, batches.size());
            batches.push_back(std::move(batch));
        }
        Batch &batch = batches[*found];
        batch.imageIDs.append(image.externalGUID);
        // `imageIDs` and `indexes` grow together, so position i of each refers to the same image
        // in the caller's vector.
        batch.indexes.push_back(int(index));
    }
    return batches;
}

// For example, {a, b} gives ("a","b"), and an empty list gives an empty string.
QString KTExternalImagesManager::queryParamWithImageIDs(const QStringList &imageIDs)
{
    if (imageIDs.isEmpty())
        return {};
    QStringList quoted;
    quoted.reserve(imageIDs.size());
    for (const QString &id : imageIDs)
        quoted.append(QLatin1Char('"') + id + QLatin1Char('"'));
    return QLatin1Char('(') + quoted.join(QLatin1Char(',')) + QLatin1Char(')');
}

void KTExternalImagesManager::addSyncStatus(quint64 mask, std::vector<KTExternalImage> &images)
{
    for (KTExternalImage &image : images)
        image.syncStatusBitmask |= mask;
}

void KTExternalImagesManager::clearSyncStatus(quint64 mask, std::vector<KTExternalImage> &images)
{
    for (KTExternalImage &image : images)
        image.syncStatusBitmask &= ~mask;
}

// Any other key path gives 0, and setSyncFlag treats a 0 bit as nothing to write.
quint64 KTExternalImagesManager::syncStatusBitForKeyPath(const QString &keyPath)
{
    if (keyPath == QLatin1String("rejected"))
        return kSyncStatusRejectBit;
    if (keyPath == QLatin1String("picked"))
        return kSyncStatusPickBit;
    return 0;
}

KTExternalImagesManager::DatabaseOutcome
KTExternalImagesManager::performDatabaseBlock(const DatabaseBlock &block,
                                              const std::vector<KTExternalImage> &images, Access access) const
{
    // With no batches, the default-constructed outcome is returned without opening anything.
    DatabaseOutcome outcome;
    const std::vector<Batch> batches = imagesGUIDsFromImages(images);
    if (batches.empty())
        return outcome;
    // Every catalogue of the list is checked before any is written, so a list never ends half
    // written because one catalogue's application runs.
    if (access == Access::ReadWrite && isExternalAppRunningForAnyCatalogue(*this, images, batches)) {
        outcome.status = KTCatalogStatus::ApplicationRunning;
        return outcome;
    }

    for (const Batch &batch : batches) {
        KTCatalogStatus status = KTCatalogStatus::Done;
        QString message;
        const auto fail = [&](bool busy, const QString &text) {
            status = busy ? KTCatalogStatus::Busy : KTCatalogStatus::Failed;
            message = text;
        };

        KTSqliteDatabase database;
        // An empty bundle ID comes from a source type that externalAppBundleIDFromSourceType does
        // not recognise.
        if (batch.bundleID.isEmpty()) {
            fail(false, QCoreApplication::translate("KTExternalImagesManager", "Unknown catalog kind %1.")
                            .arg(batch.sourceType));
        } else if (access == Access::ReadWrite &&
                   !(QFile::permissions(batch.databasePath) &
                     (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther)) &&
                   QFileInfo::exists(batch.databasePath)) {
            // Checked by hand as well, because a privileged process would otherwise write a file
            // that its owner marked read-only.
            fail(false, QCoreApplication::translate("KTExternalImagesManager", "The catalog %1 is read-only.")
                            .arg(batch.databasePath));
        } else if (!database.open(batch.databasePath,
                                  access == Access::ReadOnly ? KTSqliteDatabase::Mode::ReadOnly
                                                             : KTSqliteDatabase::Mode::ReadWrite,
                                  m_busyTimeoutMs)) {
            fail(database.lastErrorIsBusy(),
                 QCoreApplication::translate("KTExternalImagesManager", "The catalog %1 cannot be opened: %2")
                     .arg(batch.databasePath, database.lastError()));
        } else if (access == Access::ReadOnly) {
            // Reads run without a transaction.
            bool busy = false;
            if (!block(batch, database, message, busy))
                fail(busy, message);
        } else {
            // Writes run inside a transaction. It is committed only after the block succeeds, and
            // a failed begin or commit is reported with the database's own error.
            KTSqliteTransaction transaction(database);
            bool busy = false;
            const auto failWrite = [&]() {
                fail(database.lastErrorIsBusy(),
                     QCoreApplication::translate("KTExternalImagesManager",
                                                 "The catalog %1 cannot be written: %2")
                         .arg(batch.databasePath, database.lastError()));
            };
            if (!transaction.isActive())
                failWrite();
            else if (!block(batch, database, message, busy))
                fail(busy, message);
            else if (!transaction.commit())
                failWrite();
        }

        // Completed batches are collected even when other batches fail, so writers can credit
        // exactly the images whose catalogue took the write.
        if (status == KTCatalogStatus::Done) {
            outcome.completedBatches.push_back(batch);
            continue;
        }
        mergeStatus(outcome.status, outcome.errorMessage, status, message);
        // A read stops at the first failed catalogue, since its callers keep no states unless
        // everything is Done. A write goes on, so the other catalogues still get their decisions.
        if (access == Access::ReadOnly)
            break;
    }
    return outcome;
}

KTCatalogWriteResult KTExternalImagesManager::setSyncFlag(quint64 bit,
                                                          const std::vector<KTExternalImage> &images,
                                                          bool flagged) const
{
    KTCatalogWriteResult result;
    result.syncStatusBitmasks.reserve(images.size());
    for (const KTExternalImage &image : images)
        result.syncStatusBitmasks.push_back(image.syncStatusBitmask);
    // The result starts as a copy of the input bitmasks, so on an early return nothing changes. A
    // bit with neither the reject nor the pick flag returns the default status.
    if (images.empty() || (bit & (kSyncStatusRejectBit | kSyncStatusPickBit)) == 0)
        return result;

    // A pick write uses the picks option and a reject write uses the rejects option; the chosen
    // value is passed on to writeDecision.
    const bool writePickFlag =
        (bit & kSyncStatusPickBit) ? markLightroomImagesAsFlagged() : markLightroomImagesAsTrashed();
    // The names are built once and reused for every Lightroom batch.
    const KTLightroomCatalog::CollectionNames names = collectionNames(*this);
    const DatabaseOutcome outcome = performDatabaseBlock(
        [&](const Batch &batch, KTSqliteDatabase &database, QString &errorMessage, bool &busy) {
            if (isIPhotoOrAperture(batch.bundleID)) {
                errorMessage = KTCatalogSql::missingSchema(database, KTApertureLibrary::requiredSchema());
                if (!errorMessage.isEmpty())
                    return false;
                KTApertureLibrary library(database);
                const bool ok = (bit & kSyncStatusPickBit)
                                    ? library.markApertureOriPhotoImagesAsFlagged(flagged, batch.imageIDs)
                                    : library.markApertureOriPhotoImagesAsTrashed(flagged, batch.imageIDs);
                errorMessage = library.errorMessage();
                busy = library.failedBusy();
                return ok;
            }
            errorMessage = KTCatalogSql::missingSchema(database, KTLightroomCatalog::requiredSchema());
            if (!errorMessage.isEmpty())
                return false;
            KTLightroomCatalog catalog(database, names);
            const bool ok = catalog.writeDecision(bit, flagged, batch.imageIDs, writePickFlag);
            errorMessage = catalog.errorMessage();
            busy = catalog.failedBusy();
            return ok;
        },
        images, Access::ReadWrite);

    result.status = outcome.status;
    result.errorMessage = outcome.errorMessage;
    for (const Batch &batch : outcome.completedBatches) {
        for (int index : batch.indexes) {
            quint64 &bits = result.syncStatusBitmasks[size_t(index)];
            // For example, with flagged true and bits 0, the bit is set; with flagged false, the
            // bit is cleared.
            bits = flagged ? (bits | bit) : (bits & ~bit);
            // The decision has reached its catalogue.
            bits &= ~unwrittenBitOf(bit);
        }
    }
    return result;
}

KTCatalogWriteResult
KTExternalImagesManager::syncImagesStatuses(const std::vector<KTExternalImage> &images) const
{
    KTCatalogWriteResult result;
    result.syncStatusBitmasks.reserve(images.size());
    for (const KTExternalImage &image : images)
        result.syncStatusBitmasks.push_back(image.syncStatusBitmask);
    if (images.empty())
        return result;
    // Checked once for all four writes, so none of them starts while an application runs.
    // setSyncFlag still repeats the check for each group.
    if (isExternalAppRunningForAnyCatalogue(*this, images, imagesGUIDsFromImages(images))) {
        result.status = KTCatalogStatus::ApplicationRunning;
        return result;
    }

    struct Write
    {
        quint64 bit;
        bool flagged;
    };
    // Set rejects, clear rejects, set picks, clear picks. An unset decision counts as NO, so an
    // image is in exactly one group of its bit.
    const Write writes[] = {{kSyncStatusRejectBit, true},
                            {kSyncStatusRejectBit, false},
                            {kSyncStatusPickBit, true},
                            {kSyncStatusPickBit, false}};
    for (const Write &write : writes) {
        std::vector<KTExternalImage> group;
        std::vector<size_t> positions;
        for (size_t index = 0; index < images.size(); ++index) {
            const KTExternalImage &image = images[index];
            // Only images that carry this bit in their own bitmask take part in this write.
            if ((image.syncStatusBitmask & write.bit) != write.bit)
                continue;
            const bool decided = write.bit == kSyncStatusRejectBit ? image.isRejected() : image.isPicked();
            if (decided != write.flagged)
                continue;
            group.push_back(image);
            // The copy carries the bitmask as updated by earlier writes in this loop, so
            // setSyncFlag builds on the latest bits.
            group.back().syncStatusBitmask = result.syncStatusBitmasks[index];
            positions.push_back(index);
        }
        if (group.empty())
            continue;
        // Slot i of the written result belongs to images[positions[i]].
        const KTCatalogWriteResult written = setSyncFlag(write.bit, group, write.flagged);
        for (size_t i = 0; i < positions.size(); ++i)
            result.syncStatusBitmasks[positions[i]] = written.syncStatusBitmasks[i];
        mergeStatus(result.status, result.errorMessage, written.status, written.errorMessage);
        // A locked catalogue or a running application will not be free for the next write either.
        if (written.status == KTCatalogStatus::Busy || written.status == KTCatalogStatus::ApplicationRunning)
            break;
    }
    return result;
}

KTCatalogReadResult
KTExternalImagesManager::readImagesStatuses(const std::vector<KTExternalImage> &images) const
{
    KTCatalogReadResult result;
    // States are returned only when every batch is Done. Otherwise the result holds only the
    // status and message.
    std::vector<KTCatalogImageState> states(images.size());
    const DatabaseOutcome outcome = performDatabaseBlock(
        [&](const Batch &batch, KTSqliteDatabase &database, QString &errorMessage, bool &busy) {
            return readBatchStates(*this, batch, database, images, states, false, errorMessage, busy);
        },
        images, Access::ReadOnly);
    result.status = outcome.status;
    result.errorMessage = outcome.errorMessage;
    if (outcome.status == KTCatalogStatus::Done)
        result.states = std::move(states);
    return result;
}

KTCatalogChangeResult KTExternalImagesManager::imagesUpdatedInExternalCatalogFromImages(
    const std::vector<KTExternalImage> &images) const
{
    KTCatalogChangeResult result;
    std::vector<KTCatalogImageState> states(images.size());
    // Lightroom batches rename collections inside readBatchStates, so they need write access and
    // the application-running check. With no Lightroom image, read-only access is enough.
    const bool hasLightroom = std::any_of(images.cbegin(), images.cend(), isLightroomSource);
    const DatabaseOutcome outcome = performDatabaseBlock(
        [&](const Batch &batch, KTSqliteDatabase &database, QString &errorMessage, bool &busy) {
            return readBatchStates(*this, batch, database, images, states,
                                   !isIPhotoOrAperture(batch.bundleID), errorMessage, busy);
        },
        images, hasLightroom ? Access::ReadWrite : Access::ReadOnly);
    result.status = outcome.status;
    result.errorMessage = outcome.errorMessage;
    // An unknown answer removes nothing: a catalogue that could not be read is not an empty one.
    if (outcome.status != KTCatalogStatus::Done)
        return result;

    // Only images from completed batches are compared. With status Done, that means every image
    // that belonged to a batch.
    std::vector<bool> isExternal(images.size(), false);
    for (const Batch &batch : outcome.completedBatches) {
        for (int index : batch.indexes)
            isExternal[size_t(index)] = true;
    }
    for (size_t index = 0; index < images.size(); ++index) {
        if (!isExternal[index])
            continue;
        const KTCatalogImageState &state = states[index];
        const KTExternalImage &image = images[index];
        // A decision the session has not written yet differs because it waits for its write, not
        // because the catalogue changed.
        if (!state.isPresent)
            result.removedIndexes.push_back(int(index));
        else if ((state.isPicked != image.isPicked() && !image.isPickUnwritten()) ||
                 (state.isRejected != image.isRejected() && !image.isRejectUnwritten()))
            result.changedIndexes.push_back(int(index));
    }
    return result;
}

KTImportChange KTExternalImagesManager::importChange(const KTExternalImage &image,
                                                     const KTCatalogImageState &catalogState)
{
    using Rejection = KTImportChange::Rejection;
    KTImportChange change;
    // A decision not written yet is the session's latest word: the catalogue only waits for it.
    KTCatalogImageState state = catalogState;
    // The session's unwritten decisions overlay the catalogue state before anything is compared.
    if (image.isPickUnwritten())
        state.isPicked = image.isPicked();
    if (image.isRejectUnwritten())
        state.isRejected = image.isRejected();
    if (!isLightroomSource(image)) {
        // The library wins outright, including for records rejected only in the session.
        change.isChanged = true;
        change.picked = state.isPicked;
        change.rejection = state.isRejected ? Rejection::Reject : Rejection::Clear;
        return change;
    }

    // Lower case names hold the session's picked and rejected values; upper case names hold the
    // catalogue's.
    const bool p = image.isPicked();
    const bool r = image.isRejected();
    const bool P = state.isPicked;
    const bool R = state.isRejected;
    // Identical states return the default-constructed change.
    if (p == P && r == R)
        return change;

    struct Row
    {
        bool p, r, P, R;
        std::optional<bool> picked;
        Rejection rejection;
        quint64 bits;
    };
    // Each row lists the session pick and reject, the catalogue pick and reject, the pick to apply
    // (nullopt leaves the pick alone), the rejection, and the value put into syncBitsToAdd. The
    // twelve rows cover every combination where the two states differ. For example, session picked
    // with a catalogue holding neither gives picked false, Clear and 16.
    static const Row kRows[] = {
        {false, false, true, false, true, Rejection::Unchanged, 32},
        {false, false, false, true, std::nullopt, Rejection::Reject, 16},
        {false, false, true, true, std::nullopt, Rejection::Reject, 16},
        {true, false, false, false, false, Rejection::Clear, 16},
        {true, false, true, true, false, Rejection::Reject, 48},
        {true, false, false, true, false, Rejection::Reject, 48},
        {false, true, false, false, false, Rejection::Clear, 16},
        {false, true, true, true, false, Rejection::Reject, 48},
        {false, true, true, false, true, Rejection::Clear, 48},
        {true, true, true, false, false, Rejection::Reject, 48},
        {true, true, false, true, false, Rejection::Reject, 48},
        {true, true, false, false, false, Rejection::Clear, 48},
    };
    // The first matching row wins. Because the table covers every differing pair, a change that
    // reaches this loop always matches exactly one row.
    for (const Row &row : kRows) {
        if (row.p == p && row.r == r && row.P == P && row.R == R) {
            change.isChanged = true;
            change.picked = row.picked;
            change.rejection = row.rejection;
            change.syncBitsToAdd = row.bits;
            break;
        }
    }
    return change;
}
