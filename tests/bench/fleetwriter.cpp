// One host of a fleet storing its logs into a shared PostgreSQL store, for
// bench_fleet: through the store's own code (mode "kestrix"), or as a bare
// loop of the same inserts through QSqlQuery (mode "bare"). It waits for a
// line on standard input, so that all hosts start together, and ends with
// "done <ms>".
#include "core/common/errors.h"
#include "core/store/store.h"
#include "core/store/tasklogs.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

// A clean run's output, naming its host and datafile.
QByteArray logOf(const QString &host, int n)
{
    return "\nDBVERIFY: Release 19.0.0.0.0 - Production on Mon Mar 2 01:00:00 2026\n\n"
           "Copyright (c) 1982, 2019, Oracle and/or its affiliates.  All rights reserved.\n\n"
           "DBVERIFY - Verification starting : FILE = /u02/oradata/"
           + host.toUtf8() + "/users" + QByteArray::number(n)
           + ".dbf\n\n\nDBVERIFY - Verification complete\n\n"
             "Total Pages Examined         : 65536\nTotal Pages Processed (Data) : 40211\n"
             "Total Pages Failing   (Data) : 0\nTotal Pages Processed (Index): 11020\n"
             "Total Pages Failing   (Index): 0\nTotal Pages Processed (Other): 2954\n"
             "Total Pages Processed (Seg)  : 1\nTotal Pages Failing   (Seg)  : 0\n"
             "Total Pages Empty            : 11350\nTotal Pages Marked Corrupt   : 0\n"
             "Total Pages Influx           : 0\nTotal Pages Encrypted        : 0\n"
             "Highest block SCN            : 1234 (0.1234)\n";
}

void waitForGo()
{
    std::printf("ready\n");
    std::fflush(stdout);
    std::string go;
    std::getline(std::cin, go);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 7) {
        std::fprintf(stderr, "usage: kestrix-fleetwriter STORE HOST TASKLISTID TASKID COUNT kestrix|bare\n");
        return 2;
    }
    const QString address = QString::fromLocal8Bit(argv[1]);
    const QString host = QString::fromLocal8Bit(argv[2]);
    const int tasklistid = QByteArray(argv[3]).toInt();
    const int taskid = QByteArray(argv[4]).toInt();
    const int count = QByteArray(argv[5]).toInt();
    const bool bare = QByteArray(argv[6]) == "bare";
    const QDateTime start(QDate(2026, 3, 2), QTime(1, 0));
    QElapsedTimer clock;
    try {
        if (bare) {
            const QUrl url(address);
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"));
            db.setHostName(url.host());
            db.setPort(url.port(5432));
            db.setUserName(url.userName());
            db.setDatabaseName(url.path().mid(1));
            if (!db.open())
                throw StoreError(db.lastError().text());
            QSqlQuery insert(db);
            if (!insert.prepare(QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid, content, begintime, "
                                               "endtime, duration, verdict, badpages, verdictdetail) "
                                               "VALUES (?,?,?,?,?,?,?,?,?,?)")))
                throw StoreError(insert.lastError().text());
            waitForGo();
            clock.start();
            for (int n = 0; n < count; ++n) {
                const QDateTime began = start.addSecs(n);
                insert.bindValue(0, n + 1);
                insert.bindValue(1, taskid);
                insert.bindValue(2, tasklistid);
                insert.bindValue(3, logOf(host, n));
                insert.bindValue(4, began.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
                insert.bindValue(5, began.addSecs(1).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
                insert.bindValue(6, 1000);
                insert.bindValue(7, 1);
                insert.bindValue(8, 0);
                insert.bindValue(9, QVariant());
                if (!insert.exec())
                    throw StoreError(insert.lastError().text());
            }
        } else {
            Store store;
            store.open(address);
            waitForGo();
            clock.start();
            for (int n = 0; n < count; ++n) {
                const QDateTime began = start.addSecs(n);
                if (!storeTaskLog(store, {taskid, tasklistid, logOf(host, n), began, began.addSecs(1), 1000}))
                    throw StoreError(QStringLiteral("the log was not stored"));
            }
        }
    } catch (const KestrixError &error) {
        std::fprintf(stderr, "kestrix-fleetwriter: %s\n", qPrintable(error.message()));
        return 1;
    }
    std::printf("done %lld\n", static_cast<long long>(clock.elapsed()));
    return 0;
}
