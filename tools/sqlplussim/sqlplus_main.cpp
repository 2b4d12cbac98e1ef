// Stand-in for SQL*Plus, for tests and demos. It reads a script from
// standard input as sqlplus does, honours its CONNECT line against the
// instances of its Oracle home (see instances.h) and answers the queries
// Kestrix reads a database with, in their line format: one KXDB|... row and
// a KXFILE|... row per datafile. It fails as the real program does, with its
// texts: an idle instance, a wrong password, no SYSDBA right, no listener, a
// hang; and it prints noise around the rows when asked to.
//
// What it knows of SQL*Plus: WHENEVER SQLERROR, SET DEFINE and VERIFY,
// CONNECT, DEFINE, UNDEFINE, COLUMN ... NEW_VALUE, PROMPT and EXIT;
// substitution variables (an undefined one is asked for and read from the
// next input line, as sqlplus does); SQL statements ending in ';' or a '/'
// line. Of SQL it knows Kestrix's queries alone (the datafile list and the
// lookup of bad blocks), and it refuses columns that
// the instance's release lacks (VERSION_FULL before 18c, CON_ID and
// V$CONTAINERS before 12.1).
//
// With SQLPLUSSIM_RECORD naming a file in its environment, it appends its
// process ids, arguments and environment to that file, so that tests can
// see what it was started with.

#include "instances.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
// Declared outside the unnamed namespace below: inside it, the name would mean a variable of this
// program's own instead of the C library's.
extern char **environ;
#endif

