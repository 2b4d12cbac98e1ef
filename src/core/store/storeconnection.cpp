#include "core/store/storeconnection.h"

#include "core/common/errors.h"
#include "core/store/answerwatch.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace {

QString oneLine(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text.simplified();
}

// A file: URI with mode=rw so that SQLite never creates a missing file.
QString fileUri(const QString &path, bool create)
{
    QString encoded = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
    return encoded + (create ? QStringLiteral("?mode=rwc") : QStringLiteral("?mode=rw"));
}

// libpq's words for a server that TLS could not verify or reach, as one
// sentence saying what to do; empty for any other failure.
QString tlsProblem(const StoreAddress &address, const QString &serverText)
{
    const QString shown = address.display();
    const QString sslmode = address.sslMode();
    const auto says = [&serverText](const char *words) {
        return serverText.contains(QLatin1String(words), Qt::CaseInsensitive);
    };
    const QString fix = QStringLiteral(
        "put the certificate of the CA that signed the server's certificate into that file, or name the file "
        "holding it with sslrootcert= in the address");
    if (says("root certificate file") && says("does not exist")) {
        static const QRegularExpression named(QStringLiteral("root certificate file \"([^\"]*)\""));
        const QRegularExpressionMatch match = named.match(serverText);
        return QStringLiteral("The server's certificate of the store %1 could not be verified: there is no file "
                              "%2 to verify it against; %3.")
            .arg(shown, match.hasMatch() ? match.captured(1) : address.rootCertificate(), fix);
    }
    if (says("certificate verify failed") || says("could not read root certificate file"))
        return QStringLiteral("The server's certificate of the store %1 could not be verified against %2; %3.")
            .arg(shown, address.rootCertificate(), fix);
    if (says("does not match host name")) {
        static const QRegularExpression named(QStringLiteral("does not match host name \"([^\"]*)\""));
        const QRegularExpressionMatch match = named.match(serverText);
        return QStringLiteral("The server's certificate of the store %1 is not made out for the host name %2; give "
                              "the server in the address by a name that its certificate holds.")
            .arg(shown, match.hasMatch() ? match.captured(1) : address.host);
    }
    if (says("server does not support SSL"))
        return QStringLiteral("The PostgreSQL server of the store %1 does not offer TLS, which sslmode=%2 asks for; "
                              "turn on ssl on the server, or write sslmode=disable in the address to go without "
                              "encryption.")
            .arg(shown, sslmode);
    return {};
}

} // namespace

QString storeErrorText(const QSqlError &error, StoreBackend backend)
{
    QString text = backend == StoreBackend::Postgres ? error.databaseText() : QString();
    if (backend == StoreBackend::Postgres) {
        // QPSQL adds the SQLSTATE in brackets.
        const qsizetype code = text.lastIndexOf(QLatin1Char('('));
        if (code >= 0 && text.endsWith(QLatin1Char(')')) && text.size() - code <= 8)
            text.truncate(code);
        QStringList lines;
        for (QString line : text.split(QLatin1Char('\n'))) {
            line = line.trimmed();
            // The statement excerpt and its caret.
            if (line.startsWith(QLatin1String("LINE ")) || line == QLatin1String("^") || line.isEmpty())
                continue;
            for (const char *severity : {"ERROR:", "FATAL:", "PANIC:"}) {
                if (line.startsWith(QLatin1String(severity)))
                    line = line.mid(int(qstrlen(severity))).trimmed();
            }
            lines << line;
        }
        text = oneLine(lines.join(QLatin1Char(' ')));
    }
    if (text.isEmpty())
        text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("Unknown store error") : text;
}

