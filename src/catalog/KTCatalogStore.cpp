/*
 * Keeps the objects of a KTObjectModel in an SQLite file with one table per entity, keyed by an
 * integer Z_PK column and holding one column per stored property. open() connects, refuses a
 * read-only file for writing, and runs prepareSchema, which checks user_version, creates missing
 * tables or adds missing columns, and records which tables and columns reads may use.
 * readAllRecords loads every row and gives rows with keys below 1 new keys. Changes are queued in
 * m_pending by addChanges, and writePendingChanges writes them in one transaction through
 * statements cached until close(). migrateStore copies a legacy file into a temporary file and
 * renames it over the target.
 */
#include "KTCatalogStore.h"

#include "KTObjectModel.h"
#include "KTRowNumbering.h"
#include "KTSqliteDatabase.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

// Every table has this column as INTEGER PRIMARY KEY, and it holds the row part of a record's
// KTObjectID.
const QString kPrimaryKeyColumn = QStringLiteral("Z_PK");

// Codes of the store's own failures, below SQLite's result codes' range of meaning.
constexpr int kNewerSchemaError = -1;
// kInjectedWriteError is reported when the write hook refuses, and kRenameError when migrateStore
// cannot move its temporary file.
constexpr int kInjectedWriteError = -2;
constexpr int kRenameError = -3;

// Entity and property names go into SQL as identifiers this way, so Book becomes "Book".
QString quoted(const QString &identifier)
{
    return QLatin1Char('"') + identifier + QLatin1Char('"');
}

// This one rule decides which properties have a column, and schema creation, reads, inserts and
// updates all use it so that they agree; a to-one link keeps only its destination's row, while
// transient attributes and other relationships have no column.
bool isStoredColumn(const KTPropertyDescription &property)
{
    return (property.isAttribute() && !property.isTransient()) || property.isToOne();
}

// Dates are INTEGER because bindValue stores them as milliseconds since the epoch, and a type not
// listed falls back to BLOB.
QString columnType(const KTPropertyDescription &property)
{
    if (property.isToOne())
        return QStringLiteral("INTEGER");
    switch (property.type) {
    case KTAttributeType::String:
        return QStringLiteral("TEXT");
    case KTAttributeType::Data:
        return QStringLiteral("BLOB");
    case KTAttributeType::Double:
        return QStringLiteral("REAL");
    case KTAttributeType::Date:
    case KTAttributeType::Boolean:
    case KTAttributeType::Integer64:
    case KTAttributeType::UnsignedInteger64:
        return QStringLiteral("INTEGER");
    }
    return QStringLiteral("BLOB");
}

// Returns the statement's bind result. An invalid QVariant and an invalid date become NULL, and a
// to-one link stores only its row because the property fixes the destination entity; readValue
// reverses each case.
bool bindValue(KTSqliteStatement &statement, int index, const KTPropertyDescription &property,
               const QVariant &value)
{
    if (!value.isValid())
        return statement.bindNull(index);
    if (property.isToOne()) {
        const KTObjectID id = value.value<KTObjectID>();
        return id.isNull() ? statement.bindNull(index) : statement.bindInt64(index, id.row);
    }
    switch (property.type) {
    case KTAttributeType::String:
        return statement.bindText(index, value.toString());
    case KTAttributeType::Date: {
        const QDateTime date = value.toDateTime();
        return date.isValid() ? statement.bindInt64(index, date.toMSecsSinceEpoch())
                              : statement.bindNull(index);
    }
    case KTAttributeType::Data:
        return statement.bindBlob(index, value.toByteArray());
    case KTAttributeType::Boolean:
        return statement.bindInt64(index, value.toBool() ? 1 : 0);
    case KTAttributeType::Integer64:
        return statement.bindInt64(index, value.toLongLong());
    // For example 18446744073709551615 is bound as -1, and readValue's quint64 cast turns it back
    // into the same number.
    case KTAttributeType::UnsignedInteger64:
        // Kept as the same 64 bits; read back as unsigned.
        return statement.bindInt64(index, qint64(value.toULongLong()));
    case KTAttributeType::Double:
        return statement.bindDouble(index, value.toDouble());
    }
    return statement.bindNull(index);
}

