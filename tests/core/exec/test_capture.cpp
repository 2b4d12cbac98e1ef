// The capture rule, the parameter file and the run's duration.
#include "core/common/errors.h"
#include "core/common/filewrite.h"
#include "core/exec/capture.h"
#include "core/exec/launchtask.h"
#include "core/exec/parfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

class TestCapture : public QObject {
    Q_OBJECT

private slots:
    void dotRule_data();
    void dotRule();
    void chunkingDoesNotMatter();
    void unknownAfter500Characters_data();
    void unknownAfter500Characters();
    void limitStopsAtTheByteThatPassesIt();
    void parameterFile_data();
    void parameterFile();
    void parameterFilePathLine_data();
    void parameterFilePathLine();
    void parameterFileRefuses_data();
    void parameterFileRefuses();
    void parameterFileIsMadeNew();
    void durationCrossesMidnight();
};

void TestCapture::dotRule_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("progress");
    QTest::newRow("two dots then X") << QByteArray("..X") << QByteArray("..X") << 0;
    QTest::newRow("five dots") << QByteArray(".....") << QByteArray() << 5;
    QTest::newRow("version") << QByteArray("Release 8.1.7.0.0\n") << QByteArray("Release 8.1.7.0.0\n") << 0;
    QTest::newRow("file name") << QByteArray("FILE = users01.dbf\n") << QByteArray("FILE = users01.dbf\n") << 0;
    QTest::newRow("runs split by a line end") << QByteArray("...\n....\n") << QByteArray("\n\n") << 7;
    QTest::newRow("nul bytes") << QByteArray("a\0b\0\0c", 6) << QByteArray("abc") << 0;
    QTest::newRow("short run at the end") << QByteArray("end..") << QByteArray("end..") << 0;
    QTest::newRow("ellipsis is progress") << QByteArray("wait...done") << QByteArray("waitdone") << 3;
}

void TestCapture::dotRule()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, text);
    QFETCH(int, progress);
    OutputCapture capture;
    OutputCapture::Events events;
    QCOMPARE(capture.feed(input.constData(), input.size(), events), input.size());
    capture.finish();
    QCOMPARE(capture.text(), text);
    QCOMPARE(events.progress, progress);
    QVERIFY(!events.unknown);
}

void TestCapture::chunkingDoesNotMatter()
{
    const QByteArray input = QByteArray("Release 8.1.7\n..") + QByteArray(40, '.') + "x.y..z" + QByteArray(700, 'q') +
                             "...." + QByteArray("\0", 1) + "tail..";
    OutputCapture whole;
    OutputCapture::Events wholeEvents;
    whole.feed(input.constData(), input.size(), wholeEvents);
    whole.finish();

    OutputCapture bytewise;
    OutputCapture::Events bytewiseEvents;
    for (const char byte : input)
        bytewise.feed(&byte, 1, bytewiseEvents);
    bytewise.finish();
    QCOMPARE(bytewise.text(), whole.text());
    QCOMPARE(bytewiseEvents.progress, wholeEvents.progress);
    QCOMPARE(bytewiseEvents.progress, 46);
    QVERIFY(!wholeEvents.unknown); // the dots came first
}

void TestCapture::unknownAfter500Characters_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("unknown");
    QTest::newRow("500 characters") << QByteArray(500, 'a') << false;
    QTest::newRow("501 characters") << QByteArray(501, 'a') << true;
    QTest::newRow("dots come first") << QByteArray("...") + QByteArray(900, 'a') << false;
    QTest::newRow("short dot runs do not count as progress") << QByteArray(".a.b..c") + QByteArray(600, 'a') << true;
}

void TestCapture::unknownAfter500Characters()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, unknown);
    OutputCapture capture;
    OutputCapture::Events events;
    capture.feed(input.constData(), input.size(), events);
    QCOMPARE(events.unknown, unknown);
    if (unknown) {
        // Later progress is still reported.
        OutputCapture::Events later;
        capture.feed("....", 4, later);
        QCOMPARE(later.progress, 4);
        QVERIFY(!later.unknown);
    }
}

