/*
 * Turns checks of datafiles into one CheckResult per task and reports them as text, as JSON, as an
 * exit status and as one line for a monitoring system. checkResult fills a result from a run that
 * just ended, lastCheckResult from what the store last kept, and fromStore tells the two apart
 * from then on. resultLine and resultJson report a single result; exitStatus and monitoringLine
 * judge a whole list through the same counting helpers, so the status and the figures beside it
 * follow the same rules.
 */
#include "runner/checkresult.h"

#include "core/blocks/blockregister.h"
#include "core/common/datafilename.h"
#include "core/common/datetimetext.h"
#include "core/common/texttrim.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The words are the "outcome" values of the JSON, so changing one changes what its readers see.
// There is no default label, which lets a compiler point out an outcome left out of the switch.
QString outcomeWord(RunOutcome outcome)
{
    switch (outcome) {
    case RunOutcome::Completed: return QStringLiteral("completed");
    case RunOutcome::Terminated: return QStringLiteral("terminated");
    case RunOutcome::Failed: return QStringLiteral("failed");
    case RunOutcome::Skipped: return QStringLiteral("skipped");
    case RunOutcome::None: break;
    }
    return QStringLiteral("none");
}

// Seconds with one decimal: 12340 ms gives "12.3 s".
QString durationText(qint64 ms)
{
    return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', 1);
}

