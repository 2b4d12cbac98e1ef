#include "gui/blocks/blockregisterpanel.h"

#include "core/blocks/blockranges.h"
#include "core/common/datafilename.h"
#include "core/exec/runqueue.h"
#include "core/settings/settings.h"
#include "core/store/tasklists.h"
#include "gui/blocks/blockregistermodel.h"
#include "gui/common/commands.h"
#include "gui/settings/checkdbvprogram.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {
// Ranges named in the line above the list; the list has them all.
constexpr qsizetype RangesInSummary = 12;

QString counted(qint64 n, const char *one, const char *many)
{
    return n == 1 ? QStringLiteral("1 ") + QLatin1String(one) : QStringLiteral("%1 %2").arg(n).arg(QLatin1String(many));
}
} // namespace

BlockRegisterPanel::BlockRegisterPanel(Store &store, RunQueue &queue, const Settings &settings, QWidget *parent)
    : QWidget(parent), m_store(store), m_queue(queue), m_settings(settings)
{
    setObjectName(QStringLiteral("PnlBadBlocks"));
    m_model = new BlockRegisterModel(store, this);

    LbBadBlocks = new QLabel(this);
    LbBadBlocks->setObjectName(QStringLiteral("LbBadBlocks"));
    LbBadBlocks->setTextFormat(Qt::PlainText);
    // A long list of ranges must not widen the window.
    LbBadBlocks->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    AcCheckBlocksAgain = makeAction(this, "AcCheckBlocksAgain", QStringLiteral("Check These Blocks &Again"),
                                    [this] { AcCheckBlocksAgainExecute(); });
    BtCheckBlocksAgain = new QPushButton(AcCheckBlocksAgain->text(), this);
    BtCheckBlocksAgain->setObjectName(QStringLiteral("BtCheckBlocksAgain"));
    connect(BtCheckBlocksAgain, &QPushButton::clicked, AcCheckBlocksAgain, &QAction::trigger);
    connect(AcCheckBlocksAgain, &QAction::changed, this, [this] {
        BtCheckBlocksAgain->setEnabled(AcCheckBlocksAgain->isEnabled());
        BtCheckBlocksAgain->setToolTip(AcCheckBlocksAgain->toolTip());
    });

    LvBadBlocks = new QTableView(this);
    LvBadBlocks->setObjectName(QStringLiteral("LvBadBlocks"));
    LvBadBlocks->setModel(m_model);
    LvBadBlocks->setShowGrid(false);
    LvBadBlocks->setWordWrap(false);
    LvBadBlocks->setSelectionMode(QAbstractItemView::ExtendedSelection);
    LvBadBlocks->setSelectionBehavior(QAbstractItemView::SelectRows);
    LvBadBlocks->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LvBadBlocks->setTabKeyNavigation(false);
    LvBadBlocks->verticalHeader()->hide();
    LvBadBlocks->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    LvBadBlocks->verticalHeader()->setDefaultSectionSize(LvBadBlocks->fontMetrics().height() + 6);
    QHeaderView *header = LvBadBlocks->horizontalHeader();
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setStretchLastSection(true);
    const int widths[] = {110, 70, 110, 150, 150};
    for (int column = 0; column < BlockRegisterModel::GoneSince; ++column)
        LvBadBlocks->setColumnWidth(column, widths[column]);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(4, 2, 4, 0);
    top->addWidget(LbBadBlocks, 1);
    top->addWidget(BtCheckBlocksAgain);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(top);
    layout->addWidget(LvBadBlocks, 1);

    connect(m_model, &BlockRegisterModel::loaded, this, &BlockRegisterPanel::registerRead);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &BlockRegisterPanel::updateSummary);
    connect(m_model, &BlockRegisterModel::failed, this,
            [this](const QString &message) { LbBadBlocks->setText(QStringLiteral("Not read: ") + message); });
    AcCheckBlocksAgain->setEnabled(false);
    hide();
}

void BlockRegisterPanel::showTask(std::optional<TaskKey> task)
{
    m_remote = false;
    m_file.clear();
    if (task) {
        const std::optional<TasklistRow> tasklist = findTasklist(m_store, task->tasklistid);
        m_remote = tasklist && isRemoteHost(tasklist->host);
        if (const std::optional<TaskRow> row = findTask(m_store, task->id, task->tasklistid))
            m_file = datafileShortName(row->filename);
    }
    // Hidden until its register says there is something to show.
    if (!task || !m_model->task() || m_model->task()->id != task->id || m_model->task()->tasklistid != task->tasklistid)
        hide();
    m_model->showTask(task);
}

void BlockRegisterPanel::reload()
{
    if (m_model->task())
        m_model->reload();
}

void BlockRegisterPanel::registerRead()
{
    setVisible(m_model->rowCount() > 0);
    updateSummary();
}

void BlockRegisterPanel::updateSummary()
{
    QStringList parts;
    if (m_model->stillBad() > 0 || m_model->influx() > 0) {
        parts << QStringLiteral("%1: %2").arg(
            counted(m_model->stillBad() + m_model->influx(), "block still bad", "blocks still bad"),
            rangesText(m_model->stillBadRanges(), RangesInSummary));
    } else {
        parts << QStringLiteral("No block still bad");
    }
    if (m_model->gone() > 0)
        parts << counted(m_model->gone(), "block gone", "blocks gone");
    if (m_model->goneTransient() > 0)
        parts << counted(m_model->goneTransient(), "block gone (transient)", "blocks gone (transient)");
    QString text = m_file + QStringLiteral(": ") + parts.join(QStringLiteral("; "));
    if (m_model->isLoading())
        text += QStringLiteral(" (reading\u2026)");
    LbBadBlocks->setText(text);
    LbBadBlocks->setToolTip(rangesText(m_model->stillBadRanges(), 200));

    const bool canCheck = !m_model->isLoading() && !m_model->stillBadRanges().isEmpty() && !m_remote;
    AcCheckBlocksAgain->setEnabled(canCheck);
    AcCheckBlocksAgain->setToolTip(
        m_remote ? QStringLiteral("Another host's datafile: that host's service checks it")
                 : QStringLiteral("Runs dbverify over the blocks still bad alone, to tell a lasting fault from a "
                                  "passing one"));
}

void BlockRegisterPanel::AcCheckBlocksAgainExecute()
{
    const std::optional<TaskKey> key = m_model->task();
    if (!key || m_model->isLoading() || m_model->stillBadRanges().isEmpty() || m_remote)
        return;
    const std::optional<TaskRow> task = findTask(m_store, key->id, key->tasklistid);
    if (!task)
        return;
    if (CheckDbvProgram(this, m_settings.values().dbvfilename) != 0)
        return;
    if (m_queue.enqueue(taskRec(*task), m_model->stillBadRanges()))
        emit runsQueued();
}
