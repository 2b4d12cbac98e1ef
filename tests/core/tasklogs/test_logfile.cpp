// The periodic log file: which logs it holds, its text and HTML forms, its
// directory, and what happens when it cannot be written.
#include "core/common/datetimetext.h"
#include "core/common/errors.h"
#include "core/common/filewrite.h"
#include "core/schedule/logfile.h"
#include "core/store/sqliterows.h"
#include "core/store/store.h"
#include "core/store/tasklogs.h"
#include "core/store/tasks.h"
#include "support/core/coreenv.h"
#include "support/core/storesql.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTest>
#include <QTimeZone>

#include <algorithm>

namespace {

// The year is fixed at 2026 and the time is local. The expected file names hold only month, day,
// hour and minute, so 14 March 15:30 gives 03141530.
QDateTime at(int month, int day, int hour, int minute, int second = 0, int ms = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute, second, ms));
}

// A file that cannot be opened gives "<missing>" rather than empty bytes, so a test that expects
// an empty file still fails when there is no file at all.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Each text gets its own CR LF, the last one too, and an empty list gives no bytes. Expected
// contents built here therefore always end in a line end, as the log file does.
QByteArray lines(const QStringList &texts)
{
    QByteArray bytes;
    for (const QString &text : texts)
        bytes += text.toUtf8() + "\r\n";
    return bytes;
}

// A store with tasks and logs, and settings for hourly text files into logs/.
class Fixture {
public:
    Fixture()
    {
        // The store is opened before any rows go in. The insert helpers below are given the
        // store's path, not this object.
        store.open(env.storePath());
        QDir(env.programDir()).mkdir(QStringLiteral("logs"));
        settings.logdir = logDir();
        settings.enablelog = true;
        settings.logeveryhour = true;
        // With minute 30, a file due at 15:30 covers 14:30 up to 15:30. Most tests place their
        // logs at 15:00 to fall well inside that.
        settings.logfileminute = 30;
        // Type 1 is the text form. Tests of the HTML forms set 2 for a whole page or 7 for the
        // blocks without a page around them.
        settings.logfiletype = 1;
    }

    QString logDir() const { return env.path(QStringLiteral("logs")); }

    // The task id comes first here and the tasklist id second, while insertTask takes them the
    // other way round. Both are plain ints, so the compiler does not notice a swap.
    void task(int id, int tasklistid, const QString &filename, int blocksize = 8192)
    {
        insertTask(env.storePath(), tasklistid, id, filename, 0, blocksize);
    }

    // Logs carry their times as the store keeps them: local wall-clock text.
    // A run of 1.5 s begun at `begin`.
    void log(int taskid, int tasklistid, const QDateTime &begin, const QByteArray &content = "ok\r\n")
    {
        // The half second shows that times are cut, not rounded: a run begun at 14:40:05 ends at
        // 14:40:06.500 and is shown as 14:40:06.
        insert(taskid, tasklistid, begin, begin.addMSecs(1500), content);
    }
    // A run of an hour stored at `end`.
    void logEndingAt(int taskid, int tasklistid, const QDateTime &end)
    {
        // The start lies a whole hour before the end, so for an hourly file the run often began
        // before the period did. Only its end can then explain why it is in the file.
        insert(taskid, tasklistid, end.addSecs(-3600), end, "ok\r\n");
    }

    // Members are destroyed in reverse order, so declaring env before store keeps the environment
    // alive until the store is gone.
    CoreEnv env;
    Store store;
    SettingsValues settings;

private:
    void insert(int taskid, int tasklistid, const QDateTime &begin, const QDateTime &end, const QByteArray &content)
    {
        // The id is raised before use, so logs are numbered from 1 in the order a test adds them.
        // The last argument is the duration in milliseconds, 1500 for log() and 3600000 for
        // logEndingAt().
        insertTaskLog(env.storePath(), ++m_logId, taskid, tasklistid, content, begin, end, begin.msecsTo(end));
    }

    int m_logId = 0;
};

} // namespace

// Qt Test calls the private slots by name through the meta-object: initTestCase first, then each
// test once for every row of the slot with the same name and _data at its end. A renamed test
// needs its data slot renamed with it.
class TestLogFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void storedTimesAsTheLocaleShowsThem_data();
    void storedTimesAsTheLocaleShowsThem();
    void textBlocks();
    void badBlocksUnderACorruptRun();
    void outputLineEnds_data();
    void outputLineEnds();
    void bothReadsOfTheStoreAgree();
    void htmlBlocks_data();
    void htmlBlocks();
    void controlCharactersAreWrittenOut_data();
    void controlCharactersAreWrittenOut();
    void temporaryNameCannotBePlanted();
    void periodBounds_data();
    void periodBounds();
    void noLogsOrOnlyDeletedTasks_data();
    void noLogsOrOnlyDeletedTasks();
    void clockSetBackLosesNoLog();
    void missingLogDirFallsBackToProgramDir_data();
    void missingLogDirFallsBackToProgramDir();
    void unusableTargetIsAnError_data();
    void unusableTargetIsAnError();
    void nothingWithoutSchedule_data();
    void nothingWithoutSchedule();
};