// A NULL column gives an invalid QVariant, which readAllRecords leaves out of the record, so a nil
// value and a missing column read the same.
QVariant readValue(const KTSqliteStatement &statement, int column, const KTPropertyDescription &property)
{
    if (statement.isNull(column))
        return {};
    if (property.isToOne())
        return QVariant::fromValue(KTObjectID{property.destination, statement.columnInt64(column)});
    switch (property.type) {
    case KTAttributeType::String: {
        // An empty text is a value, not nil.
        const QString text = statement.columnText(column);
        return text.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(text);
    }
    case KTAttributeType::Date:
        // The instant survives the round trip, but the value comes back in UTC whatever time zone
        // it was saved in.
        return QDateTime::fromMSecsSinceEpoch(statement.columnInt64(column), Qt::UTC);
    case KTAttributeType::Data: {
        const QByteArray data = statement.columnBlob(column);
        // As with text, a null array read from a non-NULL column becomes an empty, non-null one so
        // that an empty blob stays a value.
        return data.isNull() ? QVariant(QByteArray("")) : QVariant(data);
    }
    case KTAttributeType::Boolean:
        return statement.columnInt64(column) != 0;
    case KTAttributeType::Integer64:
        return statement.columnInt64(column);
    case KTAttributeType::UnsignedInteger64:
        return quint64(statement.columnInt64(column));
    case KTAttributeType::Double:
        return statement.columnDouble(column);
    }
    return {};
}

// The database file, its write-ahead log and its shared-memory file are removed, and each result
// is ignored, so files that are not there make no difference.
void removeDatabaseFiles(const QString &path)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
}

} // namespace

/// Statements of a read-write connection, prepared on first use.
struct KTCatalogStore::Statements
{
    // A lookup with [] adds an invalid statement for a new key, which writeTransaction then
    // prepares; all of them are dropped by close().
    std::map<int, KTSqliteStatement> insert;                 // per entity
    std::map<int, KTSqliteStatement> remove;                 // per entity
    std::map<std::pair<int, int>, KTSqliteStatement> update; // per entity and property
};

// The database object exists from the start but stays closed until open(); migrateStore gives the
// same shared model to two stores.
KTCatalogStore::KTCatalogStore(std::shared_ptr<const KTObjectModel> model)
    : m_model(std::move(model)), m_db(std::make_unique<KTSqliteDatabase>())
{}

KTCatalogStore::~KTCatalogStore()
{
    // Goes through close() so that the cached statements are finalised before the connection.
    close();
}

bool KTCatalogStore::isOpen() const
{
    return m_db->isOpen();
}

// Called at the start of open() and on each of its failure paths, so a failed open leaves no path
// or schema knowledge behind; m_pending is not cleared, so queued changes outlive a close.
void KTCatalogStore::close()
{
    // Statements first: a connection closes only when its statements are finalised.
    m_statements.reset();
    m_db->close();
    m_path.clear();
    m_presentTables.clear();
    m_presentColumns.clear();
}

// The code is SQLite's last error code, possibly an extended one that failureOf masks; the message
// reads like "Could not open the store (path): SQLite's message".
KTError KTCatalogStore::databaseError(const QString &what) const
{
    return KTError{kCatalogStoreErrorDomain,
                   m_db->lastErrorCode(),
                   QStringLiteral("%1 (%2): %3").arg(what, m_path, m_db->lastError()),
                   {}};
}

