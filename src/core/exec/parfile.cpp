#include "core/exec/parfile.h"

#include "core/common/datafilename.h"
#include "core/common/errors.h"
#include "core/common/filewrite.h"
#include "core/common/paths.h"
#include "core/common/texttrim.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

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

namespace {
bool isPlainInParFile(QChar c)
{
    // '+' begins ASM names, '$' is in Windows administrative shares.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
           || QStringView(u"/\\:._-+~@$").contains(c);
}

QByteArray parText(const TTaskRec &task, qint64 start, qint64 end, qint64 blocks)
{
    if (const QString problem = datafilePathProblem(task.filename); !problem.isEmpty())
        throw KestrixError(QStringLiteral("The datafile path \"%1\" %2, which a parameter file cannot carry.")
                               .arg(visibleControlCharacters(task.filename), problem));
#ifdef Q_OS_WIN
    const QString file = task.filename.toLower();
#else
    const QString file = task.filename;
#endif
    const qint64 feedback = std::max<qint64>(1, blocks / 100);
    QByteArray text;
    auto line = [&text](const QString &value) { text += value.toLocal8Bit() + "\r\n"; };
    line(QStringLiteral("file=") + parFileValue(QDir::toNativeSeparators(file)));
    if (start > 0)
        line(QStringLiteral("start=%1").arg(start));
    if (end > 0)
        line(QStringLiteral("end=%1").arg(end));
    line(QStringLiteral("blocksize=%1").arg(task.blocksize));
    line(QStringLiteral("feedback=%1").arg(feedback));
    return text;
}
} // namespace

QString parFileValue(const QString &value)
{
    if (std::all_of(value.cbegin(), value.cend(), isPlainInParFile))
        return value;
    return QLatin1Char('"') + value + QLatin1Char('"');
}

QByteArray parFileText(const TTaskRec &task)
{
    return parText(task, task.startblock, task.endblock, blockCount(task));
}

QByteArray sectionParFileText(const TTaskRec &task, const BlockRange &range, qint64 fileBlocks)
{
    return parText(task, range.first, range.last, fileBlocks);
}

QString parFilePath()
{
    return QDir(Paths::parFileDir()).filePath(QStringLiteral("tmp.par"));
}

QString uniqueParFilePath(const QString &base, quint64 serial)
{
    const QFileInfo info(base);
    return info.dir().filePath(QStringLiteral("%1-%2-%3.par")
                                   .arg(info.completeBaseName())
                                   .arg(QCoreApplication::applicationPid())
                                   .arg(serial));
}

void writeParFile(const QString &path, const QByteArray &text)
{
    // Whole or not at all, but not forced to disk: the file lives for one run
    // and is written again for the next, and the sync cost more than the check
    // of a small datafile. The owner's alone: it names the datafile a check
    // reads.
    ReplacingFile file(path, ReplacingFile::Private);
    // Unbuffered, so that a write cut short on a full disk is an error here
    // and never becomes a cut parameter file.
    if (!file.open() || !writeAll(file.device(), text) || !file.commit())
        throw KestrixError(QStringLiteral("Cannot write the parameter file %1: %2")
                               .arg(QDir::toNativeSeparators(path), file.errorString()));
}

QByteArray useridLine(const QString &userid)
{
    return "userid=" + userid.toLocal8Bit() + "\r\n";
}

QString loginParFilePath()
{
    const QString dir = Paths::parFileDir();
    if (dir.isEmpty())
        throw KestrixError(Paths::parFileDirProblem());
    const quint64 random = QRandomGenerator::system()->generate64();
    return QDir(dir).filePath(QStringLiteral("kestrix-login-%1-%2.par")
                                  .arg(QCoreApplication::applicationPid())
                                  .arg(random, 16, 16, QLatin1Char('0')));
}

void writeLoginParFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw KestrixError(QStringLiteral("Cannot write the parameter file %1: %2")
                               .arg(QDir::toNativeSeparators(path), file.errorString()));
    if (!writeAll(file, text)) {
        const QString reason = file.errorString();
        file.remove();
        throw KestrixError(
            QStringLiteral("Cannot write the parameter file %1: %2").arg(QDir::toNativeSeparators(path), reason));
    }
    file.close();
}
