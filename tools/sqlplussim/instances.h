// The instances the stand-ins for sqlplus and dbv answer for, described in
// one file of the Oracle home they run in: <ORACLE_HOME>/instances.sim, the
// home being ORACLE_HOME of the environment, else the folder above the
// stand-in's own bin folder.
//
// A section per instance, named by its SID, with key=value lines ('#' begins
// a comment line, blank lines are skipped):
//
//   [ORCL]
//   name=ORCL              V$DATABASE.NAME (default: the SID)
//   dbid=1692376488
//   version=19.21.0.0.0    VERSION_FULL; from 18c on VERSION is "19.0.0.0.0"
//   role=PRIMARY           DATABASE_ROLE
//   open_mode=READ WRITE   OPEN_MODE (MOUNTED for a standby)
//   state=up               down: an idle instance; hang: connects and never answers
//   alias=ORCL             a TNS alias that reaches it; one line each
//   listener=up            down: every alias of it answers ORA-12541
//   os_sysdba=yes          no: "/ AS SYSDBA" is refused with ORA-01031
//   user=scott/tiger       a user and its password; one line each
//   wallet=ORCL            the wallet holds a credential for this alias
//   wallet_open=yes        no: the wallet cannot be opened (ORA-28759)
//   noise=1                banners, SP2- warnings and blank lines around the rows
//   file=<file#>|<block size>|<bytes>|<tablespace>|<container>|<name>
//                          a datafile, as V$DATAFILE lists it; the name last
//   asm=<ASM name>|<path>  where dbv finds a file the instance keeps in ASM
//
// What an open database answers about its blocks (DBA_EXTENTS,
// DBA_SEGMENTS' headers, DBA_FREE_SPACE; a mounted one refuses with
// ORA-01219):
//   extent=<file#>|<block>|<blocks>|<owner>|<segment>|<type>|<partition>
//   segment=<file#>|<header block>|<owner>|<segment>|<type>|<partition>
//   free=<file#>|<block>|<blocks>
//   block_lookup=hang      the lookup of blocks never answers
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#elif defined(__linux__)
#include <unistd.h>
#endif

namespace sim {

struct Datafile {
    std::string number;
    std::string blockSize;
    std::string bytes;
    std::string tablespace;
    std::string container;
    std::string name;
};

struct User {
    std::string name;
    std::string password;
};

struct Instance {
    std::string sid;
    std::string name;
    std::string dbid = "1";
    std::string version = "19.21.0.0.0";
    std::string role = "PRIMARY";
    std::string openMode = "READ WRITE";
    std::string state = "up";
    bool listenerUp = true;
    bool osSysdba = true;
    bool walletOpens = true;
    bool noise = false;
    std::vector<std::string> aliases;
    std::vector<std::string> wallet;
    std::vector<User> users;
    std::vector<Datafile> files;
    std::vector<std::pair<std::string, std::string>> asmFiles; // ASM name, local path
    std::vector<std::string> extents, segments, freeSpace;
    std::string blockLookup; // hang: the lookup of blocks never answers

