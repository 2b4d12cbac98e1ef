#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

class Store;

// A tasklist due in a minute is run by one program only, however many
// schedulers (windows, services) watch the same store. `dueMinute` names the
// wall-clock minute ("yyyy-MM-dd HH:mm"); `owner` is unique to one scheduler.
// The claim is taken when nobody holds it, when this owner holds it already
// (its own clock was set back and handles the minute again), or when it was
// taken far from `nowMs` (a claim of another day's clock). Returns whether
// this owner may run it. Written in one transaction; old claims are pruned.
// `nowMs` is the due minute's time, not the moment of claiming: schedulers
// of one tasklist run on one host, and compare their minutes by its clock, so
// a minute queued late (up to a day, while the store was away) is still run by
// one of them only. Claims are kept two days.
bool claimScheduledRun(const Store &store, int tasklistid, const QString &dueMinute, const QString &owner,
                       qint64 nowMs);

// A task is checked by one program at a time, however many programs share
// the store. The claim names its holder by pid and host, and `owner` tells
// two queues of one program apart.
struct TaskClaimHolder {
    qint64 pid = 0;
    QString host;
    bool onThisHost = false;
    // How long the claim has kept other programs from the task, this one
    // included; 0 the first time.
    qint64 refusedForMs = 0;

    // Longer than a claim lasts unrenewed: whoever renews it may have
    // hung, or may not be checking the task at all.
    bool heldTooLong() const;
};

// How long a claim lasts without being renewed: its holder renews it every
// TaskClaimRenewMs while the check runs, so one older than this belongs to a
// program that is gone, on whichever host (also one whose pid was reused).
constexpr qint64 TaskClaimRenewMs = 5 * 60 * 1000;
constexpr qint64 TaskClaimLifetimeMs = 30 * 60 * 1000;

// Claims a task for owner in one transaction. It is taken when nobody holds
// it, when owner holds it already, when its holder ran on this host and its
// pid runs no more, when it has not been renewed for TaskClaimLifetimeMs, or
// when it is dated more than ClockSkewAllowedMs ahead of now. Returns the
// holder that keeps it, or nothing when owner has it now. Now is the store's
// clock (see Store::clockSql): `nowMs` on SQLite, the server's on PostgreSQL;
// so for every time below.
std::optional<TaskClaimHolder> claimTask(const Store &store, int taskid, int tasklistid, const QString &owner,
                                         qint64 nowMs);
// Claims several tasks, keys (taskid, tasklistid), in one transaction: one
// commit for all. The holders come in the order of the keys.
QList<std::optional<TaskClaimHolder>> claimTasks(const Store &store, const QList<QPair<int, int>> &keys,
                                                 const QString &owner, qint64 nowMs);
// Renews the claims of owner on the tasks given (taskid, tasklistid), and
// no other: a claim whose release failed lapses; releases one claim, or all
// of them.
void renewTaskClaims(const Store &store, const QString &owner, qint64 nowMs, const QList<QPair<int, int>> &keys);
void releaseTaskClaim(const Store &store, int taskid, int tasklistid, const QString &owner);
void releaseTaskClaims(const Store &store, const QString &owner);

// "users01.dbf is being checked by pid 4711 on this host" (or "on host db2");
// for a claim held too long "users01.dbf: skipped for 2 hours, claimed by
// pid 4711 on host db2".
QString claimedElsewhereText(const QString &filename, const TaskClaimHolder &holder);

// A task whose claim has kept other programs from it for longer than a claim
// lasts: nobody may be checking its datafile.
struct HeldTask {
    int taskid = 0;
    int tasklistid = 0;
    QString filename;
    TaskClaimHolder holder;
};
// Those tasks, of one tasklist or of all, by tasklist and task.
QList<HeldTask> loadTasksHeldTooLong(const Store &store, qint64 nowMs, std::optional<int> tasklistid = std::nullopt);

// Store upgrade steps: the tables of claims; when a claim first refused another program.
void addClaims(const Store &store);
void addClaimRefusals(const Store &store);
