#pragma once

#include "core/exec/alertprogram.h"
#include "core/exec/remoteruns.h"
#include "core/exec/runqueue.h"
#include "core/oracle/datafilerefresher.h"
#include "core/oracle/oracleaccess.h"
#include "core/oracle/readbeforerun.h"
#include "core/settings/settings.h"
#include "core/store/store.h"
#include "core/tasklogs/retention.h"

#include <QMainWindow>

class BlockRegisterPanel;
class HistoryPanel;
class OverviewPanel;
class ProblemNotice;
class QFrame;
class QLabel;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolButton;
class RunningPanel;
class ScheduleRunner;
class TFrmAboutBox;
class TFrmTips;
class TaskLogPanel;
class TasklistExchange;
class TasklistTreePanel;
class TasksPanel;

// Options for building the main window; tests switch the timers off and call
// the timer handlers themselves.
struct MainWindowOptions {
    bool startTimers = true;
    // The tips window follows the window's first show and its activation;
    // tests call FormActivate.
    bool tipsOnActivate = true;
    // Hears how far an upgrade of the store has come (the splash shows it).
    UpgradeProgress upgradeProgress;
    // How databases are read and passwords kept; unset, through sqlplus and
    // the system keyring.
    std::optional<OracleAccess> oracle;
};

class QSettings;

// The main window: the layout, the menus, and the wiring between the panels
// that do the work (tasklist tree, tasks, task logs, running tasks) and the
// schedule timer.
class TFrmVeltrane : public QMainWindow {
    Q_OBJECT

public:
    explicit TFrmVeltrane(const MainWindowOptions &options = {}, QWidget *parent = nullptr);
    ~TFrmVeltrane() override;

    // Opens the store, fills the tree and loads the settings. Throws with the
    // reason on failure; the window must then not be shown.
    void FormCreate();

    Store &store() { return m_store; }
    Settings &settings() { return m_settings; }
    RunQueue &queue() { return m_queue; }
    RemoteRuns &remoteRuns() { return m_remote; }
    AlertProgram &alerts() { return m_alerts; }
    // Runs of this host's schedules that came while nothing ran them: told
    // in the status bar and to the alert program, once. Done as the timers
    // start.
    void noticeMissedRunsAtStart();
    // The key of the box of store failures in Prompt::notice.
    static constexpr const char *StoreNoticeKey = "store";
    DatafileRefresher &refresher() { return m_refresher; }
    ReadBeforeRun &readBeforeRun() { return m_readBeforeRun; }
    TasklistTreePanel *tree() const { return m_tree; }
    // The tasklist pane's width until the divider is moved; it widens to
    // show its names whole, up to the widest.
    static constexpr int DefaultTreeWidth = 200;
    static constexpr int MaxFittedTreeWidth = 360;
    TasksPanel *tasks() const { return m_tasks; }
    TaskLogPanel *taskLogs() const { return m_taskLogs; }
    BlockRegisterPanel *badBlocks() const { return m_badBlocks; }
    RunningPanel *running() const { return m_running; }
    // The tips window once it was made; it lives until the window closes.
    TFrmTips *tipsWindow() const { return FrmTips; }
    ScheduleRunner *schedules() const { return m_schedules; }
    HistoryPanel *history() const { return m_history; }
    OverviewPanel *overview() const { return m_overview; }

    void MnuExitClick();
    void MnuAboutClick();
    void HelpTopics1Click();
    void Ontheweb1Click();
    void PnlSplitterMouseDown(int x);
    void PnlSplitterMouseMove(int x);
    void PnlSplitterMouseUp();
    // Sizes the tasklist pane to its names, unless the divider was moved.
    void fitTreeWidth();
    void ShowAppHint(const QString &hint);

    void LoadSettings(const QSettings &store);
    void SaveSettings();
    void restoreTasksSplit();
    void MnuOptionsClick();
    // The Options dialog on the page of the dbverify program.
    void showDbvProgramOptions();
    // Removes the logs the settings no longer keep, at start and once a day.
    void TimerLogRetentionTimer();

    void Tips1Click();
    // The window became active: the tips window comes up while the tips are
    // pending (OK not pressed yet in this run) and wanted at start-up.
    void FormActivate();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
    void FormClose();
    void buildLayout();
    void buildMenus();
    void wirePanels();
    void showRunOutcome(const RunReport &report);
    void showStoreFailure(const QString &message);
    void storeAnswersAgain();
    void showReadOnlyStore();
    void showTips();
    void applyLogRetention(bool whenDue);
    // Logs were stored or deleted: marks, last results and history follow.
    void refreshResults();
    // The status bar's count of datafiles whose latest result is a problem.
    void updateProblemCount();
    void showProblemHistory();
    void wireOverview();
    void runOptions(bool dbvProgram);
    // Tells on the Overview when no dbverify program can be run here.
    void checkDbvProgramSetting();
    void wireDatabases();

    Store m_store;
    Settings m_settings;
    RunQueue m_queue;
    RemoteRuns m_remote;
    AlertProgram m_alerts;
    LogRetention m_retention;
    MainWindowOptions m_options;
    OracleAccess m_oracle;
    DatafileRefresher m_refresher;
    ReadBeforeRun m_readBeforeRun;
    bool m_shown = false;
    bool m_closed = false;
    // The run whose problem the status bar tells, until a worse one takes
    // its place or a better result of the same datafile follows.
    struct ShownResult {
        int taskid = 0;
        int tasklistid = 0;
        int state = 0;     // its CheckState: lower is worse
        QString begintime; // stored form
    };
    std::optional<ShownResult> m_shownResult;
    int m_logsNotStored = 0;     // while the box telling it is open

    TasklistTreePanel *m_tree = nullptr;
    TasksPanel *m_tasks = nullptr;
    TaskLogPanel *m_taskLogs = nullptr;
    BlockRegisterPanel *m_badBlocks = nullptr;
    RunningPanel *m_running = nullptr;
    TasklistExchange *m_exchange = nullptr;
    ScheduleRunner *m_schedules = nullptr;
    HistoryPanel *m_history = nullptr;
    OverviewPanel *m_overview = nullptr;
    ProblemNotice *m_notice = nullptr;
    QTimer *m_retentionTimer = nullptr;

    QLabel *m_statusPanel1 = nullptr;
    QLabel *m_statusPanel2 = nullptr;
    QLabel *m_runOutcome = nullptr;
    QToolButton *m_problems = nullptr;
    QFrame *PnlSplitter = nullptr;
    QFrame *PnlDetail = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *TsTasks = nullptr;
    // The Tasks page's dividers as kept in the settings: a page not shown yet
    // has no sizes of its own, so they wait for its first show.
    QByteArray m_tasksSplit;
    QByteArray m_logsSplit;
    bool m_tasksShown = false;
    QSplitter *Splitter3 = nullptr;
    QFrame *PnlMask = nullptr;
    TFrmAboutBox *FrmAboutBox = nullptr;
    TFrmTips *FrmTips = nullptr;
    bool tipspending = false;

    // Divider drag.
    bool dragging = false;
    bool m_treeWidthChosen = false;
    int m_fittedTreeWidth = DefaultTreeWidth; // the width fitTreeWidth() last gave
    int maskstart = 0;
};
