#pragma once

// A tasklist run inside a window: its checks queued in order of need until the window closes.

#include "core/windows/windoworder.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class QTimer;
class RunQueue;
class Settings;
class Store;
class StoreThread;
struct RunReport;

// A window to run a tasklist in.
struct WindowRequest {
    int tasklistid = 0;
    QString name;
    QDateTime end;
    bool stopAtEnd = false; // checks running at the end are stopped; else they finish
};

// What a window did, told as it closes.
struct WindowReport {
    WindowRequest request;
    QDateTime closedAt;
    bool allChecked = false; // every piece in order was checked before the end
    int piecesChecked = 0;   // in runs that completed
    int piecesLeft = 0;      // for the next window
    int checksRunning = 0;   // let finish past the end
    int checksStopped = 0;   // stopped at the end
    QString failure;         // why it could not run at all
};
// "Nightly: window closed at 06:00; 120 sections checked, 40 left for the
// next window", "Nightly: all 160 checked before its window closed".
QString windowReportText(const WindowReport &report);

// Feeds a run queue with a tasklist's checks in order of need, a few rows
// ahead of the checks running (as many as run at once), so that the queue
// starts the most needed check whenever a place comes free and the rest
// waits for the next window. At the end, nothing more of it starts (every
// row's share carries the end as its startBy): its waiting rows go, and its checks
// running finish, or with stopAtEnd are stopped.
class WindowRun : public QObject {
    Q_OBJECT

public:
    WindowRun(RunQueue &queue, const Settings &settings, const WindowRequest &request, WindowPlan plan,
              QObject *parent = nullptr);

    const WindowRequest &request() const { return m_request; }
    bool isClosed() const { return m_closed; }
    int piecesLeft() const { return m_plan.piecesLeft(); }

    // Queues the first rows; closes at once when the end has passed.
    void start();
    // The end has come.
    void close();

signals:
    // Once: at its end, or when nothing is left before it.
    void closed(const WindowReport &report);

private:
    void fill();
    void forgetRemovedRows();
    void runEnded(const RunReport &report);
    int waitingRows() const;
    void finish(bool allChecked);

    RunQueue &m_queue;
    const Settings &m_settings;
    WindowRequest m_request;
    WindowPlan m_plan;
    QHash<int, int> m_queued; // task id: the pieces of its row in the queue
    WindowReport m_report;
    bool m_closed = false;
    bool m_fillAsked = false;
};

// The windows open in one program: each is opened with its order read from
// the store (on a store thread where one is set, so that a tasklist of a
// hundred thousand sections holds that thread and not this one), and closed
// at its end by a timer of its own.
class WindowKeeper : public QObject {
    Q_OBJECT

public:
    WindowKeeper(const Store &store, RunQueue &queue, const Settings &settings, QObject *parent = nullptr);

    // Reads the order of a window opened on thread; unset, here.
    void setStoreThread(StoreThread *thread) { m_thread = thread; }
    // Opens a window, unless the tasklist's is open and ends later.
    void open(const WindowRequest &request);
    // Closes the windows whose end has come: the handler of its timer.
    void closeEnded();
    // Windows open, or whose order is being read.
    bool isOpen(int tasklistid) const;
    int openCount() const { return int(m_windows.size() + m_reading.size()); }
    const QList<WindowRun *> &windows() const { return m_windows; }

signals:
    void opened(const WindowRequest &request, int pieces);
    void closed(const WindowReport &report);

private:
    void started(const WindowRequest &request, WindowPlan plan, const QString &failure);
    void arm();

    const Store &m_store;
    RunQueue &m_queue;
    const Settings &m_settings;
    StoreThread *m_thread = nullptr;
    QTimer *m_timer = nullptr;
    QList<WindowRun *> m_windows;
    QHash<int, WindowRequest> m_reading;
};
