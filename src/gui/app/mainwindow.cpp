// The main window: creation, first show, closing, the help and about
// commands, the status-bar hints, the divider between tree and details, and
// the wiring between the panels.
#include "gui/app/mainwindow.h"

#include "core/common/clock.h"
#include "core/common/errors.h"
#include "core/common/paths.h"
#include "core/common/verdict.h"
#include "core/oracle/tasklogin.h"
#include "core/outbox/outagetext.h"
#include "core/settings/settingsstore.h"
#include "core/store/storeaddress.h"
#include "gui/app/aboutbox.h"
#include "gui/app/problemnotice.h"
#include "gui/blocks/blockregisterpanel.h"
#include "gui/common/prompt.h"
#include "gui/exchange/tasklistexchange.h"
#include "gui/exec/runningpanel.h"
#include "gui/history/historypanel.h"
#include "gui/overview/overviewpanel.h"
#include "gui/schedule/schedulerunner.h"
#include "gui/store/tasklisttreepanel.h"
#include "gui/store/taskspanel.h"
#include "gui/tasklogs/tasklogpanel.h"
#include "gui/tips/tipsform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>

namespace {
// Neither pane may vanish when the divider is dropped.
constexpr int MinTreeWidth = 60;
constexpr int MinDetailWidth = 120;
} // namespace

TFrmVeltrane::TFrmVeltrane(const MainWindowOptions &options, QWidget *parent)
    : QMainWindow(parent), m_queue(m_store, m_settings), m_remote(m_store), m_alerts(m_store), m_options(options),
      m_oracle(options.oracle ? *options.oracle : OracleAccess::system()), m_refresher(m_store, m_oracle.read),
      m_readBeforeRun(m_queue, m_alerts, m_settings, m_refresher)
{
    m_exchange = new TasklistExchange(m_store, this);
    buildLayout();
    buildMenus();
    m_schedules = new ScheduleRunner(m_store, m_queue, m_settings, this);
    m_readBeforeRun.attach(*m_schedules->timer());
    // A datafile in ASM is read with its tasklist's database's login.
    m_queue.setDbvLoginResolver(tasklistDbvLogin(m_store, m_oracle));
    wirePanels();
    FrmAboutBox = new TFrmAboutBox(this);
}

TFrmVeltrane::~TFrmVeltrane()
{
    m_queue.stop();
    m_queue.disconnect(this);
    m_alerts.stop();
}

void TFrmVeltrane::FormCreate()
{
    // The store setting is needed before anything else the settings hold.
    // One reader for all: QSettings hides a damaged file's error from a
    // second reader of the same file.
    const std::unique_ptr<QSettings> settings = openSettingsStore();
    const QString address = chosenStore(readStoreSetting(*settings));
    const QString problem = StoreAddress::isPostgres(address) ? Paths::parFileDirProblem() : Paths::storeDirProblem();
    if (!problem.isEmpty())
        throw KestrixError(problem);
    // As root, Run Task and the schedules would run what the system store's
    // group chose; libpq passes over a password file that others may read.
    const QString refused = StoreAddress::isPostgres(address) ? Paths::passwordFileProblem()
                                                              : Paths::rootRunProblem(address, Paths::systemStoreDir());
    if (!refused.isEmpty())
        throw KestrixError(refused);
    // A store that takes no writes is still worth reading: its results are shown.
    m_store.open(address, SchemaPlan::current(), m_options.upgradeProgress, StoreAccess::ReadIfReadOnly);
    FrmAboutBox->showStore(m_store.path());
    if (m_store.isReadOnly())
        showReadOnlyStore();
    // Every window of this user writes its parameter files into the same
    // private folder, so each has a name of its own: their runs never read
    // each other's.
    m_queue.setParFile(
        QDir(Paths::parFileDir()).filePath(QStringLiteral("kestrix-%1.par").arg(QCoreApplication::applicationPid())),
        true);
    m_tree->LoadTasklistTree();
    LoadSettings(*settings);
    checkDbvProgramSetting();
    updateProblemCount();
    // A shorter time to keep logs takes effect at once, not tomorrow.
    connect(&m_settings, &Settings::changed, this, [this](const SettingsValues &before) {
        const SettingsValues &now = m_settings.values();
        if (now.checkoverduedays != before.checkoverduedays)
            m_overview->setOverdueDays(now.checkoverduedays);
        if (now.sectionsizemb != before.sectionsizemb) {
            m_overview->setSectionSizeMb(now.sectionsizemb);
            m_overview->refresh();
        }
        if (now.dbvfilename != before.dbvfilename)
            checkDbvProgramSetting();
        // A shorter time to keep logs takes effect now, not tomorrow.
        if (now.keeplogdays != before.keeplogdays || now.keepcorruptlogs != before.keepcorruptlogs)
            applyLogRetention(false);
    });
    m_schedules->begin(Clock::current());
    // Schedules and retention write the store: a read-only one is left as it is.
    const bool writable = !m_store.isReadOnly();
    if (writable)
        applyLogRetention(true);
    m_remote.poll();
    if (m_options.startTimers) {
        m_remote.start();
        m_queue.startTimer();
        if (writable) {
            m_schedules->startTimer();
            m_retentionTimer->start();
            noticeMissedRunsAtStart();
        }
    }
    tipspending = true;
}

