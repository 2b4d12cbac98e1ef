#include "runner/checkresult.h"

#include "core/common/datafilename.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString outcomeWord(RunOutcome outcome)
{
    switch (outcome) {
    case RunOutcome::Completed: return QStringLiteral("completed");
    case RunOutcome::Terminated: return QStringLiteral("terminated");
    case RunOutcome::Failed: return QStringLiteral("failed");
    case RunOutcome::None: break;
    }
    return QStringLiteral("none");
}

QString durationText(qint64 ms)
{
    return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', 1);
}

int count(const QList<CheckResult> &results, Verdict::Kind kind)
{
    return int(std::count_if(results.cbegin(), results.cend(),
                             [kind](const CheckResult &r) { return r.verdict.kind() == kind; }));
}

// "users01.dbf: 5 pages, system01.dbf: DBV-00100" for the first few.
QString examples(const QList<CheckResult> &results, Verdict::Kind kind)
{
    QStringList parts;
    for (const CheckResult &r : results) {
        if (r.verdict.kind() != kind)
            continue;
        if (parts.size() == 3) {
            parts << QStringLiteral("...");
            break;
        }
        const QString what = kind == Verdict::Kind::Corrupt
            ? QStringLiteral("%1 pages").arg(r.verdict.badPages())
            : r.verdict.text();
        parts << datafileShortName(r.task.filename) + QStringLiteral(": ") + what;
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

CheckResult checkResult(const QString &tasklist, const RunReport &report)
{
    CheckResult result;
    result.tasklist = tasklist;
    result.task = report.task;
    result.outcome = report.outcome;
    result.verdict = report.verdict;
    result.durationMs = report.log.duration;
    result.begin = report.log.begintime;
    result.logStored = report.logStored;
    if (report.outcome == RunOutcome::Failed)
        result.failure = report.message;
    return result;
}

QString resultLine(const CheckResult &result)
{
    QString line = QDir::toNativeSeparators(result.task.filename) + QStringLiteral(": ") + result.verdict.text();
    if (!result.failure.isEmpty())
        line += QStringLiteral(" (") + result.failure + QLatin1Char(')');
    return line + QStringLiteral(" [") + durationText(result.durationMs) + QLatin1Char(']');
}

QString resultJson(const CheckResult &result)
{
    QJsonArray pages;
    for (const qint64 page : result.verdict.pages())
        pages.append(page);
    QJsonObject object{
        {QStringLiteral("tasklist"), result.tasklist},
        {QStringLiteral("tasklistid"), result.task.tasklistid},
        {QStringLiteral("taskid"), result.task.taskid},
        {QStringLiteral("file"), result.task.filename},
        {QStringLiteral("verdict"), result.verdict.word()},
        {QStringLiteral("result"), result.verdict.text()},
        {QStringLiteral("description"), result.verdict.description()},
        {QStringLiteral("badpages"), result.verdict.badPages()},
        {QStringLiteral("pages"), pages},
        {QStringLiteral("outcome"), outcomeWord(result.outcome)},
        {QStringLiteral("begin"), result.begin.toString(Qt::ISODateWithMs)},
        {QStringLiteral("duration_ms"), result.durationMs},
        {QStringLiteral("logstored"), result.logStored},
    };
    if (!result.verdict.errorCode().isEmpty())
        object.insert(QStringLiteral("error"), result.verdict.errorMessage());
    if (!result.failure.isEmpty())
        object.insert(QStringLiteral("failure"), result.failure);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

int exitStatus(const QList<CheckResult> &results)
{
    if (count(results, Verdict::Kind::Corrupt) + count(results, Verdict::Kind::Error) > 0)
        return 2;
    if (results.isEmpty() || count(results, Verdict::Kind::Incomplete) > 0)
        return 3;
    return count(results, Verdict::Kind::Influx) > 0 ? 1 : 0;
}

QString monitoringLine(const QList<CheckResult> &results, const QString &problem)
{
    const int total = int(results.size());
    const int corrupt = count(results, Verdict::Kind::Corrupt);
    const int errors = count(results, Verdict::Kind::Error);
    const int influx = count(results, Verdict::Kind::Influx);
    const int incomplete = count(results, Verdict::Kind::Incomplete);
    const int clean = count(results, Verdict::Kind::Clean);
    const int status = problem.isEmpty() ? exitStatus(results) : std::max(exitStatus(results), 3);
    static const char *const words[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};

    QStringList parts;
    if (corrupt > 0)
        parts << QStringLiteral("%1 of %2 datafiles corrupt (%3)").arg(corrupt).arg(total).arg(
            examples(results, Verdict::Kind::Corrupt));
    if (errors > 0)
        parts << QStringLiteral("%1 of %2 checks ended in an error (%3)").arg(errors).arg(total).arg(
            examples(results, Verdict::Kind::Error));
    if (incomplete > 0)
        parts << QStringLiteral("%1 of %2 checks did not complete (%3)").arg(incomplete).arg(total).arg(
            examples(results, Verdict::Kind::Incomplete));
    if (influx > 0)
        parts << QStringLiteral("%1 of %2 datafiles had pages in flux; run again").arg(influx).arg(total);
    if (!problem.isEmpty())
        parts.prepend(problem);
    if (parts.isEmpty() && total == 0)
        parts << QStringLiteral("no datafile was checked");
    else if (parts.isEmpty())
        parts << QStringLiteral("%1 of %2 datafiles clean").arg(clean).arg(total);

    return QStringLiteral("KESTRIX %1 - %2 | clean=%3 corrupt=%4 influx=%5 error=%6 incomplete=%7")
        .arg(QLatin1String(words[std::min(status, 3)]), parts.join(QStringLiteral("; ")))
        .arg(clean)
        .arg(corrupt)
        .arg(influx)
        .arg(errors)
        .arg(incomplete);
}
