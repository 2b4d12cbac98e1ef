// A database of 10,000 datafiles read into its tasklist from the window
// (Refresh Datafiles): how long reading sqlplus's answer and syncing it take
// against parsing the same answer with a bare loop and storing the same rows
// with bare inserts (goal: within 2x of their sum), and the longest the
// window's event loop waits meanwhile (goal: no pause over 16 ms). Prints the
// figures; asserts nothing about time.
#include "core/oracle/datafilesync.h"
#include "core/oracle/sqlplusanswer.h"
#include "core/store/oracledatabases.h"
#include "core/store/store.h"
#include "core/store/tasklists.h"
#include "gui/store/tasklisttreepanel.h"
#include "support/core/benchline.h"
#include "support/gui/testenv.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

namespace {
constexpr int Datafiles = 10'000;
constexpr int Rounds = 3;

// What sqlplus prints for Kestrix's script on a database of count files,
// with the noise around the rows that a real one prints.
QByteArray sqlplusOutput(int count)
{
    QByteArray out = "\nSQL*Plus: Release 19.0.0.0.0 - Production on Mon Dec 14 08:00:00 2026\n"
                     "Version 19.21.0.0.0\n\nConnected.\nSP2-0310: unable to open file \"login.sql\"\n\n"
                     "KXDB|1692376488|BIGDB|PRIMARY|READ WRITE|19.21.0.0.0\n";
    out.reserve(count * 96);
    for (int number = 1; number <= count; ++number) {
        const bool inAsm = number % 3 == 0;
        out += "KXFILE|" + QByteArray::number(number) + '|' + (number % 7 == 0 ? "16384" : "8192") + '|'
               + QByteArray::number(qint64(8192) * (1000 + number % 5000)) + "|USERS||"
               + (inAsm ? "+DATA/BIGDB/DATAFILE/users." + QByteArray::number(number) + ".1123456789"
                        : "/u01/oradata/BIGDB/users" + QByteArray::number(number) + ".dbf")
               + '\n';
    }
    out += "\nDisconnected from Oracle Database 19c Enterprise Edition Release 19.0.0.0.0 - Production\n";
    return out;
}

struct BareFile {
    int number;
    int blockSize;
    qint64 bytes;
    QByteArray name;
};

// The bare loop: the rows of the answer by their first field, nothing checked.
QList<BareFile> bareParse(const QByteArray &output)
{
    QList<BareFile> files;
    for (const QByteArray &line : output.split('\n')) {
        if (!line.startsWith("KXFILE|"))
            continue;
        const QList<QByteArray> fields = line.split('|');
        files << BareFile{fields.at(1).toInt(), fields.at(2).toInt(), fields.at(3).toLongLong(),
                          fields.mid(6).join('|')};
    }
    return files;
}

double bareMs(const Store &store, const QByteArray &output, int tasklistid)
{
    QElapsedTimer timer;
    timer.start();
    const QList<BareFile> files = bareParse(output);
    store.transaction([&] {
        QSqlQuery insert = store.prepare(
            QStringLiteral("INSERT INTO task (id, tasklistid, filename, startblock, endblock, blocksize, filesize, "
                           "filenumber) VALUES (?, ?, ?, 0, 0, ?, ?, ?)"));
        int id = 0;
        for (const BareFile &file : files) {
            insert.bindValue(0, ++id);
            insert.bindValue(1, tasklistid);
            insert.bindValue(2, QString::fromUtf8(file.name));
            insert.bindValue(3, file.blockSize);
            insert.bindValue(4, file.bytes + file.blockSize);
            insert.bindValue(5, file.number);
            Store::exec(insert);
        }
    });
    return timer.nsecsElapsed() / 1e6;
}

struct Pause {
    double totalMs = 0;
    double longestMs = 0;
};

} // namespace

class BenchDatabaseSync : public QObject {
    Q_OBJECT

private slots:
    void readAndSyncWithoutPause();
};

void BenchDatabaseSync::readAndSyncWithoutPause()
{
    TestEnv env;
    const QByteArray output = sqlplusOutput(Datafiles);
    env.oracle = OracleAccess{
        [&output](const OracleDatabaseRow &database) { return readSqlplusAnswer(output, SqlplusEnd{}, database); },
        {},
        {},
        {},
        {}};
    std::unique_ptr<TFrmVeltrane> window = env.startWindow();
    QVERIFY(window);
    auto *tasks = window->findChild<QTreeWidget *>(QStringLiteral("lvtasks"));

    Pause best{1e12, 1e12};
    double bestBare = 1e12;
    for (int round = 0; round < Rounds; ++round) {
        // The same rows stored bare, into a tasklist of their own.
        const int bareList = addTasklist(window->store(), QStringLiteral("bare %1").arg(round), QString()).id;
        bestBare = std::min(bestBare, bareMs(window->store(), output, bareList));

        // A database whose tasklist has no task yet, on screen, read anew.
        OracleDatabaseRow database;
        database.name = QStringLiteral("BIGDB%1").arg(round);
        database.sid = QStringLiteral("BIGDB");
        DatabaseInfo none;
        none.dbid = 1692376488;
        const int tasklistid = addDatabaseTasklist(window->store(), database, none);
        window->tree()->LoadTasklistTree();
        QVERIFY(window->tree()->selectTasklist(tasklistid));
        QCOMPARE(tasks->topLevelItemCount(), 0);

        const qsizetype asked = env.prompt.asked.size();
        Pause pause;
        QEventLoop loop;
        QElapsedTimer sinceTurn;
        QTimer heartbeat;
        heartbeat.setInterval(0);
        connect(&heartbeat, &QTimer::timeout, &loop, [&] {
            pause.longestMs = std::max(pause.longestMs, sinceTurn.nsecsElapsed() / 1e6);
            sinceTurn.restart();
            if (env.prompt.asked.size() > asked && tasks->topLevelItemCount() == Datafiles)
                loop.quit();
        });
        QElapsedTimer total;
        total.start();
        sinceTurn.start();
        window->tree()->AcRefreshDatafilesExecute();
        heartbeat.start();
        loop.exec();
        pause.totalMs = total.nsecsElapsed() / 1e6;
        QCOMPARE(env.prompt.lastText(), QStringLiteral("%1: 10000 datafiles; 10000 new").arg(database.name));
        std::printf("round %d: read and synced in %.0f ms, longest pause %.1f ms; bare %.0f ms\n", round + 1,
                    pause.totalMs, pause.longestMs, bestBare);
        if (pause.totalMs < best.totalMs)
            best.totalMs = pause.totalMs;
        if (pause.longestMs < best.longestMs)
            best.longestMs = pause.longestMs;
    }
    std::printf("%d datafiles: read and synced from the window in %.0f ms, bare parse and inserts %.0f ms\n", Datafiles,
                best.totalMs, bestBare);
    benchLine("database_sync_ratio", best.totalMs / bestBare, 2);
    benchLine("database_sync_pause_ms", best.longestMs, 16);
    window->close();
}

QTEST_MAIN(BenchDatabaseSync)
#include "bench_databasesync.moc"
