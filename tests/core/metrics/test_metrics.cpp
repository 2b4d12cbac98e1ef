// The metrics for Prometheus read from the store: every datafile's state,
// times and sizes, the tasklists' counts, labels written as the format asks,
// one series per datafile, results not yet stored, the service's own figures,
// and the collector that keeps them current off the event loop.
#include "core/common/datetimetext.h"
#include "core/metrics/datafilemetrics.h"
#include "core/metrics/exposition.h"
#include "core/metrics/metricscollector.h"
#include "core/metrics/serviceexposition.h"
#include "core/store/oracledatabases.h"
#include "core/store/store.h"
#include "support/core/coreenv.h"
#include "support/core/promtool.h"
#include "support/core/storesql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <ctime>

namespace {

// The listed pages, 17 and 18, agree with the summary's total of 2. The unstored-result test sets
// no verdict beside this text, so the "corrupt" and the 2 bad blocks it expects have to be read
// out of it.
const QByteArray CorruptOutput = "DBVERIFY - Verification starting : FILE = /u01/x.dbf\r\n"
                                 "Page 17 is marked corrupt\r\nPage 18 is marked corrupt\r\n\r\n"
                                 "DBVERIFY - Verification complete\r\n\r\nTotal Pages Examined         : 100\r\n"
                                 "Total Pages Marked Corrupt   : 2\r\nTotal Pages Influx           : 0\r\n";

// Seconds since the epoch as the format writes them, of a UTC wall-clock time.
qint64 utcMs(const QString &utc)
{
    QDateTime time = QDateTime::fromString(utc, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // fromString yields a local time. Setting the spec keeps the digits and declares them UTC,
    // where toUTC() would shift them by the machine's offset.
    time.setTimeSpec(Qt::UTC);
    return time.toMSecsSinceEpoch();
}

QString epoch(const QString &utc)
{
    // Samples are compared as text, so the three decimals matter: 1000 ms gives "1.000", not "1".
    // Dividing by 1000.0 rather than 1000 keeps the milliseconds.
    return QString::number(utcMs(utc) / 1000.0, 'f', 3);
}

// A store of tasklists, tasks and logs written behind the program's back.
struct MetricsStore {
    // Declared before the store because the constructor opens a path that env supplies. Members
    // are destroyed in reverse order, so the store also goes before the environment holding its
    // file.
    CoreEnv env;
    Store store;
    // One counter serves the logs of all tasklists, so a later call to log() gets a higher id. The
    // badblock rows name their log by it.
    int nextLog = 1;

    MetricsStore() { store.open(env.storePath()); }

    // Runs one statement over the fixture's own open connection. Values are bound by position, so
    // the list must follow the order of the question marks in the SQL.
    void exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery query = store.prepare(sql);
        for (const QVariant &value : values)
            query.addBindValue(value);
        Store::exec(query);
    }
    // The insert helpers take the path of the store, not the open Store. An empty host makes a
    // tasklist that names no machine; its label then comes from the scope's localHost.
    void tasklist(int id, const QString &name, const QString &host = QString())
    {
        insertTasklist(env.storePath(), id, name, QStringLiteral("0000"), host);
    }
    // By default a file is 8192000 bytes in blocks of 8192, which is 1000 blocks. A start and end
    // of 0 stand for the whole file; other values make the task a block range, as 100 to 200 does
    // for part.dbf.
    void task(int tasklistid, int id, const QString &file, qint64 size = 8192000, int start = 0, int end = 0)
    {
        insertTask(env.storePath(), tasklistid, id, file, size, 8192, start, end);
    }
    // verdict 0: a log stored without one. A clean or corrupt one checked
    // its task completely unless checked names the ranges it did.
    void log(int tasklistid, int taskid, const QString &begin, const QString &end, qint64 durationMs, int verdict,
             qint64 badpages = 0, const QString &checked = {})
    {
        const int id = nextLog++;
        // Ranges that were passed win whatever the verdict. Otherwise verdicts 1 and 2 store
        // [[0,0]], the whole of the task, and the others store NULL. An influx log (3) therefore
        // covers nothing and leaves its file overdue, although the first test still expects a last
        // complete check time for it.
        const QVariant ranges = !checked.isEmpty()             ? QVariant(checked)
                                : verdict == 1 || verdict == 2 ? QVariant(QStringLiteral("[[0,0]]"))
                                                               : QVariant();
        // Ten values fill eleven columns, because verdictdetail is a literal. The task id is bound
        // before the tasklist id, the reverse of this method's parameters. Times go in as the text
        // given, without conversion.
        exec(QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid, content, begintime, endtime, duration, "
                            "verdict, badpages, verdictdetail, checked) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, '', ?)"),
             {id, taskid, tasklistid, QByteArray("output"), begin, end, durationMs,
              verdict == 0 ? QVariant() : QVariant(verdict), badpages, ranges});
        // The register as storing such a log leaves it: a corrupt check's
        // blocks still bad, and every block gone after a clean one.
        if (verdict == 2) {
            // Blocks are numbered from 1, so badpages 5 makes rows for blocks 1 to 5. They are
            // inserted without looking for rows already there; the tests here give a task at most
            // one corrupt log.
            for (qint64 block = 1; block <= badpages; ++block)
                exec(QStringLiteral("INSERT INTO badblock (tasklistid, taskid, block, kind, firstfound, firstlogid, "
                                    "lastfound, lastlogid) VALUES (?, ?, ?, 2, ?, ?, ?, ?)"),
                     {tasklistid, taskid, block, begin, id, begin, id});
        } else if (verdict == 1) {
            // Rows are marked as gone, not deleted, so a count of bad blocks has to leave out
            // those with goneat set. The IS NULL condition keeps the first date for blocks that
            // went earlier. The whole task is cleared, whatever ranges the log names.
            exec(QStringLiteral("UPDATE badblock SET goneat = ?, gonelogid = ? WHERE tasklistid = ? AND taskid = ? AND "
                                "goneat IS NULL"),
                 {begin, id, tasklistid, taskid});
        }
    }