void TestLogFile::initTestCase()
{
    // Dates such as 14/03/2026 in the expected files depend on the default locale, so it is set
    // here instead of being taken from the machine. A test that changes it must put this one back.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
}

// isTime tells which result to expect: true for the locale's form of the time, false for the
// stored text coming back unchanged.
void TestLogFile::storedTimesAsTheLocaleShowsThem_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("isTime");
    QTest::newRow("en_GB") << "en_GB" << "2026-03-14 15:04:05.120" << true;
    QTest::newRow("en_US afternoon") << "en_US" << "2026-03-14 15:04:05.120" << true;
    QTest::newRow("en_US past midnight") << "en_US" << "2026-03-14 00:04:05.000" << true;
    // The milliseconds must be dropped and not rounded up, which would carry 12:00:59.999 over to
    // 12:01:00.
    QTest::newRow("en_US noon") << "en_US" << "2026-03-14 12:00:59.999" << true;
    QTest::newRow("midnight: the date alone") << "de_DE" << "2026-03-14 00:00:00.000" << true;
    QTest::newRow("ko_KR") << "ko_KR" << "2026-03-14 09:04:05.000" << true;
    QTest::newRow("ja_JP") << "ja_JP" << "2026-03-14 09:04:05.000" << true;
    QTest::newRow("Arabic digits") << "ar_EG" << "2026-03-14 21:04:05.000" << true;
    QTest::newRow("no month 13") << "en_GB" << "2026-13-14 15:04:05.120" << false;
    QTest::newRow("letters") << "en_GB" << "abcd-03-14 15:04:05.120" << false;
    // Sixteen characters, with a full date but no seconds. A valid date at the front is not enough
    // to make the text a time.
    QTest::newRow("short") << "en_GB" << "2026-03-14 15:04" << false;
    QTest::newRow("other separators") << "en_GB" << "2026/03/14 15:04:05.120" << false;
    QTest::newRow("no hour 24") << "en_GB"
                                << "2026-03-14 24:04:05.120" << false;
    QTest::newRow("letters in the time") << "en_US"
                                         << "2026-03-14 1a:04:05.120" << false;
    QTest::newRow("other time separators") << "en_GB"
                                           << "2026-03-14 15.04.05.120" << false;
}

// Times are shown as the locale's own formatter shows them; a stored text that
// is no time is shown as it is. The log file's writer of many times, which
// reads a date once for the times after it, shows each the same.
void TestLogFile::storedTimesAsTheLocaleShowsThem()
{
    QFETCH(QString, locale);
    QFETCH(QString, stored);
    QFETCH(bool, isTime);
    const QLocale shown(locale);
    // storedTimeText and StoredTimeWriter are given no locale, so the row's locale has to be made
    // the default one.
    QLocale::setDefault(shown);
    // A failing QCOMPARE returns from the function at once. The guard restores the British locale
    // on that way out too, since the later tests compare dates in it.
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); });
    QString expected = stored;
    if (isTime) {
        const QDateTime time = fromStoreTime(stored);
        QString format = shown.timeFormat(QLocale::LongFormat);
        // The long time format can end in a time zone, written as a separate word of t letters. It
        // is taken out with the space before it, so "HH:mm:ss t" becomes "HH:mm:ss".
        format.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b")));
        expected = shown.toString(time.date(), QLocale::ShortFormat);
        // Below 00:00:01 the date stands alone. The time is rebuilt from hour, minute and second
        // so that no milliseconds reach the formatter.
        if (time.time() >= QTime(0, 0, 1))
            expected += QLatin1Char(' ') + shown.toString(QTime(time.time().hour(), time.time().minute(),
                                                                time.time().second()), format.trimmed());
    }
    QCOMPARE(storedTimeText(stored), expected);
    // A new writer has no earlier date to reuse, so this checks its first reading of a text.
    StoredTimeWriter writer;
    QCOMPARE(writer.text(stored.toUtf8()).toByteArray(), expected.toUtf8());
    // After another time of the same day.
    StoredTimeWriter afterSameDay;
    // This gives the writer the row's own first ten characters with another time, such as
    // "2026-03-14 10:11:12.000", before the row itself. Where the date is invalid, the writer
    // meets that invalid date twice and must still return the text as it is. The std::min keeps
    // first() within the text's length.
    afterSameDay.text(stored.first(std::min<qsizetype>(stored.size(), 10)).toUtf8() + " 10:11:12.000");
    QCOMPARE(afterSameDay.text(stored.toUtf8()).toByteArray(), expected.toUtf8());
}

