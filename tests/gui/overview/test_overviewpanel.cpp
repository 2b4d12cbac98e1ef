// The Overview page: a tile per tasklist with its worst result, counts,
// oldest check and next run, problems first; the runs of the last 30 days by
// result; where a click on a tile or a bar leads; and keeping up with runs
// and changes.
#include "core/settings/settingsvalues.h"
#include "gui/history/historymodel.h"
#include "gui/history/historypanel.h"
#include "gui/overview/overviewmodel.h"
#include "gui/overview/overviewpanel.h"
#include "gui/overview/runchart.h"
#include "gui/overview/tileview.h"
#include "gui/schedule/schedulerunner.h"
#include "gui/store/tasklisttreepanel.h"
#include "support/core/overviewstore.h"
#include "support/core/storesql.h"
#include "support/gui/dialogs.h"
#include "support/gui/modeltesters.h"
#include "support/gui/runfixture.h"
#include "support/gui/testenv.h"

#include <QtTest>

#include <QBarSet>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QTabWidget>
#include <QToolTip>
#include <QTreeWidget>

namespace {

QTabWidget *pages(TFrmVeltrane *window)
{
    return child<QTabWidget>(window, "PageControl1");
}

// "name: word | counts | age | next run", with "overdue" after it when marked.
QStringList tileTexts(TFrmVeltrane *window)
{
    // Reads the roles of the view's model row by row, so the list shows the order of the tiles as
    // well as their content. A part without text leaves its place empty: a tasklist with no
    // datafiles has two spaces between the bars where the age would be.
    const QAbstractItemModel *model = child<TileView>(window, "LvOverview")->model();
    QStringList tiles;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        tiles << QStringLiteral("%1: %2 | %3 | %4 | %5%6")
                     .arg(index.data().toString(), index.data(OverviewModel::WordRole).toString(),
                          index.data(OverviewModel::CountsRole).toString(),
                          index.data(OverviewModel::AgeRole).toString(),
                          index.data(OverviewModel::NextRunRole).toString(),
                          index.data(OverviewModel::OverdueRole).toBool() ? QStringLiteral(" overdue") : QString());
    }
    return tiles;
}