namespace {

// The whole script, read by main() before the session starts.
std::vector<std::string> g_input;
// The next unread line, shared by run(), statement(), variable() and connect(). Whoever reads a
// line takes it from the others, so an answer to a prompt is the script line that follows.
std::size_t g_next = 0;

// Flushes after each line, because output to a pipe is otherwise held back in a buffer, and a
// caller waiting on a session that hangs would not see what came before.
void say(const std::string &line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

bool contains(const std::string &text, const std::string &what)
{
    return sim::upper(text).find(sim::upper(what)) != std::string::npos;
}

// Expects trimmed text: a leading blank would give an empty word. The result is in upper case,
// which lets callers compare with plain ==.
std::string firstWord(const std::string &text)
{
    const auto end = text.find_first_of(" \t");
    return sim::upper(text.substr(0, end));
}

std::string afterFirstWord(const std::string &text)
{
    const auto end = text.find_first_of(" \t");
    return end == std::string::npos ? std::string() : sim::trim(text.substr(end));
}

// Takes off one pair of quotes, and just when both ends carry the same kind; 'abc" comes back as
// it is.
std::string unquoted(std::string value)
{
    value = sim::trim(value);
    if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

std::string timestamp()
{
    const std::time_t now = std::time(nullptr);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a %b %d %H:%M:%S %Y", std::localtime(&now));
    return buf;
}

// Appends, so that several processes started with the same environment add to one file, and the
// child made by hang() can be listed after its parent.
void record(const std::vector<std::string> &lines)
{
    const char *path = std::getenv("SQLPLUSSIM_RECORD");
    if (!path || !*path)
        return;
    std::ofstream out(std::filesystem::u8path(path), std::ios::app);
    for (const std::string &line : lines)
        out << line << '\n';
}

long processId()
{
#ifdef _WIN32
    return static_cast<long>(GetCurrentProcessId());
#else
    return static_cast<long>(getpid());
#endif
}

// Does not return, so the caller has to end the process. The flush comes before the fork, so that
// the child starts with no unwritten output of its parent. If the fork fails, the parent hangs
// alone.
[[noreturn]] void hang()
{
    std::fflush(stdout);
#ifndef _WIN32
    // A child holding the output open, as sqlplus's own server process may:
    // only ending the whole process group ends the read.
    const pid_t child = fork();
    if (child == 0) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    }
    if (child > 0)
        record({"pid " + std::to_string(child)});
#endif
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

// Runs the script line by line: SQL goes through statement() and sql(), the rest through
// command(). Both return -1 to go on, or the exit status that ends run(). CONNECT picks the
// instance that later queries are answered from, and DEFINE and COLUMN fill the variables that
// substitute() puts into later lines, so the order of the script's lines matters.
class Session {
public:
    explicit Session(bool silent) : m_silent(silent), m_instances(sim::loadInstances(sim::oracleHome())) {}

    // Runs the script; returns the exit status.
    int run()
    {
        while (g_next < g_input.size()) {
            const std::string line = g_input[g_next++];
            const std::string text = sim::trim(line);
            if (text.empty())
                continue;
            const std::string word = firstWord(text);
            if (isSqlStart(word)) {
                // The statement is handed over unsubstituted: its variables are replaced in sql(),
                // once it is complete, so a prompt there reads the line after the statement and
                // not one in the middle of it.
                if (const int code = sql(statement(text)); code >= 0)
                    return code;
                continue;
            }
            if (const int code = command(m_define ? substitute(text) : text); code >= 0)
                return code;
        }
        // A script that runs out without EXIT ends with success, even after errors that did not
        // stop it.
        return 0;
    }

private:
    static bool isSqlStart(const std::string &word)
    {
        for (const char *sql :
             {"SELECT", "WITH", "INSERT", "UPDATE", "DELETE", "ALTER", "CREATE", "DROP", "GRANT", "BEGIN", "DECLARE"}) {
            if (word == sql)
                return true;
        }
        return false;
    }

    // The lines of a statement up to the one that ends it with ';', or a '/'.
    static std::string statement(std::string text)
    {
        // Joins the lines until one ends in ';', a lone '/' is read, or the input is out. "SELECT
        // 1" and "FROM dual;" become one text of two lines without the ';'. A blank line does not
        // end a statement.
        while (text.empty() || text.back() != ';') {
            if (g_next >= g_input.size())
                break;
            const std::string line = sim::trim(g_input[g_next++]);
            if (line == "/")
                break;
            text += "\n" + line;
        }
        if (!text.empty() && text.back() == ';')
            text.pop_back();
        return text;
    }

    // An answer read from the input is returned but not kept; substitute() keeps it for the
    // doubled form. With no input left the value is empty.
    std::string variable(const std::string &name)
    {
        const auto found = m_variables.find(sim::upper(name));
        if (found != m_variables.end())
            return found->second;
        // As sqlplus does: asked for, and read from the input.
        std::fputs(("Enter value for " + name + ": ").c_str(), stdout);
        std::fflush(stdout);
        return g_next < g_input.size() ? g_input[g_next++] : std::string();
    }

    // Scans the written text alone, so a define character inside a value is not replaced again.
    // With COL defined as con_id, "t.&col..x" becomes "t.con_id.x": the first period ends the
    // name, the second stays.
    std::string substitute(const std::string &text)
    {
        std::string result;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != m_defineChar) {
                result += text[i];
                continue;
            }
            std::size_t start = i + 1;
            const bool twice = start < text.size() && text[start] == m_defineChar;
            if (twice)
                ++start;
            std::size_t end = start;
            while (end < text.size()
                   && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_' || text[end] == '$'
                       || text[end] == '#'))
                ++end;
            // No name follows, so the character stands for itself, as in "a & b".
            if (end == start) {
                result += text[i];
                continue;
            }
            const std::string name = text.substr(start, end - start);
            const std::string value = variable(name);
            // The doubled form, &&name, stores the value, so later uses of the name find it
            // without asking again.
            if (twice)
                m_variables[sim::upper(name)] = value;
            result += value;
            // A period ends the name and is left out.
            i = end < text.size() && text[end] == '.' ? end : end - 1;
        }
        return result;
    }

    // Serves both EXIT and WHENEVER SQLERROR EXIT. A word that is not listed is read as a number,
    // and counts as 0 if it does not start with one.
    int exitStatus(const std::string &word) const
    {
        const std::string w = sim::upper(word);
        if (w.empty() || w == "SUCCESS" || w == "COMMIT" || w == "ROLLBACK")
            return 0;
        if (w == "FAILURE")
            return 1;
        if (w == "WARNING")
            return 2;
        return std::atoi(w.c_str());
    }

