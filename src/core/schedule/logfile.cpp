#include "core/schedule/logfile.h"

#include "core/blocks/blockranges.h"
#include "core/blocks/logblocks.h"
#include "core/common/datetimetext.h"
#include "core/common/errors.h"
#include "core/common/filewrite.h"
#include "core/common/paths.h"
#include "core/common/texttrim.h"
#include "core/schedule/logperiod.h"
#include "core/store/tasklogs.h"
#include "core/tasklogs/logtext.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

const char *const Hyphens = "----------------------------------------------------------";

// The first byte of a C1 control character (U+0080 to U+009F) in UTF-8.
constexpr unsigned char C1Lead = 0xC2;

// The bytes of captured output that are not copied as they are: line ends,
// control characters (written out, so that an escape sequence in a check's
// output never acts on the terminal that shows the file), the lead byte of
// a C1 control, and in HTML what would be markup.
constexpr std::array<bool, 256> specialBytes(bool html)
{
    std::array<bool, 256> special{};
    for (int c = 0; c < 0x20; ++c)
        special[size_t(c)] = true;
    special[0x7F] = special[C1Lead] = true;
    special['&'] = special['<'] = special['>'] = html;
    return special;
}
constexpr std::array<bool, 256> TextSpecial = specialBytes(false);
constexpr std::array<bool, 256> HtmlSpecial = specialBytes(true);

constexpr std::uint64_t Low7 = 0x7F7F7F7F7F7F7F7F;

// Whether every byte of word that is c has its top bit set in the result,
// and no other byte.
constexpr std::uint64_t bytesEqual(std::uint64_t word, unsigned char c)
{
    const std::uint64_t x = word ^ (std::uint64_t{0x0101010101010101} * c);
    return ~(((x & Low7) + Low7) | x) & ~Low7;
}

// The same for the bytes below 0x20: 0x60 added to a byte's low seven bits
// sets its top bit exactly when they are 0x20 or more, and carries into no
// other byte; a byte beyond ASCII is left out.
constexpr std::uint64_t bytesBelowBlank(std::uint64_t word)
{
    return ~((word & Low7) + 0x6060606060606060) & ~word & ~Low7;
}

// The first special byte at or after from, or end: output is mostly long runs
// of ordinary bytes, which are passed over eight at a time.
template <bool Html>
const char *nextSpecial(const char *from, const char *end)
{
    for (; end - from >= 8; from += 8) {
        std::uint64_t word;
        std::memcpy(&word, from, sizeof word);
        std::uint64_t found = bytesBelowBlank(word) | bytesEqual(word, 0x7F) | bytesEqual(word, C1Lead);
        if (Html)
            found |= bytesEqual(word, '&') | bytesEqual(word, '<') | bytesEqual(word, '>');
        if (found != 0)
            break;
    }
    const std::array<bool, 256> &special = Html ? HtmlSpecial : TextSpecial;
    while (from < end && !special[static_cast<unsigned char>(*from)])
        ++from;
    return from;
}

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

// Only these three would change what a page shows; they are ASCII, so UTF-8
// is escaped byte by byte.
QByteArray escaped(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c; break;
        }
    }
    return out;
}

// A one-line value from the store (UTF-8) with its control characters
// written out, line breaks and tabs too: a name that holds them cannot add
// lines of its own to the file or act on a terminal.
QByteArray oneLine(QByteArrayView text)
{
    const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || byte == C1Lead;
    });
    return plain ? text.toByteArray() : visibleControlCharacters(QString::fromUtf8(text)).toUtf8();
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

// Copies captured output to out when it goes to the file as it is: ASCII
// whose lines all end in CR LF, the last one too, with no control character
// but those and tabs (nor, in HTML, a byte to escape). Output mostly is, and
// is read sixteen or eight bytes at a time. False when it is not; out then
// holds a part of it.
template <bool Html>
bool copyUnchanged(QByteArrayView bytes, char *out)
{
    const char *in = bytes.data();
    const char *const end = in + bytes.size();
    if (in == end)
        return true;
    if (end[-1] != '\n')
        return false;
    bool crBefore = false; // the bytes read so far end in CR
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i del = _mm_set1_epi8(0x7F);
    for (; end - in >= 16; in += 16, out += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        // The top bit of a byte that is no ASCII is set already; so is that of a
        // control character other than CR, LF and TAB, which a signed
        // comparison finds with the bytes beyond ASCII.
        const __m128i lineBytes =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, tab));
        __m128i odd = _mm_or_si128(v, _mm_andnot_si128(lineBytes, _mm_cmplt_epi8(v, blank)));
        odd = _mm_or_si128(odd, _mm_cmpeq_epi8(v, del));
        if (Html)
            odd = _mm_or_si128(odd, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')),
                                                 _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')),
                                                              _mm_cmpeq_epi8(v, _mm_set1_epi8('>')))));
        const unsigned crs = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
        const unsigned lfs = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        if (_mm_movemask_epi8(odd) != 0 || lfs != (((crs << 1) | unsigned(crBefore)) & 0xFFFF))
            return false;
        crBefore = (crs >> 15) != 0;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v);
    }
