/*
 * Shows the tasks of one tasklist as rows with their latest runs, and lets the user add, change,
 * delete and run them. showTasklist() picks the tasklist and fills the list from the store; the
 * commands then work on the selected rows and on m_tasklistid. An edit goes to the store first and
 * reaches the row once the store has taken it. Selection changes and rebuilt lists meet in
 * lvtasksSelectItem(), which sets the actions, the block size offer and the task announced to
 * listeners. Runs go to the local queue or, for a remote host's tasklist, to that host. The list
 * has no context menu until buildPopup() was called.
 */
#include "gui/store/taskspanel.h"

#include "core/common/clock.h"
#include "core/common/datafilename.h"
#include "core/common/datetimetext.h"
#include "core/common/errors.h"
#include "core/common/runstate.h"
#include "core/common/texttrim.h"
#include "core/exec/remoteruns.h"
#include "core/exec/runqueue.h"
#include "core/exec/taskrec.h"
#include "core/oracle/datafileheader.h"
#include "core/schedule/schedulecode.h"
#include "core/schedule/schedulewindow.h"
#include "core/settings/datasize.h"
#include "core/settings/settings.h"
#include "core/store/oracledatabases.h"
#include "core/store/tasklists.h"
#include "core/store/tasklogs.h"
#include "gui/common/commands.h"
#include "gui/common/listselection.h"
#include "gui/common/pathdelegate.h"
#include "gui/common/prompt.h"
#include "gui/common/reportlist.h"
#include "gui/common/smallimages.h"
#include "gui/exec/hostrequest.h"
#include "gui/settings/checkdbvprogram.h"
#include "gui/store/taskcolumns.h"
#include "gui/store/taskdialog.h"
#include "gui/tasklogs/verdictcell.h"

#include <QAction>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <tuple>

namespace {
// Tells whether two runs would look the same in a row, so that setLastRun() can skip the change
// notice when a refresh brings nothing new.
bool sameRun(const std::optional<LastRun> &a, const std::optional<LastRun> &b)
{
    // With one side missing there is nothing to compare: two missing runs are the same, a missing
    // and a present one are not.
    if (!a || !b)
        return a.has_value() == b.has_value();
    // Verdicts are compared by the three values they are stored as. A missing verdict becomes 0, 0
    // and an empty text, which a real one might equal, so the return below also compares whether
    // each run has a verdict at all.
    const auto stored = [](const std::optional<Verdict> &v) {
        return v ? std::make_tuple(v->storedCode(), v->storedBadPages(), v->storedDetail())
                 : std::make_tuple(0, qint64(0), QString());
    };
    return a->begintime == b->begintime && a->filesize == b->filesize
           && a->verdict.has_value() == b->verdict.has_value() && stored(a->verdict) == stored(b->verdict);
}

// A row of the list: the task as stored and its latest run. Cells are made
// when the view asks for them, so a list of many tasks fills as fast as the
// store reads them; the hidden key cells are there for whoever reads them.
class TaskItem : public QTreeWidgetItem {
public:
    // Takes over the row that forEachTask() hands out, without copying its texts; the other
    // constructor copies the row addTask() returned.
    explicit TaskItem(TaskRow &&task) : m_task(std::move(task)) {}
    explicit TaskItem(const TaskRow &task) : m_task(task) {}

    const TaskRow &task() const { return m_task; }
    const std::optional<LastRun> &lastRun() const { return m_last; }
    // The size its latest check found; the task's own while none did.
    qint64 shownSize() const { return m_last && m_last->filesize > 0 ? m_last->filesize : m_task.filesize; }
    // Changes the row's own copy and has the view repaint it. It does not write to the store:
    // callers do that first and come here when the update succeeded.
    void setBlocks(int startblock, int endblock, int blocksize)
    {
        m_task.startblock = startblock;
        m_task.endblock = endblock;
        m_task.blocksize = blocksize;
        emitDataChanged();
    }
    // Replaces the run shown; none empties the Last run cell and brings the size back to the
    // task's own.
    void setLastRun(const std::optional<LastRun> &run)
    {
        if (sameRun(run, m_last))
            return;
        m_last = run;
        // clear() leaves a null string, which is how data() knows that the time text has to be
        // made again for the new run.
        m_lastShown.clear();
        emitDataChanged();
    }

