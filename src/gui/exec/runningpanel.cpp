/*
 * Shows local and remote runs in one list. The rows below m_queue.count() mirror the run queue,
 * index for index, and the runs asked of other hosts follow, so a remote index is the row less
 * that count. The queue's signals insert, change and remove single rows, while RemoteRuns::changed
 * refreshes the whole remote part. Changes of selection or state lead to UpdateRunningActions(),
 * which decides what the two actions offer; the actions read the selection afresh when they run.
 */
#include "gui/exec/runningpanel.h"

#include "core/common/errors.h"
#include "core/common/runstate.h"
#include "core/exec/remoteruns.h"
#include "core/exec/runqueue.h"
#include "core/settings/datasize.h"
#include "gui/common/commands.h"
#include "gui/common/listselection.h"
#include "gui/common/pathdelegate.h"
#include "gui/common/prompt.h"
#include "gui/common/reportlist.h"
#include "gui/common/smallimages.h"
#include "gui/exec/percentdelegate.h"

#include <QAction>
#include <QMenu>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Columns of the running list; the keys and block values are hidden.
enum RunningColumn {
    // These values index the captions given in the constructor and the text lists built in
    // showRemoteRuns() and insertRow(), so a new column has to go to the same place in all of
    // them.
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

QString sizeToolTip(qint64 bytes)
{
    // A size of 0 gives an empty text, and so no tooltip.
    return bytes > 0 ? readableSize(bytes) : QString();
}
} // namespace

RunningPanel::RunningPanel(RunQueue &queue, RemoteRuns &remote, QWidget *parent)
    : QWidget(parent), m_queue(queue), m_remote(remote)
{
    setObjectName(QStringLiteral("TsRunningTasks"));
    lvrunningtask = makeReportList(this, "lvrunningtask",
                                   {{"Status", 85}, {"Filename", 300}, {"Size (bytes)", 100}, {"taskid", 0},
                                    {"tasklistid", 0}, {"blocksize", 0}, {"Percent", 90}, {"startblock", 0},
                                    {"endblock", 0}},
                                   smallImage(ImgRunning));
    lvrunningtask->setContextMenuPolicy(Qt::CustomContextMenu);
    // A view does not take ownership of its delegates; the list as parent frees them.
    lvrunningtask->setItemDelegateForColumn(ColPercent, new PercentDelegate(lvrunningtask));
    lvrunningtask->setItemDelegateForColumn(ColFilename, new PathDelegate(lvrunningtask));
    // Comes before the widths set below, which replace what it chose for Status and Percent. The
    // list has no rows yet to measure.
    fitColumns(lvrunningtask, ColFilename);
    // Wide enough for the longest word each column shows, so no row is cut.
    const QFontMetrics metrics = lvrunningtask->fontMetrics();
    const int padding = 2 * lvrunningtask->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 16;
    // "starting" is the longest of the local status words, and the row's icon shares the column
    // with it.
    lvrunningtask->setColumnWidth(ColStatus, metrics.horizontalAdvance(QStringLiteral("starting"))
                                                 + lvrunningtask->style()->pixelMetric(QStyle::PM_SmallIconSize) + padding);
    lvrunningtask->setColumnWidth(ColPercent, metrics.horizontalAdvance(QStringLiteral("Terminated")) + padding);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lvrunningtask);

    AcDelWaitingTask = makeAction(this, "AcDelWaitingTask", QStringLiteral("Delete &Waiting Task"),
                                  [this] { AcDelWaitingTaskExecute(); });
    AcTerminateRunningtask = makeAction(this, "AcTerminateRunningtask", QStringLiteral("&Terminate Waiting Task"),
                                        [this] { AcTerminateRunningtaskExecute(); });
    PmRunningTask = makePopup(this, "PmRunningTask",
                              {{QStringLiteral("Remove waiting task"), AcDelWaitingTask},
                               {QStringLiteral("Terminate running task"), AcTerminateRunningtask}});

    connect(lvrunningtask, &QTreeWidget::itemSelectionChanged, this,
            [this] { lvrunningtaskSelectItem(!lvrunningtask->selectedItems().isEmpty()); });
    connect(lvrunningtask, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // The popup is null while nothing is selected, so a right click on empty space then opens
        // no menu.
        if (m_runningPopup)
            m_runningPopup->popup(lvrunningtask->viewport()->mapToGlobal(pos));
    });

    connect(&m_queue, &RunQueue::rowInserted, this, &RunningPanel::insertRow);
    connect(&m_queue, &RunQueue::rowChanged, this, &RunningPanel::updateRow);
    connect(&m_queue, &RunQueue::rowRemoved, this, [this](int row) {
        // takeTopLevelItem() hands the item over to the caller, who must delete it. For a row that
        // is not there it returns null, which delete accepts.
        delete lvrunningtask->takeTopLevelItem(row);
        UpdateRunningActions();
    });
    connect(&m_remote, &RemoteRuns::changed, this, &RunningPanel::showRemoteRuns);
}

