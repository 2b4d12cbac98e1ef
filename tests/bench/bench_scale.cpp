// Kestrix at scale: start-up and resident memory with 1,000 tasklists,
// 100,000 tasks and 1,000,000 logs against an empty store, and filling the
// task list with 10,000 tasks and the log list with 10,000 logs against the
// bare queries of the same rows. Prints the figures and their ratios; asserts
// nothing about time.
#include "core/common/paths.h"
#include "gui/app/startup.h"
#include "gui/store/tasklisttreepanel.h"
#include "support/core/benchline.h"
#include "support/core/coreenv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>

namespace {
constexpr int Tasklists = 1000;
constexpr int Tasks = 100'000;
constexpr int Logs = 1'000'000;
constexpr int ListRows = 10'000;
constexpr int Rounds = 5;

// A program folder holding a store of the given size and settings that start
// the window without the tips.
bool makeProgramDir(const QString &dir, bool big)
{
    const QStringList args{QStringLiteral(KESTRIX_SCHEMA_PATH), dir + QStringLiteral("/kestrix.db"),
                           QString::number(big ? Tasklists : 0), QString::number(big ? Tasks : 0),
                           QString::number(big ? Logs : 0), QString::number(big ? ListRows : 0),
                           QString::number(big ? ListRows : 0)};
    if (QProcess::execute(QStringLiteral(KESTRIX_BUILD_DIR "/tools/kestrix-mkbigstore"), args) != 0)
        return false;
    return writeFile(dir + QStringLiteral("/Kestrix.conf"), "[General]\ntipsatstartup=0\n");
}

qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// In a process of its own: start the window on a program folder, show it,
// and print the time that took and the resident memory then.
int startupChild(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString dir = qEnvironmentVariable("KESTRIX_BENCH_DIR");
    Paths::setProgramDir(dir);
    Paths::setSettingsFile(dir + QStringLiteral("/Kestrix.conf"));
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<TFrmVeltrane> window = startMainWindow();
    if (!window)
        return 1;
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return 1;
    QCoreApplication::processEvents();
    std::printf("%.3f %lld\n", timer.nsecsElapsed() / 1e6, static_cast<long long>(residentKb()));
    window->close();
    return 0;
}

struct Start {
    double ms = 0;
    qint64 rssKb = 0;
};

Start oneStart(const QString &dir)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KESTRIX_BENCH_CHILD"), QStringLiteral("startup"));
    environment.insert(QStringLiteral("KESTRIX_BENCH_DIR"), dir);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForFinished(300000) || child.exitCode() != 0)
        qFatal("the start-up child failed: %s", child.readAllStandardError().constData());
    const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
    return {figures.value(0).toDouble(), figures.value(1).toLongLong()};
}

// The best start of each folder, the two started in turns so that a machine
// whose load drifts slows both alike.
QList<Start> bestStarts(const QStringList &dirs)
{
    QList<Start> best(dirs.size(), Start{std::numeric_limits<double>::max(), 0});
    for (int round = 0; round < Rounds; ++round) {
        for (qsizetype i = 0; i < dirs.size(); ++i) {
            const Start start = oneStart(dirs.at(i));
            if (start.ms < best.at(i).ms)
                best[i] = start;
        }
    }
    return best;
}

double bestMs(const std::function<void()> &work, const std::function<void()> &before = {})
{
    double best = 1e12;
    for (int round = 0; round < Rounds; ++round) {
        if (before)
            before();
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}
} // namespace

class BenchScale : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void startupAndMemory();
    void listsOfTenThousand();
    void lastResultsForMonitoring();

private:
    QTemporaryDir m_empty;
    QTemporaryDir m_big;
};

void BenchScale::initTestCase()
{
    QElapsedTimer timer;
    timer.start();
    QVERIFY(makeProgramDir(m_empty.path(), false));
    QVERIFY(makeProgramDir(m_big.path(), true));
    std::printf("stores made in %lld ms\n", static_cast<long long>(timer.elapsed()));
}

void BenchScale::startupAndMemory()
{
    const QList<Start> starts = bestStarts({m_empty.path(), m_big.path()});
    const Start empty = starts.at(0);
    const Start big = starts.at(1);
    std::printf("start-up: empty store %.1f ms, %d tasklists / %d tasks / %d logs %.1f ms (%.2fx, goal 1.3x)\n",
                empty.ms, Tasklists, Tasks, Logs, big.ms, empty.ms > 0 ? big.ms / empty.ms : 0.0);
    benchLine("startup_ratio", empty.ms > 0 ? big.ms / empty.ms : 0.0, 1.3);
    std::printf("resident memory: empty store %lld MB, large store %lld MB (%+lld MB, goal at most +20 MB)\n",
                static_cast<long long>(empty.rssKb / 1024), static_cast<long long>(big.rssKb / 1024),
                static_cast<long long>((big.rssKb - empty.rssKb) / 1024));
}