void TestCapture::limitStopsAtTheByteThatPassesIt()
{
    const QByteArray input = QByteArray(10'240, 'a') + "bcd";
    OutputCapture capture;
    OutputCapture::Events events;
    QCOMPARE(capture.feed(input.constData(), input.size(), events), 10'241);
    QVERIFY(capture.limitHit());
    QCOMPARE(capture.text().size(), 10'241);
    QVERIFY(capture.text().endsWith("ab"));

    OutputCapture exact;
    exact.feed(input.constData(), 10'240, events);
    QVERIFY(!exact.limitHit());
}

void TestCapture::parameterFile_data()
{
    QTest::addColumn<qint64>("filesize");
    QTest::addColumn<int>("blocksize");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<qint64>("blocks");
    QTest::addColumn<QByteArray>("text");
    const QByteArray file = "file=/u01/ORADATA/Users01.dbf\r\n";
    QTest::newRow("whole file") << qint64(104857600) << 8192 << 0 << 0 << qint64(12800)
                                << file + "blocksize=8192\r\nfeedback=128\r\n";
    QTest::newRow("range") << qint64(104857600) << 8192 << 10 << 20 << qint64(11)
                           << file + "start=10\r\nend=20\r\nblocksize=8192\r\nfeedback=1\r\n";
    QTest::newRow("smaller than a block") << qint64(4096) << 8192 << 0 << 0 << qint64(0)
                                          << file + "blocksize=8192\r\nfeedback=1\r\n";
    QTest::newRow("start beyond the end") << qint64(24576) << 8192 << 5 << 0 << qint64(0)
                                          << file + "start=5\r\nblocksize=8192\r\nfeedback=1\r\n";
    QTest::newRow("30 GiB") << qint64(32212254720) << 8192 << 0 << 0 << qint64(3932160)
                            << file + "blocksize=8192\r\nfeedback=39321\r\n";
}

void TestCapture::parameterFile()
{
    QFETCH(qint64, filesize);
    QFETCH(int, blocksize);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(qint64, blocks);
    QFETCH(QByteArray, text);
    TTaskRec task;
    task.filename = QStringLiteral("/u01/ORADATA/Users01.dbf");
    task.filesize = filesize;
    task.blocksize = blocksize;
    task.startblock = start;
    task.endblock = end;
    QCOMPARE(blockCount(task), blocks);
#ifndef Q_OS_WIN
    // Off Windows the path keeps its letter case.
    QCOMPARE(parFileText(task), text);
#endif
}

void TestCapture::parameterFilePathLine_data()
{
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("plain") << "/u01/oradata/ORCL/users01.dbf" << QByteArray("file=/u01/oradata/ORCL/users01.dbf");
    QTest::newRow("every plain character")
        << "~oracle/a-b_c.d+e@f$g:h\\i09" << QByteArray("file=~oracle/a-b_c.d+e@f$g:h\\i09");
    QTest::newRow("ASM") << "+DATA/orcl/datafile/users.259.1093"
                         << QByteArray("file=+DATA/orcl/datafile/users.259.1093");
    QTest::newRow("blank and another parameter")
        << "/u01/x y.dbf logfile=/var/lib/kestrix/kestrix.db"
        << QByteArray("file=\"/u01/x y.dbf logfile=/var/lib/kestrix/kestrix.db\"");
    QTest::newRow("login after the path")
        << "/u01/a.dbf userid=system/manager" << QByteArray("file=\"/u01/a.dbf userid=system/manager\"");
    QTest::newRow("comment sign") << "/u01/#1.dbf" << QByteArray("file=\"/u01/#1.dbf\"");
    QTest::newRow("equals sign alone") << "/u01/a=b.dbf" << QByteArray("file=\"/u01/a=b.dbf\"");
    QTest::newRow("single quote") << "/u01/it's.dbf" << QByteArray("file=\"/u01/it's.dbf\"");
    QTest::newRow("comma and brackets") << "/u01/a,(b).dbf" << QByteArray("file=\"/u01/a,(b).dbf\"");
    QTest::newRow("letter beyond ASCII") << "/u01/donn\u00e9es.dbf"
                                         << QByteArray("file=\"/u01/donn\xc3\xa9"
                                                       "es.dbf\"");
}

// The datafile's line: plain paths as they are, any other between quotes.
void TestCapture::parameterFilePathLine()
{
    QFETCH(QString, filename);
    QFETCH(QByteArray, line);
    TTaskRec task;
    task.filename = filename;
    task.filesize = 8192 * 10;
    task.blocksize = 8192;
#ifndef Q_OS_WIN
    QCOMPARE(parFileText(task), line + "\r\nblocksize=8192\r\nfeedback=1\r\n");
#endif
}

void TestCapture::parameterFileRefuses_data()
{
    QTest::addColumn<QString>("filename");
    QTest::addColumn<int>("blocksize");
    QTest::newRow("block size 0") << "/u01/a.dbf" << 0;
    QTest::newRow("line feed in the path") << "/u01/a.dbf\nlogfile=/etc/x" << 8192;
    QTest::newRow("carriage return in the path") << "/u01/a.dbf\rend=1" << 8192;
    QTest::newRow("double quote in the path") << "/u01/a.dbf\" logfile=\"/etc/x" << 8192;
}

void TestCapture::parameterFileRefuses()
{
    QFETCH(QString, filename);
    QFETCH(int, blocksize);
    TTaskRec task;
    task.filename = filename;
    task.filesize = 1 << 20;
    task.blocksize = blocksize;
    QVERIFY_THROWS_EXCEPTION(KestrixError, parFileText(task));
}

// Nobody who may write the folder can redirect the writing: a link at the
// name a writer used to take (<path>.<pid>.part), at a name someone guessed,
// or in place of the file itself is never followed, and the file written is
// the owner's alone.
void TestCapture::parameterFileIsMadeNew()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QDir folder(dir.path());
    const QString path = folder.filePath(QStringLiteral("tmp.par"));
    const QStringList victims{QStringLiteral("old"), QStringLiteral("guessed"), QStringLiteral("itself")};
    for (const QString &victim : victims) {
        QFile file(folder.filePath(victim));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("precious") == 8);
    }
    const QString oldName = QStringLiteral("tmp.par.%1.part").arg(QCoreApplication::applicationPid());
    QVERIFY(QFile::link(folder.filePath(QStringLiteral("old")), folder.filePath(oldName)));
    QVERIFY(QFile::link(folder.filePath(QStringLiteral("guessed")),
                        folder.filePath(QStringLiteral("tmp.par.guessed.part"))));
    QVERIFY(QFile::link(folder.filePath(QStringLiteral("itself")), path));
    ReplacingFile::setNextNamesForTests({QStringLiteral("guessed")});
    const auto forget = qScopeGuard([] { ReplacingFile::setNextNamesForTests({}); });

    writeParFile(path, "file=/u01/a.dbf\r\n");

    for (const QString &victim : victims) {
        QFile file(folder.filePath(victim));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("precious"));
    }
    QVERIFY(!QFileInfo(path).isSymLink());
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("file=/u01/a.dbf\r\n"));
    struct stat info {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0);
    QCOMPARE(info.st_mode & 0777, 0600u);
    // The planted names are someone else's: left as they were, and nothing of the writer's is left.
    QStringList left = folder.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    QStringList expected =
        victims + QStringList{oldName, QStringLiteral("tmp.par.guessed.part"), QStringLiteral("tmp.par")};
    left.sort();
    expected.sort();
    QCOMPARE(left, expected);
#else
    QSKIP("links are tested on POSIX");
#endif
}

void TestCapture::durationCrossesMidnight()
{
    const QDateTime begin(QDate(2026, 12, 14), QTime(23, 59, 50));
    const QDateTime end(QDate(2026, 12, 15), QTime(0, 0, 10));
    QCOMPARE(runDuration(begin, end), qint64(20000));
}

QTEST_GUILESS_MAIN(TestCapture)
#include "test_capture.moc"
