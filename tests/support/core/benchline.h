#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>

// One machine-readable line per measure of a benchmark, so that figures can
// be collected and compared from run to run: "BENCH <name> <value> goal
// <goal>", a ratio, or milliseconds for pauses and searches.
inline void benchLine(const char *name, double value, double goal)
{
    std::printf("BENCH %s %.2f goal %g\n", name, value, goal);
    std::fflush(stdout);
}

// The best of rounds timings of work, in milliseconds: what the machine
// allows at least, with the least of what else runs on it.
inline double bestMs(int rounds, const std::function<void()> &work)
{
    qint64 best = std::numeric_limits<qint64>::max();
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        work();
        best = std::min(best, clock.nsecsElapsed());
    }
    return double(best) / 1e6;
}
