// The run queue of the main window: queuing tasks, dispatching them one at a
// time to a worker, and showing what the worker reports.
#include "app/mainwindow.h"

#include "app/listcolumns.h"
#include "app/smallimages.h"
#include "common/clock.h"
#include "common/errors.h"
#include "common/prompt.h"
#include "common/runstate.h"
#include "exec/launchtask.h"
#include "exec/percentdelegate.h"
#include "exec/runningprocess.h"
#include "exec/tasknotify.h"
#include "settings/checkdbvprogram.h"
#include "settings/settingsvalues.h"
#include "store/listselection.h"
#include "store/tasks.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QScopedValueRollback>
#include <QTabWidget>
#include <QThread>
#include <QTreeWidget>

namespace {

// Columns of the running list.
enum RunningColumn {
    ColStatus = 0,
    ColFilename,
    ColSize,
    ColTaskid,
    ColTasklistid,
    ColBlocksize,
    ColPercent,
    ColStartblock,
    ColEndblock,
};

const QString Waiting = QStringLiteral("waiting");
const QString Starting = QStringLiteral("starting");
const QString Running = QStringLiteral("running");
const QString Finish = QStringLiteral("finish");

int strictInt(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        throw KestrixError(QStringLiteral("\"%1\" is not a number.").arg(text));
    return value;
}

} // namespace

void TFrmVeltrane::setUpQueue()
{
    lvrunningtask->setItemDelegateForColumn(ColPercent, new PercentDelegate(lvrunningtask));
    connect(lvrunningtask, &QTreeWidget::itemSelectionChanged, this,
            [this] { lvrunningtaskSelectItem(!lvrunningtask->selectedItems().isEmpty()); });
}

void TFrmVeltrane::appendRunningRow(const QStringList &cells)
{
    auto *item = new QTreeWidgetItem(lvrunningtask, cells);
    item->setIcon(ColStatus, smallImage(ImgRunning));
}

int TFrmVeltrane::FindRunningTask(int taskid, int tasklistid) const
{
    const QString task = QString::number(taskid);
    const QString tasklist = QString::number(tasklistid);
    for (int row = 0; row < lvrunningtask->topLevelItemCount(); ++row) {
        const QTreeWidgetItem *item = lvrunningtask->topLevelItem(row);
        if (item->text(ColTaskid) == task && item->text(ColTasklistid) == tasklist)
            return row;
    }
    return -1;
}

void TFrmVeltrane::AcRunTaskExecute()
{
    if (CheckDbvProgram(this, appSettings.dbvfilename) != 0)
        return;
    const QTreeWidgetItem *node = selectedNode();
    if (!isTasklistNode(node))
        return;
    const QList<int> rows = selectedRows(lvtasks);
    if (rows.isEmpty())
        return;
    const int tasklistid = nodeTasklistId(node);
    PageControl1->setCurrentIndex(1);
    for (const int row : rows) {
        const QTreeWidgetItem *task = lvtasks->topLevelItem(row);
        if (FindRunningTask(task->text(TaskColumn::TaskId).toInt(), tasklistid) != -1)
            continue;
        appendRunningRow({Waiting, task->text(TaskColumn::Filename), task->text(TaskColumn::Size),
                          task->text(TaskColumn::TaskId), QString::number(tasklistid),
                          task->text(TaskColumn::Blocksize), QString(), task->text(TaskColumn::Startblock),
                          task->text(TaskColumn::Endblock)});
    }
}

void TFrmVeltrane::AcRunTasklistExecute()
{
    if (CheckDbvProgram(this, appSettings.dbvfilename) != 0)
        return;
    const QTreeWidgetItem *node = selectedNode();
    if (!isTasklistNode(node))
        return;
    const QList<TaskRow> tasks = loadTasks(m_store, nodeTasklistId(node), TaskOrder::Descending);
    if (tasks.isEmpty()) {
        prompts::information(this, QStringLiteral("No existing task in this tasklist!"));
        return;
    }
    for (const TaskRow &task : tasks) {
        if (FindRunningTask(task.id, task.tasklistid) != -1)
            continue;
        appendRunningRow({Waiting, task.filename, QString::number(task.filesize), QString::number(task.id),
                          QString::number(task.tasklistid), QString::number(task.blocksize), QString(),
                          QString::number(task.startblock), QString::number(task.endblock)});
    }
    if (lvrunningtask->topLevelItemCount() > 0)
        PageControl1->setCurrentIndex(1);
}

