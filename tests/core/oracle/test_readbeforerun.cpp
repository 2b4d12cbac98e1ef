// A scheduled run of a tasklist bound to a database: the database is read
// first, away from the scheduler, and the run goes ahead on what it brought,
// or on the list known when the read failed, which then raises an alert.
#include "core/exec/alertprogram.h"
#include "core/exec/runqueue.h"
#include "core/oracle/datafilerefresher.h"
#include "core/oracle/readbeforerun.h"
#include "core/schedule/schedulecode.h"
#include "core/schedule/scheduler.h"
#include "core/settings/settings.h"
#include "core/store/oracledatabases.h"
#include "core/store/store.h"
#include "core/store/tasklists.h"
#include "support/core/coreenv.h"
#include "support/core/fakeinstance.h"

#include <QFile>
#include <QTest>

namespace {

struct Fixture {
    Fixture()
        : queue(store, settings), alerts(store), scheduler(store, queue, settings), refresher(store, instance.reader()),
          reads(queue, alerts, settings, refresher)
    {
        store.open(env.storePath());
        scheduler.setTakeDue([this](int tasklistid, int databaseid, const QList<TTaskRec> &known) {
            return reads.takeDue(tasklistid, databaseid, known);
        });
        QObject::connect(
            &reads, &ReadBeforeRun::tasklistRead, [this](int tasklistid, const DatabaseRefresh &result, int queued) {
                told << QStringLiteral("%1: %2 (%3 queued)").arg(tasklistid).arg(result.text()).arg(queued);
            });
        scheduler.begin(QDateTime(QDate(2026, 12, 14), QTime(1, 59, 30)));
    }

    // A tasklist of ORCL, due at 02:00 every day.
    int boundTasklist(int files)
    {
        OracleDatabaseRow database;
        database.host = defaultTasklistHost(store);
        database.name = QStringLiteral("ORCL");
        database.sid = QStringLiteral("ORCL");
        const int id = addDatabaseTasklist(store, database, FakeInstance::database(files));
        setTasklistSchedule(store, id, scheduleTableText(Schedule::daily(2, 0)));
        return id;
    }

    ScheduleTick tickAt2() { return scheduler.tick(QDateTime(QDate(2026, 12, 14), QTime(2, 0, 1))); }

    QStringList queuedFiles() const
    {
        QStringList files;
        for (int row = 0; row < queue.count(); ++row)
            files << queue.at(row).task.filename;
        return files;
    }

    // An alert program that writes its arguments and verdict beside itself.
    QString alertProgram()
    {
        const QString path = env.path(QStringLiteral("bin/on-corruption"));
        writeFile(path, "#!/bin/sh\nprintf '%s|%s|%s|%s|%s' \"$1\" \"$2\" \"$3\" \"$KESTRIX_VERDICT\" "
                        "\"$KESTRIX_DATABASE\" > \"$(dirname \"$0\")/record\"\n");
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
        return path;
    }

    QString recorded() const
    {
        QFile file(env.path(QStringLiteral("bin/record")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    CoreEnv env;
    Store store;
    Settings settings;
    RunQueue queue;
    AlertProgram alerts;
    TasklistScheduler scheduler;
    FakeInstance instance;
    DatafileRefresher refresher;
    ReadBeforeRun reads;
    QStringList told;
};

QString file(int number)
{
    return QStringLiteral("/u01/oradata/ORCL/file%1.dbf").arg(number);
}

} // namespace

class TestReadBeforeRun : public QObject {
    Q_OBJECT

private slots:
    void runGoesOnTheListJustRead();
    void failedReadRunsTheListKnownAndRaisesAnAlert();
    void tasklistWithoutDatabaseIsQueuedAtOnce();
};

void TestReadBeforeRun::runGoesOnTheListJustRead()
{
    Fixture f;
    const int id = f.boundTasklist(2);
    // Since the list was made, file 2 was dropped and file 3 added.
    DatabaseInfo now = FakeInstance::database(3);
    now.files.removeAt(1);
    f.instance.answer(now);
    f.instance.hold();

    const ScheduleTick tick = f.tickAt2();

    // The scheduler does not wait for the instance.
    QCOMPARE(tick.tasklists, QList<int>{id});
    QCOMPARE(tick.queuedTasks, 0);
    QCOMPARE(f.queue.count(), 0);
    QCOMPARE(f.reads.waitingCount(), 1);
    f.instance.release();
    QTRY_COMPARE(f.told.size(), 1);
    QCOMPARE(f.told.first(),
             QStringLiteral("%1: ORCL: 2 datafiles; 1 new, 1 no longer in the database (2 queued)").arg(id));
    QCOMPARE(f.queuedFiles(), QStringList({file(3), file(1)}));
    QCOMPARE(f.reads.waitingCount(), 0);
}

void TestReadBeforeRun::failedReadRunsTheListKnownAndRaisesAnAlert()
{
    Fixture f;
    const int id = f.boundTasklist(2);
    const QString program = f.alertProgram();
    f.settings.change([&program](SettingsValues &values) { values.alertprogram = program; });
    f.instance.fail(QStringLiteral("ORA-01034: ORACLE not available"));

    f.tickAt2();

    QTRY_COMPARE(f.told.size(), 1);
    QCOMPARE(
        f.told.first(),
        QStringLiteral("%1: could not read the datafiles of ORCL: ORA-01034: ORACLE not available (2 queued)").arg(id));
    QCOMPARE(f.queuedFiles(), QStringList({file(2), file(1)}));
    QCOMPARE(loadDatabaseReadProblems(f.store).size(), 1);
    QTRY_VERIFY(!f.recorded().isEmpty());
    QCOMPARE(f.recorded(), QStringLiteral("--|ORCL|could not read the datafiles of ORCL: ORA-01034: ORACLE not "
                                          "available|database|ORCL"));
}

void TestReadBeforeRun::tasklistWithoutDatabaseIsQueuedAtOnce()
{
    Fixture f;
    const int id = addTasklist(f.store, QStringLiteral("by hand"), QString(), defaultTasklistHost(f.store)).id;
    addTask(f.store, id, file(9), 0, 0, 8192, 0);
    setTasklistSchedule(f.store, id, scheduleTableText(Schedule::daily(2, 0)));

    const ScheduleTick tick = f.tickAt2();

    QCOMPARE(tick.queuedTasks, 1);
    QCOMPARE(f.queuedFiles(), QStringList{file(9)});
    QCOMPARE(f.instance.reads(), 0);
    QCOMPARE(f.reads.waitingCount(), 0);
}

QTEST_GUILESS_MAIN(TestReadBeforeRun)
#include "test_readbeforerun.moc"