// "1 page", "5 pages".
QString counted(qint64 n, const char *one, const char *many)
{
    // Only exactly 1 takes the singular, so 0 gives "0 pages".
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// "1 of 1 datafile", "2 of 3 datafiles": the noun goes with the total.
QString ofTotal(int n, int total, const char *one, const char *many)
{
    return QStringLiteral("%1 of %2").arg(n).arg(counted(total, one, many));
}

// A task never checked, or skipped, has no verdict to count; a check
// stopped as its window closed did what it was asked and counts as none.
int count(const QList<CheckResult> &results, Verdict::Kind kind)
{
    return int(std::count_if(results.cbegin(), results.cend(), [kind](const CheckResult &r) {
        return !r.neverChecked && !r.skipped && r.verdict.kind() == kind && !r.verdict.windowClosed();
    }));
}

// Counts just the checks that count() leaves out for their closed window, so no check is in both
// figures.
int windowClosedCount(const QList<CheckResult> &results)
{
    return int(std::count_if(results.cbegin(), results.cend(), [](const CheckResult &r) {
        return !r.neverChecked && !r.skipped && r.verdict.windowClosed();
    }));
}

// The text in unchecked doubles as the flag: empty means that there is nothing to tell.
int uncheckedCount(const QList<CheckResult> &results)
{
    return int(
        std::count_if(results.cbegin(), results.cend(), [](const CheckResult &r) { return !r.unchecked.isEmpty(); }));
}

// A skipped check stores nothing, and loses nothing; nor does one whose log waits in the outbox.
int notStoredCount(const QList<CheckResult> &results)
{
    return int(std::count_if(results.cbegin(), results.cend(), [](const CheckResult &r) {
        return !r.fromStore && !r.logStored && !r.skipped && !r.waiting;
    }));
}

// Takes the flag as a pointer to member, so one function serves stale, skipped and waiting.
int countIf(const QList<CheckResult> &results, bool CheckResult::*flag, bool value = true)
{
    return int(std::count_if(results.cbegin(), results.cend(),
                             [flag, value](const CheckResult &r) { return r.*flag == value; }));
}

// What a stored result says about its age: "last checked 3 days ago" or
// "never checked".
QString checkedText(const CheckResult &result)
{
    if (result.neverChecked)
        return QStringLiteral("never checked");
    return QStringLiteral("last checked %1 ago").arg(ageText(result.ageSeconds));
}

// The UTC offset of a stored (local wall-clock) time. Asking the time zone is
// slow, and a monitoring system asks about every task every few minutes; the
// offset changes on the hour, so one answer serves each hour of each day.
int localOffsetAt(const QDate &date, const QTime &time)
{
    // The table is kept for the life of the process and has no lock, so calls must come from one
    // thread at a time.
    static QHash<qint64, int> offsets;
    // Hours counted from the start of the Julian day numbers, so each hour of each day has its own
    // key: day 2460000 at 13:45 gives 2460000 * 24 + 13 = 59040013.
    const qint64 key = date.toJulianDay() * 24 + time.hour();
    const auto found = offsets.constFind(key);
    if (found != offsets.cend())
        return *found;
    // Asks for the full hour, not the given minute, so the stored answer does not depend on which
    // time of that hour came first.
    const int offset = QDateTime(date, QTime(time.hour(), 0)).offsetFromUtc();
    offsets.insert(key, offset);
    return offset;
}

// A monitoring system reads up to the first line break, and "|" starts the
// performance data: names must not cut the line or move that boundary.
QString oneLine(const QString &text)
{
    QString line = visibleControlCharacters(text);
    // The Unicode line and paragraph separators are not control characters, yet a reader may break
    // the line at them.
    line.replace(QChar(0x2028), QLatin1Char(' ')).replace(QChar(0x2029), QLatin1Char(' '));
    return line.replace(QLatin1Char('|'), QLatin1Char('!'));
}

// "users01.dbf: 5 pages, system01.dbf: DBV-00100" for the first few.
QString examples(const QList<CheckResult> &results, Verdict::Kind kind)
{
    QStringList parts;
    for (const CheckResult &r : results) {
        if (r.verdict.kind() != kind)
            continue;
        // Tested before a part is added, so three matches are listed without dots and only a
        // fourth brings "...".
        if (parts.size() == 3) {
            parts << QStringLiteral("...");
            break;
        }
        QString what =
            kind == Verdict::Kind::Corrupt ? counted(r.verdict.badPages(), "page", "pages") : r.verdict.text();
        // Neither function that makes a result here fills segments, so unless a caller adds them
        // the text ends with the page count. With three segments it reads "5 pages in", the first
        // name, "and 2 more segments".
        if (kind == Verdict::Kind::Corrupt && !r.segments.isEmpty()) {
            what += QStringLiteral(" in ") + r.segments.first();
            if (r.segments.size() > 1)
                what += QStringLiteral(" and ") + counted(r.segments.size() - 1, "more segment", "more segments");
        }
        parts << datafileShortName(r.task.filename) + QStringLiteral(": ") + what;
    }
    return parts.join(QStringLiteral(", "));
}

// The same for stored results that are missing or too old.
QString staleExamples(const QList<CheckResult> &results, bool namesOnly)
{
    QStringList parts;
    for (const CheckResult &r : results) {
        if (!r.stale)
            continue;
        if (parts.size() == 3) {
            parts << QStringLiteral("...");
            break;
        }
        // namesOnly is for a sentence that already says "never checked", where the age text would
        // only repeat it.
        parts << (namesOnly ? datafileShortName(r.task.filename) : datafileShortName(r.task.filename) + QStringLiteral(": ") + checkedText(r));
    }
    return parts.join(QStringLiteral(", "));
}

// Neighbouring blocks of one kind as one range.
QJsonArray blockRanges(const QList<FoundBlock> &blocks)
{
    // Blocks 7, 8 and 9 of one kind followed by 12 give the ranges 7 to 9 and 12 to 12. The list
    // is taken in the order it has, so blocks must come in ascending order to be joined; a change
    // of kind starts a new range even between neighbours.
    QJsonArray ranges;
    qsizetype i = 0;
    while (i < blocks.size()) {
        qsizetype last = i;
        // The bound is tested first, as it guards the at() calls after it. The block number is
        // compared with the end of the range so far, the kind with its start.
        while (last + 1 < blocks.size() && blocks.at(last + 1).block == blocks.at(last).block + 1
               && blocks.at(last + 1).kind == blocks.at(i).kind)
            ++last;
        ranges.append(QJsonObject{{QStringLiteral("first"), blocks.at(i).block},
                                  {QStringLiteral("last"), blocks.at(last).block},
                                  {QStringLiteral("kind"), blockKindText(blocks.at(i).kind)}});
        i = last + 1;
    }
    return ranges;
}

} // namespace

