#pragma once

#include <QDateTime>

// Every reading of "now" goes through here so that tests can set the time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;

    // The clock in use; the system clock unless a test installed another.
    static QDateTime current();
    // Installs a clock (not owned); nullptr restores the system clock.
    static void install(const Clock *clock);
};

class SystemClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};
