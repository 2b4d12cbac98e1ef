// What bad blocks belong to: asked of a database through the stand-in for
// sqlplus (an extent, a segment header, free space, several owners, a time
// limit, a mounted standby, no login) with the advice each answer gets; the
// rows of an answer read as outside input; the answer kept with the register.
#include "core/blocks/blockadvice.h"
#include "core/blocks/blockranges.h"
#include "core/oracle/blocklookup.h"
#include "core/store/badblocks.h"
#include "core/store/schemaplan.h"
#include "core/store/tasklists.h"
#include "core/store/tasklogs.h"
#include "core/store/tasks.h"
#include "support/core/coreenv.h"
#include "support/core/memorycredentials.h"
#include "support/core/simoraclehome.h"
#include "support/core/storesql.h"

#include <QTest>

namespace {

// The simulated database, the task and the expected advice all use this path, so the file is
// recognised by the same text throughout.
const QString UsersFile = QStringLiteral("/u02/oradata/ORCL/users01.dbf");

// The database ORCL, open, its file 4 users01.dbf holding SCOTT's table and
// index and some free space; more lines change it.
QByteArray instance(const QByteArray &more)
{
    // An extent is given by file, first block and length: 16 with 8 is blocks 16 to 23, 496 with 6
    // is 496 to 501, and 3992 with 8 ends at 3999. Headers 18 and 498 lie inside their extents.
    // Free space runs from 502 to 511, and block 900 is in nothing.
    return "[ORCL]\ndbid=1692376488\nversion=19.21.0.0.0\nalias=ORCL\nwallet=ORCL\n"
           "file=4|8192|32768000|USERS||"
           + UsersFile.toUtf8()
           + "\n"
             "extent=4|16|8|SCOTT|EMP|TABLE|\n"
             "segment=4|18|SCOTT|EMP|TABLE|\n"
             "extent=4|496|6|SCOTT|PK_EMP|INDEX|\n"
             "segment=4|498|SCOTT|PK_EMP|INDEX|\n"
             "free=4|502|10\n"
             "extent=4|3992|8|HR|Emp Hist|TABLE PARTITION|P2026\n"
           + more;
}

// "17 SCOTT.EMP TABLE, 18 ..." of each block asked; "?" for one not looked up.
QString ownersText(const QList<BlockRange> &ranges, const std::optional<BlockLookupAnswer> &answer,
                   QList<OwnedRanges> &groups)
{
    QStringList parts;
    for (const BlockRange &range : ranges) {
        for (qint64 block = range.first; block <= range.last; ++block) {
            // A new owner counts as not looked up, and it stays so when there is no answer at all.
            BlockOwner owner;
            if (answer)
                owner = answer->owners.value(block, BlockOwner{OwnerKind::Nothing, {}, {}, {}, {}, {}});
            // A side effect the caller needs: the groups gathered here, block by block in the
            // order asked, are what repairAdvice() works on.
            addOwnedBlock(groups, block, owner);
            parts << QStringLiteral("%1 %2").arg(block).arg(owner.kind == OwnerKind::NotLookedUp ? QStringLiteral("?")
                                                                                                 : owner.text());
        }
    }
    return parts.join(QStringLiteral(", "));
}

QString adviceText(const QList<RepairAdvice> &advice)
{
    QStringList lines;
    for (const RepairAdvice &item : advice) {
        // Indexed by the number of the enum value, so the words must stand in the order of
        // RepairAdvice::Kind.
        static const char *const Kinds[] = {"nothing", "rebuild", "recover", "look up"};
        QString line = QLatin1String(Kinds[int(item.kind)]) + QStringLiteral(" ") + rangesText(item.blocks);
        if (!item.command.isEmpty())
            line += QStringLiteral(": ") + item.command;
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// One test takes a question from plan to advice against a simulated Oracle home. Another feeds
// single bad rows to the parser without any database, and the last follows owners into the
// register of a store. The slots ending in _data supply the rows for the tests they are named
// after.
class TestBlockOwners : public QObject {
    Q_OBJECT

private slots:
    void lookupAndAdvice_data();
    void lookupAndAdvice();
    void refusesRowsItCannotRead_data();
    void refusesRowsItCannotRead();
    void answerIsKeptWithTheRegister();
};

void TestBlockOwners::lookupAndAdvice_data()
{
    QTest::addColumn<QByteArray>("more");
    QTest::addColumn<bool>("bound");
    QTest::addColumn<QList<BlockRange>>("ranges");
    QTest::addColumn<int>("timeLimitMs");
    QTest::addColumn<QString>("owners");
    QTest::addColumn<QString>("why");
    QTest::addColumn<QString>("advice");

    // Ten minutes, far more than an answer needs, so that a row which is not about the limit
    // cannot run into it.
    const int minutes = 10 * 60 * 1000;
    // Blocks 17, 20 and 21 all lie in the extent 16 to 23. They share an owner, so one command
    // names them, with the neighbours joined as 20 TO 21.
    QTest::newRow("an extent of a table") << QByteArray() << true << QList<BlockRange>{{17, 17}, {20, 21}} << minutes
                                          << "17 SCOTT.EMP TABLE, 20 SCOTT.EMP TABLE, 21 SCOTT.EMP TABLE" << QString()
                                          << "recover 17, 20-21: RECOVER DATAFILE 4 BLOCK 17, 20 TO 21;";
    // Block 18 matches both the extent and the segment line. The header is the more exact answer
    // and must win.
    QTest::newRow("a segment header, over its extent")
        << QByteArray() << true << QList<BlockRange>{{18, 18}} << minutes << "18 SCOTT.EMP TABLE (segment header)"
        << QString() << "recover 18: RECOVER DATAFILE 4 BLOCK 18;";
    // Free blocks need nothing, but a block in no segment and not known to be free is still
    // recovered. Advice that calls for action comes before "nothing".
    QTest::newRow("free space, and a block in nothing")
        << QByteArray() << true << QList<BlockRange>{{502, 503}, {900, 900}} << minutes
        << "502 free space, 503 free space, 900 no segment" << QString()
        << "recover 900: RECOVER DATAFILE 4 BLOCK 900;\nnothing 502-503";
    // A table's blocks are recovered first; the index is rebuilt from it.
    QTest::newRow("several owners")
        << QByteArray() << true << QList<BlockRange>{{17, 17}, {497, 502}, {3999, 3999}} << minutes
        << "17 SCOTT.EMP TABLE, 497 SCOTT.PK_EMP INDEX, 498 SCOTT.PK_EMP INDEX (segment header), "
           "499 SCOTT.PK_EMP INDEX, 500 SCOTT.PK_EMP INDEX, 501 SCOTT.PK_EMP INDEX, 502 free space, "
           "3999 HR.Emp Hist TABLE PARTITION P2026"
        << QString()
        << "recover 17, 3999: RECOVER DATAFILE 4 BLOCK 17, 3999;\n"
           "rebuild 497-501: ALTER INDEX SCOTT.PK_EMP REBUILD ONLINE;\nnothing 502";
    // The limit of 1500 ms appears as 2 seconds in the message. The owner stays unknown, so the
    // advice is to look it up first.
    QTest::newRow("the time limit") << QByteArray("block_lookup=hang\n") << true << QList<BlockRange>{{17, 17}} << 1500
                                    << "17 ?"
                                    << "sqlplus did not answer within 2 seconds and was stopped."
                                    << "look up 17: RECOVER DATAFILE 4 BLOCK 17;";
    // A database that is mounted but not open is refused with its role, so the block stays unknown
    // and the advice can still take the standby into account.
    QTest::newRow("a mounted standby") << QByteArray("role=PHYSICAL STANDBY\nopen_mode=MOUNTED\n") << true
                                       << QList<BlockRange>{{17, 17}} << minutes << "17 ?"
                                       << "The database ORCL is mounted (PHYSICAL STANDBY), not open"
                                       << "look up 17: RECOVER DATAFILE 4 BLOCK 17;";
    // Without a login the file is named by its name in the query.
    QTest::newRow("no login") << QByteArray() << false << QList<BlockRange>{{17, 17}, {500, 502}} << minutes
                              << "17 ?, 500 ?, 501 ?, 502 ?"
                              << "bound to no database"
                              << "look up 17, 500-502: RECOVER DATAFILE '" + UsersFile + "' BLOCK 17, 500 TO 502;";
}

void TestBlockOwners::lookupAndAdvice()
{
    QFETCH(QByteArray, more);
    QFETCH(bool, bound);
    QFETCH(QList<BlockRange>, ranges);
    QFETCH(int, timeLimitMs);
    QFETCH(QString, owners);
    QFETCH(QString, why);
    QFETCH(QString, advice);

    SimOracleHome home;
    home.describe(instance(more));
    MemoryCredentialStore credentials;
    TaskRow task;
    task.filename = UsersFile;
    // 0 means the file's number is not known; the query and the command must then use its name.
    task.filenumber = bound ? 4 : 0;
    const std::optional<OracleDatabaseRow> database =
        bound ? std::optional(
            home.database(QStringLiteral("ORCL"), {LoginMethod::WalletAlias, QStringLiteral("ORCL"), {}}))
              : std::nullopt;
    const BlockLookupPlan plan = planBlockLookup(task, database, false, ranges);
    QCOMPARE(plan.database.has_value(), bound);

    std::optional<BlockLookupAnswer> answer;
    // Starts with the plan's reason, which explains why no lookup can be made. It is replaced when
    // a lookup is tried and fails.
    QString failure = plan.reason;
    RepairContext context;
    if (plan.database) {
        try {
            answer = lookUpBlocks(*plan.database, credentials, plan.fileNumber, plan.ranges, timeLimitMs);
            context.standby = answer->database.role.contains(QLatin1String("STANDBY"));
        } catch (const DatabaseNotOpenError &error) {
            // Handled apart from other errors because it carries the database's description: the
            // role is known even though no block was looked up.
            failure = error.message();
            context.standby = error.database().role.contains(QLatin1String("STANDBY"));
        } catch (const OracleError &error) {
            failure = error.message();
        }
    }
    QList<OwnedRanges> groups;
    // Must come before repairAdvice(), since ownersText() fills the groups it is given.
    QCOMPARE(ownersText(ranges, answer, groups), owners);
    if (why.isEmpty())
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    else
        QVERIFY2(failure.contains(why), qPrintable(failure));

    context.fileNumber = plan.fileNumber;
    context.fileName = task.filename;
    // 0 is passed when no answer told the version; otherwise it is the 19 of the simulated 19.21.
    context.majorVersion = answer ? 19 : 0;
    context.lookupQuery = plan.query;
    context.notLookedUpReason = failure;
    const QList<RepairAdvice> given = repairAdvice(groups, context);
    QCOMPARE(adviceText(given), advice);
    for (const RepairAdvice &item : given) {
        // Blocks of unknown owner come with the query to run by hand, filled in.
        if (item.kind == RepairAdvice::Kind::LookUpFirst) {
            QCOMPARE(item.query, plan.query);
            // The rows that lead here all ask about block 17 first, so it can be expected in each
            // filled-in query.
            QVERIFY(item.query.contains(QStringLiteral("SELECT 17, 17 FROM dual")));
            QVERIFY(item.query.contains(bound ? QStringLiteral("e.file_id = 4")
                                              : QStringLiteral("file_name = '%1'").arg(UsersFile)));
            // The last character, a full stop where the message has one, is left off because the
            // advice may carry the reason inside a longer sentence.
            QVERIFY(item.text.contains(failure.chopped(1)));
        }
        if (item.kind == RepairAdvice::Kind::MediaRecovery || item.kind == RepairAdvice::Kind::LookUpFirst)
            QVERIFY(item.text.contains(QStringLiteral("ARCHIVELOG")));
    }
    // The hint about the primary's copy belongs to a standby and must be missing for the other
    // rows.
    QCOMPARE(given.isEmpty() ? false : given.first().text.contains(QStringLiteral("primary's copy")),
             more.contains("STANDBY"));
}

void TestBlockOwners::refusesRowsItCannotRead_data()
{
    // Each row departs from the good line, which has seven fields with the name last, in the one
    // way its title says.
    QTest::addColumn<QByteArray>("row");
    QTest::newRow("too few fields") << QByteArray("KXBLOCK|17|EXTENT|SCOTT|TABLE");
    QTest::newRow("no number") << QByteArray("KXBLOCK|17a|EXTENT|SCOTT|TABLE||EMP");
    // Well formed, but the question was about block 17 alone.
    QTest::newRow("a block not asked") << QByteArray("KXBLOCK|18|EXTENT|SCOTT|TABLE||EMP");
    QTest::newRow("an unknown kind") << QByteArray("KXBLOCK|17|TEMP|SCOTT|TABLE||EMP");
    QTest::newRow("free space with an owner") << QByteArray("KXBLOCK|17|FREE|SCOTT|||");
    QTest::newRow("an extent without a name") << QByteArray("KXBLOCK|17|EXTENT|SCOTT|TABLE||");
    // A name with a quote or a control character would break out of the
    // commands the DBA copies.
    QTest::newRow("a double quote") << QByteArray("KXBLOCK|17|EXTENT|SCOTT|INDEX||X\" REBUILD; DROP TABLE T; --");
    QTest::newRow("a control character") << QByteArray("KXBLOCK|17|EXTENT|SCOTT|TABLE||EMP\x1b[2J");
    // A name of 129 letters, otherwise valid, shows that length alone is enough to refuse a row.
    QTest::newRow("too long") << "KXBLOCK|17|EXTENT|SCOTT|TABLE||" + QByteArray(129, 'E');
}

void TestBlockOwners::refusesRowsItCannotRead()
{
    QFETCH(QByteArray, row);
    OracleDatabaseRow database;
    database.name = QStringLiteral("ORCL");
    database.sid = QStringLiteral("ORCL");
    const QByteArray good = "KXBLOCK|17|EXTENT|SCOTT|TABLE||EMP\n";
    const QByteArray kxdb = "KXDB|1|ORCL|PRIMARY|READ WRITE|19.0.0.0.0\n";
    const QList<BlockRange> asked{{17, 17}};
    // The good line is read alone first. Without this, a refusal below could come from the header
    // or the good line instead of the row under test.
    QCOMPARE(readBlockLookupAnswer(kxdb + good, {}, database, asked).owners.value(17).segmentText(),
             QStringLiteral("SCOTT.EMP TABLE"));
    // One line it cannot read and nothing of the answer is kept.
    try {
        // The good line comes before the bad one, so an answer that kept what it had already read
        // would be returned here instead of an error.
        readBlockLookupAnswer(kxdb + good + row + '\n', {}, database, asked);
        QFAIL("the row was taken");
    } catch (const OracleError &error) {
        QVERIFY2(error.message().startsWith(QStringLiteral("sqlplus answered a line Kestrix cannot read")),
                 qPrintable(error.message()));
        // The message may quote the row, but the escape character must not reach whoever reads it.
        QVERIFY(!error.message().contains(QChar(0x1b)));
    }
}

void TestBlockOwners::answerIsKeptWithTheRegister()
{
    CoreEnv env;
    {
        // The braces close this store before the file is taken back a version and opened again by
        // another Store.
        Store fresh;
        fresh.open(env.storePath());
    }
    // A store of the version before: its upgrade adds the columns.
    undoVersion14(env.storePath());
    Store store;
    store.open(env.storePath());
    QCOMPARE(store.version(), SchemaPlan::current().version);
    const int tasklistid = addTasklist(store, QStringLiteral("Production"), QString()).id;
    const int taskid = addTask(store, tasklistid, UsersFile, 0, 0, 8192, 0).id;
    TaskLogRecord log;
    log.taskid = taskid;
    log.tasklistid = tasklistid;
    // Pages 17 and 500 to 502 are listed and the total says 4, so the output is consistent.
    // Storing it is what puts the blocks into the register.
    log.content = "DBVERIFY - Verification starting : FILE = users01.dbf\n";
    for (const int block : {17, 500, 501, 502})
        log.content += "Page " + QByteArray::number(block) + " is marked corrupt\n";
    log.content += "\nDBVERIFY - Verification complete\n\nTotal Pages Examined         : 4000\n"
                   "Total Pages Marked Corrupt   : 4\n";
    log.begintime = QDateTime(QDate(2026, 3, 1), QTime(1, 0));
    log.endtime = log.begintime.addSecs(30);
    QVERIFY(storeTaskLog(store, log));

    // Writes the register as ranges with their owner. Neighbouring blocks join only when they
    // belong to the same thing, so 500-502 splits once the owners differ.
    const auto registerText = [&] {
        QList<RegisterRange> ranges;
        for (const RegisterBlock &block : readRegister(store, taskid, tasklistid, -1, 1000))
            addToRanges(ranges, block);
        QStringList parts;
        for (const RegisterRange &range : ranges)
            parts << rangeText(range.blocks) + QLatin1Char(' ') + range.belongsTo;
        return parts.join(QStringLiteral("; "));
    };
    // Nothing has been looked up yet, so the owner after each range is empty. This differs from
    // "no segment", which is the result of a lookup.
    QCOMPARE(registerText(), QStringLiteral("17 ; 500-502 "));

    // 17 in the table, 500-501 in the index, 502 in nothing the lookup named.
    const TaskKey task{taskid, tasklistid};
    BlockOwner table{
        OwnerKind::Extent, QStringLiteral("SCOTT"), QStringLiteral("TABLE"), {}, QStringLiteral("EMP"), {}};
    BlockOwner index = table;
    index.segmentType = QStringLiteral("INDEX");
    index.segmentName = QStringLiteral("PK_EMP");
    // Two arguments describe the lookup: the ranges asked and the owners found. Block 502 is in
    // the first but not in the second, and is therefore stored as belonging to no segment.
    saveBlockOwners(store, task, {{17, 17}, {500, 502}}, {{17, table}, {500, index}, {501, index}},
                    QStringLiteral("2026-03-01 02:00:00.000"));
    QCOMPARE(registerText(), QStringLiteral("17 SCOTT.EMP TABLE; 500-501 SCOTT.PK_EMP INDEX; 502 no segment"));
    QCOMPARE(readRegister(store, taskid, tasklistid, -1, 1).first().owner.lookedUp,
             QStringLiteral("2026-03-01 02:00:00.000"));
    // Segments are named once each: 500 and 501 share the index, and 502 adds nothing.
    QCOMPARE(loadBlockSegments(store, tasklistid, taskid, {17, 500, 501, 502}),
             (QStringList{QStringLiteral("SCOTT.EMP TABLE"), QStringLiteral("SCOTT.PK_EMP INDEX")}));

    // Asked again after the table moved: what was asked is replaced, the rest kept.
    saveBlockOwners(store, task, {{17, 17}}, {}, QStringLiteral("2026-03-02 02:00:00.000"));
    // Block 17 was asked and not found, so its old owner is replaced. Blocks 500 to 502 were not
    // asked and keep theirs.
    QCOMPARE(registerText(), QStringLiteral("17 no segment; 500-501 SCOTT.PK_EMP INDEX; 502 no segment"));
    // Neither block has a segment now, so the list is empty rather than holding "no segment".
    QCOMPARE(loadBlockSegments(store, tasklistid, taskid, {17, 502}), QStringList());
}

QTEST_GUILESS_MAIN(TestBlockOwners)
#include "test_blockowners.moc"