    int majorVersion() const { return std::atoi(version.c_str()); }
};

inline std::string trim(const std::string &s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

inline std::string upper(std::string s)
{
    for (char &c : s)
        c = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    return s;
}

inline bool sameName(const std::string &a, const std::string &b)
{
    return upper(a) == upper(b);
}

// Splits at '|' into count fields, the last taking the rest.
inline std::vector<std::string> fields(const std::string &text, std::size_t count)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    while (result.size() + 1 < count) {
        const std::size_t bar = text.find('|', start);
        if (bar == std::string::npos)
            break;
        result.push_back(text.substr(start, bar - start));
        start = bar + 1;
    }
    result.push_back(text.substr(start));
    return result;
}

// The stand-in's own Oracle home: the folder above the folder it runs from.
inline std::filesystem::path ownHome()
{
#ifdef _WIN32
    wchar_t exe[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    if (n == 0 || n == MAX_PATH)
        return {};
    return std::filesystem::path(exe).parent_path().parent_path();
#elif defined(__linux__)
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path().parent_path();
#else
    return {};
#endif
}

inline std::filesystem::path oracleHome()
{
    const char *home = std::getenv("ORACLE_HOME");
    return home && *home ? std::filesystem::u8path(home) : ownHome();
}

inline std::vector<Instance> loadInstances(const std::filesystem::path &home)
{
    std::vector<Instance> instances;
    std::ifstream in(home / "instances.sim", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#')
            continue;
        if (t.front() == '[' && t.back() == ']') {
            Instance instance;
            instance.sid = trim(t.substr(1, t.size() - 2));
            instance.name = instance.sid;
            instances.push_back(instance);
            continue;
        }
        const auto eq = t.find('=');
        if (eq == std::string::npos || instances.empty())
            continue;
        Instance &i = instances.back();
        const std::string key = trim(t.substr(0, eq));
        const std::string value = trim(t.substr(eq + 1));
        if (key == "name")
            i.name = value;
        else if (key == "dbid")
            i.dbid = value;
        else if (key == "version")
            i.version = value;
        else if (key == "role")
            i.role = value;
        else if (key == "open_mode")
            i.openMode = value;
        else if (key == "state")
            i.state = value;
        else if (key == "alias")
            i.aliases.push_back(value);
        else if (key == "listener")
            i.listenerUp = value != "down";
        else if (key == "os_sysdba")
            i.osSysdba = value != "no";
        else if (key == "wallet")
            i.wallet.push_back(value);
        else if (key == "wallet_open")
            i.walletOpens = value != "no";
        else if (key == "noise")
            i.noise = value == "1" || value == "yes";
        else if (key == "user") {
            const auto slash = value.find('/');
            if (slash != std::string::npos)
                i.users.push_back(User{value.substr(0, slash), value.substr(slash + 1)});
        } else if (key == "file") {
            const auto f = fields(value, 6);
            if (f.size() == 6)
                i.files.push_back(Datafile{f[0], f[1], f[2], f[3], f[4], f[5]});
        } else if (key == "asm") {
            const auto f = fields(value, 2);
            if (f.size() == 2)
                i.asmFiles.emplace_back(f[0], f[1]);
        } else if (key == "extent")
            i.extents.push_back(value);
        else if (key == "segment")
            i.segments.push_back(value);
        else if (key == "free")
            i.freeSpace.push_back(value);
        else if (key == "block_lookup")
            i.blockLookup = value;
    }
    return instances;
}

inline const Instance *bySid(const std::vector<Instance> &instances, const std::string &sid)
{
    for (const Instance &i : instances) {
        if (i.sid == sid)
            return &i;
    }
    return nullptr;
}

inline const Instance *byAlias(const std::vector<Instance> &instances, const std::string &alias)
{
    for (const Instance &i : instances) {
        for (const std::string &a : i.aliases) {
            if (sameName(a, alias))
                return &i;
        }
    }
    return nullptr;
}

inline bool hasWalletEntry(const Instance &instance, const std::string &alias)
{
    for (const std::string &a : instance.wallet) {
        if (sameName(a, alias))
            return true;
    }
    return false;
}

inline bool passwordMatches(const Instance &instance, const std::string &user, const std::string &password)
{
    for (const User &u : instance.users) {
        if (sameName(u.name, user) && u.password == password)
            return true;
    }
    return false;
}

// What a login to an instance comes to; the lines are Oracle's own.
struct Logon {
    const Instance *instance = nullptr;
    bool idle = false;              // logged in to an instance that is not running
    std::vector<std::string> error; // refused, with these lines
};

inline Logon refused(std::vector<std::string> lines)
{
    Logon logon;
    logon.error = std::move(lines);
    return logon;
}

inline std::vector<std::string> notAvailableLines(bool remote)
{
    std::vector<std::string> lines{"ORA-01034: ORACLE not available"};
    if (remote) {
        lines.push_back("ORA-27101: shared memory realm does not exist");
        lines.push_back("Linux-x86_64 Error: 2: No such file or directory");
        lines.push_back("Additional information: 4376");
        lines.push_back("Additional information: -1160733974");
    }
    lines.push_back("Process ID: 0");
    lines.push_back("Session ID: 0 Serial number: 0");
    return lines;
}

// A login: user empty for "/" (OS authentication, or the wallet with an
// alias), alias empty for the local instance of ORACLE_SID.
inline Logon logOn(const std::vector<Instance> &instances, const std::string &user, const std::string &password,
                   const std::string &alias, bool sysdba)
{
    const Instance *instance = nullptr;
    if (!alias.empty()) {
        instance = byAlias(instances, alias);
        if (!instance)
            return refused({"ORA-12154: TNS:could not resolve the connect identifier specified"});
        if (!instance->listenerUp)
            return refused({"ORA-12541: TNS:no listener"});
        if (user.empty()) {
            if (!instance->walletOpens)
                return refused({"ORA-28759: failure to open file"});
            if (!hasWalletEntry(*instance, alias))
                return refused({"ORA-01017: invalid username/password; logon denied"});
        }
        if (instance->state == "down")
            return refused(notAvailableLines(true));
    } else {
        const char *sid = std::getenv("ORACLE_SID");
        if (!sid || !*sid)
            return refused({"ORA-12162: TNS:net service name is incorrectly specified"});
        instance = bySid(instances, sid);
        // A SYSDBA login reaches the SID's instance even when it is down.
        if (!instance || instance->state == "down") {
            if (!sysdba)
                return refused(notAvailableLines(false));
            Logon logon;
            logon.idle = true;
            return logon;
        }
    }
    if (!user.empty()) {
        if (!passwordMatches(*instance, user, password))
            return refused({"ORA-01017: invalid username/password; logon denied"});
        if (sameName(user, "SYS") && !sysdba)
            return refused({"ORA-28009: connection as SYS should be as SYSDBA or SYSOPER"});
    } else if (alias.empty() && !instance->osSysdba) {
        return refused({"ORA-01031: insufficient privileges"});
    }
    Logon logon;
    logon.instance = instance;
    return logon;
}

} // namespace sim