#endif
    const auto plain = [&crBefore](std::uint64_t word) {
        constexpr std::uint64_t High = 0x8080808080808080;
        const std::uint64_t cr = bytesEqual(word, '\r');
        const std::uint64_t lf = bytesEqual(word, '\n');
        const std::uint64_t controls = bytesBelowBlank(word) & ~(cr | lf | bytesEqual(word, '\t'));
        std::uint64_t odd =
            (word & High) | controls | bytesEqual(word, 0x7F) | (lf ^ ((cr << 8) | (crBefore ? 0x80 : 0)));
        if (Html)
            odd |= bytesEqual(word, '&') | bytesEqual(word, '<') | bytesEqual(word, '>');
        crBefore = (cr >> 63) != 0;
        return odd == 0;
    };
    std::uint64_t word;
    for (; end - in >= 8; in += 8, out += 8) {
        std::memcpy(&word, in, sizeof word);
        if (!plain(word))
            return false;
        std::memcpy(out, &word, sizeof word);
    }
    // The tail is filled with a byte that is copied as it is.
    word = 0x6161616161616161;
    std::memcpy(&word, in, size_t(end - in));
    std::memcpy(out, in, size_t(end - in));
    return plain(word);
}

// The bytes of the file gathered for its next write: a log's block is made
// of many small pieces, which a QByteArray takes with a call each.
class Block {
public:
    explicit Block(size_t capacity) : m_data(new char[capacity]), m_capacity(capacity) {}

    // Room for `most` more bytes; keep() then takes what was written there.
    char *room(size_t most)
    {
        if (most > m_capacity - m_size)
            reallocate(most);
        return m_data.get() + m_size;
    }
    void keep(size_t used) { m_size += used; }
    void append(const char *bytes, size_t size)
    {
        std::memcpy(room(size), bytes, size);
        m_size += size;
    }
    void append(QByteArrayView bytes) { append(bytes.data(), size_t(bytes.size())); }
    void clear() { m_size = 0; }
    size_t size() const { return m_size; }
    QByteArrayView bytes() const { return QByteArrayView(m_data.get(), qsizetype(m_size)); }

private:
    void reallocate(size_t most)
    {
        const size_t capacity = std::max(m_capacity * 2, m_size + most);
        std::unique_ptr<char[]> data(new char[capacity]);
        std::memcpy(data.get(), m_data.get(), m_size);
        m_data = std::move(data);
        m_capacity = capacity;
    }

    std::unique_ptr<char[]> m_data;
    size_t m_capacity;
    size_t m_size = 0;
};

// Writes lines to the file in UTF-8, failing with the path and the system's
// reason.
class LineWriter {
public:
    static constexpr size_t WriteChunk = 64 * 1024;

    LineWriter(ReplacingFile &file, bool html) : m_file(file), m_html(html), m_block(WriteChunk + 8192) {}

    // A line of a label and a value, escaped in HTML.
    void field(const char *label, const QString &text)
    {
        append(label);
        const QByteArray bytes = visibleControlCharactersInLines(text).toUtf8();
        m_block.append(m_html ? escaped(bytes) : bytes);
        lineEnd();
    }
    // The file's own text.
    void markup(const char *text)
    {
        append(text);
        lineEnd();
    }
    // Bytes as they are, with no line end.
    void raw(const char *bytes) { append(bytes); }
    // A datafile's name in UTF-8: consecutive logs mostly share one, so it is
    // escaped once.
    void filename(QByteArrayView name)
    {
        if (name != m_lastName || m_lastNameBytes.isNull()) {
            m_lastName = name.toByteArray();
            m_lastNameBytes = oneLine(name);
            if (m_html)
                m_lastNameBytes = escaped(m_lastNameBytes);
        }
        append("Filename:   ");
        m_block.append(m_lastNameBytes);
        lineEnd();
    }
    void number(const char *label, int value)
    {
        append(label);
        char digits[16];
        const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
        m_block.append(digits, size_t(end.ptr - digits));
        lineEnd();
    }
    // A stored time (UTF-8) as it is shown.
    void time(const char *label, QByteArrayView stored)
    {
        append(label);
        const QByteArrayView shown = m_times.text(stored);
        // A time that is no time is shown as stored, and may hold anything.
        const auto unusual = [](char c) {
            return c == '&' || c == '<' || c == '>' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F
                   || static_cast<unsigned char>(c) == C1Lead;
        };
        if (std::any_of(shown.begin(), shown.end(), unusual)) {
            const QByteArray line = oneLine(shown);
            m_block.append(m_html ? escaped(line) : line);
        } else {
            m_block.append(shown);
        }
        lineEnd();
    }

