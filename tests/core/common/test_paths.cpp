// Which store a program opens: the one in its own folder, or the shared one
// of a package install; and where it writes beside a shared store.
#include "core/common/paths.h"
#include "support/core/coreenv.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

class TestPaths : public QObject {
    Q_OBJECT

private slots:
    void storeIsFound_data();
    void storeIsFound();
    void outsiderIsToldTheGroup();
    void parameterFolderMustBeOwnAlone_data();
    void parameterFolderMustBeOwnAlone();
    void outboxFolderIsWrittenByItsUserAlone_data();
    void outboxFolderIsWrittenByItsUserAlone();
};

void TestPaths::storeIsFound_data()
{
    QTest::addColumn<bool>("storeInProgram");
    QTest::addColumn<bool>("programWritable");
    QTest::addColumn<QString>("shared"); // "store", "empty" (a folder, no store), "none" (no folder), "" (not set)
    QTest::addColumn<bool>("expectShared");
    QTest::addColumn<QString>("problem"); // start of storeDirProblem(); empty: none

    QTest::newRow("self-contained folder") << true << true << "store" << false << "";
    QTest::newRow("self-contained, read-only") << true << false << "store" << false << "The program folder ";
    QTest::newRow("package install") << false << false << "store" << true << "";
    QTest::newRow("package install, run by root") << false << true << "store" << true << "";
    QTest::newRow("folder without a store") << false << true << "none" << false << "";
    QTest::newRow("package install, no store yet") << false << false << "empty" << true << "";
    QTest::newRow("package install, no folder") << false << false << "none" << true << "There is no store: ";
    QTest::newRow("no shared store here") << false << false << "" << false << "The program folder ";
}

void TestPaths::storeIsFound()
{
    QFETCH(bool, storeInProgram);
    QFETCH(bool, programWritable);
    QFETCH(QString, shared);
    QFETCH(bool, expectShared);
    QFETCH(QString, problem);
    CoreEnv env;
    const QString program = env.path(QStringLiteral("program"));
    const QString sharedDir = env.path(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(program));
    Paths::setProgramDir(program);
    if (storeInProgram)
        makeStore(QDir(program).filePath(QStringLiteral("kestrix.db")));
    if (shared == QLatin1String("store") || shared == QLatin1String("empty"))
        QVERIFY(QDir().mkpath(sharedDir));
    if (shared == QLatin1String("store"))
        makeStore(QDir(sharedDir).filePath(QStringLiteral("kestrix.db")));
    Paths::setSystemStoreDir(shared.isEmpty() ? QString() : sharedDir);
    if (!programWritable && !lockAgainstWriting(program))
        QSKIP("this machine cannot make a folder read-only for this user");
    const auto unlock = qScopeGuard([&] { unlockForWriting(program); });

    QCOMPARE(Paths::storeDir(), expectShared ? sharedDir : program);
    QCOMPARE(Paths::storePath(), QDir(expectShared ? sharedDir : program).filePath(QStringLiteral("kestrix.db")));
    QCOMPARE(Paths::storeInProgramDir(), !expectShared);
    const QString found = Paths::storeDirProblem();
    QVERIFY2(problem.isEmpty() ? found.isEmpty() : found.startsWith(problem), qPrintable(found));
}

void TestPaths::outsiderIsToldTheGroup()
{
    // Only an administrator can be someone else for a while.
    if (geteuid() != 0)
        QSKIP("needs root to act as another user");
    CoreEnv env;
    const QString program = env.path(QStringLiteral("program"));
    const QString sharedDir = env.path(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(program));
    QVERIFY(QDir().mkpath(sharedDir));
    makeStore(QDir(sharedDir).filePath(QStringLiteral("kestrix.db")));
    // As a package install lays it out: the way to the store open to all, the
    // store's folder to its group (root here) alone.
    QVERIFY(QFile::setPermissions(env.programDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                        | QFile::ReadOther | QFile::ExeOther));
    QVERIFY(::chmod(QFile::encodeName(sharedDir).constData(), 02770) == 0);
    Paths::setProgramDir(program);
    Paths::setSystemStoreDir(sharedDir);

    // As user nobody of group nogroup, and back.
    std::vector<gid_t> groups(static_cast<size_t>(getgroups(0, nullptr)));
    groups.resize(static_cast<size_t>(getgroups(static_cast<int>(groups.size()), groups.data())));
    QString dir;
    QString problem;
    {
        QVERIFY(setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 0) == 0 && setresuid(65534, 65534, 0) == 0);
        const auto back = qScopeGuard([&] {
            if (setresuid(0, 0, 0) != 0 || setresgid(0, 0, 0) != 0 || setgroups(groups.size(), groups.data()) != 0)
                qFatal("cannot become root again");
        });
        dir = Paths::storeDir();
        problem = Paths::storeDirProblem();
    }

    QCOMPARE(dir, sharedDir);
    QCOMPARE(problem, QStringLiteral("The store %1/kestrix.db is shared by the members of group root, and user "
                                     "nobody is not one of them. An administrator adds nobody with \"adduser nobody "
                                     "root\"; it takes effect at the next login.")
                          .arg(sharedDir));
}

void TestPaths::parameterFolderMustBeOwnAlone_data()
{
    QTest::addColumn<bool>("shared"); // the store: shared, or in a self-contained program folder
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("problem"); // empty: the folder is used
    QTest::newRow("made here") << true << ""
                               << "";
    QTest::newRow("there already, private") << true << "private"
                                            << "";
    QTest::newRow("others may write it") << true << "groupwritable"
                                         << "is not a folder of this user's alone";
    QTest::newRow("a link to another folder") << true << "link"
                                              << "is not a folder of this user's alone";
    QTest::newRow("a file in its place") << true << "file"
                                         << "is not a folder of this user's alone";
    QTest::newRow("no runtime folder") << true << "noruntime"
                                       << "";
    // Never the program folder, which others may be able to write.
    QTest::newRow("self-contained, made here") << false << ""
                                               << "";
    QTest::newRow("self-contained, others may write it") << false << "groupwritable"
                                                         << "is not a folder of this user's alone";
}

