#pragma once

// Every statement on missedrun: scheduled runs that came while nothing of their host ran.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class Store;

// Notes the due minutes ("yyyy-MM-dd HH:mm") of a tasklist as missed, noticed
// by host at nowMs, in one transaction; returns those not noted before, so
// that each is raised once however many programs notice it. Rows noticed
// more than MissedRunsKeptMs ago are pruned.
QStringList recordMissedRuns(const Store &store, int tasklistid, const QStringList &dueMinutes, const QString &host,
                             qint64 nowMs);
constexpr qint64 MissedRunsKeptMs = 60LL * 24 * 60 * 60 * 1000;

// The latest sign that a tasklist ran: its latest log's begin time or its
// latest scheduled minute claimed, whichever is later (stored text; empty
// for none).
QString latestRunOf(const Store &store, int tasklistid);

// The missed runs of a tasklist since its latest log began.
struct MissedRuns {
    int count = 0;
    QString last; // the latest due minute, "yyyy-MM-dd HH:mm"
};
// Of one tasklist, or of all; tasklists without any are left out.
QHash<int, MissedRuns> loadMissedRuns(const Store &store, std::optional<int> tasklistid = std::nullopt);
