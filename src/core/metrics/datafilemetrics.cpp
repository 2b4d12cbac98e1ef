// The datafiles' and tasklists' metrics, read from the store and written in Prometheus' format.
#include "core/metrics/datafilemetrics.h"

#include "core/common/datetimetext.h"
#include "core/common/verdict.h"
#include "core/metrics/exposition.h"
#include "core/store/badblocks.h"
#include "core/store/datafilefigures.h"
#include "core/store/overview.h"
#include "core/store/tasklists.h"
#include "core/windows/coverage.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// The values of the result label, in the order they are written.
constexpr std::array<std::pair<CheckState, const char *>, CheckStateCount> ResultWords{{
    {CheckState::Clean, "clean"},
    {CheckState::Corrupt, "corrupt"},
    {CheckState::Error, "error"},
    {CheckState::Influx, "influx"},
    {CheckState::Incomplete, "incomplete"},
    {CheckState::NeverChecked, "never"},
}};

// One set of tasklist labels and the sums behind its samples. Several tasklist rows can share an
// entry, so the figures are added up rather than assigned.
struct TasklistEntry {
    QByteArray labels;
    // Counted last, from the merged datafiles, so a file checked by two tasks of the entry counts
    // once.
    int overdue = 0;
    // Of the tasklists these labels stand for.
    qint64 blocks = 0;
    qint64 coveredBlocks = 0;
    int missedRuns = 0;
};

// One file under one set of tasklist labels, merged from each task that names it. Its labels are
// unique in the exposition, since Prometheus takes two samples with the same name and labels for
// duplicates.
struct Datafile {
    QByteArray labels; // the tasklist's, then file
    int tasklist = 0;  // index of its TasklistEntry
    CheckState state = CheckState::NeverChecked;
    qint64 badBlocks = 0;
    std::optional<qint64> lastBeginMs;
    std::optional<qint64> lastEndMs;
    qint64 durationMs = 0;
    std::optional<qint64> completeEndMs;
    qint64 size = 0;
    bool overdue = false;
};

// The latest run of a task, from the store or not yet in it.
struct LatestRun {
    bool checked = false;
    std::optional<qint64> beginMs;
    std::optional<qint64> endMs;
    qint64 durationMs = 0;
    CheckState state = CheckState::NeverChecked;
    qint64 badBlocks = 0;
    bool unstored = false; // a log not yet stored, whose blocks the register does not have yet
    // Kept apart from endMs, as the latest run need not be a complete one: this can then be the
    // end of an older run.
    std::optional<qint64> completeEndMs;
};

CheckState stateOfCode(int code)
{
    // A log stored without a verdict is shown as Incomplete.
    if (code < int(Verdict::Kind::Clean) || code > int(Verdict::Kind::Incomplete))
        return CheckState::Incomplete;
    return checkStateOf(Verdict::Kind(code));
}

// An absent time loses to a present one, so the result is empty just when both are.
std::optional<qint64> later(std::optional<qint64> a, std::optional<qint64> b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    return std::max(*a, *b);
}

// The newest of the logs not yet stored, by task.
QHash<std::pair<int, int>, const TaskLogRecord *> newestUnstored(const QList<TaskLogRecord> &unstored)
{
    QHash<std::pair<int, int>, const TaskLogRecord *> newest;
    for (const TaskLogRecord &log : unstored) {
        // A reference to the map's own pointer, which operator[] creates as null for a new key, so
        // the assignment below updates the map. The pointers lead into the caller's list, which
        // must outlive the map. The key is task first, then tasklist.
        const TaskLogRecord *&slot = newest[{log.taskid, log.tasklistid}];
        // The comparison is strict: of two logs that began at the same time, the first in the list
        // stays.
        if (!slot || slot->begintime < log.begintime)
            slot = &log;
    }
    return newest;
}