    // The scope is taken by value, so the defaults below are filled into a copy and a test can
    // pass the same scope again after changing one field.
    QByteArray exposition(MetricsScope scope = {}, const QList<TaskLogRecord> &unstored = {})
    {
        // Matches the host that file() writes into the labels, so that a tasklist without a host
        // is found under db01.
        if (scope.localHost.isEmpty())
            scope.localHost = QStringLiteral("db01");
        // Ages are counted from the environment's clock instead of the real date, which keeps "13
        // days ago" true whenever the tests run.
        if (!scope.now.isValid())
            scope.now = env.clock.now();
        return datafileExposition(store, scope, unstored);
    }
};

// Samples are looked up by their full text, so the labels must stand in the order the exposition
// writes them. Nothing is escaped here: it suits plain names and a tasklist called Nightly that
// follows no database.
QString file(const char *name)
{
    return QStringLiteral("host=\"db01\",tasklist=\"Nightly\",file=\"/u01/%1\"").arg(QLatin1String(name));
}

// The one result of a datafile whose value is 1, or what is wrong with its six.
QString currentResult(const ExpositionSamples &samples, const QString &labels)
{
    QStringList ones;
    for (const char *word : {"clean", "corrupt", "error", "influx", "incomplete", "never"}) {
        // Both placeholders are filled in one arg() call, so a percent sign within the labels
        // would not be taken for a placeholder. A series that is missing comes back as "absent".
        const QString value =
            samples.value(QStringLiteral("kestrix_datafile_result{%1,result=\"%2\"}").arg(labels, QLatin1String(word)));
        // A datafile must have six series, one at 1 and five at 0. Anything else ends the loop
        // with a text such as "never is absent", which then shows up in the failed comparison.
        if (value == QLatin1String("1"))
            ones << QLatin1String(word);
        else if (value != QLatin1String("0"))
            return QStringLiteral("%1 is %2").arg(QLatin1String(word), value);
    }
    // With two results at 1 this gives "clean,corrupt" and with none an empty text, so neither can
    // pass for a single expected word.
    return ones.join(QLatin1Char(','));
}

} // namespace

// The class has no fields: a slot builds its own store, so the tests do not depend on one
// another's rows. The first ones write rows with MetricsStore, turn them into text with
// exposition() and look samples up by name and labels. Stored times and service figures are tested
// without a store, and the last three drive a MetricsCollector through the event loop. The one
// thing changed for the whole process is the time zone, which its test puts back.
class TestMetrics : public QObject {
    Q_OBJECT

private slots:
    void datafilesInEveryState();
    void labelsAreEscaped();
    void oneSeriesPerDatafile();
    void badBlocksAreThoseStillBad();
    void tasklistCoverageAndMissedRuns();
    void scopeChoosesTheTasklists();
    void unstoredResultIsNeverHiddenBehindAnOlderOne();
    void storedTimesAreLocalWallClockTimes_data();
    void storedTimesAreLocalWallClockTimes();
    void serviceFigures();
    void collectorBuildsOffTheLoopAndWritesTheFile();
    void fileTellsTheStoreIsGone();
    void fileIsRewrittenWhileTheStoreIsLocked();
};

