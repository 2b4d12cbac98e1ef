// The run queue without a window: one run at a time or several, big files in
// sections, the next started as soon as the previous one has been stored,
// terminate at any moment, and failures that end a row without stopping the
// queue. The stand-in runs as a real child process.
#include "core/common/clock.h"
#include "core/common/paths.h"
#include "core/common/runstate.h"
#include "core/exec/dbvlanguage.h"
#include "core/exec/runningprocess.h"
#include "core/exec/sections.h"
#include "core/schedule/logfile.h"
#include "core/store/claims.h"
#include "support/core/queuefixture.h"
#include "support/core/storesql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <unistd.h>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/syscall.h>
#endif

namespace {
bool processAlive(qint64 pid)
{
#ifdef Q_OS_WIN
    Q_UNUSED(pid);
    return false;
#else
    return ::kill(pid_t(pid), 0) == 0;
#endif
}

QDateTime at(int hour, int minute, int second = 0, int ms = 0)
{
    return QDateTime(QDate(2026, 12, 14), QTime(hour, minute, second, ms));
}

// A clock that workers read while the test sets it; counts the readings made
// on other threads than the test's. Standard mutex and condition variable:
// Qt's wait condition unlocks inside the library, which ThreadSanitizer
// cannot see through Qt's inline mutex annotations.
class SharedClock : public Clock {
public:
    QDateTime now() const override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (QThread::currentThread() != m_owner) {
            ++m_otherReadings;
            m_read.notify_all();
        }
        return m_time;
    }
    void set(const QDateTime &time)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_time = time;
    }
    int otherReadings() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_otherReadings;
    }
    // Blocks this thread (no events) until other threads made count readings.
    bool waitForOtherReadings(int count, int timeoutMs) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_read.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_otherReadings >= count; });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_read;
    QThread *const m_owner = QThread::currentThread();
    QDateTime m_time;
    mutable int m_otherReadings = 0;
};

// The dbverify processes this test has started and that still run, read
// from the system rather than from the queue's own account.
QList<qint64> dbvChildren()
{
    QList<qint64> pids;
#ifdef Q_OS_LINUX
    const QByteArray self = QByteArray::number(qint64(::getpid()));
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the name may hold blanks, so read from its end.
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (open >= 0 && line.mid(open + 1, close - open - 1) == "dbv" && fields.value(1) == self)
            pids << entry.toLongLong();
    }
#endif
    return pids;
}

// The nice value of a process, field 19 of its stat line.
int niceOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -100;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ').value(16).toInt();
}

// The I/O scheduling class of a process (3 is idle).
int ioClassOf(qint64 pid)
{
#ifdef Q_OS_LINUX
    const long priority = ::syscall(SYS_ioprio_get, 1 /* one process */, int(pid));
    return priority < 0 ? -1 : int(priority >> 13);
#else
    Q_UNUSED(pid);
    return -1;
#endif
}

QStringList parFilesIn(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral("*.par")}, QDir::Files);
}

// The sections of a stored log: heading and body.
QList<std::pair<QByteArray, QByteArray>> sectionsOf(const QByteArray &log)
{
    QList<std::pair<QByteArray, QByteArray>> sections;
    for (const QByteArray &line : log.split('\n')) {
        if (line.startsWith("Section "))
            sections.append({line.trimmed(), QByteArray()});
        else if (!sections.isEmpty())
            sections.last().second += line + '\n';
    }
    return sections;
}

// The tasks the store holds claims on, by this owner or any.
QList<int> claimedTasks(const Store &store)
{
    QSqlQuery query = store.prepare(QStringLiteral("SELECT taskid FROM taskclaim ORDER BY taskid"));
    Store::exec(query);
    QList<int> tasks;
    while (query.next())
        tasks << query.value(0).toInt();
    return tasks;
}

// Another program's hold on the store's write lock. It is let go at the end
// of its scope, also when a check fails there: the queue would wait for it
// for ever.
class HeldWriteLock {
public:
    explicit HeldWriteLock(const QString &path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
        db.setDatabaseName(path);
        m_held = db.open() && QSqlQuery(db).exec(QStringLiteral("BEGIN EXCLUSIVE"));
    }
    ~HeldWriteLock()
    {
        release();
        QSqlDatabase::removeDatabase(Name);
    }
    HeldWriteLock(const HeldWriteLock &) = delete;
    HeldWriteLock &operator=(const HeldWriteLock &) = delete;
    bool held() const { return m_held; }
    void release()
    {
        if (m_held)
            QSqlQuery(QSqlDatabase::database(Name)).exec(QStringLiteral("COMMIT"));
        m_held = false;
    }

private:
    static inline const QString Name = QStringLiteral("locker");
    bool m_held = false;
};

qint64 childPid(const QByteArray &content)
{
    const qsizetype at = content.indexOf("child pid ");
    if (at < 0)
        return 0;
    return content.mid(at + 10, content.indexOf('\n', at) - at - 10).trimmed().toLongLong();
}
} // namespace

class TestRunQueue : public QObject {
    Q_OBJECT

private slots:
    void runsOneAtATimeAndGoesOnWithoutATick();
    void checksAtOnce_data();
    void checksAtOnce();
    void sectionRanges_data();
    void sectionRanges();
    void bigFileInSectionsIsOneCheck();
    void terminateDuringSectionsLeavesNoProcess();
    void failingSectionEndsTheOthers();
    void lowPriorityReachesTheChild_data();
    void lowPriorityReachesTheChild();
    void aTaskIsQueuedOnce();
    void progressIsCountedExactly();
    void rowsTellWhereTheyCameFromAndWhen();
    void timeLeftFollowsThePace_data();
    void timeLeftFollowsThePace();
    void onlyWaitingRowsAreRemoved();
    void terminateWhileStartingIsKept();
    void terminateEndsTheProcessAndItsChildren();
    void exitWaitReturnsAtTheChildsEnd();
    void outcomes_data();
    void outcomes();
    void pathHoldingParametersIsOneFile_data();
    void pathHoldingParametersIsOneFile();
    void failureToPrepareHoldsNothingBack();
    void everyRunIsInOneLogFile_data();
    void everyRunIsInOneLogFile();
    void relativeProgramPathRuns();
    void taskDeletedDuringItsRunLeavesNoLog();
    void stopEndsTheRunAndStartsNothing();
    void stopAtCloseSaysSoInTheLog_data();
    void stopAtCloseSaysSoInTheLog();
    void eachRunKeepsTheSizeItFound();
    void lockedStoreHoldsTheLogNotTheThread();
    void severalAtOnceStartTheNextWhileALogWaits();
    void claimedAheadRowsAreReleased();
    void aRefusedLogTakesNoOtherWithIt();
    void taskCheckedElsewhereIsSkipped_data();
    void taskCheckedElsewhereIsSkipped();
    void englishIsAskedFor_data();
    void englishIsAskedFor();
    void runsSpeakEnglishWhateverNlsLang();
    void dbverifyGetsNoStoreLogin();
};

void TestRunQueue::runsOneAtATimeAndGoesOnWithoutATick()
{
    QueueFixture f;
    f.addTasklist(1);
    for (int id = 1; id <= 4; ++id)
        f.queue.enqueue(f.addTask(1, id, f.datafile(QStringLiteral("f%1.dbf").arg(id), 8)));
    int busyAtOnce = 0;
    QObject::connect(&f.queue, &RunQueue::rowChanged, [&] {
        const QStringList states = f.states();
        busyAtOnce = std::max(busyAtOnce, int(states.count(QStringLiteral("starting"))
                                              + states.count(QStringLiteral("running"))));
    });

    f.queue.dispatch(); // the only tick: each next run starts when the previous one was stored
    QVERIFY(f.waitForReports(4));
    QCOMPARE(busyAtOnce, 1);
    QCOMPARE(f.logContents().size(), 4);
    for (const RunReport &report : std::as_const(f.reports)) {
        QCOMPARE(report.outcome, RunOutcome::Completed);
        QVERIFY(report.logStored);
        QVERIFY(report.log.content.contains("Verification complete"));
    }
    QCOMPARE(f.reports.at(3).task.taskid, 4);
    QCOMPARE(f.states(), QStringList{"finished"}); // the last row stays until the next tick
    QVERIFY(f.tickUntil([&] { return f.queue.count() == 0; }));
    QCOMPARE(f.queue.runningCount(), 0);
}

