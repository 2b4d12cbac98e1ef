// The actions, menus, popup menus, timers and signal wiring of the main window.
#include "app/mainwindow.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QTreeWidget>

// Creates an action owned by the window. The member pointer is copied into the connection, so one
// piece of wiring serves every handler without parameters, and going through guarded turns a
// thrown store or file error into a message box.
QAction *TFrmVeltrane::makeAction(const char *name, const QString &caption, void (TFrmVeltrane::*handler)())
{
    auto *action = new QAction(caption, this);
    action->setObjectName(QLatin1String(name));
    connect(action, &QAction::triggered, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    return action;
}

// Builds a popup whose entries are actions of their own, because their captions differ from those
// in the menu bar. A null target stands for a separator, and its caption is then ignored.
QMenu *TFrmVeltrane::makePopup(const char *name, const QList<std::pair<QString, QAction *>> &items)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QLatin1String(name));
    for (const auto &[caption, target] : items) {
        if (!target) {
            menu->addSeparator();
            continue;
        }
        // A popup entry has its own caption but follows its action's state.
        QAction *entry = menu->addAction(caption);
        // The starting state has to be copied by hand, since the changed signal reports only later
        // changes.
        entry->setEnabled(target->isEnabled());
        // With the entry as context object, Qt drops the connection when the entry is destroyed.
        connect(target, &QAction::changed, entry, [entry, target] { entry->setEnabled(target->isEnabled()); });
        // The entry triggers its target instead of calling the handler, so a popup choice takes
        // the same guarded path as the menu bar: "Del Tasklog" in Pmtask triggers AcDelAllTaskLog,
        // which runs AcDelAllTaskLogExecute.
        connect(entry, &QAction::triggered, target, &QAction::trigger);
    }
    return menu;
}

// Has to finish before buildMenus, where an action that is still null would silently become a
// separator in makePopup. The actions start enabled; FormShow calls the Update methods before the
// user can work with them.
void TFrmVeltrane::buildActions()
{
    AcAddTasklist = makeAction("AcAddTasklist", QStringLiteral("&Add Tasklist"), &TFrmVeltrane::AcAddTasklistExecute);
    AcDelTasklist = makeAction("AcDelTasklist", QStringLiteral("&Delete Tasklist"), &TFrmVeltrane::AcDelTasklistExecute);
    AcModifytasklist = makeAction("AcModifytasklist", QStringLiteral("&Modify Tasklist"),
                                  &TFrmVeltrane::AcModifytasklistExecute);
    AcEmptyTasklist = makeAction("AcEmptyTasklist", QStringLiteral("Empty Task&list"),
                                 &TFrmVeltrane::AcEmptyTasklistExecute);
    AcModifySchedule = makeAction("AcModifySchedule", QStringLiteral("Schedule"),
                                  &TFrmVeltrane::AcModifyScheduleExecute);
    AcRunTasklist = makeAction("AcRunTasklist", QStringLiteral("Run Tasklist"), &TFrmVeltrane::AcRunTasklistExecute);
    AcAddTask = makeAction("AcAddTask", QStringLiteral("&Add Task"), &TFrmVeltrane::AcAddTaskExecute);
    AcDelTask = makeAction("AcDelTask", QStringLiteral("&Delete Task"), &TFrmVeltrane::AcDelTaskExecute);
    AcModifyTask = makeAction("AcModifyTask", QStringLiteral("&Modify Task"), &TFrmVeltrane::AcModifyTaskExecute);
    AcRunTask = makeAction("AcRunTask", QStringLiteral("&Run Task"), &TFrmVeltrane::AcRunTaskExecute);
    AcDelWaitingTask = makeAction("AcDelWaitingTask", QStringLiteral("Delete &Waiting Task"),
                                  &TFrmVeltrane::AcDelWaitingTaskExecute);
    AcTerminateRunningtask = makeAction("AcTerminateRunningtask", QStringLiteral("&Terminate Waiting Task"),
                                        &TFrmVeltrane::AcTerminateRunningtaskExecute);
    AcDelAllTaskLog = makeAction("AcDelAllTaskLog", QStringLiteral("Delete All Task&log"),
                                 &TFrmVeltrane::AcDelAllTaskLogExecute);
    AcDelTasklog = makeAction("AcDelTasklog", QStringLiteral("Delete Ta&sklog"), &TFrmVeltrane::AcDelTasklogExecute);
    AcEmptytaskLog = makeAction("AcEmptytaskLog", QStringLiteral("Empty &Tasklog"),
                                &TFrmVeltrane::AcEmptytaskLogExecute);
}

