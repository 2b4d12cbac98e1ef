// The export file: its record layout, code page, losses on export and the
// reader's refusals.
#include "core/common/errors.h"
#include "core/exchange/exportrecord.h"
#include "support/core/rawrecord.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

using Raw = RawRecord;

QByteArray header()
{
    return Raw().name("Kestrix");
}

QByteArray task(qint32 tasklistid, const QByteArray &name, const QByteArray &filename = "/u01/a.dbf")
{
    return Raw().tasklistid(tasklistid).name(name).filename(filename).integer(256, 8192);
}

// A task record with its start, end, block size and file size.
QByteArray task(qint32 start, qint32 end, qint32 blocksize, qint32 filesize)
{
    return Raw().tasklistid(1).name("A").filename("/u01/a.dbf").integer(248, start).integer(252, end)
        .integer(256, blocksize).integer(260, filesize);
}

QStringList fields(const TExportRec &rec)
{
    return {QString::number(rec.tasklistid), QString::number(rec.id), rec.name, rec.scheduletable,
            rec.description, rec.filename, QString::number(rec.startblock), QString::number(rec.endblock),
            QString::number(rec.blocksize), QString::number(rec.filesize)};
}

ExchangeTask exchangeTask(int id, const QString &filename, qint64 filesize = 8192)
{
    ExchangeTask task;
    task.id = id;
    task.filename = filename;
    task.startblock = 1;
    task.endblock = 0;
    task.blocksize = 8192;
    task.filesize = filesize;
    return task;
}

ExchangeTasklist exchangeTasklist(int id, const QString &name, const QList<ExchangeTask> &tasks,
                                  const QString &description = QStringLiteral("nightly"))
{
    ExchangeTasklist tasklist;
    tasklist.id = id;
    tasklist.name = name;
    tasklist.scheduletable = QStringLiteral("3101");
    tasklist.description = description;
    tasklist.tasks = tasks;
    return tasklist;
}

int taskCount(const QList<ExchangeTasklist> &tasklists)
{
    int count = 0;
    for (const ExchangeTasklist &tasklist : tasklists)
        count += int(tasklist.tasks.size());
    return count;
}

} // namespace

namespace QTest {
template <> char *toString(const ExchangeTasklist &tasklist)
{
    QStringList tasks;
    for (const ExchangeTask &task : tasklist.tasks)
        tasks << QStringLiteral("%1 %2 %3/%4/%5 %6")
                     .arg(task.id)
                     .arg(task.filename)
                     .arg(task.startblock)
                     .arg(task.endblock)
                     .arg(task.blocksize)
                     .arg(task.filesize);
    return qstrdup(QStringLiteral("%1 \"%2\" \"%3\" \"%4\" [%5]")
                       .arg(tasklist.id)
                       .arg(tasklist.name, tasklist.scheduletable, tasklist.description,
                            tasks.join(QStringLiteral("; ")))
                       .toUtf8()
                       .constData());
}
} // namespace QTest

class TestExportRecord : public QObject {
    Q_OBJECT

private slots:
    void headerAlone();
    void recordLayout_data();
    void recordLayout();
    void codePage_data();
    void codePage();
    void everyByteReadsBackTheSame();
    void lossyExport_data();
    void lossyExport();
    void lossesCountValuesAndKeepTheFirstFew();
    void roundTrip();
    void sharedTasklistIdIsRefused();
    void grouping();
    void refused_data();
    void refused();
    void anyBytesGiveAnAnswer();
    void manyRecords();
};

void TestExportRecord::headerAlone()
{
    // Tasklists without tasks are not exported.
    const QByteArray file = writeExportFile({exchangeTasklist(1, QStringLiteral("empty"), {})});
    const QByteArray expected = Raw()
                                    .name("Kestrix")
                                    .text(38, "100")
                                    .text(48, "Faro Software")
                                    .text(148, "2002/4/20");
    QCOMPARE(file, expected);

    const ImportResult result = readExportFile(file);
    QVERIFY(result.ok());
    QVERIFY(result.tasklists.isEmpty());
}

