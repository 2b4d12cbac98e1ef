// Writes a large store for benchmarks: tasklists, tasks and logs in the
// numbers asked for, with outputs and verdicts shaped like real runs, plus one
// tasklist of many tasks and one task of many logs for the lists; with
// BADLOGS, that many of the logs (evenly spread) found BLOCKS bad blocks each.
//   kestrix-mkbigstore SCHEMA STORE TASKLISTS TASKS LOGS [LISTTASKS TASKLOGS [BADLOGS BLOCKS]]
#include "core/store/storeinit.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTextStream>
#include <QVariant>

#include <algorithm>

namespace {

const QByteArray CleanOutput =
    "\r\nDBVERIFY: Release 19.0.0.0.0 - Production\r\n\r\n"
    "DBVERIFY - Verification starting : FILE = /u02/oradata/users01.dbf\r\n\r\n\r\n"
    "DBVERIFY - Verification complete\r\n\r\n"
    "Total Pages Examined         : 12800\r\nTotal Pages Processed (Data) : 11906\r\n"
    "Total Pages Failing   (Data) : 0\r\nTotal Pages Processed (Index): 512\r\n"
    "Total Pages Failing   (Index): 0\r\nTotal Pages Empty            : 382\r\n"
    "Total Pages Marked Corrupt   : 0\r\nTotal Pages Influx           : 0\r\n";

bool exec(QSqlQuery &query, const QString &sql = {})
{
    if (sql.isEmpty() ? query.exec() : query.exec(sql))
        return true;
    QTextStream(stderr) << "kestrix-mkbigstore: " << query.lastError().text() << "\n";
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6 && args.size() != 8 && args.size() != 10) {
        QTextStream(stderr)
            << "usage: kestrix-mkbigstore SCHEMA STORE TASKLISTS TASKS LOGS [LISTTASKS TASKLOGS [BADLOGS BLOCKS]]\n";
        return 2;
    }
    const int tasklists = args.at(3).toInt();
    const int tasks = args.at(4).toInt();
    const int logs = args.at(5).toInt();
    const int listTasks = args.size() >= 8 ? args.at(6).toInt() : 0;
    const int taskLogs = args.size() >= 8 ? args.at(7).toInt() : 0;
    const int badLogs = args.size() == 10 ? args.at(8).toInt() : 0;
    const int badBlocks = args.size() == 10 ? args.at(9).toInt() : 0;
    QString reason;
    if (createStoreFromSchema(args.at(1), args.at(2), &reason) != StoreInitResult::Created) {
        QTextStream(stderr) << "kestrix-mkbigstore: " << (reason.isEmpty() ? QStringLiteral("the store exists") : reason)
                            << "\n";
        return 1;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("big"));
        db.setDatabaseName(args.at(2));
        if (!db.open())
            return 1;
        QSqlQuery query(db);
        if (!exec(query, QStringLiteral("PRAGMA journal_mode=OFF")) || !exec(query, QStringLiteral("PRAGMA synchronous=OFF"))
            || !db.transaction())
            return 1;
        QSqlQuery tasklist(db);
        tasklist.prepare(QStringLiteral("INSERT INTO tasklist (id, name, scheduletable, description) VALUES (?,?,?,?)"));
        for (int id = 1; id <= tasklists + (listTasks > 0 ? 1 : 0); ++id) {
            tasklist.addBindValue(id);
            tasklist.addBindValue(id > tasklists ? QStringLiteral("Many tasks") : QStringLiteral("Tasklist %1").arg(id));
            tasklist.addBindValue(id % 10 == 0 ? QStringLiteral("1611") : QStringLiteral("0000"));
            tasklist.addBindValue(QStringLiteral("Generated for benchmarks"));
            if (!exec(tasklist))
                return 1;
        }
        QSqlQuery task(db);
        task.prepare(QStringLiteral("INSERT INTO task (id, tasklistid, filename, startblock, endblock, blocksize, filesize) "
                                    "VALUES (?,?,?,0,0,8192,104857600)"));
        auto addTask = [&task](int id, int tasklistid) {
            task.addBindValue(id);
            task.addBindValue(tasklistid);
            task.addBindValue(QStringLiteral("/u%1/oradata/file%2.dbf").arg(tasklistid % 10).arg(id));
            return exec(task);
        };
        for (int id = 1; id <= tasks; ++id) {
            if (!addTask(id, 1 + (id - 1) % std::max(1, tasklists)))
                return 1;
        }
        for (int id = 1; id <= listTasks; ++id) {
            if (!addTask(id, tasklists + 1))
                return 1;
        }
        QSqlQuery log(db);
        log.prepare(QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid, content, begintime, endtime, duration, "
                                   "verdict, badpages, verdictdetail) VALUES (?,?,?,?,?,?,?,?,?,?)"));
        const QDateTime first(QDate(2025, 12, 14), QTime(0, 0));
        // A bad log's blocks: mostly the same ones of its task each time, a
        // few moving on, with their page and address lines as dbv prints them.
        const qsizetype summaryAt = CleanOutput.indexOf("DBVERIFY - Verification complete");
        auto badOutput = [&](int taskid, int n, QString *detail) {
            QByteArray out = CleanOutput.left(summaryAt);
            QStringList first;
            for (int i = 0; i < badBlocks; ++i) {
                const qint64 block = 100 + (taskid % 50) * 20 + i * 13 + (i % 10 == 0 ? n % 7 : 0);
                const QByteArray number = QByteArray::number(block);
                out += "Page " + number + " is marked corrupt\r\nCorrupt block relative dba: 0x"
                       + QByteArray::number((4LL << 22) | block, 16).rightJustified(8, '0') + " (file 4, block "
                       + number + ")\r\n";
                if (i < 5)
                    first << QString::number(block);
            }
            *detail = first.join(QLatin1Char(','));
            return out
                   + CleanOutput.mid(summaryAt).replace("Marked Corrupt   : 0",
                                                        "Marked Corrupt   : " + QByteArray::number(badBlocks));
        };
        const int badEvery = badLogs > 0 ? std::max(1, logs / badLogs) : 0;
        auto addLog = [&](int id, int taskid, int tasklistid, qint64 minute) {
            const QDateTime begin = first.addSecs(minute * 60 / 2);
            const bool bad = badEvery > 0 && id <= logs && id % badEvery == 0;
            const bool corrupt = bad || (badEvery == 0 && id % 997 == 0);
            QString detail = QStringLiteral("17");
            const QByteArray output = bad       ? badOutput(taskid, id, &detail)
                                      : corrupt ? CleanOutput + "Page 17 is marked corrupt\r\n"
                                                : CleanOutput;
            log.addBindValue(id % 86'400'000);
            log.addBindValue(taskid);
            log.addBindValue(tasklistid);
            log.addBindValue(output);
            log.addBindValue(begin.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
            log.addBindValue(begin.addSecs(42).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
            log.addBindValue(42000);
            log.addBindValue(corrupt ? 2 : 1);
            log.addBindValue(bad ? badBlocks : corrupt ? 1 : 0);
            log.addBindValue(corrupt ? QVariant(detail) : QVariant());
            return exec(log);
        };
        for (int n = 1; n <= logs; ++n) {
            const int taskid = 1 + (n - 1) % std::max(1, tasks);
            if (!addLog(n, taskid, 1 + (taskid - 1) % std::max(1, tasklists), n))
                return 1;
        }
        for (int n = 1; n <= taskLogs; ++n) {
            if (!addLog(logs + n, 1, tasklists + 1, n))
                return 1;
        }
        if (!db.commit())
            return 1;
    }
    QSqlDatabase::removeDatabase(QStringLiteral("big"));
    return 0;
}
