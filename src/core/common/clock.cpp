/*
 * Reads the time through a replaceable clock pointer that is never null.
 */
#include "clock.h"

namespace {
const SystemClock systemClock;
const Clock *installed = &systemClock;
} // namespace

QDateTime Clock::current()
{
    return installed->now();
}

void Clock::install(const Clock *clock)
{
    installed = clock ? clock : &systemClock;
}