void TestPaths::parameterFolderMustBeOwnAlone()
{
    QFETCH(bool, shared);
    QFETCH(QString, kind);
    QFETCH(QString, problem);
    CoreEnv env;
    if (shared) {
        env.shareStore();
        QVERIFY(QDir().mkpath(env.path(QStringLiteral("program"))));
        Paths::setProgramDir(env.path(QStringLiteral("program")));
    }
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray tmpBefore = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", runtimeBefore);
        qputenv("TMPDIR", tmpBefore);
    });
    const QString runtime = env.path(QStringLiteral("run"));
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QDir().mkpath(env.path(QStringLiteral("tmp"))));
    qputenv("TMPDIR", QFile::encodeName(env.path(QStringLiteral("tmp"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    const QString folder = runtime + QStringLiteral("/kestrix");
    if (kind == QLatin1String("private") || kind == QLatin1String("groupwritable")) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), kind == QLatin1String("private") ? 0700 : 0770) == 0);
    } else if (kind == QLatin1String("link")) {
        QVERIFY(QDir().mkpath(env.path(QStringLiteral("elsewhere"))));
        QVERIFY(QFile::link(env.path(QStringLiteral("elsewhere")), folder));
    } else if (kind == QLatin1String("file")) {
        QVERIFY(writeFile(folder, "x"));
    } else if (kind == QLatin1String("noruntime")) {
        qunsetenv("XDG_RUNTIME_DIR");
    }

    const QString found = Paths::storeDirProblem();
    if (!problem.isEmpty()) {
        QVERIFY2(found.contains(problem), qPrintable(found));
        QCOMPARE(Paths::parFileDir(), QString());
        return;
    }
    QCOMPARE(found, QString());
    const QString expected = kind == QLatin1String("noruntime")
        ? env.path(QStringLiteral("tmp/kestrix-%1").arg(geteuid()))
        : folder;
    QCOMPARE(Paths::parFileDir(), expected);
    struct stat info {};
    QVERIFY(::lstat(QFile::encodeName(expected).constData(), &info) == 0);
    QVERIFY(S_ISDIR(info.st_mode));
    QCOMPARE(info.st_mode & 077, 0u);
}

void TestPaths::outboxFolderIsWrittenByItsUserAlone_data()
{
    QTest::addColumn<QString>("layout"); // "program", "service" (the shared folder is this user's), "member"
    QTest::addColumn<QString>("kind");   // what is there first: "", "groupwritable", "link"
    QTest::addColumn<QString>("where");  // "program", "shared", "data" (the user's own), "" (none)
    QTest::addColumn<int>("mode");
    QTest::newRow("self-contained folder") << "program"
                                           << ""
                                           << "program" << 0700;
    QTest::newRow("the service's shared folder") << "service"
                                                 << ""
                                                 << "shared" << 0750;
    QTest::newRow("a member of the group") << "member"
                                           << ""
                                           << "data" << 0700;
    QTest::newRow("others may write it") << "service"
                                         << "groupwritable"
                                         << "" << 0;
    QTest::newRow("a link in its place") << "service"
                                         << "link"
                                         << "" << 0;
}

void TestPaths::outboxFolderIsWrittenByItsUserAlone()
{
    QFETCH(QString, layout);
    QFETCH(QString, kind);
    QFETCH(QString, where);
    QFETCH(int, mode);
    CoreEnv env;
    const QByteArray dataBefore = qgetenv("XDG_DATA_HOME");
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", dataBefore); });
    qputenv("XDG_DATA_HOME", QFile::encodeName(env.path(QStringLiteral("data"))));
    const QString shared = env.path(QStringLiteral("shared"));
    if (layout != QLatin1String("program")) {
        env.shareStore();
        // The package's service owns its folder; a member of its group does not.
        if (layout == QLatin1String("member")
            && (geteuid() != 0 || ::chown(QFile::encodeName(shared).constData(), 65534, 65534) != 0))
            QSKIP("needs root to give the shared folder to another user");
    }
    const QString folder = QDir(shared).filePath(QStringLiteral("outbox"));
    if (kind == QLatin1String("groupwritable")) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0770) == 0);
    } else if (kind == QLatin1String("link")) {
        QVERIFY(QDir().mkpath(env.path(QStringLiteral("elsewhere"))));
        QVERIFY(QFile::link(env.path(QStringLiteral("elsewhere")), folder));
    }

    QString problem;
    const QString dir = Paths::outboxDir(&problem);
    const QString expected =
        where == QLatin1String("program")  ? env.path(QStringLiteral("outbox"))
        : where == QLatin1String("shared") ? folder
        : where == QLatin1String("data")
            ? QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/outbox")
            : QString();
    QCOMPARE(dir, expected);
    if (dir.isEmpty()) {
        QVERIFY2(problem.endsWith(QStringLiteral("is not a folder that only this user may write")),
                 qPrintable(problem));
        return;
    }
    struct stat info {};
    QVERIFY(::stat(QFile::encodeName(dir).constData(), &info) == 0);
    QCOMPARE(int(info.st_mode & 0777), mode);
}

QTEST_GUILESS_MAIN(TestPaths)
#include "test_paths.moc"
