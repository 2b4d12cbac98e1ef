#pragma once

#include <QWidget>

class QAction;
class QMenu;
class QTreeWidget;
class RunQueue;
struct QueuedRun;

// The running-tasks page (TsRunningTasks): lvrunningtask shows the run queue
// row by row and keeps no state of its own; removing waiting rows and
// terminating running ones go to the queue.
class RunningPanel : public QWidget {
    Q_OBJECT

public:
    explicit RunningPanel(RunQueue &queue, QWidget *parent = nullptr);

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

    RunQueue &m_queue;
    QTreeWidget *lvrunningtask = nullptr;
    QMenu *PmRunningTask = nullptr;
    QMenu *m_runningPopup = nullptr;
};
