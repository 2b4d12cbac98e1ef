#pragma once

#include <QDate>
#include <QDateTime>

#include <optional>

class Store;
struct SettingsValues;

// Removes the logs the settings no longer keep: those of runs begun more than
// keeplogdays days before now (0 keeps everything), except each task's latest
// log and, with keepcorruptlogs, the logs that found corruption. One
// transaction; returns how many were removed.
int applyLogRetention(Store &store, const SettingsValues &settings, const QDateTime &now);

// Applies the retention at start and then once a day.
class LogRetention {
public:
    // Applies it when it has not yet been applied today; the number removed,
    // or nothing when it was not due.
    std::optional<int> applyIfDue(Store &store, const SettingsValues &settings, const QDateTime &now);

private:
    QDate m_lastDay;
};