QModelIndex tileOf(TFrmVeltrane *window, const QString &name)
{
    const QAbstractItemModel *model = child<TileView>(window, "LvOverview")->model();
    // Without an exact match the list is empty and value(0) gives an invalid index. Its data is
    // empty too, so a missing tile fails the caller's comparison instead of crashing.
    const QModelIndexList found = model->match(model->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
    return found.value(0);
}

// Meant for QTRY_VERIFY, which keeps the event loop turning until the panel has finished. Tiles
// and bars are compared only after this, or they could still show the state before the latest
// change.
bool readingDone(TFrmVeltrane *window)
{
    return !window->overview()->isReading();
}

// Where the middle of a day's bar is on the chart's screen.
QPoint barPoint(RunChart *chart, int day)
{
    // The page's layout and then the chart's settle first.
    for (int pass = 0; pass < 2; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // A bar stands at its day's index and reaches up to its total, so 5 runs on day 28 give the
    // point (28, 2.5). A day without runs has no bar, and the point then lies on the axis.
    const qreal total = chart->days().at(day).total();
    // The point passes through three systems: values of the series to positions in the chart,
    // those to the scene, and the scene to the viewport, which is where the mouse events are sent.
    const QPointF inChart = chart->chart()->mapToPosition(QPointF(day, total / 2), chart->series());
    return chart->mapFromScene(chart->chart()->mapToScene(inChart));
}

} // namespace

// The tests that start a window run against env.clock, which stands on 14 Dec 2026 at first. That
// fixes the ages, the next runs and the bars: index 29 is that day and 28 the day before. Stores
// are filled before the window starts, since the first read follows from the start.
class TestOverviewPanel : public QObject {
    Q_OBJECT

private slots:
    void tilesShowTheWorstFirst_data();
    void tilesShowTheWorstFirst();
    void chartCountsTheStoredRuns();
    void tileLeadsToItsTasks();
    void barLeadsToThatDaysHistory();
    void followsRunsAndChanges();
    void tileShowsCoverageAndMissedRuns();
    void tilesGrowToShowTheirCounts();
};

// Qt Test calls this before the test of the same name and runs that test once for each row added
// here.
void TestOverviewPanel::tilesShowTheWorstFirst_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("claimHeld"); // a claim has kept every check from Accounts' datafile for 2 hours
    QTest::addColumn<QStringList>("tiles");
    QTest::addColumn<QString>("summary");

    // The word is the worst state among a tasklist's datafiles, so 1 corrupt and 2 clean give
    // Corrupt. These texts are also listed in the expected order: Corrupt, Error, Incomplete,
    // Influx, Clean, and last the tasklist without datafiles.
    const QString nightly = "Nightly: Corrupt | 1 corrupt, 2 clean | oldest check 1 day ago | next run 14 Dec 09:15";
    const QString billing = "billing: Error | 1 error | oldest check 1 hour ago | not scheduled";
    // One file that has never been checked makes the oldest check "never", and the tile is overdue
    // under both limits tried below.
    const QString reports = "Reports: Incomplete | 1 incomplete, 1 never checked | oldest check: never | "
                            "next run 14 Dec 08:30 overdue";
    const QString archive = "Archive: Influx | 1 influx, 1 clean | oldest check 4 days ago | not scheduled";
    const QString accounts = "Accounts: Clean | 1 clean | oldest check 30 minutes ago | not scheduled";
    const QString empty = "Empty: Never checked | no datafiles |  | not scheduled";
    // The sums over the tiles: 3 + 1 + 2 + 2 + 1 + 0 datafiles make 9, and 2 + 1 + 1 clean ones
    // make 4.
    const QString counts = "6 tasklists, 9 datafiles: 1 corrupt, 1 error, 1 incomplete, 1 influx, 4 clean, "
                           "1 never checked";
    // No settings are given, so the built-in limit of 2 days applies. Archive's 4 days are past it
    // and Nightly's 1 day is not; with Reports that makes 2 overdue. Empty has nothing to check
    // and is not counted.
    QTest::newRow("overdue after 2 days")
        << QByteArray() << false << QStringList{nightly, billing, reports, archive + " overdue", accounts, empty}
        << counts + "; 2 overdue";
    // Archive's 4 days are within a limit of 5, which leaves Reports as the only one overdue.
    QTest::newRow("overdue after 5 days")
        << QByteArray("[General]\ncheckoverduedays=5\n") << false
        << QStringList{nightly, billing, reports, archive, accounts, empty} << counts + "; 1 overdue";
    QString held = accounts;
    // The warning takes the place of the age; word, counts and position of the tile stay as they
    // were.
    held.replace("oldest check 30 minutes ago", "1 datafile not being checked by anyone");
    QTest::newRow("a datafile nobody checks")
        << QByteArray("[General]\ncheckoverduedays=5\n") << true
        << QStringList{nightly, billing, reports, archive, held, empty}
        << counts
               + "; 1 overdue; 1 datafile not being checked by anyone (a.dbf: skipped for 2 hours, claimed by pid "
                 "4711 on host elsewhere)";
}

void TestOverviewPanel::tilesShowTheWorstFirst()
{
    QFETCH(QByteArray, settings);
    QFETCH(bool, claimHeld);
    QFETCH(QStringList, tiles);
    QFETCH(QString, summary);
    TestEnv env;
    // A null QByteArray means that no settings file is written at all, so the program's defaults
    // are what is tested.
    if (!settings.isNull())
        QVERIFY(writeFile(env.settingsPath(), settings));
    fillOverviewStore(env.storePath());
    // The claim is on task 1 of tasklist 6. Both uses of %1 get the same time in milliseconds, and
    // 7200000 ms less for refusedat is the "skipped for 2 hours" of the summary.
    if (claimHeld)
        execSql(env.storePath(),
                QStringLiteral("INSERT INTO taskclaim (taskid, tasklistid, owner, pid, host, claimedat, refusedat) "
                               "VALUES (1, 6, 'o', 4711, 'elsewhere', %1, %1 - 7200000)")
                    .arg(env.clock.now().toMSecsSinceEpoch()));
    auto window = env.startWindow();
    QVERIFY(window);
    // Declared after the window it is given, so it is destroyed before the window is.
    const ModelTesters tested(window.get());
    // The first page at start.
    QCOMPARE(pages(window.get())->currentWidget(), window->overview());
    QCOMPARE(pages(window.get())->tabText(0), QStringLiteral("Overview"));
    QTRY_VERIFY(readingDone(window.get()));
    QCOMPARE(tileTexts(window.get()), tiles);
    QCOMPARE(child<QLabel>(window.get(), "LbOverviewSummary")->text(), summary);
}

