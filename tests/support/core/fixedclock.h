#pragma once

#include "core/common/clock.h"

// A clock that tells the time a test sets.
class FixedClock : public Clock {
public:
    explicit FixedClock(const QDateTime &time = QDateTime(QDate(2026, 12, 14), QTime(8, 0))) : m_time(time) {}
    QDateTime now() const override { return m_time; }
    void set(const QDateTime &time) { m_time = time; }
    void advance(qint64 ms) { m_time = m_time.addMSecs(ms); }

private:
    QDateTime m_time;
};
