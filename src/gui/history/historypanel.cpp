#include "gui/history/historypanel.h"

#include "core/common/clock.h"
#include "core/store/tasklists.h"
#include "core/store/tasklogs.h"
#include "core/tasklogs/logtext.h"
#include "gui/common/commands.h"
#include "gui/history/historymodel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTimer>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The entries of the result filter, in order; data is what each selects.
enum ResultChoice { AnyResult = 0, Problems = 1 };
struct ResultEntry {
    const char *caption;
    int kind; // AnyResult, Problems, or a Verdict::Kind code
};
constexpr ResultEntry ResultEntries[] = {
    {"All results", AnyResult},
    {"Problems only", Problems},
    {"Clean", int(Verdict::Kind::Clean)},
    {"Corrupt", int(Verdict::Kind::Corrupt)},
    {"Influx", int(Verdict::Kind::Influx)},
    {"Error", int(Verdict::Kind::Error)},
    {"Incomplete", int(Verdict::Kind::Incomplete)},
};

template <typename T> T *named(const char *name, QWidget *parent)
{
    auto *widget = new T(parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QDateEdit *dateEdit(const char *name, QWidget *parent)
{
    auto *edit = named<QDateEdit>(name, parent);
    edit->setCalendarPopup(true);
    edit->setDate(Clock::current().date());
    edit->setEnabled(false);
    return edit;
}

} // namespace

HistoryPanel::HistoryPanel(Store &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("TsHistory"));
    m_model = new HistoryModel(store, this);

    CmbHistoryResult = named<QComboBox>("CmbHistoryResult", this);
    for (const ResultEntry &entry : ResultEntries)
        CmbHistoryResult->addItem(QLatin1String(entry.caption), entry.kind);
    CmbHistoryTasklist = named<QComboBox>("CmbHistoryTasklist", this);
    CmbHistoryTasklist->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    CmbHistoryTasklist->setMinimumContentsLength(16);
    CbHistoryFrom = named<QCheckBox>("CbHistoryFrom", this);
    CbHistoryFrom->setText(QStringLiteral("From"));
    EdHistoryFrom = dateEdit("EdHistoryFrom", this);
    CbHistoryTo = named<QCheckBox>("CbHistoryTo", this);
    CbHistoryTo->setText(QStringLiteral("to"));
    EdHistoryTo = dateEdit("EdHistoryTo", this);
    EdHistoryText = named<QLineEdit>("EdHistoryText", this);
    EdHistoryText->setPlaceholderText(QStringLiteral("Text in the output"));
    EdHistoryText->setClearButtonEnabled(true);
    LbHistoryStatus = named<QLabel>("LbHistoryStatus", this);
    LbHistoryStatus->setTextFormat(Qt::PlainText);
    // A long message must not widen the window.
    LbHistoryStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    // Two rows, so that the page stays narrow enough for a small window.
    auto *choices = new QHBoxLayout;
    choices->addWidget(new QLabel(QStringLiteral("Show:"), this));
    choices->addWidget(CmbHistoryResult);
    choices->addWidget(CmbHistoryTasklist);
    choices->addWidget(LbHistoryStatus, 1);
    auto *range = new QHBoxLayout;
    range->addWidget(CbHistoryFrom);
    range->addWidget(EdHistoryFrom);
    range->addWidget(CbHistoryTo);
    range->addWidget(EdHistoryTo);
    range->addSpacing(8);
    range->addWidget(EdHistoryText, 1);

    Splitter5 = new QSplitter(Qt::Vertical, this);
    Splitter5->setObjectName(QStringLiteral("Splitter5"));
    Splitter5->setChildrenCollapsible(false);
    // A table, not a tree: a tree view asks for more rows at every layout,
    // which would read the whole history in the end.
    LvHistory = named<QTableView>("LvHistory", Splitter5);
    LvHistory->setModel(m_model);
    LvHistory->setShowGrid(false);
    LvHistory->setWordWrap(false);
    LvHistory->setTextElideMode(Qt::ElideMiddle);
    LvHistory->setSelectionMode(QAbstractItemView::SingleSelection);
    LvHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    LvHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LvHistory->setTabKeyNavigation(false);
    LvHistory->verticalHeader()->hide();
    LvHistory->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    LvHistory->verticalHeader()->setDefaultSectionSize(LvHistory->fontMetrics().height() + 6);
    QHeaderView *header = LvHistory->horizontalHeader();
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(HistoryModel::File, QHeaderView::Stretch);
    const int widths[] = {150, 130, 140, 0, 100};
    for (int column = 0; column < HistoryModel::ColumnCount; ++column) {
        if (column != HistoryModel::File)
            LvHistory->setColumnWidth(column, widths[column]);
    }
    MmHistoryLog = named<QPlainTextEdit>("MmHistoryLog", Splitter5);
    MmHistoryLog->setReadOnly(true);
    Splitter5->setSizes({300, 200});
    Splitter5->setStretchFactor(0, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->addLayout(choices);
    layout->addLayout(range);
    layout->addWidget(Splitter5, 1);

    // Typing is read once it pauses, so a search does not start at each key.
    m_textPause = new QTimer(this);
    m_textPause->setSingleShot(true);
    m_textPause->setInterval(400);

    const auto change = [this] { runGuarded(this, [this] { HistoryFilterChange(); }); };
    connect(CmbHistoryResult, &QComboBox::currentIndexChanged, this, change);
    connect(CmbHistoryTasklist, &QComboBox::currentIndexChanged, this, change);
    connect(CbHistoryFrom, &QCheckBox::toggled, EdHistoryFrom, &QWidget::setEnabled);
    connect(CbHistoryTo, &QCheckBox::toggled, EdHistoryTo, &QWidget::setEnabled);
    for (QCheckBox *box : {CbHistoryFrom, CbHistoryTo})
        connect(box, &QCheckBox::toggled, this, change);
    for (QDateEdit *edit : {EdHistoryFrom, EdHistoryTo})
        connect(edit, &QDateEdit::dateChanged, this, change);
    connect(EdHistoryText, &QLineEdit::textChanged, m_textPause, qOverload<>(&QTimer::start));
    connect(EdHistoryText, &QLineEdit::returnPressed, this, change);
    connect(m_textPause, &QTimer::timeout, this, change);

    connect(LvHistory->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { runGuarded(this, [this] { LvHistorySelectItem(); }); });
    connect(m_model, &QAbstractItemModel::modelReset, MmHistoryLog, &QPlainTextEdit::clear);
    connect(m_model, &HistoryModel::stateChanged, this, &HistoryPanel::updateStatus);
    connect(m_model, &HistoryModel::failed, this,
            [this](const QString &message) { LbHistoryStatus->setText(QStringLiteral("Not read: ") + message); });
}

HistoryFilter HistoryPanel::filterFromControls() const
{
    HistoryFilter filter;
    const int result = CmbHistoryResult->currentData().toInt();
    filter.problemsOnly = result == Problems;
    if (result != AnyResult && result != Problems)
        filter.verdict = Verdict::Kind(result);
    const QVariant tasklist = CmbHistoryTasklist->currentData();
    if (tasklist.isValid())
        filter.tasklistid = tasklist.toInt();
    if (CbHistoryFrom->isChecked())
        filter.from = EdHistoryFrom->date();
    if (CbHistoryTo->isChecked())
        filter.to = EdHistoryTo->date();
    filter.text = EdHistoryText->text().trimmed();
    return filter;
}

void HistoryPanel::HistoryFilterChange()
{
    m_textPause->stop();
    const HistoryFilter filter = filterFromControls();
    if (!m_stale && filter == m_model->filter())
        return;
    m_stale = false;
    m_model->setFilter(filter);
}

void HistoryPanel::fillTasklists()
{
    // The tasklist chosen stays chosen while it exists.
    const QVariant chosen = CmbHistoryTasklist->currentData();
    const QSignalBlocker blocker(CmbHistoryTasklist);
    CmbHistoryTasklist->clear();
    CmbHistoryTasklist->addItem(QStringLiteral("All tasklists"));
    for (const TasklistRow &row : loadTasklists(m_store))
        CmbHistoryTasklist->addItem(row.name, row.id);
    const int index = chosen.isValid() ? CmbHistoryTasklist->findData(chosen) : 0;
    CmbHistoryTasklist->setCurrentIndex(std::max(index, 0));
}

void HistoryPanel::readAgain()
{
    fillTasklists();
    m_stale = false;
    m_model->setFilter(filterFromControls());
}

QByteArray HistoryPanel::splitState() const
{
    return m_shown ? Splitter5->saveState() : m_split;
}

void HistoryPanel::restoreSplitState(const QByteArray &state)
{
    m_split = state;
    if (m_shown)
        Splitter5->restoreState(state);
}

void HistoryPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        if (!m_split.isEmpty())
            Splitter5->restoreState(m_split);
    }
    runGuarded(this, [this] {
        if (m_stale) {
            readAgain();
            return;
        }
        // Tasklists may have been added or renamed meanwhile.
        fillTasklists();
        HistoryFilterChange();
    });
}

