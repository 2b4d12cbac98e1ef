#include "core/common/datafilename.h"

#include "core/common/texttrim.h"

#include <QDir>
#include <QFileInfo>

QString datafileShortName(const QString &path)
{
    return QFileInfo(QDir::fromNativeSeparators(path)).fileName();
}

QString datafilePathProblem(const QString &path)
{
    if (hasControlCharacter(path))
        return QStringLiteral("holds a control character");
    if (path.contains(QLatin1Char('"')))
        return QStringLiteral("holds a double quote");
    return {};
}
