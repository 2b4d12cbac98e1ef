/*
 * Lists the stored logs of one task beside the text of the selected log, and deletes logs singly,
 * per task or altogether. showTaskLogs fills the list from the store and makes the first row
 * current; the resulting selection change loads that log's text and the summary of the blocks it
 * found. Rows carry their own store keys, so reading and deleting go from a row straight to its
 * log. While a confirmation is open, reloadTaskLogs only notes the request, so that the list is
 * not rebuilt under the question. The emitted logsRemoved lets the rest of the program follow
 * deletions.
 */
#include "gui/tasklogs/tasklogpanel.h"

#include "core/blocks/blockranges.h"
#include "core/common/datetimetext.h"
#include "core/common/runstate.h"
#include "core/store/badblocks.h"
#include "core/store/tasklogs.h"
#include "core/tasklogs/logtext.h"
#include "gui/common/commands.h"
#include "gui/common/listselection.h"
#include "gui/common/prompt.h"
#include "gui/common/reportlist.h"
#include "gui/common/smallimages.h"
#include "gui/tasklogs/verdictcell.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Columns of LvTasklog; 2 to 4 are hidden keys. Result comes after them, so
// that the keys keep their places; on screen it follows the duration.
constexpr int LogIdColumn = 2;
constexpr int LogTaskIdColumn = 3;
constexpr int LogTasklistIdColumn = 4;
constexpr int LogResultColumn = 5;

// A row of the list: a log as stored. Cells are made when the view asks for
// them, so a list of many logs fills as fast as the store reads them.
class LogItem : public QTreeWidgetItem {
public:
    // Takes a copy of the entry, so the row stays valid after the loaded list it came from is
    // gone.
    explicit LogItem(const TaskLogEntry &log) : m_log(log) {}

    TaskLogKey key() const { return TaskLogKey{m_log.id, m_log.taskid, m_log.tasklistid}; }

    // Answers from the stored entry instead of from texts set per cell. Roles not handled here
    // fall through to the base class, so tooltips, alignment and the like keep their usual
    // behaviour.
    QVariant data(int column, int role) const override
    {
        // Must come before the role checks below: the verdict cell answers for every role itself,
        // not just for its text.
        if (column == LogResultColumn)
            return verdictData(m_log.verdict, role);
        if (role == Qt::DecorationRole && column == 0)
            return smallImage(ImgTasklog);
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return QTreeWidgetItem::data(column, role);
        switch (column) {
        case 0:
            // The view asks for the same cell again at each repaint, so the formatted time is kept
            // after the first request. The field is mutable because data() is const.
            if (m_began.isNull())
                m_began = storedTimeText(m_log.begintime);
            return m_began;
        case 1: return QString::number(durationSeconds(m_log.duration));
        case LogIdColumn: return QString::number(m_log.id);
        case LogTaskIdColumn: return QString::number(m_log.taskid);
        case LogTasklistIdColumn: return QString::number(m_log.tasklistid);
        default: return QTreeWidgetItem::data(column, role);
        }
    }

private:
    TaskLogEntry m_log;
    mutable QString m_began; // the begin time as shown, made once
};

// The cast is unchecked and holds because showTaskLogs puts nothing but LogItem rows in the list.
// Adding another kind of item would break it.
TaskLogKey logKey(const QTreeWidgetItem *item)
{
    return static_cast<const LogItem *>(item)->key();
}
} // namespace