void TestRunQueue::checksAtOnce_data()
{
    QTest::addColumn<int>("limit");
    QTest::newRow("one at a time") << 1;
    QTest::newRow("three at once") << 3;
}

// Six slow files: never more processes than the limit, starts in queue order,
// every log stored; one at a time keeps tmp.par (mode 0600), several leave no
// file behind.
void TestRunQueue::checksAtOnce()
{
    QFETCH(int, limit);
    QueueFixture f;
    f.settings.change([limit](SettingsValues &v) { v.parallelchecks = limit; });
    f.addTasklist(1);
    QStringList files;
    for (int id = 1; id <= 6; ++id) {
        files << f.datafile(QStringLiteral("f%1.dbf").arg(id), 20, {}, {"delay_ms_per_page=15"});
        f.queue.enqueue(f.addTask(1, id, files.last()));
    }
    QList<int> started;
    int mostProcesses = 0;
    int mostSeen = 0;
    QObject::connect(&f.queue, &RunQueue::rowChanged, [&](int row) {
        const QueuedRun &run = f.queue.at(row);
        if (run.state != RunState::Waiting && !started.contains(run.task.taskid))
            started << run.task.taskid;
        mostProcesses = std::max(mostProcesses, f.queue.processCount());
        mostSeen = std::max(mostSeen, int(dbvChildren().size()));
    });

    f.queue.dispatch(); // the only tick
    QVERIFY(QTest::qWaitFor(
        [&] {
            mostSeen = std::max(mostSeen, int(dbvChildren().size()));
            return f.reports.size() == 6;
        },
        60000));
    QCOMPARE(mostProcesses, limit);
    QVERIFY2(mostSeen <= limit, qPrintable(QString::number(mostSeen)));
    // Runs started together report from their own threads in any order; the
    // queue's order shows from one batch of `limit` to the next.
    for (qsizetype at = 0; at < started.size(); at += limit)
        std::sort(started.begin() + at, started.begin() + std::min(at + limit, started.size()));
    QCOMPARE(started, (QList<int>{1, 2, 3, 4, 5, 6}));
    QCOMPARE(f.logContents().size(), 6);
    for (const RunReport &report : std::as_const(f.reports))
        QCOMPARE(report.verdict.kind(), Verdict::Kind::Clean);
    // The parameter files live in the private run folder, the owner's alone.
    QCOMPARE(parFilesIn(f.env.programDir()), QStringList());
    if (limit == 1) {
        QCOMPARE(parFilesIn(Paths::parFileDir()), QStringList{"tmp.par"});
        QFile parfile(QDir(Paths::parFileDir()).filePath(QStringLiteral("tmp.par")));
        QVERIFY(parfile.open(QIODevice::ReadOnly));
        QVERIFY(parfile.readAll().startsWith("file=" + files.last().toUtf8() + "\r\n"));
#ifdef Q_OS_UNIX
        struct stat info {};
        QVERIFY(::stat(QFile::encodeName(parfile.fileName()).constData(), &info) == 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
#endif
    } else {
        QCOMPARE(parFilesIn(Paths::parFileDir()), QStringList());
    }
}

void TestRunQueue::sectionRanges_data()
{
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<int>("blocksize");
    QTest::addColumn<qint64>("sectionBytes");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("sections"); // 0: checked in one piece
    const qint64 mb = 1 << 20;
    QTest::newRow("four even sections") << 401 * 8192LL << 8192 << mb << 0 << 0 << 4;
    QTest::newRow("uneven: the first take a block more") << 1000 * 8192LL << 8192 << mb << 0 << 0 << 8;
    QTest::newRow("no larger than a section") << mb << 8192 << mb << 0 << 0 << 0;
    QTest::newRow("a block over one section") << mb + 8192 << 8192 << mb << 0 << 0 << 0;
    QTest::newRow("sections never") << 4096 * mb << 8192 << 0LL << 0 << 0 << 0;
    QTest::newRow("a start block of its own") << 4096 * mb << 8192 << mb << 10 << 0 << 0;
    QTest::newRow("an end block of its own") << 4096 * mb << 8192 << mb << 0 << 500 << 0;
    QTest::newRow("2 KB blocks") << 10 * mb << 2048 << 3 * mb << 0 << 0 << 4;
    QTest::newRow("32 TB in at most 1024") << (32LL << 40) << 32768 << mb << 0 << 0 << 1024;
}

void TestRunQueue::sectionRanges()
{
    QFETCH(qint64, fileSize);
    QFETCH(int, blocksize);
    QFETCH(qint64, sectionBytes);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, sections);
    TTaskRec task;
    task.blocksize = blocksize;
    task.startblock = start;
    task.endblock = end;
    const QList<BlockRange> ranges = ::sectionRanges(task, fileSize, sectionBytes);
    QCOMPARE(ranges.size(), sections);
    if (sections == 0)
        return;
    // Block 1 to the last block, each in exactly one section, of sizes that
    // differ by one block at most.
    QCOMPARE(ranges.first().first, 1);
    QCOMPARE(ranges.last().last, fileSize / blocksize - 1);
    qint64 smallest = ranges.first().count();
    qint64 largest = smallest;
    for (int i = 0; i < ranges.size(); ++i) {
        if (i > 0)
            QCOMPARE(ranges.at(i).first, ranges.at(i - 1).last + 1);
        smallest = std::min(smallest, ranges.at(i).count());
        largest = std::max(largest, ranges.at(i).count());
    }
    QVERIFY(largest - smallest <= 1);
    if (ranges.size() < MaxSections)
        QVERIFY(largest * blocksize <= sectionBytes);
}

// 400 blocks in sections of 1 MB (128 blocks): four of 100. What each section
// examined shows the range that reached dbverify.
void TestRunQueue::bigFileInSectionsIsOneCheck()
{
    QueueFixture f;
    f.settings.change([](SettingsValues &v) {
        v.parallelchecks = 2;
        v.sectionsizemb = 1;
    });
    f.addTasklist(1);
    f.queue.enqueue(f.addTask(1, 1, f.datafile(QStringLiteral("big.dbf"), 400, {"--corrupt", "250"})));
    QCOMPARE(f.queue.at(0).sections, 0);
    f.queue.dispatch();
    QCOMPARE(f.queue.at(0).sections, 4);
    QVERIFY(f.waitForReports(1));

    const RunReport &report = f.reports.first();
    QCOMPARE(report.outcome, RunOutcome::Completed);
    QCOMPARE(f.logContents().size(), 1);
    const auto sections = sectionsOf(f.logContents().first());
    QCOMPARE(sections.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(sections.at(i).first, QStringLiteral("Section %1 of 4: blocks %2 to %3")
                                           .arg(i + 1)
                                           .arg(i * 100 + 1)
                                           .arg(i * 100 + 100)
                                           .toUtf8());
        QVERIFY2(sections.at(i).second.contains("Total Pages Examined         : 100"),
                 sections.at(i).second.constData());
        QCOMPARE(sections.at(i).second.contains("Page 250 is marked corrupt"), i == 2);
    }
    QCOMPARE(report.verdict.kind(), Verdict::Kind::Corrupt);
    QCOMPARE(report.verdict.badPages(), 1);
    QCOMPARE(report.verdict.pages(), QList<qint64>{250});
    // The sections' progress marks add up to those of one whole run.
    QCOMPARE(f.queue.at(0).progress, 100);
    QCOMPARE(parFilesIn(f.env.programDir()), QStringList());
}

