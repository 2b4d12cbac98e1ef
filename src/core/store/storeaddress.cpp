#include "core/store/storeaddress.h"

#include "core/common/errors.h"
#include "core/common/paths.h"

#include <QDir>
#include <QUrl>
#include <QUrlQuery>

namespace {
// A server that does not answer must not hold the window at start for the
// minutes a TCP connect may take.
constexpr int DefaultConnectTimeoutSeconds = 10;
// A connection whose server went away without a word (a failover, a cable, a
// firewall dropping its state) is found dead within about a minute, idle or
// not, instead of the hours the system's defaults take.
const std::pair<const char *, const char *> DefaultKeepalives[] = {
    {"keepalives", "1"},       {"keepalives_idle", "30"},     {"keepalives_interval", "10"},
    {"keepalives_count", "3"}, {"tcp_user_timeout", "60000"},
};

[[noreturn]] void malformed(QString why)
{
    // QUrl's errors repeat the whole address after this.
    if (const qsizetype source = why.indexOf(QLatin1String("; source was")); source >= 0)
        why.truncate(source);
    throw StoreError(QStringLiteral("The store address is not a valid PostgreSQL address "
                                    "(postgresql://user@host:port/dbname): %1.")
                         .arg(why));
}

[[noreturn]] void holdsPassword()
{
    throw StoreError(QStringLiteral(
        "The store address holds a password, which Kestrix never keeps in its settings: give the address without "
        "it, and the password in ~/.pgpass (or the file named by PGPASSFILE, or PGPASSWORD)."));
}

// The part before '@' of the address's authority, read by hand: a password
// must be found even in an address that QUrl rejects.
QString userInfo(const QString &text)
{
    const qsizetype start = text.indexOf(QLatin1String("://")) + 3;
    qsizetype end = start;
    while (end < text.size() && text.at(end) != QLatin1Char('/') && text.at(end) != QLatin1Char('?')
           && text.at(end) != QLatin1Char('#'))
        ++end;
    const QString authority = text.mid(start, end - start);
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    // libpq decodes it, so "user%3Asecret" is a password too.
    return at < 0 ? QString() : QUrl::fromPercentEncoding(authority.left(at).toUtf8());
}

bool isPasswordParameter(const QString &name)
{
    const QString key = name.trimmed().toLower();
    return key == QLatin1String("password") || key == QLatin1String("sslpassword");
}

// The parameter names after the '?', decoded and read by hand for the same reason.
bool queryHoldsPassword(const QString &text)
{
    const qsizetype question = text.indexOf(QLatin1Char('?'));
    if (question < 0)
        return false;
    for (const QString &item : text.mid(question + 1).section(QLatin1Char('#'), 0, 0).split(QLatin1Char('&'))) {
        if (isPasswordParameter(QUrl::fromPercentEncoding(item.section(QLatin1Char('='), 0, 0).toUtf8())))
            return true;
    }
    return false;
}

// One host or address of a libpq host list: a socket folder (or Linux's
// abstract socket), localhost, or an address of 127.0.0.0/8 or ::1.
bool isLoopback(const QString &host)
{
    const QString name = host.trimmed().toLower();
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('@'))
        || name == QLatin1String("localhost") || name == QLatin1String("::1"))
        return true;
    const QStringList parts = name.split(QLatin1Char('.'));
    if (parts.size() != 4 || parts.first() != QLatin1String("127"))
        return false;
    for (const QString &part : parts) {
        bool number = false;
        const int value = part.toInt(&number);
        if (!number || value < 0 || value > 255)
            return false;
    }
    return true;
}

bool allLoopback(const QString &list)
{
    for (const QString &host : list.split(QLatin1Char(','))) {
        if (!isLoopback(host))
            return false;
    }
    return true;
}

QString quoted(const QString &value)
{
    QString text = value;
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}
} // namespace

bool StoreAddress::isPostgres(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
           || trimmed.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

StoreAddress StoreAddress::parse(const QString &text)
{
    StoreAddress address;
    if (!isPostgres(text)) {
        address.path = text;
        return address;
    }
    address.kind = Kind::Postgres;
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    // A password must not appear in a message, so it is looked for before
    // anything else is said about the address.
    if (!url.password().isEmpty() || userInfo(text.trimmed()).contains(QLatin1Char(':'))
        || queryHoldsPassword(text.trimmed()))
        holdsPassword();
    if (!url.isValid())
        malformed(url.errorString());
    address.host = url.host(QUrl::FullyDecoded);
    address.port = url.port();
    address.user = url.userName(QUrl::FullyDecoded);
    QString database = url.path(QUrl::FullyDecoded);
    if (database.startsWith(QLatin1Char('/')))
        database.remove(0, 1);
    if (database.isEmpty() || database.contains(QLatin1Char('/')))
        malformed(QStringLiteral("it names no database after the host"));
    address.database = database;
    if (!url.fragment().isEmpty())
        malformed(QStringLiteral("it ends in a #fragment"));
    const QUrlQuery query(url);
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        const QString name = key.trimmed().toLower();
        if (isPasswordParameter(name))
            holdsPassword();
        if (name.isEmpty())
            malformed(QStringLiteral("a parameter has no name"));
        for (const QChar c : name) {
            if (!(c.isLetterOrNumber() || c == QLatin1Char('_')))
                malformed(QStringLiteral("the parameter name \"%1\" is not one of libpq's").arg(key));
        }
        // QPSQL passes its options to libpq joined by ';'.
        if (value.contains(QLatin1Char(';')))
            malformed(QStringLiteral("the value of %1 holds a ';'").arg(name));
        if (name == QLatin1String("host") || name == QLatin1String("port") || name == QLatin1String("user")
            || name == QLatin1String("dbname")) {
            malformed(QStringLiteral("%1 belongs in the address itself, not after the '?'").arg(name));
        }
        address.parameters.append({name, value});
    }
    return address;
}

