// The Overview on 1,000 tasklists, 110,000 tasks and 1,010,000 logs: how long
// reading every tile and the chart takes, and the longest the window's event
// loop waits meanwhile (goal: no pause over 16 ms), for the first read, a
// read after a run of a tasklist of 100 tasks and of one of 10,000, and the
// same queries run in one go for comparison. Prints the figures; asserts
// nothing about time.
#include "core/common/clock.h"
#include "core/common/paths.h"
#include "core/store/overview.h"
#include "core/store/store.h"
#include "gui/app/startup.h"
#include "gui/overview/overviewmodel.h"
#include "gui/overview/overviewpanel.h"
#include "gui/overview/overviewreader.h"
#include "gui/overview/runchart.h"
#include "support/core/benchline.h"
#include "support/core/coreenv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {
constexpr int Tasklists = 1000;
constexpr int Tasks = 100'000;
constexpr int Logs = 1'000'000;
constexpr int ListTasks = 10'000;
constexpr int Rounds = 3;

struct Pause {
    double totalMs = 0;
    double longestMs = 0;
    double firstMs = 0; // the turn that asked for the read
    double lastMs = 0;  // the turn that put what was read on screen
    int turns = 0;
};

// Runs the event loop until the Overview has read what was asked, timing the
// gaps between turns of the loop: the longest is the longest the window did
// not answer.
Pause measureRead(OverviewPanel *panel, const std::function<void()> &start)
{
    Pause pause;
    QEventLoop loop;
    QElapsedTimer sinceTurn;
    QTimer heartbeat;
    heartbeat.setInterval(0);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const double gap = sinceTurn.nsecsElapsed() / 1e6;
        pause.longestMs = std::max(pause.longestMs, gap);
        if (pause.turns++ == 0)
            pause.firstMs = gap;
        sinceTurn.restart();
        if (!panel->isReading()) {
            pause.lastMs = gap;
            loop.quit();
        }
    });
    QElapsedTimer total;
    total.start();
    sinceTurn.start();
    start();
    heartbeat.start();
    loop.exec();
    pause.totalMs = total.nsecsElapsed() / 1e6;
    return pause;
}

Pause bestOf(OverviewPanel *panel, const std::function<void()> &start)
{
    Pause best{1e12, 1e12, 0};
    for (int round = 0; round < Rounds; ++round) {
        const Pause pause = measureRead(panel, start);
        if (pause.longestMs < best.longestMs)
            best = pause;
    }
    return best;
}

} // namespace

class BenchOverview : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void readsWithoutPause();

private:
    QTemporaryDir m_dir;
    // The newest logs of the generated store are of 26 Nov 2026.
    FixedClock m_clock{QDateTime(QDate(2026, 11, 26), QTime(12, 0))};
};

void BenchOverview::initTestCase()
{
    QElapsedTimer timer;
    timer.start();
    const QStringList args{QStringLiteral(KESTRIX_SCHEMA_PATH), m_dir.filePath(QStringLiteral("kestrix.db")),
                           QString::number(Tasklists), QString::number(Tasks), QString::number(Logs),
                           QString::number(ListTasks), QString::number(ListTasks)};
    QCOMPARE(QProcess::execute(QStringLiteral(KESTRIX_BUILD_DIR "/tools/kestrix-mkbigstore"), args), 0);
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("Kestrix.conf")), "[General]\ntipsatstartup=0\n"));
    std::printf("store made in %lld ms\n", static_cast<long long>(timer.elapsed()));
    Clock::install(&m_clock);
}

void BenchOverview::readsWithoutPause()
{
    Paths::setProgramDir(m_dir.path());
    Paths::setSettingsFile(m_dir.filePath(QStringLiteral("Kestrix.conf")));
    MainWindowOptions options;
    options.startTimers = false;
    options.tipsOnActivate = false;
    std::unique_ptr<TFrmVeltrane> window = startMainWindow(options);
    QVERIFY(window);
    OverviewPanel *panel = window->overview();

    // The first read, as the window opens on the Overview with a cold cache.
    const Pause first = measureRead(panel, [&] {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    });
    QCOMPARE(panel->model()->rowCount(), Tasklists + 1);
    std::printf("first read after start: %.0f ms in %d turns, longest pause %.1f ms; showing the window %.1f ms, "
                "showing what was read %.1f ms\n",
                first.totalMs, first.turns, first.longestMs, first.firstMs, first.lastMs);

    const Pause all = bestOf(panel, [&] { panel->refresh(); });
    std::printf("every tile and the chart (%d tasklists, %d tasks, %d days): %.0f ms in %d turns, longest pause "
                "%.1f ms (goal under 16 ms), showing what was read %.1f ms\n",
                Tasklists + 1, Tasks + ListTasks, OverviewReader::ChartDays, all.totalMs, all.turns, all.longestMs,
                all.lastMs);
    benchLine("overview_pause_ms", all.longestMs, 16);
    const Pause small = bestOf(panel, [&] { panel->tasklistChanged(7); });
    std::printf("after a run in a tasklist of %d tasks: %.1f ms, longest pause %.1f ms\n", Tasks / Tasklists,
                small.totalMs, small.longestMs);
    const Pause large = bestOf(panel, [&] { panel->tasklistChanged(Tasklists + 1); });
    std::printf("after a run in a tasklist of %d tasks: %.1f ms in %d turns, longest pause %.1f ms\n", ListTasks,
                large.totalMs, large.turns, large.longestMs);
    const QModelIndex many = panel->model()->index(panel->model()->rowOfTasklist(Tasklists + 1), 0);
    QCOMPARE(many.data(OverviewModel::CountsRole).toString(), QStringLiteral("1 clean, 9999 never checked"));

    // What one read of everything would have held the window for.
    Store store;
    store.open(m_dir.filePath(QStringLiteral("kestrix.db")));
    const double tilesAtOnce = bestMs(Rounds, [&] {
        SummaryReader reader;
        while (!reader.step(store, std::numeric_limits<int>::max())) {
        }
    });
    const QDate today = m_clock.now().date();
    const double chartAtOnce = bestMs(Rounds, [&] {
        DailyRunsReader reader(today.addDays(-(OverviewReader::ChartDays - 1)), today);
        reader.step(store, OverviewReader::ChartDays);
    });
    int runs = 0;
    for (const DayRuns &day : panel->chart()->days())
        runs += day.total();
    std::printf("the same in one go: tiles %.0f ms, chart of %d runs %.1f ms\n", tilesAtOnce, runs, chartAtOnce);
    window->close();
    Clock::install(nullptr);
}

QTEST_MAIN(BenchOverview)
#include "bench_overview.moc"
