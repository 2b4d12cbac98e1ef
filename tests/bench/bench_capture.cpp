// Capture speed against the stand-in flooding 100 MB of dots, beside `cat`
// reading the same output, and the longest pause of the window's event loop
// meanwhile. Prints the figures; asserts nothing about time.
#include "core/exec/launchtask.h"
#include "core/exec/parfile.h"
#include "gui/exec/runningpanel.h"
#include "support/core/benchline.h"
#include "support/gui/runfixture.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

namespace {
constexpr qint64 FloodBytes = 100'000'000;
}

class BenchCapture : public QObject {
    Q_OBJECT

private slots:
    void floodOfDots();
};

void BenchCapture::floodOfDots()
{
    RunFixture f;
    const QString data = f.datafile(QStringLiteral("flood.dbf"), 10, {},
                                    {QStringLiteral("flood_dots=%1").arg(FloodBytes)});
    QFile par(f.env.path(QStringLiteral("bench.par")));
    QVERIFY(par.open(QIODevice::WriteOnly));
    par.write("file=" + data.toUtf8() + "\r\nblocksize=8192\r\nfeedback=1\r\n");
    par.close();

    // The same child's output read by cat.
    QElapsedTimer timer;
    timer.start();
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("\"$0\" parfile=\"$1\" | cat > /dev/null"), RunFixture::standIn(),
                 par.fileName()});
    QVERIFY(shell.waitForFinished(120000));
    const qint64 catMs = timer.elapsed();

    // The capture loop alone: a worker reporting to a bare receiver.
    {
        QObject receiver;
        auto channel = std::make_shared<NotifyChannel>(&receiver);
        auto *worker = new TLaunchTask(channel, std::make_shared<RunningProcess>());
        QSignalSpy done(worker, &QThread::finished);
        TTaskRec task;
        task.filename = data;
        task.filesize = 10 * 8192;
        task.blocksize = 8192;
        task.taskid = 1;
        task.tasklistid = 1;
        timer.restart();
        worker->Prepare(LaunchPlan{RunFixture::standIn(), f.env.path(QStringLiteral("worker.par")), parFileText(task),
                                   false, ChildSetup{}, 0});
        QVERIFY(done.wait(120000));
        const qint64 loopMs = timer.elapsed();
        std::printf("capture loop alone: %lld ms (%.2fx cat)\n", loopMs, catMs > 0 ? double(loopMs) / double(catMs) : 0.0);
        channel->close();
        QCoreApplication::removePostedEvents(&receiver);
    }

    // The same flood through the queue of the real window, whose own event
    // loop runs meanwhile: a loop that sleeps between passes would count its
    // own naps as pauses.
    f.addTasklist(1, QStringLiteral("L"));
    f.addTask(1, 10, data);
    f.runTasks(1, {0});
    qint64 longestPause = 0;
    qint64 captureMs = 0;
    bool ended = false;
    QEventLoop loop;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestPause = std::max(longestPause, sinceTick.restart());
        // The tick after the run was told ends the measure: what the window
        // did on its end, the log stored, counts too.
        if (ended)
            loop.quit();
    });
    QObject::connect(&f.window->queue(), &RunQueue::runEnded, &loop, [&] {
        captureMs = timer.elapsed();
        ended = true;
    });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
    giveUp.start(120000);
    timer.restart();
    f.window->queue().TimerTaskSchedulerTimer();
    sinceTick.start();
    ticker.start();
    loop.exec();
    ticker.stop();
    QVERIFY(ended);
    QCOMPARE(f.status(0), QStringLiteral("finish"));

    std::printf("flood of %lld dots: cat %lld ms, Kestrix capture %lld ms (%.2fx), longest event-loop pause %lld ms, "
                "percent shown %s\n",
                FloodBytes, catMs, captureMs, catMs > 0 ? double(captureMs) / double(catMs) : 0.0, longestPause,
                qPrintable(f.percent(0)));
    QCOMPARE(f.percent(0), QStringLiteral("100%"));
    benchLine("flood_pause_ms", double(longestPause), 8);
    benchLine("capture_ratio", catMs > 0 ? double(captureMs) / double(catMs) : 0.0, 2);
}

QTEST_MAIN(BenchCapture)
#include "bench_capture.moc"
