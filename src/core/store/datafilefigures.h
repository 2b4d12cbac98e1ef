#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class Store;

// The statements behind the metrics: every datafile with its latest run and
// its latest complete run, in one query.

struct DatafileFigures {
    int tasklistid = 0;
    int taskid = 0;
    QString filename;
    qint64 filesize = 0;
    // The task checks the whole file (no block range): only then can one of
    // its runs be a complete check.
    bool wholeFile = true;
    bool checked = false; // false: no log of the task is stored
    // The latest run, stored form of the times; verdict 0 where the log was
    // stored without one.
    QString begintime;
    QString endtime;
    qint64 durationMs = 0;
    int verdict = 0;
    qint64 badpages = 0;
    // The end time of the latest run that checked the whole file; empty when
    // there is none.
    QString completeEndtime;
};

// Whether a run of a whole-file task with this stored verdict code checked
// all of the file: a clean or influx run got to dbverify's summary (of every
// section), and one that found corrupt pages is counted too, as dbverify
// goes on past them.
bool isCompleteCheck(int verdict);

// Visits every task of the tasklists (of all tasklists without a list) with
// its figures, ascending tasklist id and task id. Each task's latest run is
// one lookup; its latest complete run another only where the latest was not
// complete. Throws StoreError.
void forEachDatafileFigures(const Store &store, const std::optional<QList<int>> &tasklistids,
                            const std::function<void(const DatafileFigures &)> &visit);

// The name of the database each tasklist is bound to, by tasklist id. Empty:
// tasklists are not bound to databases in this store.
QHash<int, QString> loadTasklistDatabaseNames(const Store &store);
