// Checks at once: eight synthetic datafiles on one disk checked by kestrix-run
// and the stand-in with 1, 2 and 4 checks at once and in sections, against
// `cat` reading the same files at the same parallelism in the same run, and
// against the stand-in run alone by the same pool as cat (what the checks
// cost without Kestrix). Then what a low-priority check costs a reader beside
// it. Prints the figures and their ratios; asserts nothing about time.
//
// The files are read once before anything is timed and nothing is dropped
// from the page cache, so every figure is taken with the files cached.
//
// kestrix-run's own start and stop (loading its libraries, reading the
// settings, opening the store, exiting), paid once however many files it
// checks, is timed on its own in the same run and taken off its figures for
// the ratios: cat has nothing like it, and over a night's list it is nothing.
// The raw figures are printed beside them.
// KESTRIX_BENCH_FILE_MB sets the size of each file (default 256).
#include "core/common/paths.h"
#include "support/core/coreenv.h"
#include "support/core/storesql.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#ifdef Q_OS_LINUX
#include <sched.h>
#endif
#include <functional>

namespace {
constexpr int Files = 8;
constexpr int Rounds = 3;
constexpr qint64 PageSize = 8192;
// Enough work per page that the stand-in is bound by the processor, as the
// real utility's block checks are on fast storage.
constexpr int CpuBoundPasses = 1;

qint64 fileMegabytes()
{
    const int mb = qEnvironmentVariableIntValue("KESTRIX_BENCH_FILE_MB");
    return mb > 0 ? mb : 256;
}

// Runs one process per argument list, at most n at a time; false if any fails.
bool runPool(const QString &program, const QList<QStringList> &jobs, int n)
{
    QEventLoop loop;
    qsizetype next = 0;
    int running = 0;
    bool ok = true;
    std::function<void()> startMore = [&] {
        while (running < n && next < jobs.size()) {
            auto *process = new QProcess(&loop);
            process->setStandardOutputFile(QProcess::nullDevice());
            QObject::connect(process, &QProcess::finished, &loop, [&, process](int code, QProcess::ExitStatus status) {
                ok = ok && status == QProcess::NormalExit && code == 0;
                process->deleteLater();
                --running;
                startMore();
                if (running == 0)
                    loop.quit();
            });
            QObject::connect(process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
                if (error == QProcess::FailedToStart) {
                    ok = false;
                    loop.quit();
                }
            });
            ++running;
            process->start(program, jobs.at(next++));
        }
    };
    startMore();
    if (running > 0)
        loop.exec();
    return ok;
}

// The machine's load when the figures were taken: other work on a shared
// machine skews every ratio.
QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("unknown");
}

double bestSeconds(const std::function<bool()> &work)
{
    double best = 1e12;
    for (int round = 0; round < Rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        if (!work())
            qFatal("a timed run failed");
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

// The best time of each, taken in turns (one of each, then again), so that
// a machine whose load drifts slows all of them alike.
QList<double> bestInTurns(const QList<std::function<bool()>> &works, int rounds)
{
    QList<double> best(works.size(), 1e12);
    for (int round = 0; round < rounds; ++round) {
        for (qsizetype i = 0; i < works.size(); ++i) {
            QElapsedTimer timer;
            timer.start();
            if (!works.at(i)())
                qFatal("a timed run failed");
            best[i] = std::min(best.at(i), timer.nsecsElapsed() / 1e9);
        }
    }
    return best;
}
} // namespace

class BenchParallel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void checksAtOnceAgainstCat();
    void lowPriorityBesideAReader();

private:
    void setStandInCost(int passes);
    QStringList runnerArguments(const QStringList &options) const;
    void startRunner(QProcess &runner, const QStringList &options) const;
    bool runChecks(const QStringList &options) const;
    double startAndStop() const;
    bool catFiles(int n) const { return runPool(QStringLiteral("cat"), m_catJobs, n); }
    bool standInAlone(int n) const { return runPool(standInProgram(), m_standInJobs, n); }
    double megabytes() const { return double(Files * fileMegabytes()); }

    CoreEnv m_env;
    QTemporaryDir m_data{QStringLiteral(KESTRIX_BUILD_DIR "/bench-parallel-XXXXXX")};
    QStringList m_files;
    QList<QStringList> m_catJobs;
    QList<QStringList> m_standInJobs; // the parameter files a check would have
};

