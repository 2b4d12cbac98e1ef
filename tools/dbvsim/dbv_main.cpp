// Stand-in for the DBVERIFY command-line utility. It verifies synthetic
// datafiles (see page_format.h), refuses a block size other than the one
// their block 0 names, and can misbehave on demand, driven by an
// optional "<datafile>.dbvsim" file, so that the front end's process handling
// can be exercised without a database installation.
//
// A file whose name starts with '+' is in ASM: as the utility does, the
// stand-in then needs USERID ("/@ALIAS" for a wallet alias, or
// "user/password[@ALIAS]") and logs in with it to an instance of the
// description file of its Oracle home (see ../sqlplussim/instances.h), which
// maps the instance's ASM names to local files ("asm=<name>|<path>"). The
// local file is verified, its misbehaviour file beside it; output names the
// ASM name.

#include "../sqlplussim/instances.h"
#include "page_format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReadChunk = 1u << 20;
constexpr std::size_t kWriteChunk = 64u * 1024;
constexpr std::uint64_t kMaxBlockSize = 64u << 20;
constexpr std::uint32_t kFileNumber = 1;
#ifdef _WIN32
constexpr const char *kSleepChildArg = "--dbvsim-sleeping-child";
#endif

std::string trim(const std::string &s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

std::string lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string upper(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::optional<std::uint64_t> parseNumber(const std::string &text)
{
    const std::string t = trim(text);
    std::uint64_t value = 0;
    const auto res = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || res.ec != std::errc() || res.ptr != t.data() + t.size())
        return std::nullopt;
    return value;
}

// Splits "key=value" into a lower-cased key and a trimmed value.
bool splitAssignment(const std::string &text, std::string &key, std::string &value)
{
    const auto eq = text.find('=');
    if (eq == std::string::npos)
        return false;
    key = lower(trim(text.substr(0, eq)));
    value = trim(text.substr(eq + 1));
    return !key.empty();
}

// Reads "key=value" lines; accepts LF and CR LF, skips blanks and '#' comments.
bool readAssignments(const fs::path &path, std::vector<std::string> &lines)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        const std::string t = trim(line);
        if (!t.empty() && t[0] != '#')
            lines.push_back(t);
    }
    return true;
}

// Reads a parameter file as the utility does: parameters separated by blanks
// or line ends, any number on a line. A part between double (or single)
// quotes is read whole, blanks, '=' and '#' included, without its quotes;
// outside quotes '#' begins a comment that runs to the end of the line. A
// quote left open is returned as a parameter of its own, which is illegal.
bool readParameters(const fs::path &path, std::vector<std::string> &parameters)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string current;
    bool inParameter = false;
    char quote = 0;
    const auto end = [&] {
        if (inParameter)
            parameters.push_back(current);
        current.clear();
        inParameter = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            else
                current += c;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            inParameter = true;
        } else if (c == '#') {
            end();
            while (i + 1 < text.size() && text[i + 1] != '\n')
                ++i;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            end();
        } else {
            current += c;
            inParameter = true;
        }
    }
    if (quote != 0)
        current.insert(current.begin(), quote);
    end();
    return true;
}

// --- Misbehaviour switches -------------------------------------------------

struct Behaviour
{
    std::uint64_t delayMsPerPage = 0;
    std::vector<std::string> extraOutput;
    std::uint64_t extraChars = 0;
    std::uint64_t nulBytes = 0;
    bool stderrOnly = false;
    std::uint64_t floodDots = 0;
    bool noDots = false;
    std::optional<std::uint64_t> crashAfter;
    std::optional<std::uint64_t> crashAtPage; // a page number: only a run over it crashes
    std::optional<std::uint64_t> hangAfter;
    std::uint64_t checksumPasses = 0;         // CPU work per page, as a block checksum costs
    bool spawnChild = false;
    int exitCode = 0;
    bool noOutput = false;
    std::string record;  // a file that gets one line per check started
    std::string waitFor; // a file whose appearance lets the check end
    // Good pages that read corrupt the first time a check reads them, as a
    // block being written can; <datafile>.dbvsim-seen keeps those read.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> transientPages;
};