// Line by line, CR LF, in UTF-8 (bytes that are no UTF-8 become replacement
// characters); a log of a task of another tasklist that shares the task id is
// its own task's.
void TestLogFile::textBlocks()
{
    Fixture f;
    // Both tasks have id 7 and differ in tasklist, name and block size, so a join on the task id
    // alone would show up in the blocks.
    f.task(7, 1, QStringLiteral("/u01/Prüfung/ωmega.dbf"), 4096);
    f.task(7, 2, QStringLiteral("/u02/other.dbf"));
    // The length is given because the text holds a NUL, at which a plain C string would end. The
    // NUL is dropped in the file, the lone CR ends "line two", and the two LFs leave an empty line
    // before "five".
    f.log(7, 1, at(3, 14, 14, 40, 5), QByteArray("DBVERIFY - Verification starting\r\nline\0 two\rthree\n\nfive\r\n", 57));
    // Empty output gives a block whose dashes follow directly after the end time.
    f.log(7, 2, at(3, 14, 15, 10), "");
    // The lone CR at the very end closes "next" and does not add an empty line after it.
    f.log(7, 2, at(3, 14, 15, 20), "bad \xff byte\r\nnext\r");

    // The 40.120 seconds past the minute must affect neither the name nor the period.
    const std::optional<QString> path = GenerateLogFile(f.store, f.settings, at(3, 14, 15, 30, 40, 120));
    QVERIFY(path);
    QCOMPARE(*path, QDir::toNativeSeparators(QDir(f.logDir()).filePath(QStringLiteral("03141530.txt"))));
    QCOMPARE(readAll(*path), lines({
        "Filename:   /u01/Prüfung/ωmega.dbf",
        "Block size: 4096",
        "Start time: 14/03/2026 14:40:05",
        "End time:   14/03/2026 14:40:06",
        "DBVERIFY - Verification starting",
        "line two",
        "three",
        "",
        "five",
        QString(58, QLatin1Char('-')),
        "Filename:   /u02/other.dbf",
        "Block size: 8192",
        "Start time: 14/03/2026 15:10:00",
        "End time:   14/03/2026 15:10:01",
        QString(58, QLatin1Char('-')),
        "Filename:   /u02/other.dbf",
        "Block size: 8192",
        "Start time: 14/03/2026 15:20:00",
        "End time:   14/03/2026 15:20:01",
        QStringLiteral("bad \uFFFD byte"),
        "next",
        QString(58, QLatin1Char('-')),
    }));
}

// However many lines the output gives them, a corrupt run's blocks follow it as ranges.
void TestLogFile::badBlocksUnderACorruptRun()
{
    Fixture f;
    f.task(1, 1, QStringLiteral("/u01/users01.dbf"));
    QByteArray corrupt = "DBVERIFY - Verification starting : FILE = /u01/users01.dbf\r\n";
    // Pages 500, 501 and 502 are neighbours and must be joined to 500-502, while 17 and 3999 stay
    // single numbers.
    for (const int page : {17, 500, 501, 502, 3999})
        corrupt += "Page " + QByteArray::number(page) + " is marked corrupt\r\n";
    const QByteArray summary = "DBVERIFY - Verification complete\r\nTotal Pages Marked Corrupt   : 5\r\n"
                               "Total Pages Influx           : 0\r\n";
    // The second run reports no corrupt pages and must get no line of bad blocks, not even an
    // empty one.
    const QByteArray clean = "DBVERIFY - Verification starting : FILE = /u01/users01.dbf\r\n"
                             "DBVERIFY - Verification complete\r\nTotal Pages Marked Corrupt   : 0\r\n"
                             "Total Pages Influx           : 0\r\n";
    for (const auto &[minute, content] : {std::pair{0, corrupt + summary}, std::pair{10, clean}}) {
        // These logs are stored by the program's own storeTaskLog instead of the fixture's direct
        // insert.
        TaskLogRecord log{1, 1, content, at(3, 14, 15, minute), at(3, 14, 15, minute, 1), 1000};
        QVERIFY(storeTaskLog(f.store, log));
    }
    const std::optional<QString> path = GenerateLogFile(f.store, f.settings, at(3, 14, 15, 30));
    QVERIFY(path);
    // The output ends in CR LF, so splitting it leaves an empty last part. SkipEmptyParts removes
    // that, or the expected file would have one blank line too many.
    QCOMPARE(readAll(*path),
             lines(QStringList{"Filename:   /u01/users01.dbf", "Block size: 8192", "Start time: 14/03/2026 15:00:00",
                               "End time:   14/03/2026 15:00:01"}
                   + QString::fromLatin1(corrupt + summary).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)
                   + QStringList{"Bad blocks: 17, 500-502, 3999", QString(58, QLatin1Char('-')),
                                 "Filename:   /u01/users01.dbf", "Block size: 8192", "Start time: 14/03/2026 15:10:00",
                                 "End time:   14/03/2026 15:10:01"}
                   + QString::fromLatin1(clean).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)
                   + QStringList{QString(58, QLatin1Char('-'))}));
    // The same store is written again as an HTML page. The ranges must stand inside the pre
    // element, directly under the output's last line.
    f.settings.logfiletype = 2;
    const std::optional<QString> html = GenerateLogFile(f.store, f.settings, at(3, 14, 15, 30));
    QVERIFY(html);
    QVERIFY(readAll(*html).contains("Total Pages Influx           : 0\r\nBad blocks: 17, 500-502, 3999\r\n</pre>"));
}

