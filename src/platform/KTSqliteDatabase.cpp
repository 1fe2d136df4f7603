/*
 * Wraps SQLite's C API in three pieces: a connection that opens one file in one of five modes and
 * keeps the last error code and message, a move-only prepared statement that binds, steps and
 * reads columns, and a guard that rolls a transaction back unless it was committed. A statement
 * holds a raw pointer to the connection that prepared it and reports step failures there through
 * recordError(), so the connection must outlive every statement it made. Failures return false, an
 * invalid statement or nullopt, and never throw.
 */
#include "KTSqliteDatabase.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

#include <utility>

KTSqliteStatement::KTSqliteStatement(KTSqliteDatabase *database, sqlite3_stmt *statement)
    : m_database(database), m_statement(statement)
{
}

KTSqliteStatement::~KTSqliteStatement()
{
    // sqlite3_finalize() of a null pointer is a no-op, so default-built and moved-from statements
    // destroy without effect.
    sqlite3_finalize(m_statement);
}

KTSqliteStatement::KTSqliteStatement(KTSqliteStatement &&other) noexcept
    : m_database(std::exchange(other.m_database, nullptr)), m_statement(std::exchange(other.m_statement, nullptr))
{
}

KTSqliteStatement &KTSqliteStatement::operator=(KTSqliteStatement &&other) noexcept
{
    // Without this guard a self-move would finalise the statement and then keep its freed pointer.
    if (this != &other) {
        sqlite3_finalize(m_statement);
        m_database = std::exchange(other.m_database, nullptr);
        m_statement = std::exchange(other.m_statement, nullptr);
    }
    return *this;
}

bool KTSqliteStatement::bind(int index, const QVariant &value)
{
    // Invalid or null variants bind SQL NULL before any type dispatch.
    if (!value.isValid() || value.isNull())
        return bindNull(index);
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
        // Bool and every integer kind widen to 64 bits, so true binds 1.
        return bindInt64(index, value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return bindDouble(index, value.toDouble());
    case QMetaType::QByteArray:
        return bindBlob(index, value.toByteArray());
    default:
        // Every other type goes through toString(); a type with no string conversion binds empty
        // text.
        return bindText(index, value.toString());
    }
}

bool KTSqliteStatement::bindNull(int index)
{
    return sqlite3_bind_null(m_statement, index) == SQLITE_OK;
}

bool KTSqliteStatement::bindInt64(int index, qint64 value)
{
    return sqlite3_bind_int64(m_statement, index, value) == SQLITE_OK;
}

bool KTSqliteStatement::bindDouble(int index, double value)
{
    return sqlite3_bind_double(m_statement, index, value) == SQLITE_OK;
}

bool KTSqliteStatement::bindText(int index, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes now, which is needed because utf8 is freed when
    // this returns.
    return sqlite3_bind_text64(m_statement, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                               SQLITE_UTF8) == SQLITE_OK;
}

