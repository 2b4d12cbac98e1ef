#pragma once

#include "core/common/verdict.h"
#include "core/oracle/datafilerefresher.h"
#include "core/store/tasklists.h"

#include <QFont>
#include <QFrame>
#include <QHash>
#include <QSet>

#include <optional>

class QAction;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class RemoteRuns;
class RunQueue;
class Settings;
class Store;
class TFrmDatabase;
class TFrmSchedule;
class TFrmTasklist;
struct OracleAccess;

// The tree of tasklists (PnlTree): its root, one node per tasklist, the
// tasklist commands and their dialogs, queuing a whole tasklist, and each
// tasklist's schedule, shown as its node's tooltip. A tasklist may be made
// from a database (Add Database) and read from it again (Refresh Datafiles).
class TasklistTreePanel : public QFrame {
    Q_OBJECT

public:
    TasklistTreePanel(Store &store, RunQueue &queue, RemoteRuns &remote, const Settings &settings,
                      DatafileRefresher &refresher, const OracleAccess &oracle, QWidget *parent = nullptr);
    ~TasklistTreePanel() override;
    // The tasklist node's popup also offers adding a task.
    void buildPopups(QAction *addTask);

    void LoadTasklistTree();
    void TvwTipsChange(QTreeWidgetItem *node);
    void UpdateTasklistActions();
    void AcAddTasklistExecute();
    void AcModifytasklistExecute();
    void AcDelTasklistExecute();
    void AcEmptyTasklistExecute();
    void AcRunTasklistExecute();
    void AcModifyScheduleExecute();
    void AcAddDatabaseExecute();
    void AcRefreshDatafilesExecute();
    void TvwTipsMouseDown(Qt::MouseButton button, const QPoint &pos);

    // The popup a mouse request on the tree shows now; none while nullptr.
    QMenu *treePopup() const { return m_treePopup; }
    // The popup for the node that is current (the keyboard's menu key).
    QMenu *popupForCurrentNode() const;
    std::optional<int> selectedTasklistId() const;
    // Marks the tasklists whose tasks' latest runs found a problem, from the store.
    void refreshResultMarks();
    void selectRoot();
    // Makes the tasklist's node current; false when the tree has none for it.
    bool selectTasklist(int tasklistid);
    void focusTree();
    // The width at which every tasklist's name shows whole beside its mark
    // and host.
    int fittingWidth() const;

    QAction *AcAddTasklist = nullptr;
    QAction *AcModifytasklist = nullptr;
    QAction *AcDelTasklist = nullptr;
    QAction *AcEmptyTasklist = nullptr;
    QAction *AcModifySchedule = nullptr;
    QAction *AcRunTasklist = nullptr;
    QAction *AcAddDatabase = nullptr;
    QAction *AcRefreshDatafiles = nullptr;

signals:
    // The current node changed: a tasklist's id, or none for the root.
    void tasklistChanged(std::optional<int> tasklistid);
    void runsQueued();
    // A tasklist's stored schedule text changed.
    void scheduleChanged(int tasklistid, const QString &scheduletable, const ScheduleWindow &window);
    // A tasklist was deleted with its tasks and their logs, or every
    // tasklist with every task.
    void logsRemoved();
    // Tasklists were added, renamed or deleted, or the tree was read anew.
    void tasklistsChanged();
    // A name, a mark or a host changed what fittingWidth() answers.
    void fittingWidthChanged();
    // A read of a database ended (also one before a scheduled run): its
    // tasklists' tasks may have changed.
    void datafilesRead(const DatabaseRefresh &result);
    // A line for the status bar.
    void hint(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitMarkColumn(const QList<int> &markedRows);
    // Widens the host column for these hosts (those of this machine need none).
    void fitHostColumn(const QSet<QString> &hosts);
    QTreeWidgetItem *rootNode() const;
    QTreeWidgetItem *selectedNode() const;
    // The stored row of the selected tasklist node; none for the root or a
    // tasklist deleted meanwhile.
    std::optional<TasklistRow> selectedTasklistRow() const;
    static bool isTasklistNode(const QTreeWidgetItem *node);
    static int nodeTasklistId(const QTreeWidgetItem *node);
    QTreeWidgetItem *addTasklistNode(int id, const QString &name, const QString &scheduletable, const QString &host);
    static void showSchedule(QTreeWidgetItem *node, const QString &scheduletable, const ScheduleWindow &window);
    void showPopup(QMenu *popup, const QPoint &globalPos);
    // Why each bound tasklist's database could not be read, if it could not.
    QHash<int, QString> readProblems() const;
    void refreshed(const DatabaseRefresh &result);
    void databaseAdded(int tasklistid, const QString &error);

    Store &m_store;
    RunQueue &m_queue;
    RemoteRuns &m_remote;
    const Settings &m_settings;
    DatafileRefresher &m_refresher;
    QSet<int> m_refreshAsked; // databases read on Refresh Datafiles, whose result is told
    bool m_adding = false;    // an Add Database is making its tasklist
    QTreeWidget *TvwTips = nullptr;
    QMenu *PmRoot = nullptr;
    QMenu *PmTasklist = nullptr;
    QMenu *m_treePopup = nullptr;
    TFrmTasklist *FrmTasklist = nullptr;
    TFrmSchedule *FrmSchedule = nullptr;
    TFrmDatabase *FrmDatabase = nullptr;
    // What fittingWidth() found of the names, and in which font.
    mutable std::optional<int> m_widestName;
    mutable QFont m_widestNameFont;
};
