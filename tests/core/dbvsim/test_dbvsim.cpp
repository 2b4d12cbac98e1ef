// Checks the DBVERIFY stand-in and its datafile generator as black boxes,
// the way the front end sees them: command line in, bytes and exit status out.

#include "core/common/verdict.h"

#include <QtTest>

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/types.h>
#endif

namespace {

struct Run
{
    bool finished = false;
    QProcess::ExitStatus status = QProcess::NormalExit;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run runProgram(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    Run r;
    r.finished = p.waitForFinished(60000);
    if (!r.finished) {
        p.kill();
        p.waitForFinished();
    }
    r.status = p.exitStatus();
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
#ifdef Q_OS_WIN
    // Console programs there write CR LF; the expectations below use LF.
    r.out.replace("\r\n", "\n");
    r.err.replace("\r\n", "\n");
#endif
    return r;
}

Run runDbv(const QStringList &args)
{
    return runProgram(QStringLiteral(DBVSIM_PATH), args);
}

// Returns the path of the generated file, or an empty string on failure.
QString generate(const QString &path, const QString &genArgs)
{
    QStringList args{path};
    args += genArgs.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const Run r = runProgram(QStringLiteral(DBVSIM_GEN_PATH), args);
    if (!r.finished || r.status != QProcess::NormalExit || r.exitCode != 0) {
        qWarning() << "generator failed:" << args << r.err;
        return {};
    }
    return path;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// "Total Pages Failing   (Data) : 0" -> {"Total Pages Failing (Data)", 0}
QMap<QString, qint64> summary(const QByteArray &output)
{
    QMap<QString, qint64> result;
    static const QRegularExpression row(
        QStringLiteral("^((?:Total Pages|Highest block SCN)[^:]*?)\\s*: (\\d+)"),
        QRegularExpression::MultilineOption);
    auto it = row.globalMatch(QString::fromLatin1(output));
    while (it.hasNext()) {
        const auto m = it.next();
        result.insert(m.captured(1).simplified(), m.captured(2).toLongLong());
    }
    return result;
}

// The part between the "starting" line and the "complete" line: dots and messages.
QByteArray progressSection(const QByteArray &output)
{
    const int start = output.indexOf("DBVERIFY - Verification starting");
    if (start < 0)
        return {};
    const int from = output.indexOf('\n', start) + 1;
    const int to = output.indexOf("DBVERIFY - Verification complete", from);
    return output.mid(from, to < 0 ? -1 : to - from);
}

} // namespace

class TestDbvsim : public QObject
{
    Q_OBJECT

private slots:
    void verifiesPages_data();
    void verifiesPages();
    void outputLayout_data();
    void outputLayout();
    void parameterSources_data();
    void parameterSources();
    void fatalErrors_data();
    void fatalErrors();
    void blockZero_data();
    void blockZero();
    void misbehaviour_data();
    void misbehaviour();
    void transientPagesReadCorruptOnce();
    void spawnedChildOutlivesVerification();
    void speaksTheLanguageOfNlsLang();
    void generatorRejectsBadArguments_data();
    void generatorRejectsBadArguments();
};

void TestDbvsim::verifiesPages_data()
{
    QTest::addColumn<QString>("genArgs");
    QTest::addColumn<QStringList>("dbvArgs");
    QTest::addColumn<qint64>("examined");
    QTest::addColumn<qint64>("data");
    QTest::addColumn<qint64>("empty");
    QTest::addColumn<QList<qint64>>("corruptPages");
    QTest::addColumn<qint64>("dots");
    QTest::addColumn<qint64>("highestScn");

    using L = QList<qint64>;
    QTest::newRow("clean, feedback 2") << "--pages 10" << QStringList{"feedback=2"}
                                       << 10LL << 10LL << 0LL << L{} << 5LL << 1010LL;
    QTest::newRow("feedback not dividing the page count")
        << "--pages 10" << QStringList{"feedback=3"} << 10LL << 10LL << 0LL << L{} << 3LL << 1010LL;
    QTest::newRow("no feedback") << "--pages 10" << QStringList{} << 10LL << 10LL << 0LL << L{} << 0LL
                                 << 1010LL;
    QTest::newRow("empty and corrupt pages between dots")
        << "--pages 12 --empty 2,5-6 --corrupt 3,11" << QStringList{"feedback=1"} << 12LL << 7LL << 3LL
        << L{3, 11} << 12LL << 1012LL;
    QTest::newRow("start and end exclude corrupt pages")
        << "--pages 20 --corrupt 4,15" << QStringList{"start=5", "end=14"} << 10LL << 10LL << 0LL << L{}
        << 0LL << 1014LL;
    QTest::newRow("single corrupt page") << "--pages 20 --corrupt 7" << QStringList{"START=7", "End=7"}
                                         << 1LL << 0LL << 0LL << L{7} << 0LL << 0LL;
    QTest::newRow("other block size") << "--pages 9 --blocksize 2048 --corrupt 9"
                                      << QStringList{"blocksize=2048", "feedback=4"} << 9LL << 8LL << 0LL
                                      << L{9} << 2LL << 1008LL;
    // Many read chunks, mostly a hole.
    QTest::newRow("sparse tail") << "--pages 4 --size 67108864" << QStringList{} << 8191LL << 4LL << 8187LL << L{}
                                 << 0LL << 1004LL;
    // Offsets past 4 GiB; the leading empty pages are a hole, so nothing big is written or read.
    QTest::newRow("pages beyond 4 GiB")
        << "--pages 655360 --empty 1-655354,655356 --corrupt 655358" << QStringList{"start=655355"} << 6LL << 4LL
        << 1LL << L{655358} << 0LL << 656360LL;
}

void TestDbvsim::verifiesPages()
{
    QFETCH(QString, genArgs);
    QFETCH(QStringList, dbvArgs);
    QFETCH(qint64, examined);
    QFETCH(qint64, data);
    QFETCH(qint64, empty);
    QFETCH(QList<qint64>, corruptPages);
    QFETCH(qint64, dots);
    QFETCH(qint64, highestScn);

    QTemporaryDir dir;
    const QString file = generate(dir.filePath(QStringLiteral("data.dbf")), genArgs);
    QVERIFY(!file.isEmpty());

    const Run r = runDbv(QStringList{"file=" + file} + dbvArgs);
    QVERIFY(r.finished);
    QCOMPARE(r.status, QProcess::NormalExit);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QByteArray());

