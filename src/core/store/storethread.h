#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QThread;
class QTimer;
class Store;

// Store work done on a thread of its own, with a connection of its own, so
// that a store that is slow or does not answer holds that thread and not the
// one that hands the work over (the service's event loop, which serves its
// checks and their progress, and writes its journal). Work is done in the
// order handed over; what it found is told on the thread that owns this.
class StoreThread : public QObject {
    Q_OBJECT

public:
    // Work under way without an answer from the store for this long is told
    // by notAnswering().
    static constexpr int NoAnswerMs = 20000;

    explicit StoreThread(QObject *parent = nullptr);
    // Gives up on the work under way and drops the work not begun.
    ~StoreThread() override;

    // The store the work is done on, as Store::path() gives its address; it
    // is opened by the first work, and again after it failed.
    void setStore(const QString &address, int busyTimeoutMs);

    // Runs work on the thread, the store open; then done on this object's
    // thread with the message of what failed, empty when nothing did.
    void post(std::function<void(Store &)> work, std::function<void(const QString &failure)> done = {});
    // Work handed over whose end has not been told yet.
    int pending() const { return m_pending; }
    // Whether the store failed to answer the latest work (or did not answer
    // it yet, for longer than NoAnswerMs).
    bool isAway() const { return m_away; }
    // Tells the end of the work handed over, waiting up to timeoutMs for it;
    // then gives up on the work under way and drops the rest.
    void finish(int timeoutMs);

signals:
    // The work under way has had no answer for NoAnswerMs; told once until
    // work succeeds again.
    void notAnswering();
    // Work succeeded after the store had not answered or could not be reached.
    void answersAgain();

protected:
    void customEvent(QEvent *event) override;

private:
    struct Job {
        std::function<void(Store &)> work;
        std::function<void(const QString &)> done;
        QString address;
        int busyTimeoutMs = 0;
        QString failure;
        bool unreachable = false;
    };

    void work();
    void deliver();
    void watchAnswer();
    void stopThread();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs; // the first is under way
    std::deque<Job> m_done;
    bool m_quit = false;
    // When the work under way began, in steady milliseconds; 0 when none is.
    std::atomic<qint64> m_busySince{0};
    std::atomic<Qt::HANDLE> m_threadId{nullptr};
    std::unique_ptr<QThread> m_thread;
    QTimer *m_watch = nullptr;
    QString m_address;
    int m_busyTimeoutMs = 0;
    int m_pending = 0; // owner's thread only, as the rest below
    bool m_away = false;
    bool m_toldNotAnswering = false;
};
