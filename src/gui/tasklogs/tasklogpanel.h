#pragma once

#include "core/store/tasklogs.h"
#include "core/store/tasks.h"

#include <QWidget>

#include <optional>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QTreeWidget;
class Store;

// The logs of the selected task (LvTasklog) and the text of one (MmTaskLog),
// with the commands that delete logs.
class TaskLogPanel : public QWidget {
    Q_OBJECT

public:
    explicit TaskLogPanel(Store &store, QWidget *parent = nullptr);

    // Lists the logs of a task, newest first and selected, or none.
    void showTaskLogs(std::optional<TaskKey> task);
    // Lists the logs of the task shown again (a run stored one). Waits while
    // a question of this panel is open, so the rows asked about stay put.
    void reloadTaskLogs();

    void LvTasklogSelectItem(bool selected);
    void AcDelTasklogExecute();
    void AcDelAllTaskLogExecute();
    void AcEmptytaskLogExecute();
    void LvTasklogKeyDown(int key);
    void UpdateTaskLogActions();
    void CollectSelectedTaskLogs();

    QSplitter *splitter() const { return Splitter4; }

    QAction *AcDelTasklog = nullptr;
    QAction *AcDelAllTaskLog = nullptr;
    QAction *AcEmptytaskLog = nullptr;

signals:
    // Logs were deleted: the results shown elsewhere may have changed.
    void logsRemoved();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool confirm(const QString &question);
    void showLogBlocks(const TaskLogKey &key);

    Store &m_store;
    std::optional<TaskKey> m_task;
    bool m_asking = false;
    bool m_reloadPending = false;
    QSplitter *Splitter4 = nullptr;
    QTreeWidget *LvTasklog = nullptr;
    // The bad blocks the log's run found and where they stand now, above its text.
    QLabel *LbLogBlocks = nullptr;
    QPlainTextEdit *MmTaskLog = nullptr;
    QMenu *Pmtasklog = nullptr;
    QMenu *m_tasklogPopup = nullptr;
};