    const auto s = summary(r.out);
    QCOMPARE(s.value("Total Pages Examined", -1), examined);
    QCOMPARE(s.value("Total Pages Processed (Data)", -1), data);
    QCOMPARE(s.value("Total Pages Empty", -1), empty);
    QCOMPARE(s.value("Total Pages Marked Corrupt", -1), qint64(corruptPages.size()));
    QCOMPARE(s.value("Highest block SCN", -1), highestScn);

    const QByteArray progress = progressSection(r.out);
    QCOMPARE(qint64(progress.count('.')), dots);
    QList<qint64> reported;
    const QList<QByteArray> lines = progress.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line.contains('.')) {
            QVERIFY2(line.count('.') == line.size(), line.constData());  // dots never share a line
            continue;
        }
        if (!line.startsWith("Page "))
            continue;
        const qint64 page = line.split(' ').value(1).toLongLong();
        reported << page;
        const QByteArray dba = QByteArray::number((1LL << 22) | page, 16).rightJustified(8, '0');
        QCOMPARE(lines.value(i + 1), "Corrupt block relative dba: 0x" + dba + " (file 1, block "
                                         + QByteArray::number(page) + ")");
    }
    QCOMPARE(reported, corruptPages);
}

void TestDbvsim::outputLayout_data()
{
    QTest::addColumn<QString>("genArgs");
    QTest::addColumn<QStringList>("dbvArgs");
    QTest::addColumn<QByteArray>("progress");
    QTest::addColumn<QByteArray>("counts");

    QTest::newRow("clean with feedback") << "--pages 10" << QStringList{"feedback=2"}
                                         << QByteArray(".....\n\n") << QByteArray("10 10 0 0 1010");
    QTest::newRow("clean without feedback")
        << "--pages 10" << QStringList{} << QByteArray("\n\n") << QByteArray("10 10 0 0 1010");
    QTest::newRow("corrupt page interrupts dots")
        << "--pages 4 --corrupt 2" << QStringList{"feedback=1"}
        << QByteArray(".\nPage 2 is marked corrupt\n"
                      "Corrupt block relative dba: 0x00400002 (file 1, block 2)\n...\n\n")
        << QByteArray("4 3 0 1 1004");
}

