// The rows of Kestrix's queries among sqlplus's other output, and the
// sentences for what went wrong.

#include "core/oracle/sqlplusanswer.h"

#include "core/common/texttrim.h"

#include <QStringList>

#include <charconv>
#include <optional>

namespace {
constexpr int MaxOracleLines = 20;
constexpr qsizetype MaxShownChars = 300;

// Password expiry warnings come at a good login and say nothing about a failure.
bool isWarning(int code)
{
    return code == 28002 || code == 28011;
}

template <typename Number>
bool readNumber(QByteArrayView text, Number &value)
{
    const char *end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.isEmpty() && result.ec == std::errc() && result.ptr == end;
}

// The first count fields of line split at '|', the last holding the rest
// (a file name may hold a '|').
bool splitFields(QByteArrayView line, QByteArrayView *fields, int count)
{
    for (int i = 0; i < count - 1; ++i) {
        const qsizetype bar = line.indexOf('|');
        if (bar < 0)
            return false;
        fields[i] = line.first(bar);
        line = line.sliced(bar + 1);
    }
    fields[count - 1] = line;
    return true;
}

struct Findings {
    std::optional<DatabaseInfo> info;
    QList<DatafileInfo> files;
    QList<QByteArrayView> rows; // of the prefix asked for, unread
    QByteArrayView badLine; // a row of Kestrix's that cannot be read
    QList<QByteArrayView> oracleLines;
    QByteArrayView tnsLine;
    QByteArrayView sp2Line;
    bool idle = false;
    QByteArrayView lastLine;
};

bool readDatabaseLine(QByteArrayView line, DatabaseInfo &info)
{
    QByteArrayView fields[6];
    if (!splitFields(line, fields, 6) || !readNumber(fields[1], info.dbid))
        return false;
    info.name = QString::fromUtf8(fields[2]);
    info.role = QString::fromUtf8(fields[3]);
    info.openMode = QString::fromUtf8(fields[4]);
    info.version = QString::fromUtf8(fields[5]);
    return true;
}

bool readFileLine(QByteArrayView line, DatafileInfo &file)
{
    QByteArrayView fields[7];
    if (!splitFields(line, fields, 7) || !readNumber(fields[1], file.fileNumber)
        || !readNumber(fields[2], file.blockSize) || !readNumber(fields[3], file.bytes) || file.fileNumber <= 0
        || file.blockSize <= 0 || file.bytes < 0 || fields[6].isEmpty())
        return false;
    file.tablespace = QString::fromUtf8(fields[4]);
    file.container = QString::fromUtf8(fields[5]);
    file.name = QString::fromUtf8(fields[6]);
    return true;
}

Findings scan(QByteArrayView output, QByteArrayView rowPrefix = {})
{
    Findings f;
    qsizetype start = 0;
    while (start < output.size()) {
        qsizetype end = output.indexOf('\n', start);
        if (end < 0)
            end = output.size();
        QByteArrayView line = output.sliced(start, end - start);
        start = end + 1;
        while (!line.isEmpty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        if (!rowPrefix.isEmpty() && line.startsWith(rowPrefix)) {
            f.rows.append(line);
            continue;
        }
        if (line.startsWith("KXFILE|")) {
            DatafileInfo file;
            if (readFileLine(line, file))
                f.files.append(file);
            else if (f.badLine.isEmpty())
                f.badLine = line;
            continue;
        }
        if (line.startsWith("KXDB|")) {
            DatabaseInfo info;
            if (f.info)
                continue;
            if (readDatabaseLine(line, info))
                f.info = info;
            else if (f.badLine.isEmpty())
                f.badLine = line;
            continue;
        }
        if (line.startsWith("ORA-")) {
            if (f.oracleLines.size() < MaxOracleLines)
                f.oracleLines.append(line);
        } else if (line.startsWith("TNS-")) {
            if (f.tnsLine.isEmpty())
                f.tnsLine = line;
        } else if (line.startsWith("SP2-")) {
            if (f.sp2Line.isEmpty())
                f.sp2Line = line;
        } else if (line == "Connected to an idle instance.") {
            f.idle = true;
        }
        f.lastLine = line;
    }
    return f;
}

int oracleCode(QByteArrayView line)
{
    int code = 0;
    qsizetype digits = 4;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9')
        ++digits;
    return readNumber(line.sliced(4, digits - 4), code) ? code : 0;
}

bool isLocal(const OracleDatabaseRow &database)
{
    return database.login.method == LoginMethod::OsAuthentication || database.login.alias.isEmpty();
}

// What the instance is called in a sentence: its SID, or the alias it is reached through.
QString target(const OracleDatabaseRow &database)
{
    return isLocal(database) ? database.sid : database.login.alias;
}

QString instanceDown(const OracleDatabaseRow &database)
{
    return isLocal(database) ? QStringLiteral("the instance %1 is not running").arg(database.sid)
                             : QStringLiteral("the instance behind %1 is not running").arg(database.login.alias);
}

QString unreachable(const OracleDatabaseRow &database)
{
    return isLocal(database) ? QStringLiteral("the instance %1 could not be reached").arg(database.sid)
                             : QStringLiteral("the database could not be reached through %1").arg(database.login.alias);
}

// What an Oracle error means for this read; empty when there is nothing to add.
QString explanation(int code, const OracleDatabaseRow &database)
{
    const LoginMethod method = database.login.method;
    const QString login = database.login.text();
    switch (code) {
    case 1034:
    case 27101: return instanceDown(database);
    case 1017:
        if (method == LoginMethod::WalletAlias)
            return QStringLiteral("the wallet's credential for /@%1 is wrong").arg(database.login.alias);
        if (method == LoginMethod::Password)
            return QStringLiteral("the user name or the password kept in the keyring for %1 is wrong").arg(login);
        return QStringLiteral("OS authentication was refused");
    case 1031:
    case 1045:
        if (method == LoginMethod::OsAuthentication)
            return QStringLiteral("this account may not connect AS SYSDBA: it must be in the database's OSDBA "
                                  "group, usually dba");
        return QStringLiteral("%1 lacks a privilege this read needs").arg(login);
    case 942:
        return QStringLiteral("%1 may not read V$DATABASE and V$DATAFILE: grant it SELECT_CATALOG_ROLE").arg(login);
    case 1033:
        return QStringLiteral("the database is starting or stopping, or it is mounted and only a SYSDBA login can "
                              "read it");
    case 28000: return QStringLiteral("the account of %1 is locked").arg(login);
    case 28001: return QStringLiteral("the password of %1 has expired").arg(login);
    case 12154:
        return QStringLiteral("the alias %1 is not in this Oracle home's tnsnames.ora (or TNS_ADMIN's)")
            .arg(target(database));
    case 12541: return QStringLiteral("no listener answers at the address of %1").arg(target(database));
    case 12560:
        return QStringLiteral("no instance or listener answered for %1: check the SID and that they are running")
            .arg(target(database));
    case 12162: return QStringLiteral("ORACLE_SID is not set right");
    case 12578:
    case 28353:
    case 28365:
    case 28759:
        return QStringLiteral("the wallet could not be opened: check WALLET_LOCATION in sqlnet.ora and that this "
                              "account may read the wallet");
    default: break;
    }
    // The network's errors.
    if (code >= 12150 && code <= 12699)
        return unreachable(database);
    return {};
}

class Sentences {
public:
    explicit Sentences(const QString &password) : m_password(password) {}

    // Oracle's line first, what it means after it.
    QString withLine(QByteArrayView line, const QString &meaning) const
    {
        QString text = shown(line);
        if (meaning.isEmpty())
            return text.endsWith(u'.') ? text : text + u'.';
        if (text.endsWith(u'.'))
            text.chop(1);
        return QStringLiteral("%1 (%2).").arg(text, meaning);
    }

    // Output as it may be shown: no password, no control characters, not too long.
    QString shown(QByteArrayView line) const
    {
        QString text = QString::fromUtf8(line);
        if (!m_password.isEmpty())
            text.replace(m_password, QStringLiteral("<hidden>"));
        text = visibleControlCharacters(text);
        if (text.size() > MaxShownChars)
            text = text.left(MaxShownChars) + QChar(0x2026);
        return text;
    }

private:
    QString m_password;
};

QString failure(const Findings &f, const SqlplusEnd &end, const OracleDatabaseRow &database, const Sentences &say)
{
    // The first error that means something for this read; failing that the
    // first that is not a warning.
    QByteArrayView oracleLine;
    for (const QByteArrayView line : f.oracleLines) {
        if (!explanation(oracleCode(line), database).isEmpty()) {
            oracleLine = line;
            break;
        }
    }
    for (const QByteArrayView line : f.oracleLines) {
        if (oracleLine.isEmpty() && !isWarning(oracleCode(line)))
            oracleLine = line;
    }
    if (!oracleLine.isEmpty())
        return say.withLine(oracleLine, explanation(oracleCode(oracleLine), database));
    if (f.idle)
        return say.withLine("Connected to an idle instance.", instanceDown(database));
    if (!f.tnsLine.isEmpty())
        return say.withLine(f.tnsLine, unreachable(database));
    if (!f.sp2Line.isEmpty())
        return say.withLine(f.sp2Line, QStringLiteral("sqlplus could not run Kestrix's script"));
    if (!f.badLine.isEmpty())
        return QStringLiteral("sqlplus answered a line Kestrix cannot read: %1").arg(say.shown(f.badLine));
    if (end.crashed)
        return QStringLiteral("sqlplus crashed before it had answered.");
    QString sentence =
        end.exitCode != 0 ? QStringLiteral("sqlplus ended with exit status %1 before it had answered").arg(end.exitCode)
                          : QStringLiteral("sqlplus gave no answer to Kestrix's queries");
    if (!f.lastLine.isEmpty())
        sentence += QStringLiteral("; its last line was: %1").arg(say.shown(f.lastLine));
    return sentence + u'.';
}
} // namespace

namespace {
// Rows read before the limit stopped it may be only some of them.
QString endFailure(const SqlplusEnd &end)
{
    if (end.timedOut) {
        const int seconds = (end.timeLimitMs + 999) / 1000;
        return QStringLiteral("sqlplus did not answer within %1 and was stopped.")
            .arg(seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds));
    }
    if (end.outputCut)
        return QStringLiteral("sqlplus printed more than Kestrix reads of an answer and was stopped.");
    return {};
}
} // namespace

