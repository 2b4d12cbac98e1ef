#pragma once

#include "core/exec/runqueue.h"
#include "core/common/verdict.h"

#include <QList>
#include <QString>

// The result of one check, as kestrix-run reports it.
struct CheckResult {
    QString tasklist;
    TTaskRec task;
    RunOutcome outcome = RunOutcome::None;
    Verdict verdict;
    qint64 durationMs = 0;
    QDateTime begin;
    bool logStored = false;
    QString failure; // why a run could not be carried out
};

CheckResult checkResult(const QString &tasklist, const RunReport &report);

// One line per check: "<file>: <result> [<duration>]".
QString resultLine(const CheckResult &result);
// One JSON object on one line.
QString resultJson(const CheckResult &result);

// The exit status of a set of checks: 2 when one found corruption or an
// error, else 3 when none ran or one did not complete, else 1 for pages in
// flux, else 0.
int exitStatus(const QList<CheckResult> &results);
// The one status line of the monitoring form, with its performance data.
QString monitoringLine(const QList<CheckResult> &results, const QString &problem = {});