bool RunningPanel::isRemoteRow(int row) const
{
    return row >= m_queue.count();
}

void RunningPanel::showRemoteRuns()
{
    // The runs asked of other hosts follow the queue's rows, in request order.
    const int first = m_queue.count();
    // Items already there are reused, which keeps their selection while the texts change. With 3
    // queue rows and 2 remote runs, the runs take rows 3 and 4, and an item is created only where
    // the list ends too early.
    for (int i = 0; i < m_remote.count(); ++i) {
        const RemoteRun &run = m_remote.at(i);
        QTreeWidgetItem *item = lvrunningtask->topLevelItem(first + i);
        if (!item) {
            item = new QTreeWidgetItem;
            item->setIcon(ColStatus, smallImage(ImgRunning));
            lvrunningtask->addTopLevelItem(item);
        }
        const TTaskRec &task = run.task;
        const QStringList texts{RemoteRuns::statusText(run),      task.filename,
                                QString::number(task.filesize),   QString::number(task.taskid),
                                QString::number(task.tasklistid), QString::number(task.blocksize),
                                RemoteRuns::percentText(run),     QString::number(task.startblock),
                                QString::number(task.endblock)};
        for (int column = 0; column < texts.size(); ++column) {
            // Writing only the texts that differ spares the list needless change signals and
            // repaints.
            if (item->text(column) != texts.at(column))
                item->setText(column, texts.at(column));
        }
        item->setToolTip(ColFilename, task.filename);
        item->setToolTip(ColSize, sizeToolTip(task.filesize));
        item->setToolTip(ColStatus, run.stale ? QStringLiteral("No kestrix-run --service has answered for host %1; "
                                                               "the request can be removed")
                                                    .arg(run.request.host)
                                              : QStringLiteral("Run by the service of host %1").arg(run.request.host));
    }
    // Drops the rows of runs that are gone, from the end. With 3 queue rows and the remote runs
    // down from 2 to 1, the list has 5 rows where 4 are wanted, so one goes.
    while (lvrunningtask->topLevelItemCount() > first + m_remote.count())
        delete lvrunningtask->takeTopLevelItem(lvrunningtask->topLevelItemCount() - 1);
    // "waiting on db02" is longer than any word of a local run; the column only grows.
    const QFontMetrics metrics = lvrunningtask->fontMetrics();
    const int padding = 2 * lvrunningtask->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 16
                        + lvrunningtask->style()->pixelMetric(QStyle::PM_SmallIconSize);
    int width = lvrunningtask->columnWidth(ColStatus);
    for (int i = 0; i < m_remote.count(); ++i)
        width = std::max(width, metrics.horizontalAdvance(RemoteRuns::statusText(m_remote.at(i))) + padding);
    lvrunningtask->setColumnWidth(ColStatus, width);
    UpdateRunningActions();
}

QString RunningPanel::statusText(const QueuedRun &run)
{
    // There is no default label, so that the compiler can point out a state without a text.
    switch (run.state) {
    case RunState::Waiting: return QStringLiteral("waiting");
    case RunState::Starting: return QStringLiteral("starting");
    case RunState::Running: return QStringLiteral("running");
    case RunState::Finished: return QStringLiteral("finish");
    }
    return {};
}

