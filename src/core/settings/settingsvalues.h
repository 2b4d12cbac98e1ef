#pragma once

#include <QString>

// The option values: loaded at start, changed by the Options dialog and a few
// commands, saved at close. Held by the one Settings object.
struct SettingsValues {
    static constexpr int MaxParallelChecks = 16;

    QString dbvfilename;
    QString logdir;
    int startblock = 0;
    int endblock = 0;
    int blocksize = 8192;
    int logfileminute = 0;
    int logfilehour = 0;
    int logfiletype = 1; // 1 = Text, 2 = Html
    bool enablelog = false;
    bool logeveryhour = false;
    bool logeveryday = false;
    int tipsnumber = 0;
    bool tipsatstartup = true;
    // Results: the program started when a run finds a problem ("On corruption,
    // run"; empty for none), and how long task logs are kept.
    QString alertprogram;
    int keeplogdays = 0; // 0 keeps every log
    bool keepcorruptlogs = true;
    // Checks: how many dbverify processes run at once (1 to 16), the size
    // above which a whole datafile is checked in sections (megabytes, 0 for
    // never), and whether they run at idle priority.
    int parallelchecks = 1;
    int sectionsizemb = 0;
    bool lowpriority = false;
    // A check running longer is stopped and counts as timed out; 0: no limit.
    static constexpr int MaxCheckLimitMinutes = 100000;
    int checklimitminutes = 0;
    // The Overview marks a tasklist whose oldest latest check is older than this.
    int checkoverduedays = 2;
    // A lookup of what bad blocks belong to is stopped after this.
    static constexpr int MaxBlockLookupMinutes = 1440;
    int blocklookupminutes = 10;
    // The store: empty for kestrix.db in the store folder, or the
    // postgresql:// address of a store shared by several hosts (never with a
    // password). A change takes effect at the next start.
    QString store;
};

// The days after which a check is overdue may be set within these.
constexpr int MinOverdueDays = 1;
constexpr int MaxOverdueDays = 365;

