#pragma once

#include "core/exec/alertprogram.h"
#include "core/exec/requestserver.h"
#include "core/exec/runqueue.h"
#include "core/oracle/datafilerefresher.h"
#include "core/oracle/oracleaccess.h"
#include "core/oracle/readbeforerun.h"
#include "core/schedule/scheduletimer.h"
#include "core/store/storethread.h"
#include "core/tasklogs/retention.h"
#include "runner/servicemetrics.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTextStream>

#include <functional>
#include <memory>
#include <optional>

class Settings;
class Store;
struct SettingsValues;

// kestrix-run --service: what an open window does by itself, with no window.
// The minute timer runs the tasklists by their schedules and writes the
// periodic log files; checks raise their alerts; old logs are removed once a
// day. Every event is one line on standard error, for journald.
//
// While the store is away it goes on: logs wait in the outbox, a problem
// raises its alert at once, and when the store is back one line says how long
// it was away and what was delivered and queued meanwhile.
class Service : public QObject {
    Q_OBJECT

public:
    // readSettings reads the settings afresh, as the command line leaves
    // them; timeLimitSeconds: each check's time limit (0: none), unset: the
    // setting's; host: whose tasklists it runs and whose requested runs it
    // carries out.
    // A tasklist bound to a database is read through oracle before each
    // scheduled run, as the window does, and a datafile in ASM is checked
    // with its database's login.
    Service(Store &store, Settings &settings, std::function<SettingsValues()> readSettings, QTextStream &err,
            std::optional<qint64> timeLimitSeconds, const QString &host,
            const OracleAccess &oracle = OracleAccess::system());

    // Keeps metrics for Prometheus as asked, from exec() on.
    void setMetrics(const ServiceMetricsOptions &options);
    ServiceMetrics *metrics() { return m_metrics.get(); }

    // Runs until SIGTERM (or Ctrl-C, SIGHUP); the exit status.
    int exec();

private:
    void log(const QString &line);
    void ticked(const ScheduleTick &tick);
    // Says which schedules it keeps, raises the runs missed while nothing
    // ran them, and tells the windows as they open and close.
    void startWindows(const QDateTime &startedAt);
    void runEnded(const RunReport &report);
    void reloadSettings();
    void applyRetention();
    void shutDown();
    void finishWhenIdle();
    // Queues again what a killed service left waiting, and says what it found.
    void takeOverAbandoned();
    void storeFailing();
    // Ends the outage once the store answers and nothing waits for it.
    void watchOutage();

    Store &m_store;
    Settings &m_settings;
    std::function<SettingsValues()> m_readSettings;
    QTextStream &m_err;
    RunQueue m_queue;
    AlertProgram m_alerts;
    // The periodic store work (schedules, requested runs, signs of life,
    // retention), so that a store that hangs does not hold the checks'
    // progress and the journal.
    StoreThread m_storeThread;
    ScheduleTimer m_timer;
    DatafileRefresher m_refresher;
    ReadBeforeRun m_readBeforeRun;
    RunRequestServer m_requests;
    LogRetention m_retention;
    std::unique_ptr<ServiceMetrics> m_metrics;
    QEventLoop m_loop;
    bool m_stopping = false;
    bool m_retaining = false; // retention is under way on the store thread
    // Since when the store has failed; invalid while it answers.
    QElapsedTimer m_outage;
    int m_deliveredInOutage = 0;
    int m_queuedLateInOutage = 0;
    // How long the store was away, until the tick that follows its return has ended.
    std::optional<qint64> m_backAfterMs;
    QHash<int, QString> m_readNames; // tasklists read before their run, by id
};
