// The menus of the main window, made of the panels' actions.
#include "gui/app/mainwindow.h"

#include "gui/common/commands.h"
#include "gui/exchange/tasklistexchange.h"
#include "gui/exec/runningpanel.h"
#include "gui/history/historypanel.h"
#include "gui/store/tasklisttreepanel.h"
#include "gui/store/taskspanel.h"
#include "gui/tasklogs/tasklogpanel.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {
// A menu entry for a feature that has not landed yet.
QAction *notYet(QWidget *owner, const char *name, const QString &caption)
{
    QAction *action = makeAction(owner, name, caption, [] {});
    action->setEnabled(false);
    return action;
}
} // namespace

// Must come after buildLayout() and after m_exchange is set: the panel pointers and m_exchange
// start out as nullptr and are dereferenced here without a check. The entries are of two kinds,
// actions the panels already have and actions made here whose lambdas call this window's own
// methods.
void TFrmVeltrane::buildMenus()
{
    // QMainWindow makes the bar on the first call and hands back the same one later, so running
    // this method twice would add every menu a second time.
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MnuMain"));

    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    QAction *exit = makeAction(this, "MnuExit", QStringLiteral("E&xit"), [this] { MnuExitClick(); });
    exit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    exit->setStatusTip(QStringLiteral("Close Kestrix for Oracle"));
    file->addAction(exit);

    QMenu *tasklist = bar->addMenu(QStringLiteral("Task&list"));
    // The menu shows the panel's own QAction objects, not copies: when the panel disables or
    // renames one, the entry follows. addActions() takes no ownership, and an action that is
    // deleted drops out of the menu by itself.
    tasklist->addActions({m_tree->AcAddTasklist, m_tree->AcDelTasklist, m_tree->AcModifytasklist,
                          m_tree->AcModifySchedule});
    tasklist->addSeparator();
    tasklist->addActions({m_tree->AcAddDatabase, m_tree->AcRefreshDatafiles});
    tasklist->addSeparator();
    tasklist->addAction(m_tree->AcRunTasklist);

    QMenu *task = bar->addMenu(QStringLiteral("&Task"));
    task->addActions({m_tasks->AcAddTask, m_tasks->AcDelTask, m_tasks->AcModifyTask});
    task->addSeparator();
    task->addAction(m_tasks->AcRunTask);
    task->addSeparator();
    // These come from the running panel, which sits on another tab than the tasks. Nothing here
    // looks at the tab in front, so an entry can be chosen while its panel is hidden, as long as
    // its action is enabled.
    task->addActions({m_running->AcDelWaitingTask, m_running->AcTerminateRunningtask});
    task->addSeparator();
    task->addActions({m_taskLogs->AcDelAllTaskLog, m_taskLogs->AcDelTasklog});

    // Delete acts on the rows of the list that has the focus; these lists
    // handle the key themselves, the menus only name it.
    for (QAction *remove : {m_tree->AcDelTasklist, m_tasks->AcDelTask, m_taskLogs->AcDelTasklog}) {
        remove->setShortcut(QKeySequence::Delete);
        // With a window-wide context the three actions would claim the same key, and Qt triggers
        // none of them when a shortcut is ambiguous.
        remove->setShortcutContext(Qt::WidgetShortcut);
    }

    QMenu *view = bar->addMenu(QStringLiteral("&View"));
    AcRefresh = makeAction(this, "AcRefresh", QStringLiteral("&Refresh"), [this] { AcRefreshExecute(); });
    // No context is set here, unlike for Delete, so the action keeps the one it was made with;
    // Qt's default answers anywhere in the active window.
    AcRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    AcRefresh->setStatusTip(QStringLiteral("Read the tasklists, tasks and results anew from the store"));
    view->addAction(AcRefresh);
    AcFindInHistory = makeAction(this, "AcFindInHistory", QStringLiteral("&Find in History..."),
                                 [this] { AcFindInHistoryExecute(); });
    AcFindInHistory->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    view->addAction(AcFindInHistory);

    QMenu *tools = bar->addMenu(QStringLiteral("&Tools"));
    // The lambda holds a bare this, so the action must not outlive the window.
    tools->addAction(makeAction(this, "MnuOptions", QStringLiteral("&Options..."), [this] { MnuOptionsClick(); }));
    tools->addActions({m_exchange->Export1, m_exchange->Import1});
    tools->addSeparator();
    tools->addActions({m_taskLogs->AcEmptytaskLog, m_tree->AcEmptyTasklist});
    tools->addSeparator();
    tools->addAction(makeAction(this, "Tips1", QStringLiteral("Tip&s"), [this] { Tips1Click(); }));

    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    help->addAction(makeAction(this, "HelpTopics1", QStringLiteral("&Help Topics"), [this] { HelpTopics1Click(); }));
    help->addAction(notYet(this, "Ontheweb1", QStringLiteral("&On the web...")));
    QAction *about = makeAction(this, "MnuAbout", QStringLiteral("&About..."), [this] { MnuAboutClick(); });
    about->setStatusTip(QStringLiteral("Show the version of Kestrix for Oracle"));
    help->addAction(about);
}