    // A SQL*Plus command; returns the exit status when it ends the program, else -1.
    int command(const std::string &text)
    {
        const std::string word = firstWord(text);
        const std::string rest = afterFirstWord(text);
        if (word == "EXIT" || word == "QUIT")
            return exitStatus(firstWord(rest));
        if (word == "WHENEVER") {
            if (firstWord(rest) == "SQLERROR") {
                // "SQLERROR EXIT FAILURE" leaves "EXIT FAILURE" as the action, and so status 1.
                // CONTINUE clears the flag, and the status is then not looked at. Other WHENEVER
                // conditions are accepted without effect.
                const std::string action = afterFirstWord(rest);
                m_exitOnSqlError = firstWord(action) == "EXIT";
                m_sqlErrorStatus = exitStatus(firstWord(afterFirstWord(action)));
            }
        } else if (word == "SET") {
            set(rest);
        } else if (word == "CONNECT" || word == "CONN") {
            connect(rest);
        } else if (word == "DEFINE" || word == "DEF") {
            // Names are stored in upper case, as variable() looks them up. A DEFINE without '='
            // changes nothing.
            const auto eq = rest.find('=');
            if (eq != std::string::npos)
                m_variables[sim::upper(sim::trim(rest.substr(0, eq)))] = unquoted(rest.substr(eq + 1));
        } else if (word == "UNDEFINE") {
            m_variables.erase(sim::upper(rest));
        } else if (word == "COLUMN" || word == "COL") {
            // firstWord() puts both the alias and the variable in upper case; sql() relies on this
            // when it looks up the alias of a choice query.
            const std::string column = firstWord(rest);
            const std::string options = afterFirstWord(rest);
            if (firstWord(options) == "NEW_VALUE")
                m_newValues[column] = firstWord(afterFirstWord(options));
        } else if (word == "PROMPT") {
            say(rest);
        } else if (word != "SHOW" && word != "SPOOL" && word != "REM" && word != "REMARK" && word != "--") {
            say("SP2-0734: unknown command beginning \"" + text.substr(0, 10) + "...\" - rest of line ignored.");
        }
        return -1;
    }

    // Looks at each word with the one after it, so DEFINE and VERIFY are found anywhere in a line
    // such as "PAGESIZE 0 DEFINE OFF" and the options it does not know pass unnoticed. The words
    // are not empty, so value[0] exists. DEFINE ON also brings back '&'.
    void set(const std::string &options)
    {
        std::vector<std::string> words;
        std::string rest = options;
        while (!rest.empty()) {
            words.push_back(firstWord(rest));
            rest = afterFirstWord(rest);
        }
        for (std::size_t i = 0; i + 1 < words.size(); ++i) {
            const std::string &value = words[i + 1];
            if (words[i] == "DEFINE") {
                if (value == "OFF" || value == "ON")
                    m_define = value == "ON";
                else
                    m_defineChar = value[0];
                if (value == "ON")
                    m_defineChar = '&';
            } else if (words[i] == "VERIFY") {
                m_verify = value == "ON";
            }
        }
    }