TaskLogPanel::TaskLogPanel(Store &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    Splitter4 = new QSplitter(Qt::Horizontal, this);
    Splitter4->setObjectName(QStringLiteral("Splitter4"));
    Splitter4->setChildrenCollapsible(false);
    Splitter4->setHandleWidth(1);
    // The order of these columns must match the column numbers that LogItem::data answers to.
    LvTasklog = makeReportList(Splitter4, "LvTasklog",
                               {{"Log", 140},
                                {"Duration (Sec)", 100},
                                {"Id", 0},
                                {"taskid", 0},
                                {"tasklistid", 0},
                                {"Result", 120}},
                               smallImage(ImgTasklog));
    // Without this policy the list would not emit customContextMenuRequested, on which the popup
    // below depends.
    LvTasklog->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *logView = new QWidget(Splitter4);
    LbLogBlocks = new QLabel(logView);
    LbLogBlocks->setObjectName(QStringLiteral("LbLogBlocks"));
    // Shows the summary literally, so characters that look like markup are not interpreted.
    LbLogBlocks->setTextFormat(Qt::PlainText);
    LbLogBlocks->setWordWrap(true);
    LbLogBlocks->setContentsMargins(4, 2, 4, 2);
    LbLogBlocks->hide();
    MmTaskLog = new QPlainTextEdit(logView);
    MmTaskLog->setObjectName(QStringLiteral("MmTaskLog"));
    auto *logLayout = new QVBoxLayout(logView);
    logLayout->setContentsMargins(0, 0, 0, 0);
    logLayout->setSpacing(0);
    logLayout->addWidget(LbLogBlocks);
    logLayout->addWidget(MmTaskLog, 1);
    MmTaskLog->setReadOnly(true);
    MmTaskLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    MmTaskLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Splitter4->setSizes({400, 360});
    // Extra width goes to the log text at index 1, while the list keeps its own.
    Splitter4->setStretchFactor(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Splitter4);

    AcDelAllTaskLog = makeAction(this, "AcDelAllTaskLog", QStringLiteral("Delete All Task&log"),
                                 [this] { AcDelAllTaskLogExecute(); });
    AcDelTasklog = makeAction(this, "AcDelTasklog", QStringLiteral("Delete Ta&sklog"), [this] { AcDelTasklogExecute(); });
    AcEmptytaskLog = makeAction(this, "AcEmptytaskLog", QStringLiteral("Empty &Tasklog"),
                                [this] { AcEmptytaskLogExecute(); });
    Pmtasklog = makePopup(this, "Pmtasklog", {{QStringLiteral("Delete"), AcDelTasklog}});

    // The signal passes only the rows newly selected. Taking a row out of a larger selection
    // therefore arrives as false, even though other rows are still selected.
    connect(LvTasklog->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &selected) {
                const bool gained = !selected.isEmpty();
                runGuarded(this, [this, gained] { LvTasklogSelectItem(gained); });
            });
    // For a scrolling view the position is relative to the viewport, not to the widget with its
    // header, so it is mapped from there.
    connect(LvTasklog, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        if (m_tasklogPopup)
            m_tasklogPopup->popup(LvTasklog->viewport()->mapToGlobal(pos));
    });
    LvTasklog->installEventFilter(this);
}