// The clock of the tests is 14 Dec 2026 08:00, in UTC.
void TestMetrics::datafilesInEveryState()
{
    MetricsStore s;
    s.tasklist(1, QStringLiteral("Nightly"));
    // The id of a task is its place in this list plus one, so never.dbf is task 6 and part.dbf
    // task 7. The log calls below refer to the files by these ids.
    const char *names[] = {"clean.dbf", "corrupt.dbf", "error.dbf",     "influx.dbf", "stopped.dbf",
                           "never.dbf", "part.dbf",    "noverdict.dbf", "old.dbf"};
    // Each file gets a size of its own, so a size reported for the wrong file would show:
    // never.dbf must have 6 * 8192000 = 49152000 bytes.
    for (int id = 1; id <= 9; ++id)
        s.task(1, id, QStringLiteral("/u01/") + QLatin1String(names[id - 1]), 8192000LL * id, id == 7 ? 100 : 0,
               id == 7 ? 200 : 0);
    // The half second checks that milliseconds survive, both in the end time and in the duration,
    // where 600500 ms must become 600.500.
    s.log(1, 1, "2026-12-13 02:00:00.000", "2026-12-13 02:10:00.500", 600500, 1);
    s.log(1, 2, "2026-12-13 03:00:00.000", "2026-12-13 03:01:00.000", 60000, 2, 5);
    s.log(1, 3, "2026-12-13 03:30:00.000", "2026-12-13 03:30:01.000", 1000, 4);
    // Two pages in the log but no rows in the register, as log() writes those for verdict 2 alone.
    // The bad block count expected below is therefore 0.
    s.log(1, 4, "2026-12-13 03:40:00.000", "2026-12-13 03:41:00.000", 60000, 3, 2);
    // Whole once, then stopped: the last check is the stopped one, the last complete the one before.
    s.log(1, 5, "2026-12-10 01:00:00.000", "2026-12-10 01:30:00.000", 1800000, 1);
    s.log(1, 5, "2026-12-13 04:00:00.000", "2026-12-13 04:05:00.000", 300000, 5);
    s.log(1, 7, "2026-12-13 05:00:00.000", "2026-12-13 05:00:10.000", 10000, 1);
    // Verdict 0 is stored as NULL. Such a log must still appear as a check, with the result
    // "incomplete".
    s.log(1, 8, "2026-12-13 06:00:00.000", "2026-12-13 06:00:10.000", 10000, 0);
    // Begun 13 days and 2 hours before the tests' clock. That is outside the 2 and 7 days of the
    // first reading, but inside the 14 and 30 days of the second.
    s.log(1, 9, "2026-12-01 06:00:00.000", "2026-12-01 06:10:00.000", 600000, 1);

    const QByteArray text = s.exposition();
    const QString problems = promtoolProblems(text);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    const ExpositionSamples samples = readSamples(text);
    // Looking samples up by name would not reveal a series written twice, so duplicates are
    // checked apart from the values.
    QVERIFY2(samples.duplicates.isEmpty(), qPrintable(samples.duplicates.join(QLatin1Char('\n'))));

    // The result is that of the latest check, whatever it covered: stopped.dbf is incomplete
    // despite its earlier clean run, and part.dbf is clean though a range was read.
    const QList<std::pair<const char *, const char *>> results{
        {"clean.dbf", "clean"},   {"corrupt.dbf", "corrupt"},      {"error.dbf", "error"},
        {"influx.dbf", "influx"}, {"stopped.dbf", "incomplete"},   {"never.dbf", "never"},
        {"part.dbf", "clean"},    {"noverdict.dbf", "incomplete"}, {"old.dbf", "clean"}};
    for (const auto &[name, result] : results)
        QCOMPARE(currentResult(samples, file(name)), QLatin1String(result));

    // "absent" stands for a series that must not be written at all. A time of 0 would instead read
    // as a check in 1970.
    const QList<std::pair<QString, QString>> expected{
        {"kestrix_datafile_last_check_timestamp_seconds{" + file("clean.dbf") + "}", epoch("2026-12-13 02:10:00.500")},
        {"kestrix_datafile_last_complete_check_timestamp_seconds{" + file("clean.dbf") + "}",
         epoch("2026-12-13 02:10:00.500")},
        {"kestrix_datafile_last_check_duration_seconds{" + file("clean.dbf") + "}", "600.500"},
        {"kestrix_datafile_bad_blocks{" + file("clean.dbf") + "}", "0"},
        {"kestrix_datafile_size_bytes{" + file("clean.dbf") + "}", "8192000"},
        // A corrupt check counts as complete; influx pages are no bad blocks.
        {"kestrix_datafile_bad_blocks{" + file("corrupt.dbf") + "}", "5"},
        {"kestrix_datafile_last_complete_check_timestamp_seconds{" + file("corrupt.dbf") + "}",
         epoch("2026-12-13 03:01:00.000")},
        {"kestrix_datafile_bad_blocks{" + file("influx.dbf") + "}", "0"},
        {"kestrix_datafile_last_complete_check_timestamp_seconds{" + file("influx.dbf") + "}",
         epoch("2026-12-13 03:41:00.000")},
        {"kestrix_datafile_last_check_timestamp_seconds{" + file("error.dbf") + "}", epoch("2026-12-13 03:30:01.000")},
        {"kestrix_datafile_last_complete_check_timestamp_seconds{" + file("error.dbf") + "}", "absent"},
        {"kestrix_datafile_last_check_timestamp_seconds{" + file("stopped.dbf") + "}",
         epoch("2026-12-13 04:05:00.000")},
        {"kestrix_datafile_last_complete_check_timestamp_seconds{" + file("stopped.dbf") + "}",
         epoch("2026-12-10 01:30:00.000")},
        {"kestrix_datafile_last_check_duration_seconds{" + file("stopped.dbf") + "}", "300.000"},
        // Never checked: a size and a result, no times.
        {"kestrix_datafile_last_check_timestamp_seconds{" + file("never.dbf") + "}", "absent"},
        {"kestrix_datafile_bad_blocks{" + file("never.dbf") + "}", "absent"},
        {"kestrix_datafile_size_bytes{" + file("never.dbf") + "}", "49152000"},
        // A block range is never the whole file.
        {"kestrix_datafile_last_check_timestamp_seconds{" + file("part.dbf") + "}", epoch("2026-12-13 05:00:10.000")},
        {"kestrix_datafile_last_complete_check_timestamp_seconds{" + file("part.dbf") + "}", "absent"},
        {"kestrix_datafile_last_complete_check_timestamp_seconds{" + file("noverdict.dbf") + "}", "absent"},
        // never.dbf and old.dbf (begun 13 days ago) are overdue after 2 days; error.dbf, influx.dbf and
        // noverdict.dbf were not checked completely within the tasklist's 7 days.
        {"kestrix_tasklist_overdue_datafiles{host=\"db01\",tasklist=\"Nightly\"}", "5"},
        {"kestrix_tasklist_missed_runs{host=\"db01\",tasklist=\"Nightly\"}", "0"},
    };
    for (const auto &[sample, value] : expected)
        QVERIFY2(samples.value(sample) == value, qPrintable(sample + " is " + samples.value(sample)));

    // Every family has its help and type, also with no sample.
    QVERIFY(text.contains("# TYPE kestrix_datafile_last_check_timestamp_seconds gauge\n"));
    // Within 30 days old.dbf is covered, and after 14 days no longer overdue.
    s.exec(QStringLiteral("UPDATE tasklist SET coveragedays = 30"));
    MetricsScope longer;
    longer.overdueSeconds = 14 * 86400;
    // Of the five files overdue before, old.dbf drops out. never.dbf, error.dbf, influx.dbf and
    // noverdict.dbf remain, since longer limits do not help a file without any complete coverage.
    QCOMPARE(readSamples(s.exposition(longer))
                 .value(QStringLiteral("kestrix_tasklist_overdue_datafiles{host=\"db01\",tasklist=\"Nightly\"}")),
             QStringLiteral("4"));
}

