/*
 * Runs queries through SQLite's C interface on the connection that Qt's driver opened. prepare()
 * takes an idle statement of the same text from a pool kept on the store, or compiles one; the
 * caller then binds the placeholders in order, steps with next() and reads the columns of the
 * current row. The destructor puts the statement back into the pool, which it reaches through a
 * weak pointer because the store may have dropped it by then. Without KESTRIX_DIRECT_SQLITE,
 * prepare() returns null and the other methods are stubs.
 */
#include "core/store/sqliterows.h"

#include "core/common/errors.h"
#include "core/store/store.h"
#include "core/store/storeconnection.h"

#include <QSqlDriver>
#include <QSqlError>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

#ifdef KESTRIX_DIRECT_SQLITE
#include <dlfcn.h>
#include <sqlite3.h>

namespace {

// A driver plugin may carry a SQLite of its own (Qt's own builds do), whose
// connections this program's library must not touch. Its plugin must find
// SQLite where this program does.
bool driverSharesSqlite(const QSqlDriver &driver)
{
    // Worked out once per process, from the first driver asked about; the answer then holds for
    // every later connection.
    static const bool shares = [&driver] {
        Dl_info where;
        // The driver's meta object lies in the library that defines its class, so its address
        // leads to the plugin's file.
        if (!dladdr(driver.metaObject(), &where) || !where.dli_fname)
            return false;
        // RTLD_NOLOAD gives a handle only to a library already loaded, so the test never brings in
        // a second copy.
        void *plugin = dlopen(where.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
        if (!plugin)
            return false;
        void *const theirs = dlsym(plugin, "sqlite3_step");
        dlclose(plugin);
        // Equal addresses mean that both sides call the same library. A plugin that does not
        // export the function gives null, which counts as not shared.
        return theirs && theirs == dlsym(RTLD_DEFAULT, "sqlite3_step");
    }();
    return shares;
}

// ASCII is the same in every encoding; most text in the store is.
bool isAscii(QByteArrayView bytes)
{
    const char *in = bytes.data();
    const char *const end = in + bytes.size();
    std::uint64_t high = 0;
    // Gathers the bits of all bytes, eight at a time, and tests the top bit of each byte once at
    // the end. Eleven bytes make one word and three single bytes. memcpy is used as the text need
    // not be aligned for a 64-bit read.
    for (std::uint64_t word; end - in >= 8; in += 8) {
        std::memcpy(&word, in, sizeof word);
        high |= word;
    }
    for (; in < end; ++in)
        high |= std::uint64_t(static_cast<unsigned char>(*in));
    return (high & 0x8080808080808080) == 0;
}

sqlite3 *connectionOf(const Store &store)
{
    if (store.isPostgres() || !store.isOpen())
        return nullptr;
    const QSqlDriver *driver = store.db().driver();
    if (!driver)
        return nullptr;
    const QVariant handle = driver->handle();
    // The variant is read below as a raw sqlite3 pointer, which is valid only if its type has
    // exactly this name.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0 || !driverSharesSqlite(*driver))
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

} // namespace

// The statements of a connection not in use, by their text.
struct SqliteRows::Kept {
    // Owns its statements, so a copy would finalize them twice. Store::close() drops the pool
    // before it closes the connection.
    Kept() = default;
    Kept(const Kept &) = delete;
    Kept &operator=(const Kept &) = delete;
    ~Kept()
    {
        for (const auto &[sql, statement] : idle)
            sqlite3_finalize(statement);
    }
    std::unordered_map<std::string, sqlite3_stmt *> idle;
};

std::unique_ptr<SqliteRows> SqliteRows::prepare(const Store &store, const char *sql)
{
    sqlite3 *const db = connectionOf(store);
    if (!db)
        return nullptr;
    std::shared_ptr<void> &slot = store.directStatements();
    if (!slot)
        slot = std::make_shared<Kept>();
    const std::shared_ptr<Kept> kept = std::static_pointer_cast<Kept>(slot);
    // A statement in use is taken out of the pool, so a second query of the same text running
    // meanwhile compiles its own and does not disturb the first one's rows.
    if (const auto found = kept->idle.find(sql); found != kept->idle.end()) {
        sqlite3_stmt *const statement = found->second;
        kept->idle.erase(found);
        return std::unique_ptr<SqliteRows>(new SqliteRows(statement, kept, sql));
    }
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        const QSqlError error(QStringLiteral("Unable to execute statement"), QString::fromUtf8(sqlite3_errmsg(db)),
                              QSqlError::StatementError, QString::number(sqlite3_extended_errcode(db)));
        throw StoreError(storeErrorText(error, StoreBackend::Sqlite));
    }
    return std::unique_ptr<SqliteRows>(new SqliteRows(statement, kept, sql));
}

// Only the pointer to the SQL is kept, and the destructor reads it again: the text must outlive
// this object, as a string constant does.
SqliteRows::SqliteRows(sqlite3_stmt *statement, std::weak_ptr<Kept> kept, const char *sql)
    : m_statement(statement), m_kept(std::move(kept)), m_sql(sql), m_converted(size_t(sqlite3_column_count(statement)))
{}

SqliteRows::~SqliteRows()
{
    // A reset statement holds no lock on the store.
    sqlite3_reset(m_statement);
    // A reset keeps the bound values; clearing them stops the next query from inheriting them.
    sqlite3_clear_bindings(m_statement);
    if (const std::shared_ptr<Kept> kept = m_kept.lock()) {
        // Of two statements with the same text, the first one returned stays in the pool;
        // emplace() refuses the second, which is finalized below.
        if (kept->idle.emplace(m_sql, m_statement).second)
            return;
    }
    sqlite3_finalize(m_statement);
}

void SqliteRows::addBindValue(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLite counts placeholders from 1, hence the increment before use. SQLITE_TRANSIENT makes it
    // copy the text, as utf8 is gone when this method returns.
    if (sqlite3_bind_text(m_statement, ++m_bound, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        fail("Unable to bind parameters");
}

void SqliteRows::addBindValue(qint64 number)
{
    if (sqlite3_bind_int64(m_statement, ++m_bound, number) != SQLITE_OK)
        fail("Unable to bind parameters");
}

// Stop at false: another step would run the query again from its first row.
bool SqliteRows::next()
{
    switch (sqlite3_step(m_statement)) {
    case SQLITE_ROW: return true;
    case SQLITE_DONE: return false;
    default: fail("Unable to fetch row");
    }
}

void SqliteRows::fail(const char *what) const
{
    // The message is the connection's latest error, so this must run before any other call on the
    // connection.
    sqlite3 *const db = sqlite3_db_handle(m_statement);
    const QSqlError error(QString::fromLatin1(what), QString::fromUtf8(sqlite3_errmsg(db)), QSqlError::StatementError,
                          QString::number(sqlite3_extended_errcode(db)));
    throw StoreError(storeErrorText(error, StoreBackend::Sqlite));
}

QVariant SqliteRows::value(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(m_statement, column)),
                          sqlite3_column_bytes(m_statement, column));
    case SQLITE_INTEGER: return qint64(sqlite3_column_int64(m_statement, column));
    case SQLITE_FLOAT: return sqlite3_column_double(m_statement, column);
    case SQLITE_NULL: return QVariant(QMetaType::fromType<QString>());
    default:
        // The driver reads text as UTF-16, which SQLite converts itself: bytes
        // that are no UTF-8 come out as SQLite decodes them.
        return QString(static_cast<const QChar *>(sqlite3_column_text16(m_statement, column)),
                       sqlite3_column_bytes16(m_statement, column) / qsizetype(sizeof(QChar)));
    }
}