// The menu bar holds the shared action objects themselves, so enabling or disabling one shows
// there at once, while the popups follow through makePopup. Actions that appear in a single menu
// are made in place and not kept in a member; their object name still identifies them.
void TFrmVeltrane::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MnuMain"));

    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    QAction *exit = makeAction("MnuExit", QStringLiteral("E&xit"), &TFrmVeltrane::MnuExitClick);
    exit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    // Qt delivers this text to the window as a status tip event, which event() passes on to
    // ShowAppHint.
    exit->setStatusTip(QStringLiteral("Close Kestrix for Oracle"));
    file->addAction(exit);

    QMenu *tasklist = bar->addMenu(QStringLiteral("Task&list"));
    tasklist->addActions({AcAddTasklist, AcDelTasklist, AcModifytasklist, AcModifySchedule});
    tasklist->addSeparator();
    tasklist->addAction(AcRunTasklist);

    QMenu *task = bar->addMenu(QStringLiteral("&Task"));
    task->addActions({AcAddTask, AcDelTask, AcModifyTask});
    task->addSeparator();
    task->addAction(AcRunTask);
    task->addSeparator();
    task->addActions({AcDelWaitingTask, AcTerminateRunningtask});
    task->addSeparator();
    task->addActions({AcDelAllTaskLog, AcDelTasklog});

    QMenu *tools = bar->addMenu(QStringLiteral("&Tools"));
    tools->addAction(makeAction("MnuOptions", QStringLiteral("&Options..."), &TFrmVeltrane::MnuOptionsClick));
    tools->addAction(makeAction("Export1", QStringLiteral("&Export"), &TFrmVeltrane::Export1Click));
    tools->addAction(makeAction("Import1", QStringLiteral("&Import"), &TFrmVeltrane::Import1Click));
    tools->addSeparator();
    tools->addActions({AcEmptytaskLog, AcEmptyTasklist});
    tools->addSeparator();
    tools->addAction(makeAction("Tips1", QStringLiteral("Tip&s"), &TFrmVeltrane::Tips1Click));

    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    help->addAction(makeAction("HelpTopics1", QStringLiteral("&Help Topics"), &TFrmVeltrane::HelpTopics1Click));
    help->addAction(makeAction("Ontheweb1", QStringLiteral("&On the web..."), &TFrmVeltrane::Ontheweb1Click));
    QAction *about = makeAction("MnuAbout", QStringLiteral("&About..."), &TFrmVeltrane::MnuAboutClick);
    about->setStatusTip(QStringLiteral("Show the version of Kestrix for Oracle"));
    help->addAction(about);

    const std::pair<QString, QAction *> separator{QString(), nullptr};
    // TvwTipsMouseDown chooses between these two: PmRoot for a node without a parent, PmTasklist
    // for a node below one.
    PmRoot = makePopup("PmRoot", {{QStringLiteral("Add Tasklist"), AcAddTasklist}});
    PmTasklist = makePopup("PmTasklist",
                           {{QStringLiteral("Add Task"), AcAddTask},
                            separator,
                            {QStringLiteral("Add Tasklist"), AcAddTasklist},
                            {QStringLiteral("Delete Tasklist"), AcDelTasklist},
                            {QStringLiteral("Modify tasklist"), AcModifytasklist},
                            separator,
                            {QStringLiteral("Schedule"), AcModifySchedule},
                            separator,
                            {QStringLiteral("Run Tasklist"), AcRunTasklist}});
    Pmtask = makePopup("Pmtask",
                       {{QStringLiteral("Add Task"), AcAddTask},
                        {QStringLiteral("Modify Task"), AcModifyTask},
                        {QStringLiteral("Delete Task"), AcDelTask},
                        {QStringLiteral("Run Task"), AcRunTask},
                        separator,
                        {QStringLiteral("Del Tasklog"), AcDelAllTaskLog}});
    Pmtasklog = makePopup("Pmtasklog", {{QStringLiteral("Delete"), AcDelTasklog}});
    PmRunningTask = makePopup("PmRunningTask",
                              {{QStringLiteral("Remove waiting task"), AcDelWaitingTask},
                               {QStringLiteral("Terminate running task"), AcTerminateRunningtask}});
}

