#pragma once

#include <QElapsedTimer>
#include <QString>

#include <cstdio>

// The one-line progress display on a terminal: percentage, file, elapsed
// time, redrawn in place. Does nothing when the stream is not a terminal or
// TERM says it is a dumb one, so that cron mail, monitoring output and editor
// buffers hold no escape sequences.
class ProgressLine {
public:
    explicit ProgressLine(std::FILE *stream);

    bool enabled() const { return m_enabled; }
    void start(const QString &file);
    void update(int percent, bool unknown);
    // Redraws the elapsed time.
    void tick();
    void clear();

private:
    void draw();

    std::FILE *m_stream;
    bool m_enabled;
    QString m_file;
    QString m_percent;
    QElapsedTimer m_elapsed;
    bool m_shown = false;
};
