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
        for (int n = 0; n < count; ++n) {
            addTasklist(store, QStringLiteral("%1 %2").arg(name).arg(n), QString());
            addTask(store, 1, QStringLiteral("/data/%1-%2.dbf").arg(name).arg(n), 1, 0, 8192, 0);
            const QDateTime now = QDateTime::currentDateTime();
            // Both ways of storing a log, racing each other.
            TaskLogRecord log{1, 1, QStringLiteral("%1 %2").arg(name).arg(n).toUtf8(), now, now, n};
            if (!(n % 2 ? storeEndedRunLog(store, log) : storeTaskLog(store, log)))
                throw StoreError(QStringLiteral("the log was not stored"));
        }
    } catch (const KestrixError &error) {
        std::fprintf(stderr, "kestrix-storewriter: %s\n", qPrintable(error.message()));
        return 1;
    }
    std::printf("done\n");
    return 0;
}
