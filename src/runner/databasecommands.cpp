#include "runner/databasecommands.h"

#include "core/common/datafilename.h"
#include "core/common/errors.h"
#include "core/common/texttrim.h"
#include "core/oracle/datafileheader.h"
#include "core/oracle/datafilesync.h"
#include "core/settings/settingsvalues.h"
#include "core/store/oracledatabases.h"
#include "core/store/store.h"
#include "core/store/tasklists.h"
#include "core/store/tasks.h"
#include "runner/checkresult.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace {

QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString outcomeWord(DatabaseRefresh::Outcome outcome)
{
    switch (outcome) {
    case DatabaseRefresh::Outcome::Synced: return QStringLiteral("synced");
    case DatabaseRefresh::Outcome::ReadFailed: return QStringLiteral("read-failed");
    case DatabaseRefresh::Outcome::DbidChanged: return QStringLiteral("dbid-changed");
    case DatabaseRefresh::Outcome::StoreFailed: return QStringLiteral("store-failed");
    }
    return {};
}

// One line whatever the names hold; "|" would start the performance data.
QString monitoringText(const QString &text)
{
    return visibleControlCharacters(text).replace(QLatin1Char('|'), QLatin1Char('!'));
}

} // namespace

DatabaseCommands::DatabaseCommands(const RunnerOptions &options, Store &store, const SettingsValues &settings,
                                   QTextStream &out, QTextStream &err, const OracleAccess &oracle,
                                   PasswordPrompt askPassword)
    : m_options(options), m_store(store), m_settings(settings), m_out(out), m_err(err), m_oracle(oracle),
      m_askPassword(std::move(askPassword))
{}

bool DatabaseCommands::asked(const RunnerOptions &options)
{
    return !options.addDatabase.isEmpty() || options.sync || options.addDatafiles;
}

int DatabaseCommands::exec()
{
    try {
        if (!m_options.addDatabase.isEmpty())
            return addDatabase();
        if (m_options.sync)
            return sync();
        return addDatafiles();
    } catch (const KestrixError &error) {
        return fail(error.message());
    }
}

QString DatabaseCommands::host() const
{
    // A store of one machine names no host; a shared one this machine's, or the one asked for.
    if (!m_store.isPostgres())
        return QString();
    return m_options.host.isEmpty() ? thisHostName() : m_options.host;
}

int DatabaseCommands::fail(const QString &reason)
{
    m_err << "kestrix-run: " << visibleControlCharacters(reason) << Qt::endl;
    if (m_options.output == RunnerOptions::Output::Monitoring)
        m_out << monitoringLine({}, reason) << Qt::endl;
    return 3;
}

void DatabaseCommands::printMonitoring(const QString &done, const QStringList &warnings)
{
    if (m_options.output != RunnerOptions::Output::Monitoring)
        return;
    QStringList parts = warnings;
    if (!done.isEmpty())
        parts << done;
    m_out << "KESTRIX " << (warnings.isEmpty() ? "OK" : "WARNING") << " - "
          << monitoringText(parts.join(QStringLiteral("; "))) << Qt::endl;
}

