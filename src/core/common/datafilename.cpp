#include "core/common/datafilename.h"

#include <QDir>
#include <QFileInfo>

QString datafileShortName(const QString &path)
{
    return QFileInfo(QDir::fromNativeSeparators(path)).fileName();
}
