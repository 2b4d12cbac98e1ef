#include "core/tasklogs/logfile.h"

#include "core/common/datetimetext.h"
#include "core/common/errors.h"
#include "core/common/paths.h"
#include "core/schedule/logperiod.h"
#include "core/store/tasklogs.h"
#include "core/tasklogs/logtext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString Hyphens = QString(58, QLatin1Char('-'));

// Characters no file name may hold here; such a directory is an error, not
// one that has gone missing.
bool hasRefusedCharacter(const QString &path)
{
#ifdef Q_OS_WIN
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        if (c.unicode() < 0x20 || QStringLiteral("<>\"|?*").contains(c) || (c == u':' && i != 1))
            return true;
    }
    return false;
#else
    return path.contains(QChar(u'\0'));
#endif
}

// The directory that receives the file. One that does not exist (removed,
// never made) gives way to the program's directory, and the setting keeps it.
QString logDirectory(SettingsValues &settings)
{
    if (hasRefusedCharacter(settings.logdir))
        throw KestrixError(QStringLiteral("Cannot write the log file: the log directory \"%1\" is not a valid name.")
                               .arg(QString(settings.logdir).replace(QChar(u'\0'), QStringLiteral("\\0"))));
    if (settings.logdir.isEmpty() || !QFileInfo::exists(settings.logdir))
        settings.logdir = QDir::toNativeSeparators(Paths::programDir());
    return settings.logdir;
}

// Only these three would change what a page shows.
QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        default: out += c; break;
        }
    }
    return out;
}

// The lines of captured output; a final line break ends the last line and
// makes none of its own.
QStringList contentLines(const QByteArray &content)
{
    const QString text = taskLogText(content);
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Writes lines to the file, failing with the path and the system's reason.
class LineWriter {
public:
    LineWriter(QFile &file, bool html) : m_file(file), m_html(html) {}

    // A value from the store: escaped in HTML.
    void value(const QString &text) { m_block += (m_html ? escaped(text) : text).toLocal8Bit() + "\r\n"; }
    // The file's own markup.
    void markup(const char *text) { m_block += QByteArray(text) + "\r\n"; }

    // One block at a time reaches the file, so a period of many logs is never
    // held in memory.
    void flushBlock()
    {
        if (m_file.write(m_block) != m_block.size())
            fail();
        m_block.clear();
    }
    void finish()
    {
        flushBlock();
        if (!m_file.flush())
            fail();
    }

    [[noreturn]] void fail()
    {
        const QString reason = m_file.errorString();
        m_file.close();
        throw KestrixError(QStringLiteral("Cannot write the log file %1: %2")
                               .arg(QDir::toNativeSeparators(m_file.fileName()), reason));
    }

private:
    QFile &m_file;
    bool m_html;
    QByteArray m_block;
};

void writeTextBlock(LineWriter &out, const PeriodLog &log)
{
    out.value(QStringLiteral("Filename:   ") + log.filename);
    out.value(QStringLiteral("Block size: ") + QString::number(log.blocksize));
    out.value(QStringLiteral("Start time: ") + beginTimeText(log.begintime));
    out.value(QStringLiteral("End time:   ") + beginTimeText(log.endtime));
    for (const QString &line : contentLines(log.content))
        out.value(line);
    out.value(Hyphens);
}

void writeHtmlBlock(LineWriter &out, const PeriodLog &log)
{
    out.markup("<table border=\"1\" width=\"100%\">");
    out.markup("<tr>");
    out.markup("<td width=\"100%\" colspan=\"3\">");
    out.value(QStringLiteral("Filename:   ") + log.filename);
    out.markup("</td>");
    out.markup("</tr>");
    out.markup("<tr>");
    out.markup("<td width=\"20%\">");
    out.value(QStringLiteral("Block size: ") + QString::number(log.blocksize));
    out.markup("</td>");
    out.markup("<td width=\"40%\">");
    out.value(QStringLiteral("Start time: ") + beginTimeText(log.begintime));
    out.markup("</td>");
    out.markup("<td width=\"40%\">");
    out.value(QStringLiteral("End time:   ") + beginTimeText(log.endtime));
    out.markup("</td>");
    out.markup("</tr>");
    out.markup("<tr>");
    out.markup("<td width=\"100%\" colspan=\"3\">");
    out.markup("<pre>");
    for (const QString &line : contentLines(log.content))
        out.value(line);
    for (const char *end : {"</pre>", "</td>", "</tr>", "</table>", "<br>"})
        out.markup(end);
}

} // namespace

std::optional<QString> GenerateLogFile(const Store &store, SettingsValues &settings, const QDateTime &due)
{
    const Schedule schedule = logFileSchedule(settings.enablelog, settings.logeveryhour, settings.logeveryday,
                                              settings.logfilehour, settings.logfileminute);
    const LogPeriod period = logPeriod(schedule, due);
    if (!period.end.isValid())
        return std::nullopt;

    const QString path = QDir(logDirectory(settings)).filePath(logFileName(period.end, settings.logfiletype));
    const LogFileKind kind = logFileKind(settings.logfiletype);
    QFile file(path);
    LineWriter out(file, kind != LogFileKind::Text);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.fail();

    if (kind == LogFileKind::HtmlPage)
        out.markup("<html><body>");
    const LogPeriod range = storedTimeRange(period);
    const qint64 logs = forEachLogBetween(store, range.start, range.end, [&](const PeriodLog &log) {
        if (!log.hasTask)
            return;
        if (kind == LogFileKind::Text)
            writeTextBlock(out, log);
        else
            writeHtmlBlock(out, log);
        out.flushBlock();
    });
    // Logs of deleted tasks count: a period that had logs is not said to have none.
    if (logs == 0)
        out.value(QStringLiteral("There are no logs between '%1' and  '%2'")
                      .arg(dateTimeText(period.start), dateTimeText(period.end)));
    if (kind == LogFileKind::HtmlPage)
        out.markup("</body></html>");
    out.finish();
    file.close();
    return QDir::toNativeSeparators(path);
}
