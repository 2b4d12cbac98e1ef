// The controls of the main window and their placement.
#include "gui/app/mainwindow.h"

#include "gui/app/problemnotice.h"
#include "gui/blocks/blockregisterpanel.h"
#include "gui/common/smallimages.h"
#include "gui/exec/runningpanel.h"
#include "gui/history/historypanel.h"
#include "gui/overview/overviewpanel.h"
#include "gui/store/tasklisttreepanel.h"
#include "gui/store/taskspanel.h"
#include "gui/tasklogs/tasklogpanel.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QFrame *makePanel(QWidget *parent, const char *name, bool border)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setFrameStyle(border ? QFrame::Box | QFrame::Plain : QFrame::NoFrame);
    return panel;
}

// Big enough to show the lists, as far as the screen has room.
QSize defaultWindowSize()
{
    QSize size(960, 620);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    return size;
}

} // namespace

void TFrmVeltrane::buildLayout()
{
    setObjectName(QStringLiteral("FrmVeltrane"));
    setWindowTitle(QStringLiteral("Kestrix for Oracle"));
    setWindowIcon(programIcon());
    resize(defaultWindowSize());

    auto *central = new QWidget(this);
    auto *row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_tree = new TasklistTreePanel(m_store, m_queue, m_remote, m_settings, m_refresher, m_oracle, central);
    m_tree->setFixedWidth(DefaultTreeWidth);
    row->addWidget(m_tree);

    PnlSplitter = makePanel(central, "PnlSplitter", false);
    PnlSplitter->setFixedWidth(4);
    PnlSplitter->setCursor(Qt::SplitHCursor);
    PnlSplitter->installEventFilter(this);
    row->addWidget(PnlSplitter);

    PnlDetail = makePanel(central, "PnlDetail", true);
    PageControl1 = new QTabWidget(PnlDetail);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    auto *detailLayout = new QVBoxLayout(PnlDetail);
    detailLayout->setContentsMargins(1, 1, 1, 1);
    detailLayout->addWidget(PageControl1);
    row->addWidget(PnlDetail, 1);

    // The state of every tasklist at a glance, first.
    m_overview = new OverviewPanel(m_store, PageControl1);
    PageControl1->addTab(m_overview, QStringLiteral("Overview"));

    // The tasks above, the log list and the log text below.
    TsTasks = new QWidget(PageControl1);
    TsTasks->setObjectName(QStringLiteral("TsTasks"));
    Splitter3 = new QSplitter(Qt::Vertical, TsTasks);
    Splitter3->setObjectName(QStringLiteral("Splitter3"));
    Splitter3->setChildrenCollapsible(false);
    m_tasks = new TasksPanel(m_store, m_queue, m_remote, m_settings, Splitter3);
    m_taskLogs = new TaskLogPanel(m_store, Splitter3);
    // Below them, for a datafile that ever had bad blocks, their register.
    m_badBlocks = new BlockRegisterPanel(m_store, m_queue, m_settings, m_oracle, Splitter3);
    Splitter3->setSizes({200, 300, 140});
    Splitter3->setStretchFactor(1, 1);
    auto *tasksLayout = new QVBoxLayout(TsTasks);
    tasksLayout->setContentsMargins(0, 0, 0, 0);
    tasksLayout->addWidget(Splitter3);
    PageControl1->addTab(TsTasks, QStringLiteral("Tasks"));
    TsTasks->installEventFilter(this);

    // The run queue.
    m_running = new RunningPanel(m_queue, m_remote, PageControl1);
    PageControl1->addTab(m_running, QStringLiteral("Running Tasks"));

    // Every run in the store.
    m_history = new HistoryPanel(m_store, PageControl1);
    PageControl1->addTab(m_history, QStringLiteral("History"));

    // The drag ghost of the divider; out of sight except while dragging.
    PnlMask = makePanel(central, "PnlMask", false);
    PnlMask->setAutoFillBackground(true);
    PnlMask->setBackgroundRole(QPalette::Dark);
    PnlMask->hide();

    setCentralWidget(central);

    statusBar()->setObjectName(QStringLiteral("StsMain"));
    m_statusPanel1 = new QLabel(this);
    m_statusPanel1->setFixedWidth(100);
    m_statusPanel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_statusPanel2 = new QLabel(this);
    m_statusPanel2->setFixedWidth(50);
    m_statusPanel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // How the last run that failed ended, until the next run ends.
    m_runOutcome = new QLabel(this);
    m_runOutcome->setObjectName(QStringLiteral("StsRunOutcome"));
    m_runOutcome->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(m_statusPanel1);
    statusBar()->addWidget(m_statusPanel2);
    statusBar()->addWidget(m_runOutcome, 1);
    // Always in view, also once the message of a run has given way.
    m_problems = new QToolButton(this);
    m_problems->setObjectName(QStringLiteral("StsProblems"));
    m_problems->setAutoRaise(true);
    m_problems->setText(QStringLiteral("Problems: 0"));
    m_problems->setToolTip(QStringLiteral("Datafiles whose latest check found corruption or an error. Click to show "
                                          "the Overview."));
    statusBar()->addPermanentWidget(m_problems);

    m_notice = new ProblemNotice(this);
    // The day is checked every minute; the logs go once a day.
    m_retentionTimer = new QTimer(this);
    m_retentionTimer->setObjectName(QStringLiteral("retentionTimer"));
    m_retentionTimer->setInterval(60 * 1000);
    connect(m_retentionTimer, &QTimer::timeout, this, &TFrmVeltrane::TimerLogRetentionTimer);
}