void TestRunQueue::terminateDuringSectionsLeavesNoProcess()
{
    QueueFixture f;
    f.settings.change([](SettingsValues &v) {
        v.parallelchecks = 2;
        v.sectionsizemb = 1;
    });
    f.addTasklist(1);
    f.queue.enqueue(f.addTask(1, 1, f.datafile(QStringLiteral("hang.dbf"), 400, {}, {"hang_after=30"})));
    f.queue.enqueue(f.addTask(1, 2, f.datafile(QStringLiteral("next.dbf"), 10)));
    f.queue.dispatch();
    QVERIFY(QTest::qWaitFor([&] { return dbvChildren().size() == 2 && f.queue.at(0).progress > 0; }, 30000));
    QVERIFY(f.queue.terminate(0));
    QVERIFY(f.waitForReports(1));
    QCOMPARE(f.reports.first().outcome, RunOutcome::Terminated);
    QTRY_COMPARE(dbvChildren(), QList<qint64>());

    const auto sections = sectionsOf(f.reports.first().log.content);
    QCOMPARE(sections.size(), 4);
    QVERIFY(sections.at(0).second.contains(" Terminated!"));
    QVERIFY(sections.at(1).second.contains(" Terminated!"));
    QVERIFY(sections.at(2).second.contains(" Not checked: the check was terminated"));
    QCOMPARE(f.reports.first().verdict.cause(), Verdict::Cause::Terminated);
    // The row behind it runs as usual.
    QVERIFY(f.waitForReports(2));
    QCOMPARE(f.reports.at(1).outcome, RunOutcome::Completed);
}

// The first section crashes while the second runs beside it: the second is
// ended with what it printed kept, the last two never start.
void TestRunQueue::failingSectionEndsTheOthers()
{
    QueueFixture f;
    f.settings.change([](SettingsValues &v) {
        v.parallelchecks = 2;
        v.sectionsizemb = 1;
    });
    f.addTasklist(1);
    f.queue.enqueue(
        f.addTask(1, 1, f.datafile(QStringLiteral("bad.dbf"), 400, {}, {"crash_at_page=60", "delay_ms_per_page=10"})));
    f.queue.dispatch();
    QVERIFY(f.waitForReports(1));
    QTRY_COMPARE(dbvChildren(), QList<qint64>());

    const RunReport &report = f.reports.first();
    QCOMPARE(report.outcome, RunOutcome::Failed);
    QCOMPARE(report.message, QStringLiteral("bad.dbf: blocks 1 to 100: the dbverify program crashed"));
    const auto sections = sectionsOf(report.log.content);
    QCOMPARE(sections.size(), 4);
    QVERIFY(sections.at(0).second.contains("The dbverify program crashed!"));
    QVERIFY(sections.at(1).second.contains("Verification starting"));
    QVERIFY(sections.at(1).second.contains(" Terminated!"));
    QVERIFY(sections.at(3).second.contains(" Not checked: blocks 1 to 100 failed"));
    QVERIFY(report.logStored);
    QCOMPARE(report.verdict.kind(), Verdict::Kind::Incomplete);
    QCOMPARE(report.verdict.cause(), Verdict::Cause::Crashed);
}

void TestRunQueue::lowPriorityReachesTheChild_data()
{
    QTest::addColumn<bool>("low");
    QTest::newRow("low priority") << true;
    QTest::newRow("normal priority") << false;
}