// "17,500-502": pages and ranges of them.
std::vector<std::pair<std::uint64_t, std::uint64_t>> parsePageList(const std::string &text)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t comma = std::min(text.find(',', from), text.size());
        const std::string part = text.substr(from, comma - from);
        const std::size_t dash = part.find('-');
        const auto first = parseNumber(part.substr(0, dash));
        const auto last = dash == std::string::npos ? first : parseNumber(part.substr(dash + 1));
        if (first && last && *first <= *last)
            ranges.emplace_back(*first, *last);
        from = comma + 1;
    }
    return ranges;
}

Behaviour loadBehaviour(const std::string &datafile)
{
    Behaviour b;
    std::vector<std::string> lines;
    if (datafile.empty() || !readAssignments(fs::u8path(datafile + ".dbvsim"), lines))
        return b;
    for (const std::string &line : lines) {
        std::string key, value;
        if (!splitAssignment(line, key, value))
            continue;
        // extra_output keeps its text verbatim apart from the line ending.
        if (key == "extra_output") {
            b.extraOutput.push_back(line.substr(line.find('=') + 1));
            continue;
        }
        if (key == "record" || key == "wait_for") {
            (key == "record" ? b.record : b.waitFor) = value;
            continue;
        }
        if (key == "transient_pages") {
            b.transientPages = parsePageList(value);
            continue;
        }
        const auto n = parseNumber(value);
        if (!n)
            continue;
        if (key == "delay_ms_per_page")
            b.delayMsPerPage = *n;
        else if (key == "extra_chars")
            b.extraChars = *n;
        else if (key == "nul_bytes")
            b.nulBytes = *n;
        else if (key == "stderr_only")
            b.stderrOnly = *n != 0;
        else if (key == "flood_dots")
            b.floodDots = *n;
        else if (key == "no_dots")
            b.noDots = *n != 0;
        else if (key == "crash_after")
            b.crashAfter = *n;
        else if (key == "crash_at_page")
            b.crashAtPage = *n;
        else if (key == "checksum_passes")
            b.checksumPasses = *n;
        else if (key == "hang_after")
            b.hangAfter = *n;
        else if (key == "spawn_child")
            b.spawnChild = *n != 0;
        else if (key == "exit_code")
            b.exitCode = static_cast<int>(*n);
        else if (key == "no_output")
            b.noOutput = *n != 0;
    }
    return b;
}

// --- Output ----------------------------------------------------------------

class Output
{
public:
    explicit Output(std::FILE *f) : m_f(f) {}

    void write(const char *data, std::size_t size)
    {
        std::fwrite(data, 1, size, m_f);
        if (size > 0)
            m_midLine = data[size - 1] != '\n';
    }
    void write(const std::string &s) { write(s.data(), s.size()); }
    void line(const std::string &s) { write(s + "\n"); }
    void flush() { std::fflush(m_f); }

    // Messages never share a line with progress dots.
    void message(const std::string &s)
    {
        if (m_midLine)
            write("\n", 1);
        line(s);
        flush();
    }

    void repeat(char c, std::uint64_t count)
    {
        const std::string chunk(kWriteChunk, c);
        while (count > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, kWriteChunk));
            write(chunk.data(), n);
            count -= n;
        }
        flush();
    }

    void letters(std::uint64_t count)
    {
        std::string buf;
        buf.reserve(kWriteChunk + 2);
        for (std::uint64_t i = 0; i < count; ++i) {
            buf += static_cast<char>('a' + i % 10);
            if ((i + 1) % 64 == 0 || i + 1 == count)
                buf += '\n';
            if (buf.size() >= kWriteChunk) {
                write(buf);
                buf.clear();
            }
        }
        write(buf);
        flush();
    }

private:
    std::FILE *m_f;
    bool m_midLine = false;
};

std::string timestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &now);
#else
    localtime_r(&now, &tm);
#endif
    char buf[64];
    std::strftime(buf, sizeof buf, "%a %b %d %H:%M:%S %Y", &tm);
    return buf;
}

