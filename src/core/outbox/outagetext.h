// The lines that tell how results waited while the store was away.
#pragma once

#include <QString>

// "1 result", "5 results".
QString resultsText(int count);
// "store reachable again after 10 min 12 s; 5 results delivered, 1 schedule queued".
QString reachableAgainText(qint64 awayMs, int delivered, int schedulesQueued);
