/*
 * Shows the history of runs with controls that narrow it and the log of the run selected. A change
 * in a control reaches HistoryFilterChange, which builds a HistoryFilter from the controls and
 * gives it to the model if it differs from the one in use. The model's signals come back to set
 * the status text, widen the result column and clear the log. m_stale marks rows that must be read
 * again even under the same filter; a hidden page puts that off until showEvent. Code that sets
 * several controls at once blocks their signals and reads once at the end.
 */
#include "gui/history/historypanel.h"

#include "core/common/clock.h"
#include "core/store/tasklists.h"
#include "core/store/tasklogs.h"
#include "core/tasklogs/logtext.h"
#include "gui/common/commands.h"
#include "gui/common/pathdelegate.h"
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
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The entries of the result filter, in order; data is what each selects.
enum ResultChoice { AnyResult = 0, Problems = 1, StillBad = 100 };
// One line of the result box; kind is stored as the item's data and read back in
// filterFromControls.
struct ResultEntry {
    const char *caption;
    int kind; // AnyResult, Problems, StillBad, or a Verdict::Kind code
};
// The first two must stay at positions 0 and 1, because showOnly uses AnyResult and Problems as
// positions in the box. filterFromControls tells the choices apart by number alone, so no verdict
// listed here may have the code 0, 1 or 100.
constexpr ResultEntry ResultEntries[] = {
    {"All results", AnyResult},
    {"Problems only", Problems},
    {"Clean", int(Verdict::Kind::Clean)},
    {"Corrupt", int(Verdict::Kind::Corrupt)},
    // Corrupt runs that found a block the register still has bad.
    {"Still bad", StillBad},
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

// Starts at the current day and disabled; the check box beside it enables it.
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

    m_resultFilter = named<QComboBox>("CmbHistoryResult", this);
    // Filled before the signals are connected, as the first item added changes the current index
    // and would start a read.
    for (const ResultEntry &entry : ResultEntries)
        m_resultFilter->addItem(QLatin1String(entry.caption), entry.kind);
    m_tasklistFilter = named<QComboBox>("CmbHistoryTasklist", this);
    // Sized by a minimum of characters rather than by its entries, so that a long tasklist name
    // does not widen the page.
    m_tasklistFilter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_tasklistFilter->setMinimumContentsLength(16);
    m_hostFilter = named<QComboBox>("CmbHistoryHost", this);
    m_hostFilter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_hostFilter->setMinimumContentsLength(10);
    // Shown once the tasklists name more than one host (see fillHosts).
    m_hostFilter->hide();
    m_fromEnabled = named<QCheckBox>("CbHistoryFrom", this);
    m_fromEnabled->setText(QStringLiteral("From"));
    m_fromDate = dateEdit("EdHistoryFrom", this);
    m_toEnabled = named<QCheckBox>("CbHistoryTo", this);
    m_toEnabled->setText(QStringLiteral("to"));
    m_toDate = dateEdit("EdHistoryTo", this);
    m_textFilter = named<QLineEdit>("EdHistoryText", this);
    m_textFilter->setPlaceholderText(QStringLiteral("Text in the output"));
    m_textFilter->setClearButtonEnabled(true);
    m_status = named<QLabel>("LbHistoryStatus", this);
    m_status->setTextFormat(Qt::PlainText);
    // A long message must not widen the window.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    // Two rows, so that the page stays narrow enough for a small window.
    auto *choices = new QHBoxLayout;
    choices->addWidget(new QLabel(QStringLiteral("Show:"), this));
    choices->addWidget(m_resultFilter);
    choices->addWidget(m_tasklistFilter);
    choices->addWidget(m_hostFilter);
    choices->addWidget(m_status, 1);
    auto *range = new QHBoxLayout;
    range->addWidget(m_fromEnabled);
    range->addWidget(m_fromDate);
    range->addWidget(m_toEnabled);
    range->addWidget(m_toDate);
    range->addSpacing(8);
    range->addWidget(m_textFilter, 1);

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("Splitter5"));
    m_splitter->setChildrenCollapsible(false);
    // A table, not a tree: a tree view asks for more rows at every layout,
    // which would read the whole history in the end.
    m_historyList = named<QTableView>("LvHistory", m_splitter);
    // Must come before the column settings, which need the model's columns, and before the
    // selection model is connected below, since setModel creates a new one.
    m_historyList->setModel(m_model);
    m_historyList->setColumnHidden(HistoryModel::Host, true);
    m_historyList->setShowGrid(false);
    m_historyList->setWordWrap(false);
    m_historyList->setTextElideMode(Qt::ElideMiddle);
    // A long path keeps its file name in view.
    m_historyList->setItemDelegateForColumn(HistoryModel::File, new PathDelegate(m_historyList));
    m_historyList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_historyList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_historyList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_historyList->setTabKeyNavigation(false);
    m_historyList->verticalHeader()->hide();
    // Every row gets the same height from the font, so no row has to be measured.
    m_historyList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_historyList->verticalHeader()->setDefaultSectionSize(m_historyList->fontMetrics().height() + 6);
    QHeaderView *header = m_historyList->horizontalHeader();
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(HistoryModel::File, QHeaderView::Stretch);
    // In the order of HistoryModel::Column. The 0 stands at File, which the loop skips because
    // that column stretches over the space left.
    const int widths[] = {150, 130, 140, 90, 0, 80, 100};
    for (int column = 0; column < HistoryModel::ColumnCount; ++column) {
        if (column != HistoryModel::File)
            m_historyList->setColumnWidth(column, widths[column]);
    }
    keepFileNamesInView(m_historyList, HistoryModel::File);
    m_logText = named<QPlainTextEdit>("MmHistoryLog", m_splitter);
    m_logText->setReadOnly(true);
    m_splitter->setSizes({300, 200});
    // Extra height goes to the list; the log keeps its own.
    m_splitter->setStretchFactor(0, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->addLayout(choices);
    layout->addLayout(range);
    layout->addWidget(m_splitter, 1);

    // Typing is read once it pauses, so a search does not start at each key.
    m_textPause = new QTimer(this);
    m_textPause->setSingleShot(true);
    m_textPause->setInterval(400);

    // Shared by all the filter controls. It may fire more often than needed, since
    // HistoryFilterChange drops calls that leave the filter the same.
    const auto change = [this] { runGuarded(this, [this] { HistoryFilterChange(); }); };
    connect(m_resultFilter, &QComboBox::currentIndexChanged, this, change);
    connect(m_tasklistFilter, &QComboBox::currentIndexChanged, this, change);
    connect(m_hostFilter, &QComboBox::currentIndexChanged, this, change);
    connect(m_fromEnabled, &QCheckBox::toggled, m_fromDate, &QWidget::setEnabled);
    connect(m_toEnabled, &QCheckBox::toggled, m_toDate, &QWidget::setEnabled);
    for (QCheckBox *box : {m_fromEnabled, m_toEnabled})
        connect(box, &QCheckBox::toggled, this, change);
    for (QDateEdit *edit : {m_fromDate, m_toDate})
        connect(edit, &QDateEdit::dateChanged, this, change);
    // Each change of the text starts the 400 ms over, so keys typed 100 ms apart lead to one
    // search, 400 ms after the last.
    connect(m_textFilter, &QLineEdit::textChanged, m_textPause, qOverload<>(&QTimer::start));
    // Enter does not wait for the pause; HistoryFilterChange stops the timer, so the same text is
    // not handled again.
    connect(m_textFilter, &QLineEdit::returnPressed, this, change);
    connect(m_textPause, &QTimer::timeout, this, change);

    connect(m_historyList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { runGuarded(this, [this] { LvHistorySelectItem(); }); });
    // A model reset clears the selection without a selectionChanged signal, so the log of a run no
    // longer selected would otherwise stay in view.
    connect(m_model, &QAbstractItemModel::modelReset, m_logText, &QPlainTextEdit::clear);
    connect(m_model, &HistoryModel::stateChanged, this, &HistoryPanel::updateStatus);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &HistoryPanel::fitResultColumn);
    connect(m_model, &HistoryModel::failed, this,
            [this](const QString &message) { m_status->setText(QStringLiteral("Not read: ") + message); });
}