void TestLogFile::outputLineEnds_data()
{
    // shown lists the lines expected between the end time and the row of dashes, without their
    // line ends.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("shown");
    // Output read sixteen or eight bytes at a time: line ends on and across
    // the boundaries of those, and at the end.
    QTest::newRow("CR LF lines") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
    // The CR is the eighth byte and the LF the ninth. Taken apart they would count as two line
    // ends and give an empty line between "1234567" and "89".
    QTest::newRow("CR LF across eight bytes") << QByteArray("1234567\r\n89\r\n") << QStringList{"1234567", "89"};
    QTest::newRow("lone CR ending eight bytes") << QByteArray("1234567\rx\r\n") << QStringList{"1234567", "x"};
    QTest::newRow("lone LF ending eight bytes") << QByteArray("1234567\nx\r\n") << QStringList{"1234567", "x"};
    // Here the LF is the ninth byte, the first of the next eight, and no CR stands before it.
    QTest::newRow("lone LF beginning eight bytes") << QByteArray("12345678\nx\r\n") << QStringList{"12345678", "x"};
    // The first CR is followed by another CR, so it ends an empty line alone; the second belongs
    // to the LF and ends another. That makes two empty lines, not one or three.
    QTest::newRow("CR CR LF") << QByteArray("\r\r\n") << QStringList{"", ""};
    // LF CR is no pair: the LF ends "a" and the CR ends an empty line.
    QTest::newRow("LF CR") << QByteArray("a\n\r") << QStringList{"a", ""};
    // A last line without a line end still gets CR LF, so the dashes begin on a line of their own.
    QTest::newRow("no line end") << QByteArray("12345678") << QStringList{"12345678"};
    QTest::newRow("a final lone CR") << QByteArray("12345678901234\r") << QStringList{"12345678901234"};
    // The length of 13 counts the NUL. It lies after the first eight bytes and must vanish without
    // splitting "ab".
    QTest::newRow("NUL in the tail") << QByteArray("12345678a\0b\r\n", 13) << QStringList{"12345678ab"};
    // Fifteen digits put the CR in the sixteenth byte and the LF in the seventeenth.
    QTest::newRow("CR LF across sixteen bytes")
        << QByteArray("123456789012345\r\n678\r\n") << QStringList{"123456789012345", "678"};
    QTest::newRow("lone CR ending sixteen bytes")
        << QByteArray("123456789012345\rabcdefghijklmnop\r\n") << QStringList{"123456789012345", "abcdefghijklmnop"};
    QTest::newRow("NUL in sixteen bytes")
        << QByteArray("ab\0cdefghijklmnopq\r\n", 21) << QStringList{"abcdefghijklmnopq"};
    QTest::newRow("not ASCII") << QByteArray("Prüfung der Datei ωmega\r\n") << QStringList{"Prüfung der Datei ωmega"};
    QTest::newRow("no UTF-8") << QByteArray("bad \xff byte in a line\r\n") << QStringList{"bad \uFFFD byte in a line"};
    QTest::newRow("nothing") << QByteArray() << QStringList();
}

// Lines end at CR LF, CR or LF, and each becomes CR LF in the file.
void TestLogFile::outputLineEnds()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, shown);
    Fixture f;
    f.task(1, 1, QStringLiteral("/u01/a.dbf"));
    f.log(1, 1, at(3, 14, 15, 0), content);
    const std::optional<QString> path = GenerateLogFile(f.store, f.settings, at(3, 14, 15, 30));
    QVERIFY(path);
    // All but the shown lines is the same for every row, so a difference here comes from how the
    // output was split.
    QCOMPARE(readAll(*path), lines(QStringList{"Filename:   /u01/a.dbf", "Block size: 8192",
                                               "Start time: 14/03/2026 15:00:00", "End time:   14/03/2026 15:00:01"}
                                   + shown + QStringList{QString(58, QLatin1Char('-'))}));
}

// A SQLite store is read past Qt's SQL layer; whatever the columns hold, the
// file must get the same bytes as through QSqlQuery.
void TestLogFile::bothReadsOfTheStoreAgree()
{
    Fixture f;
    if (f.store.isPostgres())
        QSKIP("a PostgreSQL store is read through Qt alone");
#ifdef KESTRIX_DIRECT_SQLITE
    // Where the direct read is built in, it must be able to prepare a statement on this store
    // before its rows are compared with Qt's.
    QVERIFY(SqliteRows::prepare(f.store, "SELECT 1"));
#endif
    // Values of every storage class, as another program could have written
    // them: text that is no UTF-8 or holds U+FFFF, blobs, numbers, nulls; and
    // a log whose task is gone.
    f.store.execute(
        QStringLiteral("INSERT INTO task (id, tasklistid, filename, blocksize) VALUES "
                       "(1, 1, 'Prüfung ωmega.dbf', 4096), (2, 1, CAST(X'2F75FF30' AS TEXT), NULL), "
                       "(3, 1, CAST(X'EFBFBF' AS TEXT), '12abc'), (4, 1, X'2F7530', 2.6), (5, 1, NULL, 5000000000), "
                       "(6, 1, 77, ' 512')"));
    // The end times are all valid and lie between 15:00:01 and 15:00:07, because they decide
    // whether a log is in the period. The begin times may then be null, a blob, a number or the
    // word 'yesterday'. Log 7 names task 9, which is not in the task table.
    f.store.execute(QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid, content, begintime, endtime) VALUES "
                                   "(1, 1, 1, X'6F6B0D0A', '2026-03-14 15:00:00.000', '2026-03-14 15:00:01.000'), "
                                   "(2, 2, 1, X'FF0D0A', '2026-03-14 15:00:00.000', '2026-03-14 15:00:02.000'), "
                                   "(3, 3, 1, 'text' || char(13, 10), 'yesterday', '2026-03-14 15:00:03.000'), "
                                   "(4, 4, 1, NULL, NULL, '2026-03-14 15:00:04.000'), "
                                   "(5, 5, 1, 42, X'41', '2026-03-14 15:00:05.000'), "
                                   "(6, 6, 1, 1.5, 1, '2026-03-14 15:00:06.000'), "
                                   "(7, 9, 1, X'', '2026-03-14 15:00:00.000', '2026-03-14 15:00:07.000')"));
    const auto read = [&f](bool throughQt) {
        QStringList rows;
        forEachLogBetween(
            f.store, at(3, 14, 14, 30), at(3, 14, 15, 30),
            [&rows](const PeriodLog &log) {
                // Names, times and output are compared as hex. Decoded to text, different invalid
                // bytes could turn into the same replacement character and hide a difference.
                rows << QStringLiteral("%1 %2 %3 %4 %5 %6")
                            .arg(log.hasTask)
                            .arg(QString::fromLatin1(log.filename.toByteArray().toHex()))
                            .arg(log.blocksize)
                            .arg(QString::fromLatin1(log.begintime.toByteArray().toHex()),
                                 QString::fromLatin1(log.endtime.toByteArray().toHex()),
                                 QString::fromLatin1(log.content.toByteArray().toHex()));
            },
            throughQt);
        return rows;
    };
    const QStringList direct = read(false);
    // Without this count two empty lists would agree as well. All seven logs are expected, so the
    // one without a task must also reach the callback.
    QCOMPARE(direct.size(), 7);
    QCOMPARE(direct, read(true));
}

