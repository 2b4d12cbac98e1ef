#pragma once

// Every statement on sectioncheck: the block ranges each log checked completely.

#include <QList>
#include <QString>

#include <functional>

class Store;

// The latest complete check of one block range of a task, as the log that
// made it ended (stored time). A range 0 to 0 is the task as a whole.
struct LatestRangeCheck {
    int taskid = 0;
    qint64 first = 0;
    qint64 last = 0;
    QString checkedat;
};

// Visits the latest complete check of every block range checked of the
// tasklist's tasks fromTaskid..toTaskid, by task, then range. One index
// range is read, in order; a SQLite store is read past Qt's SQL layer where
// the build allows (see SqliteRows).
void forEachLatestRangeCheck(const Store &store, int tasklistid, int fromTaskid, int toTaskid,
                             const std::function<void(const LatestRangeCheck &)> &visit);

// Store upgrade step (version 12): the columns of schedule windows and
// coverage, tasklog.checked, the tables sectioncheck and missedrun with their
// triggers and, on PostgreSQL, the policies of the host roles and the grants
// of the roles that read and write logs. The ranges checked completely are
// read from the logs already stored.
void addWindowsAndCoverage(const Store &store);
