#include "gui/blocks/blockregisterpanel.h"

#include "core/blocks/blockranges.h"
#include "core/common/datafilename.h"
#include "core/common/datetimetext.h"
#include "core/common/errors.h"
#include "core/exec/runqueue.h"
#include "core/settings/settings.h"
#include "core/store/oracledatabases.h"
#include "core/store/tasklists.h"
#include "gui/blocks/blockownerlookup.h"
#include "gui/blocks/blockregistermodel.h"
#include "gui/blocks/repairadvicepane.h"
#include "gui/common/commands.h"
#include "gui/settings/checkdbvprogram.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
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

BlockRegisterPanel::BlockRegisterPanel(Store &store, RunQueue &queue, const Settings &settings,
                                       const OracleAccess &oracle, QWidget *parent)
    : QWidget(parent), m_store(store), m_queue(queue), m_settings(settings)
{
    setObjectName(QStringLiteral("PnlBadBlocks"));
    m_model = new BlockRegisterModel(store, this);
    m_lookup = new BlockOwnerLookup(store, oracle, settings, this);
    connect(m_lookup, &BlockOwnerLookup::finished, this, &BlockRegisterPanel::lookupFinished);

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

    LbBelongsTo = new QLabel(this);
    LbBelongsTo->setObjectName(QStringLiteral("LbBelongsTo"));
    LbBelongsTo->setTextFormat(Qt::PlainText);
    LbBelongsTo->setWordWrap(true);
    LbBelongsTo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    AcLookUpBlocks =
        makeAction(this, "AcLookUpBlocks", QStringLiteral("&Look Up Again"), [this] { AcLookUpBlocksExecute(); });
    BtLookUpBlocks = new QPushButton(AcLookUpBlocks->text(), this);
    BtLookUpBlocks->setObjectName(QStringLiteral("BtLookUpBlocks"));
    connect(BtLookUpBlocks, &QPushButton::clicked, AcLookUpBlocks, &QAction::trigger);
    connect(AcLookUpBlocks, &QAction::changed, this, [this] {
        BtLookUpBlocks->setEnabled(AcLookUpBlocks->isEnabled());
        BtLookUpBlocks->setToolTip(AcLookUpBlocks->toolTip());
    });
    AcLookUpBlocks->setToolTip(QStringLiteral("Asks the database again what the blocks still bad belong to: an "
                                              "object can move"));

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("SplitterBadBlocks"));
    split->setChildrenCollapsible(false);
    LvBadBlocks = new QTableView(split);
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
    const int widths[] = {110, 70, 110, 260, 150, 150};
    for (int column = 0; column < BlockRegisterModel::GoneSince; ++column)
        LvBadBlocks->setColumnWidth(column, widths[column]);

    m_advice = new RepairAdvicePane(split);
    split->addWidget(LvBadBlocks);
    split->addWidget(m_advice);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(4, 2, 4, 0);
    top->addWidget(LbBadBlocks, 1);
    top->addWidget(BtCheckBlocksAgain);
    auto *owners = new QHBoxLayout;
    owners->setContentsMargins(4, 0, 4, 0);
    owners->addWidget(LbBelongsTo, 1);
    owners->addWidget(BtLookUpBlocks);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(top);
    layout->addLayout(owners);
    layout->addWidget(split, 1);

    connect(m_model, &BlockRegisterModel::loaded, this, &BlockRegisterPanel::registerRead);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &BlockRegisterPanel::updateSummary);
    connect(m_model, &BlockRegisterModel::failed, this,
            [this](const QString &message) { LbBadBlocks->setText(QStringLiteral("Not read: ") + message); });
    AcCheckBlocksAgain->setEnabled(false);
    AcLookUpBlocks->setEnabled(false);
    hide();
}