bool KTCatalogStore::open(const QString &path, Access access, KTError *error)
{
    close();
    // A read-only open does not create a missing file; a read-write open does.
    const auto mode = access == Access::ReadOnly ? KTSqliteDatabase::Mode::ReadOnly
                                                 : KTSqliteDatabase::Mode::ReadWriteCreate;
    m_path = path;
    if (!m_db->open(path, mode)) {
        if (error)
            *error = databaseError(QStringLiteral("Could not open the store"));
        close();
        return false;
    }
    // SQLite opens a file it may not write read-only without a word; every save would fail.
    if (access == Access::ReadWrite && m_db->isReadOnly()) {
        if (error)
            *error = KTError{kCatalogStoreErrorDomain,
                             SQLITE_READONLY,
                             QStringLiteral("The store %1 or its folder is read-only.").arg(path),
                             {}};
        close();
        return false;
    }
    // The schema is read and, for writing, migrated before the quick check, so a file that is not
    // a database fails here first.
    if (!prepareSchema(access, error)) {
        close();
        return false;
    }
    // A damaged page may lie anywhere; found now, the store is set aside before the session uses
    // it, instead of failing some later read or write.
    if (access == Access::ReadWrite && !m_db->quickCheck()) {
        if (error)
            *error = databaseError(QStringLiteral("The store is damaged"));
        close();
        return false;
    }
    // Cached statements are only created once every check has passed.
    m_statements = std::make_unique<Statements>();
    return true;
}

// Errors of other domains are Other, and kNewerSchemaError is tested before masking since it is
// negative. The low byte gives SQLite's primary code: SQLITE_IOERR_WRITE is 778, and 778 & 0xff is
// 10, SQLITE_IOERR, so InputOutput. The store's own codes -2 and -3 mask to 254 and 253, and the
// not-open code 0 to SQLITE_OK, and all three end as Other.
KTCatalogStore::Failure KTCatalogStore::failureOf(const KTError &error)
{
    if (error.isNull())
        return Failure::None;
    if (error.domain != kCatalogStoreErrorDomain)
        return Failure::Other;
    if (error.code == kNewerSchemaError)
        return Failure::NewerVersion;
    switch (error.code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return Failure::Damaged;
    case SQLITE_READONLY:
        return Failure::ReadOnly;
    case SQLITE_FULL:
        return Failure::DiskFull;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return Failure::CannotOpen;
    case SQLITE_IOERR:
        return Failure::InputOutput;
    default:
        return Failure::Other;
    }
}

// Counts queued records of the named entity that are deleted or hold a queued value for at least
// one named property. An unknown entity gives 0, and with no names only deletions count; an
// inserted record counts only through its values.
qsizetype KTCatalogStore::pendingRecordCount(const QString &entityName,
                                             const QStringList &propertyNames) const
{
    const KTEntityDescription *entity = nullptr;
    for (int e = 0; e < m_model->entityCount() && !entity; ++e)
        if (m_model->entity(e).name() == entityName)
            entity = &m_model->entity(e);
    if (!entity)
        return 0;
    std::vector<int> properties;
    for (const KTPropertyDescription &property : entity->properties())
        if (propertyNames.contains(property.name))
            properties.push_back(property.index);
    qsizetype count = 0;
    for (const auto &[id, pending] : m_pending) {
        if (id.entity != entity->index())
            continue;
        const bool counts = pending.state == PendingRecord::State::Deleted ||
                            std::any_of(properties.begin(), properties.end(),
                                        [&](int property) { return pending.values.count(property) > 0; });
        if (counts)
            ++count;
    }
    return count;
}

// Gives -1 when the store is closed or the query fails, as when a read-only file lacks the
// entity's table.
qint64 KTCatalogStore::storedRecordCount(const QString &entityName)
{
    if (!isOpen())
        return -1;
    const std::optional<QVariant> count =
        m_db->scalar(QStringLiteral("SELECT count(*) FROM %1").arg(quoted(entityName)));
    return count ? count->toLongLong() : -1;
}

// When closed this fails with code 0, which failureOf reports as Other; otherwise a failed
// checkpoint reports the database's own error.
bool KTCatalogStore::checkpoint(KTError *error)
{
    if (!isOpen()) {
        if (error)
            *error = KTError{kCatalogStoreErrorDomain, 0, QStringLiteral("The store is not open."), {}};
        return false;
    }
    if (m_db->checkpoint())
        return true;
    if (error)
        *error = databaseError(QStringLiteral("The store's journal could not be folded into it"));
    return false;
}

