// Windows: choosing the order for a window of 1,000 datafiles in 100,000
// sections with a history of 1,000,000 logs, against the bare query of each
// section's last complete check, and the longest pause of the event loop
// while a window opens on it (goal: 16 ms at most).
//
// Windows over many nights: a database of 30 datafiles totalling 20 TB,
// checked in sections in a five-hour window each night with two checks at
// once at the stand-in's speed, measured here, and at 250 MB/s, a check bound by
// its disk. The nights until every block
// was checked completely, against the floor (the sizes over the throughput
// of five hours), with the order of need deciding what each window checks.
// A simulation, not a timed test: it asserts only that no check started
// after its window closed.
#include "core/common/datetimetext.h"
#include "core/store/store.h"
#include "core/store/storethread.h"
#include "core/store/tasks.h"
#include "core/windows/pieces.h"
#include "core/windows/windoworder.h"
#include "core/windows/windowrun.h"
#include "support/core/benchline.h"
#include "support/core/coreenv.h"
#include "support/core/queuefixture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>

namespace {
constexpr int Files = 30;
constexpr qint64 TotalBytes = 20LL * 1024 * 1024 * 1024 * 1024;
constexpr qint64 SectionBytes = 32LL * 1024 * 1024 * 1024;
constexpr int BlockSize = 8192;
constexpr int Lanes = 2;
constexpr qint64 WindowMs = 5LL * 3600 * 1000;
constexpr int MaxNights = 60;

struct Simulation {
    double bytesPerMs = 0;
    int sections = 0;
    int nights = 0;
    double floor = 0;
    int startedLate = 0;
    bool covered = false;
};

// Night after night, each window takes the pieces in order of need, each to
// the check that is free first; none starts once the window has closed, and
// those running then finish and count as checked.
Simulation simulate(double bytesPerMs)
{
    // Files of unequal sizes, 1 to 30 parts of the whole.
    QList<CheckPiece> pieces;
    qint64 bytes = 0;
    const qint64 parts = qint64(Files) * (Files + 1) / 2;
    for (int id = 1; id <= Files; ++id) {
        TaskRow task;
        task.id = id;
        task.tasklistid = 1;
        task.filename = QStringLiteral("/u02/oradata/data%1.dbf").arg(id, 2, 10, QLatin1Char('0'));
        task.blocksize = BlockSize;
        task.filesize = TotalBytes / parts * id / BlockSize * BlockSize;
        bytes += task.filesize;
        pieces += taskPieces(task, Files - id, task.filesize, SectionBytes);
    }
    Simulation run;
    run.bytesPerMs = bytesPerMs;
    run.sections = int(pieces.size());
    run.floor = double(bytes) / (bytesPerMs * Lanes * WindowMs);
    auto covered = [&pieces] {
        return std::none_of(pieces.cbegin(), pieces.cend(), [](const CheckPiece &p) { return p.neverChecked(); });
    };
    const QDateTime first(QDate(2027, 1, 4), QTime(1, 0));
    while (!covered() && run.nights < MaxNights) {
        const qint64 opens = first.addDays(run.nights).toMSecsSinceEpoch();
        const qint64 end = opens + WindowMs;
        sortByNeed(pieces);
        std::array<qint64, Lanes> free{};
        free.fill(opens);
        for (CheckPiece &piece : pieces) {
            qint64 &lane = *std::min_element(free.begin(), free.end());
            if (lane >= end)
                break;
            const qint64 started = lane;
            lane += qint64(std::ceil(double(piece.blocks) * BlockSize / bytesPerMs));
            if (started >= end)
                ++run.startedLate;
            piece.lastComplete = toStoreTime(QDateTime::fromMSecsSinceEpoch(lane));
        }
        ++run.nights;
    }
    run.covered = covered();
    return run;
}
} // namespace

class BenchWindows : public QObject {
    Q_OBJECT

private slots:
    void orderAgainstTheBareQuery();
    void nightsUntilCovered();
};

