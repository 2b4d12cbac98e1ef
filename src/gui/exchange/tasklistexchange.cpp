#include "gui/exchange/tasklistexchange.h"

#include "core/common/errors.h"
#include "core/exchange/exchange.h"
#include "core/store/store.h"
#include "gui/common/commands.h"
#include "gui/common/prompt.h"

#include <QAction>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>

namespace {

constexpr int ProgressEveryMs = 8;
// 256 MiB: room for a file of the most tasks an export file holds.
constexpr int ImportCacheKiB = 256 * 1024;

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

// Imports on a thread with a store connection of its own: inserting and
// committing a large file takes many frames, and the window keeps drawing and
// taking a cancel meanwhile. The import is one transaction there, so a cancel
// or a refused row leaves nothing behind.
ImportOutcome importInBackground(const Store &store, QList<ExchangeTasklist> tasklists, QProgressDialog *dialog)
{
    std::atomic<int> done{0};
    // A cancel while the dialog first showed counts too.
    std::atomic<bool> cancelled{dialog && dialog->wasCanceled()};
    ImportOutcome outcome;
    std::optional<QString> failure;
    const QString address = store.path();
    const int busyMs = store.busyTimeout();
    const std::unique_ptr<QThread> importer(QThread::create([&] {
        try {
            Store own;
            own.setBusyTimeout(busyMs);
            own.open(address);
            if (!own.isPostgres()) {
                // The new rows stay in memory until the commit: a cache that
                // spilled to the file would lock the window's reads out early.
                own.execute(QStringLiteral("PRAGMA cache_size = -%1").arg(ImportCacheKiB));
            }
            outcome = importTasklists(own, tasklists, [&](int n, int) {
                done.store(n, std::memory_order_relaxed);
                return !cancelled.load(std::memory_order_relaxed);
            });
        } catch (const KestrixError &error) {
            failure = error.message();
        } catch (const std::exception &error) {
            failure = QString::fromLocal8Bit(error.what());
        }
        // Freeing a hundred thousand rows takes a frame or two: here, not in the window.
        tasklists = {};
    }));
    QEventLoop loop;
    QObject::connect(importer.get(), &QThread::finished, &loop, &QEventLoop::quit);
    QTimer shown;
    if (dialog) {
        shown.setInterval(ProgressEveryMs);
        QObject::connect(&shown, &QTimer::timeout, dialog, [dialog, &done, &cancelled] {
            if (dialog->wasCanceled())
                cancelled.store(true, std::memory_order_relaxed);
            else
                dialog->setValue(done.load(std::memory_order_relaxed));
        });
        QObject::connect(dialog, &QProgressDialog::canceled, dialog,
                         [&cancelled] { cancelled.store(true, std::memory_order_relaxed); });
        shown.start();
    }
    importer->start();
    // Without a dialog to take them, what a person does waits until the end.
    loop.exec(dialog ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    importer->wait();
    if (failure)
        throw KestrixError(*failure);
    return outcome;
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
    return prompts::confirmDestructive(m_window, text, QMessageBox::Warning);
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
    // Runs keep going meanwhile: the dialog is modal, and the window's event loop runs.
    std::optional<QProgressDialog> dialog;
    if (total > ImportProgressThreshold) {
        dialog.emplace(QStringLiteral("Importing %1 tasks...").arg(total), QStringLiteral("Cancel"), 0, total,
                       m_window);
        dialog->setObjectName(QStringLiteral("ImportProgress"));
        dialog->setWindowTitle(OpenDialog2.title);
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setMinimumDuration(0);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        dialog->setValue(0);
    }

    ImportOutcome outcome;
    try {
        outcome = importInBackground(m_store, std::move(file.tasklists), dialog ? &*dialog : nullptr);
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
