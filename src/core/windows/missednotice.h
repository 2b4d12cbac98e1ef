#pragma once

// Scheduled runs that came while no window and no service of their host was running.

#include "core/schedule/schedulewindow.h"
#include "core/store/missedruns.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class Store;

// How far back a start looks for runs it missed.
constexpr int MissedLookbackDays = 31;

// The wall-clock minutes ("yyyy-MM-dd HH:mm") at which the schedule fell due
// after `after` and up to `until`, on its days, oldest first.
QStringList dueMinutesBetween(const Schedule &schedule, const ScheduleWindow &window, const QDateTime &after,
                              const QDateTime &until);

// The runs of one tasklist noticed as missed by a start.
struct NoticedMissedRuns {
    int tasklistid = 0;
    QString name;
    MissedRuns missed; // those noticed now for the first time
    QString text;      // missedRunsText()
};

// At the start of a window or a service of host (startedAt): each scheduled
// tasklist it runs whose due minutes came, since its schedule was set and
// since it last ran, while nothing ran it. Each is noted in the store; the
// runs returned are those noted now for the first time, to be raised once.
QList<NoticedMissedRuns> noticeMissedRuns(const Store &store, const QString &host, const QDateTime &startedAt);