    // "/ AS SYSDBA", "/@ALIAS", "user/password@alias", "user/\"pass word\"".
    void connect(std::string text)
    {
        // For sys/"pa@ss"@ORCL AS SYSDBA the suffix goes first, then the user ends at '/', the
        // quoted password is pa@ss and the alias is ORCL. "/@ORCL" leaves the user empty, which
        // logOn() takes as a login by wallet.
        bool sysdba = false;
        const std::string as = " AS SYSDBA";
        if (text.size() >= as.size() && sim::upper(text.substr(text.size() - as.size())) == as) {
            sysdba = true;
            text = sim::trim(text.substr(0, text.size() - as.size()));
        }
        std::string user, password, alias;
        std::size_t i = 0;
        while (i < text.size() && text[i] != '/' && text[i] != '@')
            user += text[i++];
        if (i < text.size() && text[i] == '/') {
            ++i;
            if (i < text.size() && text[i] == '"') {
                // Within quotes an '@' belongs to the password. Without a closing quote the rest
                // of the text is the password, and no alias is left.
                const auto close = text.find('"', i + 1);
                password = text.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
                i = close == std::string::npos ? text.size() : close + 1;
            } else {
                while (i < text.size() && text[i] != '@')
                    password += text[i++];
            }
        }
        if (i < text.size() && text[i] == '@')
            alias = text.substr(i + 1);
        // A user without a password is asked for one, read from the input.
        if (!user.empty() && text.find('/') == std::string::npos) {
            std::fputs("Enter password: ", stdout);
            std::fflush(stdout);
            password = g_next < g_input.size() ? g_input[g_next++] : std::string();
        }
        // The old session is dropped before the login is tried, so queries after a refused CONNECT
        // get SP2-0640 and not answers from the instance before.
        m_instance = nullptr;
        m_idle = false;
        // An empty user counts as SYSDBA, so a bare "/" to a local instance that is down ends up
        // idle instead of refused with ORA-01034.
        const sim::Logon logon = sim::logOn(m_instances, user, password, alias, sysdba || user.empty());
        if (!logon.error.empty()) {
            // A refused login does not go through sqlError(): the script goes on whatever WHENEVER
            // SQLERROR says.
            say("ERROR:");
            for (const std::string &line : logon.error)
                say(line);
            say("");
            return;
        }
        if (logon.idle) {
            m_idle = true;
            say("Connected to an idle instance.");
            return;
        }
        m_instance = logon.instance;
        // Hangs before a word of the login is printed, so the caller sees neither "Connected." nor
        // an error.
        if (m_instance->state == "hang")
            hang();
        if (m_instance->noise) {
            // The noise is printed with -S too; the plain "Connected." below gives way to it.
            for (const char *line : {"", "SQL*Plus: Release 19.0.0.0.0 - Production", "",
                                     "SP2-0310: unable to open "
                                     "file \"login.sql\"",
                                     "Connected to:"})
                say(line);
            say("Oracle Database " + std::to_string(m_instance->majorVersion())
                + "c Enterprise Edition Release - Production on " + timestamp());
            say("");
        } else if (!m_silent) {
            say("Connected.");
        }
    }

    // Reports an SQL error; returns the exit status when it ends the program, else -1.
    int sqlError(const std::vector<std::string> &lines)
    {
        say("ERROR at line 1:");
        for (const std::string &line : lines)
            say(line);
        say("");
        // The status set by WHENEVER SQLERROR EXIT, which run() then returns; otherwise -1, and
        // the script goes on.
        return m_exitOnSqlError ? m_sqlErrorStatus : -1;
    }

