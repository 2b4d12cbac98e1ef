#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdio>

// The one-line progress display on a terminal: percentage and file of each
// check under way, and the elapsed time, redrawn in place. Does nothing when the stream is not a terminal or
// TERM says it is a dumb one, so that cron mail, monitoring output and editor
// buffers hold no escape sequences.
class ProgressLine {
public:
    struct Check {
        QString file;
        int percent = 0;
        bool unknown = false;
        bool starting = false;
    };

    explicit ProgressLine(std::FILE *stream);

    bool enabled() const { return m_enabled; }
    // The checks under way; none clears the line.
    void show(const QList<Check> &checks);
    // Redraws the elapsed time.
    void tick();
    void clear();

private:
    void draw();

    std::FILE *m_stream;
    bool m_enabled;
    QList<Check> m_checks;
    QElapsedTimer m_clock;
    QHash<QString, qint64> m_began; // when each check under way was first shown
    bool m_shown = false;
};