void TestLogFile::htmlBlocks_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("page");
    // Both types write the same blocks. Only the page has html and body tags and a byte order
    // mark.
    QTest::newRow("2: a page") << 2 << true;
    QTest::newRow("7: blocks alone") << 7 << false;
}

// Every value is escaped: a datafile name or output holding markup must not
// change the page. A page says that it is UTF-8 with a byte order mark.
void TestLogFile::htmlBlocks()
{
    QFETCH(int, type);
    QFETCH(bool, page);
    Fixture f;
    f.settings.logfiletype = type;
    f.task(3, 1, QStringLiteral("/u01/Prüfung/a<b>&c.dbf"), 2048);
    // The output holds markup and an ampersand, and the file name above does too, so escaping is
    // checked in both places.
    f.log(3, 1, at(3, 14, 15, 0), "<script>x & y</script>\r\nTotal Pages Examined         : 4\r\n");

    const std::optional<QString> path = GenerateLogFile(f.store, f.settings, at(3, 14, 15, 30));
    QVERIFY(path);
    QVERIFY(path->endsWith(QStringLiteral("03141530.htm")));
    QStringList expected{
        "<table border=\"1\" width=\"100%\">",
        "<tr>",
        "<td width=\"100%\" colspan=\"3\">",
        "Filename:   /u01/Prüfung/a&lt;b&gt;&amp;c.dbf",
        "</td>",
        "</tr>",
        "<tr>",
        "<td width=\"20%\">",
        "Block size: 2048",
        "</td>",
        "<td width=\"40%\">",
        "Start time: 14/03/2026 15:00:00",
        "</td>",
        "<td width=\"40%\">",
        "End time:   14/03/2026 15:00:01",
        "</td>",
        "</tr>",
        "<tr>",
        "<td width=\"100%\" colspan=\"3\">",
        "<pre>",
        "&lt;script&gt;x &amp; y&lt;/script&gt;",
        "Total Pages Examined         : 4",
        "</pre>",
        "</td>",
        "</tr>",
        "</table>",
        "<br>",
    };
    if (page)
        expected = QStringList{"<html><body>"} + expected + QStringList{"</body></html>"};
    // The blocks alone must begin without a byte order mark.
    QCOMPARE(readAll(*path), (page ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + lines(expected));
}

void TestLogFile::controlCharactersAreWrittenOut_data()
{
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("shownName");
    QTest::addColumn<QStringList>("shownLines");
    const QString plain = QStringLiteral("/u01/a.dbf");
    // Read sixteen or eight bytes at a time, or byte by byte: a control
    // character in each kind of output.
    QTest::newRow("escape in CR LF output") << plain << QByteArray("ab\x1b[2Jcdefghijklmnop\r\nq\r\n") << plain
                                            << QStringList{"ab\\x1b[2Jcdefghijklmnop", "q"};
    // The literal is split after \x07 because the following b is a hex digit and would otherwise
    // be read as part of the escape.
    QTest::newRow("escape in LF output") << plain
                                         << QByteArray("a\x1b]0;x\x07"
                                                       "b\n")
                                         << plain << QStringList{"a\\x1b]0;x\\x07b"};
    // The escape is the ninth byte, just after a full group of eight ordinary ones.
    QTest::newRow("escape in the tail") << plain << QByteArray("12345678\x1b\r\n") << plain
                                        << QStringList{"12345678\\x1b"};
    QTest::newRow("tabs kept") << plain << QByteArray("a\tb\r\nc\td\n") << plain << QStringList{"a\tb", "c\td"};
    QTest::newRow("delete, vertical tab, form feed")
        << plain << QByteArray("a\x7f\x0b\x0c\r\n") << plain << QStringList{"a\\x7f\\x0b\\x0c"};
    // The C1 control takes two bytes in UTF-8 and is written as \x9b, while é and the no-break
    // space, also two bytes each, stay as they are. A test for single low bytes would miss the
    // first; one that refused all bytes above 0x7f would spoil the others.
    QTest::newRow("C1 control in UTF-8") << plain
                                         << QByteArray("\xc3\xa9\xc2\x9b"
                                                       "31m\xc2\xa0x\n")
                                         << plain << QStringList{QStringLiteral("\u00e9\\x9b31m\u00a0x")};
    // The invalid byte becomes a replacement character, and the escape right after it must still
    // be written out.
    QTest::newRow("not UTF-8") << plain << QByteArray("\xff\x1b[2J\r\n") << plain
                               << QStringList{QStringLiteral("\uFFFD\\x1b[2J")};
    // In a name even CR and LF are written out, unlike in output. Otherwise this name would add a
    // second line that reads like the "Filename:" line of another block.
    QTest::newRow("name with a line and an escape")
        << QStringLiteral("/u01/a.dbf\r\nFilename:   /u01/b.dbf\x1b[8m") << QByteArray("ok\r\n")
        << QStringLiteral("/u01/a.dbf\\r\\nFilename:   /u01/b.dbf\\x1b[8m") << QStringList{"ok"};
}

// Text from the store or a check's output never acts on the terminal or
// viewer that shows the file, nor adds lines of its own: control characters
// other than line ends and tabs are written out, in text and HTML files.
void TestLogFile::controlCharactersAreWrittenOut()
{
    QFETCH(QString, filename);
    QFETCH(QByteArray, content);
    QFETCH(QString, shownName);
    QFETCH(QStringList, shownLines);
    Fixture f;
    f.task(1, 1, filename);
    f.log(1, 1, at(3, 14, 15, 0), content);
    const std::optional<QString> text = GenerateLogFile(f.store, f.settings, at(3, 14, 15, 30));
    QVERIFY(text);
    // The expected name and lines hold a backslash and the code as ordinary characters: one ESC
    // byte becomes the four characters \x1b.
    QCOMPARE(readAll(*text), lines(QStringList{"Filename:   " + shownName, "Block size: 8192",
                                               "Start time: 14/03/2026 15:00:00", "End time:   14/03/2026 15:00:01"}
                                   + shownLines + QStringList{QString(58, QLatin1Char('-'))}));

    f.settings.logfiletype = 2;
    const std::optional<QString> html = GenerateLogFile(f.store, f.settings, at(3, 14, 15, 30));
    QVERIFY(html);
    const QByteArray page = readAll(*html);
    QVERIFY(page.contains(lines({"Filename:   " + shownName})));
    QVERIFY(page.contains(lines(QStringList{"<pre>"} + shownLines + QStringList{"</pre>"})));
    // The cast matters where char is signed: bytes of UTF-8 characters above 0x7f would be
    // negative and count as below 0x20.
    const auto control = [](char c) { return (uchar(c) < 0x20 && c != '\r' && c != '\n' && c != '\t') || c == 0x7f; };
    QVERIFY(std::none_of(page.cbegin(), page.cend(), control));
}

// The file is written under a name nobody can plant: a link at the name the
// writer used to take, or at a name someone guessed, is never followed.
void TestLogFile::temporaryNameCannotBePlanted()
{
#ifdef Q_OS_UNIX
    Fixture f;
    f.task(1, 1, QStringLiteral("/u01/a.dbf"));
    f.log(1, 1, at(3, 14, 15, 0));
    // Both links point to this file, so anything written through either of them would replace
    // "precious".
    const QString victim = f.env.path(QStringLiteral("victim"));
    QVERIFY(writeFile(victim, "precious"));
    const QString path = QDir(f.logDir()).filePath(QStringLiteral("03141530.txt"));
    // This is the name built from the target path and the process id, here 03141530.txt, the pid
    // and .part.
    QVERIFY(QFile::link(victim, QStringLiteral("%1.%2.part").arg(path).arg(QCoreApplication::applicationPid())));
    QVERIFY(QFile::link(victim, path + QStringLiteral(".guessed.part")));
    // The first name the writer tries is now one that a link already holds, so it has to take
    // another instead of opening it.
    ReplacingFile::setNextNamesForTests({QStringLiteral("guessed")});
    // The chosen names are not tied to this fixture, so they are cleared on every way out of the
    // test.
    const auto forget = qScopeGuard([] { ReplacingFile::setNextNamesForTests({}); });

    QCOMPARE(GenerateLogFile(f.store, f.settings, at(3, 14, 15, 30)), std::optional<QString>(path));
    QCOMPARE(readAll(victim), QByteArray("precious"));
    QVERIFY(readAll(path).startsWith("Filename:   /u01/a.dbf\r\n"));
    // The three entries are the two links and the finished log file. A fourth would be a temporary
    // file left behind.
    QCOMPARE(QDir(f.logDir()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(), 3);
#else
    QSKIP("links are tested on POSIX");
#endif
}

void TestLogFile::periodBounds_data()
{
    QTest::addColumn<bool>("daily");
    QTest::addColumn<QDateTime>("due");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QString>("name");
    QTest::newRow("hourly at 15:30") << false << at(3, 14, 15, 30) << at(3, 14, 14, 30) << "03141530.txt";
    // The seconds of a late tick are cut off, so 15:30:50 gives the same period and name as
    // 15:30:00.
    QTest::newRow("hourly at 15:30, tick 50 s late")
        << false << at(3, 14, 15, 30, 50) << at(3, 14, 14, 30) << "03141530.txt";
    // The period begins on the day before, while the name carries the date of its end.
    QTest::newRow("hourly at 00:30") << false << at(3, 15, 0, 30) << at(3, 14, 23, 30) << "03150030.txt";
    // The period is the 24 hours before the due time. The fixture's minute stays at 30, yet the
    // name and the bounds follow the 02:00 that is passed in.
    QTest::newRow("daily at 02:00") << true << at(3, 15, 2, 0) << at(3, 14, 2, 0) << "03150200.txt";
}

// A file holds the logs stored (runs ended) from its period's start up to, not
// including, its end, whenever they began: a log on a boundary is in exactly
// one file.
void TestLogFile::periodBounds()
{
    QFETCH(bool, daily);
    QFETCH(QDateTime, due);
    QFETCH(QDateTime, start);
    QFETCH(QString, name);
    Fixture f;
    // Exactly one of the two periods is switched on in each row.
    f.settings.logeveryhour = !daily;
    f.settings.logeveryday = daily;
    f.settings.logfilehour = 2;
    f.task(1, 1, QStringLiteral("/u01/a.dbf"));
    const QDateTime end(due.date(), QTime(due.time().hour(), due.time().minute()));
    // For 15:30 these are 14:29:59.999, 14:30:00, 15:29:59.999 and 15:30:00. The first and the
    // last belong to the neighbouring files, the middle two to this one.
    for (const QDateTime &stored : {start.addMSecs(-1), start, end.addMSecs(-1), end})
        f.logEndingAt(1, 1, stored);

    const std::optional<QString> path = GenerateLogFile(f.store, f.settings, due);
    QVERIFY(path);
    QCOMPARE(QFileInfo(*path).fileName(), name);
    QStringList ends;
    for (const QByteArray &line : readAll(*path).split('\n')) {
        // The label with its spaces is 12 characters long, and trimmed() takes off the CR that
        // splitting at LF leaves.
        if (line.startsWith("End time:   "))
            ends << QString::fromUtf8(line.mid(12).trimmed());
    }
    QCOMPARE(ends, (QStringList{dateTimeText(start), dateTimeText(end.addMSecs(-1))}));
}

void TestLogFile::noLogsOrOnlyDeletedTasks_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("deletedTaskLog");
    QTest::addColumn<QStringList>("expected");
    // The text is compared exactly, including the two spaces after "and".
    const QString none = QStringLiteral("There are no logs between '14/03/2026 14:30:00' and  '14/03/2026 15:30:00'");
    QTest::newRow("text, no logs") << 1 << false << QStringList{none};
    QTest::newRow("html, no logs") << 2 << false << QStringList{"<html><body>", none, "</body></html>"};
    // The deleted task's log counts as a log of the period, so the message is not written, but it
    // gets no block either. What remains is an empty file, which must still be there.
    QTest::newRow("text, only a deleted task's log") << 1 << true << QStringList();
    QTest::newRow("html, only a deleted task's log") << 2 << true << QStringList{"<html><body>", "</body></html>"};
}

void TestLogFile::noLogsOrOnlyDeletedTasks()
{
    QFETCH(int, type);
    QFETCH(bool, deletedTaskLog);
    QFETCH(QStringList, expected);
    Fixture f;
    f.settings.logfiletype = type;
    f.task(1, 1, QStringLiteral("/u01/a.dbf"));
    f.log(1, 1, at(3, 14, 13, 0)); // an earlier period's
    // Task 9 is never inserted, which leaves the store as if the task had been deleted after its
    // run.
    if (deletedTaskLog)
        f.log(9, 1, at(3, 14, 15, 0));
    const std::optional<QString> path = GenerateLogFile(f.store, f.settings, at(3, 14, 15, 30));
    QVERIFY(path);
    QCOMPARE(readAll(*path), (type == 2 ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + lines(expected));
}

// The store keeps wall-clock times without their offset. When the clock goes
// back, a log begun in the repeated hour must still reach a file.
void TestLogFile::clockSetBackLosesNoLog()
{
    const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));
    QVERIFY(berlin.isValid());
    // Wall-clock times between 02:00 and 03:00 occur twice on this day, so the moments are given
    // in UTC. 00:10 becomes 02:10 summer time and 01:10 becomes 02:10 winter time.
    const auto fromUtc = [&berlin](int hour, int minute) {
        return QDateTime(QDate(2026, 10, 25), QTime(hour, minute), Qt::UTC).toTimeZone(berlin);
    };
    Fixture f;
    f.task(1, 1, QStringLiteral("/u01/first.dbf"));
    f.task(2, 1, QStringLiteral("/u01/second.dbf"));
    // 02:10 summer time, then the 02:30 file (summer time).
    f.log(1, 1, fromUtc(0, 10));
    // The first file must be written before the second log is added. That log's stored text also
    // reads 02:10 and would fall into this file's period.
    const std::optional<QString> first = GenerateLogFile(f.store, f.settings, fromUtc(0, 30));
    // 02:10 winter time, after the clock went back; the next file is at 03:30.
    f.log(2, 1, fromUtc(1, 10));
    // Two real hours lie between the files. One hour back from 03:30 is 02:30, and the second log
    // is stored as 02:10, so a lower bound taken only from the wall clock would leave it out of
    // both files.
    const std::optional<QString> second = GenerateLogFile(f.store, f.settings, fromUtc(2, 30));
    QVERIFY(first && second);
    QVERIFY(readAll(*first).contains("first.dbf"));
    // Only the presence of the second log is required. Whether this file repeats the first one is
    // left open.
    QVERIFY(readAll(*second).contains("second.dbf"));
}