// Reads the file's schema, migrates it additively when writing, and fills m_presentTables and
// m_presentColumns, which readAllRecords uses to build its SELECTs. A new file reads as version 0
// with no tables.
bool KTCatalogStore::prepareSchema(Access access, KTError *error)
{
    // The first read is where SQLite finds out that a file is not a database.
    const std::optional<QVariant> version = m_db->scalar(QStringLiteral("PRAGMA user_version"));
    if (!version) {
        if (error)
            *error = databaseError(QStringLiteral("The store could not be read"));
        return false;
    }
    // A higher version is refused for both access modes; an equal or lower one goes on.
    if (version->toInt() > kSchemaVersion) {
        if (error)
            *error = KTError{kCatalogStoreErrorDomain,
                             kNewerSchemaError,
                             QStringLiteral("The store %1 was written by a newer version (schema %2).")
                                 .arg(m_path)
                                 .arg(version->toInt()),
                             {}};
        return false;
    }

    const int entityCount = m_model->entityCount();
    // Sized here so that an early return leaves one slot per entity.
    m_presentColumns.assign(std::size_t(entityCount), {});
    std::vector<QSet<QString>> existing(static_cast<std::size_t>(entityCount));
    for (int e = 0; e < entityCount; ++e) {
        KTSqliteStatement info =
            m_db->prepare(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(m_model->entity(e).name())));
        if (!info.isValid()) {
            if (error)
                *error = databaseError(QStringLiteral("The store could not be read"));
            return false;
        }
        // Column 1 of table_info is the column name. A table that does not exist yields no rows,
        // so an empty set below means the table is absent.
        while (info.step() == KTSqliteStatement::Step::Row)
            existing[std::size_t(e)].insert(info.columnText(1));
    }

    // Up to date only if the version matches and every stored column exists, so a lower version or
    // one missing column starts the migration below.
    bool upToDate = version->toInt() == kSchemaVersion;
    for (int e = 0; upToDate && e < entityCount; ++e)
        for (const KTPropertyDescription &property : m_model->entity(e).properties())
            upToDate =
                upToDate && (!isStoredColumn(property) || existing[std::size_t(e)].contains(property.name));

    if (access == Access::ReadWrite) {
        if (!m_db->scalar(QStringLiteral("PRAGMA journal_mode=WAL"))) {
            if (error)
                *error = databaseError(QStringLiteral("The store could not be set up"));
            return false;
        }
    }
    // All creations, added columns and the version bump share one transaction, so a failure rolls
    // the file back to its old schema; columns not in the model are left alone.
    if (access == Access::ReadWrite && !upToDate) {
        KTSqliteTransaction transaction(*m_db);
        bool ok = transaction.isActive();
        for (int e = 0; ok && e < entityCount; ++e) {
            const KTEntityDescription &entity = m_model->entity(e);
            const QSet<QString> &columns = existing[std::size_t(e)];
            // An empty set means the table is absent, so it is created with every stored column
            // and needs no ALTER.
            if (columns.isEmpty()) {
                QStringList definitions{quoted(kPrimaryKeyColumn) + QStringLiteral(" INTEGER PRIMARY KEY")};
                for (const KTPropertyDescription &property : entity.properties())
                    if (isStoredColumn(property))
                        definitions.append(quoted(property.name) + QLatin1Char(' ') + columnType(property));
                ok = m_db->execute(QStringLiteral("CREATE TABLE %1 (%2)")
                                       .arg(quoted(entity.name()), definitions.join(QStringLiteral(", "))));
                continue;
            }
            // Additive migration: columns of properties added since the file was written.
            for (const KTPropertyDescription &property : entity.properties()) {
                if (ok && isStoredColumn(property) && !columns.contains(property.name))
                    ok = m_db->execute(
                        QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                            .arg(quoted(entity.name()), quoted(property.name), columnType(property)));
            }
        }
        // The version is only raised once every table and column is in place, inside the same
        // transaction.
        if (ok)
            ok = m_db->execute(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
        if (!ok || !transaction.commit()) {
            if (error)
                *error = databaseError(QStringLiteral("The store could not be set up"));
            return false;
        }
    }

    // After a read-write open every table and stored column exists. A read-only open of an older
    // file may lack some, and those properties are then read as missing instead of failing the
    // SELECT.
    m_presentTables.assign(std::size_t(entityCount), false);
    for (int e = 0; e < entityCount; ++e) {
        m_presentTables[std::size_t(e)] = access == Access::ReadWrite || !existing[std::size_t(e)].isEmpty();
        const KTEntityDescription &entity = m_model->entity(e);
        std::vector<bool> &present = m_presentColumns[std::size_t(e)];
        present.assign(entity.properties().size(), false);
        for (const KTPropertyDescription &property : entity.properties())
            present[std::size_t(property.index)] =
                isStoredColumn(property) &&
                (access == Access::ReadWrite || existing[std::size_t(e)].contains(property.name));
    }
    return true;
}

