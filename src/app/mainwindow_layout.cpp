// The controls of the main window and their placement.
#include "app/mainwindow.h"

#include "app/smallimages.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

struct Column {
    const char *caption;
    int width; // 0: a hidden key column
};

// Makes a flat, read-only list with whole-row, multiple selection. A column's index is its
// position in the given list, hidden ones included: in lvtasks, Taskid is column 5 and Tasklistid
// column 6, though only columns 0 to 4 are visible. Inserting a column therefore shifts the index
// of those behind it.
QTreeWidget *makeList(QWidget *parent, const char *name, std::initializer_list<Column> columns, SmallImage image)
{
    auto *list = new QTreeWidget(parent);
    list->setObjectName(QLatin1String(name));
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setAllColumnsShowFocus(true);
    list->setExpandsOnDoubleClick(false);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->setColumnCount(int(columns.size()));
    QStringList captions;
    for (const Column &column : columns)
        captions << QLatin1String(column.caption);
    list->setHeaderLabels(captions);
    list->headerItem()->setIcon(0, smallImage(image));
    // Otherwise Qt would widen the last visible column to fill the view and override its given
    // width.
    list->header()->setStretchLastSection(false);
    int index = 0;
    for (const Column &column : columns) {
        if (column.width == 0)
            list->setColumnHidden(index, true);
        else
            list->setColumnWidth(index, column.width);
        ++index;
    }
    return list;
}

QFrame *makePanel(QWidget *parent, const char *name, bool border)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setFrameStyle(border ? QFrame::Box | QFrame::Plain : QFrame::NoFrame);
    return panel;
}

} // namespace

