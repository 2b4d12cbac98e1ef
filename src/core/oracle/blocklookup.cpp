// The lookup of what bad blocks belong to, and the strict reading of its rows.

#include "core/oracle/blocklookup.h"

#include "core/common/texttrim.h"
#include "core/oracle/readdatabase.h"

#include <QStringList>

#include <charconv>

namespace {
// Oracle's names are at most 128 bytes; a segment type is a few words.
constexpr qsizetype MaxNameBytes = 128;

// The KXDB line first: it tells whether the database is open at all.
const char *const DatabaseQuery =
    "SELECT 'KXDB|' || d.dbid || '|' || d.name || '|' || d.database_role || '|' || d.open_mode || '|' || i.version "
    "FROM v$database d, v$instance i;\n";

QString fileCondition(int fileNumber, const QString &fileName)
{
    if (fileNumber > 0)
        return QString::number(fileNumber);
    QString name = fileName;
    return QStringLiteral("(SELECT file_id FROM dba_data_files WHERE file_name = '%1')")
        .arg(name.replace(QLatin1Char('\''), QStringLiteral("''")));
}

bool readBlockNumber(QByteArrayView text, qint64 &value)
{
    const char *end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.isEmpty() && result.ec == std::errc() && result.ptr == end && value >= 0;
}

bool within(const QList<BlockRange> &ranges, qint64 block)
{
    return std::any_of(ranges.cbegin(), ranges.cend(),
                       [block](const BlockRange &range) { return block >= range.first && block <= range.last; });
}

// A name as Oracle can have one: no control character, no double quote, not too long.
bool readName(QByteArrayView field, QString &name)
{
    if (field.size() > MaxNameBytes || field.contains('"'))
        return false;
    name = QString::fromUtf8(field);
    return !hasControlCharacter(name);
}

int rank(OwnerKind kind)
{
    switch (kind) {
    case OwnerKind::Header: return 3;
    case OwnerKind::Extent: return 2;
    case OwnerKind::Free: return 1;
    default: return 0;
    }
}

// One row, or nullopt when it is not one Kestrix's query can have printed.
std::optional<std::pair<qint64, BlockOwner>> readRow(QByteArrayView line, const QList<BlockRange> &asked)
{
    QByteArrayView fields[7];
    for (int i = 0; i < 6; ++i) {
        const qsizetype bar = line.indexOf('|');
        if (bar < 0)
            return std::nullopt;
        fields[i] = line.first(bar);
        line = line.sliced(bar + 1);
    }
    fields[6] = line;
    qint64 block = 0;
    if (!readBlockNumber(fields[1], block) || !within(asked, block))
        return std::nullopt;
    BlockOwner owner;
    if (fields[2] == "EXTENT")
        owner.kind = OwnerKind::Extent;
    else if (fields[2] == "HEADER")
        owner.kind = OwnerKind::Header;
    else if (fields[2] == "FREE")
        owner.kind = OwnerKind::Free;
    else
        return std::nullopt;
    if (owner.kind == OwnerKind::Free) {
        for (int i = 3; i < 7; ++i) {
            if (!fields[i].isEmpty())
                return std::nullopt;
        }
        return std::make_pair(block, owner);
    }
    if (!readName(fields[3], owner.owner) || !readName(fields[4], owner.segmentType)
        || !readName(fields[5], owner.partition) || !readName(fields[6], owner.segmentName) || owner.owner.isEmpty()
        || owner.segmentType.isEmpty() || owner.segmentName.isEmpty())
        return std::nullopt;
    return std::make_pair(block, owner);
}
} // namespace

DatabaseNotOpenError::DatabaseNotOpenError(const DatabaseInfo &database)
    : OracleError(QStringLiteral("The database %1 is %2 (%3), not open: its dictionary cannot be read until it is "
                                 "opened.")
                      .arg(database.name, database.openMode.toLower(), database.role)),
      m_database(database)
{}

