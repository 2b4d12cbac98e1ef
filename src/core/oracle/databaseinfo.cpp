// How a login and what an instance answered read to a DBA.

#include "core/oracle/databaseinfo.h"

#include <QStringList>

#include <algorithm>

QString DatabaseLogin::text() const
{
    switch (method) {
    case LoginMethod::OsAuthentication: return QStringLiteral("OS authentication");
    case LoginMethod::WalletAlias: return QStringLiteral("wallet alias /@") + alias;
    case LoginMethod::Password: return alias.isEmpty() ? user : user + QLatin1Char('@') + alias;
    }
    return {};
}

QString DatabaseInfo::summary() const
{
    QStringList parts;
    parts << QStringLiteral("%1 (DBID %2)").arg(name).arg(dbid);
    if (!version.isEmpty())
        parts << version;
    // A primary is what a DBA expects; any other role is worth saying.
    if (!role.isEmpty() && role.compare(QLatin1String("PRIMARY"), Qt::CaseInsensitive) != 0)
        parts << role.toLower();
    const QString mode = openMode.toLower();
    if (!mode.isEmpty())
        parts << (mode.startsWith(QLatin1String("read")) ? QStringLiteral("open ") + mode : mode);
    parts << (files.size() == 1 ? QStringLiteral("1 datafile") : QStringLiteral("%1 datafiles").arg(files.size()));
    const auto inAsm =
        std::count_if(files.cbegin(), files.cend(), [](const DatafileInfo &file) { return file.inAsm(); });
    if (inAsm > 0)
        parts << QStringLiteral("%1 in ASM").arg(inAsm);
    return parts.join(QStringLiteral(", "));
}
