#include "runner/progressline.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {
// A terminal that takes the escape sequences that redraw the line. A dumb one
// (an editor's shell buffer) would show them as they are; so would one with no
// TERM at all, except on Windows, whose console sets none.
bool redrawable(std::FILE *stream)
{
    if (isatty(fileno(stream)) == 0)
        return false;
    const QByteArray term = qgetenv("TERM");
#ifdef Q_OS_WIN
    return term != "dumb";
#else
    return !term.isEmpty() && term != "dumb";
#endif
}
} // namespace

ProgressLine::ProgressLine(std::FILE *stream) : m_stream(stream), m_enabled(redrawable(stream)) {}

void ProgressLine::start(const QString &file)
{
    m_file = QFileInfo(QDir::fromNativeSeparators(file)).fileName();
    m_percent = QStringLiteral("  0%");
    m_elapsed.start();
    draw();
}

void ProgressLine::update(int percent, bool unknown)
{
    // The count of progress marks can pass 100 before the check ends.
    m_percent = unknown ? QStringLiteral("   ?") : QStringLiteral("%1%").arg(std::min(percent, 99), 3);
    draw();
}

void ProgressLine::tick()
{
    if (m_shown)
        draw();
}

void ProgressLine::clear()
{
    if (!m_enabled || !m_shown)
        return;
    std::fputs("\r\033[K", m_stream);
    std::fflush(m_stream);
    m_shown = false;
}

void ProgressLine::draw()
{
    if (!m_enabled)
        return;
    const qint64 seconds = m_elapsed.elapsed() / 1000;
    const QString line = QStringLiteral("\r\033[K[%1] %2  %3:%4")
                             .arg(m_percent, m_file)
                             .arg(seconds / 60, 2, 10, QLatin1Char('0'))
                             .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    std::fputs(line.toLocal8Bit().constData(), m_stream);
    std::fflush(m_stream);
    m_shown = true;
}
