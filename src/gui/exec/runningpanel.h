#pragma once

#include <QWidget>

class QAction;
class QMenu;
class QTreeWidget;
class RemoteRuns;
class RunQueue;
struct QueuedRun;

// The running-tasks page (TsRunningTasks): lvrunningtask shows the run queue
// row by row, and after it the runs asked of other hosts' services, and
// keeps no state of its own; removing waiting rows and terminating running
// ones go to the queue, taking back a request to the runs asked for.
class RunningPanel : public QWidget {
    Q_OBJECT

public:
    RunningPanel(RunQueue &queue, RemoteRuns &remote, QWidget *parent = nullptr);

    void UpdateRunningActions();
    void lvrunningtaskSelectItem(bool selected);
    void AcDelWaitingTaskExecute();
    void CollectSelectedRunningTasks();
    void AcTerminateRunningtaskExecute();

    // The words a row shows.
    static QString statusText(const QueuedRun &run);
    static QString percentText(const QueuedRun &run);

    QAction *AcDelWaitingTask = nullptr;
    QAction *AcTerminateRunningtask = nullptr;

private:
    void insertRow(int row);
    void updateRow(int row);
    void showRemoteRuns();
    bool isRemoteRow(int row) const;

    RunQueue &m_queue;
    RemoteRuns &m_remote;
    QTreeWidget *lvrunningtask = nullptr;
    QMenu *PmRunningTask = nullptr;
    QMenu *m_runningPopup = nullptr;
};