// Fills records entity by entity in key order, dropping NULL values. Rows with a key below 1 are
// held apart and rekeyed once every entity has been read, because links in any entity may point at
// them. On error the records read so far stay in the vector.
bool KTCatalogStore::readAllRecords(std::vector<KTRecordValues> *records, KTError *error)
{
    records->clear();
    // Records whose key the store never gives (below 1), by entity, kept for a new key.
    std::vector<std::vector<KTRecordValues>> damaged(std::size_t(m_model->entityCount()));
    for (int e = 0; e < m_model->entityCount(); ++e) {
        const KTEntityDescription &entity = m_model->entity(e);
        std::vector<const KTPropertyDescription *> columns;
        QStringList names{quoted(kPrimaryKeyColumn)};
        for (const KTPropertyDescription &property : entity.properties()) {
            if (m_presentColumns[std::size_t(e)][std::size_t(property.index)]) {
                columns.push_back(&property);
                names.append(quoted(property.name));
            }
        }
        // The column list is built first, but a table the file lacks is skipped before any SELECT
        // is prepared.
        if (!m_presentTables[std::size_t(e)])
            continue; // a table the file does not have (an older schema) holds no records
        KTSqliteStatement select = m_db->prepare(
            QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                .arg(names.join(QStringLiteral(", ")), quoted(entity.name()), quoted(kPrimaryKeyColumn)));
        if (!select.isValid()) {
            if (error)
                *error = databaseError(QStringLiteral("The store could not be read"));
            return false;
        }
        KTSqliteStatement::Step step;
        while ((step = select.step()) == KTSqliteStatement::Step::Row) {
            const qint64 row = select.columnInt64(0);
            KTRecordValues record{KTObjectID{e, row}, {}};
            record.values.reserve(columns.size());
            for (std::size_t c = 0; c < columns.size(); ++c) {
                QVariant value = readValue(select, int(c) + 1, *columns[c]);
                if (value.isValid())
                    record.values.push_back({columns[c]->index, std::move(value)});
            }
            (row < 1 ? damaged[std::size_t(e)] : *records).push_back(std::move(record));
        }
        // The loop ends on Done or Error, and only Error fails the read.
        if (step == KTSqliteStatement::Step::Error) {
            if (error)
                *error = databaseError(QStringLiteral("The store could not be read"));
            return false;
        }
    }
    rekeyDamagedRecords(std::move(damaged), records);
    return true;
}