void TestExportRecord::recordLayout_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<bool>("canonical"); // encoding the values gives the bytes back

    QTest::newRow("short texts")
        << QByteArray(Raw()
                          .integer(0, 7)
                          .integer(4, 9)
                          .text(8, "Daily")
                          .text(38, "1611")
                          .text(48, "users")
                          .text(148, "/u01/users01.dbf")
                          .integer(248, 1)
                          .integer(252, 500)
                          .integer(256, 8192)
                          .integer(260, 104857600))
        << QStringList{"7", "9", "Daily", "1611", "users", "/u01/users01.dbf", "1", "500", "8192", "104857600"}
        << true;
    // Each full text runs into the next field; a reader must stop at its width.
    QTest::newRow("every text fills its field")
        << QByteArray(Raw()
                          .text(8, QByteArray(30, 'N'))
                          .text(38, QByteArray(10, 'S'))
                          .text(48, QByteArray(100, 'D'))
                          .text(148, "/" + QByteArray(99, 'p')))
        << QStringList{"0",
                       "0",
                       QString(30, 'N'),
                       QString(10, 'S'),
                       QString(100, 'D'),
                       "/" + QString(99, 'p'),
                       "0",
                       "0",
                       "0",
                       "0"}
        << true;
    QTest::newRow("bytes after the zero are ignored")
        << QByteArray(Raw().text(8, QByteArray("ab\0cd", 5)).text(148, QByteArray("/x\0\x01\n", 5)))
        << QStringList{"0", "0", "ab", "", "", "/x", "0", "0", "0", "0"} << false;
    QTest::newRow("extreme numbers")
        << QByteArray(Raw()
                          .integer(0, -1)
                          .integer(4, std::numeric_limits<qint32>::min())
                          .integer(248, -5)
                          .integer(252, std::numeric_limits<qint32>::max())
                          .integer(256, -8192)
                          .integer(260, -1))
        << QStringList{"-1", "-2147483648", "", "", "", "", "-5", "2147483647", "-8192", "-1"} << true;
    QTest::newRow("byte order") << QByteArray(Raw().integer(0, 0x01020304).integer(260, 0x7F000080))
                                << QStringList{"16909060", "0", "", "", "", "", "0", "0", "0", "2130706560"} << true;
}

void TestExportRecord::recordLayout()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, values);
    QFETCH(bool, canonical);
    const TExportRec rec = TExportRec::decode(bytes);
    QCOMPARE(fields(rec), values);
    const QByteArray encoded = rec.encode();
    QCOMPARE(encoded.size(), ExportRecordSize);
    if (canonical)
        QCOMPARE(encoded, bytes);
    QCOMPARE(fields(TExportRec::decode(encoded)), values);
}

void TestExportRecord::codePage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("replaced");
    QTest::newRow("Latin-1 and euro") << QStringLiteral("é€ü") << QByteArray("\xE9\x80\xFC") << 0;
    QTest::newRow("ends of the high range") << QStringLiteral("‚‰Ÿ") << QByteArray("\x82\x89\x9F") << 0;
    QTest::newRow("check mark") << QStringLiteral("a✓b") << QByteArray("a?b") << 1;
    QTest::newRow("C1 control without a glyph") << QString(QChar(0x80)) << QByteArray("?") << 1;
    QTest::newRow("emoji is one character") << QStringLiteral("x😀") << QByteArray("x?") << 1;
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("?") << 1;
}

void TestExportRecord::codePage()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(int, replaced);
    int count = -1;
    QCOMPARE(toCp1252(text, &count), bytes);
    QCOMPARE(count, replaced);
    if (replaced == 0)
        QCOMPARE(fromCp1252(bytes), text);
}

void TestExportRecord::everyByteReadsBackTheSame()
{
    for (int byte = 1; byte < 256; ++byte) {
        const QByteArray one(1, char(byte));
        int replaced = -1;
        QCOMPARE(toCp1252(fromCp1252(one), &replaced), one);
        QCOMPARE(replaced, 0);
    }
}

