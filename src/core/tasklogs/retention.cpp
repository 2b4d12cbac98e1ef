#include "core/tasklogs/retention.h"

#include "core/settings/settingsvalues.h"
#include "core/store/store.h"
#include "core/store/tasklogs.h"

int applyLogRetention(Store &store, const SettingsValues &settings, const QDateTime &now)
{
    if (settings.keeplogdays <= 0)
        return 0;
    int removed = 0;
    // The first removal from a big store may take long.
    store.withLongStatements([&] {
        removed = deleteTaskLogsBefore(store, now.addDays(-qint64(settings.keeplogdays)), settings.keepcorruptlogs);
    });
    return removed;
}

std::optional<int> LogRetention::applyIfDue(Store &store, const SettingsValues &settings, const QDateTime &now)
{
    if (m_lastDay == now.date())
        return std::nullopt;
    const int removed = applyLogRetention(store, settings, now);
    // Only once it worked: a failure is tried again on the next check.
    m_lastDay = now.date();
    return removed;
}
