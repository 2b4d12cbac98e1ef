#pragma once

#include <QString>

// A small store whose tasklists stand in every state, for the tiles and the
// chart (the test clock's now is 14 Dec 2026 08:00):
//   1 Nightly   Corrupt        1 corrupt, 2 clean    oldest check 1 day ago
//   2 Archive   Influx         1 influx, 1 clean     oldest check 4 days ago (overdue)
//   3 Reports   Incomplete     1 incomplete, 1 never checked
//   4 Empty     Never checked  no datafiles
//   5 billing   Error          1 error
//   6 Accounts  Clean          1 clean               oldest check 30 minutes ago
// Task ids repeat across tasklists, one task's latest two logs share a begin
// time, one log has no verdict, one log's task is gone, and runs lie on both
// sides of midnight and of the chart's first day (15 Nov).
void fillOverviewStore(const QString &storePath);