void TFrmVeltrane::TimerTaskSchedulerTimer()
{
    // A message box of the dispatcher may be open: never re-enter.
    if (m_dispatching)
        return;
    const QScopedValueRollback<bool> dispatching(m_dispatching, true);

    // The worker clears the running marker itself once its process has ended;
    // clearing it here could let its late clean-up clear the next run's marker.
    int finished = -1;
    for (int row = 0; row < lvrunningtask->topLevelItemCount(); ++row) {
        if (lvrunningtask->topLevelItem(row)->text(ColStatus) == Finish)
            finished = row;
    }
    if (finished >= 0)
        delete lvrunningtask->takeTopLevelItem(finished);

    for (int row = 0; row < lvrunningtask->topLevelItemCount(); ++row) {
        if (lvrunningtask->topLevelItem(row)->text(ColStatus) == Waiting && runningtaskid == 0) {
            startRunningRow(row);
            break;
        }
    }
    UpdateRunningActions();
}

void TFrmVeltrane::startRunningRow(int row)
{
    const QTreeWidgetItem *item = lvrunningtask->topLevelItem(row);
    percentcount = 0;
    runningrow = row;
    m_runTaskId = item->text(ColTaskid).toInt();
    m_runTasklistId = item->text(ColTasklistid).toInt();
    runningtaskid = m_runTaskId;
    runningtasklistid = m_runTasklistId;
    // Id 0 is a valid task id (made at midnight) but means "no run" here.
    if (runningtaskid == 0)
        runningtaskid = -1;

    auto *worker = new TLaunchTask(this, [this](const TaskLogRecord &log) { storeRunLog(log); });
    try {
        TTaskRec task;
        task.filename = item->text(ColFilename);
        task.filesize = item->text(ColSize).toLongLong();
        task.blocksize = strictInt(item->text(ColBlocksize));
        task.startblock = strictInt(item->text(ColStartblock));
        task.endblock = strictInt(item->text(ColEndblock));
        task.taskid = strictInt(item->text(ColTaskid));
        task.tasklistid = strictInt(item->text(ColTasklistid));
        worker->Prepare(task, appSettings.dbvfilename);
        m_worker = worker;
    } catch (const KestrixError &error) {
        delete worker;
        failDispatchedRow(error.message());
    }
}

void TFrmVeltrane::failDispatchedRow(const QString &reason)
{
    // The queue goes on: the row ends as failed and says why in its log.
    const QString message = QStringLiteral("Error while running ") + appSettings.dbvfilename;
    setRunningRow(Finish, QStringLiteral("Failed"));
    runningtaskid = 0;
    runningtasklistid = 0;
    const QDateTime now = Clock::current();
    storeRunLog({m_runTaskId, m_runTasklistId, (message + QStringLiteral("\r\n") + reason + QStringLiteral("\r\n")).toUtf8(),
                 now, now, 0});
    WMTaskNotify(NotifyLogsChanged);
    UpdateRunningActions();
    prompts::error(this, message);
}

void TFrmVeltrane::storeRunLog(const TaskLogRecord &log)
{
    guarded([this, &log] { storeTaskLog(m_store, log); });
}

void TFrmVeltrane::setRunningRow(const QString &status, const QString &percent)
{
    const int row = FindRunningTask(m_runTaskId, m_runTasklistId);
    if (row < 0)
        return;
    runningrow = row;
    QTreeWidgetItem *item = lvrunningtask->topLevelItem(row);
    if (item->text(ColStatus) == Finish)
        return; // a late notification never revives an ended run
    item->setText(ColStatus, status);
    if (!percent.isNull())
        item->setText(ColPercent, percent);
}