// Reads the controls into a filter without changing anything. A field whose control says "all", or
// whose box is not ticked, keeps its default.
HistoryFilter HistoryPanel::filterFromControls() const
{
    HistoryFilter filter;
    const int result = m_resultFilter->currentData().toInt();
    filter.problemsOnly = result == Problems;
    filter.stillBad = result == StillBad;
    // "Still bad" narrows the corrupt runs further, so it sets the verdict along with its own
    // flag.
    if (result == StillBad)
        filter.verdict = Verdict::Kind::Corrupt;
    else if (result != AnyResult && result != Problems)
        filter.verdict = Verdict::Kind(result);
    const QVariant tasklist = m_tasklistFilter->currentData();
    if (tasklist.isValid())
        filter.tasklistid = tasklist.toInt();
    const QVariant host = m_hostFilter->currentData();
    // "All hosts" has no data and sets no host, while "(no host)" carries an empty string, which
    // is still a valid value and does filter.
    if (host.isValid())
        filter.host = host.toString();
    if (m_fromEnabled->isChecked())
        filter.from = m_fromDate->date();
    if (m_toEnabled->isChecked())
        filter.to = m_toDate->date();
    // Trimmed, so a blank typed after a word gives an equal filter and no new read.
    filter.text = m_textFilter->text().trimmed();
    return filter;
}