void TestDbvsim::outputLayout()
{
    QFETCH(QString, genArgs);
    QFETCH(QStringList, dbvArgs);
    QFETCH(QByteArray, progress);
    QFETCH(QByteArray, counts);

    QTemporaryDir dir;
    const QString file = generate(dir.filePath(QStringLiteral("layout.dbf")), genArgs);
    QVERIFY(!file.isEmpty());
    const Run r = runDbv(QStringList{"file=" + file} + dbvArgs);
    QVERIFY(r.finished);

    const QList<QByteArray> n = counts.split(' ');
    QByteArray expected = "\nDBVERIFY: Release 8.1.7.0.0 - Production on DATE\n\n"
                          "Synthetic DBVERIFY stand-in for tests and demos.\n\n"
                          "DBVERIFY - Verification starting : FILE = "
        + file.toLocal8Bit() + "\n" + progress + "DBVERIFY - Verification complete\n\n"
        + "Total Pages Examined         : " + n[0] + "\n"
        + "Total Pages Processed (Data) : " + n[1] + "\n"
        + "Total Pages Failing   (Data) : 0\n"
          "Total Pages Processed (Index): 0\n"
          "Total Pages Failing   (Index): 0\n"
          "Total Pages Processed (Other): 0\n"
          "Total Pages Processed (Seg)  : 0\n"
          "Total Pages Failing   (Seg)  : 0\n"
          "Total Pages Empty            : " + n[2] + "\n"
        + "Total Pages Marked Corrupt   : " + n[3] + "\n"
        + "Total Pages Influx           : 0\n"
          "Highest block SCN            : " + n[4] + " (0." + n[4] + ")\n";

    QString actual = QString::fromLocal8Bit(r.out);
    static const QRegularExpression date(
        QStringLiteral("Production on [A-Z][a-z]{2} [A-Z][a-z]{2} \\d\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n"));
    QVERIFY2(actual.contains(date), qPrintable(actual));
    actual.replace(date, QStringLiteral("Production on DATE\n"));
    QCOMPARE(actual, QString::fromLocal8Bit(expected));
}