// Covers the three characters a label value has to escape: backslash, double quote and line feed.
// They are put into both the tasklist's name and the file's name.
void TestMetrics::labelsAreEscaped()
{
    MetricsStore s;
    // The backslash right before the line feed tests the order of escaping. Correct output is two
    // backslashes, then a backslash and n. Replacing the line feed first and doubling backslashes
    // afterwards would double the one in \n as well.
    const QString name = QStringLiteral("Q \"quoted\" C:\\back\\\nsecond line");
    s.tasklist(1, name);
    s.task(1, 1, QStringLiteral("/u01/a\"b\\c\nd.dbf"));
    s.log(1, 1, "2026-12-13 02:00:00.000", "2026-12-13 02:10:00.000", 600000, 2, 3);
    const QByteArray text = s.exposition();
    QVERIFY2(
        text.contains("kestrix_datafile_bad_blocks{host=\"db01\",tasklist=\"Q \\\"quoted\\\" C:\\\\back\\\\\\nsecond "
                      "line\",file=\"/u01/a\\\"b\\\\c\\nd.dbf\"} 3\n"),
        text.constData());
    // Prometheus reads every line back.
    const QString problems = promtoolProblems(text);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    // Characters beyond ASCII are not escaped but written as UTF-8: ü becomes the two bytes C3 BC.
    QCOMPARE(escapedLabelValue(u"plain /u01/ü.dbf"), QByteArray("plain /u01/\xc3\xbc.dbf"));
}

// A tasklist checked in sections over several windows: its coverage counts
// blocks, a file with a section not checked within the days is overdue
// however recent its last check, and the runs missed since the last run count.
void TestMetrics::tasklistCoverageAndMissedRuns()
{
    MetricsStore s;
    s.tasklist(1, QStringLiteral("Nightly"));
    s.tasklist(2, QStringLiteral("Weekly"));
    // 1000 blocks each, in four sections of 250.
    s.task(1, 1, QStringLiteral("/u01/rolling.dbf"), 8192 * 1001);
    // The size is 1001 times the block size, yet the file counts as 1000 blocks: with 1001 the
    // ratio expected below could not come out at exactly 0.750000.
    s.task(1, 2, QStringLiteral("/u01/whole.dbf"), 8192 * 1001);
    // Section 3 was checked 24 days before the clock, too long ago for the 7 days of the tasklist,
    // so it counts as not covered.
    s.log(1, 1, "2026-11-20 02:00:00.000", "2026-11-20 03:00:00.000", 3600000, 1, 0, "[[501,750]]");
    // One run did sections 1 and 2 a day before. Section 4, blocks 751 to 1000, appears in no log.
    s.log(1, 1, "2026-12-13 02:00:00.000", "2026-12-13 03:00:00.000", 3600000, 1, 0, "[[1,250],[251,500]]");
    // Without ranges this clean log covers its whole task. It is also the last run of the
    // tasklist, from which missed runs are counted.
    s.log(1, 2, "2026-12-13 04:00:00.000", "2026-12-13 05:00:00.000", 3600000, 1);
    // Missed before the last run, and twice after it.
    for (const char *minute : {"2026-12-12 02:00", "2026-12-13 23:00", "2026-12-14 02:00"})
        s.exec(
            QStringLiteral("INSERT INTO missedrun (tasklistid, dueminute, noticedat, host) VALUES (1, ?, 0, 'db01')"),
            {QLatin1String(minute)});

    MetricsScope scope;
    // 250 blocks of 8192 bytes make a section, which divides the 1000 blocks into the four that
    // the logged ranges match.
    scope.sectionBytes = 8192 * 250;
    const QByteArray text = s.exposition(scope);
    const QString problems = promtoolProblems(text);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    const ExpositionSamples samples = readSamples(text);
    // Coverage is 500 blocks of rolling.dbf plus 1000 of whole.dbf, out of 2000: 0.75. The runs
    // due on 13 Dec 23:00 and 14 Dec 02:00 come after the last run at 04:00 on the 13th and make
    // 2; the one of 12 Dec is before it.
    const QList<std::pair<const char *, const char *>> expected{
        {"kestrix_tasklist_coverage_ratio{host=\"db01\",tasklist=\"Nightly\"}", "0.750000"},
        {"kestrix_tasklist_overdue_datafiles{host=\"db01\",tasklist=\"Nightly\"}", "1"},
        {"kestrix_tasklist_missed_runs{host=\"db01\",tasklist=\"Nightly\"}", "2"},
        // Without tasks nothing is left to cover.
        {"kestrix_tasklist_coverage_ratio{host=\"db01\",tasklist=\"Weekly\"}", "1.000000"},
        {"kestrix_tasklist_missed_runs{host=\"db01\",tasklist=\"Weekly\"}", "0"},
    };
    for (const auto &[sample, value] : expected)
        QVERIFY2(samples.value(QLatin1String(sample)) == QLatin1String(value),
                 qPrintable(QLatin1String(sample) + " is " + samples.value(QLatin1String(sample))));

    // In one piece the file's last check is older than the days: all of it is overdue.
    scope.sectionBytes = 0;
    const ExpositionSamples whole = readSamples(s.exposition(scope));
    // Two checked sections do not make the single piece complete, so rolling.dbf contributes 0 of
    // its 1000 blocks: (0 + 1000) / 2000 = 0.5.
    QCOMPARE(whole.value(QStringLiteral("kestrix_tasklist_coverage_ratio{host=\"db01\",tasklist=\"Nightly\"}")),
             QStringLiteral("0.500000"));
}