void TestOverviewPanel::chartCountsTheStoredRuns()
{
    TestEnv env;
    fillOverviewStore(env.storePath());
    auto window = env.startWindow();
    QVERIFY(window);
    const ModelTesters tested(window.get());
    QTRY_VERIFY(readingDone(window.get()));
    auto *chart = child<RunChart>(window.get(), "ChOverviewRuns");
    // The span includes today, so its first day is 29 days back: 15 Nov for 14 Dec.
    QCOMPARE(chart->days().size(), 30);
    QCOMPARE(chart->days().last().day, env.clock.now().date());

    const Verdict::Kind kinds[] = {Verdict::Kind::Clean, Verdict::Kind::Corrupt, Verdict::Kind::Influx,
                                   Verdict::Kind::Error, Verdict::Kind::Incomplete};
    // Summed because equal counts alone prove little: an empty store and an empty chart would
    // agree on each day. A run with a verdict outside kinds would also be missing from this sum.
    int runs = 0;
    for (int day = 0; day < 30; ++day) {
        const QDate date = chart->days().at(day).day;
        for (const Verdict::Kind kind : kinds) {
            // A log stored without a verdict is shown as Incomplete.
            const int stored = countRows(
                env.storePath(), QStringLiteral("SELECT count(*) FROM tasklog WHERE begintime >= '%1' AND begintime < "
                                                "'%2' AND ifnull(verdict, 5) = %3")
                                     .arg(date.toString(Qt::ISODate), date.addDays(1).toString(Qt::ISODate))
                                     .arg(int(kind)));
            // The bar's value is a floating-point number and the count an int, so they are
            // compared with ==, which is exact for small whole numbers. The message names the day
            // and the verdict that differ.
            QVERIFY2(chart->barSet(kind)->at(day) == stored,
                     qPrintable(QStringLiteral("%1 %2").arg(date.toString(Qt::ISODate)).arg(int(kind))));
            runs += stored;
        }
    }
    // Every run of the span is drawn; the run a day before it is not.
    QCOMPARE(runs, 14);
}

void TestOverviewPanel::tileLeadsToItsTasks()
{
    TestEnv env;
    fillOverviewStore(env.storePath());
    auto window = env.startWindow();
    QVERIFY(window);
    const ModelTesters tested(window.get());
    QTRY_VERIFY(readingDone(window.get()));
    auto *tiles = child<TileView>(window.get(), "LvOverview");
    auto *tree = child<QTreeWidget>(window.get(), "TvwTips");
    auto *tasks = child<QTreeWidget>(window.get(), "lvtasks");

    // Twice: the second time the tasklist is current in the tree already.
    for (int round = 0; round < 2; ++round) {
        // A click on a tile leaves the tasks page in front, so each round has to bring the
        // Overview back first.
        pages(window.get())->setCurrentWidget(window->overview());
        // An item view takes its mouse events on the viewport, and visualRect is in viewport
        // coordinates as well.
        QTest::mouseClick(tiles->viewport(), Qt::LeftButton, {},
                          tiles->visualRect(tileOf(window.get(), QStringLiteral("Archive"))).center());
        QCOMPARE(tree->currentItem()->text(0), QStringLiteral("Archive"));
        QCOMPARE(pages(window.get())->currentWidget()->objectName(), QStringLiteral("TsTasks"));
        // Archive's tile counts 1 influx and 1 clean, so its task list has 2 rows.
        QCOMPARE(tasks->topLevelItemCount(), 2);
    }

    // The keyboard reaches them as well.
    pages(window.get())->setCurrentWidget(window->overview());
    tiles->setFocus();
    // Tiles stand worst first, so the right arrow from Nightly, which is Corrupt, reaches billing,
    // which is Error. Return then opens that tile.
    tiles->setCurrentIndex(tileOf(window.get(), QStringLiteral("Nightly")));
    QTest::keyClick(tiles, Qt::Key_Right);
    QTest::keyClick(tiles, Qt::Key_Return);
    QCOMPARE(tree->currentItem()->text(0), QStringLiteral("billing"));
    QCOMPARE(pages(window.get())->currentWidget()->objectName(), QStringLiteral("TsTasks"));
}