void TestDbvsim::parameterSources_data()
{
    QTest::addColumn<QString>("name");        // of the datafile
    QTest::addColumn<QByteArray>("parfile");  // %F is the datafile
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<qint64>("examined");
    QTest::addColumn<qint64>("dots");

    QTest::newRow("LF parfile") << "users01.dbf" << QByteArray("file=%F\nfeedback=5\n") << QStringList{} << 10LL << 2LL;
    QTest::newRow("CRLF, blank lines, mixed-case keys")
        << "users01.dbf" << QByteArray("\r\nFILE=%F\r\n\r\nFeedBack=1\r\nEND=4\r\nlogfile=x.log\r\n") << QStringList{}
        << 4LL << 4LL;
    QTest::newRow("no trailing newline") << "users01.dbf" << QByteArray("file=%F\nstart=9") << QStringList{} << 2LL
                                         << 0LL;
    QTest::newRow("several on a line, comments")
        << "users01.dbf" << QByteArray("# nightly\n  file=%F\tfeedback=5 end=10 # all of it\n#end=1\n") << QStringList{}
        << 10LL << 2LL;
    QTest::newRow("quoted path") << "with space.dbf" << QByteArray("file=\"%F\"\nfeedback=10\n") << QStringList{}
                                 << 10LL << 1LL;
    QTest::newRow("quoted path holding parameters")
        << "x y.dbf logfile=out.log #1 end=2" << QByteArray("file=\"%F\" # the datafile\r\nfeedback=10\r\n")
        << QStringList{} << 10LL << 1LL;
    QTest::newRow("single quotes") << "it is.dbf" << QByteArray("file='%F'\n") << QStringList{} << 10LL << 0LL;
    QTest::newRow("command line overrides parfile")
        << "users01.dbf" << QByteArray("file=%F\nend=3\nfeedback=1\n") << QStringList{"END=6"} << 6LL << 6LL;
    QTest::newRow("everything on the command line")
        << "with space.dbf" << QByteArray() << QStringList{"file=%F", "start=2"} << 9LL << 0LL;
}

void TestDbvsim::parameterSources()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, parfile);
    QFETCH(QStringList, args);
    QFETCH(qint64, examined);
    QFETCH(qint64, dots);

    QTemporaryDir dir;
    const QString file = generate(dir.filePath(name), QStringLiteral("--pages 10"));
    QVERIFY(!file.isEmpty());
    args.replaceInStrings(QStringLiteral("%F"), file);
    if (!parfile.isEmpty()) {
        const QString parPath = dir.filePath(QStringLiteral("verify.par"));
        QVERIFY(writeFile(parPath, parfile.replace("%F", file.toLocal8Bit())));
        args.prepend("parfile=" + parPath);
    }

    const Run r = runDbv(args);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains("Verification starting : FILE = " + file.toLocal8Bit() + "\n"), r.out.constData());
    QCOMPARE(summary(r.out).value("Total Pages Examined", -1), examined);
    QCOMPARE(qint64(progressSection(r.out).count('.')), dots);
}

void TestDbvsim::fatalErrors_data()
{
    // %D is a scratch directory holding good.dbf (10 pages), empty.dbf and
    // short.dbf, cut short of the 10 pages its block 0 counts.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("banner");

    QTest::newRow("missing file") << QStringList{"file=%D/missing.dbf"} << "DBV-00100" << true;
    QTest::newRow("no file parameter") << QStringList{"feedback=1"} << "DBV-00100" << true;
    QTest::newRow("directory") << QStringList{"file=%D"} << "DBV-00100" << true;
    QTest::newRow("missing parfile") << QStringList{"parfile=%D/missing.par"} << "DBV-00101" << true;
    QTest::newRow("shorter than block 0 says") << QStringList{"file=%D/short.dbf"} << "DBV-00102" << true;
    QTest::newRow("wrong blocksize") << QStringList{"file=%D/good.dbf", "blocksize=3000"} << "DBV-00103"
                                     << true;
    QTest::newRow("empty file") << QStringList{"file=%D/empty.dbf"} << "DBV-00104" << true;
    QTest::newRow("start beyond file") << QStringList{"file=%D/good.dbf", "start=11"} << "DBV-00105"
                                       << true;
    QTest::newRow("end beyond file") << QStringList{"file=%D/good.dbf", "end=11"} << "DBV-00105" << true;
    QTest::newRow("start after end") << QStringList{"file=%D/good.dbf", "start=5", "end=4"} << "DBV-00106"
                                     << true;
    QTest::newRow("blocksize zero") << QStringList{"file=%D/good.dbf", "blocksize=0"} << "DBV-00107"
                                    << true;
    QTest::newRow("blocksize not a number") << QStringList{"file=%D/good.dbf", "blocksize=8k"}
                                            << "DBV-00107" << true;
    QTest::newRow("start zero") << QStringList{"file=%D/good.dbf", "start=0"} << "DBV-00107" << true;
    QTest::newRow("unknown parameter") << QStringList{"file=%D/good.dbf", "pagesize=2"} << "DBV-00001" << false;
    // A file in ASM is read through an instance, logged in to with USERID.
    QTest::newRow("ASM without USERID") << QStringList{"file=+DATA/ORCL/DATAFILE/users.259.1123456789"} << "DBV-00008"
                                        << true;
    QTest::newRow("USERID without password")
        << QStringList{"file=+DATA/ORCL/DATAFILE/users.259.1123456789", "userid=system"} << "DBV-00112" << true;
    QTest::newRow("USERID of an unknown alias")
        << QStringList{"file=+DATA/ORCL/DATAFILE/users.259.1123456789", "userid=/@NOWHERE"} << "ORA-12154" << true;
    QTest::newRow("not key=value") << QStringList{"file=%D/good.dbf", "verbose"} << "DBV-00001" << false;
    // The parameter files below are written by the test.
    QTest::newRow("unquoted blank in a parfile path") << QStringList{"parfile=%D/split.par"} << "DBV-00001" << false;
    QTest::newRow("quote left open") << QStringList{"parfile=%D/open.par"} << "DBV-00001" << false;
    QTest::newRow("quoted start not a number") << QStringList{"parfile=%D/quoted.par"} << "DBV-00107" << true;
}