// Two tasks of one file (block ranges), and two tasklists of one name: to
// Prometheus each is one datafile, and a series twice in a scrape is refused.
void TestMetrics::oneSeriesPerDatafile()
{
    MetricsStore s;
    s.tasklist(1, QStringLiteral("Nightly"));
    s.tasklist(2, QStringLiteral("Nightly"));
    // Blocks 1 to 500 and 501 to 1000 are separate tasks with the same labels. The second tasklist
    // adds a third task under those labels, because its name and host are the same too.
    s.task(1, 1, QStringLiteral("/u01/big.dbf"), 8192000, 1, 500);
    s.task(1, 2, QStringLiteral("/u01/big.dbf"), 8192000, 501, 1000);
    s.task(2, 1, QStringLiteral("/u01/big.dbf"), 8192000);
    s.log(1, 1, "2026-12-13 01:00:00.000", "2026-12-13 01:05:00.000", 300000, 1);
    s.log(1, 2, "2026-12-13 02:00:00.000", "2026-12-13 02:01:00.000", 60000, 2, 4);
    s.log(2, 1, "2026-12-12 02:00:00.000", "2026-12-12 03:00:00.000", 3600000, 1);
    const ExpositionSamples samples = readSamples(s.exposition());
    QVERIFY2(samples.duplicates.isEmpty(), qPrintable(samples.duplicates.join(QLatin1Char('\n'))));
    // The check that ended at 02:01 on 13 Dec is the latest of the three, so the merged series
    // takes its result, time and duration. Its 4 bad blocks remain although the other two tasks
    // are clean.
    QCOMPARE(currentResult(samples, file("big.dbf")), QStringLiteral("corrupt"));
    QCOMPARE(samples.value("kestrix_datafile_bad_blocks{" + file("big.dbf") + "}"), QStringLiteral("4"));
    QCOMPARE(samples.value("kestrix_datafile_last_check_timestamp_seconds{" + file("big.dbf") + "}"),
             epoch("2026-12-13 02:01:00.000"));
    QCOMPARE(samples.value("kestrix_datafile_last_check_duration_seconds{" + file("big.dbf") + "}"),
             QStringLiteral("60.000"));
    // Only the whole-file task of tasklist 2 checked it all.
    QCOMPARE(samples.value("kestrix_datafile_last_complete_check_timestamp_seconds{" + file("big.dbf") + "}"),
             epoch("2026-12-12 03:00:00.000"));
}

// The blocks a datafile's register holds still bad, not the last check's
// count: a check stopped before the end leaves them bad, a clean one ends them.
void TestMetrics::badBlocksAreThoseStillBad()
{
    MetricsStore s;
    s.tasklist(1, QStringLiteral("Nightly"));
    s.task(1, 1, QStringLiteral("/u01/users01.dbf"));
    // Builds the exposition anew at each call, so each comparison sees the log written just before
    // it.
    const auto badBlocks = [&s] {
        return readSamples(s.exposition()).value("kestrix_datafile_bad_blocks{" + file("users01.dbf") + "}");
    };
    s.log(1, 1, "2026-12-13 01:00:00.000", "2026-12-13 01:05:00.000", 300000, 2, 5);
    QCOMPARE(badBlocks(), QStringLiteral("5"));
    // Verdict 5 touches no row of the register and its own badpages is 0. A count taken from the
    // last log would drop to 0 here.
    s.log(1, 1, "2026-12-13 02:00:00.000", "2026-12-13 02:01:00.000", 60000, 5);
    QCOMPARE(badBlocks(), QStringLiteral("5"));
    // The five rows stay in the table with goneat set, and the count has to pass over them.
    s.log(1, 1, "2026-12-13 03:00:00.000", "2026-12-13 03:05:00.000", 300000, 1);
    QCOMPARE(badBlocks(), QStringLiteral("0"));
}

void TestMetrics::scopeChoosesTheTasklists()
{
    MetricsStore s;
    s.tasklist(1, QStringLiteral("Here"));
    s.tasklist(2, QStringLiteral("Far"), QStringLiteral("db02"));
    s.tasklist(3, QStringLiteral("Other"), QStringLiteral("db03"));
    s.task(1, 1, QStringLiteral("/u01/a.dbf"));
    s.task(2, 1, QStringLiteral("/u02/b.dbf"));
    s.task(3, 1, QStringLiteral("/u03/c.dbf"));
    // Reduces an exposition to the label sets of its datafiles, taken from the size series because
    // a file has that one even when it was never checked, as here.
    const auto datafiles = [&](const MetricsScope &scope) {
        QStringList found;
        for (const QString &sample : readSamples(s.exposition(scope)).values.keys()) {
            // The prefix is 28 characters long including the brace; mid(28) drops it and
            // chopped(1) drops the closing brace, leaving the bare labels.
            if (sample.startsWith(QLatin1String("kestrix_datafile_size_bytes{")))
                found << sample.mid(28).chopped(1);
        }
        // Sorting makes the result independent of the order in which tasklists and samples come.
        found.sort();
        return found.join(QLatin1Char(' '));
    };
    QCOMPARE(datafiles({}), QStringLiteral("host=\"db01\",tasklist=\"Here\",file=\"/u01/a.dbf\" "
                                           "host=\"db02\",tasklist=\"Far\",file=\"/u02/b.dbf\" "
                                           "host=\"db03\",tasklist=\"Other\",file=\"/u03/c.dbf\""));
    // A tasklist that follows a database names it.
    OracleDatabaseRow orcl;
    orcl.host = QStringLiteral("db03");
    orcl.name = QStringLiteral("ORCL");
    orcl.sid = QStringLiteral("ORCL");
    // The id comes from the row that addOracleDatabase returns, so the database must be stored
    // before the tasklist can point to it.
    setTasklistDatabase(s.store, 3, addOracleDatabase(s.store, orcl).id);
    MetricsScope ids;
    // The order of the ids does not matter, since the result is sorted. The database label stands
    // between tasklist and file.
    ids.tasklistids = QList<int>{3, 1};
    QCOMPARE(datafiles(ids), QStringLiteral("host=\"db01\",tasklist=\"Here\",file=\"/u01/a.dbf\" "
                                            "host=\"db03\",tasklist=\"Other\",database=\"ORCL\",file=\"/u03/c.dbf\""));
    // A service's host: its own tasklists, and one naming no host only on a store of one machine.
    MetricsScope host;
    // runsOn chooses the tasklists, while localHost names the ones without a host. Both are set
    // because they answer different questions.
    host.runsOn = QStringLiteral("db02");
    host.localHost = QStringLiteral("db02");
    // Several machines can share a PostgreSQL store, so there a tasklist naming no host is not
    // claimed for db02. In a SQLite store "Here" is included and labelled with localHost.
    QCOMPARE(datafiles(host), s.env.isPostgres()
                                  ? QStringLiteral("host=\"db02\",tasklist=\"Far\",file=\"/u02/b.dbf\"")
                                  : QStringLiteral("host=\"db02\",tasklist=\"Far\",file=\"/u02/b.dbf\" "
                                                   "host=\"db02\",tasklist=\"Here\",file=\"/u01/a.dbf\""));
    MetricsScope none;
    // An empty list that was set differs from no list at all: it chooses no tasklist, while the
    // default scope above chose all three.
    none.tasklistids = QList<int>{};
    QCOMPARE(datafiles(none), QString());
}

