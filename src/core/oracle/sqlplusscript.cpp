// The script, environment and program of a sqlplus read.

#include "core/oracle/sqlplusscript.h"

#include "core/common/texttrim.h"
#include "core/exec/childenvironment.h"
#include "core/exec/dbvlanguage.h"
#include "core/oracle/oracleinstances.h"
#include "core/settings/oraclehome.h"

#include <QDir>

#include <algorithm>

namespace {
const QByteArray SetLine = "SET PAGESIZE 0 LINESIZE 32767 FEEDBACK OFF HEADING OFF VERIFY OFF ECHO OFF TRIMOUT ON "
                           "TRIMSPOOL ON TAB OFF SQLBLANKLINES ON";

bool isLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// An unquoted Oracle user name: a letter, then letters, digits, _ $ # (C##ADMIN too).
bool isPlainUser(const QString &user)
{
    return !user.isEmpty() && isLetter(user.front()) && std::all_of(user.cbegin(), user.cend(), [](QChar c) {
        return isLetter(c) || isDigit(c) || c == u'_' || c == u'$' || c == u'#';
    });
}

// A tnsnames alias or an easy-connect address (host:1521/service). A '-' at
// the end would continue a SQL*Plus command on the next line.
bool isPlainAlias(const QString &alias)
{
    return !alias.isEmpty() && alias.front() != u'-' && alias.front() != u'/' && alias.back() != u'-'
           && std::all_of(alias.cbegin(), alias.cend(),
                          [](QChar c) { return isLetter(c) || isDigit(c) || QStringView(u"_.-:/").contains(c); });
}

QByteArray connectLine(const DatabaseLogin &login, const QString &password)
{
    switch (login.method) {
    case LoginMethod::OsAuthentication: return "CONNECT / AS SYSDBA";
    case LoginMethod::WalletAlias: return "CONNECT /@" + login.alias.toUtf8();
    case LoginMethod::Password: break;
    }
    // The password between double quotes: any other character is then its own.
    QByteArray line = "CONNECT " + login.user.toUtf8() + "/\"" + password.toUtf8() + '"';
    if (!login.alias.isEmpty())
        line += '@' + login.alias.toUtf8();
    // SYS may only log in with its administrative privilege.
    if (login.user.compare(QLatin1String("SYS"), Qt::CaseInsensitive) == 0)
        line += " AS SYSDBA";
    return line;
}

// The names of VERSION_FULL (18c) and of the container (12.1) are chosen from
// the release that answers, since naming a column that an older release lacks
// ends the script.
const char *const Queries = R"(DEFINE kxversion = 'i.version'
DEFINE kxfrom = 'v$datafile f JOIN v$tablespace t ON t.ts# = f.ts#'
DEFINE kxcontainer = 'NULL'
COLUMN kxversion NEW_VALUE kxversion NOPRINT
COLUMN kxfrom NEW_VALUE kxfrom NOPRINT
COLUMN kxcontainer NEW_VALUE kxcontainer NOPRINT
SELECT CASE WHEN kxmajor >= 18 THEN 'i.version_full' ELSE 'i.version' END kxversion, CASE WHEN kxmajor >= 12 THEN 'v$datafile f JOIN v$tablespace t ON t.ts# = f.ts# AND t.con_id = f.con_id LEFT JOIN v$containers c ON c.con_id = f.con_id' ELSE 'v$datafile f JOIN v$tablespace t ON t.ts# = f.ts#' END kxfrom, CASE WHEN kxmajor >= 12 THEN 'c.name' ELSE 'NULL' END kxcontainer FROM (SELECT TO_NUMBER(SUBSTR(version, 1, INSTR(version, '.') - 1)) kxmajor FROM v$instance);
SELECT 'KXDB|' || d.dbid || '|' || d.name || '|' || d.database_role || '|' || d.open_mode || '|' || &kxversion FROM v$database d, v$instance i;
SELECT 'KXFILE|' || f.file# || '|' || f.block_size || '|' || f.bytes || '|' || t.name || '|' || &kxcontainer || '|' || f.name FROM &kxfrom ORDER BY f.file#;
EXIT
)";
} // namespace