void TestDbvsim::fatalErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, code);
    QFETCH(bool, banner);

    QTemporaryDir dir;
    QVERIFY(!generate(dir.filePath("good.dbf"), "--pages 10").isEmpty());
    QVERIFY(!generate(dir.filePath("empty.dbf"), "--pages 0").isEmpty());
    QVERIFY(!generate(dir.filePath("short.dbf"), "--pages 10").isEmpty());
    QVERIFY(QFile::resize(dir.filePath("short.dbf"), 6 * 8192 + 100));
    const QByteArray folder = dir.path().toLocal8Bit();
    QVERIFY(writeFile(dir.filePath("split.par"), "file=" + folder + "/good copy.dbf\n"));
    QVERIFY(writeFile(dir.filePath("open.par"), "file=\"" + folder + "/good.dbf\nfeedback=1\n"));
    QVERIFY(writeFile(dir.filePath("quoted.par"), "file=" + folder + "/good.dbf start=\"1 end=2\"\n"));
    args.replaceInStrings(QStringLiteral("%D"), dir.path());

    const Run r = runDbv(args);
    QVERIFY(r.finished);
    QCOMPARE(r.status, QProcess::NormalExit);
    QCOMPARE(r.exitCode, 1);
    const QString out = QString::fromLocal8Bit(r.out);
    QVERIFY2(out.contains(QRegularExpression("(^|\n)" + code + ": [^\n]+\n$")), qPrintable(out));
    QCOMPARE(out.contains("DBVERIFY: Release"), banner);
    QVERIFY(!out.contains("Verification complete"));
    QVERIFY(!out.contains("Total Pages"));
}

void TestDbvsim::blockZero_data()
{
    QTest::addColumn<QString>("genArgs"); // empty: a file of zeros, with no block 0 of a datafile
    QTest::addColumn<int>("blocksize");
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<QByteArray>("refusal"); // the last line, or empty for a check that completes

    QTest::newRow("little-endian, its block size") << "--pages 6" << 8192 << false << QByteArray();
    QTest::newRow("big-endian, its block size")
        << "--pages 6 --blocksize 16384 --big-endian" << 16384 << true << QByteArray();
    QTest::newRow("8 KB file checked at 16 KB")
        << "--pages 6" << 16384 << false
        << QByteArray("DBV-00103: Specified BLOCKSIZE (16384) differs from actual (8192)");
    QTest::newRow("big-endian 16 KB file checked at 8 KB")
        << "--pages 6 --blocksize 16384 --big-endian" << 8192 << true
        << QByteArray("DBV-00103: Specified BLOCKSIZE (8192) differs from actual (16384)");
    QTest::newRow("no block 0: taken at the size given") << "" << 8192 << false << QByteArray();
}