    // Tells the queries apart by the marker each one selects as a literal, such as 'KXDB|',
    // whatever the case of the text. The state of the login is checked first, and a query that
    // matches nothing ends in ORA-00942.
    int sql(const std::string &written)
    {
        const std::string text = m_define ? substitute(written) : written;
        if (m_verify && text != written) {
            // Shows the first line of the statement before and after, even if the change is
            // further down. VERIFY is on by default, so a script has to switch it off to keep
            // these lines out.
            say("old   1: " + written.substr(0, written.find('\n')));
            say("new   1: " + text.substr(0, text.find('\n')));
        }
        if (m_idle)
            return sqlError(sim::notAvailableLines(false));
        if (!m_instance) {
            // Not treated as a SQL error, so WHENEVER SQLERROR EXIT does not end the script here.
            say("SP2-0640: Not connected");
            return -1;
        }
        const sim::Instance &db = *m_instance;
        const int major = db.majorVersion();
        if (contains(text, "'KXDB|'")) {
            if (major < 18 && contains(text, "version_full"))
                return sqlError({"ORA-00904: \"I\".\"VERSION_FULL\": invalid identifier"});
            // For 19.21.0.0.0, a query naming version_full gets that text and one that does not
            // gets 19.0.0.0.0. Releases before 18 answer with the version as written.
            const std::string version =
                major >= 18 && !contains(text, "version_full") ? std::to_string(major) + ".0.0.0.0" : db.version;
            // A false row with a leading blank: a reader that trims lines before it looks for the
            // marker would take it for the answer.
            if (db.noise)
                say(" KXDB|0|NOISE|PRIMARY|READ WRITE|0.0.0.0.0");
            say("KXDB|" + db.dbid + "|" + db.name + "|" + db.role + "|" + db.openMode + "|" + version);
            return -1;
        }
        if (contains(text, "'KXFILE|'")) {
            if (major < 12 && contains(text, "con_id"))
                return sqlError({"ORA-00904: \"T\".\"CON_ID\": invalid identifier"});
            if (major < 12 && contains(text, "v$containers"))
                return sqlError({"ORA-00942: table or view does not exist"});
            const bool containers = contains(text, "v$containers");
            std::vector<const sim::Datafile *> files;
            for (const sim::Datafile &file : db.files)
                files.push_back(&file);
            // Sorts by number, not by text, so file 10 comes after file 9. The pointers stay valid
            // because db.files does not change while the session runs.
            std::stable_sort(files.begin(), files.end(), [](const sim::Datafile *a, const sim::Datafile *b) {
                return std::atoll(a->number.c_str()) < std::atoll(b->number.c_str());
            });
            for (const sim::Datafile *f : files)
                say("KXFILE|" + f->number + "|" + f->blockSize + "|" + f->bytes + "|" + f->tablespace + "|"
                    + (containers ? f->container : std::string()) + "|" + f->name);
            if (db.noise) {
                say("");
                say("SP2-0575: Use of Oracle SQL feature not in SQL92 Entry Level.");
                say("");
            }
            return -1;
        }
        if (contains(text, "'KXBLOCK|'"))
            return blocks(db, text);
        // The choice of column names by release: CASE WHEN x >= N THEN 'a' ELSE 'b' END alias.
        static const std::regex choice(
            R"(CASE\s+WHEN\s+\w+\s*>=\s*(\d+)\s+THEN\s+'([^']*)'\s+ELSE\s+'([^']*)'\s+END\s+(\w+))", std::regex::icase);
        // Given "COLUMN ver_col NEW_VALUE ver" and CASE WHEN v >= 18 THEN 'version_full' ELSE
        // 'version' END ver_col, release 19 sets VER to version_full and release 11 sets it to
        // version. The COLUMN line must come before this query, and the query before the one that
        // uses &ver.
        bool chosen = false;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), choice); it != std::sregex_iterator(); ++it) {
            const std::smatch &m = *it;
            const auto target = m_newValues.find(sim::upper(m[4].str()));
            if (target != m_newValues.end())
                m_variables[target->second] = major >= std::stoi(m[1].str()) ? m[2].str() : m[3].str();
            chosen = true;
        }
        // One blank line is the whole answer: the values travel through the variables, not the
        // output.
        if (chosen) {
            say("");
            return -1;
        }
        return sqlError({"ORA-00942: table or view does not exist"});
    }

    // The lookup of bad blocks: the file number and the ranges are read back
    // from the query, and answered from the instance's extents, segment
    // headers and free space, as the query's UNION ALL lists them.
    int blocks(const sim::Instance &db, const std::string &text)
    {
        // A prefix test: READ WRITE and READ ONLY pass, MOUNTED does not. It comes before the
        // hang, so a mounted instance refuses at once.
        if (db.openMode.rfind("READ", 0) != 0)
            return sqlError({"ORA-01219: database or pluggable database not open: queries allowed on fixed tables "
                             "or views only"});
        if (db.blockLookup == "hang")
            hang();
        static const std::regex fileRe(R"(header_file\s*=\s*(\d+))", std::regex::icase);
        static const std::regex rangeRe(R"(SELECT\s+(\d+),\s*(\d+)\s+FROM\s+dual)", std::regex::icase);
        std::smatch fileMatch;
        if (!std::regex_search(text, fileMatch, fileRe))
            return sqlError({"ORA-00942: table or view does not exist"});
        const std::string file = fileMatch[1].str();
        std::vector<long long> asked;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), rangeRe); it != std::sregex_iterator(); ++it) {
            // Both ends are included: SELECT 100, 102 FROM dual asks for blocks 100, 101 and 102.
            for (long long b = std::atoll((*it)[1].str().c_str()); b <= std::atoll((*it)[2].str().c_str()); ++b)
                asked.push_back(b);
        }
        // The second number is a length: an extent at 128 of 8 blocks holds 128 to 135, and 136 is
        // outside.
        const auto in = [](long long block, const std::string &first, const std::string &count) {
            const long long start = std::atoll(first.c_str());
            return block >= start && block < start + std::atoll(count.c_str());
        };
        // Three passes, so the headers of the asked blocks come first, then the extents, then the
        // free space. A header block that lies in an extent gets a row of both kinds. An entry
        // with too few fields is skipped, so an empty partition still needs its '|' at the end.
        // Rows print the segment name last, unlike the entries.
        for (const long long b : asked) {
            for (const std::string &segment : db.segments) {
                const auto f = sim::fields(segment, 6);
                if (f.size() == 6 && f[0] == file && std::atoll(f[1].c_str()) == b)
                    say("KXBLOCK|" + std::to_string(b) + "|HEADER|" + f[2] + "|" + f[4] + "|" + f[5] + "|" + f[3]);
            }
        }
        for (const long long b : asked) {
            for (const std::string &extent : db.extents) {
                const auto f = sim::fields(extent, 7);
                if (f.size() == 7 && f[0] == file && in(b, f[1], f[2]))
                    say("KXBLOCK|" + std::to_string(b) + "|EXTENT|" + f[3] + "|" + f[5] + "|" + f[6] + "|" + f[4]);
            }
        }
        for (const long long b : asked) {
            for (const std::string &free : db.freeSpace) {
                const auto f = sim::fields(free, 3);
                if (f.size() == 3 && f[0] == file && in(b, f[1], f[2]))
                    say("KXBLOCK|" + std::to_string(b) + "|FREE||||");
            }
        }
        return -1;
    }

    bool m_silent;
    // Loaded once and not changed after, because m_instance points into it; adding an instance
    // could move the others and leave that pointer dangling.
    std::vector<sim::Instance> m_instances;
    const sim::Instance *m_instance = nullptr;
    // Set while m_instance is null, so sql() has to check it first to answer ORA-01034 and not
    // SP2-0640.
    bool m_idle = false;
    bool m_define = true;
    char m_defineChar = '&';
    bool m_verify = true;
    bool m_exitOnSqlError = false;
    int m_sqlErrorStatus = 0;
    std::map<std::string, std::string> m_variables;
    std::map<std::string, std::string> m_newValues; // column alias, variable it sets
};