    // Answers the view cell by cell from m_task and m_last. The order of the tests matters: a
    // dropped task's special answers come first, then the result column for every role, then icons
    // and tooltips, and last the plain texts. What a dropped task does not override falls through
    // to the common answers, so its size and blocks still show.
    QVariant data(int column, int role) const override
    {
        // A file no longer in the database keeps its row and logs, greyed,
        // and is not checked.
        if (m_task.dropped) {
            if (role == Qt::ForegroundRole)
                return QBrush(QColor(0x7a, 0x7f, 0x87));
            if (role == Qt::ToolTipRole) {
                const QString dropped = QStringLiteral("No longer in the database: not checked. Its logs are kept "
                                                       "until you delete the task.");
                return column == TaskColumn::Filename ? m_task.filename + QLatin1Char('\n') + dropped : dropped;
            }
            if (column == TaskColumn::LastResult && (role == Qt::DisplayRole || role == Qt::EditRole))
                return QStringLiteral("No longer in the database");
            // An invalid value means no icon. Without this the mark of the last verdict would
            // still stand beside the text saying the file is gone.
            if (column == TaskColumn::LastResult && role == Qt::DecorationRole)
                return QVariant();
        }
        if (column == TaskColumn::LastResult)
            return verdictData(m_last ? m_last->verdict : std::nullopt, role);
        if (role == Qt::DecorationRole && column == TaskColumn::Filename)
            return smallImage(ImgTask);
        if (role == Qt::ToolTipRole && column == TaskColumn::Filename)
            return m_task.filename;
        if (role == Qt::ToolTipRole && column == TaskColumn::Size)
            return sizeToolTip();
        // Fonts, alignment, check states and the like are left to the base class; from here on the
        // role is display or edit, and both get the same text.
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return QTreeWidgetItem::data(column, role);
        switch (column) {
        case TaskColumn::Filename: return m_task.filename;
        // Plain digits without group separators; the tooltip gives the readable form.
        case TaskColumn::Size: return QString::number(shownSize());
        case TaskColumn::Startblock: return QString::number(m_task.startblock);
        case TaskColumn::Endblock: return QString::number(m_task.endblock);
        case TaskColumn::Blocksize: return QString::number(m_task.blocksize);
        case TaskColumn::TaskId: return QString::number(m_task.id);
        case TaskColumn::TasklistId: return QString::number(m_task.tasklistid);
        // The time is turned into text when the cell is first asked for and then kept, since the
        // view asks again at each repaint.
        case TaskColumn::LastRun:
            if (m_last && m_lastShown.isNull())
                m_lastShown = storedTimeText(m_last->begintime);
            return m_last ? m_lastShown : QString();
        default: return QTreeWidgetItem::data(column, role);
        }
    }

private:
    // Names the size and where it comes from, by the same test as shownSize(). With a stored size
    // of 8192 and a latest run that found 0, it shows 8192 and says it dates from when the task
    // was added or its database read.
    QString sizeToolTip() const
    {
        const qint64 size = shownSize();
        if (size <= 0)
            return QStringLiteral("Not known");
        const QString text = QStringLiteral("%1 (%2 bytes)").arg(readableSize(size), QLocale().toString(size));
        return m_last && m_last->filesize > 0 ? text + QStringLiteral(", found by its latest check")
                                              : text + QStringLiteral(", as the task was added or its database read");
    }

