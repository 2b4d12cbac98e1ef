#include "support/core/overviewstore.h"

#include "support/core/storesql.h"

void fillOverviewStore(const QString &storePath)
{
    execSql(storePath, QStringLiteral("INSERT INTO tasklist (id, name, scheduletable) VALUES (1, 'Nightly', '1611'), "
                                      "(2, 'Archive', '0000'), (3, 'Reports', '3101'), (4, 'Empty', NULL), "
                                      "(5, 'billing', '0000'), (6, 'Accounts', '0000')"));
    execSql(storePath, QStringLiteral("INSERT INTO task (id, tasklistid, filename, startblock, endblock, blocksize, "
                                      "filesize) VALUES (1, 1, '/u01/a.dbf', 0, 0, 8192, 0), "
                                      "(2, 1, '/u01/b.dbf', 0, 0, 8192, 0), (3, 1, '/u01/c.dbf', 0, 0, 8192, 0), "
                                      "(1, 2, '/u02/a.dbf', 0, 0, 8192, 0), (2, 2, '/u02/b.dbf', 0, 0, 8192, 0), "
                                      "(1, 3, '/u03/a.dbf', 0, 0, 8192, 0), (2, 3, '/u03/b.dbf', 0, 0, 8192, 0), "
                                      "(1, 5, '/u05/a.dbf', 0, 0, 8192, 0), (1, 6, '/u06/a.dbf', 0, 0, 8192, 0)"));
    // id, taskid, tasklistid, begintime, verdict; in rowid order.
    execSql(storePath, QStringLiteral(
        "INSERT INTO tasklog (id, taskid, tasklistid, begintime, verdict) VALUES "
        "(1, 1, 1, '2026-12-10 02:00:00.000', 2), (2, 1, 1, '2026-12-13 02:00:00.000', 1), "
        "(3, 2, 1, '2026-12-12 02:00:00.000', 1), (4, 2, 1, '2026-12-13 23:59:59.999', 1), "
        "(5, 2, 1, '2026-12-14 02:00:00.000', 2), "
        // The same begin time twice: the later row is the latest.
        "(6, 3, 1, '2026-12-13 02:00:00.000', 2), (7, 3, 1, '2026-12-13 02:00:00.000', 1), "
        "(8, 1, 2, '2026-11-14 23:00:00.000', 1), (9, 1, 2, '2026-11-15 00:00:00.000', 4), "
        "(10, 1, 2, '2026-12-10 03:00:00.000', 1), (11, 2, 2, '2026-12-13 04:00:00.000', 3), "
        "(12, 1, 3, '2026-12-14 06:00:00.000', NULL), (13, 1, 5, '2026-12-14 07:00:00.000', 4), "
        "(14, 1, 6, '2026-12-14 07:30:00.000', 1), "
        // A run of a task deleted since: a run of its day, but no datafile.
        "(15, 9, 1, '2026-12-12 05:00:00.000', 5)"));
}