// Leaves badBlocks at 0: the caller fills it from the register of blocks still bad, unless an
// unstored log takes the run's place.
LatestRun storedRun(const DatafileFigures &figures, StoredTimeEpoch &epoch)
{
    LatestRun run;
    run.checked = figures.checked;
    if (figures.checked) {
        run.beginMs = epoch.msecs(figures.begintime);
        run.endMs = epoch.msecs(figures.endtime);
        run.durationMs = figures.durationMs;
        run.state = stateOfCode(figures.verdict);
    }
    // Read outside the check above, because the last complete check has a time of its own,
    // separate from the last run's.
    if (!figures.completeEndtime.isEmpty())
        run.completeEndMs = epoch.msecs(figures.completeEndtime);
    return run;
}

// A run not yet stored over the stored ones, when it is the newer.
void takeUnstored(LatestRun &run, const DatafileFigures &figures, const TaskLogRecord &log)
{
    const qint64 begin = log.begintime.toMSecsSinceEpoch();
    // The stored run stays only if it began strictly later. On a tie, or when its begin could not
    // be read, the unstored log wins.
    if (run.checked && run.beginMs && *run.beginMs > begin)
        return;
    // There is no stored verdict code yet, so the verdict is worked out from the log's text.
    const Verdict verdict = Verdict::fromOutput(log.content);
    run.checked = true;
    run.unstored = true;
    run.beginMs = begin;
    // A log without a valid end leaves this empty, and later() then ignores it instead of
    // comparing against a made-up time.
    run.endMs = log.endtime.isValid() ? std::optional<qint64>(log.endtime.toMSecsSinceEpoch()) : std::nullopt;
    run.durationMs = log.duration;
    run.state = checkStateOf(verdict.kind());
    run.badBlocks = verdict.kind() == Verdict::Kind::Corrupt ? verdict.badPages() : 0;
    // Needs both a task marked wholeFile and a verdict that counts as complete. Going through
    // later() keeps the stored time when this log has no end or an earlier one.
    if (figures.wholeFile && isCompleteCheck(verdict.storedCode()))
        run.completeEndMs = later(run.completeEndMs, run.endMs);
}