    // Captured output, one line per line of it (lines end at CR LF, CR or LF;
    // NUL bytes are left out).
    void content(QByteArrayView bytes)
    {
        // Room for what passThrough() may make of it.
        char *const out = m_block.room(size_t(bytes.size()) * (m_html ? 5 : 4) + 2);
        if (m_html ? copyUnchanged<true>(bytes, out) : copyUnchanged<false>(bytes, out)) {
            m_block.keep(size_t(bytes.size()));
            return;
        }
        // Output that is valid UTF-8 goes through as it is, without decoding
        // and encoding every line.
        if (bytes.isValidUtf8()) {
            if (m_html)
                passThrough<true>(bytes);
            else
                passThrough<false>(bytes);
            return;
        }
        for (const QString &line : contentLines(bytes.toByteArray()))
            field("", line);
    }

    // Blocks reach the file in chunks of about WriteChunk bytes, so a period
    // of many logs is never held in memory and the file sees few writes.
    void flushBlock(bool always = false)
    {
        if (!always && m_block.size() < WriteChunk)
            return;
        if (!writeAll(m_file.device(), m_block.bytes()))
            fail();
        m_block.clear(); // keeps its room for the next chunk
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
    void append(const char *text) { m_block.append(text, std::strlen(text)); }
    void lineEnd() { m_block.append("\r\n", 2); }

    template <bool Html>
    void passThrough(QByteArrayView bytes)
    {
        const char *in = bytes.constData();
        const char *const end = in + bytes.size();
        // Room for the longest the output can grow to ("&amp;" for '&', "\x1b"
        // for a control character, CR LF for a lone CR or LF), so that the
        // bytes are copied with no checks on the way; the block takes what
        // was written.
        char *const first = m_block.room(size_t(bytes.size()) * (Html ? 5 : 4) + 2);
        char *out = first;
        const auto put = [&out](const char *text, qsizetype size) {
            std::memcpy(out, text, size_t(size));
            out += size;
        };
        bool afterCr = false;
        bool open = false; // a line has begun and not yet ended
        while (in < end) {
            // Whole runs of ordinary bytes at once.
            const char *const run = nextSpecial<Html>(in, end);
            if (run > in) {
                put(in, run - in);
                afterCr = false;
                open = true;
                in = run;
                continue;
            }
            const unsigned char c = static_cast<unsigned char>(*in++);
            switch (c) {
            case '\0': continue; // leaves a CR LF pair whole
            case '\n':
                if (!afterCr)
                    put("\r\n", 2);
                afterCr = false;
                open = false;
                continue;
            case '\r':
                put("\r\n", 2);
                afterCr = true;
                open = false;
                continue;
            case '\t': put("\t", 1); break;
            case '&': put("&amp;", 5); break;
            case '<': put("&lt;", 4); break;
            case '>': put("&gt;", 4); break;
            case C1Lead:
                // The input is valid UTF-8: a byte follows.
                if (static_cast<unsigned char>(*in) <= 0x9F)
                    putControl(out, static_cast<unsigned char>(*in++));
                else
                    put("\xC2", 1);
                break;
            default: putControl(out, c); break;
            }
            afterCr = false;
            open = true;
        }
        if (open)
            put("\r\n", 2);
        m_block.keep(size_t(out - first));
    }

    // A control character written out as \xHH, as visibleControlCharacters() does.
    static void putControl(char *&out, unsigned char c)
    {
        static const char Hex[] = "0123456789abcdef";
        *out++ = '\\';
        *out++ = 'x';
        *out++ = Hex[c >> 4];
        *out++ = Hex[c & 0xF];
    }

    ReplacingFile &m_file;
    bool m_html;
    Block m_block;
    QByteArray m_lastName;
    QByteArray m_lastNameBytes;
    StoredTimeWriter m_times;
};

// Under a corrupt run, its bad blocks as ranges: the output may name them
// among thousands of lines, or cut short.
void writeBadBlocks(LineWriter &out, const PeriodLog &log)
{
    if (log.verdict != int(Verdict::Kind::Corrupt))
        return;
    const LogBlocks blocks = readLogBlocks(log.content);
    const QList<qint64> corrupt = blocks.blocksOf(BlockKind::Corrupt);
    const QList<qint64> influx = blocks.blocksOf(BlockKind::Influx);
    if (!corrupt.isEmpty())
        out.field("Bad blocks: ", blocksText(corrupt));
    if (!influx.isEmpty())
        out.field("Influx blocks: ", blocksText(influx));
}

void writeTextBlock(LineWriter &out, const PeriodLog &log)
{
    out.filename(log.filename);
    out.number("Block size: ", log.blocksize);
    out.time("Start time: ", log.begintime);
    out.time("End time:   ", log.endtime);
    out.content(log.content);
    writeBadBlocks(out, log);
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
    out.number("Block size: ", log.blocksize);
    out.markup("</td>");
    out.markup("<td width=\"40%\">");
    out.time("Start time: ", log.begintime);
    out.markup("</td>");
    out.markup("<td width=\"40%\">");
    out.time("End time:   ", log.endtime);
    out.markup("</td>");
    out.markup("</tr>");
    out.markup("<tr>");
    out.markup("<td width=\"100%\" colspan=\"3\">");
    out.markup("<pre>");
    out.content(log.content);
    writeBadBlocks(out, log);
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
