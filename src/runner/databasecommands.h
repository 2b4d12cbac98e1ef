#pragma once

// kestrix-run's commands for databases: --add-database, --sync and
// --add-datafiles, each reported as lines, JSON objects or one monitoring
// line, with the exit statuses of the monitoring-plugin convention.

#include "core/oracle/oracleaccess.h"
#include "runner/runneroptions.h"

#include <QStringList>
#include <QTextStream>

#include <functional>
#include <optional>

class Store;
struct SettingsValues;

// Asks for a password, the prompt naming whose; none when it cannot be asked.
using PasswordPrompt = std::function<std::optional<QString>(const QString &prompt)>;

class DatabaseCommands {
public:
    DatabaseCommands(const RunnerOptions &options, Store &store, const SettingsValues &settings, QTextStream &out,
                     QTextStream &err, const OracleAccess &oracle, PasswordPrompt askPassword);

    // Whether the options ask for one of them.
    static bool asked(const RunnerOptions &options);
    // Does it; the exit status.
    int exec();

private:
    int addDatabase();
    int sync();
    int addDatafiles();
    // The host whose databases these are.
    QString host() const;
    int fail(const QString &reason);
    // The monitoring line of what was done: OK, or WARNING with the warnings.
    void printMonitoring(const QString &done, const QStringList &warnings);

    const RunnerOptions &m_options;
    Store &m_store;
    const SettingsValues &m_settings;
    QTextStream &m_out;
    QTextStream &m_err;
    const OracleAccess &m_oracle;
    PasswordPrompt m_askPassword;
};

// A password read from the terminal with its echo off; none when standard
// input is no terminal.
std::optional<QString> askPasswordOnTerminal(const QString &prompt);