bool KTSqliteStatement::bindBlob(int index, const QByteArray &value)
{
    // An empty QByteArray may have a null data pointer, which SQLite would store as NULL.
    static const char kEmpty = 0;
    const char *data = value.isEmpty() ? &kEmpty : value.constData();
    return sqlite3_bind_blob64(m_statement, index, data, sqlite3_uint64(value.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

KTSqliteStatement::Step KTSqliteStatement::step()
{
    // A default or failed-prepare statement reports Error without recording anything, so
    // lastError() keeps what prepare() left.
    if (!m_statement)
        return Step::Error;
    const int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return Step::Row;
    if (code == SQLITE_DONE)
        return Step::Done;
    // Only codes other than ROW and DONE get here; the message is read from the connection.
    m_database->recordError(code);
    return Step::Error;
}

void KTSqliteStatement::reset()
{
    // Reset alone keeps the old bound values; clearing them as well makes every parameter NULL
    // until it is bound again.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

int KTSqliteStatement::columnCount() const
{
    return sqlite3_column_count(m_statement);
}

bool KTSqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

qint64 KTSqliteStatement::columnInt64(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double KTSqliteStatement::columnDouble(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

QString KTSqliteStatement::columnText(int column) const
{
    // A NULL column gives a null pointer and so a null QString; sizes are read after the text so
    // they count its UTF-8 bytes.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    if (!text)
        return {};
    return QString::fromUtf8(text, sqlite3_column_bytes(m_statement, column));
}

QByteArray KTSqliteStatement::columnBlob(int column) const
{
    const void *blob = sqlite3_column_blob(m_statement, column);
    const int size = sqlite3_column_bytes(m_statement, column);
    // An empty blob also yields a null pointer, giving an empty QByteArray.
    return blob ? QByteArray(static_cast<const char *>(blob), size) : QByteArray();
}

QVariant KTSqliteStatement::columnValue(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return columnInt64(column);
    case SQLITE_FLOAT:
        return columnDouble(column);
    case SQLITE_TEXT:
        return columnText(column);
    case SQLITE_BLOB:
        return columnBlob(column);
    default:
        return {};
    }
}

KTSqliteDatabase::KTSqliteDatabase() = default;

KTSqliteDatabase::~KTSqliteDatabase()
{
    close();
}

bool KTSqliteDatabase::open(const QString &path, Mode mode, int busyTimeoutMs)
{
    // Closing first means a failed open leaves the object closed rather than on the old file.
    close();
    // No per-connection mutex: the one-thread-at-a-time rule is left to the owner.
    int flags = SQLITE_OPEN_NOMUTEX;
    QByteArray name = QFile::encodeName(path);
    switch (mode) {
    case Mode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    case Mode::ReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case Mode::ReadWriteCreate:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    case Mode::Query:
        // Writability is judged once, at open; a missing file counts as not writable, and without
        // CREATE the open then fails.
        flags |= QFileInfo(path).isWritable() ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
        break;
    case Mode::Snapshot:
        // Only a URI file name takes the immutable parameter.
        flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
        name = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded() + "?immutable=1";
        break;
    }
    sqlite3 *db = nullptr;
    const int code = sqlite3_open_v2(name.constData(), &db, flags, nullptr);
    if (code != SQLITE_OK) {
        m_lastErrorCode = code;
        // A failed open usually still hands back a handle carrying the message; otherwise the
        // code's generic text is used. Closing a null handle does nothing.
        m_lastError = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code));
        sqlite3_close(db);
        return false;
    }
    m_db = db;
    m_path = path;
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
    // Codes become extended, e.g. 517 for a busy snapshot, which is why lastErrorIsBusy() masks
    // them.
    sqlite3_extended_result_codes(m_db, 1);
    // Only a read-write open needs query_only; a read-only one already refuses writes.
    if (mode == Mode::Query && (flags & SQLITE_OPEN_READWRITE) &&
        !execute(QStringLiteral("PRAGMA query_only = ON"))) {
        const QString error = m_lastError;
        const int errorCode = m_lastErrorCode;
        close();
        m_lastError = error;
        m_lastErrorCode = errorCode;
        return false;
    }
    return true;
}

void KTSqliteDatabase::close()
{
    if (m_db) {
        // close_v2 defers freeing the handle until the last unfinalised statement is finalised.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_path.clear();
}

void KTSqliteDatabase::recordError(int code)
{
    m_lastErrorCode = code;
    m_lastError = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(code));
}

KTSqliteStatement KTSqliteDatabase::prepare(const QString &sql)
{
    if (!m_db) {
        m_lastErrorCode = SQLITE_MISUSE;
        m_lastError = QStringLiteral("database is not open");
        return {};
    }
    sqlite3_stmt *statement = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    // Only the first statement is prepared; the rest of the text is ignored. Empty or comment-only
    // SQL succeeds with a null statement, giving an invalid statement and no recorded error.
    const int code = sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &statement, nullptr);
    if (code != SQLITE_OK) {
        recordError(code);
        sqlite3_finalize(statement);
        return {};
    }
    return KTSqliteStatement(this, statement);
}

bool KTSqliteDatabase::execute(const QString &sql)
{
    if (!m_db) {
        m_lastErrorCode = SQLITE_MISUSE;
        m_lastError = QStringLiteral("database is not open");
        return false;
    }
    char *message = nullptr;
    // Statements run in order until one fails; those before it stay applied. The message is
    // allocated by SQLite and must go back through sqlite3_free().
    const int code = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        m_lastErrorCode = code;
        m_lastError = message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errstr(code));
        sqlite3_free(message);
        return false;
    }
    return true;
}

