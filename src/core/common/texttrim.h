#pragma once

#include <QString>

// Removes leading and trailing blanks and control characters, as typed text is
// trimmed before it is stored.
QString trimTyped(const QString &text);

// Reads a typed decimal integer (surrounding blanks allowed); fallback when the
// text is not a 32-bit integer.
int typedInt(const QString &text, int fallback);

// True when text holds a control character (CR, LF, TAB, ...). Such a path
// could add lines of its own to the parameter file of a run.
bool hasControlCharacter(const QString &text);
// The text with its control characters written out (\r, \n, \t, \xHH), for
// messages, and wherever text from the store or a file name goes on to
// another program or a log: a line break there would begin a line of its own,
// an escape sequence would act on the terminal that shows it.
QString visibleControlCharacters(const QString &text);
// The same for text read as lines: line breaks and tabs (CR, LF, TAB) stay.
QString visibleControlCharactersInLines(const QString &text);