void TestLogFile::missingLogDirFallsBackToProgramDir_data()
{
    QTest::addColumn<QString>("logdir");
    QTest::newRow("removed") << "removed";
    QTest::newRow("empty") << "";
}

// The file goes to the program's directory, and the setting stays so (the
// Options dialog shows it from then on). No directory is made.
void TestLogFile::missingLogDirFallsBackToProgramDir()
{
    QFETCH(QString, logdir);
    Fixture f;
    f.settings.logdir = logdir.isEmpty() ? QString() : f.env.path(logdir);
    // There are no logs at all here, and a file is written all the same.
    const std::optional<QString> path = GenerateLogFile(f.store, f.settings, at(3, 14, 15, 30));
    QVERIFY(path);
    QCOMPARE(*path, QDir::toNativeSeparators(f.env.path(QStringLiteral("03141530.txt"))));
    QVERIFY(QFile::exists(*path));
    // GenerateLogFile changes the settings it is given, so callers see the new directory
    // afterwards.
    QCOMPARE(f.settings.logdir, QDir::toNativeSeparators(f.env.programDir()));
    if (!logdir.isEmpty())
        QVERIFY(!QFileInfo::exists(f.env.path(logdir)));
}

void TestLogFile::unusableTargetIsAnError_data()
{
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("reason");
    QTest::newRow("logdir is a file") << "file" << "Not a directory";
    QTest::newRow("logdir holds a NUL") << "nul" << "is not a valid name";
    // No fixed system message is expected for this row, only the file's name in the error.
    QTest::newRow("the file's name is a directory") << "directory" << "03141530.txt";
}