void TFrmVeltrane::showReadOnlyStore()
{
    setWindowTitle(windowTitle() + QStringLiteral(" (read-only store)"));
    auto *label = new QLabel(QStringLiteral("Read-only store"), this);
    label->setObjectName(QStringLiteral("StsReadOnly"));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setToolTip(QStringLiteral("The store %1 is read-only (%2): its tasklists and results are shown, and "
                                     "nothing can be changed or run; no schedule runs from this window.")
                          .arg(m_store.path(), m_store.readOnlyCause()));
    statusBar()->addPermanentWidget(label);
}

void TFrmVeltrane::wireDatabases()
{
    // Any read, also one before a scheduled run, may have changed a
    // tasklist's tasks and its problem mark.
    connect(m_tree, &TasklistTreePanel::datafilesRead, this, [this](const DatabaseRefresh &result) {
        for (const int tasklistid : result.tasklists) {
            m_tasks->tasklistRead(tasklistid);
            m_overview->tasklistChanged(tasklistid);
        }
    });
    connect(m_tree, &TasklistTreePanel::hint, this, &TFrmVeltrane::ShowAppHint);
    connect(&m_readBeforeRun, &ReadBeforeRun::tasklistRead, this, [this](int, const DatabaseRefresh &result, int) {
        if (!result.succeeded())
            statusBar()->showMessage(result.text() + QStringLiteral("; the run goes on the datafiles known"), 60000);
    });
}

void TFrmVeltrane::wirePanels()
{
    wireDatabases();
    m_tree->buildPopups(m_tasks->AcAddTask);
    m_tasks->buildPopup(m_taskLogs->AcDelAllTaskLog);

    connect(m_tree, &TasklistTreePanel::tasklistChanged, this, [this](std::optional<int> tasklistid) {
        if (tasklistid)
            PageControl1->setCurrentWidget(TsTasks);
        m_tasks->showTasklist(tasklistid);
    });
    connect(m_tasks, &TasksPanel::taskChanged, m_taskLogs, &TaskLogPanel::showTaskLogs);
    connect(m_tasks, &TasksPanel::taskChanged, m_badBlocks, &BlockRegisterPanel::showTask);
    connect(m_tasks, &TasksPanel::treeFocusRequested, m_tree, &TasklistTreePanel::focusTree);
    auto showRunning = [this] { PageControl1->setCurrentWidget(m_running); };
    connect(m_tasks, &TasksPanel::runsQueued, this, showRunning);
    connect(m_badBlocks, &BlockRegisterPanel::runsQueued, this, showRunning);
    connect(m_tree, &TasklistTreePanel::runsQueued, this, showRunning);

    connect(m_tree, &TasklistTreePanel::scheduleChanged, m_tasks, &TasksPanel::scheduleChanged);
    connect(m_tree, &TasklistTreePanel::fittingWidthChanged, this, &TFrmVeltrane::fitTreeWidth);
    connect(m_tree, &TasklistTreePanel::tasklistsChanged, this, &TFrmVeltrane::fitTreeWidth);
    // Scheduled runs are queued without leaving the page the person is on.
    connect(m_schedules, &ScheduleRunner::ticked, this, [this] { m_tasks->refreshScheduleText(); });

    const auto logsAdded = [this] {
        if (m_tasks->selectedTask()) {
            m_taskLogs->reloadTaskLogs();
            m_badBlocks->reload();
        }
        refreshResults();
        m_history->logsAdded();
    };
    connect(&m_queue, &RunQueue::logsChanged, this, logsAdded);
    // A run asked of another host ends when its log is stored.
    connect(&m_remote, &RemoteRuns::logsChanged, this, logsAdded);
    connect(&m_remote, &RemoteRuns::pollFailed, this,
            [this](const QString &message) { statusBar()->showMessage(message, 30000); });
    // Its poll every few seconds tells when the store is back.
    connect(&m_remote, &RemoteRuns::answersAgain, this, &TFrmVeltrane::storeAnswersAgain);
    // Deleting logs changes the latest results, and what the history holds.
    const auto removed = [this] {
        refreshResults();
        m_history->logsRemoved();
    };
    connect(m_tree, &TasklistTreePanel::logsRemoved, this, removed);
    connect(m_tasks, &TasksPanel::logsRemoved, this, removed);
    connect(m_taskLogs, &TaskLogPanel::logsRemoved, this, removed);
    connect(m_notice, &ProblemNotice::clicked, this, &TFrmVeltrane::showProblemHistory);
    // An alert program that fails must not go unseen: its log says so, and the status bar.
    connect(&m_alerts, &AlertProgram::finished, this, [this](const QString &note, bool succeeded) {
        if (!succeeded)
            statusBar()->showMessage(note, 30000);
    });
    connect(m_exchange, &TasklistExchange::importEnded, this, [this](const QString &summary, bool storeChanged) {
        if (storeChanged)
            m_tree->LoadTasklistTree();
        statusBar()->showMessage(summary);
    });

    // A run that could not even be prepared is told by its outcome in the
    // status bar and by its log: nothing waits for a person to answer.
    connect(&m_queue, &RunQueue::runEnded, this, &TFrmVeltrane::showRunOutcome);
    // The box opens once the dispatcher has returned and waits for nobody.
    connect(&m_queue, &RunQueue::storeFailed, this, &TFrmVeltrane::showStoreFailure, Qt::QueuedConnection);
    // The results that wait in the outbox reach the views as they are delivered (logsChanged).
    connect(&m_queue, &RunQueue::waitingChanged, this, [this](const OutboxWaiting &waiting) {
        if (waiting.count > 0)
            statusBar()->showMessage(resultsText(waiting.count) + QStringLiteral(" waiting for the store"));
    });
    connect(&m_queue, &RunQueue::delivered, this, [this](int count, const QString &) {
        if (count > 0)
            statusBar()->showMessage(resultsText(count) + QStringLiteral(" that waited for the store stored"), 60000);
    });
    wireOverview();
}