// Walks the datafiles once for each family, not once in all, because the Prometheus text format
// wants the samples of a family together under its header.
void writeFamilies(QByteArray &out, const std::vector<Datafile> &datafiles, const std::vector<TasklistEntry> &tasklists)
{
    ExpositionWriter writer(out);
    writer.family("kestrix_datafile_last_check_timestamp_seconds", "gauge",
                  u"When the last check of the datafile ended, in seconds since the epoch.");
    for (const Datafile &file : datafiles) {
        // No sample rather than a 0, which would read as a check that ended in 1970.
        if (file.lastEndMs)
            writer.sample("kestrix_datafile_last_check_timestamp_seconds", file.labels, {},
                          ExpositionWriter::seconds(*file.lastEndMs));
    }
    writer.family("kestrix_datafile_last_complete_check_timestamp_seconds", "gauge",
                  u"When the last check of the whole datafile (all its sections) ended, in seconds since the "
                  u"epoch; a check that found corrupt pages counts.");
    for (const Datafile &file : datafiles) {
        if (file.completeEndMs)
            writer.sample("kestrix_datafile_last_complete_check_timestamp_seconds", file.labels, {},
                          ExpositionWriter::seconds(*file.completeEndMs));
    }
    writer.family("kestrix_datafile_result", "gauge",
                  u"The result of the last check of the datafile: 1 for it, 0 for the others (never: not checked).");
    // The result labels are the same for each file, so they are built once ahead of the loop.
    std::array<QByteArray, CheckStateCount> resultLabels;
    for (size_t i = 0; i < ResultWords.size(); ++i)
        resultLabels[i] = QByteArrayLiteral("result=\"") + ResultWords[i].second + '"';
    for (const Datafile &file : datafiles) {
        // The states that don't apply are written as 0, so when a file goes from clean to corrupt
        // one series drops to 0 and the other rises to 1, and neither vanishes.
        for (size_t i = 0; i < ResultWords.size(); ++i)
            writer.sample("kestrix_datafile_result", file.labels, resultLabels[i],
                          file.state == ResultWords[i].first ? "1" : "0");
    }
    writer.family("kestrix_datafile_bad_blocks", "gauge",
                  u"The corrupt blocks of the datafile still bad: found bad by the latest check that read them.");
    for (const Datafile &file : datafiles) {
        // Files without a run are left out, so a 0 here comes from a file that has been checked.
        if (file.state != CheckState::NeverChecked)
            writer.sample("kestrix_datafile_bad_blocks", file.labels, {}, ExpositionWriter::number(file.badBlocks));
    }
    writer.family("kestrix_datafile_last_check_duration_seconds", "gauge",
                  u"How long the last check of the datafile took.");
    for (const Datafile &file : datafiles) {
        if (file.state != CheckState::NeverChecked)
            writer.sample("kestrix_datafile_last_check_duration_seconds", file.labels, {},
                          ExpositionWriter::seconds(file.durationMs));
    }
    writer.family("kestrix_datafile_size_bytes", "gauge", u"The size of the datafile as its task holds it.");
    for (const Datafile &file : datafiles)
        writer.sample("kestrix_datafile_size_bytes", file.labels, {}, ExpositionWriter::number(file.size));
    writer.family("kestrix_tasklist_coverage_ratio", "gauge",
                  u"The share of the tasklist's blocks checked completely within its coverage days (0 to 1).");
    for (const TasklistEntry &tasklist : tasklists) {
        // A tasklist without blocks counts as fully covered, which also avoids dividing by zero.
        // With 750 of 1000 blocks covered the sample is 0.750000.
        const double ratio = tasklist.blocks > 0 ? double(tasklist.coveredBlocks) / double(tasklist.blocks) : 1.0;
        writer.sample("kestrix_tasklist_coverage_ratio", tasklist.labels, {}, QByteArray::number(ratio, 'f', 6));
    }
    writer.family("kestrix_tasklist_missed_runs", "gauge",
                  u"Scheduled runs of the tasklist missed, while nothing of its host ran, since its last run.");
    for (const TasklistEntry &tasklist : tasklists)
        writer.sample("kestrix_tasklist_missed_runs", tasklist.labels, {},
                      ExpositionWriter::number(tasklist.missedRuns));
    writer.family("kestrix_tasklist_overdue_datafiles", "gauge",
                  u"The datafiles of the tasklist never checked, whose last check began longer ago than the "
                  u"overdue limit, or not checked completely (each section) within its coverage days.");
    for (const TasklistEntry &tasklist : tasklists)
        writer.sample("kestrix_tasklist_overdue_datafiles", tasklist.labels, {},
                      ExpositionWriter::number(tasklist.overdue));
}

} // namespace

// Turns a stored wall-clock time into milliseconds since the epoch, or nothing if the text can't
// be read. The UTC offset is looked up once for each clock hour and kept, so that many times from
// the same hours don't each need a time zone lookup.
std::optional<qint64> StoredTimeEpoch::msecs(const QString &stored)
{
    const std::optional<std::pair<QDate, QTime>> parts = storedWallClock(stored);
    if (!parts)
        return std::nullopt;
    const auto &[date, time] = *parts;
    // Hours counted through from Julian day 0: 10:05 and 10:55 of one day share a key, while 10:05
    // of the next day is 24 further on.
    const qint64 hour = date.toJulianDay() * 24 + time.hour();
    auto offset = m_offsets.constFind(hour);
    if (offset == m_offsets.cend())
        offset = m_offsets.insert(hour, QDateTime(date, QTime(time.hour(), 0)).offsetFromUtc());
    constexpr qint64 EpochDay = 2440588; // the Julian day of 1970-01-01
    // With an offset of 3600 seconds, 01:00 on 1970-01-02 gives 86,400,000 + 3,600,000 - 3,600,000
    // = 86,400,000, which is midnight UTC of that day.
    return (date.toJulianDay() - EpochDay) * 86'400'000 + time.msecsSinceStartOfDay() - qint64(*offset) * 1000;
}