// Returning true consumes the Delete key, so the list does not handle it as well.
bool TaskLogPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == LvTasklog && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        runGuarded(this, [this] { LvTasklogKeyDown(Qt::Key_Delete); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The dialog runs its own event loop, so a reload can be requested before it returns. The rollback
// restores m_asking on every way out, including an exception.
bool TaskLogPanel::confirm(const QString &question)
{
    const QScopedValueRollback<bool> asking(m_asking, true);
    return prompts::confirm(this, question);
}

void TaskLogPanel::showTaskLogs(std::optional<TaskKey> task)
{
    // Set before the store is read, so a later reloadTaskLogs aims at this task even if reading
    // throws.
    m_task = task;
    // A full reload satisfies any request that was put off.
    m_reloadPending = false;
    LvTasklog->clear();
    MmTaskLog->clear();
    LbLogBlocks->hide();
    AcDelAllTaskLog->setEnabled(task.has_value());
    UpdateTaskLogActions();
    if (!task)
        return;
    {
        LvTasklog->setUpdatesEnabled(false);
        // Turns painting on again however the block ends; otherwise a failed read would leave the
        // list frozen.
        const auto resume = qScopeGuard([this] { LvTasklog->setUpdatesEnabled(true); });
        const QList<TaskLogEntry> logs = loadTaskLogs(m_store, task->id, task->tasklistid);
        QList<QTreeWidgetItem *> items;
        items.reserve(logs.size());
        for (const TaskLogEntry &log : logs)
            items << new LogItem(log);
        LvTasklog->addTopLevelItems(items);
        fitColumns(LvTasklog, -1);
    }
    // Done after the block, with painting back on. The selection this causes runs
    // LvTasklogSelectItem, which loads the text.
    if (LvTasklog->topLevelItemCount() > 0)
        LvTasklog->setCurrentItem(LvTasklog->topLevelItem(0));
}

void TaskLogPanel::reloadTaskLogs()
{
    if (m_asking) {
        m_reloadPending = true;
        return;
    }
    if (m_task)
        showTaskLogs(m_task);
}

void TaskLogPanel::LvTasklogSelectItem(bool selected)
{
    // Runs before the early return, so that losing the selection also disables deleting.
    UpdateTaskLogActions();
    if (!selected)
        return;
    const QTreeWidgetItem *item = firstSelectedItem(LvTasklog);
    if (!item)
        return;
    // Cleared first, so a log whose content cannot be found leaves an empty view and not the
    // previous log's text.
    MmTaskLog->clear();
    if (const std::optional<QByteArray> content = readTaskLogContent(m_store, logKey(item)))
        MmTaskLog->setPlainText(taskLogText(*content));
    showLogBlocks(logKey(item));
}

// Builds one sentence from two groupings of the same blocks: by the kind the run found, and by
// their state now. With blocks 5 and 6 of one kind and 9 of another, the first half gives "2 ...
// blocks" and "1 ... block", joined by a semicolon.
void TaskLogPanel::showLogBlocks(const TaskLogKey &key)
{
    // A run that found a great many blocks is named in part; the register lists them all.
    constexpr qsizetype RangesShown = 20;
    const QList<LoggedBlock> blocks = loadLogBlockStates(m_store, key);
    QStringList found;
    for (const BlockKind kind : {BlockKind::Corrupt, BlockKind::Influx}) {
        QList<qint64> ofKind;
        for (const LoggedBlock &block : blocks) {
            if (block.found.kind == kind)
                ofKind << block.found.block;
        }
        // The count is that of all blocks of the kind, even when blocksText names only part of
        // them. The three texts go into a single arg call, so a percent sign in one is not taken
        // for a placeholder.
        if (!ofKind.isEmpty())
            found << QStringLiteral("%1 %2 %3: %4")
                         .arg(ofKind.size())
                         .arg(blockKindText(kind),
                              ofKind.size() == 1 ? QStringLiteral("block") : QStringLiteral("blocks"),
                              blocksText(ofKind, RangesShown));
    }
    QStringList now;
    for (const BlockState state : {BlockState::StillBad, BlockState::Gone, BlockState::GoneTransient}) {
        QList<qint64> inState;
        for (const LoggedBlock &block : blocks) {
            if (block.now == state)
                inState << block.found.block;
        }
        if (!inState.isEmpty())
            now << blockStateText(state) + QStringLiteral(": ") + blocksText(inState, RangesShown);
    }
    LbLogBlocks->setVisible(!blocks.isEmpty());
    LbLogBlocks->setText(blocks.isEmpty() ? QString()
                                          : QStringLiteral("This run found %1. Now %2.")
                                                .arg(found.join(QStringLiteral("; ")), now.join(QStringLiteral("; "))));
}

void TaskLogPanel::AcDelTasklogExecute()
{
    if (!LvTasklog->selectionModel()->hasSelection())
        return;
    const bool yes = confirm(QStringLiteral("Delete task log?"));
    // A run that stored a log meanwhile reloads the list after this.
    const auto reload = qScopeGuard([this] {
        if (m_reloadPending)
            reloadTaskLogs();
    });
    if (!yes)
        return;
    // Taken after the answer: the rows are those the person sees now.
    CollectSelectedTaskLogs();
    if (SelectedItems.isEmpty())
        return;
    MmTaskLog->clear();

    QList<TaskLogKey> keys;
    keys.reserve(SelectedItems.size());
    for (const TlistitemRec &entry : std::as_const(SelectedItems))
        keys << TaskLogKey{entry.LogId, entry.TaskId, entry.TasklistId};
    // The answers are matched to SelectedItems by position; a row whose log was not deleted stays
    // in the list.
    const QList<bool> deleted = deleteTaskLogRows(m_store, keys);
    if (deleted.contains(true))
        emit logsRemoved();

    // Last to first, so the positions still to be removed stay valid; at the
    // end top is the position of the topmost row removed.
    int top = 0;
    for (qsizetype i = SelectedItems.size() - 1; i >= 0; --i) {
        if (!deleted.at(i))
            continue;
        top = SelectedItems.at(i).ListIndex;
        // takeTopLevelItem hands ownership to the caller, so the item has to be deleted here.
        delete LvTasklog->takeTopLevelItem(top);
    }
    const int rows = LvTasklog->topLevelItemCount();
    // Moves to the row above the topmost one removed. With rows 3 and 4 removed out of six, top
    // ends as 3, four rows remain and row 2 becomes current; if row 0 was removed, the new first
    // row does.
    if (rows > 0 && rows >= top)
        LvTasklog->setCurrentItem(LvTasklog->topLevelItem(top > 0 ? top - 1 : 0));
}

void TaskLogPanel::AcDelAllTaskLogExecute()
{
    if (!m_task)
        return;
    DeleteTaskLogs(m_store, m_task->id, m_task->tasklistid);
    // The list is refreshed before the signal, so listeners find this panel already up to date.
    showTaskLogs(m_task);
    emit logsRemoved();
}

// Works on the whole store and needs no task on the page.
void TaskLogPanel::AcEmptytaskLogExecute()
{
    if (!confirm(QStringLiteral("Empty all tasklogs?")))
        return;
    try {
        emptyTaskLogs(m_store);
    } catch (const std::exception &) {
        prompts::error(this, QStringLiteral("System error while deleting tasklog."));
        // Leaves the list as it was, since emptying did not complete.
        return;
    }
    // A reload put off during the question has nothing left to fetch.
    m_reloadPending = false;
    LvTasklog->clear();
    MmTaskLog->clear();
    UpdateTaskLogActions();
    emit logsRemoved();
}

void TaskLogPanel::LvTasklogKeyDown(int key)
{
    if (key == Qt::Key_Delete)
        AcDelTasklogExecute();
}

// Has to be called by hand after clearing the list, because QTreeWidget::clear resets the
// selection without emitting selectionChanged.
void TaskLogPanel::UpdateTaskLogActions()
{
    // The popup of the log list exists only while a log row is selected.
    const bool rowSelected = LvTasklog->selectionModel()->hasSelection();
    AcDelTasklog->setEnabled(rowSelected);
    m_tasklogPopup = rowSelected ? Pmtasklog : nullptr;
}

// Records row positions along with the keys. AcDelTasklogExecute walks the result backwards while
// removing rows, so it relies on ascending positions, and these hold only until the list next
// changes.
void TaskLogPanel::CollectSelectedTaskLogs()
{
    SelectedItems.clear();
    for (const int row : selectedRows(LvTasklog)) {
        const TaskLogKey key = logKey(LvTasklog->topLevelItem(row));
        TlistitemRec entry;
        entry.ListIndex = row;
        entry.TaskId = key.taskid;
        entry.TasklistId = key.tasklistid;
        entry.LogId = key.id;
        SelectedItems << entry;
    }
}
