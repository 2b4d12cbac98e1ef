#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// The log of a check made in sections holds each section's output, in block
// order, under a line of its own: "Section 2 of 4: blocks 1025 to 2048".

QByteArray sectionHeading(int number, int count, qint64 first, qint64 last);

struct LogSection {
    int number = 0; // 1-based
    int count = 0;  // as its heading says
    qint64 first = 0; // the blocks its heading names
    qint64 last = 0;
    QByteArrayView output;
};

// The sections of a log, in the order they stand; empty for a log that does
// not begin with a section heading (a check of the whole file at once).
QList<LogSection> splitSections(QByteArrayView log);