int DatabaseCommands::addDatabase()
{
    OracleDatabaseRow database;
    database.host = host();
    database.name = m_options.addDatabase;
    database.sid = m_options.sid;
    database.login = m_options.login;
    database.oracleHome = m_options.oracleHome;
    if (database.oracleHome.isEmpty()) {
        const QList<InstanceChoice> instances = m_oracle.instances ? m_oracle.instances() : QList<InstanceChoice>();
        const auto found = std::find_if(instances.cbegin(), instances.cend(),
                                        [&database](const InstanceChoice &i) { return i.sid == database.sid; });
        if (found == instances.cend() || found->oracleHome.isEmpty())
            return fail(QStringLiteral("%1 is not an instance of this machine's oratab: give its Oracle home with "
                                       "--oracle-home DIR")
                            .arg(database.sid));
        database.oracleHome = found->oracleHome;
    }
    // Refused before a password is asked for or the instance read.
    if (findOracleDatabaseByName(m_store, database.host, database.name))
        return fail(QStringLiteral("there is already a database named %1; nothing was added").arg(database.name));
    if (database.login.method == LoginMethod::Password) {
        const std::optional<QString> password =
            m_askPassword ? m_askPassword(QStringLiteral("Password of %1: ").arg(database.login.text())) : std::nullopt;
        if (!password)
            return fail(QStringLiteral("the password of %1 is asked on a terminal, and there is none here; a wallet "
                                       "alias needs no password (--login /@ALIAS)")
                            .arg(database.login.text()));
        try {
            m_oracle.keepPassword(database, *password);
        } catch (const KestrixError &error) {
            return fail(QStringLiteral("the password of %1 cannot be kept: %2 Use a wallet alias instead "
                                       "(--login /@ALIAS), which needs no keyring; nothing was added")
                            .arg(database.login.text(), error.message()));
        }
    }
    DatabaseInfo info;
    try {
        info = m_oracle.read(database);
    } catch (const OracleError &error) {
        return fail(DatabaseReadProblem{0, database.name, error.message()}.text()
                    + QStringLiteral("; nothing was added"));
    }
    const int tasklistid = addDatabaseTasklist(m_store, database, info);
    const QString tasklist = databaseTasklistName(database.name);
    const auto inAsm =
        std::count_if(info.files.cbegin(), info.files.cend(), [](const DatafileInfo &f) { return f.inAsm(); });
    const QString done =
        QStringLiteral("added %1 with the tasklist \"%2\": %3").arg(database.name, tasklist, info.summary());
    switch (m_options.output) {
    case RunnerOptions::Output::Prometheus: // goes with --last alone
    case RunnerOptions::Output::Lines: m_out << visibleControlCharacters(done) << Qt::endl; break;
    case RunnerOptions::Output::Json:
        m_out << json({{QStringLiteral("database"), database.name},
                       {QStringLiteral("tasklist"), tasklist},
                       {QStringLiteral("tasklistid"), tasklistid},
                       {QStringLiteral("dbid"), info.dbid},
                       {QStringLiteral("login"), database.login.text()},
                       {QStringLiteral("datafiles"), int(info.files.size())},
                       {QStringLiteral("in_asm"), int(inAsm)},
                       {QStringLiteral("summary"), info.summary()}})
              << Qt::endl;
        break;
    case RunnerOptions::Output::Monitoring: printMonitoring(done, {}); break;
    }
    return 0;
}

int DatabaseCommands::sync()
{
    const QString own = host();
    QList<OracleDatabaseRow> databases;
    if (m_options.all) {
        for (const OracleDatabaseRow &row : loadOracleDatabases(m_store)) {
            if (tasklistRunsOn(m_store, row.host, own.isEmpty() ? thisHostName() : own))
                databases << row;
        }
        if (databases.isEmpty())
            return fail(QStringLiteral("there is no database to read: add one with --add-database"));
    } else {
        for (const QString &name : m_options.names) {
            const std::optional<OracleDatabaseRow> row = findOracleDatabaseByName(m_store, own, name);
            if (!row)
                return fail(QStringLiteral("there is no database named \"%1\"").arg(name));
            databases << *row;
        }
    }
    QStringList warnings;
    QStringList done;
    for (const OracleDatabaseRow &database : std::as_const(databases)) {
        const DatabaseRefresh result = refreshDatabase(m_store, database.id, m_oracle.read, m_options.confirmDbid);
        if (!result.succeeded())
            warnings << result.text();
        else
            done << result.text();
        switch (m_options.output) {
        case RunnerOptions::Output::Prometheus: // goes with --last alone
        case RunnerOptions::Output::Lines:
            (result.succeeded() ? m_out : m_err)
                << (result.succeeded() ? "" : "kestrix-run: ") << visibleControlCharacters(result.text()) << Qt::endl;
            break;
        case RunnerOptions::Output::Json: {
            QJsonObject object{{QStringLiteral("database"), result.database},
                               {QStringLiteral("outcome"), outcomeWord(result.outcome)},
                               {QStringLiteral("datafiles"), result.datafiles},
                               {QStringLiteral("added"), result.added},
                               {QStringLiteral("renamed"), result.renamed},
                               {QStringLiteral("resized"), result.resized},
                               {QStringLiteral("dropped"), result.dropped},
                               {QStringLiteral("returned"), result.returned}};
            if (result.info)
                object.insert(QStringLiteral("dbid"), result.info->dbid);
            if (!result.succeeded())
                object.insert(QStringLiteral("error"), result.text());
            m_out << json(object) << Qt::endl;
            break;
        }
        case RunnerOptions::Output::Monitoring: break;
        }
    }
    printMonitoring(done.join(QStringLiteral("; ")), warnings);
    return warnings.isEmpty() ? 0 : 1;
}

