#include "core/store/storeaddress.h"

#include "core/common/errors.h"
#include "core/common/paths.h"

#include <QUrl>
#include <QUrlQuery>

namespace {
// A server that does not answer must not hold the window at start for the
// minutes a TCP connect may take.
constexpr int DefaultConnectTimeoutSeconds = 10;

[[noreturn]] void malformed(const QString &why)
{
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
    return at < 0 ? QString() : authority.left(at);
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
    if (!url.password().isEmpty() || userInfo(text.trimmed()).contains(QLatin1Char(':')))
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
        if (name == QLatin1String("password") || name == QLatin1String("sslpassword"))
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
    return options.join(QLatin1Char(';'));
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
