#pragma once

#include "core/schedule/schedulewindow.h"
#include "core/store/tasklogs.h"
#include "core/store/tasks.h"

#include <QHash>
#include <QWidget>

#include <optional>

class QAction;
class QFrame;
class QLabel;
class QPushButton;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class RemoteRuns;
class RunQueue;
class Settings;
class Store;
class TFrmTask;

// The tasks of the selected tasklist (lvtasks): adding, changing, deleting
// and running them. Above them, when the tasklist runs by itself and when next.
class TasksPanel : public QWidget {
    Q_OBJECT

public:
    TasksPanel(Store &store, RunQueue &queue, RemoteRuns &remote, const Settings &settings, QWidget *parent = nullptr);
    // The list's popup also offers deleting the selected task's logs.
    void buildPopup(QAction *delAllTaskLog);

    // Shows the tasks of a tasklist, or none.
    void showTasklist(std::optional<int> tasklistid);
    // Shows the tasklist again when the store could not be read the last time.
    void rereadIfUnread();
    // A tasklist's schedule changed; shown when it is the one on the page.
    void scheduleChanged(int tasklistid, const QString &scheduletable, const ScheduleWindow &window);
    // A tasklist's database was read; its tasks are shown anew when it is the
    // one on the page.
    void tasklistRead(int tasklistid);
    // Brings the next run shown up to the clock.
    void refreshScheduleText();

    void AcAddTaskExecute();
    void AcModifyTaskExecute();
    void AcDelTaskExecute();
    void AcRunTaskExecute();
    void lvtasksKeyDown(int key);
    void lvtasksSelectItem(bool selected);
    void UpdateTaskActions();
    void CollectSelectedTasks();

    // The task of the first selected row.
    std::optional<TaskKey> selectedTask() const;
    // Shows each task's latest result and run time again from the store.
    void refreshLastRuns();
    // Gives the selected task the block size its file has, as its latest run
    // was told by dbverify.
    void BtUseBlockSizeClick();

    QAction *AcAddTask = nullptr;
    QAction *AcModifyTask = nullptr;
    QAction *AcDelTask = nullptr;
    QAction *AcRunTask = nullptr;

signals:
    // The selected task changed (the logs shown follow it).
    void taskChanged(std::optional<TaskKey> task);
    void runsQueued();
    // Adding tasks starts by giving the tree the focus.
    void treeFocusRequested();
    // Tasks were deleted with their logs.
    void logsRemoved();
    // Tasks of the tasklist were added or deleted.
    void tasksChanged(int tasklistid);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showLastRun(QTreeWidgetItem *item, const QHash<int, LastRun> &runs) const;
    void resizeColumns();
    // Which database the tasklist on the page follows, and how its last read went.
    void showDatabase(int databaseid);
    // Offers the block size of the selected task's file when its latest run
    // was refused for another one.
    void updateBlockSizeFix();

    Store &m_store;
    RunQueue &m_queue;
    RemoteRuns &m_remote;
    const Settings &m_settings;
    std::optional<int> m_tasklistid;
    QString m_scheduletable;
    ScheduleWindow m_window;
    bool m_unread = false; // the tasklist's tasks could not be read
    QLabel *m_schedule = nullptr;
    QLabel *m_database = nullptr;
    QFrame *PnlBlockSizeFix = nullptr;
    QLabel *LbBlockSizeFix = nullptr;
    QPushButton *BtUseBlockSize = nullptr;
    QTreeWidget *lvtasks = nullptr;
    QMenu *Pmtask = nullptr;
    TFrmTask *FrmTask = nullptr;
};