    TaskRow m_task;
    std::optional<LastRun> m_last;
    mutable QString m_lastShown; // the run's time as shown, made once
};

// The block size of the task's file, when its latest run was refused for another.
std::optional<int> offeredBlockSize(const TaskItem &item)
{
    // No run, no verdict or a verdict without a file block size all end in no offer. A task set to
    // 8192 whose file says 16384 gets 16384 offered; once the task itself says 16384 the two agree
    // and the offer ends.
    const std::optional<LastRun> &last = item.lastRun();
    const std::optional<int> size = last && last->verdict ? last->verdict->fileBlockSize() : std::nullopt;
    return size && *size != item.task().blocksize ? size : std::nullopt;
}

// The cast is unchecked, so the list may hold nothing but TaskItem rows. The reference lives as
// long as the item does and sees later changes to it.
const TaskRow &taskOf(const QTreeWidgetItem *item)
{
    return static_cast<const TaskItem *>(item)->task();
}

// Strips spaces from both ends and leaves tabs and inner spaces alone. For " a b " begin stops at
// 1 and end at 4, so mid(1, 3) gives "a b". In a text of spaces alone begin runs up to end and the
// result is empty.
QString withoutBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}
} // namespace

TasksPanel::TasksPanel(Store &store, RunQueue &queue, RemoteRuns &remote, const Settings &settings, QWidget *parent)
    : QWidget(parent), m_store(store), m_queue(queue), m_remote(remote), m_settings(settings)
{
    // The columns must stand in the order of TaskColumn, because data() chooses a cell's text by
    // those values. The two id columns get width 0.
    lvtasks = makeReportList(this, "lvtasks",
                             {{"Filename", 300},
                              {"Size (bytes)", 100},
                              {"Start block", 80},
                              {"End block", 80},
                              {"Blocksize", 70},
                              {"Taskid", 0},
                              {"Tasklistid", 0},
                              {"Last result", 120},
                              {"Last run", 140}},
                             smallImage(ImgTask));
    lvtasks->setContextMenuPolicy(Qt::CustomContextMenu);
    // A long path keeps its file name in view.
    lvtasks->setItemDelegateForColumn(TaskColumn::Filename, new PathDelegate(lvtasks));
    lvtasks->setTextElideMode(Qt::ElideMiddle);
    fitColumns(lvtasks, TaskColumn::Filename);
    keepFileNamesInView(lvtasks, TaskColumn::Filename);
    m_schedule = new QLabel(this);
    m_schedule->setObjectName(QStringLiteral("LbSchedule"));
    // Plain text keeps characters such as < in a shown text from being read as markup; the other
    // labels here do the same.
    m_schedule->setTextFormat(Qt::PlainText);
    m_schedule->setContentsMargins(4, 2, 4, 2);
    m_schedule->hide();
    m_database = new QLabel(this);
    m_database->setObjectName(QStringLiteral("LbDatabase"));
    m_database->setTextFormat(Qt::PlainText);
    // A login or a read error can be long; wrapping keeps it from forcing the panel wider.
    m_database->setWordWrap(true);
    m_database->setContentsMargins(4, 0, 4, 2);
    m_database->hide();
    // A run refused for its block size: the right one is a click away.
    PnlBlockSizeFix = new QFrame(this);
    PnlBlockSizeFix->setObjectName(QStringLiteral("PnlBlockSizeFix"));
    PnlBlockSizeFix->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    LbBlockSizeFix = new QLabel(PnlBlockSizeFix);
    LbBlockSizeFix->setObjectName(QStringLiteral("LbBlockSizeFix"));
    LbBlockSizeFix->setTextFormat(Qt::PlainText);
    BtUseBlockSize = new QPushButton(PnlBlockSizeFix);
    BtUseBlockSize->setObjectName(QStringLiteral("BtUseBlockSize"));
    auto *fixLayout = new QHBoxLayout(PnlBlockSizeFix);
    fixLayout->setContentsMargins(4, 2, 4, 2);
    fixLayout->addWidget(LbBlockSizeFix, 1);
    fixLayout->addWidget(BtUseBlockSize);
    PnlBlockSizeFix->hide();
    connect(BtUseBlockSize, &QPushButton::clicked, this,
            [this] { runGuarded(this, [this] { BtUseBlockSizeClick(); }); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_schedule);
    layout->addWidget(m_database);
    layout->addWidget(lvtasks);
    // Below the list, so that its rows stay where they are when it shows.
    layout->addWidget(PnlBlockSizeFix);

    AcAddTask = makeAction(this, "AcAddTask", QStringLiteral("&Add Task"), [this] { AcAddTaskExecute(); });
    AcDelTask = makeAction(this, "AcDelTask", QStringLiteral("&Delete Task"), [this] { AcDelTaskExecute(); });
    AcModifyTask = makeAction(this, "AcModifyTask", QStringLiteral("&Modify Task"), [this] { AcModifyTaskExecute(); });
    AcRunTask = makeAction(this, "AcRunTask", QStringLiteral("&Run Task"), [this] { AcRunTaskExecute(); });

    FrmTask = new TFrmTask(m_settings, this);

    connect(lvtasks->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &selected) {
                const bool gained = !selected.isEmpty();
                runGuarded(this, [this, gained] { lvtasksSelectItem(gained); });
            });
    connect(lvtasks, &QTreeWidget::itemDoubleClicked, this,
            [this] { runGuarded(this, [this] { AcModifyTaskExecute(); }); });
    // The position comes in viewport coordinates, hence the mapping through the viewport and not
    // the list, whose header would shift it.
    connect(lvtasks, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        if (Pmtask)
            Pmtask->popup(lvtasks->viewport()->mapToGlobal(pos));
    });
    // Lets eventFilter() see the list's key presses before the list does.
    lvtasks->installEventFilter(this);
}