QString StoreAddress::display() const
{
    if (kind == Kind::Sqlite)
        return path;
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    url.setUserName(user);
    url.setHost(host);
    url.setPort(port);
    url.setPath(QLatin1Char('/') + database);
    QUrlQuery query;
    for (const auto &[key, value] : parameters)
        query.addQueryItem(key, value);
    url.setQuery(query);
    QString shown = url.toString(QUrl::PrettyDecoded);
    // QUrl leaves out an empty authority; libpq's form keeps the slashes.
    if (host.isEmpty() && !shown.startsWith(QLatin1String("postgresql://")))
        shown.replace(0, int(QStringLiteral("postgresql:").size()), QStringLiteral("postgresql://"));
    return shown;
}

QString StoreAddress::connectOptions() const
{
    QStringList options;
    bool timeout = false;
    for (const auto &[key, value] : parameters) {
        options << key + QLatin1Char('=') + quoted(value);
        timeout = timeout || key == QLatin1String("connect_timeout");
    }
    if (!timeout)
        options << QStringLiteral("connect_timeout=%1").arg(DefaultConnectTimeoutSeconds);
    for (const auto &[key, value] : DefaultKeepalives) {
        if (parameter(QLatin1String(key)).isEmpty())
            options << QLatin1String(key) + QLatin1Char('=') + QLatin1String(value);
    }
    if (parameter(QStringLiteral("sslmode")).isEmpty())
        options << QStringLiteral("sslmode=") + sslMode();
    return options.join(QLatin1Char(';'));
}

QString StoreAddress::parameter(const QString &name) const
{
    for (const auto &[key, value] : parameters) {
        if (key == name)
            return value;
    }
    return {};
}

bool StoreAddress::isLocal() const
{
    // What libpq falls back on for what the address leaves out. A service
    // file may name any host, so it counts as elsewhere.
    const auto given = [this](const char *name, const char *variable) {
        const QString value = parameter(QLatin1String(name));
        return value.isEmpty() ? qEnvironmentVariable(variable) : value;
    };
    if (!given("service", "PGSERVICE").isEmpty())
        return false;
    const QString hosts = host.isEmpty() ? qEnvironmentVariable("PGHOST") : host;
    // hostaddr is where libpq connects to; a host name beside it is what the
    // server's certificate must hold, so both must be this machine.
    return allLoopback(hosts) && allLoopback(given("hostaddr", "PGHOSTADDR"));
}

QString StoreAddress::sslMode() const
{
    const QString given = parameter(QStringLiteral("sslmode"));
    if (!given.isEmpty())
        return given;
    // On this machine there is no network to cross, and a local server's
    // certificate is seldom made out for localhost (Debian's snakeoil one
    // names the machine).
    return isLocal() ? QStringLiteral("prefer") : QStringLiteral("verify-full");
}

QString StoreAddress::rootCertificate() const
{
    QString file = parameter(QStringLiteral("sslrootcert"));
    if (file.isEmpty())
        file = qEnvironmentVariable("PGSSLROOTCERT");
    if (file.isEmpty())
        file = QDir::homePath() + QStringLiteral("/.postgresql/root.crt");
    return file;
}

QString ConnectionProtection::text() const
{
    switch (level) {
    case Level::Verified: return QStringLiteral("encrypted, server verified");
    case Level::Unverified: return QStringLiteral("encrypted, server not verified");
    case Level::NotEncrypted: break;
    }
    return QStringLiteral("not encrypted");
}

QString ConnectionProtection::risk() const
{
    const QString what = level == Level::NotEncrypted
                             ? QStringLiteral("can read and change what goes to and from the store")
                             : QStringLiteral("can pose as the store's server");
    return QStringLiteral("The connection to the store is %1 (sslmode=%2): whoever is on the network between this "
                          "host and the server %3; an address without sslmode checks the server's certificate.")
        .arg(text(), sslmode, what);
}

QString chosenStore(const QString &setting)
{
    const QString text = setting.trimmed();
    if (text.isEmpty())
        return Paths::storePath();
    if (!StoreAddress::isPostgres(text))
        throw StoreError(QStringLiteral("The setting store is not a postgresql:// address; leave it empty for the "
                                        "store kestrix.db."));
    return text;
}