// Writes the process id, then the arguments without the program's name, then the environment, a
// line apiece with its kind in front.
void recordStart(int argc, char **argv)
{
    std::vector<std::string> lines{"pid " + std::to_string(processId())};
    for (int i = 1; i < argc; ++i)
        lines.push_back(std::string("arg ") + argv[i]);
#ifdef _WIN32
    for (char **e = _environ; e && *e; ++e)
#else
    for (char **e = environ; e && *e; ++e)
#endif
        lines.push_back(std::string("env ") + *e);
    record(lines);
}

} // namespace

int main(int argc, char **argv)
{
    // Comes before the arguments are checked, so a start that is refused below is recorded too.
    recordStart(argc, argv);
    bool silent = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = sim::upper(argv[i]);
        if (arg == "-S" || arg == "-SILENT") {
            silent = true;
        } else if (arg == "-V" || arg == "-VERSION") {
            // Answered at once, before ORACLE_HOME is needed or the input is read.
            say("");
            say("SQL*Plus: Release 19.0.0.0.0 - Production");
            say("Version 19.21.0.0.0");
            say("");
            return 0;
        } else if (arg != "-L" && arg != "-LOGON" && arg != "/NOLOG") {
            say("SP2-0306: Invalid option.");
            say("Usage 1: sqlplus -H | -V");
            return 1;
        }
    }
    const char *home = std::getenv("ORACLE_HOME");
    // The home must be set here, so the fallback in sim::oracleHome() does not come into play for
    // this program.
    if (!home || !*home) {
        say("Error 6 initializing SQL*Plus");
        say("SP2-0667: Message file sp1<lang>.msb not found");
        say("SP2-0750: You may need to set ORACLE_HOME to your Oracle software directory");
        return 1;
    }
    std::string line;
    // Reads to the end of the input before the first line is run, so a caller has to close its end
    // of the pipe to get an answer.
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        g_input.push_back(line);
    }
    return Session(silent).run();
}