// Separate from the constructor because the last entry is an action that belongs to another part
// of the window.
void TasksPanel::buildPopup(QAction *delAllTaskLog)
{
    Pmtask = makePopup(this, "Pmtask",
                       {{QStringLiteral("Add Task"), AcAddTask},
                        {QStringLiteral("Modify Task"), AcModifyTask},
                        {QStringLiteral("Delete Task"), AcDelTask},
                        {QStringLiteral("Run Task"), AcRunTask},
                        PopupSeparator,
                        {QStringLiteral("Del Tasklog"), delAllTaskLog}});
}

bool TasksPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lvtasks && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        runGuarded(this, [this] { lvtasksKeyDown(Qt::Key_Delete); });
        // The key counts as handled, so the list does not get it as well, even when nothing was
        // selected to delete.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Rebuilds everything shown for the tasklist, or empties the panel when given none. A KestrixError
// from the store leaves an empty list with a "Not read" line and is passed on to the caller.
void TasksPanel::showTasklist(std::optional<int> tasklistid)
{
    // Set before anything is read, so that after a failure rereadIfUnread() still knows which
    // tasklist to try again.
    m_tasklistid = tasklistid;
    m_scheduletable.clear();
    m_window = ScheduleWindow{};
    // Nothing of the tasklist shown before stays, also when the store cannot
    // be read now: the logs shown always belong to a task on screen.
    lvtasks->clear();
    // Runs on every way out, after the rows are in or the read has failed. It is needed because
    // clear() resets the selection without a selectionChanged signal, so the actions and listeners
    // would otherwise keep the old task.
    const auto logs = qScopeGuard([this] { lvtasksSelectItem(false); });
    m_unread = false;
    try {
        int databaseid = 0;
        if (tasklistid) {
            // A tasklist deleted meanwhile leaves databaseid at 0, the value for which
            // showDatabase() hides its label.
            if (const std::optional<TasklistRow> row = findTasklist(m_store, *tasklistid)) {
                m_scheduletable = row->scheduletable;
                m_window = row->window;
                databaseid = row->databaseid;
            }
        }
        refreshScheduleText();
        showDatabase(databaseid);
        lvtasks->setUpdatesEnabled(false);
        // Turns painting on again also when a read below throws; otherwise the list would stay
        // frozen.
        const auto resume = qScopeGuard([this] { lvtasks->setUpdatesEnabled(true); });
        if (tasklistid) {
            // Loaded once for the whole tasklist, before the rows, so each row finds its run by a
            // lookup and not by a store query of its own.
            const QHash<int, LastRun> runs = loadLastRuns(m_store, *tasklistid);
            // Rows are whole before they enter the list: a row changed once
            // shown costs a change notice. Each is made as the store reads it,
            // with no list of all the tasks in between.
            QList<QTreeWidgetItem *> items;
            // Until the list takes the rows they belong to this function. If the store fails
            // halfway, the ones already made are deleted here; after the handover items is
            // emptied, or they would be deleted twice.
            const auto discard = qScopeGuard([&items] { qDeleteAll(items); });
            forEachTask(m_store, *tasklistid, [&](TaskRow &&task) {
                auto *item = new TaskItem(std::move(task));
                items << item;
                showLastRun(item, runs);
            });
            lvtasks->addTopLevelItems(items);
            items.clear(); // the list owns them now
            resizeColumns();
        }
    } catch (const KestrixError &error) {
        // Read again once the store is back (rereadIfUnread).
        m_unread = true;
        // The failure may have come before the schedule label was set, or while no tasklist is
        // chosen, so the label is shown here explicitly and tells the reason.
        lvtasks->clear();
        m_schedule->setVisible(true);
        m_schedule->setText(QStringLiteral("Not read: ") + error.message());
        throw;
    }
}