void TestExportRecord::lossyExport_data()
{
    QTest::addColumn<ExchangeTasklist>("given");
    QTest::addColumn<ExchangeTasklist>("imported");
    QTest::addColumn<int>("losses");
    QTest::addColumn<QStringList>("example"); // fragments of the one line

    const QString path100 = "/" + QString(99, 'p');
    const ExchangeTasklist full = exchangeTasklist(4, QString(30, 'n'), {exchangeTask(1, path100, 2147483647)},
                                                   QString(100, 'd'));
    QTest::newRow("values that just fit") << full << full << 0 << QStringList();

    const QString path130 = "/" + QString(129, 'p');
    QTest::newRow("130-character path")
        << exchangeTasklist(4, "L", {exchangeTask(1, path130)})
        << exchangeTasklist(4, "L", {exchangeTask(1, path130.left(100))}) << 1
        << QStringList{"Tasklist \"L\"", path130, "path cut to 100 characters"};
    // Every record repeats the tasklist's values; they count once.
    QTest::newRow("31-character name")
        << exchangeTasklist(4, QString(31, 'n'), {exchangeTask(1, "/a"), exchangeTask(2, "/b")})
        << exchangeTasklist(4, QString(30, 'n'), {exchangeTask(1, "/a"), exchangeTask(2, "/b")}) << 1
        << QStringList{QString(31, 'n'), "name cut to 30 characters"};
    QTest::newRow("size above 2^31-1")
        << exchangeTasklist(4, "L", {exchangeTask(1, "/big", 3000000000)})
        << exchangeTasklist(4, "L", {exchangeTask(1, "/big", 2147483647)}) << 1
        << QStringList{"Tasklist \"L\"", "/big", "3000000000", "2147483647"};
    QTest::newRow("character outside the code page")
        << exchangeTasklist(4, "L", {exchangeTask(1, "/data/é€ü✓.dbf")}, QStringLiteral("ok ✓✓"))
        << exchangeTasklist(4, "L", {exchangeTask(1, "/data/é€ü?.dbf")}, "ok ??") << 2
        << QStringList{"description", "2 characters written as \"?\""};
    QTest::newRow("cut and replaced is one value")
        << exchangeTasklist(4, "L", {exchangeTask(1, "/✓" + QString(120, 'p'))})
        << exchangeTasklist(4, "L", {exchangeTask(1, "/?" + QString(98, 'p'))}) << 1
        << QStringList{"cut to 100 characters", "1 character written as \"?\""};
    QTest::newRow("zero character")
        << exchangeTasklist(4, QString::fromUtf16(u"a\0b", 3), {exchangeTask(1, "/a")})
        << exchangeTasklist(4, "a?b", {exchangeTask(1, "/a")}) << 1 << QStringList{"name"};
}

void TestExportRecord::lossyExport()
{
    QFETCH(ExchangeTasklist, given);
    QFETCH(ExchangeTasklist, imported);
    QFETCH(int, losses);
    QFETCH(QStringList, example);

    const ExportLosses found = exportLosses({given});
    QCOMPARE(found.count, losses);
    QCOMPARE(found.examples.size(), losses);
    for (const QString &fragment : example)
        QVERIFY2(found.examples.constFirst().contains(fragment), qPrintable(found.examples.constFirst()));

    const ImportResult result = readExportFile(writeExportFile({given}));
    QVERIFY(result.ok());
    QCOMPARE(result.tasklists, QList<ExchangeTasklist>{imported});
}

void TestExportRecord::lossesCountValuesAndKeepTheFirstFew()
{
    QList<ExchangeTask> tasks;
    for (int id = 7; id >= 1; --id)
        tasks << exchangeTask(id, QStringLiteral("/%1/").arg(id) + QString(120, 'p'));
    const QList<ExchangeTasklist> tasklists{
        exchangeTasklist(9, "late", tasks),
        exchangeTasklist(2, "early", {exchangeTask(1, "/ok", 5000000000)}),
        exchangeTasklist(1, QString(40, 'x'), {}), // not exported, so nothing of it is lost
    };
    const ExportLosses losses = exportLosses(tasklists);
    QCOMPARE(losses.count, 8);
    QCOMPARE(losses.examples.size(), MaxLossExamples);
    // File order: tasklist 2 before 9, tasks by id.
    QVERIFY(losses.examples[0].contains("\"early\""));
    QVERIFY(losses.examples[1].contains("/1/"));
    QVERIFY(losses.examples[4].contains("/4/"));
}

