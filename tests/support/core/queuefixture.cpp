#include "support/core/queuefixture.h"

#include "support/core/storesql.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>

QueueFixture::QueueFixture() : queue(store, settings)
{
    store.open(env.storePath());
    setProgram(standInProgram());
    QObject::connect(&queue, &RunQueue::runEnded, [this](const RunReport &report) { reports << report; });
}

void QueueFixture::setProgram(const QString &program)
{
    settings.change([&program](SettingsValues &values) { values.dbvfilename = program; });
}

QString QueueFixture::datafile(const QString &name, int pages, const QStringList &genArgs,
                               const QStringList &misbehaviour)
{
    return makeDatafile(env.path(name), pages, genArgs, misbehaviour);
}

void QueueFixture::addTasklist(int id, const QString &name)
{
    insertTasklist(env.storePath(), id, name);
}

TTaskRec QueueFixture::addTask(int tasklistid, int id, const QString &path, int blocksize, int start, int end)
{
    const TTaskRec task{path, QFileInfo(path).size(), start, end, blocksize, id, tasklistid};
    insertTask(env.storePath(), tasklistid, id, path, task.filesize, blocksize, start, end);
    return task;
}

bool QueueFixture::tickUntil(const std::function<bool()> &pred, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            // The state is looked at before the tick, which may remove a finished row.
            if (pred())
                return true;
            queue.dispatch();
            return false;
        },
        timeoutMs);
}

bool QueueFixture::waitForReports(int n, int timeoutMs)
{
    return QTest::qWaitFor([&] { return reports.size() >= n; }, timeoutMs);
}

QStringList QueueFixture::states() const
{
    QStringList result;
    for (int row = 0; row < queue.count(); ++row) {
        switch (queue.at(row).state) {
        case RunState::Waiting: result << QStringLiteral("waiting"); break;
        case RunState::Starting: result << QStringLiteral("starting"); break;
        case RunState::Running: result << QStringLiteral("running"); break;
        case RunState::Finished: result << QStringLiteral("finished"); break;
        }
    }
    return result;
}

QList<QByteArray> QueueFixture::logContents() const
{
    QSqlQuery query = store.prepare(QStringLiteral("SELECT content FROM tasklog ORDER BY begintime, rowid"));
    Store::exec(query);
    QList<QByteArray> contents;
    while (query.next())
        contents << query.value(0).toByteArray();
    return contents;
}
