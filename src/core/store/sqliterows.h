#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

class Store;
struct sqlite3_stmt;

// A query stepped on the SQLite library that Qt's driver itself uses, past
// Qt's SQL layer, for reads of many rows: a value is neither converted to
// UTF-16 nor copied into a QVariant on the way. Every value reads as the same
// value through QSqlQuery would. The statement stays prepared on the store's
// connection for the next query of the same text.
class SqliteRows {
public:
    // Null when the store cannot be read so: a PostgreSQL store, a build
    // without KESTRIX_DIRECT_SQLITE, or a Qt whose SQLite driver carries a
    // SQLite of its own. Throws StoreError when the statement is rejected.
    static std::unique_ptr<SqliteRows> prepare(const Store &store, const char *sql);
    // Puts the statement back, reset, for the next query of its text.
    ~SqliteRows();
    SqliteRows(const SqliteRows &) = delete;
    SqliteRows &operator=(const SqliteRows &) = delete;

    // Binds the placeholders in order, as QSqlQuery::addBindValue().
    void addBindValue(const QString &text);
    void addBindValue(qint64 number);
    // Steps to the next row; false after the last. Throws StoreError when the
    // read breaks off (a damaged store), as Store::exec() does.
    bool next();

    // A column of the current row as QVariant::toString().toUtf8() of the
    // value QSqlQuery gives; valid until the next call on this query.
    QByteArrayView text(int column);
    // As QVariant::toByteArray(): a blob's bytes as they are.
    QByteArrayView bytes(int column);
    // As QVariant::toString().
    QString toString(int column);
    // As QVariant::toInt().
    int toInt(int column);
    // As QVariant::toLongLong().
    qint64 toLongLong(int column);

private:
    struct Kept;
    SqliteRows(sqlite3_stmt *statement, std::weak_ptr<Kept> kept, const char *sql);
    // The value as Qt's SQLite driver makes it.
    QVariant value(int column) const;
    QByteArrayView converted(int column, QByteArray bytes);
    [[noreturn]] void fail(const char *what) const;

    sqlite3_stmt *m_statement;
    std::weak_ptr<Kept> m_kept;
    const char *m_sql;
    int m_bound = 0;
    // Values converted for the current row, one per column.
    std::vector<QByteArray> m_converted;
};