// Block 0 as Oracle writes it, and the refusal of any other block size with
// dbv's own message and no summary.
void TestDbvsim::blockZero()
{
    QFETCH(QString, genArgs);
    QFETCH(int, blocksize);
    QFETCH(bool, bigEndian);
    QFETCH(QByteArray, refusal);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("users01.dbf"));
    if (genArgs.isEmpty()) {
        QVERIFY(writeFile(file, QByteArray(7 * 8192, '\0')));
    } else {
        QVERIFY(!generate(file, genArgs).isEmpty());
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray block0 = f.read(32);
        QCOMPARE(block0.size(), 32);
        const auto field = [&](int offset) {
            return bigEndian ? qFromBigEndian<quint32>(block0.constData() + offset)
                             : qFromLittleEndian<quint32>(block0.constData() + offset);
        };
        const qint64 fileBlockSize = genArgs.contains("16384") ? 16384 : 8192;
        QCOMPARE(uchar(block0.at(1)), uchar(0xA2));
        QCOMPARE(field(20), quint32(fileBlockSize));
        QCOMPARE(field(24), 6u);
        QCOMPARE(field(28), 0x7A7B7C7Du);
        QCOMPARE(f.size(), (6 + 1) * fileBlockSize);
    }

    const Run r = runDbv({"file=" + file, "blocksize=" + QString::number(blocksize)});
    QVERIFY(r.finished);
    if (refusal.isEmpty()) {
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(summary(r.out).value("Total Pages Examined", -1), 6);
        QCOMPARE(summary(r.out).value(genArgs.isEmpty() ? "Total Pages Empty" : "Total Pages Processed (Data)", -1), 6);
    } else {
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.out.endsWith("\n" + refusal + "\n"), r.out.constData());
        QVERIFY(!r.out.contains("Verification starting"));
        QVERIFY(!r.out.contains("Total Pages"));
    }
}

void TestDbvsim::misbehaviour_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<int>("exitCode");  // ignored after a crash
    QTest::addColumn<QString>("summaryOn");
    QTest::addColumn<QString>("stdoutPattern");  // empty: not checked
    QTest::addColumn<qint64>("dots");            // -1: not checked

    const int normal = QProcess::NormalExit;
    const QString afterBanner = QStringLiteral("demos\\.\n\n");
    const QString starting = QStringLiteral("DBVERIFY - Verification starting");

    QTest::newRow("exit code") << QByteArray("# comment\nexit_code=3\nunknown_key=1\n") << normal << 3
                               << "stdout" << QString() << 10LL;
    QTest::newRow("stderr only") << QByteArray("stderr_only=1\n") << normal << 0 << "stderr" << "^$" << -1LL;
    QTest::newRow("no output") << QByteArray("no_output=1\r\nexit_code=4\r\n") << normal << 4 << "none"
                               << "^$" << -1LL;
    QTest::newRow("crash mid-run") << QByteArray("crash_after=3\n") << int(QProcess::CrashExit) << 0
                                   << "none" << QString() << 3LL;
    QTest::newRow("nul bytes") << QByteArray("nul_bytes=5\n") << normal << 0 << "stdout"
                               << afterBanner + "\\x00{5}" + starting << 10LL;
    QTest::newRow("extra output") << QByteArray("extra_output=hello\nextra_output= two words\n") << normal
                                  << 0 << "stdout" << afterBanner + "hello\n two words\n" + starting << 10LL;
    QTest::newRow("extra chars wrap at 64")
        << QByteArray("extra_chars=130\n") << normal << 0 << "stdout"
        << afterBanner + "(abcdefghij){6}abcd\nefghij(abcdefghij){5}abcdefgh\nij\n" + starting << 10LL;
    QTest::newRow("flood dots") << QByteArray("flood_dots=200000\n") << normal << 0 << "stdout" << QString()
                                << 200010LL;
    QTest::newRow("no dots") << QByteArray("no_dots=1\ndelay_ms_per_page=1\n") << normal << 0 << "stdout"
                             << QString() << 0LL;
}