// Makes the result of a run that has just ended. Time and duration come from the run's log, the
// bad blocks from the text of that log.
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
    result.waiting = report.logWaiting;
    result.skipped = report.outcome == RunOutcome::Skipped;
    // The message is kept as a failure only for these two outcomes; for the others it is dropped
    // and the verdict alone speaks.
    if (report.outcome == RunOutcome::Failed || result.skipped)
        result.failure = report.message;
    // A task held too long by another run is more than a plain skip: filling unchecked lifts the
    // exit status from 3 to 2.
    if (result.skipped && report.heldTooLong)
        result.unchecked = report.message;
    if (!result.skipped)
        result.blocks = readLogBlocks(report.log.content).found;
    return result;
}

// Makes a result from the last check the store knows of. A task without one keeps an invalid
// begin, and that is what marks it as never checked further down.
CheckResult lastCheckResult(const QString &tasklist, const TaskLastResult &last, const QDateTime &now,
                            std::optional<qint64> maxAgeSeconds)
{
    CheckResult result;
    result.tasklist = tasklist;
    result.task.taskid = last.taskid;
    result.task.tasklistid = last.tasklistid;
    result.task.filename = last.filename;
    result.fromStore = true;
    // What was read from the store is stored by definition.
    result.logStored = true;
    if (last.checked) {
        // A log stored without a verdict tells nothing for sure.
        result.verdict = last.verdict.value_or(Verdict());
        result.durationMs = last.duration;
        // The store keeps local time without an offset, so the offset is added here; without it
        // the age against now could be wrong by hours. If the time cannot be read, begin stays
        // invalid.
        if (const auto local = storedWallClock(last.begintime))
            result.begin = QDateTime(local->first, local->second, Qt::OffsetFromUTC,
                                     localOffsetAt(local->first, local->second));
        // A check dated after now (the clock was set back) is as fresh as can be.
        result.ageSeconds = std::max<qint64>(0, result.begin.secsTo(now));
    }
    // A check whose time cannot be read is no proof of a recent check.
    result.neverChecked = !result.begin.isValid();
    // Never checked is stale even without a limit. With one, the age must exceed it: at a limit of
    // 86400 an age of 86400 still passes and 86401 is stale.
    result.stale = result.neverChecked || (maxAgeSeconds && result.ageSeconds > *maxAgeSeconds);
    return result;
}

// The steps of the window's Overview, so that both tell an age alike.
QString ageText(qint64 seconds)
{
    // Whole units, rounded down: 119 seconds are "1 minute" and 5400 seconds "1 hour". An age is
    // only a rough figure, unlike the limit in limitText.
    if (seconds < 60)
        return counted(seconds, "second", "seconds");
    if (seconds < 3600)
        return counted(seconds / 60, "minute", "minutes");
    if (seconds < 86400)
        return counted(seconds / 3600, "hour", "hours");
    return counted(seconds / 86400, "day", "days");
}

// Takes the largest unit that divides the limit without a rest, so the text states it exactly:
// 5400 seconds are "90 minutes" and 129600 "36 hours", where ageText would round down. Zero
// divides by everything and gives "0 days".
QString limitText(qint64 seconds)
{
    if (seconds % 86400 == 0)
        return counted(seconds / 86400, "day", "days");
    if (seconds % 3600 == 0)
        return counted(seconds / 3600, "hour", "hours");
    if (seconds % 60 == 0)
        return counted(seconds / 60, "minute", "minutes");
    return counted(seconds, "second", "seconds");
}