std::optional<QVariant> KTSqliteDatabase::scalar(const QString &sql)
{
    KTSqliteStatement statement = prepare(sql);
    // No row or a failure gives nullopt; a NULL value gives an engaged optional holding an invalid
    // QVariant.
    if (!statement.isValid() || statement.step() != KTSqliteStatement::Step::Row)
        return std::nullopt;
    return statement.columnValue(0);
}

bool KTSqliteDatabase::beginTransaction()
{
    // IMMEDIATE takes the write lock at once, so a competing writer shows up here, after the busy
    // timeout, not at the first write.
    return execute(QStringLiteral("BEGIN IMMEDIATE"));
}

bool KTSqliteDatabase::commit()
{
    return execute(QStringLiteral("COMMIT"));
}

bool KTSqliteDatabase::rollback()
{
    return execute(QStringLiteral("ROLLBACK"));
}

bool KTSqliteDatabase::checkpoint()
{
    if (!m_db) {
        m_lastErrorCode = SQLITE_MISUSE;
        m_lastError = QStringLiteral("database is not open");
        return false;
    }
    int logFrames = 0;
    int copiedFrames = 0;
    // The frame counts are not used; a database not in WAL mode returns SQLITE_OK.
    const int code =
        sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copiedFrames);
    if (code != SQLITE_OK) {
        recordError(code);
        return false;
    }
    return true;
}

bool KTSqliteDatabase::quickCheck()
{
    // The argument limits the check to one finding row.
    KTSqliteStatement check = prepare(QStringLiteral("PRAGMA quick_check(1)"));
    if (!check.isValid())
        return false;
    const KTSqliteStatement::Step step = check.step();
    if (step == KTSqliteStatement::Step::Error)
        return false;
    // A check that ends with no row leaves the finding empty and falls to the "no answer" message.
    const QString finding = step == KTSqliteStatement::Step::Row ? check.columnText(0) : QString();
    if (finding == QLatin1String("ok"))
        return true;
    m_lastErrorCode = SQLITE_CORRUPT;
    m_lastError = finding.isEmpty() ? QStringLiteral("the check gave no answer") : finding;
    return false;
}

bool KTSqliteDatabase::isReadOnly() const
{
    // -1 means "main" is not attached; only 1 counts as read-only.
    return m_db && sqlite3_db_readonly(m_db, "main") == 1;
}

qint64 KTSqliteDatabase::lastInsertRowId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

bool KTSqliteDatabase::lastErrorIsBusy() const
{
    // The low byte is the primary code: 517 & 0xff = 5, SQLITE_BUSY.
    const int primary = m_lastErrorCode & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

int KTSqliteDatabase::changes() const
{
    return m_db ? sqlite3_changes(m_db) : 0;
}

KTSqliteTransaction::KTSqliteTransaction(KTSqliteDatabase &database) : m_database(database)
{
    // A failed begin leaves the guard inactive, so the destructor rolls nothing back and commit()
    // returns false.
    m_active = m_database.beginTransaction();
}

KTSqliteTransaction::~KTSqliteTransaction()
{
    if (m_active)
        m_database.rollback();
}

bool KTSqliteTransaction::commit()
{
    if (!m_active)
        return false;
    // A failed commit keeps the guard active, so its destructor still rolls back.
    if (!m_database.commit())
        return false;
    m_active = false;
    return true;
}
