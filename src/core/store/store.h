#pragma once

#include "core/store/schemaplan.h"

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
    // (missing file, not a database, a table missing, written by a newer
    // program). An older store is first upgraded in one transaction, after a
    // copy of it was kept beside it as <path>.v<N>.bak.
    void open(const QString &path, const SchemaPlan &plan = SchemaPlan::current());
    // How long a statement waits for another program's lock on the store
    // before it fails, retrying meanwhile. Applies from the next open, and at
    // once to an open store.
    static constexpr int DefaultBusyTimeoutMs = 60000;
    void setBusyTimeout(int ms);
    int busyTimeout() const { return m_busyTimeoutMs; }
    void close();
    bool isOpen() const;
    QString path() const { return m_path; }

    QSqlDatabase db() const;
    // A prepared query on this connection; throws when the statement is rejected.
    QSqlQuery prepare(const QString &sql) const;

    // Runs work in one transaction: everything or, on an error, nothing.
    // Takes the write lock first; inside another transaction, work joins it.
    void transaction(const std::function<void()> &work) const;
    // The same for work that processes events meanwhile, so that other code
    // (a run storing its log) may write through this connection inside the
    // transaction. On an error undo takes back what work did, and the rest is
    // committed; only when that fails is everything rolled back.
    void transaction(const std::function<void()> &work, const std::function<void()> &undo) const;

    // Executes a prepared query; throws StoreError with the store's message.
    static void exec(QSqlQuery &query);

    // The version the open store has (PRAGMA user_version).
    int version() const;

private:
    void upgrade(const SchemaPlan &plan);
    void execText(const QString &sql) const;

    QString m_connection;
    mutable int m_transactionDepth = 0;
    QString m_path;
    int m_busyTimeoutMs = DefaultBusyTimeoutMs;
};
