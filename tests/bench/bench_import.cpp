// Importing a file of 100,000 tasks in 1,000 tasklists through the window,
// beside a bare SQLite bulk insert of the same rows in one transaction, and
// the longest pause of the window's event loop meanwhile. Prints the figures;
// asserts nothing about time.
#include "core/exchange/exchange.h"
#include "core/store/store.h"
#include "support/core/benchline.h"
#include "support/core/storesql.h"
#include "support/gui/dialogs.h"
#include "support/gui/testenv.h"

#include <QAction>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {
constexpr int Tasklists = 1000;
constexpr int TasksPerList = 100;
// Derived, so the counts checked at the end follow when either size above is changed.
constexpr int Tasks = Tasklists * TasksPerList;

// Task ids restart at 1 in each tasklist, so they are unique only within their list. File names
// are unique overall: task 3 of tasklist 12 gets /u2/oradata/db12/data3.dbf. The start and end
// blocks keep the defaults of ExchangeTask.
QList<ExchangeTasklist> sample()
{
    QList<ExchangeTasklist> tasklists;
    for (int l = 0; l < Tasklists; ++l) {
        ExchangeTasklist tasklist;
        tasklist.id = l + 1;
        tasklist.name = QStringLiteral("Tasklist %1").arg(l);
        tasklist.scheduletable = QStringLiteral("0000");
        tasklist.description = QStringLiteral("datafiles of database %1").arg(l);
        for (int t = 0; t < TasksPerList; ++t) {
            ExchangeTask task;
            task.id = t + 1;
            task.filename = QStringLiteral("/u%1/oradata/db%2/data%3.dbf").arg(l % 10).arg(l).arg(t);
            task.blocksize = 8192;
            task.filesize = 104857600;
            tasklist.tasks.append(task);
        }
        tasklists.append(tasklist);
    }
    return tasklists;
}

// The same rows with ready ids, prepared statements, one transaction.
qint64 bareInsertMs(const QString &storePath, const QList<ExchangeTasklist> &tasklists)
{
    const QString name = QStringLiteral("bench-bare");
    // Declared outside the block so that it outlives the connection, whose handle and both queries
    // must be gone before removeDatabase().
    qint64 elapsed = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(storePath);
        if (!db.open())
            qFatal("cannot open %s", qPrintable(storePath));
        QElapsedTimer timer;
        // Started after opening, so the figure covers preparing, inserting and committing but not
        // the connection.
        timer.start();
        // Without this, SQLite would commit each row by itself, and the baseline would measure
        // commits instead of inserts.
        db.transaction();
        QSqlQuery list(db);
        list.prepare(QStringLiteral("INSERT INTO tasklist (id, name, scheduletable, description) VALUES (?, ?, ?, ?)"));
        QSqlQuery task(db);
        task.prepare(QStringLiteral("INSERT INTO task (id, tasklistid, filename, startblock, endblock, blocksize, "
                                    "filesize) VALUES (?, ?, ?, ?, ?, ?, ?)"));
        // One counter serves both tables: the first tasklist gets 1, its tasks 2 to 101, the next
        // tasklist 102. Counting ahead means no id has to be read back after an insert.
        int id = 0;
        for (const ExchangeTasklist &tasklist : tasklists) {
            const int listId = ++id;
            list.bindValue(0, listId);
            list.bindValue(1, tasklist.name);
            list.bindValue(2, tasklist.scheduletable);
            list.bindValue(3, tasklist.description);
            if (!list.exec())
                qFatal("bare insert failed");
            for (const ExchangeTask &t : tasklist.tasks) {
                task.bindValue(0, ++id);
                task.bindValue(1, listId);
                task.bindValue(2, t.filename);
                task.bindValue(3, t.startblock);
                task.bindValue(4, t.endblock);
                task.bindValue(5, t.blocksize);
                task.bindValue(6, t.filesize);
                if (!task.exec())
                    qFatal("bare insert failed");
            }
        }
        // Inside the timed part because much of the writing to disk happens at the commit.
        db.commit();
        elapsed = timer.elapsed();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return elapsed;
}
} // namespace

