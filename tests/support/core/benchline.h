#pragma once

#include <cstdio>

// One machine-readable line per measure of a benchmark, so that figures can
// be collected and compared from run to run: "BENCH <name> <value> goal
// <goal>", a ratio, or milliseconds for pauses and searches.
inline void benchLine(const char *name, double value, double goal)
{
    std::printf("BENCH %s %.2f goal %g\n", name, value, goal);
    std::fflush(stdout);
}