DatabaseInfo readSqlplusAnswer(QByteArrayView output, const SqlplusEnd &end, const OracleDatabaseRow &database,
                               const QString &password)
{
    if (const QString sentence = endFailure(end); !sentence.isEmpty())
        throw OracleError(sentence);
    Findings f = scan(output);
    const Sentences say(password);
    if (!f.info || !f.badLine.isEmpty() || end.exitCode != 0 || end.crashed)
        throw OracleError(failure(f, end, database, say));
    if (f.files.isEmpty())
        throw OracleError(QStringLiteral("sqlplus listed no datafiles of %1.").arg(f.info->name));
    DatabaseInfo info = *f.info;
    info.files = std::move(f.files);
    return info;
}

SqlplusRows readSqlplusRows(QByteArrayView output, const SqlplusEnd &end, const OracleDatabaseRow &database,
                            QByteArrayView rowPrefix, const QString &password)
{
    SqlplusRows result;
    if (result.failure = endFailure(end); !result.failure.isEmpty())
        return result;
    Findings f = scan(output, rowPrefix);
    result.database = f.info;
    for (const QByteArrayView row : std::as_const(f.rows))
        result.rows.append(row.toByteArray());
    if (!f.info || !f.badLine.isEmpty() || end.exitCode != 0 || end.crashed)
        result.failure = failure(f, end, database, Sentences(password));
    return result;
}