void HistoryPanel::HistoryFilterChange()
{
    m_textPause->stop();
    const HistoryFilter filter = filterFromControls();
    // An equal filter is read again only when the rows are stale. This also catches a typing pause
    // that ends after the same text was already applied.
    if (!m_stale && filter == m_model->filter())
        return;
    m_stale = false;
    m_model->setFilter(filter);
}

void HistoryPanel::fillHosts()
{
    // The host chosen stays chosen while a tasklist names it.
    const QVariant chosen = m_hostFilter->currentData();
    // Clearing and refilling moves the current index several times, and each move would start a
    // read with a half-filled box. The choice has to be noted before clear().
    const QSignalBlocker blocker(m_hostFilter);
    m_hostFilter->clear();
    m_hostFilter->addItem(QStringLiteral("All hosts"));
    for (const QString &host : loadTasklistHosts(m_store)) {
        // The logs of tasklists gone count as of no host.
        m_hostFilter->addItem(host.isEmpty() ? QStringLiteral("(no host)") : host, host);
    }
    const int index = chosen.isValid() ? m_hostFilter->findData(chosen) : 0;
    // findData gives -1 for a host that is gone, which falls back to "All hosts".
    m_hostFilter->setCurrentIndex(std::max(index, 0));
    // A store of one machine has nothing to choose, nor a host to show.
    const bool hosts = m_hostFilter->count() > 2 || index > 0;
    m_hostFilter->setVisible(hosts);
    m_historyList->setColumnHidden(HistoryModel::Host, !hosts);
}

// Refills the host and tasklist boxes with their signals blocked. A choice that is gone falls back
// to "all" without a read, so whoever calls this must apply the filter afterwards, as readAgain
// and showEvent do.
void HistoryPanel::fillTasklists()
{
    fillHosts();
    // The tasklist chosen stays chosen while it exists.
    const QVariant chosen = m_tasklistFilter->currentData();
    const QSignalBlocker blocker(m_tasklistFilter);
    m_tasklistFilter->clear();
    m_tasklistFilter->addItem(QStringLiteral("All tasklists"));
    for (const TasklistRow &row : loadTasklists(m_store))
        m_tasklistFilter->addItem(row.name, row.id);
    const int index = chosen.isValid() ? m_tasklistFilter->findData(chosen) : 0;
    m_tasklistFilter->setCurrentIndex(std::max(index, 0));
}

// Reads from the newest row even if the filter is the same, as rows may have gone from the store.
// An exception while the boxes are filled leaves m_stale as it was, so a stale page is tried again
// when next shown.
void HistoryPanel::readAgain()
{
    fillTasklists();
    m_stale = false;
    m_model->setFilter(filterFromControls());
}

QByteArray HistoryPanel::splitState() const
{
    // Until the page has been shown, the state handed in is given back, so saving it without
    // opening the page does not replace it with the default split.
    return m_shown ? m_splitter->saveState() : m_split;
}

void HistoryPanel::restoreSplitState(const QByteArray &state)
{
    // Kept for the first showEvent when the page has not been shown yet; after that it is applied
    // at once.
    m_split = state;
    if (m_shown)
        m_splitter->restoreState(state);
}

void HistoryPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show applies the kept state; later ones leave the splitter where the user put
    // it.
    if (!m_shown) {
        m_shown = true;
        if (!m_split.isEmpty())
            m_splitter->restoreState(m_split);
    }
    runGuarded(this, [this] {
        if (m_stale) {
            readAgain();
            return;
        }
        // Tasklists may have been added or renamed meanwhile.
        fillTasklists();
        // Reads only if the refill changed the filter, for instance because the tasklist chosen is
        // gone; otherwise the rows and the selection stay.
        HistoryFilterChange();
    });
}

void HistoryPanel::logsAdded()
{
    // Stale rows are read afresh anyway, so adding to them is no use. A hidden page that is not
    // stale is kept up to date here.
    if (!m_stale)
        runGuarded(this, [this] { m_model->showNewer(); });
}