// Costs nothing unless the last showTasklist() failed. That call resets the flag itself and sets
// it again if the store still cannot be read.
void TasksPanel::rereadIfUnread()
{
    if (m_unread)
        showTasklist(m_tasklistid);
}

// Takes the new texts from its arguments and does not read the store; a change to a tasklist that
// is not on screen is ignored, as showTasklist() reads it when it is chosen.
void TasksPanel::scheduleChanged(int tasklistid, const QString &scheduletable, const ScheduleWindow &window)
{
    if (m_tasklistid != tasklistid)
        return;
    m_scheduletable = scheduletable;
    m_window = window;
    refreshScheduleText();
}

// Reads the whole tasklist anew, since a database read may have added or dropped datafiles. The
// selection is lost with the old rows.
void TasksPanel::tasklistRead(int tasklistid)
{
    if (m_tasklistid == tasklistid)
        showTasklist(tasklistid);
}

// Id 0 stands for a tasklist without a database. That and an id the store does not find both clear
// and hide the label.
void TasksPanel::showDatabase(int databaseid)
{
    const std::optional<OracleDatabaseRow> database =
        databaseid != 0 ? findOracleDatabase(m_store, databaseid) : std::nullopt;
    m_database->setVisible(database.has_value());
    if (!database) {
        m_database->clear();
        return;
    }
    const QString read = database->lastRead.isEmpty()
                             ? QStringLiteral("never read")
                             : QStringLiteral("last read ") + storedTimeText(database->lastRead);
    QString text = QStringLiteral("The datafiles of %1 (SID %2, DBID %3, %4), %5")
                       .arg(database->name, database->sid)
                       .arg(database->dbid)
                       .arg(database->login.text(), read);
    if (!database->lastError.isEmpty())
        text += QStringLiteral("\nCould not read its datafiles: %1; its runs go on the datafiles below")
                    .arg(DatabaseReadProblem{0, database->name, database->lastError}.reason());
    m_database->setText(text);
    // The empty style sheet matters: it takes the warning colour off again when the next database
    // shown was read without an error.
    m_database->setStyleSheet(database->lastError.isEmpty() ? QString() : QStringLiteral("color: #b45309;"));
}

// The description is made against the clock at the time of the call, so calling this again brings
// it up to date even if the schedule is unchanged.
void TasksPanel::refreshScheduleText()
{
    m_schedule->setVisible(m_tasklistid.has_value());
    m_schedule->setText(m_tasklistid
                            ? describeScheduleWindow(parseScheduleTable(m_scheduletable), m_window, Clock::current())
                            : QString());
}