void TFrmVeltrane::wireOverview()
{
    connect(m_overview, &OverviewPanel::tasklistClicked, this, [this](int tasklistid) {
        if (!m_tree->selectTasklist(tasklistid))
            return;
        PageControl1->setCurrentWidget(TsTasks);
    });
    connect(m_problems, &QToolButton::clicked, this, [this] { PageControl1->setCurrentWidget(m_overview); });
    connect(m_overview, &OverviewPanel::optionsRequested, this, &TFrmVeltrane::showDbvProgramOptions);
    connect(m_overview, &OverviewPanel::dayClicked, this, [this](const QDate &day) {
        PageControl1->setCurrentWidget(m_history);
        m_history->showDay(day);
    });
    connect(&m_queue, &RunQueue::logsChanged, m_overview,
            [this](int, int tasklistid) { m_overview->tasklistChanged(tasklistid); });
    connect(&m_remote, &RemoteRuns::logsChanged, m_overview,
            [this](int, int tasklistid) { m_overview->tasklistChanged(tasklistid); });
    connect(m_tasks, &TasksPanel::tasksChanged, m_overview, &OverviewPanel::tasklistChanged);
    connect(m_tree, &TasklistTreePanel::tasklistsChanged, m_overview, &OverviewPanel::refresh);
    // Deleted tasks and tasklists take their problems with them.
    connect(m_tree, &TasklistTreePanel::tasklistsChanged, this, &TFrmVeltrane::updateProblemCount);
    connect(m_tasks, &TasksPanel::tasksChanged, this, &TFrmVeltrane::updateProblemCount);
    connect(m_tree, &TasklistTreePanel::scheduleChanged, m_overview, &OverviewPanel::scheduleChanged);
    connect(m_schedules, &ScheduleRunner::ticked, m_overview, &OverviewPanel::clockTicked);
    // Deleted logs may leave any tasklist with another latest check.
    connect(m_taskLogs, &TaskLogPanel::logsRemoved, m_overview, &OverviewPanel::refresh);
    connect(m_tasks, &TasksPanel::logsRemoved, m_overview, &OverviewPanel::refresh);
    connect(m_tree, &TasklistTreePanel::logsRemoved, m_overview, &OverviewPanel::refresh);
}

void TFrmVeltrane::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
        // A message told before the first show (the logs removed at start)
        // hid none of the panels, not visible then, and would be drawn under
        // them: told anew (the same text again is passed over), it takes
        // their place.
        if (const QString message = statusBar()->currentMessage(); !message.isEmpty()) {
            statusBar()->clearMessage();
            statusBar()->showMessage(message, 15000);
        }
        // Not every window manager activates a window started from a terminal:
        // the tips come at start either way.
        if (m_options.tipsOnActivate)
            QMetaObject::invokeMethod(this, &TFrmVeltrane::FormActivate, Qt::QueuedConnection);
    }
}

