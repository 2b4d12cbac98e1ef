#include "core/settings/dbvprogram.h"

#include "core/common/paths.h"

#include <QDir>
#include <QStandardPaths>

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
    if (!name.contains(QLatin1Char('.')))
        name += QStringLiteral(".exe");
    return name == QLatin1String("dbv.exe") || name == QLatin1String("dbverf80.exe")
        || name == QLatin1String("dbverf73.exe");
}

QString resolveDbvProgram(const QString &path)
{
    if (path.isEmpty())
        return {};
    auto file = [](const QString &candidate) {
        const QFileInfo info(candidate);
        return info.isFile() ? QDir::cleanPath(info.absoluteFilePath()) : QString();
    };
    if (QDir::isAbsolutePath(path))
        return file(path);
    const QString inProgramDir = file(QDir(Paths::programDir()).filePath(path));
    if (!inProgramDir.isEmpty() || fileNamePart(path) != path)
        return inProgramDir;
    const QString onPath = QStandardPaths::findExecutable(path);
    return onPath.isEmpty() ? QString() : file(onPath);
}

DbvProgramCheck checkDbvProgramPath(const QString &path)
{
    const QString program = resolveDbvProgram(path);
    if (program.isEmpty())
        return DbvProgramCheck::Missing;
    if (!isDbvProgramName(program))
        return DbvProgramCheck::NotDbverify;
    return QFileInfo(program).isExecutable() ? DbvProgramCheck::Ok : DbvProgramCheck::NotExecutable;
}
