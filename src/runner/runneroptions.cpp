#include "runner/runneroptions.h"

#include "core/common/paths.h"
#include "core/settings/datasize.h"
#include "core/settings/settingsvalues.h"

#include <QCommandLineParser>

namespace {
const QString HelpText = QStringLiteral(R"(Usage: kestrix-run [OPTION]... [TASKLIST]...
Runs the checks of Kestrix for Oracle without a window: the tasks of the named
tasklists, in order and as many at once as the settings allow (one unless
changed), through the dbverify program, storing every run's log in the same
store as the window does.

Choosing what to run:
  TASKLIST           a tasklist by its name (several may be given)
  --id N             a tasklist by its id (may be repeated)
  --all              every tasklist
  --list             print the tasklists, each with its worst result, how many
                     datafiles are in each state and how long ago its oldest
                     check ran, then its tasks with each task's last result and
                     time; runs nothing

Output:
  (default)          one line per task as it ends: file, result, duration
  --json             one JSON object per line instead
  --monitoring       one status line in the monitoring-plugin form, e.g.
                     KESTRIX CRITICAL - 1 of 3 datafiles corrupt (users01.dbf: 5 pages)
                       | clean=2 corrupt=1 influx=0 error=0 incomplete=0
  While standard error is a terminal, a progress line shows the file being
  checked; there is none under cron or a monitoring system.

How the checks run (each overrides its setting in Tools > Options for this run):
  --parallel N       run up to N checks at once (1 to 16)
  --section-size SIZE
                     check a datafile larger than SIZE in sections of about
                     SIZE, as separate checks (512M, 2G; 0 for never)
  --low-priority     run dbverify at idle processor and disk priority

Other options:
  --program-dir DIR  the folder holding kestrix.db (default, as for kestrix: the
                     folder of this program when it holds a store or can take
                     one, else the shared store of a package install in
                     @SYSTEM@)
  --version          print the version and the store it opens
  -h, --help         show this text

Exit status, after the monitoring-plugin convention:
  0  every run found the datafile clean
  1  some run found pages in flux (run again) and none worse
  2  some run found corruption or dbverify reported an error
  3  nothing could be checked, or a run did not complete: bad arguments, no or
     a damaged store, a tasklist that does not exist, the dbverify program
     missing, or the run was interrupted

Ctrl-C, SIGTERM or SIGHUP ends the running checks with every process they
started, stores their logs as terminated, and exits with status 3.

Runs from the window and from kestrix-run may share a store at the same time:
each uses a parameter file of its own, and a busy store is waited for.

Examples:
  kestrix-run Nightly
  kestrix-run --monitoring --id 3
  crontab:  15 2 * * *  /opt/kestrix/kestrix-run --all
)");
} // namespace

QString runnerHelp()
{
    QString text = HelpText;
    const QString system = Paths::systemStoreDir();
    return text.replace(QStringLiteral("@SYSTEM@"), system.isEmpty() ? QStringLiteral("none") : system);
}

RunnerOptions parseRunnerOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption id(QStringLiteral("id"), QString(), QStringLiteral("N"));
    const QCommandLineOption all(QStringLiteral("all"));
    const QCommandLineOption list(QStringLiteral("list"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption monitoring(QStringLiteral("monitoring"));
    const QCommandLineOption programDir(QStringLiteral("program-dir"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption listNames(QStringLiteral("list-names"));
    const QCommandLineOption parallel(QStringLiteral("parallel"), QString(), QStringLiteral("N"));
    const QCommandLineOption sectionSize(QStringLiteral("section-size"), QString(), QStringLiteral("SIZE"));
    const QCommandLineOption lowPriority(QStringLiteral("low-priority"));
    parser.addOptions(
        {id, all, list, json, monitoring, programDir, help, version, listNames, parallel, sectionSize, lowPriority});
    if (!parser.parse(QStringList{QStringLiteral("kestrix-run")} + arguments))
        throw UsageError(parser.errorText());

    RunnerOptions options;
    options.help = parser.isSet(help);
    if (options.help)
        return options;
    options.version = parser.isSet(version);
    options.listNames = parser.isSet(listNames);
    options.names = parser.positionalArguments();
    for (const QString &text : parser.values(id)) {
        bool ok = false;
        const int value = text.toInt(&ok, 10);
        if (!ok)
            throw UsageError(QStringLiteral("--id takes a tasklist id, not \"%1\"").arg(text));
        options.ids << value;
    }
    options.all = parser.isSet(all);
    options.list = parser.isSet(list);
    if (parser.isSet(json) && parser.isSet(monitoring))
        throw UsageError(QStringLiteral("--json and --monitoring cannot be used together"));
    if (parser.isSet(json))
        options.output = RunnerOptions::Output::Json;
    if (parser.isSet(monitoring))
        options.output = RunnerOptions::Output::Monitoring;
    if (parser.isSet(programDir)) {
        options.programDir = parser.value(programDir);
        if (options.programDir.isEmpty())
            throw UsageError(QStringLiteral("--program-dir takes a folder"));
    }
    if (parser.isSet(parallel)) {
        bool ok = false;
        const int value = parser.value(parallel).toInt(&ok, 10);
        if (!ok || value < 1 || value > SettingsValues::MaxParallelChecks)
            throw UsageError(QStringLiteral("--parallel takes a number from 1 to %1, not \"%2\"")
                                 .arg(SettingsValues::MaxParallelChecks)
                                 .arg(parser.value(parallel)));
        options.parallel = value;
    }
    if (parser.isSet(sectionSize)) {
        options.sectionSizeMb = sectionSizeMegabytes(parser.value(sectionSize));
        if (!options.sectionSizeMb)
            throw UsageError(QStringLiteral("--section-size takes 0 or a size of at least 1M such as 512M or 2G, "
                                            "not \"%1\"")
                                 .arg(parser.value(sectionSize)));
    }
    options.lowPriority = parser.isSet(lowPriority);
    if (!options.version && !options.listNames && !options.list && !options.all && options.names.isEmpty()
        && options.ids.isEmpty())
        throw UsageError(QStringLiteral("name a tasklist, or use --id, --all or --list (see --help)"));
    return options;
}