// A clear error naming the path and the reason; the setting is kept and the
// program's directory is not written to instead.
void TestLogFile::unusableTargetIsAnError()
{
    QFETCH(QString, problem);
    QFETCH(QString, reason);
    Fixture f;
    if (problem == QLatin1String("file")) {
        f.settings.logdir = f.env.path(QStringLiteral("plain"));
        QVERIFY(writeFile(f.settings.logdir, "x"));
    } else if (problem == QLatin1String("nul")) {
        f.settings.logdir = f.logDir() + QChar(u'\0') + QStringLiteral("x");
    } else {
        // The log directory itself is usable here; only the target name is taken, by a directory
        // that a file cannot replace.
        QVERIFY(QDir(f.logDir()).mkdir(QStringLiteral("03141530.txt")));
    }
    const QString before = f.settings.logdir;
    try {
        GenerateLogFile(f.store, f.settings, at(3, 14, 15, 30));
        QFAIL("no error");
    } catch (const KestrixError &error) {
        // The message is passed on as well, so a failure shows what the error really said.
        QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
        // With a NUL in the path only the reason is checked, not the path.
        if (problem != QLatin1String("nul"))
            QVERIFY2(error.message().contains(QDir::toNativeSeparators(f.settings.logdir)), qPrintable(error.message()));
    }
    QCOMPARE(f.settings.logdir, before);
    QVERIFY(!QFile::exists(f.env.path(QStringLiteral("03141530.txt"))));
    // No file was begun, under its name or another.
    QCOMPARE(QDir(f.logDir()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

void TestLogFile::nothingWithoutSchedule_data()
{
    QTest::addColumn<bool>("enablelog");
    QTest::addColumn<bool>("hourly");
    QTest::newRow("enablelog off") << false << true;
    QTest::newRow("no period chosen") << true << false;
}

void TestLogFile::nothingWithoutSchedule()
{
    QFETCH(bool, enablelog);
    QFETCH(bool, hourly);
    Fixture f;
    f.settings.enablelog = enablelog;
    f.settings.logeveryhour = hourly;
    f.task(1, 1, QStringLiteral("/u01/a.dbf"));
    f.log(1, 1, at(3, 14, 15, 0));
    // Having nothing to do is an empty result, not an error, even though a log of the period is
    // waiting in the store.
    QVERIFY(!GenerateLogFile(f.store, f.settings, at(3, 14, 15, 30)));
    // isEmpty also rules out a temporary file that was begun and left.
    QVERIFY(QDir(f.logDir()).isEmpty());
    QVERIFY(!QFile::exists(f.env.path(QStringLiteral("03141530.txt"))));
}

// No test needs a window, so the program runs with a QCoreApplication. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLogFile)
#include "test_logfile.moc"
