// The main window: creation, first show, closing, the help and about
// commands, the status-bar hints and the divider between tree and details.
#include "app/mainwindow.h"

#include "app/aboutbox.h"
#include "common/errors.h"
#include "common/paths.h"
#include "common/prompt.h"
#include "common/runstate.h"
#include "store/tasklistdialog.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

namespace {
// Neither pane may vanish when the divider is dropped.
constexpr int MinTreeWidth = 60;
constexpr int MinDetailWidth = 120;
} // namespace

// The order counts: buildMenus needs the actions from buildActions, connectSignals needs the
// controls from buildLayout, and the timers it creates must exist before FormCreate starts them.
TFrmVeltrane::TFrmVeltrane(const MainWindowOptions &options, QWidget *parent)
    : QMainWindow(parent), m_options(options)
{
    buildLayout();
    buildActions();
    buildMenus();
    connectSignals();
    FrmAboutBox = new TFrmAboutBox(this);
    FrmTasklist = new TFrmTasklist(this);
    setUpTasks();
    setUpTaskLogs();
    setUpQueue();
}

// Covers a window destroyed without a close event, as when startMainWindow drops it after
// FormCreate has thrown. After a normal close this is a second call, following the one in
// FormClose.
TFrmVeltrane::~TFrmVeltrane()
{
    stopRunsForClose();
}

void TFrmVeltrane::FormCreate()
{
    m_store.open(QDir(Paths::programDir()).filePath(QStringLiteral("kestrix.db")));
    LoadTasklistTree();
    LoadSettings();
    runningtaskid = 0;
    runningtasklistid = 0;
    // The timers start last, so a throw above leaves them stopped and no tick meets a store that
    // is not open.
    if (m_options.startTimers) {
        TimerTaskScheduler->start();
        TimerTasklistSchedule->start();
    }
}

void TFrmVeltrane::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Qt sends a show event each time a hidden window is shown again; the flag keeps later ones
    // from resetting the tree selection and the page.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TFrmVeltrane::FormShow()
{
    UpdateTasklistActions();
    UpdateTaskActions();
    UpdateTaskLogActions();
    UpdateRunningActions();
    if (QTreeWidgetItem *root = rootNode())
        TvwTips->setCurrentItem(root);
    TvwTips->setFocus();
    PageControl1->setCurrentIndex(0);
}

void TFrmVeltrane::closeEvent(QCloseEvent *event)
{
    FormClose();
    QMainWindow::closeEvent(event);
}

void TFrmVeltrane::FormClose()
{
    // With the timers stopped first, no further tick comes in while the runs are ended and the
    // settings saved.
    TimerTaskScheduler->stop();
    TimerTasklistSchedule->stop();
    stopRunsForClose();
    SaveSettings();
}

// Qt does not support exceptions that leave a slot, so the signal connections and the Delete key
// branches of eventFilter call their commands through here.
void TFrmVeltrane::guarded(const std::function<void()> &command)
{
    try {
        command();
    } catch (const KestrixError &error) {
        prompts::error(this, error.message());
    } catch (const std::exception &error) {
        prompts::error(this, QString::fromLocal8Bit(error.what()));
    }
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
        // Returning true consumes the tip, so QMainWindow does not handle it a second time.
        ShowAppHint(static_cast<QStatusTipEvent *>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

void TFrmVeltrane::ShowAppHint(const QString &hint)
{
    // A message hides the two panels; clearing it brings them back.
    if (hint.isEmpty())
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(hint);
}

// x is relative to the divider. The ghost starts x pixels to its left, so adding a later mouse x
// moves it by the distance travelled: with the divider at 181 and a press at 2, maskstart is 179,
// and a move to x = 50 puts the ghost at 229, which is 181 + 48.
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
    // The lower bound is applied last and so wins in a narrow window. With a central width of 800
    // the limit is 800 - 4 - 120 = 676: a ghost dropped at 700 gives 676, one dropped at 20 gives
    // 60.
    const int width = std::max(MinTreeWidth, std::min(PnlMask->x(), widest));
    PnlTree->setFixedWidth(width);
}

// Picks the popup that the context-menu handler in connectSignals reads afterwards. Clearing it
// first means a right click on empty space shows no menu, and the clicked node becomes current
// before its menu opens.
void TFrmVeltrane::TvwTipsMouseDown(Qt::MouseButton button, const QPoint &pos)
{
    m_treePopup = nullptr;
    if (button != Qt::RightButton)
        return;
    QTreeWidgetItem *node = TvwTips->itemAt(pos);
    if (!node)
        return;
    TvwTips->setCurrentItem(node);
    m_treePopup = node->parent() ? PmTasklist : PmRoot;
}

bool TFrmVeltrane::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        if (watched == TvwTips) {
            guarded([this] { AcDelTasklistExecute(); });
            return true;
        }
        if (watched == lvtasks) {
            guarded([this] { lvtasksKeyDown(Qt::Key_Delete); });
            return true;
        }
        if (watched == LvTasklog) {
            guarded([this] { LvTasklogKeyDown(Qt::Key_Delete); });
            return true;
        }
    }
    // The press is only observed, not consumed, so the tree still handles it itself.
    if (watched == TvwTips->viewport() && type == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        TvwTipsMouseDown(mouse->button(), mouse->position().toPoint());
    }
    if (watched == PnlSplitter) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        switch (type) {
        case QEvent::MouseButtonPress: PnlSplitterMouseDown(int(mouse->position().x())); return true;
        case QEvent::MouseMove: PnlSplitterMouseMove(int(mouse->position().x())); return true;
        case QEvent::MouseButtonRelease: PnlSplitterMouseUp(); return true;
        default: break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