void TFrmVeltrane::FormShow()
{
    m_tree->UpdateTasklistActions();
    m_tasks->UpdateTaskActions();
    m_taskLogs->UpdateTaskLogActions();
    m_running->UpdateRunningActions();
    m_tree->selectRoot();
    m_tree->focusTree();
    PageControl1->setCurrentWidget(m_overview);
}

void TFrmVeltrane::closeEvent(QCloseEvent *event)
{
    // Closing ends the checks under way, so it is asked first; Enter keeps them.
    const int running = m_queue.runningCount();
    if (!m_closed && running > 0
        && !prompts::confirmDestructive(
            this, running == 1 ? QStringLiteral("1 check is running. Stop it and quit?")
                               : QStringLiteral("%1 checks are running. Stop them and quit?").arg(running))) {
        event->ignore();
        return;
    }
    FormClose();
    QMainWindow::closeEvent(event);
}

void TFrmVeltrane::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    delete FrmTips;
    FrmTips = nullptr;
    m_schedules->stopTimer();
    m_queue.stopTimer();
    m_remote.stop();
    m_retentionTimer->stop();
    // Their logs say why they ended, not as if someone terminated them.
    m_queue.stop(15000, QString::fromLatin1(Verdict::ClosedNote));
    // An alert program still sending its message gets a moment to finish.
    m_alerts.stop(3000);
    SaveSettings();
}

void TFrmVeltrane::MnuExitClick()
{
    close();
}

void TFrmVeltrane::MnuAboutClick()
{
    FrmAboutBox->exec();
}

void TFrmVeltrane::HelpTopics1Click()
{
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("help.chm");
#else
    const QString name = QStringLiteral("help.html");
#endif
    const QString path = QDir::toNativeSeparators(QDir(Paths::programDir()).filePath(name));
    if (!QFileInfo(path).isFile()) {
        prompts::error(this, path + QStringLiteral(" not found"));
        return;
    }
    if (!Prompt::instance().openUrl(QUrl::fromLocalFile(path)))
        prompts::error(this, QStringLiteral("Can not open ") + path);
}

void TFrmVeltrane::Ontheweb1Click() {}

bool TFrmVeltrane::event(QEvent *event)
{
    if (event->type() == QEvent::StatusTip) {
        ShowAppHint(static_cast<QStatusTipEvent *>(event)->tip());
        return true;
    }
    // After the activation is done, so the tips window is not raised in its middle.
    if (event->type() == QEvent::WindowActivate && m_options.tipsOnActivate)
        QMetaObject::invokeMethod(this, &TFrmVeltrane::FormActivate, Qt::QueuedConnection);
    return QMainWindow::event(event);
}

void TFrmVeltrane::ShowAppHint(const QString &hint)
{
    // A message hides the panels; clearing it brings them back.
    if (hint.isEmpty())
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(hint);
}

void TFrmVeltrane::PnlSplitterMouseDown(int x)
{
    dragging = true;
    QRect bounds = PnlSplitter->geometry();
    bounds.moveLeft(bounds.left() - x);
    bounds.setWidth(PnlSplitter->width() - 1);
    PnlMask->setGeometry(bounds);
    PnlMask->show();
    PnlMask->raise();
    maskstart = PnlMask->x();
}

void TFrmVeltrane::PnlSplitterMouseMove(int x)
{
    if (dragging)
        PnlMask->move(maskstart + x, PnlMask->y());
}

void TFrmVeltrane::PnlSplitterMouseUp()
{
    if (!dragging)
        return;
    dragging = false;
    PnlMask->hide();
    const int widest = centralWidget()->width() - PnlSplitter->width() - MinDetailWidth;
    const int width = std::max(MinTreeWidth, std::min(PnlMask->x(), widest));
    m_tree->setFixedWidth(width);
    m_treeWidthChosen = true;
}

void TFrmVeltrane::fitTreeWidth()
{
    if (m_treeWidthChosen)
        return;
    m_fittedTreeWidth = std::clamp(m_tree->fittingWidth(), DefaultTreeWidth, MaxFittedTreeWidth);
    m_tree->setFixedWidth(m_fittedTreeWidth);
}

bool TFrmVeltrane::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == TsTasks && event->type() == QEvent::Show && !m_tasksShown) {
        m_tasksShown = true;
        restoreTasksSplit();
    }
    if (watched == PnlSplitter) {
        // Only mouse events carry a position; everything else passes.
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            PnlSplitterMouseDown(int(static_cast<QMouseEvent *>(event)->position().x()));
            return true;
        case QEvent::MouseMove:
            PnlSplitterMouseMove(int(static_cast<QMouseEvent *>(event)->position().x()));
            return true;
        case QEvent::MouseButtonRelease:
            PnlSplitterMouseUp();
            return true;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
