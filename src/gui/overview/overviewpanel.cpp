/*
 * Lays out a page of notice, summary line, tiles and run chart, and keeps it in step with the
 * store. Reads start in readAll or tasklistChanged and run in the reader's own timer turns; its
 * signals fill the model and the chart, and the summary line and notice are then worked out again
 * from the model. m_stale decides whether showing the page starts a read, and m_readOnPaint puts
 * the first one off until the first paint. m_today is fixed when everything is read, so that later
 * reads of one tasklist share the chart's last day.
 */
#include "gui/overview/overviewpanel.h"

#include "core/common/clock.h"
#include "core/store/tasklists.h"
#include "gui/overview/overviewmodel.h"
#include "gui/overview/overviewreader.h"
#include "gui/overview/runchart.h"
#include "gui/overview/tileview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

namespace {
// Plain text is set because QLabel otherwise guesses the format, and a name or message with angle
// brackets could be taken for markup.
QLabel *named(const char *name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}
} // namespace

OverviewPanel::OverviewPanel(Store &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("TsOverview"));
    m_model = new OverviewModel(this);
    m_reader = new OverviewReader(store, this);

    // No dbverify program, no checks: said before the first run fails.
    PnlNoDbverify = new QFrame(this);
    PnlNoDbverify->setObjectName(QStringLiteral("PnlNoDbverify"));
    PnlNoDbverify->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    LbNoDbverify = named("LbNoDbverify", PnlNoDbverify);
    LbNoDbverify->setWordWrap(true);
    auto *options = new QPushButton(QStringLiteral("Options..."), PnlNoDbverify);
    options->setObjectName(QStringLiteral("BtNoDbverifyOptions"));
    auto *notice = new QHBoxLayout(PnlNoDbverify);
    notice->setContentsMargins(8, 4, 8, 4);
    notice->addWidget(LbNoDbverify, 1);
    notice->addWidget(options);
    // Hidden explicitly, so that showing the page does not bring the notice up with it;
    // updateProgramNotice decides from then on.
    PnlNoDbverify->hide();
    connect(options, &QPushButton::clicked, this, &OverviewPanel::optionsRequested);

    m_summary = named("LbOverviewSummary", this);
    // A long message must not widen the window.
    m_summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_tiles = new TileView(this);
    m_tiles->setObjectName(QStringLiteral("LvOverview"));
    m_tiles->setModel(m_model);
    m_chartTitle = named("LbOverviewChart", this);
    m_chartTitle->setFont(heading(QString(), this)->font());
    m_chart = new RunChart(this);
    m_chart->setMinimumHeight(200);
    // Empty days until they are read: the chart makes its bars now, while
    // the window is made, and what is read later only changes their heights.
    {
        QList<DayRuns> days;
        const QDate today = Clock::current().date();
        // Counts back from 29 to 0, which puts the oldest day first, as the chart wants it, and
        // today last.
        for (int back = OverviewReader::ChartDays - 1; back >= 0; --back)
            days << DayRuns{today.addDays(-back), {}};
        m_chart->setDays(days);
    }

    auto *top = new QHBoxLayout;
    top->setContentsMargins(10, 6, 10, 0);
    top->addWidget(heading(QStringLiteral("Tasklists"), this));
    top->addSpacing(12);
    top->addWidget(m_summary, 1);
    auto *chartTitle = new QHBoxLayout;
    chartTitle->setContentsMargins(10, 4, 10, 0);
    chartTitle->addWidget(m_chartTitle);
    chartTitle->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(PnlNoDbverify);
    layout->addLayout(top);
    layout->addWidget(m_tiles, 3);
    layout->addLayout(chartTitle);
    layout->addWidget(m_chart, 2);

    connect(m_tiles, &QAbstractItemView::clicked, this,
            [this](const QModelIndex &index) { emit tasklistClicked(index.data(OverviewModel::TasklistIdRole).toInt()); });
    connect(m_tiles, &QAbstractItemView::activated, this,
            [this](const QModelIndex &index) { emit tasklistClicked(index.data(OverviewModel::TasklistIdRole).toInt()); });
    connect(m_chart, &RunChart::dayClicked, this, &OverviewPanel::dayClicked);

    // m_loaded has to be set before updateSummaryLine, which otherwise stops at the reading text,
    // and the model filled before both updates, since they count its rows.
    connect(m_reader, &OverviewReader::allRead, this,
            [this](const QList<TasklistSummary> &summaries, const QList<DayRuns> &days) {
                m_loaded = true;
                m_model->setSummaries(summaries);
                m_chart->setDays(days);
                updateSummaryLine();
                updateProgramNotice();
            });
    connect(m_reader, &OverviewReader::tasklistRead, this,
            [this](int tasklistid, const std::optional<TasklistSummary> &summary, const QList<DayRuns> &days) {
                m_model->setSummary(tasklistid, summary);
                m_chart->updateDays(days);
                updateSummaryLine();
                updateProgramNotice();
            });
    connect(m_reader, &OverviewReader::coverageRead, m_model, &OverviewModel::setCoverage);
    connect(m_reader, &OverviewReader::failed, this, &OverviewPanel::showFailure);
    updateSummaryLine();
}

void OverviewPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // m_stale starts out true, so the first showing gets past this; later ones do so after a
    // change while hidden or a failed read.
    if (!m_stale)
        return;
    // The first read waits for the page to be drawn: the window of a large
    // store would otherwise show only after a turn of reading.
    if (m_neverRead)
        m_readOnPaint = true;
    else
        readAll();
    updateSummaryLine();
}

void OverviewPanel::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // readAll clears the flag, so later paints start nothing. It merely sets the reader's timer
    // going, which lets this paint finish first.
    if (m_readOnPaint)
        readAll();
}

// Clearing m_readOnPaint here also covers a refresh that comes before the first paint: that paint
// then does not start the same read again.
void OverviewPanel::readAll()
{
    m_stale = false;
    m_neverRead = false;
    m_readOnPaint = false;
    m_today = Clock::current().date();
    // Both ends count, so 30 days reach back 29: a chart ending on 30 January begins on 1 January.
    const QDate first = m_today.addDays(-(OverviewReader::ChartDays - 1));
    const QLocale c = QLocale::c();
    m_chartTitle->setText(
        QStringLiteral("Runs per day, %1 to %2")
            .arg(c.toString(first, QStringLiteral("d MMM")), c.toString(m_today, QStringLiteral("d MMM"))));
    // The reader is busy from this call on, which is what makes the summary line below say so on
    // the first read. Once m_loaded is set, the line keeps the old totals until new ones arrive.
    m_reader->readAll(m_today);
    updateSummaryLine();
}

void OverviewPanel::refresh()
{
    if (isVisible())
        readAll();
    else
        m_stale = true;
}

void OverviewPanel::tasklistChanged(int tasklistid)
{
    // m_stale turns false nowhere but in readAll, so m_today is valid here. When a full read is
    // still due, it will include this tasklist and a read of its own would be wasted.
    if (isVisible() && !m_stale)
        m_reader->readTasklist(tasklistid, m_today);
    else
        m_stale = true;
}

void OverviewPanel::scheduleChanged(int tasklistid, const QString &scheduletable, const ScheduleWindow &window)
{
    m_model->setSchedule(tasklistid, scheduletable, window);
}

void OverviewPanel::setSectionSizeMb(int megabytes)
{
    // Widened before multiplying, since 2048 MB is already 2^31 bytes, one more than an int holds.
    // The reader hands the size to a job when it makes it, so a read under way keeps the old one.
    m_reader->setSectionBytes(qint64(std::max(megabytes, 0)) * 1024 * 1024);
}

void OverviewPanel::clockTicked()
{
    // Before the first read m_today is invalid and there is no chart to move. After midnight the
    // whole span shifts by a day, so everything is read again, or marked stale if the page is
    // hidden.
    if (m_today.isValid() && Clock::current().date() != m_today) {
        refresh();
        return;
    }
    m_model->timeChanged();
    updateSummaryLine();
}