// Gives each damaged record a row from KTRowNumbering, started from the rows its entity already
// uses, and queues the change as a delete of the old key and an insert under the new one. Links to
// a rekeyed record are then rewritten everywhere, and the whole set goes into m_pending.
void KTCatalogStore::rekeyDamagedRecords(std::vector<std::vector<KTRecordValues>> damaged,
                                         std::vector<KTRecordValues> *records)
{
    KTChangeSet rekeying;
    std::map<KTObjectID, KTObjectID> newKeys;
    for (std::size_t e = 0; e < damaged.size(); ++e) {
        if (damaged[e].empty())
            continue;
        // The records come in key order, entity by entity.
        std::vector<qint64> rows;
        for (const KTRecordValues &record : *records)
            if (record.objectID.entity == int(e))
                rows.push_back(record.objectID.row);
        KTRowNumbering numbering;
        numbering.restart(rows);
        for (KTRecordValues &record : damaged[e]) {
            const KTObjectID old = record.objectID;
            const std::optional<qint64> row = numbering.next();
            // With no row to give, the record is left out and nothing is queued for it, so its row
            // stays in the file as it is.
            if (!row) {
                qWarning().noquote() << QStringLiteral("Warning: the %1 record with the damaged id %2 in %3 "
                                                       "was not loaded: no id is free.")
                                            .arg(m_model->entity(int(e)).name())
                                            .arg(old.row)
                                            .arg(m_path);
                continue;
            }
            qWarning().noquote() << QStringLiteral("Warning: the %1 record with the damaged id %2 in %3 "
                                                   "takes the id %4.")
                                        .arg(m_model->entity(int(e)).name())
                                        .arg(old.row)
                                        .arg(m_path)
                                        .arg(*row);
            record.objectID.row = *row;
            newKeys.emplace(old, record.objectID);
            // The inserted copy is taken before links are rewritten; the loop below replaces its
            // values if it links to another rekeyed record.
            rekeying.deleted.push_back(old);
            rekeying.inserted.push_back(record);
            records->push_back(std::move(record));
        }
    }
    if (newKeys.empty())
        return;
    // Links to a record with a new key follow it.
    for (KTRecordValues &record : *records) {
        const KTEntityDescription &entity = m_model->entity(record.objectID.entity);
        KTRecordValues links{record.objectID, {}};
        for (KTPropertyValue &value : record.values) {
            if (!entity.property(value.property).isToOne())
                continue;
            const auto found = newKeys.find(value.value.value<KTObjectID>());
            if (found == newKeys.end())
                continue;
            value.value = QVariant::fromValue(found->second);
            links.values.push_back(value);
        }
        if (links.values.empty())
            continue;
        // A record that was itself rekeyed has its queued insert take the rewritten values, since
        // its old copy still holds the old links.
        const auto inserted =
            std::find_if(rekeying.inserted.begin(), rekeying.inserted.end(),
                         [&](const KTRecordValues &r) { return r.objectID == record.objectID; });
        if (inserted != rekeying.inserted.end())
            inserted->values = record.values;
        else
            rekeying.updated.push_back(std::move(links));
    }
    // The file takes the new keys with the next write.
    addChanges(rekeying);
}

// Applies inserts, then updates, then deletes, so a record inserted and deleted in one change set
// ends up deleted or dropped. m_pending holds one entry per object, the latest state of which
// writeTransaction writes.
void KTCatalogStore::addChanges(const KTChangeSet &changes)
{
    using State = PendingRecord::State;
    for (const KTRecordValues &record : changes.inserted) {
        const auto [it, added] = m_pending.try_emplace(record.objectID);
        PendingRecord &pending = it->second;
        // A record deleted and brought back (undo) before a write is in the file.
        pending.mayBeInFile = !added && (pending.state != State::Inserted || pending.mayBeInFile);
        pending.state = State::Inserted;
        // An insert replaces every column, so values from an earlier entry are dropped and
        // properties missing here are written as NULL.
        pending.values.clear();
        for (const KTPropertyValue &value : record.values)
            pending.values[value.property] = value.value;
    }
    for (const KTRecordValues &record : changes.updated) {
        auto it = m_pending.find(record.objectID);
        // Updates to a record queued for deletion are dropped.
        if (it != m_pending.end() && it->second.state == State::Deleted)
            continue;
        // Values merge into any queued entry, so updates to a queued insert become part of that
        // insert.
        PendingRecord &pending = it != m_pending.end() ? it->second : m_pending[record.objectID];
        for (const KTPropertyValue &value : record.values)
            pending.values[value.property] = value.value;
    }
    for (const KTObjectID &id : changes.deleted) {
        auto it = m_pending.find(id);
        // An insert that never reached the file is simply forgotten.
        if (it != m_pending.end() && it->second.state == State::Inserted && !it->second.mayBeInFile) {
            // Never written: there is nothing to delete.
            m_pending.erase(it);
            continue;
        }
        PendingRecord &pending = m_pending[id];
        pending.state = State::Deleted;
        pending.mayBeInFile = false;
        pending.values.clear();
    }
}

