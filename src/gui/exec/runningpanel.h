#pragma once

#include <QWidget>

#include <functional>

class QAction;
class QDateTime;
class QTimer;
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
    static QString sourceText(const QueuedRun &run);
    // How long the run has taken so far (until it ended), and how long it
    // still needs at its pace: "4:05", "1:02:03"; empty while it waits.
    static QString elapsedText(const QueuedRun &run, const QDateTime &now);
    static QString leftText(const QueuedRun &run, const QDateTime &now);

    // Where the rows' tasklist names come from.
    void setTasklistNames(std::function<QString(int tasklistid)> names);
    // Brings the elapsed and left times of the rows under way up to the clock.
    void refreshTimes();

    QAction *AcDelWaitingTask = nullptr;
    QAction *AcTerminateRunningtask = nullptr;

private:
    void insertRow(int row);
    void updateRow(int row);
    void updateTimes(int row);
    void showRemoteRuns();
    bool isRemoteRow(int row) const;

    RunQueue &m_queue;
    RemoteRuns &m_remote;
    QTreeWidget *lvrunningtask = nullptr;
    QMenu *PmRunningTask = nullptr;
    QMenu *m_runningPopup = nullptr;
    QTimer *m_clockTimer = nullptr;
    std::function<QString(int)> m_tasklistNames;
};
