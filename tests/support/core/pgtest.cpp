#include "support/core/pgtest.h"

#include <QFile>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <cstdio>
#include <cstdlib>

namespace {

struct Server {
    QString host;
    int port = 0;
    QString user;
    QString ca;
    QString otherCa;
    QString name;
    QString problem;
    QString skip;
};

const Server &server()
{
    static const Server found = [] {
        Server s;
        const QString file = qEnvironmentVariable("KESTRIX_TEST_PGSERVER");
        if (file.isEmpty()) {
            s.problem = QStringLiteral("KESTRIX_TEST_PGSERVER names no server file (run the tests through ctest, "
                                       "whose fixture pg_server_start starts the server)");
            return s;
        }
        QFile env(file);
        if (!env.open(QIODevice::ReadOnly)) {
            s.problem = QStringLiteral("the PostgreSQL test server did not start: %1 is missing (see the output of "
                                       "the test pg_server_start)")
                            .arg(file);
            return s;
        }
        QHash<QString, QString> values;
        for (const QByteArray &line : env.readAll().split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)).trimmed());
        }
        if (values.contains(QStringLiteral("KESTRIX_TEST_PGSKIP"))) {
            s.skip = values.value(QStringLiteral("KESTRIX_TEST_PGSKIP"));
            s.problem = s.skip;
            return s;
        }
        if (values.contains(QStringLiteral("KESTRIX_TEST_PGERROR"))) {
            s.problem = QStringLiteral("the PostgreSQL test server did not start: ")
                        + values.value(QStringLiteral("KESTRIX_TEST_PGERROR"));
            return s;
        }
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
            s.problem = QStringLiteral("Qt's PostgreSQL driver QPSQL is not installed (Debian: libqt6sql6-psql)");
            return s;
        }
        s.host = values.value(QStringLiteral("KESTRIX_TEST_PGHOST"));
        s.port = values.value(QStringLiteral("KESTRIX_TEST_PGPORT")).toInt();
        s.user = values.value(QStringLiteral("KESTRIX_TEST_PGUSER"));
        s.ca = values.value(QStringLiteral("KESTRIX_TEST_PGCA"));
        s.otherCa = values.value(QStringLiteral("KESTRIX_TEST_PGOTHERCA"));
        s.name = values.value(QStringLiteral("KESTRIX_TEST_PGNAME"));
        // libpq reads the password from here, in this program and its children.
        qputenv("PGPASSFILE", values.value(QStringLiteral("KESTRIX_TEST_PGPASSFILE")).toLocal8Bit());
        return s;
    }();
    return found;
}

const Server &requireServer()
{
    const Server &s = server();
    if (!s.skip.isEmpty()) {
        // ctest shows the run as skipped (SKIP_RETURN_CODE), with the reason.
        std::fprintf(stderr, "SKIP: PostgreSQL store tests: %s\n", qPrintable(s.skip));
        std::exit(PgTest::SkipExitCode);
    }
    if (!s.problem.isEmpty())
        qFatal("PostgreSQL store tests: %s", qPrintable(s.problem));
    return s;
}

template <typename Work>
void withAdmin(const QString &database, Work work)
{
    const Server &s = requireServer();
    const QString name = QStringLiteral("pgtest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(s.host);
        db.setPort(s.port);
        db.setUserName(s.user);
        db.setDatabaseName(database);
        db.setConnectOptions(QStringLiteral("sslmode=verify-full;sslrootcert='%1'").arg(s.ca));
        if (!db.open())
            qFatal("cannot connect to the PostgreSQL test server: %s", qPrintable(db.lastError().text()));
        work(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

namespace PgTest {

bool isBackend()
{
    return qEnvironmentVariable("KESTRIX_TEST_BACKEND") == QLatin1String("postgresql");
}

QString unavailable()
{
    return server().problem;
}

QString skipReason()
{
    return server().skip;
}

QString address(const QString &database, const QString &user)
{
    const Server &s = requireServer();
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    url.setUserName(user.isEmpty() ? s.user : user);
    url.setHost(s.host);
    url.setPort(s.port);
    url.setPath(QLatin1Char('/') + database);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("sslmode"), QStringLiteral("verify-full"));
    query.addQueryItem(QStringLiteral("sslrootcert"), s.ca);
    url.setQuery(query);
    return url.toString();
}

QString caFile()
{
    return requireServer().ca;
}

QString otherCaFile()
{
    return requireServer().otherCa;
}

QString addressByName(const QString &database, const QString &query, const QString &name)
{
    const Server &s = requireServer();
    return QStringLiteral("postgresql://%1@%2:%3/%4?hostaddr=%5%6")
        .arg(s.user, name.isEmpty() ? s.name : name)
        .arg(s.port)
        .arg(database, s.host, query.isEmpty() ? QString() : QLatin1Char('&') + query);
}

void adminExec(const QString &sql, const QString &database)
{
    withAdmin(database, [&sql](QSqlDatabase &db) {
        QSqlQuery query(db);
        if (!query.exec(sql))
            qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
    });
}

QString createDatabase()
{
    const QString name = QStringLiteral("kt_") + QUuid::createUuid().toString(QUuid::Id128);
    adminExec(QStringLiteral("CREATE DATABASE %1").arg(name));
    return address(name);
}

void dropDatabase(const QString &address)
{
    const QString name = QUrl(address).path().mid(1);
    adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
}

} // namespace PgTest