// If the write fails, the changes stay queued and the next save writes them together with its own.
bool KTCatalogStore::save(const KTChangeSet &changes, KTError *error)
{
    addChanges(changes);
    return writePendingChanges(error);
}

bool KTCatalogStore::writePendingChanges(KTError *error)
{
    // Nothing queued succeeds even on a closed store.
    if (m_pending.empty())
        return true;
    if (!isOpen()) {
        if (error)
            *error = KTError{kCatalogStoreErrorDomain, 0, QStringLiteral("The store is not open."), {}};
        return false;
    }
    if (!writeTransaction(error))
        return false;
    // The queue is only cleared after a commit, so a failure keeps every change for the next
    // attempt.
    m_pending.clear();
    return true;
}

// Writes every queued entry in one transaction, in m_pending's key order, and rolls everything
// back on the first failure.
bool KTCatalogStore::writeTransaction(KTError *error)
{
    KTSqliteTransaction transaction(*m_db);
    if (!transaction.isActive()) {
        if (error)
            *error = databaseError(QStringLiteral("The store could not be written"));
        return false;
    }
    auto fail = [&](const KTError &failure) {
        if (error)
            *error = failure;
        return false; // the transaction rolls back as it goes out of scope
    };
    // Each statement is reset right after its step so that the cached statement can be bound and
    // run again; each use binds every parameter again.
    auto run = [&](KTSqliteStatement &statement) {
        const bool done = statement.step() == KTSqliteStatement::Step::Done;
        statement.reset();
        return done;
    };

    qsizetype written = 0;
    for (const auto &[id, pending] : m_pending) {
        // The hook receives the number of records written so far; a false answer aborts and rolls
        // back with kInjectedWriteError.
        if (m_writeHook && !m_writeHook(written))
            return fail(KTError{kCatalogStoreErrorDomain,
                                kInjectedWriteError,
                                QStringLiteral("The store %1 could not be written.").arg(m_path),
                                {}});
        const KTEntityDescription &entity = m_model->entity(id.entity);
        const QString table = quoted(entity.name());
        switch (pending.state) {
        case PendingRecord::State::Inserted: {
            // Prepared once per entity and kept until close().
            KTSqliteStatement &insert = m_statements->insert[id.entity];
            if (!insert.isValid()) {
                QStringList names{quoted(kPrimaryKeyColumn)};
                QStringList marks{QStringLiteral("?")};
                for (const KTPropertyDescription &property : entity.properties()) {
                    if (isStoredColumn(property)) {
                        names.append(quoted(property.name));
                        marks.append(QStringLiteral("?"));
                    }
                }
                // OR REPLACE lets an insert overwrite a row that may still be in the file, such as
                // a restored record.
                insert = m_db->prepare(
                    QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
                        .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
            }
            if (!insert.isValid())
                return fail(databaseError(QStringLiteral("The store could not be written")));
            insert.bindInt64(1, id.row);
            int index = 2;
            // The parameters follow the same filtered property order as the column names above,
            // starting after the key at index 1.
            for (const KTPropertyDescription &property : entity.properties()) {
                if (!isStoredColumn(property))
                    continue;
                const auto value = pending.values.find(property.index);
                bindValue(insert, index++, property,
                          value == pending.values.end() ? QVariant() : value->second);
            }
            if (!run(insert))
                return fail(databaseError(QStringLiteral("The store could not be written")));
            break;
        }
        // One UPDATE per queued property, each with its own cached statement; a row that does not
        // exist is left alone without an error.
        case PendingRecord::State::Updated:
            for (const auto &[propertyIndex, value] : pending.values) {
                const KTPropertyDescription &property = entity.property(propertyIndex);
                if (!isStoredColumn(property))
                    continue;
                KTSqliteStatement &update = m_statements->update[{id.entity, propertyIndex}];
                if (!update.isValid())
                    update = m_db->prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                                               .arg(table, quoted(property.name), quoted(kPrimaryKeyColumn)));
                if (!update.isValid())
                    return fail(databaseError(QStringLiteral("The store could not be written")));
                bindValue(update, 1, property, value);
                update.bindInt64(2, id.row);
                if (!run(update))
                    return fail(databaseError(QStringLiteral("The store could not be written")));
            }
            break;
        // Deleting a row that is not in the file is not an error.
        case PendingRecord::State::Deleted: {
            KTSqliteStatement &remove = m_statements->remove[id.entity];
            if (!remove.isValid())
                remove = m_db->prepare(
                    QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(table, quoted(kPrimaryKeyColumn)));
            if (!remove.isValid())
                return fail(databaseError(QStringLiteral("The store could not be written")));
            remove.bindInt64(1, id.row);
            if (!run(remove))
                return fail(databaseError(QStringLiteral("The store could not be written")));
            break;
        }
        }
        ++written;
    }
    // Runs after every statement has succeeded and before the commit.
    if (m_beforeCommit)
        m_beforeCommit();
    if (!transaction.commit())
        return fail(databaseError(QStringLiteral("The store could not be written")));
    return true;
}