int DatabaseCommands::addDatafiles()
{
    QList<TasklistRow> named;
    for (const TasklistRow &row : loadTasklists(m_store)) {
        if (row.name == m_options.tasklist)
            named << row;
    }
    if (named.isEmpty())
        return fail(QStringLiteral("there is no tasklist named \"%1\"").arg(m_options.tasklist));
    if (named.size() > 1)
        return fail(QStringLiteral("%1 tasklists are named \"%2\"; rename one in the window")
                        .arg(named.size())
                        .arg(m_options.tasklist));
    const int tasklistid = named.first().id;

    // Every file is looked at before any is added: all or none.
    struct Addition {
        QString file;
        std::optional<int> blockSize; // read from block 0
    };
    QList<Addition> additions;
    QStringList refused;
    for (const QString &entry : m_options.datafiles) {
        const QString file = QDir::fromNativeSeparators(entry.trimmed());
        const bool inAsm = file.startsWith(QLatin1Char('+'));
        const QString absolute = inAsm ? file : QFileInfo(file).absoluteFilePath();
        if (const QString problem = datafilePathProblem(absolute); !problem.isEmpty())
            refused << QStringLiteral("%1 (%2)").arg(visibleControlCharacters(entry), problem);
        else if (!inAsm && !QFileInfo(absolute).isFile())
            refused << QStringLiteral("%1 (no such file)").arg(visibleControlCharacters(entry));
        else
            additions << Addition{absolute, inAsm ? std::nullopt : datafileBlockSize(absolute)};
    }
    if (!refused.isEmpty())
        return fail(QStringLiteral("nothing was added: ") + refused.join(QStringLiteral(", ")));

    QList<TaskRow> added;
    m_store.transaction([&] {
        added.clear();
        TaskWriter writer(m_store);
        for (const Addition &addition : std::as_const(additions))
            added << writer.add(tasklistid, addition.file, m_settings.startblock, m_settings.endblock,
                                addition.blockSize.value_or(m_settings.blocksize), datafileSize(addition.file));
    });
    QStringList guessed;
    for (qsizetype i = 0; i < added.size(); ++i) {
        const TaskRow &task = added.at(i);
        const bool fromFile = additions.at(i).blockSize.has_value();
        if (!fromFile)
            guessed << datafileShortName(task.filename);
        const QString line = QStringLiteral("%1: added to \"%2\" with block size %3 %4")
                                 .arg(QDir::toNativeSeparators(task.filename), m_options.tasklist)
                                 .arg(task.blocksize)
                                 .arg(fromFile ? QStringLiteral("from the file")
                                               : QStringLiteral("from Options, not read from the file"));
        switch (m_options.output) {
        case RunnerOptions::Output::Prometheus: // goes with --last alone
        case RunnerOptions::Output::Lines: m_out << visibleControlCharacters(line) << Qt::endl; break;
        case RunnerOptions::Output::Json:
            m_out << json(
                {{QStringLiteral("tasklist"), m_options.tasklist},
                 {QStringLiteral("tasklistid"), tasklistid},
                 {QStringLiteral("taskid"), task.id},
                 {QStringLiteral("file"), task.filename},
                 {QStringLiteral("blocksize"), task.blocksize},
                 {QStringLiteral("blocksize_from"), fromFile ? QStringLiteral("file") : QStringLiteral("options")},
                 {QStringLiteral("size"), task.filesize}})
                  << Qt::endl;
            break;
        case RunnerOptions::Output::Monitoring: break;
        }
    }
    QStringList warnings;
    if (!guessed.isEmpty())
        warnings << QStringLiteral("block size from Options, not read from the file: ")
                        + guessed.join(QStringLiteral(", "));
    printMonitoring(
        QStringLiteral("%1 added to \"%2\"")
            .arg(added.size() == 1 ? QStringLiteral("1 datafile") : QStringLiteral("%1 datafiles").arg(added.size()),
                 m_options.tasklist),
        warnings);
    return guessed.isEmpty() ? 0 : 1;
}

std::optional<QString> askPasswordOnTerminal(const QString &prompt)
{
#ifdef Q_OS_WIN
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode))
        return std::nullopt;
    fputs(prompt.toLocal8Bit().constData(), stderr);
    fflush(stderr);
    SetConsoleMode(input, mode & ~DWORD(ENABLE_ECHO_INPUT));
    char line[1024];
    const bool read = fgets(line, sizeof line, stdin) != nullptr;
    SetConsoleMode(input, mode);
#else
    if (!isatty(STDIN_FILENO))
        return std::nullopt;
    termios before{};
    if (tcgetattr(STDIN_FILENO, &before) != 0)
        return std::nullopt;
    fputs(prompt.toLocal8Bit().constData(), stderr);
    fflush(stderr);
    termios silent = before;
    silent.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    char line[1024];
    const bool read = fgets(line, sizeof line, stdin) != nullptr;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
#endif
    fputs("\n", stderr);
    if (!read)
        return std::nullopt;
    QString password = QString::fromLocal8Bit(line);
    while (password.endsWith(QLatin1Char('\n')) || password.endsWith(QLatin1Char('\r')))
        password.chop(1);
    return password;
}
