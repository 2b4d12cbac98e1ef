/*
 * Judges a path in two steps: first whether a file exists there, then whether its name is one of
 * three known ones. The file is neither opened nor run, so Ok says nothing about its content.
 */
#include "settings/dbvprogram.h"

#include <QFileInfo>

#include <algorithm>

namespace {

QString fileNamePart(const QString &path)
{
#ifdef Q_OS_WIN
    const qsizetype cut = std::max({path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')),
                                    path.lastIndexOf(QLatin1Char(':'))});
#else
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
#endif
    // Without a separator cut is -1, so mid(0) returns the whole text.
    return path.mid(cut + 1);
}

// Only A to Z: the names to match are plain ASCII.
QString asciiLower(QString text)
{
    for (QChar &c : text) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return text;
}

} // namespace

bool isDbvProgramName(const QString &path)
{
    QString name = asciiLower(fileNamePart(path));
    // Any dot counts as an extension: "dbv.old" stays as it is and does not match.
    if (!name.contains(QLatin1Char('.')))
        name += QStringLiteral(".exe");
    return name == QLatin1String("dbv.exe") || name == QLatin1String("dbverf80.exe")
        || name == QLatin1String("dbverf73.exe");
}

DbvProgramCheck checkDbvProgramPath(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return DbvProgramCheck::Missing;
    return isDbvProgramName(path) ? DbvProgramCheck::Ok : DbvProgramCheck::NotDbverify;
}
