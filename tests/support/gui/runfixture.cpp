#include "support/gui/runfixture.h"

#include "core/store/store.h"
#include "gui/exec/runningpanel.h"
#include "gui/store/tasklisttreepanel.h"
#include "gui/store/taskspanel.h"
#include "support/core/storesql.h"
#include "support/gui/dialogs.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>
#include <QTreeWidget>

RunFixture::RunFixture(bool sharedStore)
{
    if (sharedStore)
        env.shareStore();
    window = env.startWindow();
    if (!window)
        qFatal("the window did not start");
    modelTesters = std::make_unique<ModelTesters>(window.get());
    window->settings().change([&](SettingsValues &v) { v.dbvfilename = standIn(); });
}

RunFixture::~RunFixture()
{
    endWindow();
}

void RunFixture::endWindow()
{
    modelTesters.reset();
    window.reset();
}

QString RunFixture::standIn()
{
    return standInProgram();
}

QString RunFixture::datafile(const QString &name, int pages, const QStringList &genArgs,
                             const QStringList &misbehaviour)
{
    return makeDatafile(env.path(name), pages, genArgs, misbehaviour);
}

void RunFixture::sql(const QString &statement) const
{
    execSql(env.storePath(), statement);
}

void RunFixture::addTasklist(int id, const QString &name)
{
    insertTasklist(env.storePath(), id, name);
}

void RunFixture::addTask(int tasklistid, int id, const QString &path, qint64 filesize, int blocksize, int start,
                         int end)
{
    insertTask(env.storePath(), tasklistid, id, path, filesize, blocksize, start, end);
}

void RunFixture::selectTasklist(int tasklistid)
{
    auto *tree = child<QTreeWidget>(window.get(), "TvwTips");
    // Rebuild so that rows put into the store behind the window's back show.
    window->tree()->LoadTasklistTree();
    QTreeWidgetItem *root = tree->topLevelItem(0);
    for (int i = 0; i < root->childCount(); ++i) {
        if (root->child(i)->data(0, Qt::UserRole).toInt() == tasklistid)
            tree->setCurrentItem(root->child(i));
    }
}

void RunFixture::runTasks(int tasklistid, const QList<int> &rows)
{
    selectTasklist(tasklistid);
    auto *tasks = child<QTreeWidget>(window.get(), "lvtasks");
    tasks->clearSelection();
    for (const int row : rows)
        tasks->topLevelItem(row)->setSelected(true);
    window->tasks()->AcRunTaskExecute();
}

QTreeWidget *RunFixture::running() const
{
    return child<QTreeWidget>(window.get(), "lvrunningtask");
}

QString RunFixture::status(int row) const
{
    const QTreeWidgetItem *item = running()->topLevelItem(row);
    return item ? item->text(0) : QString();
}

QString RunFixture::percent(int row) const
{
    const QTreeWidgetItem *item = running()->topLevelItem(row);
    return item ? item->text(6) : QString();
}

bool RunFixture::dispatchUntil(const std::function<bool()> &pred, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            // The state is looked at before the tick, which may remove a finished row.
            if (pred())
                return true;
            window->queue().TimerTaskSchedulerTimer();
            return false;
        },
        timeoutMs);
}

bool RunFixture::runQueueDry(int timeoutMs)
{
    const bool dry =
        dispatchUntil([this] { return running()->topLevelItemCount() == 0 && !window->queue().isBusy(); }, timeoutMs);
    // The worker's last notification was posted before it finished.
    QCoreApplication::sendPostedEvents();
    return dry;
}

QList<RunFixture::Log> RunFixture::logs() const
{
    Store store;
    store.open(env.storePath());
    QSqlQuery query = store.prepare(
        QStringLiteral("SELECT taskid, content, begintime, endtime, duration FROM tasklog ORDER BY begintime, rowid"));
    Store::exec(query);
    QList<Log> result;
    while (query.next())
        result.append({query.value(0).toInt(), query.value(1).toByteArray(), query.value(2).toString(),
                       query.value(3).toString(), query.value(4).toLongLong()});
    return result;
}