QString blockLookupQuery(int fileNumber, const QString &fileName, const QList<BlockRange> &ranges)
{
    const QString file = fileCondition(fileNumber, fileName);
    QStringList rows;
    for (qsizetype i = 0; i < ranges.size() && i < MaxLookupRanges; ++i)
        rows << QStringLiteral("SELECT %1, %2 FROM dual").arg(ranges.at(i).first).arg(ranges.at(i).last);
    // Blocks made from the ranges (a recursive WITH: Oracle 11.2 and later),
    // each asked of the headers, the extents and the free space.
    return QStringLiteral("WITH kxrange (first_block, last_block) AS (\n") + rows.join(QStringLiteral(" UNION ALL\n"))
           + QStringLiteral("),\n"
                            "kxblock (b, last_block) AS (SELECT first_block, last_block FROM kxrange UNION ALL "
                            "SELECT b + 1, last_block FROM kxblock WHERE b < last_block)\n"
                            "SELECT 'KXBLOCK|' || k.b || '|HEADER|' || s.owner || '|' || s.segment_type || '|' || "
                            "s.partition_name || '|' || s.segment_name\n"
                            "FROM kxblock k JOIN dba_segments s ON s.header_file = %1 AND s.header_block = k.b\n"
                            "UNION ALL\n"
                            "SELECT 'KXBLOCK|' || k.b || '|EXTENT|' || e.owner || '|' || e.segment_type || '|' || "
                            "e.partition_name || '|' || e.segment_name\n"
                            "FROM kxblock k JOIN dba_extents e ON e.file_id = %1 AND k.b BETWEEN e.block_id AND "
                            "e.block_id + e.blocks - 1\n"
                            "UNION ALL\n"
                            "SELECT 'KXBLOCK|' || k.b || '|FREE||||'\n"
                            "FROM kxblock k JOIN dba_free_space f ON f.file_id = %1 AND k.b BETWEEN f.block_id AND "
                            "f.block_id + f.blocks - 1;")
                 .arg(file);
}

BlockLookupAnswer readBlockLookupAnswer(QByteArrayView output, const SqlplusEnd &end, const OracleDatabaseRow &database,
                                        const QList<BlockRange> &asked, const QString &password)
{
    const SqlplusRows rows = readSqlplusRows(output, end, database, "KXBLOCK|", password);
    // A mounted database answers KXDB and then fails the dictionary's views.
    if (rows.database && !rows.database->openMode.startsWith(QLatin1String("READ")))
        throw DatabaseNotOpenError(*rows.database);
    if (!rows.failure.isEmpty())
        throw OracleError(rows.failure);
    BlockLookupAnswer answer;
    answer.database = *rows.database;
    answer.asked = asked;
    for (const QByteArray &line : rows.rows) {
        const auto row = readRow(line, asked);
        if (!row) {
            QString shown = visibleControlCharacters(QString::fromUtf8(line.left(300)));
            if (!password.isEmpty())
                shown.replace(password, QStringLiteral("<hidden>"));
            throw OracleError(
                QStringLiteral("sqlplus answered a line Kestrix cannot read, so nothing of the answer was kept: %1")
                    .arg(shown));
        }
        const auto known = answer.owners.constFind(row->first);
        if (known == answer.owners.cend() || rank(known->kind) < rank(row->second.kind))
            answer.owners.insert(row->first, row->second);
    }
    return answer;
}

BlockLookupPlan planBlockLookup(const TaskRow &task, const std::optional<OracleDatabaseRow> &database, bool remote,
                                const QList<BlockRange> &ranges)
{
    BlockLookupPlan plan;
    plan.ranges = ranges.mid(0, MaxLookupRanges);
    plan.fileNumber = database ? task.filenumber : 0;
    plan.query = blockLookupQuery(plan.fileNumber, task.filename, plan.ranges);
    if (!database)
        plan.reason = QStringLiteral("Its tasklist is bound to no database, so Kestrix has no login to ask with.");
    else if (remote)
        plan.reason = QStringLiteral("It is a datafile of another host's tasklist: ask its database there.");
    else if (task.dropped)
        plan.reason = QStringLiteral("The file is no longer in the database %1.").arg(database->name);
    else if (task.filenumber <= 0)
        plan.reason = QStringLiteral("The database %1 has not listed this file yet: Refresh Datafiles reads its "
                                     "number.")
                          .arg(database->name);
    else
        plan.database = database;
    return plan;
}

BlockLookupAnswer lookUpBlocks(const OracleDatabaseRow &database, const CredentialStore &credentials, int fileNumber,
                               const QList<BlockRange> &ranges, int timeLimitMs, const std::atomic<bool> *cancel)
{
    const QList<BlockRange> asked = ranges.mid(0, MaxLookupRanges);
    const QByteArray queries =
        DatabaseQuery + blockLookupQuery(fileNumber, QString(), asked).toUtf8() + QByteArrayLiteral("\nEXIT\n");
    const DatabaseRun run = runDatabaseScript(database, credentials, queries, timeLimitMs, cancel);
    return readBlockLookupAnswer(run.run.output, run.run.end, database, asked, run.password);
}