QString connectProblem(const StoreAddress &storeAddress, const QSqlError &error, bool *unreachable)
{
    if (unreachable)
        *unreachable = false;
    const QString address = storeAddress.display();
    const QString serverText = oneLine(error.databaseText().trimmed().isEmpty() ? error.text() : error.databaseText());
    if (const QString tls = tlsProblem(storeAddress, serverText); !tls.isEmpty())
        return tls;
    const auto says = [&serverText](const char *words) {
        return serverText.contains(QLatin1String(words), Qt::CaseInsensitive);
    };
    QString cause;
    if (says("password authentication failed") || says("no password supplied") || says("authentication failed")
        || says("no pg_hba.conf entry"))
        cause = QStringLiteral("The PostgreSQL server refused the login to the store %1 (see the role, and its "
                               "password in ~/.pgpass)");
    else if (says("could not translate host name"))
        cause = QStringLiteral("The host of the store %1 is not known");
    else if (says("database") && says("does not exist"))
        cause = QStringLiteral("The database of the store %1 does not exist");
    else if (says("Connection refused") || says("timeout expired") || says("could not connect")
             || says("No route to host") || says("Network is unreachable") || says("No such file or directory")
             || says("server closed the connection") || says("the database system is")) {
        cause = QStringLiteral("The PostgreSQL server of the store %1 cannot be reached");
        if (unreachable)
            *unreachable = true;
    } else {
        cause = QStringLiteral("The store %1 cannot be opened");
    }
    return cause.arg(address) + QStringLiteral(": ") + serverText;
}

QString configureConnection(const QSqlDatabase &db, StoreBackend backend, int busyMs)
{
    QSqlQuery query(db);
    if (backend == StoreBackend::Postgres) {
        // A lock held by another host's transaction is waited for as long as
        // SQLite waits for a busy file. Writes rely on each statement reading
        // the tables anew, after the locks the statements before it took,
        // whatever isolation the site made its default.
        for (const QString &sql : {QStringLiteral("SET lock_timeout = %1").arg(busyMs),
                                   QStringLiteral("SET default_transaction_isolation TO 'read committed'")}) {
            if (!query.exec(sql))
                return storeErrorText(query.lastError(), backend);
        }
        return {};
    }
    // A rollback journal rather than WAL: it works on every local file system
    // and needs no shared-memory file beside the store, which the window and
    // kestrix-run both open. synchronous=FULL syncs the journal and the store at
    // every commit, so a stored log survives a power cut, not only a crash.
    for (const char *sql : {"PRAGMA journal_mode=DELETE", "PRAGMA synchronous=FULL"}) {
        if (!query.exec(QLatin1String(sql)))
            return storeErrorText(query.lastError(), backend);
    }
    return {};
}