void TFrmVeltrane::customEvent(QEvent *event)
{
    if (event->type() != QEvent::Type(WM_TASKNOTIFY)) {
        QMainWindow::customEvent(event);
        return;
    }
    const auto *notify = static_cast<TaskNotifyEvent *>(event);
    const int steps = notify->code() == NotifyProgress ? notify->takeProgress() : 1;
    guarded([this, notify, steps] { WMTaskNotify(notify->code(), steps); });
}

void TFrmVeltrane::WMTaskNotify(int code, int steps)
{
    switch (code) {
    case NotifyStarting:
        setRunningRow(Starting, QString());
        UpdateRunningActions();
        break;
    case NotifyProgress:
        if (steps <= 0)
            break;
        percentcount += steps;
        setRunningRow(Running, QString::number(percentcount) + QLatin1Char('%'));
        break;
    case NotifyFinished:
        setRunningRow(Finish, QStringLiteral("100%"));
        UpdateRunningActions();
        break;
    case NotifyLogsChanged:
        if (!lvtasks->selectedItems().isEmpty())
            lvtasksSelectItem(true);
        break;
    case NotifyTerminated:
        setRunningRow(Finish, QStringLiteral("Terminated"));
        UpdateRunningActions();
        break;
    case NotifyNoProgress:
        setRunningRow(Running, QStringLiteral("unknown"));
        UpdateRunningActions();
        break;
    case NotifyFailed:
        setRunningRow(Finish, QStringLiteral("Failed"));
        UpdateRunningActions();
        break;
    default:
        break;
    }
}

void TFrmVeltrane::UpdateRunningActions()
{
    AcDelWaitingTask->setEnabled(false);
    AcTerminateRunningtask->setEnabled(false);
    const QTreeWidgetItem *item = firstSelectedItem(lvrunningtask);
    if (!item)
        return;
    const QString status = item->text(ColStatus);
    if (status == Waiting)
        AcDelWaitingTask->setEnabled(true);
    if (status == Running || status == Starting)
        AcTerminateRunningtask->setEnabled(true);
}

void TFrmVeltrane::lvrunningtaskSelectItem(bool selected)
{
    UpdateRunningActions();
    m_runningPopup = selected ? PmRunningTask : nullptr;
}

void TFrmVeltrane::CollectSelectedRunningTasks()
{
    SelectedItems.clear();
    for (const int row : selectedRows(lvrunningtask)) {
        const QTreeWidgetItem *item = lvrunningtask->topLevelItem(row);
        SelectedItems.append({row, item->text(ColTaskid).toInt(), item->text(ColTasklistid).toInt(), 0});
    }
}

void TFrmVeltrane::AcDelWaitingTaskExecute()
{
    if (!prompts::confirm(this, QStringLiteral("Delete waiting task?")))
        return;
    // Taken after the answer: the rows may have moved on meanwhile.
    CollectSelectedRunningTasks();
    if (SelectedItems.isEmpty())
        return;
    for (auto entry = SelectedItems.crbegin(); entry != SelectedItems.crend(); ++entry) {
        QTreeWidgetItem *item = lvrunningtask->topLevelItem(entry->ListIndex);
        if (item && item->text(ColStatus) == Waiting)
            delete lvrunningtask->takeTopLevelItem(entry->ListIndex);
    }
    UpdateRunningActions();
}

void TFrmVeltrane::AcTerminateRunningtaskExecute()
{
    if (dbvprocess.terminate())
        UpdateRunningActions();
}

bool TFrmVeltrane::runInProgress() const
{
    return m_worker && !m_worker->isFinished();
}

void TFrmVeltrane::stopRunsForClose()
{
    if (!m_worker)
        return;
    dbvprocess.terminate();
    // The worker hands its last steps to this thread, so keep serving them.
    const QDeadlineTimer deadline(15000);
    while (runInProgress() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        if (m_worker)
            m_worker->wait(10);
    }
}