// Settles the tasklists in scope first, then their coverage, then merges each task's latest run
// into its datafile. The order matters: the datafile step needs the tasklists' labels and the
// uncovered tasks, and the overdue counts need the merged files.
QByteArray datafileExposition(const Store &store, const MetricsScope &scope, const QList<TaskLogRecord> &unstored)
{
    const QHash<int, QString> databases = loadTasklistDatabaseNames(store);
    // Each tasklist's labels once; tasklists alike in name, host and
    // database are one to Prometheus.
    std::vector<TasklistEntry> tasklists;
    QHash<QByteArray, int> tasklistByLabels;
    // Holds just the rows in scope, and the steps below use a missing id as the sign to skip.
    // Several ids can lead to one index; indexes stay good while the vector grows, where pointers
    // would not.
    QHash<int, int> tasklistOfId;
    QList<int> ids;
    const QList<TasklistRow> rows = loadTasklists(store);
    for (const TasklistRow &row : rows) {
        // An unset list lets each tasklist through, but a list that is set and empty lets none
        // through.
        if (scope.tasklistids && !scope.tasklistids->contains(row.id))
            continue;
        if (!scope.runsOn.isEmpty() && !tasklistRunsOn(store, row.host, scope.runsOn))
            continue;
        QByteArray labels =
            labelPair("host", row.host.isEmpty() ? scope.localHost : row.host) + ',' + labelPair("tasklist", row.name);
        if (const QString database = databases.value(row.id); !database.isEmpty())
            labels += ',' + labelPair("database", database);
        auto known = tasklistByLabels.constFind(labels);
        if (known == tasklistByLabels.cend()) {
            known = tasklistByLabels.insert(labels, int(tasklists.size()));
            tasklists.push_back({labels, 0, 0, 0, 0});
        }
        tasklistOfId.insert(row.id, *known);
        ids << row.id;
    }

    // Each tasklist's coverage, and the tasks with a piece not checked
    // completely within its days.
    QSet<std::pair<int, int>> uncovered;
    if (!ids.isEmpty()) {
        const QHash<int, MissedRuns> missed = loadMissedRuns(store);
        for (const TasklistRow &row : rows) {
            const auto entry = tasklistOfId.constFind(row.id);
            if (entry == tasklistOfId.cend())
                continue;
            const QList<CheckPiece> pieces = readPieces(store, row.id, scope.sectionBytes);
            const TasklistCoverage coverage = coverageOf(row.id, row.coveragedays, pieces, scope.now);
            TasklistEntry &tasklist = tasklists[size_t(*entry)];
            // Blocks are summed and divided at the end. Two tasklists with 100 of 100 and 0 of 300
            // blocks covered give 100 / 400 = 0.25, where the mean of their ratios would be 0.5.
            tasklist.blocks += coverage.blocks;
            tasklist.coveredBlocks += coverage.coveredBlocks;
            tasklist.missedRuns += missed.value(row.id).count;
            // Put in the store's text form so it can be compared with lastComplete as stored. It
            // is made for each row because coveragedays differs between tasklists.
            const QString cutoff = toStoreTime(scope.now.addDays(-row.coveragedays));
            for (const CheckPiece &piece : pieces) {
                // One such piece is enough to mark the whole task; more of them change nothing in
                // the set. A piece completed exactly at the cutoff still counts as covered.
                if (piece.neverChecked() || piece.lastComplete < cutoff)
                    uncovered.insert({row.id, piece.taskid});
            }
        }
    }

    const auto waiting = newestUnstored(unstored);
    const qint64 overdueBefore = scope.now.toMSecsSinceEpoch() - scope.overdueSeconds * 1000;
    std::vector<Datafile> datafiles;
    QHash<QByteArray, qsizetype> datafileByLabels;
    StoredTimeEpoch epoch;
    // Many tasklists are read whole and left out here: a statement takes a
    // limited number of values.
    constexpr qsizetype MaxListed = 500;
    // With 3 of 40 tasklists in scope their ids are passed on; with all 40, or with 600 of 2000,
    // there is no list. This limits what is read, while the lookup in the callback decides what is
    // kept.
    const std::optional<QList<int>> listed =
        ids.size() < rows.size() && ids.size() <= MaxListed ? std::optional<QList<int>>(ids) : std::nullopt;
    // Blocks a later check found good again no longer count, nor do those a
    // check of part of the file left unread stop counting.
    QHash<std::pair<int, int>, qint64> stillBad;
    // Keyed by tasklist and then task, like uncovered but the reverse of waiting. Both are pairs
    // of int, so the compiler won't notice a swapped key.
    for (const TaskBlocksStillBad &task : loadBlocksStillBad(store))
        stillBad.insert({task.tasklistid, task.taskid}, task.blocks);
    forEachDatafileFigures(store, listed, [&](const DatafileFigures &figures) {
        const auto tasklist = tasklistOfId.constFind(figures.tasklistid);
        if (tasklist == tasklistOfId.cend())
            return;
        LatestRun run = storedRun(figures, epoch);
        if (const TaskLogRecord *log = waiting.value({figures.taskid, figures.tasklistid}))
            takeUnstored(run, figures, *log);
        // An unstored log keeps the count from its own verdict. Otherwise a task absent from the
        // register gets 0.
        if (!run.unstored)
            run.badBlocks = stillBad.value({figures.tasklistid, figures.taskid});
        // An unstored run can satisfy the first three conditions, but not the last: uncovered
        // comes from pieces read from the store.
        const bool overdue = !run.checked || !run.beginMs || *run.beginMs < overdueBefore
                             || uncovered.contains({figures.tasklistid, figures.taskid});

        QByteArray labels =
            tasklists[size_t(*tasklist)].labels + ',' + labelPair("file", QDir::toNativeSeparators(figures.filename));
        auto known = datafileByLabels.constFind(labels);
        if (known == datafileByLabels.cend()) {
            // The map must take its copy of the labels before they are moved into the file below.
            known = datafileByLabels.insert(labels, qsizetype(datafiles.size()));
            Datafile file;
            file.labels = std::move(labels);
            file.tasklist = *tasklist;
            datafiles.push_back(std::move(file));
        }
        Datafile &file = datafiles[size_t(*known)];
        // Worse states sort first; a datafile of several tasks takes the
        // worst, the latest run's duration and the later times.
        if (run.checked) {
            // NeverChecked is tested by itself so that the first run replaces it wherever it
            // sorts.
            if (file.state == CheckState::NeverChecked || int(run.state) < int(file.state))
                file.state = run.state;
            // The larger count, not the sum, since tasks on the same file may report the same
            // blocks: 3 and 5 give 5.
            file.badBlocks = std::max(file.badBlocks, run.badBlocks);
            if (!file.lastBeginMs || (run.beginMs && *run.beginMs > *file.lastBeginMs)) {
                file.lastBeginMs = run.beginMs;
                file.durationMs = run.durationMs;
            }
            file.lastEndMs = later(file.lastEndMs, run.endMs);
        }
        // From here on tasks without a run count too: their size is still exported, and one
        // overdue task makes the file overdue even if another checked it recently.
        file.completeEndMs = later(file.completeEndMs, run.completeEndMs);
        file.size = std::max(file.size, figures.filesize);
        file.overdue = file.overdue || overdue;
    });
    for (const Datafile &file : datafiles) {
        if (file.overdue)
            ++tasklists[size_t(file.tasklist)].overdue;
    }

    QByteArray out;
    // The eleven lines are six results and one each for last check, last complete check, bad
    // blocks, duration and size. For 1000 files with 100 label bytes each, 11 * (100,000 + 60,000)
    // + 4096 = 1,764,096 bytes are reserved. An estimate too low costs a reallocation, not output.
    qsizetype labelBytes = 0;
    for (const Datafile &file : datafiles)
        labelBytes += file.labels.size();
    // Eleven lines a datafile of its labels and some sixty bytes more.
    out.reserve(11 * (labelBytes + 60 * qsizetype(datafiles.size())) + 4096);
    writeFamilies(out, datafiles, tasklists);
    return out;
}
