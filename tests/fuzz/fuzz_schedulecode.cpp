// Any text in the schedule column reads as a schedule or as none, and a
// schedule written back reads as the same schedule.
#include "core/schedule/schedulecode.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const Schedule schedule = parseScheduleTable(text);
    if (parseScheduleTable(scheduleTableText(schedule)) != schedule)
        std::abort();
    if (schedule.isScheduled() && scheduleTableText(schedule).size() != 4)
        std::abort();
    for (int hour = 0; hour < 24; hour += 7) {
        if (isDue(schedule, hour, schedule.minute()) != (schedule.isScheduled()
                                                          && (schedule.kind() == Schedule::Kind::Hourly
                                                              || schedule.hour() == hour)))
            std::abort();
    }
    return 0;
}
