// 10,000 logs that waited in the outbox delivered to the store, beside bare
// inserts of the same rows in commits of the same size. The delivery reads
// them from the outbox, looks for each delivery id in the store, finds an id
// for each log and takes them out of the outbox, commit by commit. Prints the
// figures; asserts only that every log arrived once.
#include "core/common/datetimetext.h"
#include "core/exec/runlogwriter.h"
#include "core/outbox/outbox.h"
#include "core/store/store.h"
#include "core/store/tasklogs.h"
#include "support/core/benchline.h"
#include "support/core/coreenv.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Logs = 10'000;
constexpr int Tasks = 100;
constexpr int Rounds = 3;
// As many as a delivery stores in one commit.
constexpr int PerCommit = 100;

// Output shaped like a check's that found a corrupt page now and then.
QByteArray checkOutput(int log)
{
    QByteArray text = "DBVERIFY: Release 19.0.0.0.0 - Production\r\n\r\n"
                      "DBVERIFY - Verification starting : FILE = /u01/oradata/file"
                      + QByteArray::number(log % Tasks) + ".dbf\r\n";
    if (log % 50 == 0)
        text += "Page 17 is marked corrupt\r\nCorrupt block relative dba: 0x00400011 (file 4, block 17)\r\n";
    text += "\r\nDBVERIFY - Verification complete\r\n\r\n";
    for (const char *label :
         {"Total Pages Examined         : 4000", "Total Pages Processed (Data) : 2210",
          "Total Pages Failing   (Data) : 0", "Total Pages Processed (Index): 880", "Total Pages Failing   (Index): 0",
          "Total Pages Processed (Other): 610", "Total Pages Processed (Seg)  : 0", "Total Pages Failing   (Seg)  : 0",
          "Total Pages Empty            : 300", "Highest block SCN            : 1438802 (0.1438802)"})
        text += QByteArray(label) + "\r\n";
    text += log % 50 == 0 ? "Total Pages Marked Corrupt   : 1\r\n" : "Total Pages Marked Corrupt   : 0\r\n";
    return text;
}

QList<TaskLogRecord> waitingLogs(int round)
{
    const QDateTime first = QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addDays(round);
    QList<TaskLogRecord> logs;
    for (int i = 0; i < Logs; ++i) {
        const QDateTime begin = first.addSecs(i * 7);
        logs << TaskLogRecord{i % Tasks + 1, 1, checkOutput(i), begin, begin.addSecs(5), 5000};
    }
    return logs;
}

void addTasks(const Store &store)
{
    store.transaction([&] {
        store.execute(QStringLiteral("INSERT INTO tasklist (id, name, scheduletable) VALUES (1, 'Nightly', '0000')"));
        for (int task = 1; task <= Tasks; ++task)
            store.execute(QStringLiteral("INSERT INTO task (id, tasklistid, filename, startblock, endblock, blocksize, "
                                         "filesize) VALUES (%1, 1, '/u01/oradata/file%1.dbf', 0, 0, 8192, 0)")
                              .arg(task));
    });
}

qint64 bareInserts(const Store &store, const QList<TaskLogRecord> &logs, int firstId)
{
    QList<Verdict> verdicts;
    for (const TaskLogRecord &log : logs)
        verdicts << Verdict::fromOutput(log.content);
    QElapsedTimer timer;
    timer.start();
    for (int from = 0; from < logs.size(); from += PerCommit) {
        store.transaction([&] {
            QSqlQuery insert = store.prepare(
                QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid, content, begintime, endtime, duration, "
                               "verdict, badpages, verdictdetail) VALUES (?,?,?,?,?,?,?,?,?,?)"));
            for (int i = from; i < std::min<int>(from + PerCommit, int(logs.size())); ++i) {
                const TaskLogRecord &log = logs.at(i);
                for (const QVariant &value :
                     {QVariant(firstId + i), QVariant(log.taskid), QVariant(log.tasklistid), QVariant(log.content),
                      QVariant(toStoreTime(log.begintime)), QVariant(toStoreTime(log.endtime)), QVariant(log.duration),
                      QVariant(verdicts.at(i).storedCode()), QVariant(verdicts.at(i).storedBadPages()),
                      QVariant(verdicts.at(i).storedDetail())})
                    insert.addBindValue(value);
                Store::exec(insert);
            }
        });
    }
    return timer.nsecsElapsed() / 1000;
}

qint64 delivery(const Store &store, const QString &outboxPath, const QList<TaskLogRecord> &logs)
{
    const QString key = Outbox::storeKey(store.path());
    {
        Outbox box(outboxPath);
        box.open();
        for (const TaskLogRecord &log : logs)
            box.addLog(key, log, QString(), Outbox::newDeliveryId());
    }
    RunLogWriter writer;
    RunLogWriter::Job job;
    job.kind = RunLogWriter::Job::Kind::Deliver;
    job.address = store.path();
    job.busyTimeoutMs = store.busyTimeout();
    job.outbox = outboxPath;
    job.storeKey = key;
    int delivered = 0;
    QString failure;
    QObject::connect(&writer, &RunLogWriter::done, [&](const RunLogWriter::Result &result) {
        delivered = result.delivered;
        failure = result.failure;
    });
    QElapsedTimer timer;
    timer.start();
    writer.submit({job});
    writer.finish();
    const qint64 us = timer.nsecsElapsed() / 1000;
    if (delivered != logs.size() || !failure.isEmpty())
        qFatal("delivered %d of %d: %s", delivered, int(logs.size()), qPrintable(failure));
    return us;
}

} // namespace

class BenchOutbox : public QObject {
    Q_OBJECT

private slots:
    void delivery();
};

void BenchOutbox::delivery()
{
    CoreEnv env;
    const QString barePath = env.path(QStringLiteral("bare.db"));
    makeStore(barePath);
    Store bare;
    bare.open(barePath);
    Store delivered;
    delivered.open(env.storePath());
    addTasks(bare);
    addTasks(delivered);
    const QString outbox = env.path(QStringLiteral("outbox.db"));

    QList<qint64> bareUs;
    QList<qint64> deliveryUs;
    for (int round = 0; round < Rounds; ++round) {
        const QList<TaskLogRecord> logs = waitingLogs(round);
        bareUs << bareInserts(bare, logs, round * Logs);
        deliveryUs << ::delivery(delivered, outbox, logs);
    }
    QSqlQuery count = delivered.prepare(QStringLiteral("SELECT count(*), count(DISTINCT deliveryid) FROM tasklog"));
    Store::exec(count);
    QVERIFY(count.next());
    QCOMPARE(count.value(0).toInt(), Rounds * Logs);
    QCOMPARE(count.value(1).toInt(), Rounds * Logs);

    const qint64 bareBest = *std::min_element(bareUs.cbegin(), bareUs.cend());
    const qint64 deliveryBest = *std::min_element(deliveryUs.cbegin(), deliveryUs.cend());
    std::printf("%d logs in commits of %d: bare inserts %.1f ms, delivery from the outbox %.1f ms (best of %d)\n", Logs,
                PerCommit, bareBest / 1000.0, deliveryBest / 1000.0, Rounds);
    benchLine("outbox_delivery_ratio", double(deliveryBest) / double(std::max<qint64>(bareBest, 1)), 2);
}

QTEST_GUILESS_MAIN(BenchOutbox)
#include "bench_outbox.moc"