void TestMetrics::unstoredResultIsNeverHiddenBehindAnOlderOne()
{
    MetricsStore s;
    s.tasklist(1, QStringLiteral("Nightly"));
    s.task(1, 1, QStringLiteral("/u01/users01.dbf"));
    s.task(1, 2, QStringLiteral("/u01/system01.dbf"));
    // Both stored results are clean, so whichever unstored record is taken shows up as a change to
    // "corrupt".
    s.log(1, 1, "2026-12-12 02:00:00.000", "2026-12-12 02:10:00.000", 600000, 1);
    s.log(1, 2, "2026-12-13 02:00:00.000", "2026-12-13 02:10:00.000", 600000, 1);
    // A newer run of users01 that found corruption waits to be stored; an
    // older one of system01 must not replace its stored result.
    TaskLogRecord newer;
    newer.taskid = 1;
    newer.tasklistid = 1;
    newer.content = CorruptOutput;
    // The unstored record carries real date-times while the store holds text, so the two kinds
    // have to be compared as instants. This one begins a day after the stored check of users01.
    newer.begintime = QDateTime(QDate(2026, 12, 13), QTime(2, 0), Qt::UTC);
    newer.endtime = QDateTime(QDate(2026, 12, 13), QTime(2, 3), Qt::UTC);
    newer.duration = 180000;
    // The copy keeps the corrupt output. If age were not compared, system01 would turn from clean
    // to corrupt.
    TaskLogRecord older = newer;
    older.taskid = 2;
    older.begintime = QDateTime(QDate(2026, 12, 1), QTime(2, 0), Qt::UTC);
    older.endtime = older.begintime.addSecs(60);
    const ExpositionSamples samples = readSamples(s.exposition({}, {older, newer}));
    QCOMPARE(currentResult(samples, file("users01.dbf")), QStringLiteral("corrupt"));
    // No badblock row exists for this file, so the 2 comes from the output of the waiting record,
    // not from the register.
    QCOMPARE(samples.value("kestrix_datafile_bad_blocks{" + file("users01.dbf") + "}"), QStringLiteral("2"));
    QCOMPARE(samples.value("kestrix_datafile_last_check_timestamp_seconds{" + file("users01.dbf") + "}"),
             epoch("2026-12-13 02:03:00.000"));
    // The unstored corrupt check counts as complete, so it moves this time forward as well, past
    // the 12 Dec run in the store.
    QCOMPARE(samples.value("kestrix_datafile_last_complete_check_timestamp_seconds{" + file("users01.dbf") + "}"),
             epoch("2026-12-13 02:03:00.000"));
    QCOMPARE(currentResult(samples, file("system01.dbf")), QStringLiteral("clean"));
    QCOMPARE(samples.value("kestrix_datafile_last_check_timestamp_seconds{" + file("system01.dbf") + "}"),
             epoch("2026-12-13 02:10:00.000"));
}

void TestMetrics::storedTimesAreLocalWallClockTimes_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("utc");
    // Berlin is two hours ahead of UTC in July and one hour in December. Both rows use the hour of
    // 12, so an offset learnt for the hour of day alone would fail one of them.
    QTest::newRow("summer in Berlin") << QByteArray("Europe/Berlin") << "2026-07-01 12:00:00.250"
                                      << "2026-07-01 10:00:00.250";
    QTest::newRow("winter in Berlin, the same hour") << QByteArray("Europe/Berlin") << "2026-12-01 12:59:59.999"
                                                     << "2026-12-01 11:59:59.999";
    // The offset of minus five hours carries the time over midnight, so the date has to change as
    // well.
    QTest::newRow("New York") << QByteArray("America/New_York") << "2026-12-01 23:30:00.000"
                              << "2026-12-02 04:30:00.000";
    QTest::newRow("UTC") << QByteArray("UTC") << "1970-01-01 00:00:01.000"
                         << "1970-01-01 00:00:01.000";
}

void TestMetrics::storedTimesAreLocalWallClockTimes()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, stored);
    QFETCH(QString, utc);
    // Kept so that the zone can be put back; TZ belongs to the process and would otherwise reach
    // the tests that follow.
    const QByteArray before = qgetenv("TZ");
    qputenv("TZ", zone);
    // The C library takes up a changed TZ when tzset() is called, so the call follows both changes
    // of the variable.
    tzset();
    // Made after the zone is set, since the object keeps what it learns about it. An object used
    // across a change of zone could answer with the old offset.
    StoredTimeEpoch epochOf;
    // Twice: the second reading comes from what the first learnt of the zone.
    const std::optional<qint64> first = epochOf.msecs(stored);
    const std::optional<qint64> second = epochOf.msecs(stored);
    // Restored before the first check, because a failing QVERIFY returns from the function at once
    // and would leave the test's zone in force.
    qputenv("TZ", before);
    tzset();
    QVERIFY(first && second);
    QCOMPARE(*first, utcMs(utc));
    QCOMPARE(*second, *first);
    // Text that is no time gives no value rather than 0, which would be a valid moment in 1970.
    QCOMPARE(epochOf.msecs(QStringLiteral("yesterday")), std::nullopt);
}

