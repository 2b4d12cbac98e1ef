#include "core/exchange/exchange.h"

#include "core/common/errors.h"
#include "core/common/filewrite.h"
#include "core/store/store.h"
#include "core/store/tasklists.h"
#include "core/store/tasks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSaveFile>

namespace {

// How many tasks are imported between two progress reports: few enough
// that a caller on the event loop is told within a frame.
constexpr int ProgressStep = 16;

struct Cancelled {};

constexpr qint64 ReadPieceBytes = 256 * 1024;

// The size of a task's datafile on this machine. A path from another machine
// may name nothing here, or (relative) something else entirely: only an
// absolute path to an existing file counts. Most such folders do not exist
// here, and one look at each is enough.
class SizesHere {
public:
    qint64 size(const QString &filename, qint64 fallback)
    {
        if (filename.isEmpty() || !QDir::isAbsolutePath(filename))
            return fallback;
        const QFileInfo info(filename);
        const QString folder = info.path();
        auto found = m_folders.constFind(folder);
        if (found == m_folders.constEnd())
            found = m_folders.insert(folder, QFileInfo(folder).isDir());
        if (!*found)
            return fallback;
        return info.isFile() ? info.size() : fallback;
    }

private:
    QHash<QString, bool> m_folders;
};

} // namespace

QList<ExchangeTasklist> exportableTasklists(const Store &store)
{
    QList<ExchangeTasklist> tasklists;
    QHash<int, qsizetype> byId;
    for (const TasklistRow &row : loadTasklists(store)) {
        ExchangeTasklist tasklist;
        tasklist.id = row.id;
        tasklist.name = row.name;
        tasklist.scheduletable = row.scheduletable;
        tasklist.description = row.description;
        byId.insert(row.id, tasklists.size());
        tasklists.append(tasklist);
    }
    for (const TaskRow &row : loadAllTasks(store)) {
        const auto found = byId.constFind(row.tasklistid);
        if (found == byId.constEnd())
            continue;
        ExchangeTask task;
        task.id = row.id;
        task.filename = row.filename;
        task.startblock = row.startblock;
        task.endblock = row.endblock;
        task.blocksize = row.blocksize;
        task.filesize = row.filesize;
        tasklists[*found].tasks.append(task);
    }
    tasklists.removeIf([](const ExchangeTasklist &tasklist) { return tasklist.tasks.isEmpty(); });
    return tasklists;
}

void saveExportFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // Unbuffered: a write that fails reports it here, before commit() could
    // put a cut file in place of the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw KestrixError(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    if (!writeAll(file, bytes) || !file.commit())
        throw KestrixError(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
}

ImportResult loadExportFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw KestrixError(QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    // A file too large to be an export file is not read into memory; its
    // header still decides whether it is one at all.
    if (file.size() > MaxExportFileSize) {
        ImportResult result = readExportFile(file.read(ExportRecordSize));
        if (result.ok()) {
            result.error = ImportError{ImportError::Kind::Refused, int(MaxImportTasks + 2),
                                       QStringLiteral("the file holds more than %1 tasks.")
                                           .arg(QLocale::c().toString(qlonglong(MaxImportTasks)))};
        }
        result.tasklists.clear();
        return result;
    }
    // Read a piece at a time: one read of tens of megabytes keeps the kernel
    // busy long enough to stall the window's thread beside this one.
    QByteArray bytes;
    bytes.reserve(file.size());
    while (!file.atEnd()) {
        const QByteArray piece = file.read(ReadPieceBytes);
        if (piece.isEmpty())
            break;
        bytes += piece;
    }
    if (file.error() != QFileDevice::NoError)
        throw KestrixError(QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    return readExportFile(bytes);
}

ImportOutcome importTasklists(Store &store, const QList<ExchangeTasklist> &tasklists, const ImportProgress &progress)
{
    int total = 0;
    for (const ExchangeTasklist &tasklist : tasklists)
        total += int(tasklist.tasks.size());

    ImportOutcome outcome;
    QList<int> added;
    auto work = [&] {
        TasklistWriter tasklistWriter(store);
        TaskWriter taskWriter(store);
        SizesHere sizes;
        int record = 1; // the header
        for (const ExchangeTasklist &tasklist : tasklists) {
            // A tasklist starts at the record of its first task.
            int tasklistid = 0;
            try {
                tasklistid = tasklistWriter.add(tasklist.name, tasklist.scheduletable, tasklist.description).id;
            } catch (const KestrixError &error) {
                throw KestrixError(ImportError{ImportError::Kind::Refused, record + 1, error.message()}.message());
            }
            added.append(tasklistid);
            ++outcome.tasklists;
            for (const ExchangeTask &task : tasklist.tasks) {
                ++record;
                try {
                    taskWriter.add(tasklistid, task.filename, task.startblock, task.endblock, task.blocksize,
                                   sizes.size(task.filename, task.filesize));
                } catch (const KestrixError &error) {
                    throw KestrixError(ImportError{ImportError::Kind::Refused, record, error.message()}.message());
                }
                ++outcome.tasks;
                if (progress && outcome.tasks % ProgressStep == 0 && !progress(outcome.tasks, total))
                    throw Cancelled();
            }
        }
        if (progress && !progress(outcome.tasks, total))
            throw Cancelled();
    };
    try {
        if (progress && !progress(0, total))
            throw Cancelled();
        store.transaction(work, [&] { removeNewTasklists(store, added); });
    } catch (const Cancelled &) {
        return ImportOutcome{0, 0, true};
    }
    return outcome;
}

QString importSummary(const ImportOutcome &outcome, const QStringList &notes)
{
    QString summary = QStringLiteral("Imported %1 %2 with %3 %4")
                          .arg(outcome.tasklists)
                          .arg(outcome.tasklists == 1 ? QStringLiteral("tasklist") : QStringLiteral("tasklists"))
                          .arg(outcome.tasks)
                          .arg(outcome.tasks == 1 ? QStringLiteral("task") : QStringLiteral("tasks"));
    if (notes.isEmpty())
        return summary;
    summary += QStringLiteral(". ") + notes.first();
    if (notes.size() > 1)
        summary += QStringLiteral(" (%1 more like it)").arg(notes.size() - 1);
    return summary;
}
