// The SIDs of oratab, or of the registry's Oracle homes on Windows.

#include "core/oracle/oracleinstances.h"

#include "core/common/paths.h"

#include <QFile>
#include <QSettings>

#include <algorithm>

namespace {
bool isDatabaseSid(const QString &sid)
{
    return !sid.isEmpty() && sid != QLatin1String("*") && !sid.startsWith(QLatin1Char('+'));
}

// SIDs name environment values and files, whose case counts outside Windows.
bool sameSid(const QString &a, const QString &b)
{
#ifdef Q_OS_WIN
    return a.compare(b, Qt::CaseInsensitive) == 0;
#else
    return a == b;
#endif
}

void append(QList<LocalInstance> &instances, const QString &sid, const QString &home)
{
    if (!isDatabaseSid(sid))
        return;
    const bool known = std::any_of(instances.cbegin(), instances.cend(),
                                   [&](const LocalInstance &instance) { return sameSid(instance.sid, sid); });
    if (!known)
        instances.append(LocalInstance{sid, home});
}
} // namespace

QList<LocalInstance> oratabInstances(const QString &oratabPath)
{
    QList<LocalInstance> instances;
    QFile file(oratabPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return instances;
    while (!file.atEnd()) {
        QString line = QString::fromLocal8Bit(file.readLine());
        // Tools append comments to their entries ("...:N  # line added by Agent").
        line = line.left(line.indexOf(QLatin1Char('#'))).trimmed();
        if (line.isEmpty())
            continue;
        append(instances, line.section(QLatin1Char(':'), 0, 0).trimmed(),
               line.section(QLatin1Char(':'), 1, 1).trimmed());
    }
    return instances;
}

QList<LocalInstance> localInstances()
{
#ifdef Q_OS_WIN
    QList<LocalInstance> instances;
    QSettings oracle(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\ORACLE"), QSettings::NativeFormat);
    for (const QString &key : oracle.childGroups()) {
        if (!key.startsWith(QLatin1String("KEY_"), Qt::CaseInsensitive))
            continue;
        oracle.beginGroup(key);
        append(instances, oracle.value(QStringLiteral("ORACLE_SID")).toString().trimmed(),
               oracle.value(QStringLiteral("ORACLE_HOME")).toString().trimmed());
        oracle.endGroup();
    }
    return instances;
#else
    return oratabInstances(Paths::oratabPath());
#endif
}

QString localOracleHome(const QString &sid)
{
    if (sid.isEmpty())
        return {};
    for (const LocalInstance &instance : localInstances()) {
        if (sameSid(instance.sid, sid))
            return instance.oracleHome;
    }
    return {};
}