void TestRunQueue::lowPriorityReachesTheChild()
{
#ifndef Q_OS_LINUX
    QSKIP("reads the child's priorities from /proc");
#endif
    QFETCH(bool, low);
    QueueFixture f;
    f.settings.change([low](SettingsValues &v) { v.lowpriority = low; });
    f.addTasklist(1);
    f.queue.enqueue(f.addTask(1, 1, f.datafile(QStringLiteral("hang.dbf"), 10, {}, {"hang_after=2"})));
    f.queue.dispatch();
    QList<qint64> children;
    QVERIFY(QTest::qWaitFor([&] { return (children = dbvChildren()).size() == 1; }, 30000));
    // Set the moment the child has started; it hangs, so it is still there.
    const qint64 self = ::getpid();
    QTRY_COMPARE_WITH_TIMEOUT(niceOf(children.first()), low ? 19 : niceOf(self), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(ioClassOf(children.first()), low ? 3 : ioClassOf(self), 30000);
    QVERIFY(f.queue.terminate());
    QVERIFY(f.waitForReports(1));
}

void TestRunQueue::aTaskIsQueuedOnce()
{
    QueueFixture f;
    f.addTasklist(1);
    f.addTasklist(2);
    const QString data = f.datafile(QStringLiteral("a.dbf"), 4);
    const TTaskRec task = f.addTask(1, 7, data);
    QVERIFY(f.queue.enqueue(task));
    QVERIFY(!f.queue.enqueue(task));
    QVERIFY(f.queue.enqueue(f.addTask(2, 7, data))); // the same id in another tasklist
    QCOMPARE(f.queue.FindRunningTask(7, 2), 1);
    QCOMPARE(f.queue.FindRunningTask(7, 3), -1);

    // A finished row not yet removed still counts.
    f.queue.dispatch();
    QVERIFY(f.waitForReports(2));
    QCOMPARE(f.states(), QStringList{"finished"});
    QVERIFY(!f.queue.enqueue(f.queue.at(0).task));
}

void TestRunQueue::progressIsCountedExactly()
{
    QueueFixture f;
    f.addTasklist(1);
    // 300 pages at feedback 3: a dot per 3 pages; then a file whose output
    // starts with 700 characters and no progress marks.
    f.queue.enqueue(f.addTask(1, 1, f.datafile(QStringLiteral("slow.dbf"), 300, {}, {"delay_ms_per_page=1"})));
    f.queue.enqueue(f.addTask(1, 2, f.datafile(QStringLiteral("chatty.dbf"), 50, {}, {"extra_chars=700", "delay_ms_per_page=5"})));
    QList<int> seen;
    bool unknown = false;
    QObject::connect(&f.queue, &RunQueue::rowChanged, [&](int row) {
        const QueuedRun &run = f.queue.at(row);
        if (run.task.taskid == 1 && run.state == RunState::Running)
            seen << run.progress;
        if (run.task.taskid == 2 && run.progressUnknown)
            unknown = true;
    });
    f.queue.dispatch();
    QVERIFY(f.waitForReports(1));
    QVERIFY(!seen.isEmpty());
    QVERIFY(std::is_sorted(seen.cbegin(), seen.cend()));
    QCOMPARE(seen.last(), 100);
    QVERIFY(f.waitForReports(2));
    QVERIFY(unknown);
}

// The running list tells where each row came from, when its check began
// and ended; a row that never started has no times.
void TestRunQueue::rowsTellWhereTheyCameFromAndWhen()
{
    QueueFixture f;
    SharedClock clock;
    clock.set(at(8, 0));
    Clock::install(&clock);
    const auto restore = qScopeGuard([&f] { Clock::install(&f.env.clock); });
    f.addTasklist(1);
    QVERIFY(f.queue.enqueue(f.addTask(1, 1, f.datafile(QStringLiteral("a.dbf"), 4)), RunSource::Schedule));
    // A path no parameter file can carry: the row ends before any check begins.
    QVERIFY(f.queue.enqueue(f.addTask(1, 2, f.env.path(QStringLiteral("bad\npath.dbf")))));
    // A row of a night window.
    QVERIFY(f.queue.enqueue(f.addTask(1, 3, f.datafile(QStringLiteral("c.dbf"), 4)), WindowShare{}));
    QCOMPARE(f.queue.at(0).source, RunSource::Schedule);
    QCOMPARE(f.queue.at(1).source, RunSource::ByHand);
    QCOMPARE(f.queue.at(2).source, RunSource::NightWindow);
    QVERIFY(!f.queue.at(0).started.isValid());

    // The clock moves on while the first check runs.
    QHash<int, QPair<QDateTime, QDateTime>> times; // of the finished rows, by task: started, ended
    QObject::connect(&f.queue, &RunQueue::rowChanged, [&](int row) {
        const QueuedRun &run = f.queue.at(row);
        if (run.state == RunState::Finished)
            times.insert(run.task.taskid, {run.started, run.ended});
        else if (run.task.taskid == 1 && run.state != RunState::Waiting)
            clock.set(at(8, 1, 30));
    });
    f.queue.dispatch();
    QVERIFY(f.waitForReports(3));
    QCOMPARE(times.value(1).first, at(8, 0));
    QCOMPARE(times.value(1).second, at(8, 1, 30));
    QVERIFY(times.contains(2));
    QVERIFY(!times.value(2).first.isValid());
}

void TestRunQueue::timeLeftFollowsThePace_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<qint64>("leftMs"); // -1: no estimate

    QTest::newRow("nothing done yet") << 0 << qint64(60'000) << qint64(-1);
    QTest::newRow("a quarter in a minute") << 25 << qint64(60'000) << qint64(180'000);
    QTest::newRow("half") << 50 << qint64(7'200'000) << qint64(7'200'000);
    QTest::newRow("nearly done") << 99 << qint64(99'000) << qint64(1'000);
    QTest::newRow("count past 100") << 103 << qint64(60'000) << qint64(0);
    // A big file's checks take days: the estimate must not overflow.
    QTest::newRow("long check") << 1 << qint64(86'400'000) * 30 << qint64(86'400'000) * 30 * 99;
}

void TestRunQueue::timeLeftFollowsThePace()
{
    QFETCH(int, percent);
    QFETCH(qint64, elapsedMs);
    QFETCH(qint64, leftMs);
    const std::optional<qint64> left = estimatedMsLeft(percent, elapsedMs);
    QCOMPARE(left.value_or(-1), leftMs);
}

void TestRunQueue::onlyWaitingRowsAreRemoved()
{
    QueueFixture f;
    f.addTasklist(1);
    // Progress comes before the hang, so the run is seen running.
    f.queue.enqueue(f.addTask(1, 1, f.datafile(QStringLiteral("hang.dbf"), 10, {}, {"hang_after=5"})));
    f.queue.enqueue(f.addTask(1, 2, f.datafile(QStringLiteral("b.dbf"), 4)));
    f.queue.enqueue(f.addTask(1, 3, f.datafile(QStringLiteral("c.dbf"), 4)));
    f.queue.dispatch();
    // Dispatched but not yet reported: still "waiting" on screen, yet its run is on.
    QVERIFY(!f.queue.removeWaiting(0));
    QVERIFY(f.tickUntil([&] { return f.queue.at(0).state == RunState::Running; }));
    QVERIFY(!f.queue.removeWaiting(0));
    QVERIFY(f.queue.removeWaiting(2));
    QCOMPARE(f.queue.count(), 2);
    QVERIFY(f.queue.terminate());
    QVERIFY(f.waitForReports(2));
    QCOMPARE(f.reports.at(0).outcome, RunOutcome::Terminated);
    QCOMPARE(f.reports.at(1).task.taskid, 2);
}

void TestRunQueue::terminateWhileStartingIsKept()
{
    // Asked for at once after dispatch, before the worker has a process: the
    // request is carried out as soon as the process exists.
    for (int round = 0; round < 10; ++round) {
        QueueFixture f;
        f.addTasklist(1);
        f.queue.enqueue(f.addTask(1, 1, f.datafile(QStringLiteral("hang.dbf"), 10, {}, {"hang_after=1"})));
        f.queue.dispatch();
        QVERIFY(f.queue.terminate());
        QVERIFY(f.waitForReports(1));
        QCOMPARE(f.reports.first().outcome, RunOutcome::Terminated);
        QVERIFY(f.reports.first().log.content.endsWith("\r\n Terminated!\r\n"));
    }
    // With nothing dispatched there is nothing to terminate.
    QueueFixture idle;
    QVERIFY(!idle.queue.terminate());
}

void TestRunQueue::terminateEndsTheProcessAndItsChildren()
{
    QueueFixture f;
    f.addTasklist(1);
    f.queue.enqueue(f.addTask(1, 1, f.datafile(QStringLiteral("hang.dbf"), 10, {}, {"spawn_child=1", "hang_after=5"})));
    f.queue.dispatch();
    // The stand-in starts its child before it writes anything; progress shows
    // that it is writing.
    QVERIFY(f.tickUntil([&] { return f.queue.at(0).state == RunState::Running; }));
    QVERIFY(f.queue.terminate());
    QVERIFY(f.waitForReports(1));
    const QByteArray content = f.reports.first().log.content;
    const qint64 child = childPid(content);
    QVERIFY2(child > 0, content.constData());
    QTRY_VERIFY(!processAlive(child));
}

// Between reads of a child printing progress, the reader waits for the
// child's end alone; that wait must end when the child does, and must not
// reap it, which is left to QProcess.
void TestRunQueue::exitWaitReturnsAtTheChildsEnd()
{
    QueueFixture f;
    const QString data = f.datafile(QStringLiteral("hang.dbf"), 10, {}, {"hang_after=5"});
    const QString parfile = f.env.path(QStringLiteral("hang.par"));
    QVERIFY(writeFile(parfile, "file=" + data.toUtf8() + "\r\nblocksize=8192\r\nfeedback=1\r\n"));
    QProcess child;
    child.start(standInProgram(), {QStringLiteral("parfile=") + parfile});
    QVERIFY(child.waitForStarted());
    const ProcessExitWait exitWait(child.processId());
    // Without it (a kernel before 5.3, a sandbox that refuses pidfds) the
    // reader reads as the output comes, and there is nothing to test.
    if (!exitWait.available()) {
        child.kill();
        child.waitForFinished();
        QSKIP("this system cannot wait for a process's end alone");
    }
    // Still running: a short wait times out and the child lives on.
    exitWait.wait(0);
    QCOMPARE(child.state(), QProcess::Running);
    ::kill(pid_t(child.processId()), SIGKILL);
    exitWait.wait(-1);
    QVERIFY(child.waitForFinished());
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
}

void TestRunQueue::outcomes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QByteArray>("logHas");
    QTest::addColumn<QString>("message"); // a failure's message, after "<file>: "
    const int completed = int(RunOutcome::Completed);
    const int failed = int(RunOutcome::Failed);
    QTest::newRow("clean") << "clean" << completed << QByteArray("Verification complete") << "";
    QTest::newRow("output limit") << "limit" << int(RunOutcome::Terminated)
                                  << QByteArray("\r\n log file is too big,break!\r\n Terminated!\r\n") << "";
    QTest::newRow("not executable") << "noexec" << failed << QByteArray("Could not execute command line!")
                                    << "the dbverify program could not be started: ";
    QTest::newRow("crash") << "crash" << failed << QByteArray("The dbverify program crashed!")
                           << "the dbverify program crashed";
    QTest::newRow("block size 0") << "blocksize0" << failed << QByteArray("The block size of ") << "The block size of ";
    QTest::newRow("control character") << "control" << failed << QByteArray("control character")
                                       << "The datafile path ";
    QTest::newRow("double quote") << "quote" << failed << QByteArray("double quote") << "The datafile path ";
    QTest::newRow("parameter file unwritable") << "parfile" << failed << QByteArray("tmp.par")
                                               << "Cannot write the parameter file ";
    QTest::newRow("program missing") << "missing" << failed << QByteArray("does not exist")
                                     << "The dbverify program ";
    QTest::newRow("datafile missing") << "nofile" << completed << QByteArray("DBV-00100") << "";
    QTest::newRow("block size other than the file's")
        << "blocksize" << completed << QByteArray("DBV-00103: Specified BLOCKSIZE (8192) differs from actual (16384)")
        << "";
    QTest::newRow("empty datafile") << "empty" << completed << QByteArray("DBV-00104") << "";
    QTest::newRow("output on standard error only") << "stderr" << completed << QByteArray("Total Pages Examined") << "";
    QTest::newRow("nul bytes") << "nul" << completed << QByteArray("Verification complete") << "";
    QTest::newRow("no output at all") << "silent" << completed << QByteArray("\r\n") << "";
    QTest::newRow("task id 0, made at midnight") << "idzero" << completed << QByteArray("Verification complete") << "";
    QTest::newRow("3 GB file, a range of it") << "huge" << completed
                                              << QByteArray("Total Pages Examined         : 10") << "";
}

void TestRunQueue::outcomes()
{
    QFETCH(QString, kind);
    QFETCH(int, outcome);
    QFETCH(QByteArray, logHas);
    QFETCH(QString, message);
    QueueFixture f;
    f.addTasklist(1);
    QString data = f.datafile(QStringLiteral("a.dbf"), 10);
    int blocksize = 8192;
    if (kind == QLatin1String("limit")) {
        data = f.datafile(QStringLiteral("big.dbf"), 10, {}, {"extra_chars=50000"});
    } else if (kind == QLatin1String("noexec")) {
        // Passes as a dbverify program by its name, but the kernel refuses it.
        const QString program = f.env.path(QStringLiteral("bin/dbv"));
        QVERIFY(writeFile(program, "not a program\n"));
        QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));
        f.setProgram(program);
    } else if (kind == QLatin1String("crash")) {
        data = f.datafile(QStringLiteral("crash.dbf"), 10, {}, {"crash_after=3"});
    } else if (kind == QLatin1String("blocksize0")) {
        blocksize = 0;
    } else if (kind == QLatin1String("control")) {
        data += QStringLiteral("\nlogfile=/tmp/x");
    } else if (kind == QLatin1String("quote")) {
        data += QStringLiteral("\" logfile=\"/tmp/x");
    } else if (kind == QLatin1String("parfile")) {
        QVERIFY(QDir().mkpath(QDir(Paths::parFileDir()).filePath(QStringLiteral("tmp.par"))));
    } else if (kind == QLatin1String("missing")) {
        f.setProgram(f.env.path(QStringLiteral("nowhere/dbv")));
    } else if (kind == QLatin1String("nofile")) {
        data = f.env.path(QStringLiteral("gone.dbf"));
    } else if (kind == QLatin1String("blocksize")) {
        data = f.datafile(QStringLiteral("sixteen.dbf"), 10, {"--blocksize", "16384"});
    } else if (kind == QLatin1String("empty")) {
        data = f.datafile(QStringLiteral("empty.dbf"), 1, {"--size", "0"});
    } else if (kind == QLatin1String("stderr")) {
        data = f.datafile(QStringLiteral("err.dbf"), 10, {}, {"stderr_only=1"});
    } else if (kind == QLatin1String("nul")) {
        data = f.datafile(QStringLiteral("nul.dbf"), 10, {}, {"nul_bytes=100"});
    } else if (kind == QLatin1String("silent")) {
        data = f.datafile(QStringLiteral("silent.dbf"), 10, {}, {"no_output=1"});
    } else if (kind == QLatin1String("huge")) {
        data = f.datafile(QStringLiteral("huge.dbf"), 10, {"--size", "3221225472"});
    }
    const int id = kind == QLatin1String("idzero") ? 0 : 1;
    const bool range = kind == QLatin1String("huge");
    f.queue.enqueue(f.addTask(1, id, data, blocksize, range ? 1 : 0, range ? 10 : 0));
    f.queue.enqueue(f.addTask(1, 2, f.datafile(QStringLiteral("next.dbf"), 4)));
    f.queue.dispatch();
    QVERIFY(f.waitForReports(1));
    const RunReport report = f.reports.first();
    QCOMPARE(int(report.outcome), outcome);
    QCOMPARE(report.task.taskid, id);
    QVERIFY2(report.log.content.contains(logHas), report.log.content.constData());
    QVERIFY(!report.log.content.contains('\0'));
    QVERIFY(report.logStored);
    QCOMPARE(f.logContents().first(), report.log.content);
    if (message.isEmpty())
        QVERIFY(report.message.isEmpty());
    else
        QVERIFY2(report.message.contains(QStringLiteral(": ") + message), qPrintable(report.message));
    // A run that could not even be prepared says so in its log.
    const bool prepared = kind != QLatin1String("blocksize0") && kind != QLatin1String("control")
                          && kind != QLatin1String("quote") && kind != QLatin1String("parfile")
                          && kind != QLatin1String("missing");
    if (!prepared)
        QVERIFY(report.log.content.startsWith(("Error while running " + f.settings.values().dbvfilename + "\r\n").toUtf8()));

    // The queue goes on with the next row by itself, without a tick.
    QVERIFY(f.waitForReports(2));
    QCOMPARE(f.reports.at(1).task.taskid, 2);
    QVERIFY(f.reports.at(1).logStored);
    QCOMPARE(f.queue.runningCount(), 0);
}

