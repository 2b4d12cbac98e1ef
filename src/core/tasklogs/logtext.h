#pragma once

#include <QByteArray>
#include <QString>

class Verdict;
struct PageCounts;

// How a stored log reads on screen.

// The text of captured bytes: UTF-8 with invalid bytes as replacement
// characters, NUL bytes left out, and CR LF, CR or LF as line breaks.
QString taskLogText(const QByteArray &content);
// The duration in whole seconds, cut toward zero.
qint64 durationSeconds(qint64 milliseconds);
// One line on a run for the top of its log: the result and dbverify's page
// counts, "Clean: 12800 pages examined, 0 failing, 0 marked corrupt, 0
// influx, 1360 empty"; a log without a summary says so.
QString runSummaryText(const Verdict &verdict, const PageCounts &counts);