void BenchParallel::initTestCase()
{
    QVERIFY(m_data.isValid());
    const qint64 pages = fileMegabytes() * 1024 * 1024 / PageSize;
    QElapsedTimer timer;
    timer.start();
    execSql(m_env.storePath(),
            QStringLiteral("INSERT INTO tasklist (id, name, scheduletable) VALUES (1, 'Bench', '0000')"));
    for (int i = 0; i < Files; ++i) {
        const QString path = makeDatafile(m_data.filePath(QStringLiteral("file%1.dbf").arg(i + 1)), int(pages));
        m_files << path;
        m_catJobs << QStringList{path};
        const QString parfile = path + QStringLiteral(".par");
        QVERIFY(writeFile(parfile, "file=" + path.toUtf8()
                                       + "\r\nblocksize=8192\r\nfeedback=" + QByteArray::number(pages / 100) + "\r\n"));
        m_standInJobs << QStringList{QStringLiteral("parfile=") + parfile};
        execSql(m_env.storePath(),
                QStringLiteral("INSERT INTO task (id, tasklistid, filename, startblock, endblock, blocksize, filesize) "
                               "VALUES (%1, 1, '%2', 0, 0, 8192, %3)")
                    .arg(i + 1)
                    .arg(path)
                    .arg(QFileInfo(path).size()));
    }
    // A tasklist with nothing to check: kestrix-run starts, opens the store,
    // finds no task and stops.
    execSql(m_env.storePath(),
            QStringLiteral("INSERT INTO tasklist (id, name, scheduletable) VALUES (2, 'Nothing', '0000')"));
    QVERIFY(writeFile(m_env.path(QStringLiteral("config/zizudove/Kestrix.conf")),
                      "[General]\ndbvfilename=" + standInProgram().toUtf8() + "\n"));
    // The first read fills the page cache; every timed read finds it there.
    QVERIFY(catFiles(1));
    std::printf("BENCH setup: %d files of %lld MB in %s made and read once in %lld ms; page cache warm for "
                "every figure; load average %s\n",
                Files, fileMegabytes(), qPrintable(m_data.path()), static_cast<long long>(timer.elapsed()),
                loadAverage().constData());
}

void BenchParallel::setStandInCost(int passes)
{
    for (const QString &file : std::as_const(m_files)) {
        const QString behaviour = file + QStringLiteral(".dbvsim");
        if (passes == 0)
            QFile::remove(behaviour);
        else if (!writeFile(behaviour, "checksum_passes=" + QByteArray::number(passes) + "\n"))
            qFatal("cannot write %s", qPrintable(behaviour));
    }
}

QStringList BenchParallel::runnerArguments(const QStringList &options) const
{
    return QStringList{QStringLiteral("--program-dir"), m_env.programDir()} + options
           + QStringList{QStringLiteral("Bench")};
}

void BenchParallel::startRunner(QProcess &runner, const QStringList &options) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_env.path(QStringLiteral("config")));
    runner.setProcessEnvironment(environment);
    runner.setStandardOutputFile(QProcess::nullDevice());
    runner.start(QStringLiteral(KESTRIX_BUILD_DIR "/kestrix-run"), runnerArguments(options));
}

bool BenchParallel::runChecks(const QStringList &options) const
{
    QProcess runner;
    startRunner(runner, options);
    if (!runner.waitForFinished(-1) || runner.exitStatus() != QProcess::NormalExit || runner.exitCode() != 0) {
        std::printf("kestrix-run %s failed: %s\n", qPrintable(options.join(QLatin1Char(' '))),
                    runner.readAllStandardError().constData());
        return false;
    }
    return true;
}

double BenchParallel::startAndStop() const
{
    double best = 1e12;
    for (int round = 0; round < Rounds; ++round) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_env.path(QStringLiteral("config")));
        QProcess runner;
        runner.setProcessEnvironment(environment);
        runner.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        runner.start(QStringLiteral(KESTRIX_BUILD_DIR "/kestrix-run"),
                     runnerArguments({}).replaceInStrings(QStringLiteral("Bench"), QStringLiteral("Nothing")));
        // "nothing to check" is the one way it may end.
        if (!runner.waitForFinished(-1) || runner.exitCode() != 3
            || !runner.readAllStandardError().contains("nothing to check"))
            qFatal("kestrix-run did not stop for want of tasks");
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

