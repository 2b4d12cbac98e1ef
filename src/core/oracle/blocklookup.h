#pragma once

// Asking a database what its datafile's bad blocks belong to: one sqlplus
// run per datafile over DBA_SEGMENTS, DBA_EXTENTS and DBA_FREE_SPACE.

#include "core/blocks/blockowner.h"
#include "core/oracle/credentialstore.h"
#include "core/oracle/databaseinfo.h"
#include "core/oracle/sqlplusanswer.h"
#include "core/store/tasks.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <optional>

// DBA_EXTENTS can take minutes on a big database.
constexpr int DefaultBlockLookupMinutes = 10;
// Ranges asked in one query; the rest wait for a lookup after a repair.
constexpr qsizetype MaxLookupRanges = 1000;

// The query, one KXBLOCK|<block>|<kind>|<owner>|<segment type>|<partition>|
// <segment name> row per answer, kind EXTENT, HEADER or FREE. fileNumber is
// the absolute one; 0 names the file by fileName instead. Only the first
// MaxLookupRanges ranges are asked.
QString blockLookupQuery(int fileNumber, const QString &fileName, const QList<BlockRange> &ranges);

// The answer of a database that was open.
struct BlockLookupAnswer {
    DatabaseInfo database; // the KXDB line; no files
    QList<BlockRange> asked;
    // Each block that had a row: a segment's header before its extent
    // before free space. A block asked and absent here is in none of them.
    QHash<qint64, BlockOwner> owners;
};

// The database is only mounted (a standby, or one starting): its dictionary
// cannot be read.
class DatabaseNotOpenError : public OracleError {
public:
    explicit DatabaseNotOpenError(const DatabaseInfo &database);
    const DatabaseInfo &database() const { return m_database; }

private:
    DatabaseInfo m_database;
};

// Reads sqlplus's answer. Its rows are the database's words, not Kestrix's:
// one that does not parse, names a block not asked, or holds a name no
// Oracle object has (a control character, a double quote, too long) fails
// the whole answer, which then keeps nothing. Throws OracleError with the
// sentence (DatabaseNotOpenError for a database that is not open).
BlockLookupAnswer readBlockLookupAnswer(QByteArrayView output, const SqlplusEnd &end, const OracleDatabaseRow &database,
                                        const QList<BlockRange> &asked, const QString &password = {});

// Whether a datafile's blocks can be asked of its database; when not, why,
// and the query filled in for the DBA to run.
struct BlockLookupPlan {
    std::optional<OracleDatabaseRow> database; // set when it can be run
    int fileNumber = 0;                        // the absolute one; 0: not known
    QList<BlockRange> ranges;
    QString reason; // empty when it can be run
    QString query;  // by file number, or by the file's name while that is not known
};
// database: the task's tasklist's; remote: the tasklist is another host's,
// whose instance is not this machine's to ask.
BlockLookupPlan planBlockLookup(const TaskRow &task, const std::optional<OracleDatabaseRow> &database, bool remote,
                                const QList<BlockRange> &ranges);

// Runs the lookup with the database's sqlplus; blocks the calling thread
// until it answered or timeLimitMs passed (or cancel was set).
BlockLookupAnswer lookUpBlocks(const OracleDatabaseRow &database, const CredentialStore &credentials, int fileNumber,
                               const QList<BlockRange> &ranges, int timeLimitMs,
                               const std::atomic<bool> *cancel = nullptr);