void HistoryPanel::logsRemoved()
{
    // The model cannot take out single rows, so the whole list is read again: now if the page is
    // visible, otherwise in showEvent.
    m_stale = true;
    if (isVisible())
        runGuarded(this, [this] { readAgain(); });
}

void HistoryPanel::showProblems()
{
    // Whatever else was chosen, the problems of every tasklist and day.
    showOnly(Problems, QDate());
}

// Sets both ends of the range to the day, so only that day's runs are listed.
void HistoryPanel::showDay(const QDate &day)
{
    showOnly(AnyResult, day);
}

// Resets every control, then reads once. resultEntry is a position in the result box, not a kind:
// 0 and 1 mean the same in both, but StillBad (100) is no position. An invalid day unticks both
// dates. Errors go to the caller, as nothing here runs under runGuarded.
void HistoryPanel::showOnly(int resultEntry, const QDate &day)
{
    fillTasklists();
    {
        // Without the blockers each control set below would start a read of its own with the
        // filter half changed. They end with this block, before readAgain.
        const QSignalBlocker resultBlocker(m_resultFilter);
        const QSignalBlocker tasklistBlocker(m_tasklistFilter);
        const QSignalBlocker hostBlocker(m_hostFilter);
        m_hostFilter->setCurrentIndex(0);
        const QSignalBlocker fromBlocker(m_fromEnabled);
        const QSignalBlocker toBlocker(m_toEnabled);
        const QSignalBlocker textBlocker(m_textFilter);
        const QSignalBlocker fromDateBlocker(m_fromDate);
        const QSignalBlocker toDateBlocker(m_toDate);
        m_resultFilter->setCurrentIndex(resultEntry);
        m_tasklistFilter->setCurrentIndex(0);
        for (QCheckBox *box : {m_fromEnabled, m_toEnabled})
            box->setChecked(day.isValid());
        for (QDateEdit *edit : {m_fromDate, m_toDate}) {
            if (day.isValid())
                edit->setDate(day);
            // Done by hand, because the blocked check boxes do not send the toggled signal that
            // enables the date fields.
            edit->setEnabled(day.isValid());
        }
        // The blocked signal does not start the typing pause. A pause already running may still
        // end later, but it then finds an equal filter and reads nothing.
        m_textFilter->clear();
    }
    readAgain();
}

void HistoryPanel::LvHistorySelectItem()
{
    // Cleared first, so that no selection, or a run without stored content, leaves an empty log
    // and not that of the run before.
    m_logText->clear();
    const QModelIndexList rows = m_historyList->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    // The view shows the model directly, with no sorting in between, so its row number is also the
    // model's.
    const HistoryRow &row = m_model->row(rows.first().row());
    if (const std::optional<QByteArray> content = readTaskLogContent(m_store, row.key))
        m_logText->setPlainText(taskLogText(*content));
}

// Runs after each insertion, for appended rows and for those put on top, and measures only the
// rows from first to last.
void HistoryPanel::fitResultColumn(const QModelIndex &, int first, int last)
{
    // Measured on the rows just read, as the view would draw them; it only
    // grows, so that it stays put as the list scrolls.
    QStyleOptionViewItem option;
    option.initFrom(m_historyList);
    option.widget = m_historyList;
    const int icon = m_historyList->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, m_historyList);
    option.decorationSize = QSize(icon, icon);
    int wanted = m_historyList->columnWidth(HistoryModel::Result);
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = m_model->index(row, HistoryModel::Result);
        wanted = std::max(wanted, m_historyList->itemDelegateForIndex(index)->sizeHint(option, index).width() + 4);
    }
    // At most 40 letters wide, so one long result cannot crowd out the file names. A column the
    // user made wider than that stays, since the width is set only when it grows.
    const int widest = m_historyList->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 40;
    wanted = std::min(wanted, widest);
    if (wanted > m_historyList->columnWidth(HistoryModel::Result))
        m_historyList->setColumnWidth(HistoryModel::Result, wanted);
}

// Runs on each stateChanged of the model. "No runs match." needs the end as well as an empty list,
// because a search not yet finished may still find some. Otherwise the text is cleared, which also
// removes an older "Not read" message.
void HistoryPanel::updateStatus()
{
    if (m_model->isSearching())
        m_status->setText(QStringLiteral("Searching…"));
    else if (m_model->rowCount() == 0 && m_model->atEnd())
        m_status->setText(QStringLiteral("No runs match."));
    else
        m_status->clear();
}
