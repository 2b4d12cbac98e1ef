#pragma once

#include "core/blocks/logblocks.h"
#include "core/common/verdict.h"
#include "core/exec/runqueue.h"
#include "core/store/tasklogs.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The result of one check, as kestrix-run reports it: a run it has just
// carried out, or with --last the stored latest run of a task.
struct CheckResult {
    QString tasklist;
    TTaskRec task;
    RunOutcome outcome = RunOutcome::None;
    Verdict verdict;
    qint64 durationMs = 0;
    QDateTime begin;
    bool logStored = false;
    // Not in the store yet: the log waits in this host's outbox for it.
    bool waiting = false;
    QString failure;      // why a run could not be carried out, or who was checking the file
    bool skipped = false; // another program was checking the file: not checked, nothing stored
    // Another program's claim has kept every check from the file for longer
    // than a claim lasts: nobody may be checking it. Says who holds it.
    QString unchecked;
    // The bad blocks the check found, ascending.
    QList<FoundBlock> blocks;
    // What its corrupt blocks belong to, as far as the register knows
    // ("SCOTT.EMP TABLE"), in the order of their first block.
    QStringList segments;

    // Read from the store rather than run.
    bool fromStore = false;
    bool neverChecked = false; // no log of the task is stored; no verdict
    qint64 ageSeconds = 0;     // since the last check began
    bool stale = false;        // never checked, or last checked longer ago than allowed
};

CheckResult checkResult(const QString &tasklist, const RunReport &report);
// The stored last result of a task, judged against maxAgeSeconds at now
// (best given in UTC: a local time is converted for every call).
CheckResult lastCheckResult(const QString &tasklist, const TaskLastResult &last, const QDateTime &now,
                            std::optional<qint64> maxAgeSeconds);

// One line per check: "<file>: <result> [<duration>]"; for a stored result
// "<file>: <result>, last checked <age> ago (<time>)".
QString resultLine(const CheckResult &result);
// One JSON object on one line. Its "blocks" are the bad blocks as ranges of
// one kind: [{"first": 500, "last": 502, "kind": "corrupt"}, ...]; its
// "segments" what they belong to: ["SCOTT.EMP TABLE", ...].
QString resultJson(const CheckResult &result);

// "3 days", "1 hour", "45 seconds": whole units, rounded down.
QString ageText(qint64 seconds);
// A limit as exactly as it was given: "25 hours", "2 days", "90 minutes".
QString limitText(qint64 seconds);

// The exit status of a set of checks: 2 when one found corruption or an
// error (or a stored result is missing or too old, or a datafile is not
// being checked by anyone), else 3 when none ran or
// one did not complete or was skipped, else 1 for pages in flux, else 0. A log that could
// not be stored, nor kept in the outbox, makes it at least 3.
int exitStatus(const QList<CheckResult> &results);
// The one status line of the monitoring form, with its performance data;
// always one line, whatever names it holds. maxAgeSeconds names the limit
// that stale stored results broke. warnings (such as a database whose
// datafiles could not be read, a tasklist not covered within its days, or
// runs missed) make it at least WARNING.
QString monitoringLine(const QList<CheckResult> &results, const QString &problem = {},
                       std::optional<qint64> maxAgeSeconds = {}, const QStringList &warnings = {});
