#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class Store;

// Runs asked for in a window for a tasklist of another host, carried out by
// that host's service (kestrix-run --service): a window writes a request per
// task, the service of the host claims it, writes its progress and ends it
// with the stored log. Services mark themselves alive per host.

// Claimed: taken by its host's service, which has not started the check yet
// (stored as running with no progress).
enum class RunRequestState { Waiting = 0, Running = 1, Ended = 2, Claimed = 3 };

struct RunRequest {
    qint64 id = 0;
    int taskid = 0;
    int tasklistid = 0;
    QString host; // the host whose service runs it
    qint64 requestedAtMs = 0;
    RunRequestState state = RunRequestState::Waiting;
    int progress = 0;       // percent, while running; -1 until the check starts
    qint64 updatedAtMs = 0; // the service's last word on it
    qint64 logid = 0;       // the stored log, when it ended with one
    QString message;        // why it ended without a log
};

// How often a service renews its mark and the requests it runs, and after how
// long without either they count as abandoned. Times are the store's clock
// (Store::clockSql): nowMs on SQLite, the server's on PostgreSQL.
constexpr qint64 ServiceAliveRenewMs = 30 * 1000;
constexpr qint64 ServiceGoneAfterMs = 5 * 60 * 1000;

// Writes a waiting request per task in one transaction; returns their ids.
QList<qint64> requestRuns(const Store &store, const QList<std::pair<int, int>> &taskKeys, const QString &host,
                          qint64 nowMs);
// Every request not yet removed, oldest first.
QList<RunRequest> loadRunRequests(const Store &store);
// Removes a request; a service that claimed it meanwhile still runs it.
void removeRunRequest(const Store &store, qint64 id);

// Claims up to limit requests for host for owner: the waiting ones, and those
// another service claimed and has not renewed for ServiceGoneAfterMs (or
// renewed ahead of now beyond ClockSkewAllowedMs). Each
// request is claimed by one service only, however many run for the host.
QList<RunRequest> claimRunRequests(const Store &store, const QString &host, const QString &owner, qint64 nowMs,
                                   int limit = 100);
// Hands claimed requests back to wait for a service again.
void returnRunRequests(const Store &store, const QList<qint64> &ids);
void setRunRequestProgress(const Store &store, qint64 id, int percent, qint64 nowMs);
// Ends a request: with the log its run stored (logid), or without one and why.
void endRunRequest(const Store &store, qint64 id, qint64 logid, const QString &message, qint64 nowMs);

// Marks the service of host alive and renews the requests owner runs; ended
// requests nobody removed for a day are pruned. waitingSinceMs: results wait
// in its outbox for the store, the oldest ended then (this host's clock).
void markServiceAlive(const Store &store, const QString &host, const QString &owner, qint64 nowMs,
                      std::optional<qint64> waitingSinceMs = std::nullopt);
// When each host's service last marked itself alive (milliseconds since the epoch).
QHash<QString, qint64> loadServicesAlive(const Store &store);
// Since when results wait in the outbox of each host's service that said so
// when it last marked itself alive (milliseconds since the epoch).
QHash<QString, qint64> loadResultsWaiting(const Store &store);

// Store upgrade steps: the tables of run requests and of live services;
// since when a service's results wait (version 9).
void addRunRequests(const Store &store);
void addServiceWaiting(const Store &store);
