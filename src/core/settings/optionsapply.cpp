#include "core/settings/optionsapply.h"

#include "core/common/texttrim.h"
#include "core/settings/datasize.h"

#include <algorithm>

void applyOptions(const OptionsInput &input, SettingsValues &settings)
{
    settings.logdir = trimTyped(input.logdir);
    settings.startblock = typedInt(trimTyped(input.startblock), 0);
    settings.endblock = typedInt(trimTyped(input.endblock), 0);
    settings.blocksize = typedInt(trimTyped(input.blocksize), 8192);

    settings.enablelog = input.enablelog;
    settings.logeveryhour = input.enablelog && input.everyHour;
    settings.logeveryday = input.enablelog && input.everyDay;
    settings.logfiletype = input.logfiletypeIndex + 1;
    settings.logfileminute = input.logfileminute;
    settings.logfilehour = input.logfilehour;
    settings.alertprogram = trimTyped(input.alertprogram);
    settings.keeplogdays = std::max(input.keeplogdays, 0);
    settings.keepcorruptlogs = input.keepcorruptlogs;
    settings.parallelchecks = std::clamp(input.parallelchecks, 1, SettingsValues::MaxParallelChecks);
    settings.sectionsizemb = sectionSizeMegabytes(input.sectionsize).value_or(settings.sectionsizemb);
    settings.lowpriority = input.lowpriority;
    settings.checklimitminutes = std::clamp(input.checklimitminutes, 0, SettingsValues::MaxCheckLimitMinutes);
    settings.checkoverduedays = std::clamp(input.checkoverduedays, MinOverdueDays, MaxOverdueDays);
    settings.blocklookupminutes = std::clamp(input.blocklookupminutes, 1, SettingsValues::MaxBlockLookupMinutes);
    settings.store = trimTyped(input.store);

    if (settings.endblock != 0 && settings.endblock < settings.startblock)
        settings.endblock = settings.startblock;
}
