#include "core/exec/parfile.h"

#include "core/common/errors.h"
#include "core/common/filewrite.h"
#include "core/common/paths.h"
#include "core/common/texttrim.h"

#include <QDir>
#include <QSaveFile>

qint64 blockCount(const TTaskRec &task)
{
    if (task.blocksize == 0)
        throw KestrixError(QStringLiteral("The block size of %1 is 0.").arg(task.filename));
    qint64 count = task.filesize / task.blocksize;
    if (task.endblock != 0)
        count = task.endblock;
    if (task.startblock != 0)
        count = count - task.startblock + 1;
    return count < 0 ? 0 : count;
}

QByteArray parFileText(const TTaskRec &task)
{
    if (hasControlCharacter(task.filename))
        throw KestrixError(QStringLiteral("The datafile path \"%1\" holds a control character.")
                               .arg(visibleControlCharacters(task.filename)));
#ifdef Q_OS_WIN
    const QString file = task.filename.toLower();
#else
    const QString file = task.filename;
#endif
    const qint64 feedback = std::max<qint64>(1, blockCount(task) / 100);
    QByteArray text;
    auto line = [&text](const QString &value) { text += value.toLocal8Bit() + "\r\n"; };
    line(QStringLiteral("file=") + QDir::toNativeSeparators(file));
    if (task.startblock > 0)
        line(QStringLiteral("start=%1").arg(task.startblock));
    if (task.endblock > 0)
        line(QStringLiteral("end=%1").arg(task.endblock));
    line(QStringLiteral("blocksize=%1").arg(task.blocksize));
    line(QStringLiteral("feedback=%1").arg(feedback));
    return text;
}

QString parFilePath()
{
    return QDir(Paths::parFileDir()).filePath(QStringLiteral("tmp.par"));
}

void writeParFile(const QString &path, const QByteArray &text)
{
    QSaveFile file(path);
    // Unbuffered, so that a write cut short on a full disk is an error here
    // and never becomes a cut parameter file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !writeAll(file, text) || !file.commit())
        throw KestrixError(QStringLiteral("Cannot write the parameter file %1: %2")
                               .arg(QDir::toNativeSeparators(path), file.errorString()));
}
