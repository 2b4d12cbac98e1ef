// The datafiles' and tasklists' metrics, read from the store and written in Prometheus' format.
#pragma once

#include "core/store/tasklogs.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class Store;

// Which datafiles an exposition covers, and how they are labelled and judged.
struct MetricsScope {
    std::optional<QList<int>> tasklistids; // none: every tasklist
    // Not empty: only the tasklists that run on this host (see tasklistRunsOn).
    QString runsOn;
    // The host label of a tasklist that names none: the machine whose store it is.
    QString localHost;
    // A datafile never checked, or whose last check began longer ago, is
    // overdue; so is one not checked completely (each of its sections)
    // within its tasklist's coverage days.
    qint64 overdueSeconds = 2 * 86400;
    QDateTime now;
    // The section size the coverage of a tasklist is counted in.
    qint64 sectionBytes = 0;
};

// The families of every datafile of the scope and of their tasklists:
// labels host, tasklist, database (where the tasklist is bound to one) and
// file. A datafile that two tasks of one tasklist name (block ranges) is one
// datafile, with the worse result and the later times, so that no series
// appears twice.
//
// unstored: logs of runs not yet in the store. One newer than a task's
// latest stored run takes its place, so that a result waiting to be stored is
// never hidden behind an older one. Throws StoreError.
QByteArray datafileExposition(const Store &store, const MetricsScope &scope, const QList<TaskLogRecord> &unstored = {});

// A stored time (local wall-clock time) in milliseconds since the epoch,
// the time zone consulted once per hour of the day rather than per time;
// nothing for a text that is no stored time.
class StoredTimeEpoch {
public:
    std::optional<qint64> msecs(const QString &stored);

private:
    QHash<qint64, int> m_offsets; // seconds east of UTC, by local hour
};