void TestOverviewPanel::barLeadsToThatDaysHistory()
{
    TestEnv env;
    fillOverviewStore(env.storePath());
    auto window = env.startWindow();
    QVERIFY(window);
    const ModelTesters tested(window.get());
    QTRY_VERIFY(readingDone(window.get()));
    auto *chart = child<RunChart>(window.get(), "ChOverviewRuns");
    const int day = 28; // 13 Dec: 3 clean, 1 corrupt, 1 influx, one of them a second before midnight
    QCOMPARE(chart->days().at(day).day, QDate(2026, 12, 13));

    // The tooltip comes from moving the mouse over the bar and may take a moment, hence the wait
    // for it.
    QTest::mouseMove(chart->viewport(), barPoint(chart, day));
    QTRY_VERIFY(QToolTip::isVisible());
    // Results are listed worst first and those with no runs are left out, so errors and incomplete
    // runs are not mentioned.
    QCOMPARE(QToolTip::text(), QStringLiteral("Sun 13 Dec: 5 runs: 1 corrupt, 1 influx, 3 clean\n"
                                              "Click to show these runs"));

    QTest::mouseClick(chart->viewport(), Qt::LeftButton, {}, barPoint(chart, day));
    QCOMPARE(pages(window.get())->currentWidget(), window->history());
    // Both ends of the range are switched on and set to the same day, so the range includes its
    // last day; otherwise it would hold nothing.
    QVERIFY(child<QCheckBox>(window.get(), "CbHistoryFrom")->isChecked());
    QVERIFY(child<QCheckBox>(window.get(), "CbHistoryTo")->isChecked());
    QCOMPARE(child<QDateEdit>(window.get(), "EdHistoryFrom")->date(), QDate(2026, 12, 13));
    QCOMPARE(child<QDateEdit>(window.get(), "EdHistoryTo")->date(), QDate(2026, 12, 13));
    // Index 0 does not narrow the result: the 5 rows expected below have three different verdicts.
    QCOMPARE(child<QComboBox>(window.get(), "CmbHistoryResult")->currentIndex(), 0);
    const HistoryModel *history = window->history()->model();
    QTRY_COMPARE(history->rowCount(), 5);
    // The count alone could be right with the wrong runs, so the start of each is compared too,
    // including the one just before midnight.
    for (int row = 0; row < history->rowCount(); ++row)
        QVERIFY(history->row(row).begintime.startsWith(QLatin1String("2026-12-13")));
}