// Builds the controls from the outside in: a row of tree, divider and details, then the two pages,
// the drag ghost and the status bar. It must run first in the constructor, since connectSignals
// dereferences what is created here.
void TFrmVeltrane::buildLayout()
{
    setObjectName(QStringLiteral("FrmVeltrane"));
    setWindowTitle(QStringLiteral("Kestrix for Oracle"));
    setWindowIcon(programIcon());
    resize(563, 404);

    auto *central = new QWidget(this);
    auto *row = new QHBoxLayout(central);
    // Without margins and spacing the tree panel starts at x = 0, which is why PnlSplitterMouseUp
    // can use the ghost's x position directly as the new tree width.
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    PnlTree = makePanel(central, "PnlTree", true);
    // A fixed width keeps the tree from growing with the window; PnlSplitterMouseUp replaces the
    // value after a drag.
    PnlTree->setFixedWidth(181);
    TvwTips = new QTreeWidget(PnlTree);
    TvwTips->setObjectName(QStringLiteral("TvwTips"));
    TvwTips->setHeaderHidden(true);
    TvwTips->setFrameStyle(QFrame::NoFrame);
    TvwTips->setIndentation(19);
    // A double click is already taken: connectSignals maps it to AcModifytasklistExecute, so it
    // should not fold the node as well.
    TvwTips->setExpandsOnDoubleClick(false);
    TvwTips->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *treeLayout = new QVBoxLayout(PnlTree);
    treeLayout->setContentsMargins(1, 1, 1, 1);
    treeLayout->addWidget(TvwTips);
    row->addWidget(PnlTree);

    PnlSplitter = makePanel(central, "PnlSplitter", false);
    PnlSplitter->setFixedWidth(4);
    PnlSplitter->setCursor(Qt::SplitHCursor);
    row->addWidget(PnlSplitter);

    PnlDetail = makePanel(central, "PnlDetail", true);
    PageControl1 = new QTabWidget(PnlDetail);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    auto *detailLayout = new QVBoxLayout(PnlDetail);
    detailLayout->setContentsMargins(1, 1, 1, 1);
    detailLayout->addWidget(PageControl1);
    // Only this panel has a stretch factor, so it takes up the width gained or lost when the
    // window is resized.
    row->addWidget(PnlDetail, 1);

    // Page 0: the tasks above, the log list and the log text below.
    TsTasks = new QWidget(PageControl1);
    TsTasks->setObjectName(QStringLiteral("TsTasks"));
    Splitter3 = new QSplitter(Qt::Vertical, TsTasks);
    Splitter3->setObjectName(QStringLiteral("Splitter3"));
    Splitter3->setChildrenCollapsible(false);
    // A widget created with a splitter as parent is added to it at once, so creation order is pane
    // order: this list becomes pane 0 and Splitter4 pane 1.
    lvtasks = makeList(Splitter3, "lvtasks",
                       {{"Filename", 300}, {"Size (bytes)", 100}, {"Start block", 80}, {"End block", 80},
                        {"Blocksize", 70}, {"Taskid", 0}, {"Tasklistid", 0}},
                       ImgTask);
    Splitter4 = new QSplitter(Qt::Horizontal, Splitter3);
    Splitter4->setObjectName(QStringLiteral("Splitter4"));
    Splitter4->setChildrenCollapsible(false);
    Splitter4->setHandleWidth(1);
    LvTasklog = makeList(Splitter4, "LvTasklog",
                         {{"Log", 140}, {"Duration (Sec)", 100}, {"Id", 0}, {"taskid", 0}, {"tasklistid", 0}},
                         ImgTasklog);
    MmTaskLog = new QPlainTextEdit(Splitter4);
    MmTaskLog->setObjectName(QStringLiteral("MmTaskLog"));
    MmTaskLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    MmTaskLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // QSplitter treats the sizes as proportions when they do not add up to the space available:
    // with 330 pixels for the panes, 260 and 400 become about 130 and 200, as far as minimum sizes
    // allow.
    Splitter4->setSizes({260, 400});
    Splitter4->setStretchFactor(1, 1);
    Splitter3->setSizes({161, 200});
    // Index 1 is the lower pane, which takes the extra height when the window grows.
    Splitter3->setStretchFactor(1, 1);
    auto *tasksLayout = new QVBoxLayout(TsTasks);
    tasksLayout->setContentsMargins(0, 0, 0, 0);
    tasksLayout->addWidget(Splitter3);
    // The order of the addTab calls sets the page index, and FormShow opens index 0.
    PageControl1->addTab(TsTasks, QStringLiteral("Tasks"));

    // Page 1: the run queue.
    TsRunningTasks = new QWidget(PageControl1);
    TsRunningTasks->setObjectName(QStringLiteral("TsRunningTasks"));
    // Percent is column 6, behind the hidden columns 3 to 5, so the user sees Status, Filename,
    // Size and Percent side by side.
    lvrunningtask = makeList(TsRunningTasks, "lvrunningtask",
                             {{"Status", 85}, {"Filename", 300}, {"Size (bytes)", 100}, {"taskid", 0},
                              {"tasklistid", 0}, {"blocksize", 0}, {"Percent", 90}, {"startblock", 0},
                              {"endblock", 0}},
                             ImgRunning);
    auto *runningLayout = new QVBoxLayout(TsRunningTasks);
    runningLayout->setContentsMargins(0, 0, 0, 0);
    runningLayout->addWidget(lvrunningtask);
    PageControl1->addTab(TsRunningTasks, QStringLiteral("Running Tasks"));

    // The drag ghost of the divider; out of sight except while dragging.
    PnlMask = makePanel(central, "PnlMask", false);
    // A frameless panel paints nothing by itself; the filled background makes the ghost visible.
    // It is in no layout, so the drag handlers can place it freely, and it shares its parent with
    // the divider, so their coordinates match.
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
    // Widgets added with addWidget are hidden while a temporary message shows, which ShowAppHint
    // relies on; permanent widgets would stay visible.
    statusBar()->addWidget(m_statusPanel1);
    statusBar()->addWidget(m_statusPanel2);
}
