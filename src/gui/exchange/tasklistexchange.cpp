#include "gui/exchange/tasklistexchange.h"

#include "core/common/errors.h"
#include "core/exchange/exchange.h"
#include "gui/common/commands.h"
#include "gui/common/prompt.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProgressDialog>
#include <QThread>

#include <memory>
#include <optional>

namespace {

constexpr qint64 ProgressEveryMs = 8;

// Reads and checks the file on a thread of its own: a large file takes many
// frames to read, and the window keeps drawing meanwhile. What a person does
// meanwhile waits until it is read, so nothing else starts in between.
ImportResult loadInBackground(const QString &path)
{
    ImportResult result;
    std::optional<QString> failure;
    const std::unique_ptr<QThread> reader(QThread::create([&] {
        try {
            result = loadExportFile(path);
        } catch (const KestrixError &error) {
            failure = error.message();
        }
    }));
    QEventLoop loop;
    QObject::connect(reader.get(), &QThread::finished, &loop, &QEventLoop::quit);
    reader->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    reader->wait();
    if (failure)
        throw KestrixError(*failure);
    return result;
}

const QString ExportedText = QStringLiteral("Export tasklist to file successfully!");
const QString NotExportedText = QStringLiteral("Not export tasklist to file!");
const QString IllegalFileText = QStringLiteral("illegal import file!");

#ifdef Q_OS_WIN
const QString AllFiles = QStringLiteral("All files(*.*)");
#else
// A name without a dot is a file too.
const QString AllFiles = QStringLiteral("All files (*)");
#endif

} // namespace

const ExchangeFileDialog SaveDialog1{QStringLiteral("Export Tasklists"), QStringLiteral("Kestrix Export file (*.vfl)"),
                                     QStringLiteral("vfl")};
const ExchangeFileDialog OpenDialog2{QStringLiteral("Import Tasklists"),
                                     QStringLiteral("Kestrix Export file (*.vfl);;") + AllFiles, QString()};

TasklistExchange::TasklistExchange(Store &store, QWidget *window) : QObject(window), m_store(store), m_window(window)
{
    Export1 = makeAction(window, "Export1", QStringLiteral("&Export"), [this] { Export1Click(); });
    Import1 = makeAction(window, "Import1", QStringLiteral("&Import"), [this] { Import1Click(); });
}

void TasklistExchange::Export1Click()
{
    ExportTasklists();
}

void TasklistExchange::Import1Click()
{
    ImportTasklists();
}

void TasklistExchange::ExportTasklists()
{
    const QString path = prompts::saveFileName(m_window, SaveDialog1.title, m_folder, SaveDialog1.filter,
                                               SaveDialog1.defaultSuffix);
    if (path.isEmpty())
        return;
    m_folder = QFileInfo(path).absolutePath();
    try {
        const QList<ExchangeTasklist> tasklists = exportableTasklists(m_store);
        if (!exportDespite(exportLosses(tasklists)))
            return;
        saveExportFile(path, writeExportFile(tasklists));
    } catch (const KestrixError &error) {
        prompts::error(m_window, NotExportedText + QStringLiteral("\n\n") + error.message());
        return;
    }
    prompts::information(m_window, ExportedText);
}

bool TasklistExchange::exportDespite(const ExportLosses &losses)
{
    if (losses.isEmpty())
        return true;
    QString text = losses.count == 1
                       ? QStringLiteral("1 value does not fit the export file and would be cut or changed:\n\n")
                       : QStringLiteral("%1 values do not fit the export file and would be cut or changed:\n\n")
                             .arg(losses.count);
    text += losses.examples.join(QLatin1Char('\n'));
    const int more = losses.count - int(losses.examples.size());
    if (more > 0)
        text += QStringLiteral("\n... and %1 more.").arg(more);
    text += QStringLiteral("\n\nA task whose path was cut would check a different file after an import. "
                           "Export anyway?");
    return Prompt::instance().message(m_window, QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

void TasklistExchange::ImportTasklists()
{
    const QString path = Prompt::instance().openFileName(m_window, OpenDialog2.title, m_folder, OpenDialog2.filter);
    if (path.isEmpty())
        return;
    m_folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(path))
        return;
    const QString failed = QStringLiteral("Nothing was imported from %1.\n\n").arg(QDir::toNativeSeparators(path));

    ImportResult file;
    try {
        file = loadInBackground(path);
    } catch (const KestrixError &error) {
        prompts::error(m_window, failed + error.message());
        return;
    }
    if (!file.ok()) {
        if (file.error->kind == ImportError::Kind::NotAnExportFile)
            Prompt::instance().message(m_window, QMessageBox::Warning, IllegalFileText, QMessageBox::Ok);
        else
            prompts::error(m_window, failed + file.error->message());
        return;
    }

    int total = 0;
    for (const ExchangeTasklist &tasklist : std::as_const(file.tasklists))
        total += int(tasklist.tasks.size());
    // Runs keep going meanwhile: the dialog is modal, and processes events as it moves.
    std::optional<QProgressDialog> dialog;
    ImportProgress progress;
    if (total > ImportProgressThreshold) {
        dialog.emplace(QStringLiteral("Importing %1 tasks...").arg(total), QStringLiteral("Cancel"), 0, total,
                       m_window);
        dialog->setObjectName(QStringLiteral("ImportProgress"));
        dialog->setWindowTitle(OpenDialog2.title);
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setMinimumDuration(0);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        // Each move of the dialog lets the window draw and take a cancel; a
        // few milliseconds apart keeps it smooth without slowing the import.
        progress = [&dialog, shown = QElapsedTimer()](int done, int total) mutable {
            if (done == 0 || done == total || shown.elapsed() >= ProgressEveryMs) {
                dialog->setValue(done);
                shown.start();
            }
            return !dialog->wasCanceled();
        };
    }

    ImportOutcome outcome;
    try {
        outcome = importTasklists(m_store, file.tasklists, progress);
    } catch (const KestrixError &error) {
        dialog.reset();
        prompts::error(m_window, failed + error.message());
        return;
    }
    dialog.reset();
    if (outcome.cancelled) {
        emit importEnded(QStringLiteral("Import cancelled; nothing was imported."), false);
        return;
    }
    emit importEnded(importSummary(outcome, file.notes), outcome.tasks > 0);
}