void BlockRegisterPanel::showTask(std::optional<TaskKey> task)
{
    m_remote = false;
    m_file.clear();
    m_taskRow.reset();
    if (task) {
        const std::optional<TasklistRow> tasklist = findTasklist(m_store, task->tasklistid);
        m_remote = tasklist && isRemoteHost(tasklist->host);
        m_taskRow = findTask(m_store, task->id, task->tasklistid);
        if (m_taskRow)
            m_file = datafileShortName(m_taskRow->filename);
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
    m_plan = BlockLookupPlan();
    const std::optional<TaskKey> key = m_model->task();
    if (key && m_taskRow && !m_model->stillBadRanges().isEmpty()) {
        std::optional<OracleDatabaseRow> database;
        try {
            database = findTasklistDatabase(m_store, key->tasklistid);
        } catch (const KestrixError &) {
            // Shown as bound to none: the query is still there to copy.
        }
        m_plan = planBlockLookup(*m_taskRow, database, m_remote, m_model->stillBadRanges());
        if (m_plan.database && !m_lookup->canLookUp())
            m_plan.reason = QStringLiteral("This Kestrix cannot start sqlplus.");
        // By itself once a session, for blocks never looked up; then on demand.
        if (m_plan.reason.isEmpty() && m_model->notLookedUp() > 0 && !m_lookup->outcome(*key))
            m_lookup->start(*key, m_plan);
    }
    updateOwners();
}

void BlockRegisterPanel::lookupFinished(int tasklistid, int taskid)
{
    const std::optional<TaskKey> key = m_model->task();
    if (key && key->tasklistid == tasklistid && key->id == taskid)
        m_model->reload();
}

void BlockRegisterPanel::AcLookUpBlocksExecute()
{
    const std::optional<TaskKey> key = m_model->task();
    if (!key || m_model->isLoading() || !m_plan.reason.isEmpty() || !m_plan.database)
        return;
    m_lookup->start(*key, m_plan);
    updateOwners();
}

void BlockRegisterPanel::updateOwners()
{
    const std::optional<TaskKey> key = m_model->task();
    const bool stillBad = key && !m_model->isLoading() && !m_model->stillBadRanges().isEmpty();
    m_advice->setVisible(stillBad);
    const std::optional<BlockOwnerLookup::Outcome> outcome = key ? m_lookup->outcome(*key) : std::nullopt;
    const bool running = outcome && outcome->running;
    AcLookUpBlocks->setEnabled(stillBad && m_plan.reason.isEmpty() && !running);
    if (!stillBad) {
        LbBelongsTo->hide();
        BtLookUpBlocks->hide();
        return;
    }
    LbBelongsTo->show();
    BtLookUpBlocks->setVisible(m_plan.reason.isEmpty());

    QString why = m_plan.reason;
    QString text;
    if (running) {
        text = QStringLiteral("Looking up what the blocks belong to in %1\u2026").arg(outcome->database);
    } else if (!m_plan.reason.isEmpty()) {
        text = QStringLiteral("What the blocks belong to was not looked up: ") + m_plan.reason
               + QStringLiteral(" The query to run by hand is under What to do.");
    } else if (outcome && !outcome->succeeded) {
        text = QStringLiteral("What the blocks belong to could not be looked up: ") + outcome->error;
        why = outcome->error;
    } else if (!m_model->lookedUp().isEmpty()) {
        text = QStringLiteral("What they belong to: as %1 answered on %2.")
                   .arg(m_plan.database ? m_plan.database->name : QStringLiteral("the database"),
                        storedTimeText(m_model->lookedUp()));
        if (m_model->notLookedUp() > 0)
            text += QStringLiteral(" Some blocks still bad were found after that: Look Up Again asks for them.");
    } else {
        text = QStringLiteral("What the blocks belong to is not known yet.");
    }
    LbBelongsTo->setText(text);

    RepairContext context;
    context.fileNumber = m_plan.fileNumber;
    context.fileName = m_taskRow ? m_taskRow->filename : QString();
    if (outcome) {
        context.standby = outcome->answered.role.contains(QLatin1String("STANDBY"));
        context.majorVersion = outcome->answered.version.section(QLatin1Char('.'), 0, 0).toInt();
    }
    context.lookupQuery = m_plan.query;
    context.notLookedUpReason = running ? QStringLiteral("the lookup is running") : why;
    m_advice->showAdvice(repairAdvice(m_model->stillBadOwners(), context));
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
    if (m_model->isLoading()) {
        LbBelongsTo->hide();
        BtLookUpBlocks->hide();
        m_advice->hide();
    }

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
