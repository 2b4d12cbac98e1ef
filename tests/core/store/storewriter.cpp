// Adds tasklists, tasks and logs to a store as fast as it can, for tests of
// several programs writing one store at once. It waits for a line on standard
// input, so that all writers of a test start together.
#include "core/common/errors.h"
#include "core/store/store.h"
#include "core/store/tasklists.h"
#include "core/store/tasklogs.h"
#include "core/store/tasks.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlQuery>
#include <QVariant>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: kestrix-storewriter STORE NAME COUNT\n");
        return 2;
    }
    const QString name = QString::fromLocal8Bit(argv[2]);
    const int count = QByteArray(argv[3]).toInt();
    try {
        Store store;
        store.open(QString::fromLocal8Bit(argv[1]));
        std::printf("ready\n");
        std::fflush(stdout);
        std::string go;
        std::getline(std::cin, go);
        TaskRow own;
        for (int n = 0; n < count; ++n) {
            addTasklist(store, QStringLiteral("%1 %2").arg(name).arg(n), QString());
            own = addTask(store, 1, QStringLiteral("/data/%1-%2.dbf").arg(name).arg(n), 1, 0, 8192, 0);
            const QDateTime now = QDateTime::currentDateTime();
            // Both ways of storing a log, racing each other.
            TaskLogRecord log{1, 1, QStringLiteral("%1 %2").arg(name).arg(n).toUtf8(), now, now, n};
            if (!(n % 2 ? storeEndedRunLog(store, log) : storeTaskLog(store, log)))
                throw StoreError(QStringLiteral("the log was not stored"));
        }
        // Then logs as fast as they come, in turn of a task of its own, whose
        // ids only the way ids are chosen keeps apart from the other writers',
        // and of the shared task, whose last result must always be read from
        // the latest of its logs stored so far.
        QSqlQuery latest = store.prepare(QStringLiteral(
            "SELECT (SELECT logid FROM tasklastrun WHERE taskid = 1 AND tasklistid = 1) = (SELECT id FROM tasklog "
            "WHERE taskid = 1 AND tasklistid = 1 ORDER BY begintime DESC, rowid DESC LIMIT 1)"));
        for (int n = 0; n < 2 * count; ++n) {
            const QDateTime now = QDateTime::currentDateTime();
            const int taskid = n % 2 ? 1 : own.id;
            const QByteArray content = QStringLiteral("%1 burst %2").arg(name).arg(n).toUtf8();
            if (!storeTaskLog(store, {taskid, 1, content, now, now, n}))
                throw StoreError(QStringLiteral("the log was not stored"));
            Store::exec(latest);
            if (!latest.next() || !latest.value(0).toBool())
                throw StoreError(QStringLiteral("the last result of the shared task is not its latest log"));
            latest.finish();
        }
    } catch (const KestrixError &error) {
        std::fprintf(stderr, "kestrix-storewriter: %s\n", qPrintable(error.message()));
        return 1;
    }
    std::printf("done\n");
    return 0;
}