void TestOverviewPanel::followsRunsAndChanges()
{
    RunFixture f;
    f.addTasklist(1, QStringLiteral("Demo"));
    f.addTask(1, 1, f.datafile(QStringLiteral("system01.dbf"), 40));
    // The damage in this one file is what makes the tile Corrupt; the other two files come out
    // clean.
    f.addTask(1, 2, f.datafile(QStringLiteral("users01.dbf"), 40, {"--corrupt", "17"}));
    f.addTask(1, 3, f.datafile(QStringLiteral("undotbs01.dbf"), 40));
    // AcRunTasklistExecute works on the selected tasklist, so the selection has to come first.
    f.selectTasklist(1);
    f.window->tree()->AcRunTasklistExecute();
    // Runs end while the Overview is on screen: the tile and today's bar follow.
    pages(f.window.get())->setCurrentWidget(f.window->overview());
    // Returns when the queue has been worked off. The panel's own reading may still be going on,
    // so it is waited for separately.
    QVERIFY(f.runQueueDry());
    QTRY_VERIFY(readingDone(f.window.get()));
    QCOMPARE(tileTexts(f.window.get()),
             QStringList{"Demo: Corrupt | 1 corrupt, 2 clean | oldest check just now | not scheduled"});
    const QModelIndex demo = tileOf(f.window.get(), QStringLiteral("Demo"));
    QCOMPARE(CheckState(demo.data(OverviewModel::StateRole).toInt()), CheckState::Corrupt);
    auto *chart = child<RunChart>(f.window.get(), "ChOverviewRuns");
    // Each datafile checked counts as a run of its own, so one run of the tasklist adds 1 corrupt
    // and 2 clean to today's bar.
    QCOMPARE(chart->barSet(Verdict::Kind::Corrupt)->at(29), 1.0);
    QCOMPARE(chart->barSet(Verdict::Kind::Clean)->at(29), 2.0);

    // A schedule given to it shows as its next run.
    const ExpectModal modal([](QWidget *dialog) {
        QTest::mouseClick(child<QCheckBox>(dialog, "CbEnableSchedule"), Qt::LeftButton);
        child<QLineEdit>(dialog, "EdMinute")->setText(QStringLiteral("15"));
        // The list has one entry ahead of midnight, so an hour stands at its number plus one.
        child<QComboBox>(dialog, "CmbHour")->setCurrentIndex(10); // 9 o'clock
        child<QPushButton>(dialog, "BtOk")->click();
    });
    f.window->tree()->AcModifySchedule->trigger();
    // Fails here if the dialog never opened, rather than later with a puzzling tile text.
    QVERIFY(modal.handled());
    // Comes back to the Overview and waits for its read, so that the tile compared is the one made
    // after the schedule was stored.
    pages(f.window.get())->setCurrentWidget(f.window->overview());
    QTRY_VERIFY(readingDone(f.window.get()));
    QCOMPARE(tileTexts(f.window.get()),
             QStringList{"Demo: Corrupt | 1 corrupt, 2 clean | oldest check just now | next run 14 Dec 09:15"});

    // Past midnight, the next minute's tick moves the chart on a day and ages the checks.
    f.env.clock.set(QDateTime(QDate(2026, 12, 15), QTime(8, 0, 30)));
    // The tick is called directly, since the new time is on the test's clock and a real timer
    // would need up to a minute.
    f.window->schedules()->TimerTasklistScheduleTimer();
    QTRY_VERIFY(readingDone(f.window.get()));
    QCOMPARE(chart->days().last().day, QDate(2026, 12, 15));
    QCOMPARE(chart->days().last().total(), 0);
    // Yesterday's runs have moved from index 29 to 28, and index 29 is a new day without runs.
    QCOMPARE(chart->barSet(Verdict::Kind::Corrupt)->at(28), 1.0);
    // At 08:00:30 the 09:15 run of the new day is still ahead, so the next run is today's and not
    // tomorrow's.
    QCOMPARE(tileTexts(f.window.get()),
             QStringList{"Demo: Corrupt | 1 corrupt, 2 clean | oldest check 1 day ago | next run 15 Dec 09:15"});

    // A tasklist added behind the window's back shows once the tree is read again.
    f.addTasklist(2, QStringLiteral("Second"));
    // The store was changed directly, and loading the tree is what tells the window about it.
    f.window->tree()->LoadTasklistTree();
    pages(f.window.get())->setCurrentWidget(f.window->overview());
    QTRY_VERIFY(readingDone(f.window.get()));
    QCOMPARE(tileTexts(f.window.get()).size(), 2);

    // Deleting the tasklist removes its tile and its runs from the chart.
    f.selectTasklist(1);
    // Deleting asks for confirmation, so the answer has to be waiting before the action runs.
    f.env.prompt.answers << QMessageBox::Yes;
    f.window->tree()->AcDelTasklistExecute();
    pages(f.window.get())->setCurrentWidget(f.window->overview());
    QTRY_VERIFY(readingDone(f.window.get()));
    QCOMPARE(tileTexts(f.window.get()), QStringList{"Second: Never checked | no datafiles |  | not scheduled"});
    // Index 28 held the 3 runs of the deleted tasklist a moment ago; now nothing is left of them.
    QCOMPARE(chart->days().at(28).total(), 0);
}