// Updates the rows in place, which keeps the selection and the scroll position. It looks at the
// runs alone: tasks added to or removed from the store need showTasklist().
void TasksPanel::refreshLastRuns()
{
    if (!m_tasklistid)
        return;
    const QHash<int, LastRun> runs = loadLastRuns(m_store, *m_tasklistid);
    for (int row = 0; row < lvtasks->topLevelItemCount(); ++row)
        showLastRun(lvtasks->topLevelItem(row), runs);
    resizeColumns();
    // A new verdict on the selected task can bring the block size offer or end it, without any
    // selection change to trigger this.
    updateBlockSizeFix();
}

void TasksPanel::showLastRun(QTreeWidgetItem *item, const QHash<int, LastRun> &runs) const
{
    const auto run = runs.constFind(taskOf(item).id);
    // A task without an entry is given no run, which also clears a run shown earlier whose logs
    // have since been deleted.
    static_cast<TaskItem *>(item)->setLastRun(run != runs.cend() ? std::optional<LastRun>(*run) : std::nullopt);
}

void TasksPanel::resizeColumns()
{
    fitColumns(lvtasks, TaskColumn::Filename);
}

// Follows the first selected row, also when several are selected. Without an offer the frame is
// hidden and its old texts stay until the next offer replaces them.
void TasksPanel::updateBlockSizeFix()
{
    const auto *item = static_cast<const TaskItem *>(firstSelectedItem(lvtasks));
    const std::optional<int> blocksize = item ? offeredBlockSize(*item) : std::nullopt;
    PnlBlockSizeFix->setVisible(blocksize.has_value());
    if (!blocksize)
        return;
    LbBlockSizeFix->setText(QStringLiteral("%1: dbverify refused block size %2; the file says %3.")
                                .arg(visibleControlCharacters(datafileShortName(item->task().filename)))
                                .arg(item->task().blocksize)
                                .arg(*blocksize));
    BtUseBlockSize->setText(QStringLiteral("Use %1").arg(*blocksize));
}

void TasksPanel::BtUseBlockSizeClick()
{
    auto *item = static_cast<TaskItem *>(firstSelectedItem(lvtasks));
    // Worked out again from the row, so what is stored depends on the task's present state and not
    // on the button's text.
    const std::optional<int> blocksize = item ? offeredBlockSize(*item) : std::nullopt;
    if (!blocksize)
        return;
    const TaskRow task = item->task();
    // Start and end block are passed on unchanged. If the store did not update the task, the row
    // keeps its old size and the offer stays.
    if (updateTaskBlocks(m_store, task.id, task.tasklistid, task.startblock, task.endblock, *blocksize))
        item->setBlocks(task.startblock, task.endblock, *blocksize);
    updateBlockSizeFix();
}

// Adds one task for each chosen file. Files with an unusable name are skipped and gathered for one
// message at the end, so one bad name does not stop the rest.
void TasksPanel::AcAddTaskExecute()
{
    emit treeFocusRequested();
    if (!m_tasklistid)
        return;
    const int tasklistid = *m_tasklistid;
    const QStringList files = Prompt::instance().openFileNames(this, QString(), QString(), QString());
    if (files.isEmpty())
        return;

    QStringList refused;
    QStringList notRead; // files whose block 0 names no block size
    int added = 0;
    {
        lvtasks->setUpdatesEnabled(false);
        // Also the tasks added before a failure count.
        const auto resume = qScopeGuard([this, &added, tasklistid] {
            lvtasks->setUpdatesEnabled(true);
            if (added > 0)
                emit tasksChanged(tasklistid);
        });
        for (const QString &entry : files) {
            // The trimmed name is the one checked, read and stored.
            const QString filename = withoutBlanks(entry);
            if (const QString problem = datafilePathProblem(filename); !problem.isEmpty()) {
                refused << QStringLiteral("%1 (%2)").arg(visibleControlCharacters(filename), problem);
                continue;
            }
            const SettingsValues &defaults = m_settings.values();
            // A block size other than the file's own makes dbverify refuse the check.
            const std::optional<int> fileBlockSize = datafileBlockSize(filename);
            // Such a file is still added, with the block size from Options. With 8192 in Options,
            // a file whose header says 16384 is stored with 16384, and one without a readable
            // header with 8192.
            if (!fileBlockSize)
                notRead << visibleControlCharacters(filename);
            const TaskRow task = addTask(m_store, tasklistid, filename, defaults.startblock, defaults.endblock,
                                         fileBlockSize.value_or(defaults.blocksize), datafileSize(filename));
            // The new row has no run yet, so its Size column shows what datafileSize() returned.
            lvtasks->addTopLevelItem(new TaskItem(task));
            ++added;
        }
        resizeColumns();
    }
    // The messages wait until the block above has ended: by then the list paints again and
    // tasksChanged() has gone out, so the new rows are visible behind the prompt.
    if (!refused.isEmpty()) {
        prompts::error(this, QStringLiteral("Not added as a task, because the parameter file of a run cannot "
                                            "carry the file name:\n")
                                 + refused.join(QLatin1Char('\n')));
    }
    if (!notRead.isEmpty()) {
        prompts::information(this, QStringLiteral("The block size was not read from these files, whose block 0 is not "
                                                  "an Oracle datafile's; they take %1 from Options:\n")
                                           .arg(m_settings.values().blocksize)
                                       + notRead.join(QLatin1Char('\n')));
    }
}