[[noreturn]] void crash(Output &out)
{
    // Whatever was already reported stays visible; the summary never comes.
    out.flush();
#ifdef _WIN32
    // An access-violation status is what the parent sees from a real crash,
    // without the error-reporting dialog abort() may raise.
    TerminateProcess(GetCurrentProcess(), 0xC0000005u);
#endif
    std::abort();
}

// Reads every byte of a page passes times, so that checking costs processor
// time in proportion to the data, as the real utility's block checks do.
void checksum(const unsigned char *page, std::size_t size, std::uint64_t passes)
{
    static volatile std::uint32_t sink = 0;
    std::uint32_t sum = 0;
    for (std::uint64_t pass = 0; pass < passes; ++pass) {
        for (std::size_t i = 0; i < size; ++i)
            sum = sum * 31 + page[i];
    }
    sink = sink ^ sum;
}

[[noreturn]] void hang(Output &out)
{
    out.flush();
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

// Starts a long-sleeping child that inherits stdout/stderr, so a reader sees
// end-of-file only once the child is gone too. Returns its pid, or 0.
long spawnSleepingChild()
{
    std::fflush(nullptr);  // the child must not replay buffered output
#ifdef _WIN32
    char exe[MAX_PATH];
    if (GetModuleFileNameA(nullptr, exe, MAX_PATH) == 0)
        return 0;
    std::string cmd = std::string("\"") + exe + "\" " + kSleepChildArg;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(exe, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        return 0;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<long>(pi.dwProcessId);
#else
    const pid_t pid = fork();
    if (pid == 0) {
        std::this_thread::sleep_for(std::chrono::seconds(600));
        _exit(0);
    }
    return pid > 0 ? static_cast<long>(pid) : 0;
#endif
}

// --- Command line ----------------------------------------------------------

struct Settings
{
    std::string file;
    std::uint64_t blockSize = dbvsim::kDefaultBlockSize;
    std::uint64_t feedback = 0;
    std::optional<std::uint64_t> start;
    std::optional<std::uint64_t> end;
    std::optional<std::string> userid;
};

struct ParseResult
{
    Settings settings;
    std::string illegalArgument;  // set: reject before anything else is printed
    std::string error;            // set: fatal, reported after the banner
};

ParseResult parseCommandLine(int argc, char **argv)
{
    ParseResult r;
    std::map<std::string, std::string> args;
    std::string parfile;
    for (int i = 1; i < argc; ++i) {
        std::string key, value;
        if (!splitAssignment(argv[i], key, value)) {
            r.illegalArgument = argv[i];
            return r;
        }
        if (key == "parfile")
            parfile = value;
        else
            args[key] = value;
    }

    std::map<std::string, std::string> values;
    if (!parfile.empty()) {
        std::vector<std::string> parameters;
        if (!readParameters(fs::u8path(parfile), parameters)) {
            r.error = "DBV-00101: Specified PARFILE (" + parfile + ") not accessible";
            return r;
        }
        for (const std::string &parameter : parameters) {
            // A quoted value keeps its blanks at either end.
            const auto eq = parameter.find('=');
            if (eq == std::string::npos || eq == 0) {
                r.illegalArgument = parameter;
                return r;
            }
            values[lower(parameter.substr(0, eq))] = parameter.substr(eq + 1);
        }
    }
    for (const auto &kv : args)
        values[kv.first] = kv.second;

    for (const auto &[key, value] : values) {
        if (key == "file") {
            r.settings.file = value;
            continue;
        }
        if (key == "logfile")
            continue;
        if (key == "userid") {
            r.settings.userid = value;
            continue;
        }
        if (key != "start" && key != "end" && key != "blocksize" && key != "feedback") {
            r.illegalArgument = key;
            return r;
        }
        const auto n = parseNumber(value);
        const bool positive = n && *n > 0;
        if (!n || (key != "feedback" && !positive) || (key == "blocksize" && *n > kMaxBlockSize)) {
            if (r.error.empty())
                r.error = "DBV-00107: Illegal value (" + value + ") for parameter " + upper(key);
            continue;
        }
        if (key == "start")
            r.settings.start = *n;
        else if (key == "end")
            r.settings.end = *n;
        else if (key == "blocksize")
            r.settings.blockSize = *n;
        else
            r.settings.feedback = *n;
    }
    return r;
}

// --- Language ---------------------------------------------------------------

// The real utility speaks the language of NLS_LANG (LANGUAGE_TERRITORY.CHARSET).
// The stand-in knows English and, written in UTF-8, Simplified Chinese.
struct Texts
{
    const char *starting;
    const char *complete;
    const char *page;         // followed by the page number
    const char *markedCorrupt; // after the page number
    const char *summary[12];   // the labels of the summary, in order
};

constexpr Texts kEnglish = {
    "DBVERIFY - Verification starting : FILE = ",
    "DBVERIFY - Verification complete",
    "Page ",
    " is marked corrupt",
    {"Total Pages Examined", "Total Pages Processed (Data)", "Total Pages Failing   (Data)",
     "Total Pages Processed (Index)", "Total Pages Failing   (Index)", "Total Pages Processed (Other)",
     "Total Pages Processed (Seg)", "Total Pages Failing   (Seg)", "Total Pages Empty", "Total Pages Marked Corrupt",
     "Total Pages Influx", "Highest block SCN"},
};

constexpr Texts kSimplifiedChinese = {
    // DBVERIFY - 开始验证 : FILE =
    "DBVERIFY - \xe5\xbc\x80\xe5\xa7\x8b\xe9\xaa\x8c\xe8\xaf\x81 : FILE = ",
    // DBVERIFY - 验证完成
    "DBVERIFY - \xe9\xaa\x8c\xe8\xaf\x81\xe5\xae\x8c\xe6\x88\x90",
    // 页
    "\xe9\xa1\xb5 ",
    // 标记为损坏
    " \xe6\xa0\x87\xe8\xae\xb0\xe4\xb8\xba\xe6\x8d\x9f\xe5\x9d\x8f",
    {
        // 检查的页总数
        "\xe6\xa3\x80\xe6\x9f\xa5\xe7\x9a\x84\xe9\xa1\xb5\xe6\x80\xbb\xe6\x95\xb0",
        // 处理的页总数 (数据)
        "\xe5\xa4\x84\xe7\x90\x86\xe7\x9a\x84\xe9\xa1\xb5\xe6\x80\xbb\xe6\x95\xb0 (\xe6\x95\xb0\xe6\x8d\xae)",
        // 失败的页总数 (数据)
        "\xe5\xa4\xb1\xe8\xb4\xa5\xe7\x9a\x84\xe9\xa1\xb5\xe6\x80\xbb\xe6\x95\xb0 (\xe6\x95\xb0\xe6\x8d\xae)",
        // 处理的页总数 (索引)
        "\xe5\xa4\x84\xe7\x90\x86\xe7\x9a\x84\xe9\xa1\xb5\xe6\x80\xbb\xe6\x95\xb0 (\xe7\xb4\xa2\xe5\xbc\x95)",
        // 失败的页总数 (索引)
        "\xe5\xa4\xb1\xe8\xb4\xa5\xe7\x9a\x84\xe9\xa1\xb5\xe6\x80\xbb\xe6\x95\xb0 (\xe7\xb4\xa2\xe5\xbc\x95)",
        // 处理的页总数 (其它)
        "\xe5\xa4\x84\xe7\x90\x86\xe7\x9a\x84\xe9\xa1\xb5\xe6\x80\xbb\xe6\x95\xb0 (\xe5\x85\xb6\xe5\xae\x83)",
        // 处理的总页数 (段)
        "\xe5\xa4\x84\xe7\x90\x86\xe7\x9a\x84\xe6\x80\xbb\xe9\xa1\xb5\xe6\x95\xb0 (\xe6\xae\xb5)",
        // 失败的总页数 (段)
        "\xe5\xa4\xb1\xe8\xb4\xa5\xe7\x9a\x84\xe6\x80\xbb\xe9\xa1\xb5\xe6\x95\xb0 (\xe6\xae\xb5)",
        // 空的页总数
        "\xe7\xa9\xba\xe7\x9a\x84\xe9\xa1\xb5\xe6\x80\xbb\xe6\x95\xb0",
        // 标记为损坏的总页数
        "\xe6\xa0\x87\xe8\xae\xb0\xe4\xb8\xba\xe6\x8d\x9f\xe5\x9d\x8f\xe7\x9a\x84\xe6\x80\xbb\xe9\xa1\xb5\xe6\x95\xb0",
        // 流入的页总数
        "\xe6\xb5\x81\xe5\x85\xa5\xe7\x9a\x84\xe9\xa1\xb5\xe6\x80\xbb\xe6\x95\xb0",
        // 最高块 SCN
        "\xe6\x9c\x80\xe9\xab\x98\xe5\x9d\x97 SCN",
    },
};

const Texts &textsOf(const char *nlsLang)
{
    const std::string value = nlsLang ? nlsLang : "";
    const std::string language = upper(trim(value.substr(0, value.find_first_of("_."))));
    return language == "SIMPLIFIED CHINESE" ? kSimplifiedChinese : kEnglish;
}

void printSummary(Output &out, const Texts &texts, std::uint64_t examined, std::uint64_t data, std::uint64_t empty,
                  std::uint64_t corrupt, std::uint64_t highestScn)
{
    const std::uint64_t counts[11] = {examined, data, 0, 0, 0, 0, 0, 0, empty, corrupt, 0};
    for (int i = 0; i < 11; ++i) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "%-29s: %llu", texts.summary[i], static_cast<unsigned long long>(counts[i]));
        out.line(buf);
    }
    char scn[160];
    std::snprintf(scn, sizeof scn, "%-29s: %llu (0.%llu)", texts.summary[11],
                  static_cast<unsigned long long>(highestScn),
                  static_cast<unsigned long long>(highestScn));
    out.line(scn);
}