// main needs only the class declaration, so test bodies may follow it. Tests run in the order of
// their slots in the class, not of their bodies.
QTEST_MAIN(TestOverviewPanel)
// A tile shows its counts whole, on as many lines as its width needs, and
// every tile grows with the tallest; the worst datafile takes a line of its own.
void TestOverviewPanel::tilesGrowToShowTheirCounts()
{
    // The summaries are filled by hand and given to a model and view of the test's own, so no
    // store or main window is involved.
    TasklistSummary few;
    few.tasklistid = 1;
    few.name = QStringLiteral("Accounts");
    few.datafiles[size_t(CheckState::Clean)] = 1;
    TasklistSummary many = few;
    many.tasklistid = 2;
    many.name = QStringLiteral("Warehouse");
    // All six states get 120 datafiles, which makes the counts as long as they can be in kinds.
    // The 1 clean copied from few is overwritten.
    for (const CheckState state : {CheckState::Corrupt, CheckState::Error, CheckState::Incomplete, CheckState::Influx,
                                   CheckState::Clean, CheckState::NeverChecked})
        many.datafiles[size_t(state)] = 120;
    OverviewModel model;
    TileView tiles;
    tiles.setModel(&model);
    // At the smallest width the view asks for, the six counts cannot fit on one line.
    tiles.resize(tiles.minimumSizeHint().width(), 400);
    tiles.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tiles));

    model.setSummaries({few});
    // The height with a single line of counts is the base for the sums below, so it is read before
    // the second tasklist arrives.
    const int oneLine = tiles.tileSize().height();
    model.setSummaries({few, many});
    // Looks the tile up by name, as its row depends on the sorting. Call it again after each
    // setSummaries, because an index taken before may no longer be valid.
    const auto tile = [&model](const char *name) {
        return model.match(model.index(0, 0), Qt::DisplayRole, QLatin1String(name), 1, Qt::MatchExactly).value(0);
    };
    const QModelIndex index = tile("Warehouse");
    const QStringList lines = tiles.countLines(index);
    QVERIFY2(lines.size() > 1, qPrintable(lines.join(QLatin1Char('|'))));
    // Joined with single spaces the lines give back the full text, so they break only at spaces
    // and lose nothing.
    QCOMPARE(lines.join(QLatin1Char(' ')), index.data(OverviewModel::CountsRole).toString());
    // Each line beyond the first adds the font's height plus 2 pixels: 3 lines in a font 15 pixels
    // high add 34.
    QCOMPARE(tiles.tileSize().height(), oneLine + (lines.size() - 1) * (tiles.fontMetrics().height() + 2));
    // The tile with a single line of counts is as high as the tallest one, so the grid stays even.
    QCOMPARE(tiles.visualRect(tile("Accounts")).height(), tiles.tileSize().height());

    many.worstFile = QStringLiteral("/u01/oradata/DWH/lob16k01.dbf");
    // The stored value 2 with a count of 119 is a corrupt result, shown below as "119 corrupt
    // pages".
    many.worstVerdict = Verdict::fromStored(2, 119, QString());
    model.setSummaries({few, many});
    QCOMPARE(tile("Warehouse").data(OverviewModel::WorstFileRole).toString(), QStringLiteral("lob16k01.dbf"));
    QCOMPARE(tile("Warehouse").data(OverviewModel::WorstResultRole).toString(), QStringLiteral("119 corrupt pages"));
    // The worst datafile adds one line to the extra count lines, so (size - 1) + 1 gives the full
    // size: with 3 count lines in a font 15 pixels high, 51 pixels.
    QCOMPARE(tiles.tileSize().height(), oneLine + lines.size() * (tiles.fontMetrics().height() + 2));
}

#include "test_overviewpanel.moc"