// One line of text for one result. A stored result tells its age and time, a fresh one its
// duration and whether its log reached the store.
QString resultLine(const CheckResult &result)
{
    if (result.fromStore) {
        QString line = QDir::toNativeSeparators(result.task.filename) + QStringLiteral(": ");
        // Must come before the rest, as the age and begin of such a result hold nothing to show.
        if (result.neverChecked)
            return line + QStringLiteral("never checked");
        line += result.verdict.text() + QStringLiteral(", ") + checkedText(result) + QStringLiteral(" (")
            + dateTimeText(result.begin) + QLatin1Char(')');
        if (result.waiting)
            line += QStringLiteral(", waiting for the store");
        if (result.stale)
            line += QStringLiteral(": too long ago");
        if (!result.unchecked.isEmpty())
            line += QStringLiteral("; not being checked by anyone (") + result.unchecked + QLatin1Char(')');
        return line;
    }
    // A skipped check has no verdict or duration of its own, so only the reason is told.
    if (result.skipped)
        return QDir::toNativeSeparators(result.task.filename) + QStringLiteral(": Not checked (") + result.failure
               + QLatin1Char(')');
    QString line = QDir::toNativeSeparators(result.task.filename) + QStringLiteral(": ") + result.verdict.text();
    if (!result.failure.isEmpty())
        line += QStringLiteral(" (") + result.failure + QLatin1Char(')');
    line += QStringLiteral(" [") + durationText(result.durationMs) + QLatin1Char(']');
    if (result.logStored)
        return line;
    return line + (result.waiting ? QStringLiteral(" (waiting for the store)") : QStringLiteral(" (log not stored)"));
}