// A file in ASM: the local file the instance keeps it in, or the lines that
// say why it cannot be read.
struct AsmFile {
    std::string path;
    std::vector<std::string> error;
};

AsmFile resolveAsmFile(const std::string &file, const std::optional<std::string> &userid)
{
    if (!userid)
        return {{}, {"DBV-00008: USERID must be specified for OSM files"}};
    const auto slash = userid->find('/');
    if (slash == std::string::npos)
        return {{}, {"DBV-00112: USERID incorrectly specified"}};
    const std::vector<sim::Instance> instances = sim::loadInstances(sim::oracleHome());
    const std::string user = userid->substr(0, slash);
    std::string password = userid->substr(slash + 1);
    std::string alias;
    // A password may hold '@' itself: the alias is what follows the last
    // one, when it names an instance.
    const auto at = password.rfind('@');
    if (at != std::string::npos && (user.empty() || sim::byAlias(instances, password.substr(at + 1)))) {
        alias = password.substr(at + 1);
        password.erase(at);
    }
    if (user.empty() && !password.empty())
        return {{}, {"DBV-00112: USERID incorrectly specified"}};
    const sim::Logon logon = sim::logOn(instances, user, password, alias, user.empty() || sim::sameName(user, "SYS"));
    if (!logon.error.empty())
        return {{}, logon.error};
    if (logon.idle)
        return {{}, sim::notAvailableLines(false)};
    for (const auto &[name, path] : logon.instance->asmFiles) {
        if (sim::sameName(name, file))
            return {path, {}};
    }
    return {{}, {"DBV-00100: Specified FILE (" + file + ") not accessible"}};
}