// Keeps the bytes in the column's own slot, so that the returned view points to memory that
// outlives the call. The next conversion of the same column overwrites it.
QByteArrayView SqliteRows::converted(int column, QByteArray bytes)
{
    QByteArray &slot = m_converted[size_t(column)];
    slot = std::move(bytes);
    return slot;
}

// Gives SQLite's own bytes without a copy where they equal what Qt would produce, and converts
// otherwise. The test for 0xEF also sends harmless characters such as U+FEFF (EF BB BF) the slow
// way, which costs time but does not change the result.
QByteArrayView SqliteRows::text(int column)
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_NULL: return {};
    case SQLITE_TEXT: {
        const QByteArrayView utf8(reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column)),
                                  sqlite3_column_bytes(m_statement, column));
        // SQLite's UTF-16 of valid UTF-8 is the same text, but for U+FFFE and
        // U+FFFF (lead byte 0xEF), which it replaces.
        if (isAscii(utf8) || (utf8.isValidUtf8() && !utf8.contains('\xEF')))
            return utf8;
        break;
    }
    case SQLITE_BLOB: {
        const QByteArrayView blob = bytes(column);
        // A blob that is not valid UTF-8 is decoded through QString: a single byte FF comes out as
        // U+FFFD, the bytes EF BF BD.
        if (blob.isValidUtf8())
            return blob;
        break;
    }
    default: break;
    }
    return converted(column, value(column).toString().toUtf8());
}

