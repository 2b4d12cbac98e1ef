// The system keyring through QtKeychain, against a real Secret Service
// (gnome-keyring in a D-Bus session of the test's own; see
// tests/support/secretservice.sh).

#include "core/oracle/keychaincredentials.h"
#include "core/oracle/readdatabase.h"
#include "support/core/simoraclehome.h"

#include <QDirIterator>
#include <QProcess>
#include <QtTest>

namespace {
const QString TestPassword = QStringLiteral("Kx7 keyring pw&#y9");
const QString Service = QStringLiteral("Kestrix for Oracle tests");

OracleDatabaseRow database(const QString &alias)
{
    OracleDatabaseRow row;
    row.name = row.sid = QStringLiteral("ORCL");
    row.login = DatabaseLogin{LoginMethod::Password, alias, QStringLiteral("scott")};
    return row;
}
} // namespace

class TestKeyring : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void keepsReplacesAndForgets();
    void onlyInTheSecretService();
    void readsADatabaseWithIt();
};

void TestKeyring::initTestCase()
{
    const QString state = qEnvironmentVariable("KESTRIX_SECRET_SERVICE");
    if (state.startsWith(QLatin1String("unavailable")))
        QSKIP(qPrintable(QStringLiteral("no Secret Service here: ") + state.mid(int(qstrlen("unavailable: ")))));
    QVERIFY2(state == QLatin1String("ready"), "run through tests/support/secretservice.sh (ctest does)");
}

void TestKeyring::keepsReplacesAndForgets()
{
    KeychainCredentialStore keyring(Service);
    const OracleDatabaseRow orcl = database(QStringLiteral("ORCL"));
    const OracleDatabaseRow local = database(QString());
    keyring.removePassword(orcl);
    QCOMPARE(keyring.password(orcl), std::nullopt);
    keyring.setPassword(orcl, QStringLiteral("first"));
    keyring.setPassword(orcl, TestPassword);
    QCOMPARE(keyring.password(orcl), std::optional<QString>(TestPassword));
    // The same user on the local SID is another login.
    QCOMPARE(keyring.password(local), std::nullopt);
    keyring.removePassword(orcl);
    QCOMPARE(keyring.password(orcl), std::nullopt);
    keyring.removePassword(orcl);
}

void TestKeyring::onlyInTheSecretService()
{
    KeychainCredentialStore keyring(Service);
    const OracleDatabaseRow orcl = database(QStringLiteral("ORCL"));
    keyring.setPassword(orcl, TestPassword);
    // Any client of the Secret Service finds it, under the login's name.
    QProcess lookup;
    lookup.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("server"), Service,
                                                 QStringLiteral("user"), QStringLiteral("SCOTT@ORCL")});
    QVERIFY2(lookup.waitForFinished(30000), "secret-tool (package libsecret-tools) did not run");
    QCOMPARE(QString::fromUtf8(lookup.readAllStandardOutput()).trimmed(), TestPassword);
    // On disk the keyring keeps it encrypted.
    const QString keyrings = qEnvironmentVariable("KESTRIX_KEYRING_DIR");
    QVERIFY(QFileInfo(keyrings).isDir());
    QDirIterator files(keyrings, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int seen = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains(TestPassword.toUtf8()), qPrintable(file.fileName()));
        ++seen;
    }
    QVERIFY(seen > 0);
    keyring.removePassword(orcl);
}

void TestKeyring::readsADatabaseWithIt()
{
    SimOracleHome home;
    home.describe("[ORCL]\nalias=ORCL\nuser=scott/" + TestPassword.toUtf8()
                  + "\nfile=1|8192|838860800|SYSTEM||/u01/oradata/ORCL/system01.dbf\n");
    KeychainCredentialStore keyring(Service);
    OracleDatabaseRow orcl = home.database(QStringLiteral("ORCL"), database(QStringLiteral("ORCL")).login);
    keyring.setPassword(orcl, TestPassword);
    QCOMPARE(readDatabase(orcl, keyring).files.size(), 1);
    keyring.removePassword(orcl);
}

QTEST_GUILESS_MAIN(TestKeyring)
#include "test_keyring.moc"