int fatal(Output &out, const std::string &message)
{
    out.line(message);
    out.flush();
    return 1;
}

int run(int argc, char **argv)
{
    static char stdoutBuffer[kWriteChunk];
    std::setvbuf(stdout, stdoutBuffer, _IOFBF, sizeof stdoutBuffer);

    const ParseResult parsed = parseCommandLine(argc, argv);
    if (!parsed.illegalArgument.empty()) {
        std::printf("DBV-00001: Illegal command line argument %s\n", parsed.illegalArgument.c_str());
        return 1;
    }
    const Settings &s = parsed.settings;
    const bool inAsm = !s.file.empty() && s.file[0] == '+';
    const AsmFile asmFile = inAsm ? resolveAsmFile(s.file, s.userid) : AsmFile{};
    const std::string localFile = inAsm ? asmFile.path : s.file;

    const Behaviour b = loadBehaviour(localFile);
    // Tests tell from this whether a check was started at all.
    if (!b.record.empty()) {
        std::ofstream record(fs::u8path(b.record), std::ios::app);
        record << s.file << '\n';
    }
    if (b.noOutput)
        return b.exitCode;
    if (b.stderrOnly) {
        static char stderrBuffer[kWriteChunk];
        std::setvbuf(stderr, stderrBuffer, _IOFBF, sizeof stderrBuffer);
    }
    Output out(b.stderrOnly ? stderr : stdout);

    const long childPid = b.spawnChild ? spawnSleepingChild() : 0;

    out.line("");
    out.line("DBVERIFY: Release 8.1.7.0.0 - Production on " + timestamp());
    out.line("");
    out.line("Synthetic DBVERIFY stand-in for tests and demos.");
    out.line("");
    if (b.spawnChild)
        out.line("child pid " + std::to_string(childPid));
    for (const std::string &text : b.extraOutput)
        out.line(text);
    if (b.extraChars > 0)
        out.letters(b.extraChars);
    if (b.nulBytes > 0)
        out.repeat('\0', b.nulBytes);
    out.flush();

    if (!parsed.error.empty())
        return fatal(out, parsed.error);
    if (!asmFile.error.empty()) {
        for (std::size_t i = 0; i + 1 < asmFile.error.size(); ++i)
            out.line(asmFile.error[i]);
        return fatal(out, asmFile.error.back());
    }

    const std::string notAccessible = "DBV-00100: Specified FILE (" + s.file + ") not accessible";
    const fs::path path = fs::u8path(localFile);
    std::error_code ec;
    if (s.file.empty() || !fs::is_regular_file(path, ec))
        return fatal(out, notAccessible);
    const std::uint64_t fileSize = fs::file_size(path, ec);
    std::ifstream in(path, std::ios::binary);
    if (ec || !in)
        return fatal(out, notAccessible);

    const std::uint64_t bs = s.blockSize;
    if (fileSize == 0)
        return fatal(out, "DBV-00104: Specified FILE (" + s.file + ") contains no blocks");
    // Block 0 names the file's block size and length, as Oracle's does; a file
    // without one is taken at the block size given, to its last whole block.
    std::uint64_t pages = fileSize / bs > 0 ? fileSize / bs - 1 : 0;
    unsigned char block0[dbvsim::kHeaderBytes] = {};
    in.read(reinterpret_cast<char *>(block0), sizeof block0);
    dbvsim::FileHeader header;
    if (dbvsim::readHeader(block0, static_cast<std::size_t>(in.gcount()), header)) {
        if (header.blockSize != bs)
            return fatal(out, "DBV-00103: Specified BLOCKSIZE (" + std::to_string(bs) + ") differs from actual ("
                                  + std::to_string(header.blockSize) + ")");
        pages = header.blockCount;
    }
    in.clear();
    if (pages == 0)
        return fatal(out, "DBV-00104: Specified FILE (" + s.file + ") contains no blocks");
    const std::uint64_t first = s.start.value_or(1);
    const std::uint64_t last = s.end.value_or(pages);
    for (const auto &[name, value] : {std::pair{"START", first}, std::pair{"END", last}}) {
        if (value > pages)
            return fatal(out, std::string("DBV-00105: Specified ") + name + " (" + std::to_string(value)
                                  + ") is beyond the end of FILE (" + s.file + ", "
                                  + std::to_string(pages) + " blocks)");
    }
    if (first > last)
        return fatal(out, "DBV-00106: Specified START (" + std::to_string(first)
                              + ") is greater than END (" + std::to_string(last) + ")");

    const Texts &texts = textsOf(std::getenv("NLS_LANG"));
    out.line(texts.starting + s.file);
    out.flush();
    if (b.floodDots > 0)
        out.repeat('.', b.floodDots);

    const bool dots = s.feedback > 0 && !b.noDots;
    std::uint64_t checked = 0, data = 0, empty = 0, corrupt = 0, highestScn = 0;
    const auto misbehave = [&] {
        if (b.crashAfter && checked == *b.crashAfter)
            crash(out);
        if (b.hangAfter && checked == *b.hangAfter)
            hang(out);
    };
    misbehave();

    // The transient pages a check read before read good now.
    const fs::path seenPath = fs::u8path(s.file + ".dbvsim-seen");
    std::vector<std::uint64_t> seen;
    if (!b.transientPages.empty()) {
        std::ifstream seenFile(seenPath);
        for (std::uint64_t p; seenFile >> p;)
            seen.push_back(p);
    }
    const auto readsCorruptOnce = [&](std::uint64_t p) {
        for (const auto &[low, high] : b.transientPages) {
            if (p >= low && p <= high) {
                if (std::find(seen.begin(), seen.end(), p) != seen.end())
                    return false;
                seen.push_back(p);
                std::ofstream(seenPath, std::ios::app) << p << '\n';
                return true;
            }
        }
        return false;
    };

    in.seekg(static_cast<std::streamoff>(first * bs));
    const std::uint64_t chunkPages = std::max<std::uint64_t>(1, kReadChunk / bs);
    std::vector<unsigned char> buffer(static_cast<std::size_t>(chunkPages * bs));
    std::uint64_t page = first;
    while (page <= last) {
        const std::uint64_t n = std::min(chunkPages, last - page + 1);
        const auto bytes = static_cast<std::streamsize>(n * bs);
        if (!in.read(reinterpret_cast<char *>(buffer.data()), bytes) || in.gcount() != bytes)
            return fatal(out, "DBV-00102: File I/O error on FILE (" + s.file
                                  + ") during verification read operation");
        for (std::uint64_t i = 0; i < n; ++i, ++page) {
            const unsigned char *p = buffer.data() + i * bs;
            dbvsim::PageKind kind = dbvsim::classifyPage(p, static_cast<std::size_t>(bs), page);
            if (kind == dbvsim::PageKind::Good && !b.transientPages.empty() && readsCorruptOnce(page))
                kind = dbvsim::PageKind::Corrupt;
            switch (kind) {
            case dbvsim::PageKind::Good:
                ++data;
                highestScn = std::max<std::uint64_t>(highestScn, dbvsim::pageScn(p));
                break;
            case dbvsim::PageKind::Empty:
                ++empty;
                break;
            case dbvsim::PageKind::Corrupt: {
                ++corrupt;
                const std::uint32_t dba = kFileNumber << 22 | static_cast<std::uint32_t>(page & 0x3FFFFF);
                char buf[128];
                std::snprintf(buf, sizeof buf, "Corrupt block relative dba: 0x%08x (file %u, block %llu)",
                              static_cast<unsigned>(dba), static_cast<unsigned>(kFileNumber),
                              static_cast<unsigned long long>(page));
                // The address line stays English in every language.
                out.message(texts.page + std::to_string(page) + texts.markedCorrupt + "\n" + buf);
                break;
            }
            }
            if (b.checksumPasses > 0)
                checksum(p, static_cast<std::size_t>(bs), b.checksumPasses);
            ++checked;
            if (dots && checked % s.feedback == 0)
                out.write(".", 1);
            if (b.delayMsPerPage > 0) {
                out.flush();
                std::this_thread::sleep_for(std::chrono::milliseconds(b.delayMsPerPage));
            }
            misbehave();
            if (b.crashAtPage && page == *b.crashAtPage)
                crash(out);
        }
        out.flush();
    }

    // Holds the end of the check until a test has set the scene for it.
    if (!b.waitFor.empty()) {
        out.flush();
        std::error_code missing;
        while (!fs::exists(fs::u8path(b.waitFor), missing))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    out.write(std::string("\n\n") + texts.complete + "\n\n");
    printSummary(out, texts, checked, data, empty, corrupt, highestScn);
    out.flush();
    return b.exitCode;
}

} // namespace

int main(int argc, char **argv)
{
#ifdef _WIN32
    if (argc == 2 && std::string(argv[1]) == kSleepChildArg) {
        std::this_thread::sleep_for(std::chrono::seconds(600));
        return 0;
    }
#endif
    return run(argc, argv);
}
