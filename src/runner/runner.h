#pragma once

#include "runner/checkresult.h"
#include "runner/progressline.h"
#include "runner/runneroptions.h"

#include "core/exec/alertprogram.h"
#include "core/exec/runqueue.h"
#include "core/oracle/oracleaccess.h"
#include "core/settings/settings.h"
#include "core/store/store.h"
#include "core/store/tasklists.h"
#include "runner/databasecommands.h"

#include <QEventLoop>
#include <QHash>
#include <QTextStream>

class QSettings;
class WindowKeeper;

// kestrix-run's work: open the store and the settings as the window does,
// queue the chosen tasklists, run them as the settings and the command line
// say and report each check;
// then, as the window does unattended, wait for the alerts the checks raised
// and remove the logs the settings no longer keep.
class Runner : public QObject {
    Q_OBJECT

public:
    Runner(const RunnerOptions &options, QTextStream &out, QTextStream &err,
           const OracleAccess &oracle = OracleAccess::system());
    // How a password is asked for; on the terminal unless set.
    void setPasswordPrompt(PasswordPrompt prompt) { m_askPassword = std::move(prompt); }

    // The exit status.
    int exec();

private:
    int fail(const QString &reason);
    // --last when the store at address cannot be read: a problem this host
    // found that waits in its outbox is still told, not hidden behind UNKNOWN.
    int failWithWaiting(const QString &address, const QString &reason);
    // --init-store and --copy-store.
    int makeStore();
    // The stored settings with the command line's changes.
    SettingsValues readSettings(const QSettings &store) const;
    int runService();
    // The service's dbverify program must be named in its settings.
    static void requireNamedProgram(const QSettings &store);
    QList<TasklistRow> chosenTasklists();
    // The host whose tasklists this runs, and those of tasklists that run on it.
    QString host() const;
    QList<TasklistRow> tasklistsOfHost(const QList<TasklistRow> &tasklists) const;
    int listTasklists(const QList<TasklistRow> &tasklists);
    int reportLast(const QList<TasklistRow> &tasklists);
    // The section size that coverage is counted in.
    qint64 coverageSectionBytes() const;
    // --last --prometheus.
    int reportMetrics(const QList<TasklistRow> &tasklists);
    void printResult(const CheckResult &result);
    void keepUnstoredOutput(const RunReport &report);
    int queueAndRun(const QList<TasklistRow> &tasklists);
    // What a corrupt result's blocks belong to, for --json and --monitoring.
    QStringList resultSegments(const CheckResult &result) const;
    void report(const RunReport &report);
    void showProgress();
    void interrupt();
    // --window: once every window has closed and its checks have ended.
    void finishWindowsWhenDone();
    int dryRun(const QList<TasklistRow> &tasklists);
    void waitForAlerts();
    void applyRetention();

    // Why the chosen tasklists' databases could not be read the last time, if
    // they could not: a warning beside their checks.
    QStringList readProblems(const QList<TasklistRow> &tasklists);

    RunnerOptions m_options;
    OracleAccess m_oracle;
    PasswordPrompt m_askPassword = askPasswordOnTerminal;
    QTextStream &m_out;
    QTextStream &m_err;
    Store m_store;
    Settings m_settings;
    RunQueue m_queue;
    AlertProgram m_alerts;
    ProgressLine m_progress;
    QEventLoop m_loop;
    QHash<int, QString> m_tasklistNames;
    QList<CheckResult> m_results;
    int m_expected = 0;
    WindowKeeper *m_windows = nullptr; // with --window, while it runs
    bool m_interrupted = false;
};