void TasksPanel::AcModifyTaskExecute()
{
    QTreeWidgetItem *item = firstSelectedItem(lvtasks);
    if (!m_tasklistid || !item)
        return;
    // Read from the store and not from the row, so the dialog starts with the values as they are
    // now; a task deleted meanwhile ends the command.
    const std::optional<TaskRow> task = findTask(m_store, taskOf(item).id, *m_tasklistid);
    if (!task)
        return;

    FrmTask->fill(task->filename, task->startblock, task->endblock, task->blocksize);
    if (FrmTask->exec() != QDialog::Accepted)
        return;
    const int startblock = FrmTask->startblock();
    const int endblock = FrmTask->endblock();
    const int blocksize = FrmTask->blocksize();
    // False means the store changed nothing, so the row must not show the new values either.
    if (!updateTaskBlocks(m_store, task->id, task->tasklistid, startblock, endblock, blocksize))
        return;
    static_cast<TaskItem *>(item)->setBlocks(startblock, endblock, blocksize);
    updateBlockSizeFix();
}

// Remembers the selected rows, asks once for all of them, deletes them in the store and then
// removes the rows whose deletion succeeded.
void TasksPanel::AcDelTaskExecute()
{
    CollectSelectedTasks();
    if (SelectedItems.isEmpty())
        return;
    if (!prompts::confirm(this, QStringLiteral("Delete task?")))
        return;

    // Built in the order of SelectedItems, because the answers in deleted are matched to the rows
    // by position.
    QList<TaskKey> keys;
    keys.reserve(SelectedItems.size());
    for (const TlistitemRec &entry : std::as_const(SelectedItems))
        keys << TaskKey{entry.TaskId, entry.TasklistId};
    const QList<bool> deleted = deleteTasks(m_store, keys);

    bool removed = false;
    {
        lvtasks->setUpdatesEnabled(false);
        const auto resume = qScopeGuard([this] { lvtasks->setUpdatesEnabled(true); });
        // Last to first, so the positions still to be removed stay valid.
        for (qsizetype i = SelectedItems.size() - 1; i >= 0; --i) {
            if (!deleted.at(i))
                continue;
            // takeTopLevelItem() gives up ownership, so the row has to be deleted here. With rows
            // 2 and 5 selected, 5 goes first; the other way round, row 5 would have moved to 4 by
            // its turn.
            delete lvtasks->takeTopLevelItem(SelectedItems.at(i).ListIndex);
            removed = true;
        }
    }
    // The logs on screen may belong to a removed task.
    if (removed) {
        lvtasksSelectItem(false);
        // The first key's tasklist speaks for all, since the list holds the tasks of one tasklist
        // at a time.
        emit tasksChanged(keys.first().tasklistid);
        emit logsRemoved();
    }
}

