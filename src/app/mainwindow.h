#pragma once

#include "store/store.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TFrmAboutBox;
class TFrmTask;
class TFrmTasklist;
class TLaunchTask;
struct TaskLogRecord;
struct TaskRow;

// Options for building the main window; tests switch the timers off and call
// the timer handlers themselves.
struct MainWindowOptions {
    bool startTimers = true;
};

// The main window. One class whose handlers live in the folder of the
// subsystem they belong to (mainwindow_*.cpp).
class TFrmVeltrane : public QMainWindow {
    Q_OBJECT

public:
    explicit TFrmVeltrane(const MainWindowOptions &options = {}, QWidget *parent = nullptr);
    ~TFrmVeltrane() override;

    // Opens the store, fills the tree and loads the settings. Throws with the
    // reason on failure; the window must then not be shown.
    void FormCreate();

    Store &store() { return m_store; }
    // The popup the tree shows on the next context-menu request (none: nullptr).
    QMenu *treePopup() const { return m_treePopup; }

    // --- application shell
    void MnuExitClick();
    void MnuAboutClick();
    void HelpTopics1Click();
    void Ontheweb1Click();
    void PnlSplitterMouseDown(int x);
    void PnlSplitterMouseMove(int x);
    void PnlSplitterMouseUp();
    void TvwTipsMouseDown(Qt::MouseButton button, const QPoint &pos);
    void ShowAppHint(const QString &hint);

    // --- tasklist tree
    void LoadTasklistTree();
    void TvwTipsChange(QTreeWidgetItem *node);
    void UpdateTasklistActions();
    void AcAddTasklistExecute();
    void AcModifytasklistExecute();
    void AcDelTasklistExecute();
    void AcEmptyTasklistExecute();

    // --- settings
    void LoadSettings();
    void SaveSettings();
    void MnuOptionsClick();

    // --- tasks
    void AcAddTaskExecute();
    void AcModifyTaskExecute();
    void AcDelTaskExecute();
    void lvtasksKeyDown(int key);
    void UpdateTaskActions();
    void CollectSelectedTasks();

    // --- task logs
    void lvtasksSelectItem(bool selected);
    void LvTasklogSelectItem(bool selected);
    void AcDelTasklogExecute();
    void AcDelAllTaskLogExecute();
    void AcEmptytaskLogExecute();
    void LvTasklogKeyDown(int key);
    void UpdateTaskLogActions();
    void CollectSelectedTaskLogs();

    // --- run queue
    void AcRunTaskExecute();
    void AcRunTasklistExecute();
    int FindRunningTask(int taskid, int tasklistid) const;
    void TimerTaskSchedulerTimer();
    // steps: how many progress steps a coalesced progress notification carries.
    void WMTaskNotify(int code, int steps = 1);
    void UpdateRunningActions();
    void lvrunningtaskSelectItem(bool selected);
    void AcDelWaitingTaskExecute();
    void CollectSelectedRunningTasks();
    void AcTerminateRunningtaskExecute();
    // A worker has not yet handed over its last steps.
    bool runInProgress() const;

    // --- schedules, log files, exchange, tips (their own subsystems)
    void AcModifyScheduleExecute();
    void TimerTasklistScheduleTimer();
    void Export1Click();
    void Import1Click();
    void Tips1Click();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void customEvent(QEvent *event) override;

private:
    void FormShow();
    void FormClose();

    // Hooks of the subsystems, called by the constructor: each creates its
    // dialogs and connects its controls' signals.
    void setUpTasks();
    void setUpTaskLogs();
    void setUpQueue();
    // Ends a running check when the window closes.
    void stopRunsForClose();

    void buildLayout();
    void buildActions();
    void buildMenus();
    void connectSignals();
    QAction *makeAction(const char *name, const QString &caption, void (TFrmVeltrane::*handler)());
    QMenu *makePopup(const char *name, const QList<std::pair<QString, QAction *>> &items);
    // Runs a command; a store or file error it throws is shown in an error box.
    void guarded(const std::function<void()> &command);

    // Tasklist tree helpers.
    QTreeWidgetItem *rootNode() const;
    QTreeWidgetItem *selectedNode() const;
    bool isTasklistNode(const QTreeWidgetItem *node) const;
    int nodeTasklistId(const QTreeWidgetItem *node) const;
    QTreeWidgetItem *addTasklistNode(int id, const QString &name);
    void clearTaskDetails();
    void fillTaskList(int tasklistid);
    QTreeWidgetItem *newTaskItem(const TaskRow &task) const;

    Store m_store;
    MainWindowOptions m_options;
    bool m_shown = false;

    // Controls (object names as below).
    QLabel *m_statusPanel1 = nullptr;
    QLabel *m_statusPanel2 = nullptr;
    QFrame *PnlTree = nullptr;
    QTreeWidget *TvwTips = nullptr;
    QFrame *PnlSplitter = nullptr;
    QFrame *PnlDetail = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *TsTasks = nullptr;
    QWidget *TsRunningTasks = nullptr;
    QTreeWidget *lvtasks = nullptr;
    QSplitter *Splitter3 = nullptr;
    QSplitter *Splitter4 = nullptr;
    QTreeWidget *LvTasklog = nullptr;
    QPlainTextEdit *MmTaskLog = nullptr;
    QTreeWidget *lvrunningtask = nullptr;
    QFrame *PnlMask = nullptr;

    // Actions.
    QAction *AcAddTasklist = nullptr;
    QAction *AcModifytasklist = nullptr;
    QAction *AcDelTasklist = nullptr;
    QAction *AcEmptyTasklist = nullptr;
    QAction *AcModifySchedule = nullptr;
    QAction *AcRunTasklist = nullptr;
    QAction *AcAddTask = nullptr;
    QAction *AcModifyTask = nullptr;
    QAction *AcDelTask = nullptr;
    QAction *AcRunTask = nullptr;
    QAction *AcDelAllTaskLog = nullptr;
    QAction *AcDelTasklog = nullptr;
    QAction *AcEmptytaskLog = nullptr;
    QAction *AcDelWaitingTask = nullptr;
    QAction *AcTerminateRunningtask = nullptr;

    // Popup menus.
    QMenu *PmRoot = nullptr;
    QMenu *PmTasklist = nullptr;
    QMenu *Pmtask = nullptr;
    QMenu *Pmtasklog = nullptr;
    QMenu *PmRunningTask = nullptr;
    // The popup each list shows now; none while nullptr.
    QMenu *m_treePopup = nullptr;
    QMenu *m_tasklogPopup = nullptr;
    QMenu *m_runningPopup = nullptr;

    QTimer *TimerTaskScheduler = nullptr;
    QTimer *TimerTasklistSchedule = nullptr;

    TFrmAboutBox *FrmAboutBox = nullptr;
    TFrmTasklist *FrmTasklist = nullptr;
    TFrmTask *FrmTask = nullptr;

    // Run queue.
    void appendRunningRow(const QStringList &cells);
    void startRunningRow(int row);
    void failDispatchedRow(const QString &reason);
    void setRunningRow(const QString &status, const QString &percent);
    void storeRunLog(const TaskLogRecord &log);
    QPointer<TLaunchTask> m_worker;
    int m_runTaskId = 0;     // the dispatched row's key, also after the
    int m_runTasklistId = 0; // worker cleared the running marker
    bool m_dispatching = false;

    // Divider drag.
    bool dragging = false;
    int maskstart = 0;
};