void TestMetrics::serviceFigures()
{
    ServiceFigures figures;
    // The quote makes the host need escaping, so the service's labels are covered as the
    // datafiles' are.
    figures.host = QStringLiteral("db\"01");
    // Milliseconds, which must come out as seconds with three decimals: 1765699200.123.
    figures.startedMs = 1765699200123;
    figures.running = 2;
    figures.waiting = 7;
    figures.storeUp = false;
    // The counts stand by position for clean, corrupt, influx, error and incomplete. This is the
    // order of the verdicts 1 to 5, not that of the words in currentResult().
    figures.stored = {3, 1, 0, 2, 5};
    const QByteArray text = serviceExposition(figures);
    const QString problems = promtoolProblems(text);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    const ExpositionSamples samples = readSamples(text);
    const QList<std::pair<const char *, const char *>> expected{
        {"kestrix_checks_running{host=\"db\\\"01\"}", "2"},
        {"kestrix_checks_waiting{host=\"db\\\"01\"}", "7"},
        {"kestrix_store_up{host=\"db\\\"01\"}", "0"},
        {"kestrix_service_start_timestamp_seconds{host=\"db\\\"01\"}", "1765699200.123"},
        {"kestrix_checks_total{host=\"db\\\"01\",result=\"clean\"}", "3"},
        {"kestrix_checks_total{host=\"db\\\"01\",result=\"corrupt\"}", "1"},
        {"kestrix_checks_total{host=\"db\\\"01\",result=\"influx\"}", "0"},
        {"kestrix_checks_total{host=\"db\\\"01\",result=\"error\"}", "2"},
        {"kestrix_checks_total{host=\"db\\\"01\",result=\"incomplete\"}", "5"},
    };
    for (const auto &[sample, value] : expected)
        QVERIFY2(samples.value(QLatin1String(sample)) == QLatin1String(value), sample);
    // Four single figures and five results make nine series. The count fails if a series is
    // written that the list does not name.
    QCOMPARE(samples.values.size(), expected.size());
    QVERIFY(text.contains("# TYPE kestrix_checks_total counter\n"));
}

void TestMetrics::collectorBuildsOffTheLoopAndWritesTheFile()
{
    MetricsStore s;
    s.tasklist(1, QStringLiteral("Nightly"));
    s.task(1, 1, QStringLiteral("/u01/users01.dbf"));
    s.log(1, 1, "2026-12-13 02:00:00.000", "2026-12-13 02:10:00.000", 600000, 2, 5);
    MetricsCollector collector(s.store);
    // The collector is given functions instead of values, so a refresh can work with a new scope
    // and new figures without being set up again.
    collector.setScope([] {
        MetricsScope scope;
        scope.localHost = QStringLiteral("db01");
        scope.now = QDateTime(QDate(2026, 12, 14), QTime(8, 0), Qt::UTC);
        return scope;
    });
    ServiceFigures figures;
    figures.host = QStringLiteral("db01");
    // Captured by reference: changing figures later in the test changes what the collector writes
    // next.
    collector.setServiceFigures([&figures] { return figures; });
    const QString path = s.env.path(QStringLiteral("textfile/kestrix.prom"));
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    collector.setMetricsFile(path);
    // The spies are connected before the first refresh, so no signal can slip by uncounted.
    QSignalSpy built(&collector, &MetricsCollector::built);
    QSignalSpy written(&collector, &MetricsCollector::fileWritten);
    QVERIFY(!collector.hasFigures());

    collector.refresh();
    // Checked before the event loop runs again: refresh() has returned while the build is still
    // going on.
    QVERIFY(collector.isBuilding());
    // Waiting runs the event loop, through which the collector reports back. The file is written
    // after the build, so once it is there the built signal can be checked without waiting.
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, 30000);
    QCOMPARE(built.count(), 1);
    // Both signals carry the problem as text, and an empty text means success.
    QCOMPARE(built.at(0).at(0).toString(), QString());
    QCOMPARE(written.at(0).at(0).toString(), QString());
    QVERIFY(collector.hasFigures());
    QVERIFY(collector.datafileText().contains("kestrix_datafile_bad_blocks{" + file("users01.dbf").toUtf8() + "} 5\n"));
    QFile written1(path);
    QVERIFY(written1.open(QIODevice::ReadOnly));
    const QByteArray text = written1.readAll();
    // The file is the datafiles' text followed directly by the service's, so the two together must
    // still form one valid exposition.
    QCOMPARE(text, collector.datafileText() + collector.serviceText());
    const QString problems = promtoolProblems(text);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    // Only the file is left in its folder: the textfile collector reads every *.prom there.
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList{"kestrix.prom"});

    // A stored run read again; a second request while one is under way is carried out after it.
    s.log(1, 1, "2026-12-14 02:00:00.000", "2026-12-14 02:10:00.000", 600000, 1);
    // Position 0 counts the clean checks. The service's text must show it as 1 once the collector
    // has asked for the figures again.
    figures.stored[0] = 1;
    collector.refresh();
    collector.refresh();
    // One build from before, one for the first request and one for the second, which was made
    // while that build was under way: 3.
    QTRY_COMPARE_WITH_TIMEOUT(built.count(), 3, 30000);
    QVERIFY(!collector.isBuilding());
    QVERIFY(collector.datafileText().contains("kestrix_datafile_bad_blocks{" + file("users01.dbf").toUtf8() + "} 0\n"));
    QVERIFY(collector.serviceText().contains("kestrix_checks_total{host=\"db01\",result=\"clean\"} 1\n"));
    // The last write holds the last build.
    const auto fileText = [&path] {
        // The file is opened anew at each try. If that fails the result is empty and the
        // comparison is simply tried again.
        QFile now(path);
        return now.open(QIODevice::ReadOnly) ? now.readAll() : QByteArray();
    };
    // The third built signal can arrive before its file is written, so the file is polled instead
    // of read once.
    QTRY_COMPARE_WITH_TIMEOUT(fileText(), collector.datafileText() + collector.serviceText(), 30000);
}