void OverviewPanel::setOverdueDays(int days)
{
    m_model->setOverdueDays(days);
    updateSummaryLine();
}

void OverviewPanel::setProgramProblem(const QString &problem)
{
    m_programProblem = problem;
    // The problem must be a sentence of its own, as another is added after it. With an empty
    // problem the text is set all the same, but the notice stays hidden.
    LbNoDbverify->setText(problem + QStringLiteral(" Checks cannot run on this machine until Options names one."));
    updateProgramNotice();
}

void OverviewPanel::updateProgramNotice()
{
    // One tasklist of this host is enough, and so is an empty model, since the first tasklist may
    // well be local. The answer depends on the rows, hence the call after each read.
    bool here = m_model->rowCount() == 0;
    for (int row = 0; row < m_model->rowCount() && !here; ++row)
        here = !isRemoteHost(m_model->summary(row).host);
    PnlNoDbverify->setVisible(!m_programProblem.isEmpty() && here);
}

bool OverviewPanel::isReading() const
{
    return m_readOnPaint || m_reader->isBusy();
}

void OverviewPanel::showFailure(const QString &message)
{
    // Shown again the next time the page is seen.
    m_stale = true;
    m_summary->setText(QStringLiteral("Not read: ") + message);
}

void OverviewPanel::updateSummaryLine()
{
    if (!m_loaded) {
        m_summary->setText(isReading() ? QStringLiteral("Reading…") : QString());
        return;
    }
    const int tasklists = m_model->rowCount();
    if (tasklists == 0) {
        m_summary->setText(QStringLiteral("No tasklists yet: add one in the tree on the left."));
        return;
    }
    // Serves as a running total over the rows, so that the helpers that word one tasklist's counts
    // can word the sum too.
    TasklistSummary all;
    int overdue = 0;
    QStringList clashes;
    for (int row = 0; row < tasklists; ++row) {
        const TasklistSummary &summary = m_model->summary(row);
        for (int state = 0; state < CheckStateCount; ++state)
            all.datafiles[size_t(state)] += summary.datafiles[size_t(state)];
        all.unchecked << summary.unchecked;
        all.blocksStillBad += summary.blocksStillBad;
        // Tasklists that report the same clash in the same words have it told once.
        if (!summary.serviceClash.isEmpty() && !clashes.contains(summary.serviceClash))
            clashes << summary.serviceClash;
        // Asked of the model and not of the summary, because it changes with the clock and the
        // overdue setting without a new read.
        if (m_model->index(row).data(OverviewModel::OverdueRole).toBool())
            ++overdue;
    }
    const int datafiles = all.datafileCount();
    QString text = (tasklists == 1 ? QStringLiteral("1 tasklist") : QStringLiteral("%1 tasklists").arg(tasklists))
        + (datafiles == 0   ? QStringLiteral(", no datafiles yet")
           : datafiles == 1 ? QStringLiteral(", 1 datafile: ")
                            : QStringLiteral(", %1 datafiles: ").arg(datafiles));
    if (datafiles > 0)
        text += datafileCountsText(all);
    if (all.blocksStillBad > 0)
        text += QStringLiteral("; ") + blocksStillBadText(all.blocksStillBad);
    if (overdue > 0)
        text += QStringLiteral("; %1 overdue").arg(overdue);
    if (!all.unchecked.isEmpty()) {
        // Names three at most but counts them all: with five, the number is 5 and the brackets
        // hold three names and the dots.
        QStringList shown = all.unchecked.mid(0, 3);
        if (all.unchecked.size() > 3)
            shown << QStringLiteral("...");
        text +=
            QStringLiteral("; %1 (%2)").arg(uncheckedText(int(all.unchecked.size())), shown.join(QStringLiteral(", ")));
    }
    for (const QString &clash : std::as_const(clashes))
        text += QStringLiteral("; ") + clash;
    m_summary->setText(text);
    // The line may be cut where the window is narrow.
    m_summary->setToolTip(text);
}