void BenchWindows::orderAgainstTheBareQuery()
{
    constexpr int Tasks = 1000;
    constexpr int SectionsPerFile = 100;
    constexpr int Logs = 1'000'000;
    constexpr qint64 SectionMb = 64;
    QueueFixture f;
    f.settings.change([](SettingsValues &values) { values.sectionsizemb = int(SectionMb); });
    f.addTasklist(1, QStringLiteral("Warehouse"));
    const qint64 perSection = SectionMb * 1024 * 1024 / BlockSize;
    QElapsedTimer filling;
    filling.start();
    f.store.transaction([&] {
        QSqlQuery task = f.store.prepare(QStringLiteral("INSERT INTO task (id, tasklistid, filename, startblock, "
                                                        "endblock, blocksize, filesize) VALUES (?, 1, ?, 0, 0, ?, ?)"));
        for (int id = 1; id <= Tasks; ++id) {
            task.addBindValue(id);
            task.addBindValue(QStringLiteral("/u02/oradata/f%1.dbf").arg(id, 4, 10, QLatin1Char('0')));
            task.addBindValue(BlockSize);
            task.addBindValue(qint64(SectionsPerFile) * perSection * BlockSize + BlockSize);
            Store::exec(task);
        }
        QSqlQuery log =
            f.store.prepare(QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid, content, begintime, "
                                           "endtime, duration, verdict, checked) VALUES (?, ?, 1, 'x', ?, ?, "
                                           "1000, 1, ?)"));
        const QDateTime first(QDate(2026, 1, 1), QTime(1, 0));
        for (int i = 0; i < Logs; ++i) {
            // Every section checked ten times over the year, a few left out.
            const int taskid = i % Tasks + 1;
            const int section = (i / Tasks) % SectionsPerFile;
            if ((i / Tasks) % 97 == 13)
                continue;
            const QString at = toStoreTime(first.addSecs(qint64(i) * 30));
            log.addBindValue(i + 1);
            log.addBindValue(taskid);
            log.addBindValue(at);
            log.addBindValue(at);
            log.addBindValue(QStringLiteral("[[%1,%2]]").arg(section * perSection + 1).arg((section + 1) * perSection));
            Store::exec(log);
        }
    });
    std::printf("store of %d tasks and %d logs filled in %.1f s\n", Tasks, Logs, double(filling.elapsed()) / 1000);

    double bareMs = 1e12;
    double orderMs = 1e12;
    int pieces = 0;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        QSqlQuery bare =
            f.store.prepare(QStringLiteral("SELECT taskid, firstblock, lastblock, max(checkedat) FROM "
                                           "sectioncheck WHERE tasklistid = 1 GROUP BY taskid, firstblock, "
                                           "lastblock"));
        bare.setForwardOnly(true);
        Store::exec(bare);
        qint64 rows = 0;
        while (bare.next())
            rows += bare.value(0).toInt() > 0;
        bareMs = std::min(bareMs, double(timer.nsecsElapsed()) / 1e6);
        QVERIFY(rows > 0);
        timer.restart();
        const WindowPlan plan = readWindowPlan(f.store, 1, SectionMb * 1024 * 1024);
        orderMs = std::min(orderMs, double(timer.nsecsElapsed()) / 1e6);
        pieces = plan.piecesLeft();
    }
    QCOMPARE(pieces, Tasks * SectionsPerFile);

    // A window opened as the service opens it: its order read on the store's thread.
    StoreThread thread;
    thread.setStore(f.store.path(), 60000);
    WindowKeeper keeper(f.store, f.queue, f.settings);
    keeper.setStoreThread(&thread);
    bool opened = false;
    connect(&keeper, &WindowKeeper::opened, this, [&opened] { opened = true; });
    QElapsedTimer gap;
    double longestMs = 0;
    QTimer beat;
    beat.setInterval(0);
    connect(&beat, &QTimer::timeout, this, [&] {
        longestMs = std::max(longestMs, double(gap.nsecsElapsed()) / 1e6);
        gap.restart();
    });
    gap.start();
    beat.start();
    keeper.open({1, QStringLiteral("Warehouse"), QDateTime::currentDateTime().addSecs(3600), false});
    QTRY_VERIFY_WITH_TIMEOUT(opened, 300000);
    // The turns after it opened, as its rows reach the queue.
    QTest::qWait(500);
    beat.stop();
    std::printf("order of %d sections: %.1f ms, the bare query %.1f ms; longest pause %.1f ms\n", pieces, orderMs,
                bareMs, longestMs);
    benchLine("window_order_ratio", orderMs / bareMs, 2);
    benchLine("window_order_pause_ms", longestMs, 16);
    thread.finish(60000);
}

void BenchWindows::nightsUntilCovered()
{
    CoreEnv env;
    // The stand-in's speed on this machine: the best of three reads of 256 MB.
    const QString file = makeDatafile(env.path(QStringLiteral("speed.dbf")), 32768);
    double bytesPerMs = 0;
    for (int round = 0; round < 3; ++round) {
        QProcess dbv;
        QElapsedTimer timer;
        timer.start();
        dbv.start(standInProgram(), {QStringLiteral("FILE=") + file, QStringLiteral("BLOCKSIZE=8192")});
        QVERIFY(dbv.waitForFinished(120000));
        bytesPerMs = std::max(bytesPerMs, double(QFileInfo(file).size()) / std::max<qint64>(timer.elapsed(), 1));
    }

    const Simulation stand = simulate(bytesPerMs);
    // A check bound by its disk, as on a production server: 250 MB/s.
    const Simulation disk = simulate(250.0 * 1024 * 1024 / 1000);
    for (const auto &[name, run] : {std::pair{"The stand-in", stand}, std::pair{"A disk-bound check", disk}})
        std::printf("%s at %.0f MB/s, %d checks at once, %d files of 20 TB in %d sections: %d nights, floor %.2f, "
                    "%d checks started after a window closed\n",
                    name, run.bytesPerMs * 1000 / 1024 / 1024, Lanes, Files, run.sections, run.nights, run.floor,
                    run.startedLate);
    benchLine("window_nights_over_floor", stand.nights - stand.floor, 1);
    benchLine("window_nights_over_floor_250mbs", disk.nights - disk.floor, 1);
    QCOMPARE(stand.startedLate + disk.startedLate, 0);
    QVERIFY(stand.covered && disk.covered);
}

QTEST_GUILESS_MAIN(BenchWindows)
#include "bench_windows.moc"