// A tasklist rolling over several windows: its tile says how much is
// covered and by when at this pace, overdue and missed runs in amber, and its
// next window.
void TestOverviewPanel::tileShowsCoverageAndMissedRuns()
{
    TestEnv env;
    // 1 MB sections: eight of 125 blocks.
    QVERIFY(writeFile(env.settingsPath(), "[General]\nsectionsizemb=1\n"));
    // The first tasklist has a window of 450 minutes, which are 7 h 30 min, so a start at 22:30
    // ends at 06:00. Its days value 31 has the five lowest bits set and shows as Mon-Fri. The
    // second has no window and no coverage days.
    execSql(env.storePath(),
            QStringLiteral("INSERT INTO tasklist (id, name, scheduletable, scheduledays, windowminutes, "
                           "coveragedays) VALUES (1, 'Rolling', '3124', 31, 450, 7), "
                           "(2, 'Whole', '0000', NULL, NULL, NULL)"));
    // 8200192 bytes are 1001 blocks of 8192: the file's first block and 1000 more. A 1 MB section
    // would hold 128 blocks, so 1000 blocks need 8 sections, which are evened out to 125 each.
    execSql(env.storePath(), QStringLiteral("INSERT INTO task (id, tasklistid, filename, startblock, endblock, "
                                            "blocksize, filesize) VALUES (1, 1, '/u01/big.dbf', 0, 0, 8192, 8200192), "
                                            "(1, 2, '/u01/small.dbf', 0, 0, 8192, 8200192)"));
    // Blocks 1 to 500 are 4 of the 8 sections, which gives 50% covered and leaves 4 sections
    // overdue. The range [[0,0]] of the second log stands for the whole file, hence the 100% of
    // its tile.
    execSql(env.storePath(),
            QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid, content, begintime, endtime, "
                           "duration, verdict, checked) VALUES (1, 1, 1, 'x', '2026-12-13 22:30:00.000', "
                           "'2026-12-14 05:00:00.000', 1000, 1, '[[1,500]]'), "
                           "(2, 1, 2, 'x', '2026-12-14 01:00:00.000', '2026-12-14 02:00:00.000', 1000, "
                           "1, '[[0,0]]')"));
    execSql(env.storePath(), QStringLiteral("INSERT INTO missedrun (tasklistid, dueminute, noticedat, host) VALUES "
                                            "(1, '2026-12-14 02:15', 0, '')"));
    auto window = env.startWindow();
    QVERIFY(window);
    QTRY_VERIFY(readingDone(window.get()));

    const QModelIndex rolling = tileOf(window.get(), QStringLiteral("Rolling"));
    // Only the start is compared, because the date after it is worked out from the pace so far.
    QVERIFY2(rolling.data(OverviewModel::CoverageRole).toString().startsWith(QStringLiteral("Covered 50%, all by ")),
             qPrintable(rolling.data(OverviewModel::CoverageRole).toString()));
    QVERIFY(rolling.data(OverviewModel::CoverageOverdueRole).toBool());
    QCOMPARE(rolling.data(OverviewModel::MissedRole).toString(), QStringLiteral("missed 02:15 on 14 Dec"));
    // The window runs past midnight, and only its start is given a date.
    QCOMPARE(rolling.data(OverviewModel::NextRunRole).toString(), QStringLiteral("next window 14 Dec 22:30 to 06:00"));
    const QString tip = rolling.data(Qt::ToolTipRole).toString();
    QVERIFY2(tip.contains(QStringLiteral("1 datafile overdue (4 sections): not checked completely within 7 days")),
             qPrintable(tip));
    QVERIFY2(tip.contains(QStringLiteral("Runs Mon-Fri at 22:30 for 7 h 30 min")), qPrintable(tip));
    QVERIFY2(tip.contains(QStringLiteral("Rolling: missed 02:15 on 14 Dec: Kestrix was not running")), qPrintable(tip));
    QVERIFY2(tip.contains(QStringLiteral("Coverage 50% within 7 days; all by ")), qPrintable(tip));

    const QModelIndex whole = tileOf(window.get(), QStringLiteral("Whole"));
    // This tasklist has NULL for its coverage days and still shows 7, so 7 is what applies when
    // none are set.
    QCOMPARE(whole.data(OverviewModel::CoverageRole).toString(), QStringLiteral("Covered 100% within 7 days"));
    QVERIFY(!whole.data(OverviewModel::CoverageOverdueRole).toBool());
    QCOMPARE(whole.data(OverviewModel::MissedRole).toString(), QString());
}
