#pragma once

#include "core/common/verdict.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

// The block ranges a log checked completely: dbverify went through to its
// summary and found them clean, or recorded their corruption. Those count as
// checked on the day the log ended; pages in flux, an error or a check cut
// short leave their range to be checked again.
struct CheckedRange {
    // 0 to 0 stands for the task as a whole: a check made in one piece.
    qint64 first = 0;
    qint64 last = 0;
    bool operator==(const CheckedRange &other) const { return first == other.first && last == other.last; }
};

// Of a log's content, with the verdict read from it.
QList<CheckedRange> checkedRanges(QByteArrayView content, const Verdict &verdict);
// As tasklog.checked keeps them, "[[1,1000],[1001,2000]]"; a null text for none.
QString checkedRangesText(const QList<CheckedRange> &ranges);
