#pragma once

#include <QByteArray>
#include <QString>

// How a stored log reads on screen.

// The text of captured bytes: UTF-8 with invalid bytes as replacement
// characters, NUL bytes left out, and CR LF, CR or LF as line breaks.
QString taskLogText(const QByteArray &content);
// The duration in whole seconds, cut toward zero.
qint64 durationSeconds(qint64 milliseconds);
