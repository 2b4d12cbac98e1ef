#pragma once

#include "core/oracle/databaseinfo.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <utility>

// What kestrix-run was asked to do.
struct RunnerOptions {
    enum class Output { Lines, Json, Monitoring, Prometheus };

    QStringList names; // tasklists by name, in the order given
    QList<int> ids;    // tasklists by id
    bool all = false;
    bool list = false;
    bool help = false;
    bool version = false;   // print the version and the store, run nothing
    bool listNames = false; // the tasklists' names, one a line, for shell completion
    bool last = false;      // report the stored last result of each task, run nothing
    bool service = false;   // stay running and run the tasklists by their schedules
    bool force = false;     // with service: start beside a live service of the same host
    std::optional<qint64> maxAgeSeconds; // with last: an older last check is critical
    std::optional<qint64> timeoutSeconds; // a check's time limit; 0: none; unset: the setting's
    // Run in a window of this length from now: in order of need, no check
    // started after its end; checks running then finish, or with stopAtEnd
    // are stopped.
    std::optional<qint64> windowSeconds;
    bool stopAtEnd = false;
    bool dryRun = false; // print the checks it would start, in order, and why; run nothing
    Output output = Output::Lines;
    QString programDir; // empty: the folder of the executable
    QString store;      // empty: the setting store, else kestrix.db
    QString host;       // the host whose tasklists it runs; empty: this machine's name
    QString initStore;  // make a new store there, run nothing
    QString copyFrom;   // copy the store copyFrom into copyTo, run nothing
    QString copyTo;
    // The service's metrics in Prometheus' form: written to a file, served
    // over HTTP (metricsListenPort -1: not), for its host's tasklists or all.
    QString metricsFile;
    QString metricsListenAddress;
    int metricsListenPort = -1;
    bool metricsAll = false;
    // Databases: make one with its tasklist (--add-database NAME --sid SID
    // [--oracle-home DIR] [--login ...]), read the named ones or --all
    // (--sync), add datafiles to a tasklist (--add-datafiles TASKLIST FILE...).
    QString addDatabase;
    QString sid;
    QString oracleHome;
    DatabaseLogin login;
    bool sync = false;
    qint64 confirmDbid = 0; // with --sync of one database: a new DBID the DBA confirmed
    bool addDatafiles = false;
    QString tasklist;      // --add-datafiles: the tasklist
    QStringList datafiles; // --add-datafiles: the files
    // Override the settings for this run.
    std::optional<int> parallel;      // checks at once, 1 to 16
    std::optional<int> sectionSizeMb; // 0: never
    bool lowPriority = false;
};

// A command line that cannot be followed; what() is the one-line reason.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// A login as --login gives it: "os", "/@ALIAS", "USER@ALIAS" or "USER";
// throws UsageError otherwise.
DatabaseLogin parseLogin(const QString &text);
// Reads the arguments that follow the program name.
RunnerOptions parseRunnerOptions(const QStringList &arguments);
// Whether the arguments ask for the monitoring form, read without parsing
// them, so that a command line that cannot be parsed still answers in it.
bool asksForMonitoring(const QStringList &arguments);
// A duration such as "30s", "90m", "2h" or "1d" in seconds; throws UsageError
// naming the option otherwise.
qint64 parseDuration(const QString &option, const QString &text);
// "ADDRESS:PORT", "[IPV6]:PORT", ":PORT" or "PORT" (the last two on the
// loopback address) as the address and the port; throws UsageError naming
// the option otherwise.
std::pair<QString, int> parseListenAddress(const QString &option, const QString &text);
QString runnerHelp();