void TestExportRecord::roundTrip()
{
    ExchangeTask odd = exchangeTask(70, QStringLiteral("C:\\oradata\\données\\€.dbf"),
                                    std::numeric_limits<qint32>::max());
    odd.startblock = std::numeric_limits<qint32>::max() - 1;
    odd.endblock = std::numeric_limits<qint32>::max();
    odd.blocksize = 32768;
    ExchangeTasklist unscheduled = exchangeTasklist(12, QStringLiteral("Prüfung"), {exchangeTask(5, "/b")}, "");
    unscheduled.scheduletable = "0000";
    const QList<ExchangeTasklist> given{
        exchangeTasklist(30, "third", {exchangeTask(9, "/z"), odd, exchangeTask(2, "/y")}),
        exchangeTasklist(20, "no tasks", {}),
        unscheduled,
    };
    const QByteArray file = writeExportFile(given);
    QCOMPARE(file.size(), 5 * ExportRecordSize);

    const QList<ExchangeTasklist> expected{
        unscheduled,
        exchangeTasklist(30, "third", {exchangeTask(2, "/y"), exchangeTask(9, "/z"), odd}),
    };
    const ImportResult result = readExportFile(file);
    QVERIFY(result.ok());
    QCOMPARE(result.tasklists, expected);
    QVERIFY(exportLosses(given).isEmpty());
}

void TestExportRecord::sharedTasklistIdIsRefused()
{
    // The reader would take both for one tasklist.
    const QList<ExchangeTasklist> given{exchangeTasklist(3, "a", {exchangeTask(1, "/a")}),
                                        exchangeTasklist(3, "b", {exchangeTask(1, "/b")})};
    QVERIFY_THROWS_EXCEPTION(KestrixError, writeExportFile(given));
}

void TestExportRecord::grouping()
{
    const QByteArray file = header() + task(1, "A", "/a1") + task(1, "renamed", "/a2") + task(2, "B", "/b1") +
                            task(1, "A again", "/a3");
    const ImportResult result = readExportFile(file);
    QVERIFY(result.ok());
    QCOMPARE(result.tasklists.size(), 3);
    // A tasklist takes its values from its first record.
    QCOMPARE(result.tasklists[0].name, "A");
    QCOMPARE(result.tasklists[0].tasks.size(), 2);
    QCOMPARE(result.tasklists[0].tasks[1].filename, "/a2");
    QCOMPARE(result.tasklists[1].name, "B");
    QCOMPARE(result.tasklists[2].name, "A again");
    QCOMPARE(result.tasklists[2].id, 1);
    QCOMPARE(result.tasklists[2].tasks.size(), 1);
}

