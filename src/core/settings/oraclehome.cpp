#include "core/settings/oraclehome.h"

#include "core/common/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

QString oratabHome(const QString &oratabPath)
{
    QFile file(oratabPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    while (!file.atEnd()) {
        const QString line = QString::fromLocal8Bit(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Only the first entry counts, even when its home field is empty.
        return line.section(QLatin1Char(':'), 1, 1).trimmed();
    }
    return QString();
}

QString oracleHome()
{
#ifdef Q_OS_WIN
    const QSettings oracle(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\ORACLE"), QSettings::NativeFormat);
    const QVariant home = oracle.value(QStringLiteral("ORACLE_HOME"));
    return home.typeId() == QMetaType::QString ? home.toString() : QString();
#else
    return oratabHome(Paths::oratabPath());
#endif
}

QStringList dbvCandidates(const QString &home)
{
#ifdef Q_OS_WIN
    const QString bin = home + QStringLiteral("\\bin\\");
    const QString suffix = QStringLiteral(".exe");
#else
    const QString bin = home + QStringLiteral("/bin/");
    const QString suffix;
#endif
    return {bin + QStringLiteral("dbv") + suffix, bin + QStringLiteral("dbverf80") + suffix,
            bin + QStringLiteral("dbverf73") + suffix};
}

QString findDbvProgram()
{
    const QString home = oracleHome();
    if (home.isEmpty())
        return QStringLiteral("dbv");
    const QStringList candidates = dbvCandidates(home);
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return candidates.last();
}
