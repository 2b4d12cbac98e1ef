// A program storing logs is killed at random moments: the store stays whole,
// every log in it is whole, nothing committed is lost, and the next start works.
#include "core/store/store.h"
#include "core/store/tasklogs.h"
#include "support/core/coreenv.h"
#include "support/core/storesql.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTest>

namespace {
// Whether a stored log ends in the digest of the bytes before it.
bool whole(const QByteArray &content)
{
    const qsizetype at = content.lastIndexOf("\r\nsha256:");
    if (at < 0 || !content.endsWith("\r\n"))
        return false;
    const QByteArray digest = content.mid(at + 9, content.size() - at - 11);
    return QCryptographicHash::hash(content.left(at), QCryptographicHash::Sha256).toHex() == digest;
}
} // namespace

class TestCrash : public QObject {
    Q_OBJECT

private slots:
    void killedWriterLeavesAWholeStore();
};

void TestCrash::killedWriterLeavesAWholeStore()
{
#ifndef Q_OS_UNIX
    QSKIP("SIGKILL is POSIX");
#endif
    CoreEnv env;
    execSql(env.storePath(), QStringLiteral("INSERT INTO tasklist (id, name) VALUES (1, 'L')"));
    execSql(env.storePath(), QStringLiteral("INSERT INTO task (id, tasklistid, filename) VALUES (1, 1, '/a.dbf')"));
    QRandomGenerator random(20261214);
    int committed = 0;
    for (int round = 0; round < 100; ++round) {
        QProcess writer;
        writer.start(QStringLiteral(KESTRIX_BUILD_DIR "/tests/kestrix-logwriter"),
                     {env.storePath(), QString::number(round)});
        QVERIFY(writer.waitForStarted());
        // Killed after a random number of commits, in the midst of the next.
        const int after = int(random.bounded(1, 12));
        int told = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                while (writer.canReadLine())
                    told += writer.readLine().startsWith("stored ") ? 1 : 0;
                return told >= after || writer.state() == QProcess::NotRunning;
            },
            30000));
        writer.kill();
        QVERIFY(writer.waitForFinished(30000));
        while (writer.canReadLine())
            told += writer.readLine().startsWith("stored ") ? 1 : 0;
        committed += told;

        // The next start opens the store (rolling back what was torn).
        Store store;
        store.open(env.storePath());
        QSqlQuery check = store.prepare(QStringLiteral("PRAGMA integrity_check"));
        Store::exec(check);
        QVERIFY(check.next());
        QCOMPARE(check.value(0).toString(), QStringLiteral("ok"));
        QSqlQuery logs = store.prepare(QStringLiteral("SELECT content FROM tasklog"));
        Store::exec(logs);
        int count = 0;
        while (logs.next()) {
            QVERIFY2(whole(logs.value(0).toByteArray()), qPrintable(QStringLiteral("round %1").arg(round)));
            ++count;
        }
        // Every commit it told of is there; at most one more was done untold.
        QVERIFY2(count >= committed && count <= committed + 1,
                 qPrintable(QStringLiteral("%1 logs after %2 told commits").arg(count).arg(committed)));
        committed = count;
    }
}

QTEST_GUILESS_MAIN(TestCrash)
#include "test_crash.moc"