void TestExportRecord::refused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<ImportError::Kind>("kind");
    QTest::addColumn<int>("record");
    QTest::addColumn<QString>("reason"); // a fragment

    using Kind = ImportError::Kind;
    const QByteArray good = header() + task(1, "A");
    QTest::newRow("empty") << QByteArray() << Kind::Damaged << 1 << "empty";
    QTest::newRow("part of a header") << header().left(100) << Kind::Damaged << 1 << "100 bytes";
    QTest::newRow("truncated last record") << good + task(1, "A").left(263) << Kind::Damaged << 3 << "263 bytes";
    QTest::newRow("one byte too many") << good + "x" << Kind::Damaged << 3 << "1 bytes";
    QTest::newRow("name in lower case") << QByteArray(Raw().name("kestrix")) << Kind::NotAnExportFile << 1
                                        << "\"kestrix\"";
    QTest::newRow("name in upper case") << QByteArray(Raw().name("KESTRIX")) + task(1, "A") << Kind::NotAnExportFile
                                        << 1 << "\"KESTRIX\"";
    QTest::newRow("name with a blank") << QByteArray(Raw().name("Kestrix ")) << Kind::NotAnExportFile << 1 << "name";
    QTest::newRow("header tasklistid 1") << QByteArray(Raw().name("Kestrix").tasklistid(1)) << Kind::NotAnExportFile
                                         << 1 << "tasklistid is 1";
    // A file that is no export file says so, whatever its length.
    QTest::newRow("text file") << QByteArray(300, 'a') << Kind::NotAnExportFile << 1 << "no export file";
    QTest::newRow("line feed in a path") << good + task(2, "B", "/u01/a\nb.dbf") << Kind::Refused << 3 << "\\n";
    QTest::newRow("tab in a path") << good + good.mid(ExportRecordSize) + task(2, "B", "\t/u01") << Kind::Refused
                                   << 4 << "\\t";
    QTest::newRow("control byte ends a full path")
        << good + task(2, "B", "/" + QByteArray(98, 'p') + "\x01") << Kind::Refused << 3 << "\\x01";
    QTest::newRow("double quote in a path")
        << good + task(2, "B", "/u01/a.dbf\" logfile=\"/x") << Kind::Refused << 3 << "holds a double quote";

    // What the Task dialog refuses could never run: the whole file is refused.
    QTest::newRow("block size 0") << good + task(0, 0, 0, 0) << Kind::Refused << 3 << "block size is 0;";
    QTest::newRow("block size not a power of two") << good + task(0, 0, 8000, 0) << Kind::Refused << 3
                                                   << "block size is 8000;";
    QTest::newRow("block size 65536") << good + task(0, 0, 65536, 0) << Kind::Refused << 3 << "block size is 65536;";
    QTest::newRow("negative start block") << good + task(-1, 0, 8192, 0) << Kind::Refused << 3
                                          << "start block is -1;";
    QTest::newRow("negative end block") << good + task(0, -5, 8192, 0) << Kind::Refused << 3 << "end block is -5;";
    QTest::newRow("end block before start block") << good + task(100, 50, 8192, 0) << Kind::Refused << 3
                                                  << "end block 50 lies before the start block 100";
    QTest::newRow("negative file size") << good + task(0, 0, 8192, -8192) << Kind::Refused << 3
                                        << "file size is -8192;";
    QTest::newRow("line feed in a tasklist name") << good + task(2, "B\nC") << Kind::Refused << 3 << "\"B\\nC\"";
    QTest::newRow("tab in a description")
        << good + QByteArray(Raw().tasklistid(2).name("B").text(48, "nightly\tchecks").filename("/b").integer(256, 8192)) << Kind::Refused << 3 << "description";
}

void TestExportRecord::refused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(ImportError::Kind, kind);
    QFETCH(int, record);
    QFETCH(QString, reason);
    const ImportResult result = readExportFile(bytes);
    QVERIFY(!result.ok());
    QVERIFY(result.tasklists.isEmpty());
    QCOMPARE(result.error->kind, kind);
    QCOMPARE(result.error->record, record);
    QVERIFY2(result.error->reason.contains(reason), qPrintable(result.error->reason));
    QVERIFY(result.error->message().startsWith(QStringLiteral("Record %1: ").arg(record)));
}

void TestExportRecord::anyBytesGiveAnAnswer()
{
    QRandomGenerator random(20020420);
    const QByteArray valid = header() + task(1, "A") + task(2, "B");
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes(random.bounded(6 * ExportRecordSize), Qt::Uninitialized);
        for (char &byte : bytes)
            byte = char(random.bounded(256));
        if (round % 4 == 1) { // one changed byte keeps most of the structure
            bytes = valid;
            bytes[random.bounded(int(valid.size()))] = char(random.bounded(256));
        } else if (round % 2) {
            bytes.replace(0, std::min(bytes.size(), valid.size()), valid.left(bytes.size()));
        }

        const ImportResult result = readExportFile(bytes);
        if (result.ok()) {
            QCOMPARE(bytes.size() % ExportRecordSize, 0);
            QCOMPARE(taskCount(result.tasklists), bytes.size() / ExportRecordSize - 1);
        } else {
            QVERIFY(result.tasklists.isEmpty());
            QVERIFY(result.error->record >= 1);
            QVERIFY(result.error->record <= bytes.size() / ExportRecordSize + 1);
        }
    }
}

void TestExportRecord::manyRecords()
{
    // About 10 MB; every record starts a tasklist of its own.
    const int records = 40000;
    QByteArray file = header();
    file.reserve((records + 1) * ExportRecordSize);
    for (int n = 0; n < records; ++n)
        file += task(n % 2, "A");
    const ImportResult result = readExportFile(file);
    QVERIFY(result.ok());
    QCOMPARE(result.tasklists.size(), records);
}

QTEST_GUILESS_MAIN(TestExportRecord)
#include "test_exportrecord.moc"