// Wires the controls to their handlers and creates the timers. It runs after buildLayout and
// buildMenus, because it dereferences the controls and the task popup is used without a null
// check.
void TFrmVeltrane::connectSignals()
{
    // Qt passes null when the tree has no current item any more, so TvwTipsChange can be called
    // with a null node.
    connect(TvwTips, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) { guarded([this, current] { TvwTipsChange(current); }); });
    connect(TvwTips, &QTreeWidget::itemDoubleClicked, this,
            [this] { guarded([this] { AcModifytasklistExecute(); }); });
    connect(lvtasks, &QTreeWidget::itemDoubleClicked, this, [this] { guarded([this] { AcModifyTaskExecute(); }); });

    // Takes the address of the popup member, not its value: the member is still null here and
    // changes at run time, so it must be read at each request. The address stays valid because the
    // member lives as long as the window that is the context of the connection.
    auto showPopup = [this](QTreeWidget *list, QMenu *const *popup) {
        connect(list, &QWidget::customContextMenuRequested, this, [list, popup](const QPoint &pos) {
            if (*popup)
                (*popup)->popup(list->viewport()->mapToGlobal(pos));
        });
    };
    showPopup(TvwTips, &m_treePopup);
    showPopup(LvTasklog, &m_tasklogPopup);
    showPopup(lvrunningtask, &m_runningPopup);
    // The task list has one fixed popup, so it needs no member to hold a current choice.
    connect(lvtasks, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { Pmtask->popup(lvtasks->viewport()->mapToGlobal(pos)); });

    // The tree is watched twice because key presses reach the view that has the focus, whereas
    // mouse presses reach its viewport. The two lists are watched for the Delete key and the
    // divider for the drag.
    for (QObject *watched : {static_cast<QObject *>(TvwTips), static_cast<QObject *>(TvwTips->viewport()),
                             static_cast<QObject *>(lvtasks), static_cast<QObject *>(LvTasklog),
                             static_cast<QObject *>(PnlSplitter)})
        watched->installEventFilter(this);

    // Both timers are created stopped; FormCreate starts them once the store is open, unless the
    // options switch them off. The intervals are in milliseconds, so this one ticks every second
    // and the other every 60 seconds.
    TimerTaskScheduler = new QTimer(this);
    TimerTaskScheduler->setObjectName(QStringLiteral("TimerTaskScheduler"));
    TimerTaskScheduler->setInterval(1000);
    connect(TimerTaskScheduler, &QTimer::timeout, this, [this] { guarded([this] { TimerTaskSchedulerTimer(); }); });
    TimerTasklistSchedule = new QTimer(this);
    TimerTasklistSchedule->setObjectName(QStringLiteral("TimerTasklistSchedule"));
    TimerTasklistSchedule->setInterval(60000);
    connect(TimerTasklistSchedule, &QTimer::timeout, this,
            [this] { guarded([this] { TimerTasklistScheduleTimer(); }); });
}
