#pragma once

#include "core/settings/settingsvalues.h"

#include <QString>

// What the Options dialog holds when it is confirmed, as typed or chosen.
struct OptionsInput {
    QString logdir;
    QString startblock;
    QString endblock;
    QString blocksize;
    bool enablelog = false;
    bool everyHour = false;
    bool everyDay = false;
    int logfiletypeIndex = 0; // -1: no entry chosen
    int logfileminute = 0;
    int logfilehour = 0;
    QString alertprogram;
    int keeplogdays = 0;
    bool keepcorruptlogs = true;
    int parallelchecks = 1;
    QString sectionsize; // as typed: "0", "512M", "2G"
    bool lowpriority = false;
    int checklimitminutes = 0;
    int checkoverduedays = 2;
    int blocklookupminutes = 10;
    QString store;
};

// Copies the confirmed dialog into the settings: text trimmed, numbers that
// do not read as integers fall back to their defaults, an end block below
// the start block raised to it (0 stays: it means the end of the file), a
// section size that does not read as one left as it was. The program path is
// not among them: it is accepted only after its own check.
void applyOptions(const OptionsInput &input, SettingsValues &settings);
