/*
 * Turns the command line of kestrix-run into a RunnerOptions and fills in the help text that
 * describes it. parseRunnerOptions() lets QCommandLineParser split the arguments, then copies and
 * checks the values in a fixed order, because later checks read fields that earlier steps have
 * filled. Durations, listen addresses and logins go through small parsers of their own. A command
 * line that cannot be followed ends in a thrown UsageError, so a caller gets either finished
 * options or an exception. asksForMonitoring() reads the raw arguments instead and does not depend
 * on that parse having succeeded.
 */
#include "runner/runneroptions.h"

#include "core/common/paths.h"
#include "core/settings/datasize.h"
#include "core/settings/settingsvalues.h"

#include "core/settings/settingsstore.h"
#include "core/store/tasklists.h"

#include <QCommandLineParser>
#include <QDir>
#include <QHash>
#include <QHostAddress>
#include <QSettings>

#include <tuple>

namespace {
// A raw string, so line breaks and indentation print exactly as they stand here, and a closing
// parenthesis directly followed by a double quote would end the text early. The words between @
// signs are placeholders that runnerHelp() replaces; a new one needs its own replace() there, or
// it is printed as it is.
const QString HelpText = QStringLiteral(R"(Usage: kestrix-run [OPTION]... [TASKLIST]...
       kestrix-run --window DURATION [--stop-at-end] [OPTION]... [TASKLIST]...
       kestrix-run --last [--max-age DURATION] [OPTION]... [TASKLIST]...
       kestrix-run --service [--host NAME] [--force] [--timeout DURATION] [--program-dir DIR] [--store ADDRESS]
                   [--metrics-file PATH] [--metrics-listen ADDRESS:PORT] [--metrics-all]
       kestrix-run --add-database NAME --sid SID [--oracle-home DIR] [--login LOGIN]
       kestrix-run --sync NAME...|--all    kestrix-run --add-datafiles TASKLIST FILE...
Runs the checks of Kestrix for Oracle without a window: the tasks of the named
tasklists, in order and as many at once as the settings allow (one unless
changed), through the dbverify program, storing every run's log in the same
store as the window does. As the window does, a check that finds
corruption or an error starts the "On corruption, run" program (waited for,
up to a minute), and then logs older than "Keep task logs for" are removed.

Choosing what to run:
  TASKLIST           a tasklist by its name (several may be given)
  --id N             a tasklist by its id (may be repeated)
  --all              every tasklist
  --list             print the tasklists, each with its worst result, how many
                     datafiles are in each state and how long ago its oldest
                     check ran, then its tasks with each task's last result and
                     time; runs nothing

Running the schedules (for a server with no desktop):
  --service          stay running and do what an open window does by itself:
                     run the tasklists by their schedules, write the periodic
                     log files, raise the alerts and remove old logs. One line
                     per event goes to standard error (journald keeps it).
                     Schedules are read from the store every minute; a
                     tasklist due while a window also runs on the store is run
                     by one of them only. SIGTERM ends the running check,
                     stores its log and exits with status 0. --timeout limits
                     its checks too. The systemd unit kestrix.service runs it.
                     It also carries out the runs asked for in a window for
                     the tasklists of its host (a window on another host of a
                     shared store), and marks its host alive in the store. It
                     runs only the dbverify program that the setting
                     dbvfilename names. A tasklist that follows a database
                     is read from its instance before each scheduled run; a
                     read that fails is logged and raises the alert, and the
                     run goes on the datafiles known. Root runs no checks
                     from the shared store of a package install: sudo -u
                     kestrix kestrix-run.
  --force            with --service: start even though a service of the same
                     host is alive (it is refused otherwise, naming the
                     other's pid, machine and start time); both then run the
                     host's schedules, and the Overview shows the clash
  --metrics-file PATH
                     write the metrics of the host's datafiles for Prometheus
                     to PATH every minute and after every stored run: written
                     whole under another name in the same folder, then renamed
                     into place (for the node exporter's textfile collector: a
                     name ending in .prom, linked into the folder it reads)
  --metrics-listen ADDRESS:PORT
                     serve the same at http://ADDRESS:PORT/metrics (a port
                     alone: on 127.0.0.1; 0.0.0.0:9464 for every address);
                     nothing else is served; a request is answered at most
                     every 100 ms (sooner: 429), with the figures of the last
                     minute
  --metrics-all      the metrics of every tasklist in the store, not only the
                     host's
  --host NAME        the host whose tasklists are run (default: this
                     machine's name, @HOST@). A tasklist names its host in the
                     window's Tasklist dialog; one that names none runs on a
                     store of one machine (kestrix.db) only. --list and --last
                     report every host's tasklists.

Databases (a tasklist that follows an Oracle instance's datafiles):
  --add-database NAME --sid SID [--oracle-home DIR] [--login LOGIN]
                     read the instance SID through sqlplus and make the
                     database NAME with its tasklist "NAME datafiles", one task
                     per datafile with the database's block size and size.
                     LOGIN is os (/ AS SYSDBA, the default), /@ALIAS (a wallet
                     alias) or USER@ALIAS (USER alone: on the local instance),
                     whose password is asked on the terminal with echo off and
                     kept in the system keyring; where no keyring can keep
                     it, use a wallet alias. The Oracle home is SID's in
                     /etc/oratab unless given. Nothing is made when the read
                     fails.
  --sync NAME...     read the named databases again and bring their
                     tasklists in step: new files become tasks, moved files
                     keep their tasks and history, dropped files are marked
                     "no longer in the database" and no longer checked
  --sync --all       the same for every database of this host
  --confirm-dbid DBID
                     with --sync of one database: take its datafiles although
                     it answers with another DBID than before (a database
                     re-created or restored elsewhere); refused otherwise
  --add-datafiles TASKLIST FILE...
                     add the files to the tasklist, each with the block size
                     its block 0 gives (else the one in Options, which is then
                     said); nothing is added when a file cannot be
  These take --json (one object per database or file) and --monitoring.
  Exit status: 0 done; 1 a database could not be read (its tasklist keeps the
  datafiles known), another DBID awaits --confirm-dbid, or a block size was not
  read from its file; 3 nothing could be done.

Reporting without running (for a monitoring system):
  --last             report the stored last result of each task of the chosen
                     tasklists, in any output form below, with the same exit
                     status; starts no check and needs no dbverify program. A
                     task never checked counts as critical. A store that takes
                     no writes (read-only, a hot standby) is read all the
                     same, as by --list and --version
  --max-age DURATION with --last: a task last checked longer ago counts as
                     critical too ("users01.dbf: last checked 3 days ago")

Output:
  (default)          one line per task as it ends: file, result, duration
  --json             one JSON object per line instead; times in ISO 8601 with
                     their UTC offset. With --last each object has "age_s"
                     and "stale", and "verdict" is "never" for a task never
                     checked
  --prometheus       with --last: the metrics of the datafiles in Prometheus'
                     text format (0.0.4), exit status 0 once written; a task
                     last checked longer ago than --max-age (without it, "A
                     check is overdue after N days" of Tools > Options,
                     Results) counts as overdue
  --monitoring       one status line in the monitoring-plugin form, e.g.
                     KESTRIX CRITICAL - 1 of 3 datafiles corrupt (users01.dbf: 5 pages)
                       | 'clean'=2;;;0 'corrupt'=1;;;0 'influx'=0;;;0 ...
                     always one line: "|" and line breaks in names are
                     replaced; a command line that cannot be followed gives
                     the UNKNOWN line too
  While standard error is a terminal (and TERM is not "dumb"), a progress line
  shows the file being checked; there is none under cron or a monitoring system.

Limits:
  -t, --timeout DURATION
                     stop a check that runs longer than DURATION with every
                     process it started (0: no limit); it is stored as
                     incomplete ("timed out after 2h") and raises the alert.
                     Without it, the window's "Stop a check after N minutes"
                     (Tools > Options, System) holds

A DURATION is a whole number with a unit: s, m, h or d (30s, 90m, 2h, 1d).

Windows (for cron and systemd timers):
  --window DURATION  run each tasklist in a window of DURATION from now: its
                     datafiles (with a section size, their sections) in order
                     of need, those never checked completely first, then those
                     whose last complete check is oldest; no check starts
                     once the window has closed, and the rest waits for the
                     next window. Checks still running at the end finish
  --stop-at-end      with --window: stop the checks still running at the end;
                     each is stored as incomplete ("Window closed"), raises no
                     alert and is first in line next time. Checks stopped so
                     count as neither a failure nor incomplete in the exit
                     status
  --dry-run          print, in order, the checks a run (or with --window, a
                     window) would start: the file, its blocks and why
                     ("never checked", "last complete check on ..."); starts
                     nothing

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
  --store ADDRESS    the store to use instead of the one the settings name: a
                     PostgreSQL store shared by several hosts, given as
                     postgresql://user@host:port/dbname (the password comes
                     from ~/.pgpass, PGPASSFILE or PGPASSWORD, never from the
                     address; the server's certificate is checked against
                     ~/.postgresql/root.crt or sslrootcert=FILE unless
                     sslmode says otherwise), or the path of a kestrix.db

Making and moving stores (each ADDRESS a kestrix.db path or a postgresql://
address; nothing is run):
  --init-store ADDRESS      make a new, empty store: a new file, or the tables
                            in a PostgreSQL database that holds none yet
  --copy-store FROM TO      copy the whole store FROM, with its ids, into TO (a
                            new file, an empty database or an empty store) in
                            one transaction, then compare the row counts and a
                            checksum of the log contents of both
  --version          print the version and the store it opens (or would open,
                     and why it cannot); exit status 0
  -h, --help         show this text

Settings (the dbverify program and the rest of the window's Options) are the
window's, read from
  @SETTINGS@@SETTINGSWHERE@
--last does not read them (with --prometheus, only "A check is overdue after
N days", where it can).

Exit status, after the monitoring-plugin convention:
  0  every run found the datafile clean
  1  some run found pages in flux (run again) and none worse; with --last
     also a tasklist with datafiles or sections not checked completely within
     its days ("every block checked within N days"), or with scheduled runs
     missed since its last run
  2  some run found corruption or dbverify reported an error, or a datafile is
     not being checked by anyone (see below); with --last also a task never
     checked or last checked longer ago than --max-age
  3  nothing could be checked, or a run did not complete: bad arguments, no or
     a damaged store, a tasklist that does not exist, the dbverify program
     missing, the run was interrupted, a task was being checked by another
     program, or a run's log could be neither stored nor kept in the outbox
     (its output then goes to standard error); a log that waits in the outbox
     for the store keeps the status of its result

Ctrl-C, SIGTERM or SIGHUP ends the running checks with every process they
started, stores their logs as terminated, and exits with status 3 (0 under
--service). On Linux, a kestrix-run killed outright (SIGKILL) takes its
dbverify processes with it.

Runs from the window and from kestrix-run may share a store at the same time:
each uses a parameter file of its own (one left by a kestrix-run that was
killed is removed at the next start), and a busy store is waited for up to a
minute. A datafile is never checked by two of them at once: each task is
claimed in the store while it is checked, and a task claimed by another
program is skipped ("users01.dbf is being checked by pid 4711 on this host"),
counted as not checked (exit status 3 when nothing worse). A claim of a
program that is gone is taken over: on this host as soon as its pid no longer
runs, from any host once it has not been renewed for 30 minutes (a running
check renews it every 5), and at once when it is dated more than 5 minutes
ahead of the store's clock (on PostgreSQL, the server's). A claim that has
kept other programs from a datafile for longer than 30 minutes, renewed or
not, means nobody may be checking it ("users01.dbf: skipped for 2 hours,
claimed by pid 4711 on host db2"): exit status 2, in a run and with --last.

Examples:
  kestrix-run Nightly
  kestrix-run --init-store postgresql://kestrix@db.example.com/kestrix
  kestrix-run --copy-store /opt/kestrix/kestrix.db postgresql://kestrix@db.example.com/kestrix
  kestrix-run --monitoring --id 3
  kestrix-run --last --max-age 25h --monitoring --all
  kestrix-run --window 5h --dry-run Nightly
  kestrix-run --last --prometheus --all
  kestrix-run --service --metrics-listen 9464
  kestrix-run --add-database ORCL --sid ORCL --login /@ORCL
  kestrix-run --sync --all; kestrix-run --all
  crontab:  15 2 * * *  /opt/kestrix/kestrix-run --all
  crontab:  0 1 * * *   /opt/kestrix/kestrix-run --window 5h --stop-at-end Warehouse
  systemd:  ExecStart=/opt/kestrix/kestrix-run --service
)");
} // namespace

// Fills the placeholders at each call, as the host name and the folders depend on the machine and
// the user that ask. It opens the settings store to learn its file name, which parsing the options
// does not do.
QString runnerHelp()
{
    // A copy, because replace() works in place; HelpText keeps its placeholders for the next call.
    QString text = HelpText;
    text.replace(QStringLiteral("@HOST@"), thisHostName());
    const QString system = Paths::systemStoreDir();
    // This does not touch @SETTINGSWHERE@, although both begin alike: the closing @ is part of the
    // text searched for, and there a W follows SETTINGS. The two replacements could therefore
    // stand in either order.
    text.replace(QStringLiteral("@SETTINGS@"), QDir::toNativeSeparators(openSettingsStore()->fileName()));
#ifdef Q_OS_WIN
    // The placeholder must go here too, although there is nothing to add; otherwise it would be
    // printed right behind the file name.
    text.replace(QStringLiteral("@SETTINGSWHERE@"), QString());
#else
    // The text begins with a line break because the placeholder follows the file name directly;
    // the explanation so gets a line of its own. The full stop at its end closes the sentence in
    // the help.
    text.replace(QStringLiteral("@SETTINGSWHERE@"),
                 QStringLiteral("\n($XDG_CONFIG_HOME/zizudove/Kestrix.conf; ~/.config without XDG_CONFIG_HOME)."));
#endif
    // An empty folder name would leave a hole in the sentence about --program-dir, so the word
    // "none" takes its place.
    return text.replace(QStringLiteral("@SYSTEM@"), system.isEmpty() ? QStringLiteral("none") : system);
}

// Tells whether the caller wants the one-line monitoring form, even for arguments that
// parseRunnerOptions() refuses. The help promises an UNKNOWN line in that case, and after an
// exception there are no options left to ask for the output form.
bool asksForMonitoring(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        // What follows "--" is positional to QCommandLineParser as well, so in "-- --monitoring"
        // the second word is a tasklist's name and not a wish for this output.
        if (argument == QLatin1String("--"))
            break;
        // The form with one dash counts because parseRunnerOptions() has the parser read
        // single-dash words as long options. Should that mode change, this test has to change with
        // it.
        if (argument == QLatin1String("--monitoring") || argument == QLatin1String("-monitoring"))
            return true;
    }
    return false;
}

std::pair<QString, int> parseListenAddress(const QString &option, const QString &text)
{
    const QString trimmed = text.trimmed();
    // The last colon, since an IPv6 address has colons of its own: "[::1]:9464" has to split
    // behind the bracket. Without a colon the whole text is taken as the port.
    const qsizetype colon = trimmed.lastIndexOf(QLatin1Char(':'));
    QString address = colon < 0 ? QString() : trimmed.left(colon);
    const QString portText = colon < 0 ? trimmed : trimmed.mid(colon + 1);
    // The brackets set an IPv6 address apart from its port and are no part of the address;
    // QHostAddress below is given "::1", not "[::1]". A single bracket without its partner stays
    // and makes the address unreadable there.
    if (address.startsWith(QLatin1Char('[')) && address.endsWith(QLatin1Char(']')))
        address = address.mid(1, address.size() - 2);
    bool ok = false;
    const int port = portText.toInt(&ok, 10);
    // Builds the error but leaves the throw to the places that call it, so the reader and the
    // compiler both see that the function ends there. It quotes the text as it was given, before
    // trimming.
    const auto refuse = [&] {
        return UsageError(QStringLiteral("%1 takes an IP address and a port such as 127.0.0.1:9464, [::1]:9464 or "
                                         "9464 (on the loopback address), not \"%2\"")
                              .arg(option, text));
    };
    // The order matters: an empty port text fails toInt(), so front() is not reached with nothing
    // to look at. The test for a digit turns away what toInt() would accept beyond plain digits,
    // such as "+9464". Port 0 passes.
    if (!ok || port < 0 || port > 65535 || !portText.front().isDigit())
        throw refuse();
    // Only where asked for is it reachable from elsewhere.
    if (address.isEmpty() || address.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return {QStringLiteral("127.0.0.1"), port};
    // QHostAddress reads numeric addresses and looks up no names, so "db1:9464" is refused here.
    // That is also why "localhost" has to be dealt with before this line.
    const QHostAddress parsed(address);
    if (parsed.isNull())
        throw refuse();
    // Returns the address as Qt writes it, not as it was typed: "0:0:0:0:0:0:0:1" comes back as
    // "::1".
    return {parsed.toString(), port};
}

// Returns seconds: the last character picks the unit and the rest is the number, so "90m" is 90
// times 60, or 5400. "0s" gives 0, and callers for which 0 makes no sense refuse it themselves. A
// bare "0" or "90" has no unit and throws.
qint64 parseDuration(const QString &option, const QString &text)
{
    // Ten years: anything longer is a typing error, and the product stays far from overflowing.
    constexpr qint64 Longest = 10LL * 366 * 24 * 3600;
    // Built at the first call and kept. The keys are lower case and looked up as they are, so "2H"
    // finds no unit and is refused like an unknown letter.
    static const QHash<QChar, qint64> units{
        {QLatin1Char('s'), 1}, {QLatin1Char('m'), 60}, {QLatin1Char('h'), 3600}, {QLatin1Char('d'), 86400}};
    const QString trimmed = text.trimmed();
    bool ok = false;
    // chopped() must not be asked to remove more than there is, hence the 0 for an empty text. The
    // conversion then fails on the empty string and leaves ok false. For "h" alone the number part
    // is empty too, with the same result.
    const qint64 number = trimmed.chopped(trimmed.isEmpty() ? 0 : 1).toLongLong(&ok, 10);
    // back() needs at least one character. The value 0 stands for "no such unit", which the next
    // test has to catch before anything is divided by it.
    const qint64 unit = trimmed.isEmpty() ? 0 : units.value(trimmed.back(), 0);
    // toLongLong() takes a sign; a duration has none.
    if (!ok || unit == 0 || !trimmed.front().isDigit())
        throw UsageError(QStringLiteral("%1 takes a whole number with a unit s, m, h or d (such as 90m), not \"%2\"")
                             .arg(option, text));
    // Dividing the limit instead of multiplying the number keeps the test itself from overflowing,
    // however large the number. For days the bound is 3660: "3660d" passes and "3661d" does not.
    if (number > Longest / unit)
        throw UsageError(QStringLiteral("%1 %2 is too long").arg(option, text));
    return number * unit;
}

// Tells three forms apart, in this order: "os", a wallet alias behind "/@", and a user with or
// without "@ALIAS". "/@ORCL" yields the alias ORCL, "scott@db01:1521/ORCL" the user scott with the
// alias db01:1521/ORCL, and "scott" a user with an empty alias. The result carries no password in
// any of them.
DatabaseLogin parseLogin(const QString &text)
{
    // Returned untouched for "os", so a default-made DatabaseLogin has to stand for the operating
    // system login. The same default holds when --login is not given.
    DatabaseLogin login;
    const QString value = text.trimmed();
    // A name that Oracle would take whole: no blanks, quotes or control
    // characters, which a CONNECT line cannot carry.
    // An alias may be an easy-connect address (db01:1521/ORCL); a user name
    // holds no '/', which would begin a password.
    const auto plain = [](const QString &name, bool alias) {
        // The test for an empty name comes first because all_of() is true for an empty range,
        // which would let "" through. With alias set, '/' is allowed; '@' is refused in both
        // cases, as it is the separator.
        return !name.isEmpty() && std::all_of(name.cbegin(), name.cend(), [alias](QChar c) {
            return c.isPrint() && !c.isSpace() && c != QLatin1Char('"') && c != QLatin1Char('\'')
                   && (alias || c != QLatin1Char('/')) && c != QLatin1Char('@');
        });
    };
    // Compared without regard to case, so "OS" works too. A database user of that name can be
    // given only together with an alias, as in "os@ORCL".
    if (value.compare(QLatin1String("os"), Qt::CaseInsensitive) == 0)
        return login;
    // Has to come before the split at '@'. "/@" with nothing behind it fails plain() and falls
    // through to that split, where the user would be "/" and is refused, so it ends in the same
    // usage error as other bad text.
    if (value.startsWith(QLatin1String("/@")) && plain(value.mid(2), true)) {
        login.method = LoginMethod::WalletAlias;
        login.alias = value.mid(2);
        return login;
    }
    // The first '@' splits the text. A second one, as in "a@b@c", lands in the alias "b@c", and
    // plain() then turns it away.
    const qsizetype at = value.indexOf(QLatin1Char('@'));
    const QString user = at < 0 ? value : value.left(at);
    const QString alias = at < 0 ? QString() : value.mid(at + 1);
    // The alias is looked at only when there was an '@'. So "scott" is fine with an empty alias,
    // while "scott@" announces one and is refused. "scott/word@ORCL" fails on the '/' in the user
    // part, which keeps a password from being taken as part of a name.
    if (!plain(user, false) || (at >= 0 && !plain(alias, true)))
        throw UsageError(
            QStringLiteral("--login takes os, /@ALIAS or USER@ALIAS (never a password), not \"%1\"").arg(text));
    login.method = LoginMethod::Password;
    login.user = user;
    login.alias = alias;
    return login;
}

// Reads the arguments, without the program's name, and throws UsageError at the first rule broken.
// Asking for help returns at once, and making or copying a store returns before the options for
// runs are looked at. The database commands then take over the positional names, and the rest is
// checked top to bottom. Whether a tasklist, database or file exists is not looked into here; that
// is left to whoever uses the options.
RunnerOptions parseRunnerOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Makes "-monitoring" mean "--monitoring" instead of a bundle of one-letter options. "-h" and
    // "-t 2h" still work, as these letters are registered as names, but a joined "-t2h" is read as
    // one unknown name.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // The third argument, a name for the value, is what makes an option take a value; those
    // without it are plain switches. The descriptions stay empty because the help comes from
    // HelpText and not from the parser.
    const QCommandLineOption id(QStringLiteral("id"), QString(), QStringLiteral("N"));
    const QCommandLineOption all(QStringLiteral("all"));
    const QCommandLineOption list(QStringLiteral("list"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption monitoring(QStringLiteral("monitoring"));
    const QCommandLineOption programDir(QStringLiteral("program-dir"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    // Accepted like the others, though HelpText does not list it.
    const QCommandLineOption listNames(QStringLiteral("list-names"));
    const QCommandLineOption parallel(QStringLiteral("parallel"), QString(), QStringLiteral("N"));
    const QCommandLineOption sectionSize(QStringLiteral("section-size"), QString(), QStringLiteral("SIZE"));
    const QCommandLineOption lowPriority(QStringLiteral("low-priority"));
    const QCommandLineOption last(QStringLiteral("last"));
    const QCommandLineOption maxAge(QStringLiteral("max-age"), QString(), QStringLiteral("DURATION"));
    const QCommandLineOption service(QStringLiteral("service"));
    const QCommandLineOption timeout(QStringList{QStringLiteral("t"), QStringLiteral("timeout")}, QString(),
                                     QStringLiteral("DURATION"));
    const QCommandLineOption store(QStringLiteral("store"), QString(), QStringLiteral("ADDRESS"));
    const QCommandLineOption host(QStringLiteral("host"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption force(QStringLiteral("force"));
    const QCommandLineOption window(QStringLiteral("window"), QString(), QStringLiteral("DURATION"));
    const QCommandLineOption stopAtEnd(QStringLiteral("stop-at-end"));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"));
    const QCommandLineOption initStore(QStringLiteral("init-store"), QString(), QStringLiteral("ADDRESS"));
    // The parser gives an option a single value, so just FROM belongs to it. TO arrives as a
    // positional argument and is fetched from options.names below.
    const QCommandLineOption copyStore(QStringLiteral("copy-store"), QString(), QStringLiteral("FROM"));
    const QCommandLineOption prometheus(QStringLiteral("prometheus"));
    const QCommandLineOption metricsFile(QStringLiteral("metrics-file"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption metricsListen(QStringLiteral("metrics-listen"), QString(), QStringLiteral("ADDRESS"));
    const QCommandLineOption metricsAll(QStringLiteral("metrics-all"));
    const QCommandLineOption addDatabase(QStringLiteral("add-database"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption sid(QStringLiteral("sid"), QString(), QStringLiteral("SID"));
    const QCommandLineOption oracleHome(QStringLiteral("oracle-home"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption login(QStringLiteral("login"), QString(), QStringLiteral("LOGIN"));
    // A switch without a value: the databases to read are the positional arguments, so one --sync
    // can be followed by several names. --add-datafiles works the same way with its tasklist and
    // files.
    const QCommandLineOption sync(QStringLiteral("sync"));
    const QCommandLineOption confirmDbid(QStringLiteral("confirm-dbid"), QString(), QStringLiteral("DBID"));
    const QCommandLineOption addDatafiles(QStringLiteral("add-datafiles"));
    // An option must be in one of these lists to be recognised. One that is declared above but
    // left out here would make parse() fail as unknown when given.
    parser.addOptions({id,          all,       list,  json,   monitoring, programDir, help,
                       version,     listNames, last,  maxAge, timeout,    parallel,   sectionSize,
                       lowPriority, service,   store, host,   initStore,  copyStore,  force});
    parser.addOptions({window, stopAtEnd, dryRun});
    parser.addOptions({prometheus, metricsFile, metricsListen, metricsAll});
    parser.addOptions({addDatabase, sid, oracleHome, login, sync, confirmDbid, addDatafiles});
    // parse() reports an error by its return value, whereas process() would print a message and
    // end the program itself. The first element is taken as the program's name and skipped, so one
    // is put in front; without it the first real argument would be lost.
    if (!parser.parse(QStringList{QStringLiteral("kestrix-run")} + arguments))
        throw UsageError(parser.errorText());

    RunnerOptions options;
    options.help = parser.isSet(help);
    // Before any check of combinations, so --help works beside options that contradict each other.
    // An unknown option still throws, since the parse has come first.
    if (options.help)
        return options;
    // Unlike --help this does not return: the rules below still hold, and the last check lets the
    // flag pass without a tasklist.
    options.version = parser.isSet(version);
    options.listNames = parser.isSet(listNames);
    // Tasklists for a run, but databases with --sync, the target with --copy-store, and a tasklist
    // followed by files with --add-datafiles. Those last two take their names out of this list
    // again.
    options.names = parser.positionalArguments();
    // value() gives the last one when an option is repeated. An address of blanks is an error and
    // not the same as leaving the option out, so a script with an unset variable does not fall
    // back to another store unnoticed.
    if (parser.isSet(store)) {
        options.store = parser.value(store).trimmed();
        if (options.store.isEmpty())
            throw UsageError(QStringLiteral("--store takes the address of a store"));
    }
    if (parser.isSet(host)) {
        options.host = parser.value(host).trimmed();
        if (options.host.isEmpty())
            throw UsageError(QStringLiteral("--host takes the name of a host"));
    }
    // values() returns the repeated ids in the order given, and duplicates are kept. One that is
    // not a decimal number refuses the whole command line.
    for (const QString &text : parser.values(id)) {
        bool ok = false;
        const int value = text.toInt(&ok, 10);
        if (!ok)
            throw UsageError(QStringLiteral("--id takes a tasklist id, not \"%1\"").arg(text));
        options.ids << value;
    }
    options.all = parser.isSet(all);
    options.list = parser.isSet(list);
    // These commands run nothing and return from this block, so the fields set further down, such
    // as the output form or the window, keep their defaults.
    if (parser.isSet(initStore) || parser.isSet(copyStore)) {
        if (parser.isSet(initStore) && parser.isSet(copyStore))
            throw UsageError(QStringLiteral("--init-store and --copy-store cannot be used together"));
        if (parser.isSet(initStore)) {
            options.initStore = parser.value(initStore).trimmed();
            if (options.initStore.isEmpty() || !options.names.isEmpty())
                throw UsageError(QStringLiteral("--init-store takes one address, and nothing else to run"));
        } else {
            options.copyFrom = parser.value(copyStore).trimmed();
            // For "--copy-store a.db b.db" the value is a.db and the names hold just b.db. A
            // missing target and a third address are both caught by the count.
            if (options.copyFrom.isEmpty() || options.names.size() != 1 || options.names.first().trimmed().isEmpty())
                throw UsageError(QStringLiteral("--copy-store takes two addresses: FROM and TO"));
            // takeFirst() also empties the list, so the target cannot be mistaken for a tasklist.
            options.copyTo = options.names.takeFirst().trimmed();
        }
        if (options.all || options.list || !options.ids.isEmpty() || parser.isSet(store) || parser.isSet(service))
            throw UsageError(QStringLiteral("--init-store and --copy-store run nothing: give no tasklist, --all, "
                                            "--list, --id, --service or --store with them"));
        return options;
    }
    // Each isSet() counts as 0 or 1, and a sum above 1 means that two output forms were asked for.
    if (int(parser.isSet(json)) + int(parser.isSet(monitoring)) + int(parser.isSet(prometheus)) > 1)
        throw UsageError(parser.isSet(prometheus)
                             ? QStringLiteral("--json, --monitoring and --prometheus cannot be used together")
                             : QStringLiteral("--json and --monitoring cannot be used together"));
    const int databaseCommands =
        int(parser.isSet(addDatabase)) + int(parser.isSet(sync)) + int(parser.isSet(addDatafiles));
    if (databaseCommands > 1)
        throw UsageError(QStringLiteral("--add-database, --sync and --add-datafiles go one at a time"));
    // --last and --service are asked of the parser because their fields in options are filled only
    // further down; list and ids are already there. --all is missing from this test because --sync
    // accepts it; the other two commands refuse it in their own blocks.
    if (databaseCommands == 1
        && (options.list || !options.ids.isEmpty() || parser.isSet(last) || parser.isSet(service)
            || parser.isSet(listNames)))
        throw UsageError(QStringLiteral("--add-database, --sync and --add-datafiles run no check: give no --id, "
                                        "--list, --last or --service with them"));
    // An option without its partner is refused and not ignored, so that a mistyped command does
    // not quietly do something else.
    if ((parser.isSet(sid) || parser.isSet(oracleHome) || parser.isSet(login)) && !parser.isSet(addDatabase))
        throw UsageError(QStringLiteral("--sid, --oracle-home and --login go with --add-database"));
    if (parser.isSet(confirmDbid) && !parser.isSet(sync))
        throw UsageError(QStringLiteral("--confirm-dbid goes with --sync"));
    if (parser.isSet(addDatabase)) {
        options.addDatabase = parser.value(addDatabase).trimmed();
        options.sid = parser.value(sid).trimmed();
        // value() of an option that was not given is an empty string, so this also catches a
        // missing --sid.
        if (options.addDatabase.isEmpty() || options.sid.isEmpty() || !options.names.isEmpty() || options.all)
            throw UsageError(QStringLiteral("--add-database takes a name and --sid SID, and nothing else to run"));
        options.oracleHome = parser.value(oracleHome).trimmed();
        if (parser.isSet(login))
            options.login = parseLogin(parser.value(login));
    }
    if (parser.isSet(sync)) {
        options.sync = true;
        // Both sides are true when there are neither names nor --all, and both are false when
        // there are both. The test so demands exactly one of the two.
        if (options.names.isEmpty() == !options.all)
            throw UsageError(QStringLiteral("--sync takes the names of databases, or --all"));
        if (parser.isSet(confirmDbid)) {
            bool ok = false;
            options.confirmDbid = parser.value(confirmDbid).toLongLong(&ok, 10);
            // A confirmed DBID applies to a single database, hence exactly one name. With --all
            // the list of names is empty, so that combination is refused here as well.
            if (!ok || options.confirmDbid <= 0 || options.names.size() != 1)
                throw UsageError(QStringLiteral("--confirm-dbid takes the DBID a database now answers with, for one "
                                                "database named with --sync"));
        }
    }
    if (parser.isSet(addDatafiles)) {
        options.addDatafiles = true;
        // At least two names: the tasklist and one file.
        if (options.names.size() < 2 || options.all)
            throw UsageError(QStringLiteral("--add-datafiles takes a tasklist and the files to add to it"));
        // takeFirst() removes the tasklist, so what remains are the files. The order of these
        // three lines matters, and the names are cleared afterwards so that a file is not later
        // taken for a tasklist to run.
        options.tasklist = options.names.takeFirst();
        options.datafiles = options.names;
        options.names.clear();
    }
    // At most one of the three is set after the check above, so their order has no effect. With
    // none, the field keeps its default, which has to be Lines for --service to be accepted below.
    if (parser.isSet(json))
        options.output = RunnerOptions::Output::Json;
    if (parser.isSet(monitoring))
        options.output = RunnerOptions::Output::Monitoring;
    if (parser.isSet(prometheus))
        options.output = RunnerOptions::Output::Prometheus;
    if (parser.isSet(programDir)) {
        // Taken as typed, without the trimming that --store and --host get, so blanks at either
        // end of a folder's name count. Just a wholly empty value is refused.
        options.programDir = parser.value(programDir);
        if (options.programDir.isEmpty())
            throw UsageError(QStringLiteral("--program-dir takes a folder"));
    }
    if (parser.isSet(parallel)) {
        bool ok = false;
        const int value = parser.value(parallel).toInt(&ok, 10);
        // ok is looked at first because a failed toInt() returns 0. The bounds include both ends.
        if (!ok || value < 1 || value > SettingsValues::MaxParallelChecks)
            throw UsageError(QStringLiteral("--parallel takes a number from 1 to %1, not \"%2\"")
                                 .arg(SettingsValues::MaxParallelChecks)
                                 .arg(parser.value(parallel)));
        options.parallel = value;
    }
    if (parser.isSet(sectionSize)) {
        options.sectionSizeMb = sectionSizeMegabytes(parser.value(sectionSize));
        // Tests whether there is a value, not whether it is 0: a size of 0 is a valid answer and
        // means that no datafile is split.
        if (!options.sectionSizeMb)
            throw UsageError(QStringLiteral("--section-size takes 0 or a size of at least 1M such as 512M or 2G, "
                                            "not \"%1\"")
                                 .arg(parser.value(sectionSize)));
    }
    // A switch can turn this on but not off, as there is no option for the opposite.
    options.lowPriority = parser.isSet(lowPriority);
    options.last = parser.isSet(last);
    if (options.last && options.list)
        throw UsageError(QStringLiteral("--last and --list cannot be used together"));
    if (parser.isSet(maxAge)) {
        // Reads options.last, so it has to stay below the line that sets it. The same goes for the
        // check of --prometheus.
        if (!options.last)
            throw UsageError(QStringLiteral("--max-age goes with --last"));
        // The last value counts, as for the other options.
        options.maxAgeSeconds = parseDuration(QStringLiteral("--max-age"), parser.values(maxAge).constLast());
        // "0s" is a valid duration to parseDuration(), but with a limit of 0 practically any
        // stored check would count as too old.
        if (*options.maxAgeSeconds == 0)
            throw UsageError(QStringLiteral("--max-age takes a time longer than 0"));
    }
    if (options.output == RunnerOptions::Output::Prometheus && !options.last)
        throw UsageError(QStringLiteral("--prometheus goes with --last"));
    // No test for 0 here, as 0 means no limit. An absent value is something else again: then the
    // time set in the window's Options holds.
    if (parser.isSet(timeout))
        options.timeoutSeconds = parseDuration(QStringLiteral("--timeout"), parser.values(timeout).constLast());
    options.service = parser.isSet(service);
    if (parser.isSet(window)) {
        options.windowSeconds = parseDuration(QStringLiteral("--window"), parser.values(window).constLast());
        // A window of no length would be closed before a check could start.
        if (*options.windowSeconds == 0)
            throw UsageError(QStringLiteral("--window takes a time longer than 0"));
    }
    options.stopAtEnd = parser.isSet(stopAtEnd);
    if (options.stopAtEnd && !options.windowSeconds)
        throw UsageError(QStringLiteral("--stop-at-end goes with --window"));
    options.dryRun = parser.isSet(dryRun);
    // --dry-run needs no --window: alone it lists what a plain run would start. Both concern a
    // single run, while the three modes refused here either keep running or start no check.
    if ((options.windowSeconds || options.dryRun) && (options.service || options.last || options.list))
        throw UsageError(QStringLiteral("--window and --dry-run go with the tasklists to run, not with --service, "
                                        "--last or --list"));
    options.force = parser.isSet(force);
    if (options.force && !options.service)
        throw UsageError(QStringLiteral("--force goes with --service"));
    if (parser.isSet(metricsFile)) {
        options.metricsFile = parser.values(metricsFile).constLast().trimmed();
        if (options.metricsFile.isEmpty())
            throw UsageError(QStringLiteral("--metrics-file takes the path of a file"));
    }
    // The parser returns both parts as a pair, and tie() stores them in two fields. A bad address
    // throws before either is changed.
    if (parser.isSet(metricsListen))
        std::tie(options.metricsListenAddress, options.metricsListenPort) =
            parseListenAddress(QStringLiteral("--metrics-listen"), parser.values(metricsListen).constLast());
    options.metricsAll = parser.isSet(metricsAll);
    // A port of 0 or more means that --metrics-listen was given. The default must therefore be
    // negative, or every command line without --service would be refused here.
    if ((!options.metricsFile.isEmpty() || options.metricsListenPort >= 0 || options.metricsAll) && !options.service)
        throw UsageError(QStringLiteral("--metrics-file, --metrics-listen and --metrics-all go with --service"));
    // Choosing which tasklists to measure means nothing when the figures go nowhere.
    if (options.metricsAll && options.metricsFile.isEmpty() && options.metricsListenPort < 0)
        throw UsageError(QStringLiteral("--metrics-all goes with --metrics-file or --metrics-listen"));
    // Tasklists come from the schedules and the host, so naming some would contradict the mode.
    // Options that shape the checks, such as --timeout, --parallel or --low-priority, are not
    // refused with it.
    if (options.service
        && (options.last || options.list || options.all || !options.names.isEmpty() || !options.ids.isEmpty()
            || options.output != RunnerOptions::Output::Lines))
        throw UsageError(QStringLiteral("--service runs the tasklists by their schedules and takes no tasklist, "
                                        "--last, --list or output form"));
    // Last, because it needs most of the fields above. --sync is not named since its own check has
    // already ensured names or --all. --last is not an exception either: without a tasklist, --id
    // or --all it ends here.
    if (!options.service && !options.version && !options.listNames && !options.list && !options.all
        && options.names.isEmpty() && options.ids.isEmpty() && options.addDatabase.isEmpty() && !options.addDatafiles)
        throw UsageError(QStringLiteral("name a tasklist, or use --id, --all or --list (see --help)"));
    return options;
}
