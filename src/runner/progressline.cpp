#include "runner/progressline.h"

#include "core/common/datafilename.h"

#include <QStringList>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {
// More would not fit a terminal line.
constexpr int ShownChecks = 3;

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

ProgressLine::ProgressLine(std::FILE *stream) : m_stream(stream), m_enabled(redrawable(stream))
{
    m_clock.start();
}

void ProgressLine::show(const QList<Check> &checks)
{
    QHash<QString, qint64> began;
    for (const Check &check : checks)
        began.insert(check.file, m_began.value(check.file, m_clock.elapsed()));
    m_began = began;
    m_checks = checks;
    if (m_checks.isEmpty())
        clear();
    else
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
    QStringList parts;
    qint64 oldest = m_clock.elapsed();
    for (const Check &check : std::as_const(m_checks)) {
        oldest = std::min(oldest, m_began.value(check.file));
        if (parts.size() == ShownChecks)
            continue;
        // The count of progress marks can pass 100 before the check ends.
        const QString percent = check.starting ? QStringLiteral("  0%")
                                : check.unknown ? QStringLiteral("   ?")
                                                : QStringLiteral("%1%").arg(std::min(check.percent, 99), 3);
        parts << QStringLiteral("[%1] %2").arg(percent, datafileShortName(check.file));
    }
    if (m_checks.size() > ShownChecks)
        parts << QStringLiteral("+%1 more").arg(m_checks.size() - ShownChecks);
    const qint64 seconds = (m_clock.elapsed() - oldest) / 1000;
    const QString line = QStringLiteral("\r\033[K%1  %2:%3")
                             .arg(parts.join(QStringLiteral("  ")))
                             .arg(seconds / 60, 2, 10, QLatin1Char('0'))
                             .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    std::fputs(line.toLocal8Bit().constData(), m_stream);
    std::fflush(m_stream);
    m_shown = true;
}
