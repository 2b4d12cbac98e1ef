#pragma once

#include <QString>

// Removes leading and trailing blanks and control characters, as typed text is
// trimmed before it is stored.
QString trimTyped(const QString &text);

// Reads a typed decimal integer (surrounding blanks allowed); fallback when the
// text is not a 32-bit integer.
int typedInt(const QString &text, int fallback);