// Without its store the file goes on: the figures last read, and what the
// service says of the store, as it hears of the failed read.
void TestMetrics::fileTellsTheStoreIsGone()
{
    MetricsStore s;
    if (s.env.isPostgres())
        QSKIP("a PostgreSQL store cannot be taken away from under an open connection here");
    s.tasklist(1, QStringLiteral("Nightly"));
    s.task(1, 1, QStringLiteral("/u01/users01.dbf"));
    s.log(1, 1, "2026-12-13 02:00:00.000", "2026-12-13 02:10:00.000", 600000, 2, 5);
    MetricsCollector collector(s.store);
    ServiceFigures figures;
    figures.host = QStringLiteral("db01");
    collector.setServiceFigures([&figures] { return figures; });
    collector.setScope([] {
        // Filled by position, so the values depend on the order of the fields in MetricsScope. The
        // current time will do here, as no age is compared.
        return MetricsScope{{}, {}, QStringLiteral("db01"), 86400, QDateTime::currentDateTime()};
    });
    // The service's figures learn of the failed read through this signal. It has to be handled
    // before the service's text for the file is made, or the file would still say the store is up.
    connect(&collector, &MetricsCollector::built, this,
            [&figures](const QString &problem) { figures.storeUp = problem.isEmpty(); });
    const QString path = s.env.path(QStringLiteral("kestrix.prom"));
    collector.setMetricsFile(path);
    QSignalSpy written(&collector, &MetricsCollector::fileWritten);
    collector.refresh();
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, 30000);
    const QByteArray before = collector.datafileText();

    // The connection is still open when its file moves away. The message expected below shows that
    // the build noticed the missing path.
    QVERIFY(QFile::rename(s.env.storePath(), s.env.storePath() + QStringLiteral(".away")));
    // Created after the first build, so it counts the failed one alone, while the older spy on
    // written goes on to 2.
    QSignalSpy built(&collector, &MetricsCollector::built);
    collector.refresh();
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 2, 30000);
    QCOMPARE(built.count(), 1);
    QVERIFY2(built.at(0).at(0).toString().contains(QStringLiteral("does not exist")),
             qPrintable(built.at(0).at(0).toString()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The failed read leaves the datafiles' figures as they were, and the service's text follows
    // them with the store marked as down.
    QVERIFY(text.startsWith(before));
    QVERIFY2(text.contains("kestrix_store_up{host=\"db01\"} 0\n"), text.constData());
    QCOMPARE(collector.datafileText(), before);
}

// A build waiting for a locked store does not hold up the file: each
// interval writes it with what is known.
void TestMetrics::fileIsRewrittenWhileTheStoreIsLocked()
{
    MetricsStore s;
    if (s.env.isPostgres())
        QSKIP("the lock of a SQLite store that keeps readers out");
    s.tasklist(1, QStringLiteral("Nightly"));
    s.task(1, 1, QStringLiteral("/u01/users01.dbf"));
    MetricsCollector collector(s.store);
    collector.setScope([] {
        return MetricsScope{{}, {}, QStringLiteral("db01"), 86400, QDateTime::currentDateTime()};
    });
    ServiceFigures figures;
    collector.setServiceFigures([&figures] { return figures; });
    collector.setMetricsFile(s.env.path(QStringLiteral("kestrix.prom")));
    QSignalSpy built(&collector, &MetricsCollector::built);
    QSignalSpy written(&collector, &MetricsCollector::fileWritten);
    collector.refresh();
    // The first round is finished before the lock is taken, so there are figures to write while
    // the next build waits.
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, 30000);

    QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
    {
        // The block ends the life of the query before the connection is removed; Qt warns of a
        // connection still in use if a query on it survives.
        locker.setDatabaseName(s.env.storePath());
        QVERIFY(locker.open());
        QSqlQuery lock(locker);
        QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        // Longer than the 30 seconds the test waits for the file, so the build is still waiting,
        // not failed, when the checks below are made.
        s.store.setBusyTimeout(60000);
        collector.refresh();
        QVERIFY(collector.isBuilding());
        // Changed while the build waits, so finding it in the file proves that this write asked
        // for the figures anew.
        figures.storeUp = false;
        collector.refresh(); // the next interval, the build still waiting
        QTRY_COMPARE_WITH_TIMEOUT(written.count(), 2, 30000);
        // A second file without a second build: the write did not wait for the store.
        QCOMPARE(built.count(), 1);
        QVERIFY(collector.isBuilding());
        QFile file(s.env.path(QStringLiteral("kestrix.prom")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("kestrix_store_up{host=\"\"} 0\n"));
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
    }
    locker.close();
    // The variable is itself a handle on the connection and must let go of it before
    // removeDatabase().
    locker = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));
    // The waiting build ends, and the one asked meanwhile follows.
    QTRY_COMPARE_WITH_TIMEOUT(built.count(), 3, 60000);
    // Entry 1 is the build that waited. Its empty problem shows that it read the store after the
    // lock was released instead of giving up.
    QCOMPARE(built.at(1).at(0).toString(), QString());
}

// Provides the application object whose event loop the collector tests wait in, without needing a
// display.
QTEST_GUILESS_MAIN(TestMetrics)
#include "test_metrics.moc"