// One JSON object in compact form, without line breaks, so each result can stand on a line of its
// own. The keys tasklist, tasklistid, taskid, file, verdict and result are there in all three
// forms; the others depend on the kind of result. QJsonObject sorts by key, so the order written
// here does not matter.
QString resultJson(const CheckResult &result)
{
    // Time and age are null rather than left out, so a reader finds the keys of a stored result
    // but cannot take 0 for a real age.
    if (result.neverChecked) {
        const QJsonObject object{
            {QStringLiteral("tasklist"), result.tasklist},
            {QStringLiteral("tasklistid"), result.task.tasklistid},
            {QStringLiteral("taskid"), result.task.taskid},
            {QStringLiteral("file"), result.task.filename},
            {QStringLiteral("verdict"), QStringLiteral("never")},
            {QStringLiteral("result"), QStringLiteral("Never checked")},
            {QStringLiteral("begin"), QJsonValue::Null},
            {QStringLiteral("age_s"), QJsonValue::Null},
            {QStringLiteral("stale"), true},
        };
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    // Uses its own verdict word, so that a skip is not mistaken for the verdict of a check that
    // ran.
    if (result.skipped) {
        QJsonObject object{
            {QStringLiteral("tasklist"), result.tasklist},
            {QStringLiteral("tasklistid"), result.task.tasklistid},
            {QStringLiteral("taskid"), result.task.taskid},
            {QStringLiteral("file"), result.task.filename},
            {QStringLiteral("verdict"), QStringLiteral("skipped")},
            {QStringLiteral("result"), QStringLiteral("Not checked")},
            {QStringLiteral("outcome"), outcomeWord(result.outcome)},
            {QStringLiteral("reason"), result.failure},
            {QStringLiteral("logstored"), false},
        };
        if (!result.unchecked.isEmpty())
            object.insert(QStringLiteral("unchecked"), result.unchecked);
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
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
        {QStringLiteral("blocks"), blockRanges(result.blocks)},
        {QStringLiteral("segments"), QJsonArray::fromStringList(result.segments)},
        {QStringLiteral("begin"), isoTimeText(result.begin)},
        {QStringLiteral("duration_ms"), result.durationMs},
    };
    // Age only matters for a result from the store, and outcome only for a run of now; a reader
    // can tell the two by which keys are there.
    if (result.fromStore) {
        object.insert(QStringLiteral("age_s"), result.ageSeconds);
        object.insert(QStringLiteral("stale"), result.stale);
    } else {
        object.insert(QStringLiteral("outcome"), outcomeWord(result.outcome));
        object.insert(QStringLiteral("logstored"), result.logStored);
    }
    // From here on a key is present only when it has something to say, so its absence means no.
    if (result.waiting)
        object.insert(QStringLiteral("waiting"), true);
    if (!result.verdict.errorCode().isEmpty())
        object.insert(QStringLiteral("error"), result.verdict.errorMessage());
    if (!result.failure.isEmpty())
        object.insert(QStringLiteral("failure"), result.failure);
    if (!result.unchecked.isEmpty())
        object.insert(QStringLiteral("unchecked"), result.unchecked);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Sums up a list as 0 for fine, 1 for a warning, 2 for critical and 3 for unknown. These are the
// positions in the words array of monitoringLine, so both must change together.
int exitStatus(const QList<CheckResult> &results)
{
    const bool lost = notStoredCount(results) > 0;
    int status = 0;
    // One result may be counted twice, say as corrupt and as stale; that does no harm, as only
    // "more than none" is asked.
    const int critical = count(results, Verdict::Kind::Corrupt) + count(results, Verdict::Kind::Error)
                         + countIf(results, &CheckResult::stale) + uncheckedCount(results);
    // The order decides: a corrupt file beside a skipped one gives 2, and pages in flux beside a
    // skipped file give 3. An empty list gives 3, as nothing was proved.
    if (critical > 0)
        status = 2;
    else if (results.isEmpty() || count(results, Verdict::Kind::Incomplete) > 0
             || countIf(results, &CheckResult::skipped) > 0)
        status = 3;
    else if (count(results, Verdict::Kind::Influx) > 0)
        status = 1;
    // A log that was lost outranks the rest: even a status of 2 becomes 3.
    return lost ? std::max(status, 3) : status;
}

// Builds the line for a monitoring system: the status word, the findings joined by "; ", then " |
// " and the figures. The findings are gathered from the gravest down, and the text for a good
// result is used only if there are none.
QString monitoringLine(const QList<CheckResult> &results, const QString &problem, std::optional<qint64> maxAgeSeconds,
                       const QStringList &warnings)
{
    const int total = int(results.size());
    const int corrupt = count(results, Verdict::Kind::Corrupt);
    const int errors = count(results, Verdict::Kind::Error);
    const int influx = count(results, Verdict::Kind::Influx);
    const int incomplete = count(results, Verdict::Kind::Incomplete);
    const int clean = count(results, Verdict::Kind::Clean);
    const int stale = countIf(results, &CheckResult::stale);
    const int skipped = countIf(results, &CheckResult::skipped);
    const int unchecked = uncheckedCount(results);
    const int notStored = notStoredCount(results);
    const int waiting = countIf(results, &CheckResult::waiting);
    const bool fromStore = std::any_of(results.cbegin(), results.cend(), [](const CheckResult &r) { return r.fromStore; });
    // A problem raises the status to at least 3, whatever the results say. It is kept apart from
    // status because the place of the warnings depends on it.
    const int checked = problem.isEmpty() ? exitStatus(results) : std::max(exitStatus(results), 3);
    // Warnings turn 0 into 1 and leave a higher status as it is.
    const int status = warnings.isEmpty() ? checked : std::max(checked, 1);
    static const char *const words[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};

    QStringList parts;
    // Both texts go into a single arg() call here and below: a "%1" inside a file name would be
    // replaced by a second, chained call.
    if (corrupt > 0)
        parts << QStringLiteral("%1 corrupt (%2)")
                     .arg(ofTotal(corrupt, total, "datafile", "datafiles"), examples(results, Verdict::Kind::Corrupt));
    if (errors > 0)
        parts << QStringLiteral("%1 ended in an error (%2)")
                     .arg(ofTotal(errors, total, "check", "checks"), examples(results, Verdict::Kind::Error));
    // With a limit, stale covers both too old and never checked, so the examples tell which.
    // Without one only never checked is left, and names are enough.
    if (stale > 0 && maxAgeSeconds)
        parts << QStringLiteral("%1 not checked within %2 (%3)")
                     .arg(ofTotal(stale, total, "datafile", "datafiles"), limitText(*maxAgeSeconds),
                          staleExamples(results, false));
    else if (stale > 0)
        parts << QStringLiteral("%1 never checked (%2)")
                     .arg(ofTotal(stale, total, "datafile", "datafiles"), staleExamples(results, true));
    if (unchecked > 0) {
        QStringList lines;
        for (const CheckResult &r : results) {
            if (!r.unchecked.isEmpty())
                lines << r.unchecked;
        }
        // Shortens only the list of reasons; the figure before it still counts all of them.
        if (lines.size() > 3)
            lines = lines.mid(0, 3) << QStringLiteral("...");
        parts << QStringLiteral("%1 not being checked by anyone (%2)")
                     .arg(ofTotal(unchecked, total, "datafile", "datafiles"), lines.join(QStringLiteral(", ")));
    }
    if (incomplete > 0)
        parts << QStringLiteral("%1 did not complete (%2)")
                     .arg(ofTotal(incomplete, total, "check", "checks"), examples(results, Verdict::Kind::Incomplete));
    // A skip told as not being checked by anyone is told once.
    QStringList skips;
    for (const CheckResult &r : results) {
        if (r.skipped && r.unchecked.isEmpty())
            skips << r.failure;
    }
    if (!skips.isEmpty()) {
        // Taken before the list is cut: with five skips the text says 5 and shows three reasons
        // and "...".
        const int briefly = int(skips.size());
        if (skips.size() > 3)
            skips = skips.mid(0, 3) << QStringLiteral("...");
        parts << QStringLiteral("%1 not checked (%2)")
                     .arg(ofTotal(briefly, total, "datafile", "datafiles"), skips.join(QStringLiteral(", ")));
    }
    if (influx > 0)
        parts << QStringLiteral("%1 had pages in flux; run again").arg(ofTotal(influx, total, "datafile", "datafiles"));
    // Put first, because what kept the checks from being done matters more than what was found.
    if (!problem.isEmpty())
        parts.prepend(problem);
    if (parts.isEmpty() && total == 0) {
        parts << QStringLiteral("no datafile was checked");
    } else if (parts.isEmpty()) {
        QString ok = QStringLiteral("%1 clean").arg(ofTotal(clean, total, "datafile", "datafiles"));
        if (fromStore) {
            // There is at least one result here, as the empty list was handled above, so the
            // iterator can be dereferenced.
            const auto oldest = std::max_element(results.cbegin(), results.cend(), [](const auto &a, const auto &b) {
                return a.ageSeconds < b.ageSeconds;
            });
            ok += QStringLiteral(", the oldest check %1 ago").arg(ageText(oldest->ageSeconds));
        }
        parts << ok;
    }
    // This and the next two notes are added after the test for an empty list, so they stand beside
    // the good text instead of replacing it. Of three files, two clean and one stopped, the line
    // says "2 of 3 datafiles clean; 1 check stopped as the window closed".
    if (const int closed = windowClosedCount(results); closed > 0)
        parts << QStringLiteral("%1 stopped as the window closed").arg(counted(closed, "check", "checks"));
    if (waiting > 0)
        parts << QStringLiteral("%1 waiting for the store").arg(counted(waiting, "result", "results"));
    if (notStored > 0)
        parts << QStringLiteral("%1 not stored").arg(counted(notStored, "log", "logs"));
    // A warning leads unless something worse does.
    if (checked < 2)
        parts = warnings + parts;
    else
        parts += warnings;

    // oneLine works on the joined findings only. The "|" that opens the figures is added
    // afterwards, or it would be replaced as well.
    QString line = QStringLiteral("KESTRIX %1 - %2")
                       .arg(QLatin1String(words[std::min(status, 3)]), oneLine(parts.join(QStringLiteral("; "))));
    // Nothing was counted when nothing could be looked at: no figures rather than zeros.
    if (total == 0 && !problem.isEmpty())
        return line;
    // Each figure has the form 'label'=value;warning;critical;minimum. The two thresholds stay
    // empty, as the status is decided here and not by the reader, and the minimum is 0.
    QString perf = QStringLiteral("'clean'=%1;;;0 'corrupt'=%2;;;0 'influx'=%3;;;0 'error'=%4;;;0 'incomplete'=%5;;;0")
                       .arg(clean)
                       .arg(corrupt)
                       .arg(influx)
                       .arg(errors)
                       .arg(incomplete);
    // Fresh results cannot show an age, so the figure is left out for them rather than given as 0.
    if (fromStore)
        perf += QStringLiteral(" 'stale'=%1;;;0").arg(stale);
    // Counts every skip, also those that the text tells as not being checked by anyone, so it can
    // be higher than the figure in the text.
    if (skipped > 0)
        perf += QStringLiteral(" 'skipped'=%1;;;0").arg(skipped);
    return line + QStringLiteral(" | ") + perf;
}