void BenchScale::listsOfTenThousand()
{
    Paths::setProgramDir(m_big.path());
    Paths::setSettingsFile(m_big.path() + QStringLiteral("/Kestrix.conf"));
    MainWindowOptions options;
    options.startTimers = false;
    options.tipsOnActivate = false;
    std::unique_ptr<TFrmVeltrane> window = startMainWindow(options);
    QVERIFY(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *tree = window->findChild<QTreeWidget *>(QStringLiteral("TvwTips"));
    auto *tasks = window->findChild<QTreeWidget *>(QStringLiteral("lvtasks"));
    auto *logs = window->findChild<QTreeWidget *>(QStringLiteral("LvTasklog"));
    QTreeWidgetItem *root = tree->topLevelItem(0);
    QTreeWidgetItem *many = root->child(root->childCount() - 1);
    QCOMPARE(many->text(0), QStringLiteral("Many tasks"));

    const double fillTasks = bestMs([&] { tree->setCurrentItem(many); }, [&] { tree->setCurrentItem(root); });
    QCOMPARE(tasks->topLevelItemCount(), ListRows);
    const double fillLogs = bestMs([&] { tasks->topLevelItem(0)->setSelected(true); },
                                   [&] { tasks->clearSelection(); });
    QCOMPARE(logs->topLevelItemCount(), ListRows);

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bare"));
    db.setDatabaseName(m_big.path() + QStringLiteral("/kestrix.db"));
    QVERIFY(db.open());
    const int manyId = Tasklists + 1;
    const double bareTasks = bestMs([&] {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        query.exec(QStringLiteral("SELECT id, tasklistid, filename, startblock, endblock, blocksize, filesize FROM task "
                                  "WHERE tasklistid=%1 ORDER BY id").arg(manyId));
        while (query.next()) {
            for (int column = 0; column < 7; ++column)
                query.value(column);
        }
    });
    const double bareLogs = bestMs([&] {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        query.exec(QStringLiteral("SELECT id, taskid, tasklistid, begintime, duration, verdict, badpages, "
                                  "verdictdetail FROM tasklog WHERE taskid=1 AND tasklistid=%1 "
                                  "ORDER BY begintime DESC").arg(manyId));
        while (query.next()) {
            for (int column = 0; column < 8; ++column)
                query.value(column);
        }
    });
    // The list also shows each task's last result: the same rows with it.
    const double bareTasksWithResults = bestMs([&] {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        query.exec(QStringLiteral("SELECT t.id, t.tasklistid, t.filename, t.startblock, t.endblock, t.blocksize, "
                                  "t.filesize, l.begintime, l.verdict, l.badpages, l.verdictdetail FROM task t "
                                  "LEFT JOIN tasklog l ON l.rowid = (SELECT rowid FROM tasklog WHERE taskid=t.id AND "
                                  "tasklistid=t.tasklistid ORDER BY begintime DESC, rowid DESC LIMIT 1) "
                                  "WHERE t.tasklistid=%1 ORDER BY t.id").arg(manyId));
        while (query.next()) {
            for (int column = 0; column < 11; ++column)
                query.value(column);
        }
    });
    db.close();
    QSqlDatabase::removeDatabase(QStringLiteral("bare"));
    std::printf("task list of %d tasks: %.1f ms, bare query %.1f ms (%.2fx, goal 2x); with the last results the "
                "list shows %.1f ms (%.2fx)\n",
                ListRows, fillTasks, bareTasks, fillTasks / bareTasks, bareTasksWithResults,
                fillTasks / bareTasksWithResults);
    std::printf("log list of %d logs: %.1f ms, bare query %.1f ms (%.2fx, goal 2x)\n", ListRows, fillLogs, bareLogs,
                fillLogs / bareLogs);
    benchLine("tasklist_ratio", fillTasks / bareTasks, 2);
    benchLine("loglist_ratio", fillLogs / bareLogs, 2);
    window->close();
}

// What a monitoring system asks every few minutes: the stored last result of
// every task, and of one tasklist, as whole kestrix-run processes.
void BenchScale::lastResultsForMonitoring()
{
    const auto lastMs = [this](const QStringList &chosen) {
        return bestMs([&] {
            QProcess runner;
            runner.start(QStringLiteral(KESTRIX_BUILD_DIR "/kestrix-run"),
                         QStringList{QStringLiteral("--program-dir"), m_big.path(), QStringLiteral("--last"),
                                     QStringLiteral("--monitoring")}
                             + chosen);
            if (!runner.waitForFinished(300000) || runner.exitStatus() != QProcess::NormalExit
                || !runner.readAllStandardOutput().startsWith("KESTRIX "))
                qFatal("kestrix-run --last failed: %s", runner.readAllStandardError().constData());
        });
    };
    const double all = lastMs({QStringLiteral("--all")});
    const double one = lastMs({QStringLiteral("Tasklist 5")});
    std::printf("kestrix-run --last --monitoring: every task of %d (%d logs) %.0f ms, one tasklist of %d tasks %.0f ms\n",
                Tasks + ListRows, Logs, all, Tasks / Tasklists, one);
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariable("KESTRIX_BENCH_CHILD") == QLatin1String("startup"))
        return startupChild(argc, argv);
    QApplication app(argc, argv);
    BenchScale bench;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&bench, argc, argv);
}

#include "bench_scale.moc"