void TestRunQueue::pathHoldingParametersIsOneFile_data()
{
    QTest::addColumn<QString>("path"); // <dir> is the test's folder
    QTest::newRow("blank and logfile=") << "<dir>/x y.dbf logfile=<dir>/kestrix.db";
    QTest::newRow("blank and userid=") << "<dir>/a.dbf userid=system/manager";
    QTest::newRow("comment sign") << "<dir>/#1 end=1.dbf";
}

// What looks like parameters in a datafile's path stays part of the path: the
// check reads that file, all of it.
void TestRunQueue::pathHoldingParametersIsOneFile()
{
    QFETCH(QString, path);
    QueueFixture f;
    path.replace(QStringLiteral("<dir>"), f.env.programDir());
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    f.addTasklist(1);
    f.queue.enqueue(f.addTask(1, 1, makeDatafile(path, 6)));
    f.queue.dispatch();
    QVERIFY(f.waitForReports(1));
    const RunReport &report = f.reports.first();
    QCOMPARE(report.outcome, RunOutcome::Completed);
    QVERIFY2(report.log.content.contains("Verification starting : FILE = " + path.toUtf8() + "\n"),
             report.log.content.constData());
    QVERIFY(report.log.content.contains("Total Pages Examined         : 6"));
}

// A view may hold the report of a failed run in a modal loop for as long as
// nobody answers; the runs behind it go on meanwhile.
void TestRunQueue::failureToPrepareHoldsNothingBack()
{
    QueueFixture f;
    f.addTasklist(1);
    f.queue.enqueue(f.addTask(1, 1, f.datafile(QStringLiteral("a.dbf"), 4), 0)); // block size 0
    f.queue.enqueue(f.addTask(1, 2, f.datafile(QStringLiteral("b.dbf"), 4) + QStringLiteral("\nlogfile=/tmp/x")));
    f.queue.enqueue(f.addTask(1, 3, f.datafile(QStringLiteral("c.dbf"), 4)));
    f.queue.enqueue(f.addTask(1, 4, f.datafile(QStringLiteral("d.dbf"), 4)));
    bool othersRanMeanwhile = false;
    QObject::connect(&f.queue, &RunQueue::runEnded, [&](const RunReport &report) {
        if (report.task.taskid != 1)
            return;
        othersRanMeanwhile = QTest::qWaitFor([&] { return f.reports.size() == 4; }, 30000);
    });

    f.queue.dispatch(); // the only tick
    QVERIFY(f.waitForReports(4));
    QVERIFY(othersRanMeanwhile);
    QCOMPARE(int(f.reports.at(0).outcome), int(RunOutcome::Failed));
    QCOMPARE(int(f.reports.at(1).outcome), int(RunOutcome::Failed));
    QCOMPARE(int(f.reports.at(2).outcome), int(RunOutcome::Completed));
    QCOMPARE(int(f.reports.at(3).outcome), int(RunOutcome::Completed));
    const QList<QByteArray> logs = f.logContents();
    QCOMPARE(logs.size(), 4);
    QCOMPARE(logs.count(QByteArray()), 0);
    QVERIFY(f.tickUntil([&] { return f.queue.count() == 0; }));
    QCOMPARE(f.queue.runningCount(), 0);
}

