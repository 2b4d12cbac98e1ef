// Runs sqlplus on Kestrix's script and reads its answer.

#include "core/oracle/readdatabase.h"

#include "core/common/texttrim.h"
#include "core/exec/runningprocess.h"
#include "core/oracle/sqlplusscript.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>

namespace {
// Tens of thousands of datafiles take a few megabytes; anything near this is
// a runaway.
constexpr qsizetype MaxOutputBytes = 256 * 1024 * 1024;

QString sidProblem(const OracleDatabaseRow &database)
{
    const bool local = database.login.method == LoginMethod::OsAuthentication || database.login.alias.isEmpty();
    if (database.sid.isEmpty())
        return local ? QStringLiteral("The database %1 has no SID.").arg(database.name) : QString();
    if (hasControlCharacter(database.sid) || database.sid.contains(u' ') || database.sid.contains(u'='))
        return QStringLiteral("The SID \"%1\" cannot be used: it holds a blank, '=' or a control character.")
            .arg(visibleControlCharacters(database.sid));
    return {};
}
} // namespace

SqlplusOutput runSqlplus(const QString &program, const QByteArray &script, const QProcessEnvironment &environment,
                         int timeLimitMs, const std::atomic<bool> *cancel)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments({QStringLiteral("-S"), QStringLiteral("-L"), QStringLiteral("/nolog")});
    process.setWorkingDirectory(QFileInfo(program).absolutePath());
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    prepareChild(process, ChildSetup{});
    QElapsedTimer running;
    running.start();
    process.start();
    if (!process.waitForStarted(-1))
        throw OracleError(QStringLiteral("sqlplus %1 could not be started: %2.")
                              .arg(QDir::toNativeSeparators(program), process.errorString()));
    RunningProcess child;
    child.set(&process);
    // All of it at once: sqlplus reads standard input to its end.
    process.write(script);
    process.closeWriteChannel();

    SqlplusOutput result;
    result.end.timeLimitMs = timeLimitMs;
    while (process.state() != QProcess::NotRunning) {
        const qint64 left = timeLimitMs - running.elapsed();
        if (left <= 0 || (cancel && *cancel)) {
            result.end.timedOut = true;
            break;
        }
        process.waitForReadyRead(int(std::min<qint64>(left, 1000)));
        result.output += process.readAll();
        if (result.output.size() > MaxOutputBytes) {
            result.end.outputCut = true;
            break;
        }
    }
    if (result.end.timedOut || result.end.outputCut) {
        child.terminate();
        process.waitForFinished(10000);
    } else {
        result.output += process.readAll();
    }
    child.clear();
    result.end.exitCode = process.exitCode();
    result.end.crashed = process.exitStatus() == QProcess::CrashExit && !result.end.timedOut && !result.end.outputCut;
    return result;
}

QString loginPassword(const OracleDatabaseRow &database, const CredentialStore &credentials)
{
    std::optional<QString> password;
    try {
        password = credentials.password(database);
    } catch (const CredentialError &error) {
        throw OracleError(error.message());
    }
    if (!password || password->isEmpty())
        throw OracleError(QStringLiteral("The keyring holds no password for %1: give the database its login again.")
                              .arg(database.login.text()));
    return *password;
}

DatabaseRun runDatabaseScript(const OracleDatabaseRow &database, const CredentialStore &credentials,
                              const std::optional<QByteArray> &queries, int timeLimitMs,
                              const std::atomic<bool> *cancel)
{
    if (const QString problem = sidProblem(database); !problem.isEmpty())
        throw OracleError(problem);
    if (const QString problem = loginProblem(database.login); !problem.isEmpty())
        throw OracleError(problem);
    const QString home = databaseOracleHome(database);
    if (home.isEmpty())
        throw OracleError(
            QStringLiteral("No Oracle home is known for %1: give the database its Oracle home.").arg(database.name));
    const QString program = sqlplusProgram(home);
    if (!QFileInfo(program).isFile())
        throw OracleError(QStringLiteral("There is no sqlplus in the Oracle home %1: %2 does not exist.")
                              .arg(QDir::toNativeSeparators(home), QDir::toNativeSeparators(program)));
    DatabaseRun result;
    result.password = database.login.method == LoginMethod::Password ? loginPassword(database, credentials) : QString();
    const QByteArray script = queries ? sqlplusScript(database.login, result.password, *queries)
                                      : sqlplusScript(database.login, result.password);
    result.run = runSqlplus(program, script, oracleEnvironment(home, database.sid), timeLimitMs, cancel);
    return result;
}

DatabaseInfo readDatabase(const OracleDatabaseRow &database, const CredentialStore &credentials, int timeLimitMs)
{
    const DatabaseRun run = runDatabaseScript(database, credentials, std::nullopt, timeLimitMs);
    return readSqlplusAnswer(run.run.output, run.run.end, database, run.password);
}
