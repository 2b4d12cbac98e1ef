#pragma once

#include <QByteArray>

// Turns the bytes a check writes into the text that is kept and the progress
// it reports. A run of three or more dots is progress and is left out; a run
// of one or two dots is text (a version such as 8.1.7, a file name) and is
// kept. NUL bytes are dropped. Both limits are checked after every byte.
class OutputCapture {
public:
    static constexpr qsizetype UnknownAfter = 500;   // progress cannot be shown
    static constexpr qsizetype LimitChars = 10240;   // the run is cut off

    struct Events {
        int progress = 0;      // progress steps seen
        bool unknown = false;  // more than 500 characters before any progress
    };

    // Feeds bytes in order. Returns how many were consumed: fewer than size
    // when the limit was passed, at the byte that passed it.
    qsizetype feed(const char *data, qsizetype size, Events &events);
    // The end of the output: a short dot run still pending is text.
    void finish();

    bool limitHit() const { return m_limitHit; }
    const QByteArray &text() const { return m_text; }

private:
    void append(char byte, Events &events);

    QByteArray m_text;
    int m_dots = 0;
    bool m_progressShown = false; // progress or "unknown" was reported
    bool m_limitHit = false;
};