void TestRunQueue::everyRunIsInOneLogFile_data()
{
    QTest::addColumn<bool>("stillRunning");
    QTest::newRow("still running when the file is written") << true;
    QTest::newRow("ended before the due minute, stored after the file") << false;
}

// Hourly files at minute 0: a run begun at 09:59:58 and stored after the
// 10:00 file was written is in the 11:00 file.
void TestRunQueue::everyRunIsInOneLogFile()
{
    QFETCH(bool, stillRunning);
    QueueFixture f;
    SharedClock clock;
    Clock::install(&clock);
    const auto restore = qScopeGuard([&f] { Clock::install(&f.env.clock); });
    SettingsValues settings;
    settings.enablelog = true;
    settings.logeveryhour = true;
    settings.logdir = f.env.programDir();
    const auto fileDueAt = [&](int hour) {
        clock.set(at(hour, 0, 0, 300)); // the tick comes just after the minute begins
        const std::optional<QString> path = GenerateLogFile(f.store, settings, clock.now());
        QFile file(path.value_or(QString()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
    };
    f.addTasklist(1);
    const QStringList misbehaviour = stillRunning ? QStringList{"hang_after=1"} : QStringList();
    f.queue.enqueue(f.addTask(1, 1, f.datafile(QStringLiteral("checked.dbf"), 10, {}, misbehaviour)));
    clock.set(at(9, 59, 58));
    f.queue.dispatch();

    QByteArray first;
    if (stillRunning) {
        QVERIFY(f.tickUntil([&] {
            return f.states() == QStringList{"starting"} || f.states() == QStringList{"running"};
        }));
        first = fileDueAt(10);
        clock.set(at(10, 5));
        QVERIFY(f.queue.terminate());
    } else {
        // The worker reads its end time and then waits for this thread to
        // store the log, which it does only after the file.
        QVERIFY(clock.waitForOtherReadings(2, 30000));
        QCOMPARE(clock.otherReadings(), 2);
        first = fileDueAt(10);
    }
    QVERIFY(f.waitForReports(1));
    QVERIFY(f.reports.first().logStored);
    const QByteArray second = fileDueAt(11);
    QVERIFY2(!first.contains("checked.dbf"), first.constData());
    QVERIFY2(second.contains("checked.dbf"), second.constData());
}

void TestRunQueue::relativeProgramPathRuns()
{
    QueueFixture f;
    // The program's folder holds an Oracle home; the setting names it relatively.
    const QString home = f.env.path(QStringLiteral("oracle_home/bin"));
    QVERIFY(QDir().mkpath(home));
    QVERIFY(QFile::copy(standInProgram(), home + QStringLiteral("/dbv")));
    f.setProgram(QStringLiteral("oracle_home/bin/dbv"));
    const QString before = QDir::currentPath();
    QDir::setCurrent(QDir::rootPath());
    f.addTasklist(1);
    f.queue.enqueue(f.addTask(1, 1, f.datafile(QStringLiteral("a.dbf"), 4)));
    f.queue.dispatch();
    const bool ran = f.waitForReports(1);
    QDir::setCurrent(before);
    QVERIFY(ran);
    QCOMPARE(f.reports.first().outcome, RunOutcome::Completed);
}

void TestRunQueue::taskDeletedDuringItsRunLeavesNoLog()
{
    QueueFixture f;
    f.addTasklist(1);
    f.queue.enqueue(f.addTask(1, 1, f.datafile(QStringLiteral("a.dbf"), 30, {}, {"delay_ms_per_page=20"})));
    f.queue.enqueue(f.addTask(1, 2, f.datafile(QStringLiteral("b.dbf"), 4)));
    QSignalSpy logs(&f.queue, &RunQueue::logsChanged);
    f.queue.dispatch();
    QVERIFY(f.tickUntil([&] { return f.queue.at(0).state == RunState::Running; }));
    QSqlQuery remove = f.store.prepare(QStringLiteral("DELETE FROM task WHERE id=1"));
    Store::exec(remove);
    QVERIFY(f.waitForReports(2));
    QVERIFY(!f.reports.at(0).logStored);
    QCOMPARE(f.logContents().size(), 1);
    QCOMPARE(logs.size(), 2); // told for the deleted task too
}

void TestRunQueue::stopEndsTheRunAndStartsNothing()
{
    QueueFixture f;
    f.addTasklist(1);
    f.queue.enqueue(f.addTask(1, 1, f.datafile(QStringLiteral("hang.dbf"), 10, {}, {"hang_after=5"})));
    f.queue.enqueue(f.addTask(1, 2, f.datafile(QStringLiteral("b.dbf"), 4)));
    f.queue.dispatch();
    QVERIFY(f.tickUntil([&] { return f.queue.at(0).state == RunState::Running; }));
    f.queue.stop();
    QVERIFY(!f.queue.isBusy());
    QCOMPARE(f.reports.size(), 1);
    QCOMPARE(f.reports.first().outcome, RunOutcome::Terminated);
    QCOMPARE(f.logContents().size(), 1);
    f.queue.dispatch();
    QCOMPARE(f.states(), (QStringList{"finished", "waiting"}));
}

// Another program holds the store's write lock as a run ends: the log waits
// for it on the writer's thread while this one goes on taking events, and is
// stored, its claim released, once the lock is let go.
void TestRunQueue::stopAtCloseSaysSoInTheLog_data()
{
    QTest::addColumn<int>("sectionMb");
    QTest::newRow("whole file") << 0;
    QTest::newRow("in sections, one not yet begun") << 1;
}

// A check ended because the program closes is not passed off as one a person
// terminated: its log says why, and so does its result.
void TestRunQueue::stopAtCloseSaysSoInTheLog()
{
    QFETCH(int, sectionMb);
    QueueFixture f;
    f.settings.change([sectionMb](SettingsValues &v) { v.sectionsizemb = sectionMb; });
    f.addTasklist(1);
    f.queue.enqueue(f.addTask(1, 1, f.datafile(QStringLiteral("hang.dbf"), 200, {}, {"hang_after=50"})));
    f.queue.dispatch();
    QVERIFY(f.tickUntil([&] { return f.queue.at(0).state == RunState::Running; }));
    f.queue.stop(15000, QString::fromLatin1(Verdict::ClosedNote));
    QCOMPARE(f.reports.size(), 1);
    QCOMPARE(f.reports.first().outcome, RunOutcome::Terminated);
    QCOMPARE(f.reports.first().verdict.cause(), Verdict::Cause::Closed);
    QCOMPARE(f.logContents().size(), 1);
    QCOMPARE(f.logContents().first().count(Verdict::ClosedNote), sectionMb == 0 ? 1 : 2);
    QCOMPARE(Verdict::fromOutput(f.logContents().first()).description(),
             QStringLiteral("The check was stopped when Kestrix was closed"));
}

// The size a task was made with goes stale as its file grows; each log keeps
// the size its run found, or none where the file could not be read.
void TestRunQueue::eachRunKeepsTheSizeItFound()
{
    QueueFixture f;
    f.addTasklist(1);
    const QString grown = f.datafile(QStringLiteral("grown.dbf"), 40);
    TTaskRec stale = f.addTask(1, 1, grown);
    execSql(f.env.storePath(), QStringLiteral("UPDATE task SET filesize = 8192 * 11 WHERE id = 1"));
    stale.filesize = 8192 * 11;
    f.queue.enqueue(stale);
    f.queue.enqueue(f.addTask(1, 2, f.env.path(QStringLiteral("missing.dbf"))));
    f.queue.dispatch();
    QVERIFY(f.waitForReports(2));
    QCOMPARE(f.reports.at(0).log.filesize, QFileInfo(grown).size());
    const QHash<int, LastRun> last = loadLastRuns(f.store, 1);
    QCOMPARE(last.value(1).filesize, QFileInfo(grown).size());
    QCOMPARE(loadTaskLogs(f.store, 1, 1).first().filesize, QFileInfo(grown).size());
    // Checked to its end, not to the stale size.
    QVERIFY(f.logContents().first().contains("Total Pages Examined         : 40"));
    QCOMPARE(last.value(2).filesize, 0);
    QVERIFY(countRows(f.env.storePath(), QStringLiteral("SELECT count(*) FROM tasklog WHERE taskid = 2 AND filesize "
                                                        "IS NULL"))
            == 1);
}

void TestRunQueue::lockedStoreHoldsTheLogNotTheThread()
{
    QueueFixture f;
    const QString gate = f.env.path(QStringLiteral("go"));
    f.addTasklist(1);
    f.queue.enqueue(f.addTask(1, 1, f.datafile(QStringLiteral("a.dbf"), 10, {}, {"wait_for=" + gate})));
    f.queue.dispatch(); // claims the task before the lock is taken
    QVERIFY(f.tickUntil([&] { return f.queue.at(0).state != RunState::Waiting; }));
    {
        HeldWriteLock lock(f.env.storePath());
        QVERIFY(lock.held());
        QFile go(gate);
        QVERIFY(go.open(QIODevice::WriteOnly));
        go.close();
        QVERIFY(QTest::qWaitFor([&] { return f.queue.at(0).state == RunState::Finished; }, 30000));
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start();
        QVERIFY(QTest::qWaitFor([&] { return ticks >= 20; }, 30000));
        QCOMPARE(f.reports.size(), 0);
        QCOMPARE(f.queue.storingCount(), 1);
        QVERIFY(f.queue.isBusy());
        // The row stays until its log is in: the task cannot be queued again meanwhile.
        f.queue.dispatch();
        QCOMPARE(f.states(), QStringList{"finished"});
    }
    QVERIFY(f.waitForReports(1));
    QVERIFY(f.reports.first().logStored);
    QCOMPARE(f.reports.first().verdict.kind(), Verdict::Kind::Clean);
    QCOMPARE(f.logContents().size(), 1);
    QSqlQuery claims = f.store.prepare(QStringLiteral("SELECT count(*) FROM taskclaim"));
    Store::exec(claims);
    QVERIFY(claims.next());
    QCOMPARE(claims.value(0).toInt(), 0);
    QVERIFY(!f.queue.isBusy());
}

// With two at once, a place that comes free is filled at once on a task
// claimed ahead, while the log of the run that left it still waits for
// another program's write lock.
void TestRunQueue::severalAtOnceStartTheNextWhileALogWaits()
{
    QueueFixture f;
    f.settings.change([](SettingsValues &v) { v.parallelchecks = 2; });
    const QString gate = f.env.path(QStringLiteral("go"));
    const QString held = f.env.path(QStringLiteral("held"));
    f.addTasklist(1);
    f.queue.enqueue(f.addTask(1, 1, f.datafile(QStringLiteral("a.dbf"), 10, {}, {"wait_for=" + gate})));
    f.queue.enqueue(f.addTask(1, 2, f.datafile(QStringLiteral("b.dbf"), 10, {}, {"wait_for=" + held})));
    for (int id = 3; id <= 5; ++id)
        f.queue.enqueue(f.addTask(1, id, f.datafile(QStringLiteral("f%1.dbf").arg(id), 10)));
    f.queue.dispatch();
    QCOMPARE(f.queue.runningCount(), 2);
    // Two places, two rows claimed ahead of them.
    QCOMPARE(claimedTasks(f.store), (QList<int>{1, 2, 3, 4}));
    QVERIFY(claimTask(f.store, 4, 1, QStringLiteral("another program"), Clock::current().toMSecsSinceEpoch()));
    {
        HeldWriteLock lock(f.env.storePath());
        QVERIFY(lock.held());
        QFile go(gate);
        QVERIFY(go.open(QIODevice::WriteOnly));
        go.close();
        QVERIFY(QTest::qWaitFor([&] { return f.queue.at(2).state != RunState::Waiting; }, 30000));
        QCOMPARE(f.queue.at(0).state, RunState::Finished);
        QVERIFY(f.queue.storingCount() >= 1);
        QCOMPARE(f.reports.size(), 0);
    }
    QVERIFY(QTest::qWaitFor([&] { return f.reports.size() >= 3; }, 30000));
    QFile go(held);
    QVERIFY(go.open(QIODevice::WriteOnly));
    go.close();
    QVERIFY(f.waitForReports(5));
    QList<int> ended;
    for (const RunReport &report : std::as_const(f.reports)) {
        QCOMPARE(report.outcome, RunOutcome::Completed);
        QVERIFY(report.logStored);
        ended << report.task.taskid;
    }
    std::sort(ended.begin(), ended.end());
    QCOMPARE(ended, (QList<int>{1, 2, 3, 4, 5}));
    QCOMPARE(f.logContents().size(), 5);
    QTRY_COMPARE(claimedTasks(f.store), QList<int>());
    QTRY_VERIFY(!f.queue.isBusy());
}

// A waiting row claimed ahead lets its task go when it is removed, the next
// is claimed in its place, and stopping the queue lets go of every claim,
// started or not.
void TestRunQueue::claimedAheadRowsAreReleased()
{
    QueueFixture f;
    f.settings.change([](SettingsValues &v) { v.parallelchecks = 2; });
    f.addTasklist(1);
    for (int id = 1; id <= 2; ++id)
        f.queue.enqueue(f.addTask(1, id, f.datafile(QStringLiteral("h%1.dbf").arg(id), 10, {}, {"hang_after=2"})));
    for (int id = 3; id <= 5; ++id)
        f.queue.enqueue(f.addTask(1, id, f.datafile(QStringLiteral("f%1.dbf").arg(id), 10)));
    f.queue.dispatch();
    QCOMPARE(claimedTasks(f.store), (QList<int>{1, 2, 3, 4}));
    QVERIFY(f.queue.removeWaiting(3));
    f.queue.dispatch(); // a tick: the row behind is claimed in its place
    QTRY_COMPARE(claimedTasks(f.store), (QList<int>{1, 2, 3, 5}));
    QVERIFY(!claimTask(f.store, 4, 1, QStringLiteral("another program"), Clock::current().toMSecsSinceEpoch()));
    releaseTaskClaim(f.store, 4, 1, QStringLiteral("another program"));
    f.queue.stop();
    QCOMPARE(claimedTasks(f.store), QList<int>());
    QCOMPARE(dbvChildren(), QList<qint64>());
}

// Logs that wait together are stored in one commit; one the store refuses
// fails alone, and its claim is let go all the same.
void TestRunQueue::aRefusedLogTakesNoOtherWithIt()
{
    QueueFixture f;
    f.settings.change([](SettingsValues &v) { v.parallelchecks = 3; });
    f.addTasklist(1);
    for (int id = 1; id <= 3; ++id)
        f.queue.enqueue(f.addTask(1, id, f.datafile(QStringLiteral("f%1.dbf").arg(id), 10)));
    QSqlQuery refuse = f.store.prepare(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON tasklog WHEN "
                                                      "new.taskid = 2 BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    Store::exec(refuse);
    QStringList failures;
    QObject::connect(&f.queue, &RunQueue::storeFailed, [&](const QString &message) { failures << message; });
    {
        f.queue.dispatch();
        QCOMPARE(f.queue.runningCount(), 3);
        HeldWriteLock lock(f.env.storePath());
        QVERIFY(lock.held());
        // Every log waits for the lock.
        QVERIFY(QTest::qWaitFor([&] { return f.queue.storingCount() == 3; }, 30000));
    }
    QVERIFY(f.waitForReports(3));
    for (const RunReport &report : std::as_const(f.reports))
        QCOMPARE(report.logStored, report.task.taskid != 2);
    QCOMPARE(f.logContents().size(), 2);
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.first().contains(QStringLiteral("refused")), qPrintable(failures.first()));
    QCOMPARE(claimedTasks(f.store), QList<int>());
}

void TestRunQueue::taskCheckedElsewhereIsSkipped_data()
{
    QTest::addColumn<int>("limit");
    QTest::newRow("one at a time") << 1;
    QTest::newRow("claimed ahead") << 2;
}

// A task another live program checks ends as skipped with its holder named,
// stores no log and keeps the holder's claim; the rest run.
void TestRunQueue::taskCheckedElsewhereIsSkipped()
{
    QFETCH(int, limit);
    QueueFixture f;
    f.settings.change([limit](SettingsValues &v) { v.parallelchecks = limit; });
    f.addTasklist(1);
    for (int id = 1; id <= 4; ++id)
        f.queue.enqueue(f.addTask(1, id, f.datafile(QStringLiteral("f%1.dbf").arg(id), 10)));
    // This very process, as another program of it would be.
    QVERIFY(!claimTask(f.store, 3, 1, QStringLiteral("another program"), Clock::current().toMSecsSinceEpoch()));
    f.queue.dispatch();
    QVERIFY(f.waitForReports(4));
    QCOMPARE(f.logContents().size(), 3);
    for (const RunReport &report : std::as_const(f.reports)) {
        if (report.task.taskid != 3) {
            QCOMPARE(report.outcome, RunOutcome::Completed);
            continue;
        }
        QCOMPARE(report.outcome, RunOutcome::Skipped);
        QCOMPARE(
            report.message,
            QStringLiteral("f3.dbf is being checked by pid %1 on this host").arg(QCoreApplication::applicationPid()));
        QVERIFY(!report.logStored);
    }
    QTRY_COMPARE(claimedTasks(f.store), QList<int>{3});
}

void TestRunQueue::englishIsAskedFor_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("passed"); // "unset" for none
    QTest::newRow("unset stays unset") << "unset" << "unset";
    QTest::newRow("Chinese, UTF-8") << "SIMPLIFIED CHINESE_CHINA.AL32UTF8" << "AMERICAN_CHINA.AL32UTF8";
    QTest::newRow("Chinese, GBK") << "SIMPLIFIED CHINESE_CHINA.ZHS16GBK" << "AMERICAN_CHINA.ZHS16GBK";
    QTest::newRow("territory with a blank") << "ENGLISH_UNITED KINGDOM.WE8ISO8859P1"
                                            << "AMERICAN_UNITED KINGDOM.WE8ISO8859P1";
    QTest::newRow("character set only") << ".AL32UTF8" << "AMERICAN.AL32UTF8";
    QTest::newRow("territory only") << "_GERMANY" << "AMERICAN_GERMANY";
    QTest::newRow("language only") << "FRENCH" << "AMERICAN";
    QTest::newRow("language and character set") << "german.we8mswin1252" << "AMERICAN.we8mswin1252";
    QTest::newRow("already English") << "AMERICAN_AMERICA.UTF8" << "AMERICAN_AMERICA.UTF8";
    QTest::newRow("empty") << "" << "AMERICAN";
}

void TestRunQueue::englishIsAskedFor()
{
    QFETCH(QString, given);
    QFETCH(QString, passed);
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("ORACLE_HOME"), QStringLiteral("/u01/app/oracle"));
    if (given != QLatin1String("unset"))
        environment.insert(QStringLiteral("NLS_LANG"), given);
    const QProcessEnvironment child = dbverifyEnvironment(environment);
    QCOMPARE(child.contains(QStringLiteral("NLS_LANG")) ? child.value(QStringLiteral("NLS_LANG")) : QStringLiteral("unset"),
             passed);
    QCOMPARE(child.value(QStringLiteral("ORACLE_HOME")), QStringLiteral("/u01/app/oracle"));
}