QSqlDatabase connectStore(const StoreAddress &address, const QString &connection, bool create, int busyMs)
{
    const QString shown = address.display();
    if (!address.isPostgres()) {
        const QFileInfo info(address.path);
        if (!create && (!info.exists() || !info.isFile()))
            throw StoreError(QStringLiteral("The store %1 does not exist.").arg(address.path));
        QString problem;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(fileUri(address.path, create));
            // A long check's log must not be lost because another program (the
            // window, a second kestrix-run, a retention run) holds the store for
            // a while: SQLite retries until the timeout.
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyMs));
            QString verb = QStringLiteral("opened");
            if (!db.open()) {
                problem = storeErrorText(db.lastError(), StoreBackend::Sqlite);
            } else {
                // Reading the catalogue tells a database from any other file.
                QSqlQuery catalogue(db);
                if (!catalogue.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
                    problem = storeErrorText(catalogue.lastError(), StoreBackend::Sqlite);
                    verb = QStringLiteral("read");
                } else {
                    problem = configureConnection(db, StoreBackend::Sqlite, busyMs);
                }
            }
            if (!problem.isEmpty())
                problem = QStringLiteral("The store %1 cannot be %2: %3").arg(shown, verb, problem);
        }
        if (!problem.isEmpty()) {
            disconnectStore(connection);
            throw StoreError(problem);
        }
        return QSqlDatabase::database(connection, false);
    }

    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        throw StoreError(QStringLiteral("The store %1 is a PostgreSQL database, and Qt's PostgreSQL driver (QPSQL) is "
                                        "not installed (on Debian: libqt6sql6-psql).")
                             .arg(shown));
    QString problem;
    bool unreachable = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        db.setHostName(address.host);
        db.setPort(address.port);
        db.setUserName(address.user);
        db.setDatabaseName(address.database);
        db.setConnectOptions(address.connectOptions());
        if (!db.open()) {
            problem = connectProblem(address, db.lastError(), &unreachable);
        } else {
            // A server that took the connection and then hangs must not hold
            // the opening for good.
            const StatementWatch watch(db, Store::answerLimitFor(busyMs));
            // The store's SQL needs PostgreSQL 12 (identity columns, EXECUTE
            // FUNCTION in triggers, MATERIALIZED); a store's text is UTF-8.
            QSqlQuery about(db);
            if (!about.exec(QStringLiteral("SELECT current_setting('server_version_num')::integer, "
                                           "current_setting('server_version'), current_setting('server_encoding')"))
                || !about.next())
                problem = QStringLiteral("The store %1 cannot be read: %2")
                              .arg(shown, storeErrorText(about.lastError(), StoreBackend::Postgres));
            else if (about.value(0).toInt() < 120000)
                problem = QStringLiteral("The PostgreSQL server of the store %1 is version %2; Kestrix needs version "
                                         "12 or later.")
                              .arg(shown, about.value(1).toString());
            else if (about.value(2).toString() != QLatin1String("UTF8"))
                problem = QStringLiteral("The database of the store %1 keeps its text in %2; a Kestrix store needs "
                                         "UTF8 (CREATE DATABASE ... ENCODING 'UTF8').")
                              .arg(shown, about.value(2).toString());
            else if (const QString set = configureConnection(db, StoreBackend::Postgres, busyMs); !set.isEmpty())
                problem = QStringLiteral("The store %1 cannot be opened: %2").arg(shown, set);
            if (watch.cut()) {
                problem = QStringLiteral("The PostgreSQL server of the store %1 cannot be reached: it took the "
                                         "connection and then did not answer.")
                              .arg(shown);
                unreachable = true;
            }
        }
    }
    if (!problem.isEmpty()) {
        disconnectStore(connection);
        if (unreachable)
            throw StoreUnreachableError(problem);
        throw StoreError(problem);
    }
    return QSqlDatabase::database(connection, false);
}

ConnectionProtection connectionProtection(const QSqlDatabase &db, const StoreAddress &address)
{
    ConnectionProtection protection;
    protection.local = address.isLocal();
    protection.sslmode = address.sslMode();
    // libpq never encrypts a socket whatever sslmode says, and prefer and
    // allow may go either way: the server knows.
    QSqlQuery query(db);
    const bool encrypted =
        query.exec(QStringLiteral("SELECT coalesce((SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()), false)"))
        && query.next() && query.value(0).toBool();
    if (encrypted)
        protection.level = protection.sslmode == QLatin1String("verify-full") ? ConnectionProtection::Level::Verified
                                                                              : ConnectionProtection::Level::Unverified;
    return protection;
}

void disconnectStore(const QString &connection)
{
    {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

QStringList postgresSchemaTables(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT current_schema() IS NULL")) || !query.next())
        throw StoreError(storeErrorText(query.lastError(), StoreBackend::Postgres));
    if (query.value(0).toBool())
        throw StoreError(QStringLiteral("The database has no schema to hold a store: none of its search_path exists."));
    QStringList tables;
    if (!query.exec(QStringLiteral("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                                   "WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'p', 'v', 'm', 'f') "
                                   "ORDER BY c.relname")))
        throw StoreError(storeErrorText(query.lastError(), StoreBackend::Postgres));
    while (query.next())
        tables << query.value(0).toString();
    return tables;
}