void HistoryPanel::logsAdded()
{
    if (!m_stale)
        runGuarded(this, [this] { m_model->showNewer(); });
}

void HistoryPanel::logsRemoved()
{
    m_stale = true;
    if (isVisible())
        runGuarded(this, [this] { readAgain(); });
}

void HistoryPanel::showProblems()
{
    // Whatever else was chosen, the problems of every tasklist and day.
    showOnly(Problems, QDate());
}

void HistoryPanel::showDay(const QDate &day)
{
    showOnly(AnyResult, day);
}

void HistoryPanel::showOnly(int resultEntry, const QDate &day)
{
    fillTasklists();
    {
        const QSignalBlocker resultBlocker(CmbHistoryResult);
        const QSignalBlocker tasklistBlocker(CmbHistoryTasklist);
        const QSignalBlocker fromBlocker(CbHistoryFrom);
        const QSignalBlocker toBlocker(CbHistoryTo);
        const QSignalBlocker textBlocker(EdHistoryText);
        const QSignalBlocker fromDateBlocker(EdHistoryFrom);
        const QSignalBlocker toDateBlocker(EdHistoryTo);
        CmbHistoryResult->setCurrentIndex(resultEntry);
        CmbHistoryTasklist->setCurrentIndex(0);
        for (QCheckBox *box : {CbHistoryFrom, CbHistoryTo})
            box->setChecked(day.isValid());
        for (QDateEdit *edit : {EdHistoryFrom, EdHistoryTo}) {
            if (day.isValid())
                edit->setDate(day);
            edit->setEnabled(day.isValid());
        }
        EdHistoryText->clear();
    }
    readAgain();
}

void HistoryPanel::LvHistorySelectItem()
{
    MmHistoryLog->clear();
    const QModelIndexList rows = LvHistory->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    const HistoryRow &row = m_model->row(rows.first().row());
    if (const std::optional<QByteArray> content = readTaskLogContent(m_store, row.key))
        MmHistoryLog->setPlainText(taskLogText(*content));
}

void HistoryPanel::updateStatus()
{
    if (m_model->isSearching())
        LbHistoryStatus->setText(QStringLiteral("Searching…"));
    else if (m_model->rowCount() == 0 && m_model->atEnd())
        LbHistoryStatus->setText(QStringLiteral("No runs match."));
    else
        LbHistoryStatus->clear();
}