// The stand-in, like dbverify, speaks the language of NLS_LANG: the setting
// reaches the child as English, territory and character set kept.
void TestRunQueue::runsSpeakEnglishWhateverNlsLang()
{
    const QByteArray saved = qgetenv("NLS_LANG");
    const bool wasSet = qEnvironmentVariableIsSet("NLS_LANG");
    const auto restore = qScopeGuard([&] {
        if (wasSet)
            qputenv("NLS_LANG", saved);
        else
            qunsetenv("NLS_LANG");
    });
    qputenv("NLS_LANG", "SIMPLIFIED CHINESE_CHINA.AL32UTF8");
    QueueFixture f;
    f.addTasklist(1);
    f.queue.enqueue(f.addTask(1, 1, f.datafile(QStringLiteral("users01.dbf"), 12, {"--corrupt", "4"})));
    f.queue.dispatch();
    QVERIFY(f.waitForReports(1));
    const QByteArray log = f.logContents().first();
    QVERIFY2(log.contains("Page 4 is marked corrupt") && log.contains("DBVERIFY - Verification complete"),
             log.constData());
    QCOMPARE(f.reports.first().verdict.text(), QStringLiteral("1 corrupt page"));
}

// A check has no business with the store: libpq's variables, the password
// first, stay with Kestrix; the rest of the environment reaches dbverify.
void TestRunQueue::dbverifyGetsNoStoreLogin()
{
#ifdef Q_OS_UNIX
    const QStringList secrets{QStringLiteral("PGPASSWORD"),
                              QStringLiteral("PGPASSFILE"),
                              QStringLiteral("PGHOST"),
                              QStringLiteral("PGUSER"),
                              QStringLiteral("PGSSLKEY"),
                              QStringLiteral("PGSERVICEFILE"),
                              QStringLiteral("PGTARGETSESSIONATTRS")};
    QHash<QString, QByteArray> saved;
    for (const QString &name : secrets + QStringList{QStringLiteral("ORACLE_SID")}) {
        if (qEnvironmentVariableIsSet(name.toLatin1()))
            saved.insert(name, qgetenv(name.toLatin1()));
        qputenv(name.toLatin1(), "secret-" + name.toLatin1());
    }
    const auto restore = qScopeGuard([&] {
        for (const QString &name : secrets + QStringList{QStringLiteral("ORACLE_SID")}) {
            if (saved.contains(name))
                qputenv(name.toLatin1(), saved.value(name));
            else
                qunsetenv(name.toLatin1());
        }
    });
    QueueFixture f;
    const QString program = f.env.path(QStringLiteral("bin/dbv"));
    QVERIFY(writeFile(program, "#!/bin/sh\nenv > \"$(dirname \"$0\")/environment\"\n"));
    QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));
    f.setProgram(program);
    f.addTasklist(1);
    f.queue.enqueue(f.addTask(1, 1, f.datafile(QStringLiteral("a.dbf"), 4)));
    f.queue.dispatch();
    QVERIFY(f.waitForReports(1));

    QFile recorded(f.env.path(QStringLiteral("bin/environment")));
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    const QByteArray environment = "\n" + recorded.readAll();
    for (const QString &name : secrets)
        QVERIFY2(!environment.contains("\n" + name.toLatin1() + "="), qPrintable(name));
    QVERIFY(environment.contains("\nORACLE_SID=secret-ORACLE_SID\n"));
#else
    QSKIP("the recording program is a shell script");
#endif
}

QTEST_GUILESS_MAIN(TestRunQueue)
#include "test_runqueue.moc"
