#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <functional>

// The connection to kestrix.db. Opens an existing store only: it never creates
// the file or a table. Errors are thrown as StoreError.
class Store {
public:
    Store() = default;
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // Opens the store at path; throws StoreError with the reason on failure
    // (missing file, not a database, a table missing).
    void open(const QString &path);
    void close();
    bool isOpen() const;
    QString path() const { return m_path; }

    QSqlDatabase db() const;
    // A prepared query on this connection; throws when the statement is rejected.
    QSqlQuery prepare(const QString &sql) const;

    // Runs work in one transaction: everything or, on an error, nothing.
    void transaction(const std::function<void()> &work);

    // Executes a prepared query; throws StoreError with the store's message.
    static void exec(QSqlQuery &query);

private:
    QString m_connection;
    QString m_path;
};