// Reads every record from the legacy file read-only, writes them into path plus ".migrating", and
// only then renames that file over path. On any failure the temporary files are removed and path
// is left as it was.
bool KTCatalogStore::migrateStore(const QString &legacyPath, const QString &path,
                                  std::shared_ptr<const KTObjectModel> model, KTError *error)
{
    std::vector<KTRecordValues> records;
    {
        // Scoped so that the legacy store is closed before anything is written.
        KTCatalogStore legacy(model);
        if (!legacy.open(legacyPath, Access::ReadOnly, error) || !legacy.readAllRecords(&records, error))
            return false;
    }

    const QString temporaryPath = path + QStringLiteral(".migrating");
    // Leftovers of an earlier attempt would otherwise be opened as the target.
    removeDatabaseFiles(temporaryPath);
    {
        KTCatalogStore target(model);
        KTChangeSet changes;
        changes.inserted = std::move(records);
        // The records keep their keys, and a new file has no rows, so each one is written as an
        // insert.
        if (!target.open(temporaryPath, Access::ReadWrite, error) || !target.save(changes, error)) {
            target.close();
            removeDatabaseFiles(temporaryPath);
            return false;
        }
        // Leave WAL mode so that the temporary file alone holds everything before it is renamed;
        // the next read-write open switches back.
        if (!target.m_db->scalar(QStringLiteral("PRAGMA journal_mode=DELETE"))) {
            if (error)
                *error = target.databaseError(QStringLiteral("The migrated store could not be finished"));
            target.close();
            removeDatabaseFiles(temporaryPath);
            return false;
        }
    }

    // A journal left by an earlier store at `path` must not be applied to the migrated file.
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    // std::filesystem::rename replaces an existing file at path; a failure is reported as
    // kRenameError with the system's message.
    std::error_code code;
    std::filesystem::rename(QFile::encodeName(temporaryPath).toStdString(),
                            QFile::encodeName(path).toStdString(), code);
    if (code) {
        if (error)
            *error = KTError{kCatalogStoreErrorDomain,
                             kRenameError,
                             QStringLiteral("The migrated store could not be moved to %1: %2")
                                 .arg(path, QString::fromStdString(code.message())),
                             {}};
        removeDatabaseFiles(temporaryPath);
        return false;
    }
    return true;
}