void TestDbvsim::misbehaviour()
{
    QFETCH(QByteArray, config);
    QFETCH(int, exitStatus);
    QFETCH(int, exitCode);
    QFETCH(QString, summaryOn);
    QFETCH(QString, stdoutPattern);
    QFETCH(qint64, dots);

    QTemporaryDir dir;
    const QString file = generate(dir.filePath(QStringLiteral("data.dbf")), QStringLiteral("--pages 10"));
    QVERIFY(!file.isEmpty());
    QVERIFY(writeFile(file + ".dbvsim", config));

    const Run r = runDbv({"file=" + file, "feedback=1"});
    QVERIFY(r.finished);
    QCOMPARE(int(r.status), exitStatus);
    if (r.status == QProcess::NormalExit)
        QCOMPARE(r.exitCode, exitCode);

    QCOMPARE(summary(r.out).size(), summaryOn == "stdout" ? 12 : 0);
    QCOMPARE(summary(r.err).size(), summaryOn == "stderr" ? 12 : 0);
    if (summaryOn == "none")
        QCOMPARE(r.err, QByteArray());
    if (!stdoutPattern.isEmpty()) {
        const QString out = QString::fromLatin1(r.out);
        QVERIFY2(out.contains(QRegularExpression(stdoutPattern)), qPrintable(out.left(2000)));
    }
    if (dots >= 0)
        QCOMPARE(qint64(progressSection(r.out).count('.')), dots);
}

// A page being written when it is read looks corrupt that once: a check
// of the bad blocks again finds it good.
void TestDbvsim::transientPagesReadCorruptOnce()
{
    QTemporaryDir dir;
    const QString file = generate(dir.filePath(QStringLiteral("data.dbf")), QStringLiteral("--pages 10 --corrupt 9"));
    QVERIFY(!file.isEmpty());
    QVERIFY(writeFile(file + ".dbvsim", "transient_pages=3,7-8\n"));
    const auto corruptPages = [&file](const QStringList &args) {
        const Run r = runDbv(QStringList{"file=" + file} + args);
        QList<qint64> pages;
        for (const QByteArray &line : r.out.split('\n')) {
            if (line.startsWith("Page "))
                pages << line.split(' ').value(1).toLongLong();
        }
        return pages;
    };
    // Each is corrupt to the first check that reads it, and only to that one.
    QCOMPARE(corruptPages({"start=1", "end=5"}), (QList<qint64>{3}));
    QCOMPARE(corruptPages({}), (QList<qint64>{7, 8, 9}));
    QCOMPARE(corruptPages({}), (QList<qint64>{9}));
}

void TestDbvsim::spawnedChildOutlivesVerification()
{
#ifndef Q_OS_UNIX
    QSKIP("checks the child through POSIX signals");
#else
    QTemporaryDir dir;
    const QString file = generate(dir.filePath(QStringLiteral("child.dbf")), QStringLiteral("--pages 2"));
    QVERIFY(!file.isEmpty());
    QVERIFY(writeFile(file + ".dbvsim", "spawn_child=1\n"));

    const Run r = runDbv({"file=" + file});
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0);
    const auto m = QRegularExpression("\nchild pid (\\d+)\n").match(QString::fromLatin1(r.out));
    QVERIFY2(m.hasMatch(), r.out.constData());
    const pid_t child = m.captured(1).toInt();
    QVERIFY(child > 0);
    QCOMPARE(::kill(child, 0), 0);  // still sleeping after its parent finished
    ::kill(child, SIGKILL);
    QCOMPARE(summary(r.out).value("Total Pages Examined"), 2LL);