// Queues the selected tasks in one of two ways, depending on the tasklist's host. Tasks no longer
// in the database are left out of both.
void TasksPanel::AcRunTaskExecute()
{
    if (!m_tasklistid || refusedAsReadOnly(this, m_store))
        return;
    // Another host's datafiles are not here: its service runs them.
    const std::optional<TasklistRow> tasklist = findTasklist(m_store, *m_tasklistid);
    if (tasklist && isRemoteHost(tasklist->host)) {
        QList<TTaskRec> runs;
        for (const int row : selectedRows(lvtasks)) {
            if (const TaskRow &task = taskOf(lvtasks->topLevelItem(row)); task.isChecked())
                runs << taskRec(task);
        }
        if (runs.isEmpty())
            return;
        // Listeners are told of queued runs only when the request reports success.
        if (requestRunsOnHost(this, m_remote, runs, tasklist->host))
            emit runsQueued();
        return;
    }
    // Asked after the remote branch, because the program set here matters just for runs on this
    // machine; any result but 0 ends the command before something is queued.
    if (CheckDbvProgram(this, m_settings.values().dbvfilename) != 0)
        return;
    QList<TaskRow> tasks;
    QStringList gone;
    for (const int row : selectedRows(lvtasks)) {
        const auto *item = static_cast<const TaskItem *>(lvtasks->topLevelItem(row));
        const TaskRow &task = item->task();
        if (task.isChecked()) {
            // The running list shows the size this list does.
            tasks << task;
            // Changes the copy for the queue, not the row or the store. A task stored with 1000000
            // bytes whose latest check found 2000000 is queued with 2000000.
            tasks.last().filesize = item->shownSize();
        } else {
            gone << datafileShortName(task.filename);
        }
    }
    if (!gone.isEmpty())
        prompts::information(this, QStringLiteral("Not checked, no longer in the database: ")
                                       + gone.join(QStringLiteral(", ")));
    if (tasks.isEmpty())
        return;
    // The queue is fed from copies in tasks, so a listener may refresh or rebuild the list at this
    // signal without affecting what is enqueued.
    emit runsQueued();
    for (const TaskRow &task : std::as_const(tasks))
        m_queue.enqueue(taskRec(task));
}

void TasksPanel::lvtasksKeyDown(int key)
{
    if (key == Qt::Key_Delete)
        AcDelTaskExecute();
}

// The one place that brings the rest of the panel in line with the selection. Callers that emptied
// or rebuilt the list pass false, which announces that no task is current, so logs of a vanished
// row do not stay on screen.
void TasksPanel::lvtasksSelectItem(bool selected)
{
    UpdateTaskActions();
    updateBlockSizeFix();
    emit taskChanged(selected ? selectedTask() : std::nullopt);
}

// With several rows selected this is the first of them; with none there is no key.
std::optional<TaskKey> TasksPanel::selectedTask() const
{
    const QTreeWidgetItem *item = firstSelectedItem(lvtasks);
    if (!item)
        return std::nullopt;
    return TaskKey{taskOf(item).id, taskOf(item).tasklistid};
}

void TasksPanel::UpdateTaskActions()
{
    // Adding needs a tasklist but no row; the other three commands need at least one selected row.
    AcAddTask->setEnabled(m_tasklistid.has_value());
    const bool rowSelected = lvtasks->selectionModel()->hasSelection();
    for (QAction *action : {AcModifyTask, AcDelTask, AcRunTask})
        action->setEnabled(rowSelected);
}

// Fills SelectedItems afresh with each row's position and key. The positions hold only while the
// list keeps its rows, so collect again before each use.
void TasksPanel::CollectSelectedTasks()
{
    SelectedItems.clear();
    for (const int row : selectedRows(lvtasks)) {
        const TaskRow &task = taskOf(lvtasks->topLevelItem(row));
        TlistitemRec entry;
        entry.ListIndex = row;
        entry.TaskId = task.id;
        entry.TasklistId = task.tasklistid;
        SelectedItems << entry;
    }
}