QString RunningPanel::percentText(const QueuedRun &run)
{
    switch (run.state) {
    case RunState::Waiting:
    case RunState::Starting:
        return {};
    case RunState::Running:
        // A progress of 42 becomes "42%", the form that PercentDelegate draws as a bar; "unknown"
        // stays plain text.
        return run.progressUnknown ? QStringLiteral("unknown") : QString::number(run.progress) + QLatin1Char('%');
    case RunState::Finished:
        break;
    }
    // Only a finished run gets here, and its outcome picks the word. Completed and None both read
    // "100%".
    switch (run.outcome) {
    case RunOutcome::Terminated: return QStringLiteral("Terminated");
    case RunOutcome::Failed: return QStringLiteral("Failed");
    case RunOutcome::Skipped: return QStringLiteral("Skipped");
    case RunOutcome::Completed:
    case RunOutcome::None: break;
    }
    return QStringLiteral("100%");
}

void RunningPanel::insertRow(int row)
{
    const QueuedRun &run = m_queue.at(row);
    const TTaskRec &task = run.task;
    auto *item = new QTreeWidgetItem({statusText(run), task.filename, QString::number(task.filesize),
                                      QString::number(task.taskid), QString::number(task.tasklistid),
                                      QString::number(task.blocksize), percentText(run),
                                      QString::number(task.startblock), QString::number(task.endblock)});
    item->setIcon(ColStatus, smallImage(ImgRunning));
    item->setToolTip(ColFilename, task.filename);
    item->setToolTip(ColSize, sizeToolTip(task.filesize));
    // Inserting at the queue's row pushes the remote rows down, so they stay behind the local
    // ones.
    lvrunningtask->insertTopLevelItem(row, item);
    // Fitted only when this is the list's sole row, since measuring the column at each insert
    // would slow down the queueing of many tasks.
    if (lvrunningtask->topLevelItemCount() == 1)
        lvrunningtask->resizeColumnToContents(ColSize);
}

void RunningPanel::updateRow(int row)
{
    // A signal for a row that the list does not hold is ignored.
    QTreeWidgetItem *item = lvrunningtask->topLevelItem(row);
    if (!item)
        return;
    const QueuedRun &run = m_queue.at(row);
    const QString status = statusText(run);
    // Compared before the text is overwritten. Progress alone changes nothing about the actions,
    // so they are worked out again only when the status word changes.
    const bool statusChanged = item->text(ColStatus) != status;
    item->setText(ColStatus, status);
    item->setText(ColPercent, percentText(run));
    // The size the check found as it began.
    const QString size = QString::number(run.task.filesize);
    if (item->text(ColSize) != size) {
        item->setText(ColSize, size);
        item->setToolTip(ColSize, sizeToolTip(run.task.filesize));
    }
    // Who was checking the file that this program did not check.
    if (run.outcome == RunOutcome::Skipped)
        item->setToolTip(ColPercent, run.failure);
    // With 8 sections of which 3 have ended, the tooltip reads "Checked in 8 sections; 3 done".
    if (run.sections > 0) {
        item->setToolTip(ColPercent, QStringLiteral("Checked in %1 sections; %2 done").arg(run.sections).arg(run.sectionsEnded));
    }
    if (statusChanged)
        UpdateRunningActions();
}