void BenchParallel::checksAtOnceAgainstCat()
{
    const QString quarter = QStringLiteral("%1M").arg(std::max<qint64>(1, fileMegabytes() / 4));
    struct Cost {
        const char *name;
        int passes;
    };
    for (const Cost cost : {Cost{"stand-in as shipped (reads and classifies pages)", 0},
                            Cost{"stand-in bound by the processor (one checksum pass per page)", CpuBoundPasses}}) {
        setStandInCost(cost.passes);
        std::printf("BENCH %s, %d x %lld MB:\n", cost.name, Files, fileMegabytes());
        const double fixed = startAndStop();
        std::printf("BENCH   kestrix-run start and stop with nothing to check: %.3f s, taken off the checks' "
                    "figures below (raw figures in brackets)\n",
                    fixed);
        double checks[5] = {};
        double raw[5] = {};
        double cats[5] = {};
        double alone[5] = {};
        for (const int n : {1, 2, 4}) {
            const QList<double> best =
                bestInTurns({[&] { return catFiles(n); }, [&] { return standInAlone(n); },
                             [&] {
                                 return runChecks({QStringLiteral("--parallel"), QString::number(n)});
                             }},
                            2 * Rounds);
            cats[n] = best.at(0);
            alone[n] = best.at(1);
            raw[n] = best.at(2);
            checks[n] = raw[n] - fixed;
            std::printf("BENCH   N=%d: checks %.3f s (%.0f MB/s) [%.3f s], cat %.3f s (%.0f MB/s), checks/cat %.2fx "
                        "[%.2fx]; the stand-in alone %.3f s (%.2fx cat), checks/stand-in alone %.2fx\n",
                        n, checks[n], megabytes() / checks[n], raw[n], cats[n], megabytes() / cats[n],
                        checks[n] / cats[n], raw[n] / cats[n], alone[n], alone[n] / cats[n], checks[n] / alone[n]);
        }
        for (const int n : {2, 4}) {
            const QStringList options{QStringLiteral("--parallel"), QString::number(n),
                                      QStringLiteral("--section-size"), quarter};
            const double sections = bestSeconds([&] { return runChecks(options); }) - fixed;
            std::printf("BENCH   N=%d in sections of %s: %.2f s (%.0f MB/s), %.2fx cat N=%d, %.2fx whole files\n", n,
                        qPrintable(quarter), sections, megabytes() / sections, sections / cats[n], n,
                        sections / checks[n]);
        }
        std::printf("BENCH   ratios: N=2 vs cat N=2 %.2fx (goal at most 1.3x) [%.2fx]; N=2 vs N=1 speed-up %.2fx "
                    "(goal at least 1.7x) [%.2fx]; N=4 vs N=1 %.2fx [%.2fx]\n",
                    checks[2] / cats[2], raw[2] / cats[2], checks[1] / checks[2], raw[1] / raw[2],
                    checks[1] / checks[4], raw[1] / raw[4]);
    }
    setStandInCost(0);
}

// A reader (cat of every file, one after another) alone, then beside two checks
// at normal and at low priority. The checks are the processor-bound kind, and
// the reader and the checks are held to two cores (by this process's affinity,
// which its children inherit), so the three contend for them as on a two-core
// server; with a core each they would not meet. The page cache is warm, so the
// idle I/O class has no disk to give way on here.
void BenchParallel::lowPriorityBesideAReader()
{
#ifdef Q_OS_LINUX
    cpu_set_t all;
    CPU_ZERO(&all);
    QVERIFY(sched_getaffinity(0, sizeof all, &all) == 0);
    const auto restore = qScopeGuard([&all] { sched_setaffinity(0, sizeof all, &all); });
    if (CPU_COUNT(&all) > 2) {
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &two);
                ++taken;
            }
        }
        QVERIFY(sched_setaffinity(0, sizeof two, &two) == 0);
        std::printf("BENCH the reader and the checks held to 2 of %d cores\n", CPU_COUNT(&all));
    }
#endif
    setStandInCost(CpuBoundPasses * 4);
    const auto reader = [&] {
        QElapsedTimer timer;
        timer.start();
        if (!catFiles(1))
            qFatal("the reader failed");
        return timer.nsecsElapsed() / 1e9;
    };
    // The middle of the rounds: one round that happened to miss the checks
    // would otherwise stand for all.
    const auto median = [](QList<double> times) {
        std::sort(times.begin(), times.end());
        return times.at(times.size() / 2);
    };
    const auto besideChecks = [&](const QStringList &options, bool *overlapped) {
        QList<double> times;
        *overlapped = true;
        for (int round = 0; round < Rounds; ++round) {
            QProcess runner;
            startRunner(runner, QStringList{QStringLiteral("--parallel"), QStringLiteral("2")} + options);
            // The reader starts once both checks are under way: each has its
            // own parameter file while it runs.
            const QDir runDir(Paths::parFileDir());
            const QString pattern = QStringLiteral("kestrix-run-%1*.par").arg(runner.processId());
            if (!QTest::qWaitFor([&] { return runDir.entryList({pattern}).size() >= 2; }, 60000))
                qFatal("the checks did not start");
            times << reader();
            *overlapped = *overlapped && runner.state() == QProcess::Running;
            if (!runner.waitForFinished(-1) || runner.exitCode() != 0)
                qFatal("kestrix-run failed: %s", runner.readAllStandardError().constData());
        }
        return median(times);
    };
    QList<double> aloneTimes;
    for (int round = 0; round < Rounds; ++round)
        aloneTimes << reader();
    const double alone = median(aloneTimes);
    bool normalOverlapped = false;
    bool lowOverlapped = false;
    const double normal = besideChecks({}, &normalOverlapped);
    const double low = besideChecks({QStringLiteral("--low-priority")}, &lowOverlapped);
    std::printf("BENCH reader alone %.0f MB/s; beside 2 checks %.0f MB/s (%.0f%% of alone); beside 2 low-priority "
                "checks %.0f MB/s (%.0f%% of alone)%s\n",
                megabytes() / alone, megabytes() / normal, 100.0 * alone / normal, megabytes() / low,
                100.0 * alone / low,
                normalOverlapped && lowOverlapped ? "" : " [the checks ended before the reader: figures too kind]");
    setStandInCost(0);
}

QTEST_GUILESS_MAIN(BenchParallel)
#include "bench_parallel.moc"
