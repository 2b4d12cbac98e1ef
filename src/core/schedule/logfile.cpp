#include "core/schedule/logfile.h"

#include "core/common/datetimetext.h"
#include "core/common/errors.h"
#include "core/common/filewrite.h"
#include "core/common/paths.h"
#include "core/schedule/logperiod.h"
#include "core/store/tasklogs.h"
#include "core/tasklogs/logtext.h"

#include <QDir>
#include <QFileInfo>

#include <array>

namespace {

const char *const Hyphens = "----------------------------------------------------------";

// The bytes of captured output that are not copied as they are.
constexpr std::array<bool, 256> specialBytes(bool html)
{
    std::array<bool, 256> special{};
    special['\0'] = special['\r'] = special['\n'] = true;
    special['&'] = special['<'] = special['>'] = html;
    return special;
}
constexpr std::array<bool, 256> TextSpecial = specialBytes(false);
constexpr std::array<bool, 256> HtmlSpecial = specialBytes(true);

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
// never made) gives way to the default folder, and the setting keeps it.
QString logDirectory(SettingsValues &settings)
{
    if (hasRefusedCharacter(settings.logdir))
        throw KestrixError(QStringLiteral("Cannot write the log file: the log directory \"%1\" is not a valid name.")
                               .arg(QString(settings.logdir).replace(QChar(u'\0'), QStringLiteral("\\0"))));
    if (settings.logdir.isEmpty() || !QFileInfo::exists(settings.logdir)) {
        settings.logdir = QDir::toNativeSeparators(Paths::defaultLogDir());
        // The user's own data folder of a shared store may not be there yet.
        QDir().mkpath(settings.logdir);
    }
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

// Writes lines to the file in UTF-8, failing with the path and the system's
// reason.
class LineWriter {
public:
    static constexpr qsizetype WriteChunk = 64 * 1024;

    LineWriter(ReplacingFile &file, bool html) : m_file(file), m_html(html) { m_block.reserve(WriteChunk + 8192); }

    // A line of a label and a value from the store, escaped in HTML.
    void field(const char *label, const QString &text)
    {
        m_block.append(label);
        encoded(text);
        m_block.append("\r\n", 2);
    }
    // The file's own text.
    void markup(const char *text)
    {
        m_block.append(text);
        m_block.append("\r\n", 2);
    }
    // Bytes as they are, with no line end.
    void raw(const char *bytes) { m_block.append(bytes); }
    // A datafile's name: consecutive logs mostly share one, so it is encoded once.
    void filename(const QString &name)
    {
        if (name != m_lastName || m_lastNameBytes.isNull()) {
            m_lastName = name;
            m_lastNameBytes = (m_html ? escaped(name) : name).toUtf8();
        }
        m_block.append("Filename:   ");
        m_block.append(m_lastNameBytes);
        m_block.append("\r\n", 2);
    }

    // Captured output, one line per line of it (lines end at CR LF, CR or LF;
    // NUL bytes are left out).
    void content(const QByteArray &bytes)
    {
        // Output that is valid UTF-8 goes through as it is, without decoding
        // and encoding every line.
        if (bytes.isValidUtf8()) {
            passThrough(bytes);
            return;
        }
        for (const QString &line : contentLines(bytes))
            field("", line);
    }

    // Blocks reach the file in chunks of about WriteChunk bytes, so a period
    // of many logs is never held in memory and the file sees few writes.
    void flushBlock(bool always = false)
    {
        if (!always && m_block.size() < WriteChunk)
            return;
        if (!writeAll(m_file.device(), m_block))
            fail();
        m_block.truncate(0); // keeps its room for the next chunk
    }
    // Puts the file in place of any earlier one of the same name.
    void finish()
    {
        flushBlock(true);
        if (!m_file.commit())
            fail();
    }

    // The file being written is discarded: no cut file is left.
    [[noreturn]] void fail()
    {
        const QString reason = m_file.errorString();
        m_file.cancel();
        throw KestrixError(QStringLiteral("Cannot write the log file %1: %2")
                               .arg(QDir::toNativeSeparators(m_file.fileName()), reason));
    }

private:
    void encoded(const QString &text) { m_block.append((m_html ? escaped(text) : text).toUtf8()); }

    void passThrough(const QByteArray &bytes)
    {
        const std::array<bool, 256> &special = m_html ? HtmlSpecial : TextSpecial;
        const qsizetype size = bytes.size();
        bool afterCr = false;
        bool open = false; // a line has begun and not yet ended
        qsizetype i = 0;
        while (i < size) {
            // Whole runs of ordinary bytes at once.
            qsizetype run = i;
            while (run < size && !special[static_cast<uchar>(bytes[run])])
                ++run;
            if (run > i) {
                m_block.append(bytes.constData() + i, run - i);
                afterCr = false;
                open = true;
                i = run;
                continue;
            }
            switch (bytes[i++]) {
            case '\0': continue; // leaves a CR LF pair whole
            case '\n':
                if (!afterCr)
                    m_block += "\r\n";
                afterCr = false;
                open = false;
                continue;
            case '\r':
                m_block += "\r\n";
                afterCr = true;
                open = false;
                continue;
            case '&': m_block += "&amp;"; break;
            case '<': m_block += "&lt;"; break;
            default: m_block += "&gt;"; break;
            }
            afterCr = false;
            open = true;
        }
        if (open)
            m_block += "\r\n";
    }

    ReplacingFile &m_file;
    bool m_html;
    QByteArray m_block;
    QString m_lastName;
    QByteArray m_lastNameBytes;
};

void writeTextBlock(LineWriter &out, const PeriodLog &log)
{
    out.filename(log.filename);
    out.field("Block size: ", QString::number(log.blocksize));
    out.field("Start time: ", storedTimeText(log.begintime));
    out.field("End time:   ", storedTimeText(log.endtime));
    out.content(log.content);
    out.markup(Hyphens);
}

void writeHtmlBlock(LineWriter &out, const PeriodLog &log)
{
    out.markup("<table border=\"1\" width=\"100%\">");
    out.markup("<tr>");
    out.markup("<td width=\"100%\" colspan=\"3\">");
    out.filename(log.filename);
    out.markup("</td>");
    out.markup("</tr>");
    out.markup("<tr>");
    out.markup("<td width=\"20%\">");
    out.field("Block size: ", QString::number(log.blocksize));
    out.markup("</td>");
    out.markup("<td width=\"40%\">");
    out.field("Start time: ", storedTimeText(log.begintime));
    out.markup("</td>");
    out.markup("<td width=\"40%\">");
    out.field("End time:   ", storedTimeText(log.endtime));
    out.markup("</td>");
    out.markup("</tr>");
    out.markup("<tr>");
    out.markup("<td width=\"100%\" colspan=\"3\">");
    out.markup("<pre>");
    out.content(log.content);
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
    // Written beside its final name and renamed into place when whole.
    ReplacingFile file(path);
    LineWriter out(file, kind != LogFileKind::Text);
    // The writer gathers its own chunks.
    if (!file.open())
        out.fail();

    // A browser reads a page without a declared encoding as Latin-1 or the
    // like; the byte order mark makes it read UTF-8.
    if (kind == LogFileKind::HtmlPage) {
        out.raw("\xEF\xBB\xBF");
        out.markup("<html><body>");
    }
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
        out.field("", QStringLiteral("There are no logs between '%1' and  '%2'")
                          .arg(dateTimeText(period.start), dateTimeText(period.end)));
    if (kind == LogFileKind::HtmlPage)
        out.markup("</body></html>");
    out.finish();
    return QDir::toNativeSeparators(path);
}