void RunningPanel::UpdateRunningActions()
{
    // Both actions start disabled and the cases below only enable, so each early return leaves the
    // rest off.
    AcDelWaitingTask->setEnabled(false);
    AcTerminateRunningtask->setEnabled(false);
    const QList<int> rows = selectedRows(lvrunningtask);
    // With nothing selected, terminate ends every run.
    if (rows.isEmpty() && m_queue.runningCount() > 0)
        AcTerminateRunningtask->setEnabled(true);
    // When the first selected row is remote, it alone decides whether delete is offered, and
    // terminate stays off. The bound on the index covers rows still in the list after the remote
    // runs have become fewer.
    if (!rows.isEmpty() && isRemoteRow(rows.first())) {
        const int remote = rows.first() - m_queue.count();
        AcDelWaitingTask->setEnabled(remote < m_remote.count() && m_remote.canRemove(remote));
        return;
    }
    if (rows.isEmpty())
        return;
    // The remote case has returned above, so this row is a valid index into the queue.
    if (m_queue.at(rows.first()).state == RunState::Waiting)
        AcDelWaitingTask->setEnabled(true);
    for (const int row : rows) {
        // Remote rows are no index into the queue; counting them as finished makes them enable
        // nothing. One run that is starting or running among the selected rows is enough for
        // terminate.
        const RunState state = row < m_queue.count() ? m_queue.at(row).state : RunState::Finished;
        if (state == RunState::Running || state == RunState::Starting)
            AcTerminateRunningtask->setEnabled(true);
    }
}

void RunningPanel::lvrunningtaskSelectItem(bool selected)
{
    UpdateRunningActions();
    // The context menu handler reads this pointer, so the menu is there only while something is
    // selected.
    m_runningPopup = selected ? PmRunningTask : nullptr;
}

void RunningPanel::CollectSelectedRunningTasks()
{
    // Built anew at each call, because ListIndex is a position in the queue and holds only until
    // the queue changes. Remote rows have no such position and are left out.
    SelectedItems.clear();
    for (const int row : selectedRows(lvrunningtask)) {
        if (isRemoteRow(row))
            continue;
        const TTaskRec &task = m_queue.at(row).task;
        SelectedItems.append({row, task.taskid, task.tasklistid, 0});
    }
}

void RunningPanel::AcDelWaitingTaskExecute()
{
    if (!prompts::confirm(this, QStringLiteral("Delete waiting task?")))
        return;
    // Requests of other hosts' runs that are waiting, or whose service is gone.
    QList<qint64> requests;
    // Ids are collected first and the runs removed afterwards, because a removal can change the
    // list and the indexes that this loop relies on.
    for (const int row : selectedRows(lvrunningtask)) {
        const int remote = row - m_queue.count();
        if (remote >= 0 && remote < m_remote.count() && m_remote.canRemove(remote))
            requests << m_remote.at(remote).request.id;
    }
    // Each id is looked up again, since an earlier removal may have moved its run to another
    // index. An id no longer found is passed over, and a failed removal is reported without
    // stopping the others.
    for (const qint64 id : requests) {
        for (int i = 0; i < m_remote.count(); ++i) {
            if (m_remote.at(i).request.id != id)
                continue;
            try {
                m_remote.remove(i);
            } catch (const KestrixError &error) {
                prompts::error(
                    this,
                    QStringLiteral("The run asked of host %1 could not be removed.\n").arg(m_remote.at(i).request.host)
                        + error.message());
            }
            // The run was found, and after a removal i may stand for another one, so the search
            // must not go on.
            break;
        }
    }
    // Taken after the answer: the rows may have moved on meanwhile.
    CollectSelectedRunningTasks();
    if (SelectedItems.isEmpty())
        return;
    // Runs from back to front, so that a removal does not shift the entries still to come: with
    // rows 2 and 5 collected in that order, 5 goes first and 2 keeps its place. The other way
    // round, the old row 5 would have become 4.
    for (auto entry = SelectedItems.crbegin(); entry != SelectedItems.crend(); ++entry)
        m_queue.removeWaiting(entry->ListIndex);
    UpdateRunningActions();
}

void RunningPanel::AcTerminateRunningtaskExecute()
{
    // The selected rows whose runs are under way; every run when none is
    // selected. A selection of waiting rows only ends nothing.
    const QList<int> rows = selectedRows(lvrunningtask);
    bool terminated = false;
    // The call stands left of the || so that it is made for each row; with terminated first, the
    // loop would end no further run after its first success.
    for (const int row : rows)
        terminated = m_queue.terminate(row) || terminated;
    if (rows.isEmpty())
        terminated = m_queue.terminate();
    if (terminated)
        UpdateRunningActions();
}