QString loginProblem(const DatabaseLogin &login)
{
    switch (login.method) {
    case LoginMethod::OsAuthentication: return {};
    case LoginMethod::WalletAlias:
        if (login.alias.isEmpty())
            return QStringLiteral("A wallet login needs the alias the wallet keeps its credential under.");
        break;
    case LoginMethod::Password:
        if (!isPlainUser(login.user))
            return QStringLiteral("The user name \"%1\" cannot be used: a user name is a letter followed by "
                                  "letters, digits, _ $ and #.")
                .arg(visibleControlCharacters(login.user));
        if (login.alias.isEmpty())
            return {};
        break;
    }
    if (!isPlainAlias(login.alias))
        return QStringLiteral("The alias \"%1\" cannot be used: an alias has letters, digits and _ . - : / only.")
            .arg(visibleControlCharacters(login.alias));
    return {};
}

QString passwordProblem(const QString &password)
{
    if (password.isEmpty())
        return QStringLiteral("The password is empty.");
    if (password.contains(u'"'))
        return QStringLiteral("The password holds a double quote, which no Oracle login can carry.");
    if (hasControlCharacter(password))
        return QStringLiteral("The password holds a control character (a line break, a tab), which no Oracle login "
                              "can carry.");
    return {};
}

QByteArray sqlplusScript(const DatabaseLogin &login, const QString &password)
{
    return sqlplusScript(login, password, Queries);
}

QByteArray sqlplusScript(const DatabaseLogin &login, const QString &password, const QByteArray &queries)
{
    if (const QString problem = loginProblem(login); !problem.isEmpty())
        throw OracleError(problem);
    if (login.method == LoginMethod::Password) {
        if (const QString problem = passwordProblem(password); !problem.isEmpty())
            throw OracleError(problem);
    }
    QByteArray script = "WHENEVER SQLERROR EXIT FAILURE\nWHENEVER OSERROR EXIT FAILURE\n" + SetLine + '\n';
    // A password's '&' is its own, not a substitution variable.
    script += "SET DEFINE OFF\n" + connectLine(login, password) + "\nSET DEFINE ON\n";
    // glogin.sql and login.sql run again after CONNECT and may have changed
    // what the rows look like.
    script += SetLine + '\n';
    script += queries;
    return script;
}

QProcessEnvironment oracleEnvironment(const QString &oracleHome, const QString &sid,
                                      const QProcessEnvironment &environment)
{
    QProcessEnvironment result = childEnvironment(environment);
    const QString home = QDir::toNativeSeparators(oracleHome);
    result.insert(QStringLiteral("ORACLE_HOME"), home);
    if (sid.isEmpty())
        result.remove(QStringLiteral("ORACLE_SID"));
    else
        result.insert(QStringLiteral("ORACLE_SID"), sid);
    result.remove(QStringLiteral("TWO_TASK"));
    const QString nlsLang = QStringLiteral("NLS_LANG");
    // Unset, Oracle's clients use US7ASCII and turn every other letter of a
    // file name into '?'.
    result.insert(nlsLang, result.contains(nlsLang) ? englishNlsLang(result.value(nlsLang))
                                                    : QStringLiteral("AMERICAN_AMERICA.AL32UTF8"));
#ifndef Q_OS_WIN
    // The home's own libraries, which sqlplus loads.
    const QString libraries = QDir(oracleHome).filePath(QStringLiteral("lib"));
    const QString path = result.value(QStringLiteral("LD_LIBRARY_PATH"));
    result.insert(QStringLiteral("LD_LIBRARY_PATH"), path.isEmpty() ? libraries : libraries + u':' + path);
#endif
    return result;
}

QString sqlplusProgram(const QString &oracleHome)
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(QDir(oracleHome).filePath(QStringLiteral("bin/sqlplus.exe")));
#else
    return QDir(oracleHome).filePath(QStringLiteral("bin/sqlplus"));
#endif
}

QString databaseOracleHome(const OracleDatabaseRow &database)
{
    if (!database.oracleHome.isEmpty())
        return database.oracleHome;
    if (const QString home = localOracleHome(database.sid); !home.isEmpty())
        return home;
    return oracleHome();
}