class BenchImport : public QObject {
    Q_OBJECT

private slots:
    void hundredThousandTasks();
};

void BenchImport::hundredThousandTasks()
{
    TestEnv env;
    const QList<ExchangeTasklist> tasklists = sample();
    const QString file = env.path(QStringLiteral("big.vfl"));
    // Checked at once, as the core import and the window both read this file.
    QVERIFY(writeFile(file, writeExportFile(tasklists)));

    const QString bareStore = env.path(QStringLiteral("bare.db"));
    // Each of the three ways of importing gets its own store, so none pays for rows another has
    // written. makeStore() supplies the tables the bare insert expects.
    makeStore(bareStore);
    const qint64 bareMs = bareInsertMs(bareStore, tasklists);

    // The core import alone, into a store of its own.
    qint64 coreMs = 0;
    {
        const QString coreStore = env.path(QStringLiteral("core.db"));
        makeStore(coreStore);
        Store store;
        store.open(coreStore);
        QElapsedTimer timer;
        timer.start();
        const ImportResult read = loadExportFile(file);
        QVERIFY(read.ok());
        std::printf("reading and checking the file: %lld ms\n", timer.elapsed());
        // The timer keeps running from before the file was read, so the core figure includes
        // reading and checking. The bare insert works from the list in memory and has no such
        // share.
        const ImportOutcome outcome = importTasklists(store, read.tasklists);
        coreMs = timer.elapsed();
        QCOMPARE(outcome.tasks, Tasks);
    }

    // Through the window, with a 1 ms timer in its thread to see the pauses.
    auto window = env.startWindow();
    // Queued before the action is triggered, because the import asks for its file while trigger()
    // is running and nobody is there to answer.
    env.prompt.fileNames.enqueue({file});
    qint64 longestPause = 0;
    int ticks = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // restart() returns the time since the last tick and begins the next gap in one step, so
        // no time is lost between the two.
        longestPause = std::max(longestPause, sinceTick.restart());
        ++ticks;
    });
    QElapsedTimer timer;
    timer.start();
    // Started just before the ticker, so that the first gap does not include the setting up.
    sinceTick.start();
    ticker.start();
    // The time is read as soon as trigger() returns, so the figure covers what the import does
    // within this call. Ticks can arrive during it only when the import lets the event loop run.
    child<QAction>(window.get(), "Import1")->trigger();
    const qint64 windowMs = timer.elapsed();
    // The pause after the last progress step ends with the next tick.
    const int ticksSoFar = ticks;
    // QTRY_VERIFY serves the event loop while it waits; a plain QVERIFY would fail, since no tick
    // could arrive.
    QTRY_VERIFY(ticks > ticksSoFar);
    ticker.stop();

    // Read from the store file instead of the window, so it proves that the rows were really
    // written.
    QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM task")), Tasks);
    // A question put to the user would mean the import took another path than the plain one
    // measured here.
    QVERIFY(env.prompt.asked.isEmpty());
    // The clock counts whole milliseconds and can give 0 for a very fast insert; the ratios then
    // print as 0 in place of a division by zero.
    std::printf("import of %d tasks in %d tasklists: bare SQLite insert %lld ms, core import %lld ms (%.2fx), "
                "import through the window %lld ms (%.2fx), longest event-loop pause %lld ms\n",
                Tasks, Tasklists, bareMs, coreMs, bareMs > 0 ? double(coreMs) / double(bareMs) : 0.0, windowMs,
                bareMs > 0 ? double(windowMs) / double(bareMs) : 0.0, longestPause);
    benchLine("import_window_ratio", bareMs > 0 ? double(windowMs) / double(bareMs) : 0.0, 1.5);
    benchLine("import_pause_ms", double(longestPause), 16);
}

QTEST_MAIN(BenchImport)
#include "bench_import.moc"