#endif
}

// Like dbverify, the stand-in prints Simplified Chinese when NLS_LANG asks
// for it (address lines stay English), and Kestrix reads that output alike.
void TestDbvsim::speaksTheLanguageOfNlsLang()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = generate(dir.filePath(QStringLiteral("users01.dbf")), QStringLiteral("--pages 40 --corrupt 7,30"));
    QVERIFY(!file.isEmpty());
    const auto runIn = [&file](const QString &nlsLang) {
        QProcess p;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("NLS_LANG"), nlsLang);
        p.setProcessEnvironment(environment);
        p.start(QStringLiteral(DBVSIM_PATH), {QStringLiteral("file=") + file});
        p.waitForFinished(60000);
        return p.readAllStandardOutput();
    };
    const QByteArray english = runIn(QStringLiteral("AMERICAN_CHINA.AL32UTF8"));
    const QByteArray chinese = runIn(QStringLiteral("SIMPLIFIED CHINESE_CHINA.AL32UTF8"));
    QVERIFY(english.contains("DBVERIFY - Verification complete"));
    // DBVERIFY - 验证完成, 页 7 标记为损坏
    QVERIFY2(chinese.contains("DBVERIFY - \xe9\xaa\x8c\xe8\xaf\x81\xe5\xae\x8c\xe6\x88\x90"), chinese.constData());
    QVERIFY(chinese.contains("\xe9\xa1\xb5 7 \xe6\xa0\x87\xe8\xae\xb0\xe4\xb8\xba\xe6\x8d\x9f\xe5\x9d\x8f\n"
                             "Corrupt block relative dba"));
    QVERIFY(!chinese.contains("Total Pages"));

    const Verdict fromEnglish = Verdict::fromOutput(english);
    const Verdict fromChinese = Verdict::fromOutput(chinese);
    QCOMPARE(fromEnglish.text(), QStringLiteral("2 corrupt pages"));
    QCOMPARE(fromChinese.text(), fromEnglish.text());
    QCOMPARE(fromChinese.pages(), (QList<qint64>{7, 30}));
}

void TestDbvsim::generatorRejectsBadArguments_data()
{
    QTest::addColumn<QString>("args");  // %P is the output path

    QTest::newRow("no path") << "--pages 3";
    QTest::newRow("no page count") << "%P";
    QTest::newRow("page count not a number") << "%P --pages three";
    QTest::newRow("missing option value") << "%P --pages";
    QTest::newRow("unknown option") << "%P --pages 3 --colour red";
    QTest::newRow("two paths") << "%P %P --pages 3";
    QTest::newRow("page out of range") << "%P --pages 3 --corrupt 4";
    QTest::newRow("page zero") << "%P --pages 3 --empty 0";
    QTest::newRow("reversed range") << "%P --pages 9 --empty 5-3";
    QTest::newRow("dangling comma") << "%P --pages 9 --empty 3,";
    QTest::newRow("empty and corrupt overlap") << "%P --pages 9 --empty 2-4 --corrupt 4";
    QTest::newRow("block too small for block 0") << "%P --pages 3 --blocksize 16";
}

void TestDbvsim::generatorRejectsBadArguments()
{
    QFETCH(QString, args);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.dbf"));
    const Run r = runProgram(QStringLiteral(DBVSIM_GEN_PATH),
                             args.replace("%P", path).split(' ', Qt::SkipEmptyParts));
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.startsWith("dbvsim-gen: ") && r.err.contains("usage:"), r.err.constData());
    QVERIFY(!QFile::exists(path));
}

QTEST_GUILESS_MAIN(TestDbvsim)
#include "test_dbvsim.moc"