QByteArrayView SqliteRows::bytes(int column)
{
    // text() calls this method for blobs only, and this one calls text() for everything else, so
    // the two never call each other in a circle.
    if (sqlite3_column_type(m_statement, column) != SQLITE_BLOB)
        return text(column);
    const char *const data = static_cast<const char *>(sqlite3_column_blob(m_statement, column));
    return QByteArrayView(data, sqlite3_column_bytes(m_statement, column));
}

QString SqliteRows::toString(int column)
{
    if (sqlite3_column_type(m_statement, column) == SQLITE_TEXT) {
        const QByteArrayView utf8 = text(column);
        // ASCII only needs widening, which is cheaper than decoding. For other text, text() has
        // already replaced what SQLite would replace.
        return isAscii(utf8) ? QString::fromLatin1(utf8) : QString::fromUtf8(utf8);
    }
    return value(column).toString();
}

int SqliteRows::toInt(int column)
{
    if (sqlite3_column_type(m_statement, column) == SQLITE_INTEGER) {
        const sqlite3_int64 number = sqlite3_column_int64(m_statement, column);
        // 2147483647 is returned directly; 2147483648 does not fit an int and is left to QVariant,
        // so that the result is the one QSqlQuery would give.
        if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
            return int(number);
    }
    return value(column).toInt();
}

qint64 SqliteRows::toLongLong(int column)
{
    if (sqlite3_column_type(m_statement, column) == SQLITE_INTEGER)
        return sqlite3_column_int64(m_statement, column);
    // Text, floating-point numbers and NULL follow QVariant's rules: the text 42 gives 42, and
    // NULL gives 0.
    return value(column).toLongLong();
}

#else

std::unique_ptr<SqliteRows> SqliteRows::prepare(const Store &, const char *)
{
    // Null sends callers to their QSqlQuery path.
    return nullptr;
}

SqliteRows::~SqliteRows()
{
    // Marks the private fields as used, since nothing else in this build reads them.
    Q_UNUSED(m_statement)
    Q_UNUSED(m_sql)
}
// No object exists in this build to call these methods on; the empty bodies let code that uses the
// class link.
void SqliteRows::addBindValue(const QString &) {}
void SqliteRows::addBindValue(qint64) {}
bool SqliteRows::next()
{
    return false;
}
QByteArrayView SqliteRows::text(int)
{
    return {};
}
QByteArrayView SqliteRows::bytes(int)
{
    return {};
}
QString SqliteRows::toString(int)
{
    return {};
}
int SqliteRows::toInt(int)
{
    return 0;
}
qint64 SqliteRows::toLongLong(int)
{
    return 0;
}

#endif
