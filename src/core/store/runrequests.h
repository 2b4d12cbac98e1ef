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

// One start of a host's service, as its host's row in the store tells it:
// the row names the one that marked itself alive last.
struct ServiceMark {
    QString host;
    QString owner; // the service, one per start
    qint64 pid = 0;
    QString machine; // the name of the machine it runs on
    qint64 startedAtMs = 0;
    qint64 silentMs = 0; // since its last mark, when read
};
// "pid 4711 on db01b, started 4 Jan 2027 10:00:00".
QString serviceMarkText(const ServiceMark &mark);

// The service of host that marked itself alive within ServiceGoneAfterMs,
// unless it stopped since, or ran on this machine with a pid that no longer
// runs or is this program's: the one a second service of that host would run
// beside.
std::optional<ServiceMark> liveService(const Store &store, const QString &host, qint64 nowMs);
// Marks the service self alive in its host's row and renews the requests it
// runs; ended requests nobody removed for a day are pruned. Its first mark
// sets its start time. Returns another service found alive in the row it
// overwrote: two services of one host then run its schedules and requests
// both, and the row keeps the clash for the Overview. waitingSinceMs:
// results wait in its outbox for the store, the oldest ended then (this
// host's clock).
std::optional<ServiceMark> markServiceAlive(const Store &store, ServiceMark &self, qint64 nowMs,
                                            std::optional<qint64> waitingSinceMs = std::nullopt);
// The same for a service of this process whose start time does not matter.
void markServiceAlive(const Store &store, const QString &host, const QString &owner, qint64 nowMs,
                      std::optional<qint64> waitingSinceMs = std::nullopt);
// A service that stops says so, unless another has marked its row since.
void markServiceStopped(const Store &store, const ServiceMark &self);

// Two services of one host found alive at once within ServiceGoneAfterMs:
// the one that marked the row last, and the other as serviceMarkText says.
struct ServiceClash {
    ServiceMark writer;
    QString other;
};
QList<ServiceClash> loadServiceClashes(const Store &store, qint64 nowMs);
// "2 services run for host db01 at once: pid 4812 on db01b, started ...,
// and pid 4711 on db01, started ...".
QString serviceClashText(const ServiceClash &clash);
// When each host's service last marked itself alive (milliseconds since the epoch).
QHash<QString, qint64> loadServicesAlive(const Store &store);
// Since when results wait in the outbox of each host's service that said so
// when it last marked itself alive (milliseconds since the epoch).
QHash<QString, qint64> loadResultsWaiting(const Store &store);

// Store upgrade steps: the tables of run requests and of live services;
// since when a service's results wait (version 9).
void addRunRequests(const Store &store);
// Store upgrade step: which start of a host's service marked it alive, where
// it runs and since when, and a clash of two at once.
void addServiceMarks(const Store &store);
void addServiceWaiting(const Store &store);
