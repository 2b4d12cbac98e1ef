#include "core/common/verdict.h"

#include "core/common/logsections.h"
#include "core/settings/blocksize.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <vector>

namespace {

constexpr qint64 MaxCount = std::numeric_limits<qint64>::max();
// The message is shown and stored; a runaway line must not end up there whole.
constexpr qsizetype MaxMessageBytes = 400;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

char lowered(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

qint64 addClamped(qint64 a, qint64 b)
{
    return a > MaxCount - b ? MaxCount : a + b;
}

void skipBlanks(QByteArrayView &s)
{
    qsizetype i = 0;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    s = s.sliced(i);
}

// Progress dots may share a line with the message that follows them.
QByteArrayView trimmed(QByteArrayView s)
{
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && (isBlank(s[from]) || s[from] == '.'))
        ++from;
    while (to > from && isBlank(s[to - 1]))
        --to;
    return s.sliced(from, to - from);
}

// prefix is lower case.
bool startsWithNoCase(QByteArrayView s, QByteArrayView prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        if (lowered(s[i]) != prefix[i])
            return false;
    }
    return true;
}

// Reads the number at the front of s, clamped rather than overflowing; false
// when s does not start with a digit.
bool takeNumber(QByteArrayView &s, qint64 &value)
{
    value = 0;
    qsizetype i = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
        const int digit = s[i] - '0';
        value = value > (MaxCount - digit) / 10 ? MaxCount : value * 10 + digit;
    }
    s = s.sliced(i);
    return i > 0;
}

// dbv pads and aligns its labels differently from release to release, so they
// are compared with letters lower-cased and blanks left out. Only a short
// prefix is kept: every text compared against is short.
class Folded {
public:
    explicit Folded(QByteArrayView s)
    {
        for (const char c : s) {
            if (isBlank(c))
                continue;
            if (m_size == Capacity) {
                m_whole = false;
                return;
            }
            m_text[m_size++] = lowered(c);
        }
    }
    QByteArrayView view() const { return QByteArrayView(m_text, m_size); }
    // Whether all of the text fitted.
    bool whole() const { return m_whole; }

private:
    static constexpr qsizetype Capacity = 64;
    char m_text[Capacity];
    qsizetype m_size = 0;
    bool m_whole = true;
};

// A word of dbverify's Simplified Chinese messages. Its bytes depend on the
// character set of NLS_LANG: UTF-8 (AL32UTF8, usual on Linux) or GBK
// (ZHS16GBK, usual on Windows). No byte of either form is an ASCII letter, so
// folding leaves them alone.
struct ChineseWord {
    QByteArrayView utf8;
    QByteArrayView gbk;

    bool is(QByteArrayView s) const { return s == utf8 || s == gbk; }
    bool startsLine(QByteArrayView s) const { return s.startsWith(utf8) || s.startsWith(gbk); }
    bool isIn(QByteArrayView s) const { return s.contains(utf8) || s.contains(gbk); }
    qsizetype sizeAtStartOf(QByteArrayView s) const { return s.startsWith(utf8) ? utf8.size() : gbk.size(); }
};

namespace zh {
// "DBVERIFY - 验证完成": verification complete
constexpr ChineseWord Complete{"\xe9\xaa\x8c\xe8\xaf\x81\xe5\xae\x8c\xe6\x88\x90", "\xd1\xe9\xd6\xa4\xcd\xea\xb3\xc9"};
// 检查的页总数: total pages examined
constexpr ChineseWord Examined{"\xe6\xa3\x80\xe6\x9f\xa5\xe7\x9a\x84\xe9\xa1\xb5\xe6\x80\xbb\xe6\x95\xb0",
                               "\xbc\xec\xb2\xe9\xb5\xc4\xd2\xb3\xd7\xdc\xca\xfd"};
// 失败的页总数 (数据), (索引), (其它): total pages failing
constexpr ChineseWord Failing{"\xe5\xa4\xb1\xe8\xb4\xa5\xe7\x9a\x84\xe9\xa1\xb5\xe6\x80\xbb\xe6\x95\xb0",
                              "\xca\xa7\xb0\xdc\xb5\xc4\xd2\xb3\xd7\xdc\xca\xfd"};
// 失败的总页数 (段): total pages failing (seg)
constexpr ChineseWord FailingSegments{"\xe5\xa4\xb1\xe8\xb4\xa5\xe7\x9a\x84\xe6\x80\xbb\xe9\xa1\xb5\xe6\x95\xb0",
                                      "\xca\xa7\xb0\xdc\xb5\xc4\xd7\xdc\xd2\xb3\xca\xfd"};
// 标记为损坏的总页数: total pages marked corrupt
constexpr ChineseWord MarkedCorrupt{
    "\xe6\xa0\x87\xe8\xae\xb0\xe4\xb8\xba\xe6\x8d\x9f\xe5\x9d\x8f\xe7\x9a\x84\xe6\x80\xbb\xe9\xa1\xb5\xe6\x95\xb0",
    "\xb1\xea\xbc\xc7\xce\xaa\xcb\xf0\xbb\xb5\xb5\xc4\xd7\xdc\xd2\xb3\xca\xfd"};
// 流入的页总数: total pages influx
constexpr ChineseWord InfluxCount{"\xe6\xb5\x81\xe5\x85\xa5\xe7\x9a\x84\xe9\xa1\xb5\xe6\x80\xbb\xe6\x95\xb0",
                                  "\xc1\xf7\xc8\xeb\xb5\xc4\xd2\xb3\xd7\xdc\xca\xfd"};
// 页 N ...: page N ...
constexpr ChineseWord Page{"\xe9\xa1\xb5", "\xd2\xb3"};
// 流入: influx; 损坏: corrupt; 失败: failed
constexpr ChineseWord Influx{"\xe6\xb5\x81\xe5\x85\xa5", "\xc1\xf7\xc8\xeb"};
constexpr ChineseWord Corrupt{"\xe6\x8d\x9f\xe5\x9d\x8f", "\xcb\xf0\xbb\xb5"};
constexpr ChineseWord Failed{"\xe5\xa4\xb1\xe8\xb4\xa5", "\xca\xa7\xb0\xdc"};
// The full-width colon some labels end with.
constexpr ChineseWord Colon{"\xef\xbc\x9a", "\xa3\xba"};
} // namespace zh

struct Findings {
    bool notStarted = false;
    QByteArrayView notStartedLine; // the first line of a run that never started
    QByteArrayView notStartedReason; // the line after it, which says why
    bool complete = false;
    bool terminated = false;
    bool closed = false;     // Verdict::ClosedNote
    QByteArrayView timedOut; // "Timed out after 2h", Kestrix's note
    bool windowClosed = false;
    bool cut = false;
    bool crashed = false;
    // A summary cut short must not pass for a clean one; Influx is its last count.
    bool sawCorruptCount = false;
    bool sawInfluxCount = false;
    bool sawExamined = false;
    qint64 examined = 0;
    qint64 failing = 0;
    qint64 markedCorrupt = 0;
    qint64 influx = 0;
    qint64 blockNotices = 0; // DBV-002nn: a block found marked corrupt, by address
    std::vector<qint64> badPages;
    std::vector<qint64> influxPages;
    std::vector<qint64> noticeBlocks;  // the blocks of the DBV-002nn messages
    std::vector<qint64> addressBlocks; // "Corrupt block relative dba: ... (file F, block N)"
    QByteArrayView error; // the first DBV- message that stops dbv
};

// The block of a relative data block address: its low 22 bits, above them
// the file's relative number.
constexpr qint64 BlockOfAddress = 0x3FFFFF;

// "DBV-00200: Block, DBA 4194321, already marked corrupt": the block the
// address names, in any language the words around it are in.
void readNoticeBlock(QByteArrayView rest, Findings &f)
{
    const qsizetype at = rest.indexOf("DBA");
    if (at < 0)
        return;
    rest = rest.sliced(at + 3);
    skipBlanks(rest);
    qint64 address = 0;
    if (takeNumber(rest, address))
        f.noticeBlocks.push_back(address & BlockOfAddress);
}

// A DBV- message, or with oracle an ORA- message of the instance dbv logs
// in to for a file in ASM.
void readMessage(QByteArrayView line, Findings &f, bool oracle = false)
{
    QByteArrayView rest = line.sliced(4);
    qsizetype digits = 0;
    while (digits < rest.size() && digits < 10 && isDigit(rest[digits]))
        ++digits;
    if (digits == 0 || digits == 10 || (digits < rest.size() && rest[digits] != ':' && !isBlank(rest[digits])))
        return;
    qint64 number = 0;
    takeNumber(rest, number);
    // The 2nn messages report corrupt blocks while verification goes on.
    if (!oracle && number >= 200 && number < 300) {
        ++f.blockNotices;
        readNoticeBlock(rest, f);
    } else if (f.error.isEmpty()) {
        f.error = line;
    }
}

// "Corrupt block relative dba: 0x01000011 (file 4, block 17)", in English in
// every language; it follows the page line of the same block.
void readAddressLine(QByteArrayView line, Findings &f)
{
    const qsizetype at = line.lastIndexOf("block ");
    if (at < 0 || !line.endsWith(')'))
        return;
    QByteArrayView rest = line.sliced(at + 6);
    qint64 block = 0;
    if (takeNumber(rest, block) && rest == ")")
        f.addressBlocks.push_back(block);
}

void readPage(QByteArrayView rest, Findings &f)
{
    skipBlanks(rest);
    qint64 page = 0;
    if (!takeNumber(rest, page))
        return;
    const Folded what(rest);
    if (what.view().startsWith("ismarked") || what.view().startsWith("failedwithcheckcode"))
        f.badPages.push_back(page);
    else if (what.view().startsWith("isinflux"))
        f.influxPages.push_back(page);
}

// A page line in Chinese: "页 10 流入 - 很可能是介质损坏" (influx), "页 17 标记为损坏".
void readChinesePage(QByteArrayView rest, Findings &f)
{
    skipBlanks(rest);
    qint64 page = 0;
    if (!takeNumber(rest, page))
        return;
    // Influx first: its line goes on to say "most likely media corrupt".
    if (zh::Influx.isIn(rest))
        f.influxPages.push_back(page);
    else if (zh::Corrupt.isIn(rest) || zh::Failed.isIn(rest))
        f.badPages.push_back(page);
}

enum class Count { None, Examined, Failing, MarkedCorrupt, Influx };

Count englishCount(QByteArrayView label)
{
    if (!label.startsWith("totalpages"))
        return Count::None;
    const QByteArrayView what = label.sliced(10);
    if (what == "examined")
        return Count::Examined;
    if (what.startsWith("failing"))
        return Count::Failing;
    if (what == "markedcorrupt")
        return Count::MarkedCorrupt;
    return what == "influx" ? Count::Influx : Count::None;
}

Count chineseCount(QByteArrayView label)
{
    if (zh::Examined.is(label))
        return Count::Examined;
    if (zh::Failing.startsLine(label) || zh::FailingSegments.startsLine(label))
        return Count::Failing;
    if (zh::MarkedCorrupt.is(label))
        return Count::MarkedCorrupt;
    return zh::InfluxCount.is(label) ? Count::Influx : Count::None;
}

// A summary line, "label : number"; chinese when the label may be Chinese.
void readCount(QByteArrayView line, Findings &f, bool chinese)
{
    qsizetype colon = line.indexOf(':');
    qsizetype colonSize = 1;
    if (colon < 0 && chinese) {
        colon = line.indexOf(zh::Colon.utf8);
        colonSize = zh::Colon.utf8.size();
        if (colon < 0) {
            colon = line.indexOf(zh::Colon.gbk);
            colonSize = zh::Colon.gbk.size();
        }
    }
    if (colon < 0)
        return;
    const Folded label(line.first(colon));
    if (!label.whole())
        return;
    const Count what = chinese ? chineseCount(label.view()) : englishCount(label.view());
    if (what == Count::None)
        return;
    QByteArrayView value = line.sliced(colon + colonSize);
    skipBlanks(value);
    qint64 count = 0;
    if (!takeNumber(value, count))
        return;
    switch (what) {
    case Count::Examined:
        f.examined = addClamped(f.examined, count);
        f.sawExamined = true;
        break;
    case Count::Failing:
        f.failing = addClamped(f.failing, count);
        break;
    case Count::MarkedCorrupt:
        f.markedCorrupt = addClamped(f.markedCorrupt, count);
        f.sawCorruptCount = true;
        break;
    case Count::Influx:
        f.influx = addClamped(f.influx, count);
        f.sawInfluxCount = true;
        break;
    case Count::None:
        break;
    }
}

bool isCompleteLine(QByteArrayView folded)
{
    if (folded == "dbverify-verificationcomplete" || folded == "verificationcomplete")
        return true;
    return folded.startsWith("dbverify-") && zh::Complete.is(folded.sliced(9));
}

void readLine(QByteArrayView line, Findings &f)
{
    // Kestrix's own notes, each on a line of its own after the output.
    if (line == "Terminated!") {
        f.terminated = true;
        return;
    }
    if (line == Verdict::ClosedNote) {
        f.closed = true;
        return;
    }
    if (line.startsWith("Timed out after ") && line.endsWith("!")) {
        f.timedOut = line.chopped(1);
        return;
    }
    if (line == "Window closed!") {
        f.windowClosed = true;
        return;
    }
    if (line == "log file is too big,break!") {
        f.cut = true;
        return;
    }
    if (line == "The dbverify program crashed!") {
        f.crashed = true;
        return;
    }

    switch (lowered(line.front())) {
    case 'd':
        if (startsWithNoCase(line, "dbv-")) {
            readMessage(line, f);
            return;
        }
        break;
    case 'o':
        if (startsWithNoCase(line, "ora-"))
            readMessage(line, f, true);
        return;
    case 'p':
        if (startsWithNoCase(line, "page"))
            readPage(line.sliced(4), f);
        return;
    case 't':
        readCount(line, f, false);
        return;
    case 'c':
        if (startsWithNoCase(line, "corrupt block relative dba"))
            readAddressLine(line, f);
        return;
    case 'v':
        break;
    default:
        // Lines in Chinese start with a byte above ASCII.
        if (static_cast<uchar>(line.front()) >= 0x80) {
            if (zh::Page.startsLine(line))
                readChinesePage(line.sliced(zh::Page.sizeAtStartOf(line)), f);
            else
                readCount(line, f, true);
        }
        return;
    }
    // Equality, not a search: a file name may well contain these words.
    const Folded folded(line);
    if (folded.whole() && isCompleteLine(folded.view()))
        f.complete = true;
}

Findings scan(QByteArrayView output)
{
    Findings f;
    bool first = true;
    const qsizetype size = output.size();
    for (qsizetype start = 0; start < size;) {
        qsizetype end = start;
        while (end < size && output[end] != '\n' && output[end] != '\r')
            ++end;
        const QByteArrayView line = trimmed(output.sliced(start, end - start));
        start = end + 1;
        if (line.isEmpty())
            continue;
        // A run that never started is stored as a reason alone, which may say anything.
        if (f.notStarted) {
            f.notStartedReason = line;
            return f;
        }
        if (first && (line == "Could not execute command line!" || line.startsWith("Error while running"))) {
            f.notStarted = true;
            f.notStartedLine = line;
            continue;
        }
        first = false;
        readLine(line, f);
    }
    return f;
}

std::vector<qint64> sortedDistinct(std::vector<qint64> pages)
{
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
}

qint64 distinctCount(std::vector<qint64> pages)
{
    std::sort(pages.begin(), pages.end());
    return std::distance(pages.begin(), std::unique(pages.begin(), pages.end()));
}

QList<qint64> firstDistinct(const std::vector<qint64> &pages)
{
    QList<qint64> first;
    for (const qint64 page : pages) {
        if (first.size() == Verdict::ListedPages)
            break;
        if (!first.contains(page))
            first.append(page);
    }
    return first;
}

QString messageText(QByteArrayView line)
{
    const bool cut = line.size() > MaxMessageBytes;
    qsizetype size = line.size();
    if (cut) {
        size = MaxMessageBytes;
        while (size > 0 && (static_cast<uchar>(line[size]) & 0xC0) == 0x80)
            --size; // not inside a UTF-8 sequence
    }
    QString text = QString::fromUtf8(line.first(size));
    text.remove(QChar(u'\0'));
    if (cut)
        text += QChar(0x2026);
    return text;
}

// Errors without a DBV code are stored as sentences that start with these.
const QString NotStartedPrefix = QStringLiteral("Not started: ");
const QString NothingCheckedPrefix = QStringLiteral("Nothing checked: ");

QString notStartedMessage(const Findings &f)
{
    if (f.notStartedLine.startsWith("Could not execute"))
        return NotStartedPrefix + QStringLiteral("the dbverify program could not be run")
               + (f.notStartedReason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(messageText(f.notStartedReason)));
    return NotStartedPrefix + messageText(f.notStartedReason.isEmpty() ? f.notStartedLine : f.notStartedReason);
}

// The cause behind an error without a DBV code, from its stored message.
Verdict::Cause errorCause(const QString &message)
{
    if (message.startsWith(NotStartedPrefix, Qt::CaseInsensitive))
        return Verdict::Cause::NotStarted;
    if (message.startsWith(NothingCheckedPrefix, Qt::CaseInsensitive))
        return Verdict::Cause::NothingChecked;
    return Verdict::Cause::Unknown;
}

Verdict::Cause causeOf(const Findings &f)
{
    // A cut run is terminated too; the cut says why.
    if (f.cut)
        return Verdict::Cause::CutAtLimit;
    if (f.crashed)
        return Verdict::Cause::Crashed;
    if (!f.timedOut.isEmpty())
        return Verdict::Cause::TimedOut;
    if (f.windowClosed)
        return Verdict::Cause::WindowClosed;
    if (f.closed)
        return Verdict::Cause::Closed;
    if (f.terminated)
        return Verdict::Cause::Terminated;
    return Verdict::Cause::Unknown;
}

struct CauseName {
    Verdict::Cause cause;
    const char *stored;
    const char *text;
    const char *description;
};

// The stored names must never change.
constexpr CauseName CauseNames[] = {
    {Verdict::Cause::Unknown, "Unknown", "Incomplete", "The check did not complete, or its output could not be read"},
    {Verdict::Cause::Terminated, "Terminated", "Terminated", "The check was terminated before it completed"},
    {Verdict::Cause::CutAtLimit, "CutAtLimit", "Cut at size limit",
     "The output passed the size limit and the check was stopped"},
    {Verdict::Cause::Crashed, "Crashed", "Crashed", "The dbverify program crashed before the check completed"},
    // Older versions stored a run that never started as incomplete.
    {Verdict::Cause::NotStarted, "NotStarted", "Not started", "The dbverify program could not be started"},
    {Verdict::Cause::NothingChecked, "NothingChecked", "Nothing checked", "dbverify examined no pages"},
    // Stored with its limit: "timed out after 2h".
    {Verdict::Cause::TimedOut, "timed out after ", "Timed out", "The check ran past its time limit and was stopped"},
    {Verdict::Cause::WindowClosed, "WindowClosed", "Window closed", "The check was stopped as its window closed"},
    {Verdict::Cause::Closed, "Closed", "Stopped at close", "The check was stopped when Kestrix was closed"},
};

const CauseName &nameOf(Verdict::Cause cause)
{
    for (const CauseName &name : CauseNames) {
        if (name.cause == cause)
            return name;
    }
    return CauseNames[0];
}

// "17, 500-502, 3999": neighbouring pages as ranges, as blocks are shown everywhere.
QString pageList(QList<qint64> pages, qint64 count)
{
    std::sort(pages.begin(), pages.end());
    QString list;
    for (qsizetype i = 0; i < pages.size();) {
        qsizetype last = i;
        while (last + 1 < pages.size() && pages.at(last + 1) == pages.at(last) + 1)
            ++last;
        if (!list.isEmpty())
            list += QStringLiteral(", ");
        list += QString::number(pages.at(i));
        if (last > i)
            list += QLatin1Char('-') + QString::number(pages.at(last));
        i = last + 1;
    }
    if (count > pages.size())
        list += QStringLiteral(", ") + QChar(0x2026);
    return list;
}

QString pagesText(qint64 count, const QString &one, const QString &many, const QString &unknown)
{
    if (count == 1)
        return one;
    return count > 1 ? many.arg(count) : unknown;
}

} // namespace

OutputPages outputPages(QByteArrayView output)
{
    const Findings f = scan(output);
    OutputPages pages;
    if (f.notStarted)
        return pages;
    const std::vector<qint64> influx = sortedDistinct(f.influxPages);
    // An address line names the block of the page line before it, which may
    // be an influx page; alone it names a corrupt one.
    std::vector<qint64> corrupt = f.badPages;
    corrupt.insert(corrupt.end(), f.noticeBlocks.cbegin(), f.noticeBlocks.cend());
    for (const qint64 block : f.addressBlocks) {
        if (!std::binary_search(influx.cbegin(), influx.cend(), block))
            corrupt.push_back(block);
    }
    pages.corrupt = sortedDistinct(std::move(corrupt));
    std::set_difference(influx.cbegin(), influx.cend(), pages.corrupt.cbegin(), pages.corrupt.cend(),
                        std::back_inserter(pages.influx));
    pages.verified =
        f.complete && f.sawCorruptCount && f.sawInfluxCount && f.error.isEmpty() && !(f.sawExamined && f.examined == 0);
    return pages;
}

Verdict Verdict::fromOutput(QByteArrayView output)
{
    return output.startsWith("Section ") ? fromSections(output) : fromWholeOutput(output);
}

Verdict Verdict::fromSections(QByteArrayView output)
{
    const QList<LogSection> sections = splitSections(output);
    if (sections.isEmpty())
        return fromWholeOutput(output);
    // Every section at most once, in order, of one count: some of them (a
    // window's share) or all.
    bool consistent = true;
    for (int i = 0; i < sections.size(); ++i)
        consistent = consistent && sections.at(i).count == sections.first().count
                     && (i == 0 || sections.at(i).number > sections.at(i - 1).number);

    QList<Verdict> parts;
    for (const LogSection &section : sections)
        parts.append(fromWholeOutput(section.output));
    // Pages of every section that found them, summed, the first few listed.
    const auto summed = [&parts](Kind kind) {
        Verdict v;
        v.m_kind = kind;
        for (const Verdict &part : std::as_const(parts)) {
            if (part.m_kind != kind)
                continue;
            v.m_badPages = addClamped(v.m_badPages, part.m_badPages);
            for (const qint64 page : part.m_pages) {
                if (v.m_pages.size() < ListedPages && !v.m_pages.contains(page))
                    v.m_pages.append(page);
            }
        }
        return v;
    };
    const auto first = [&parts](Kind kind) {
        return std::find_if(parts.cbegin(), parts.cend(), [kind](const Verdict &part) { return part.m_kind == kind; });
    };
    if (first(Kind::Corrupt) != parts.cend())
        return summed(Kind::Corrupt);
    if (const auto error = first(Kind::Error); error != parts.cend())
        return *error;
    // The section that timed out ended the others: that is why the check stopped.
    if (const auto timedOut = std::find_if(parts.cbegin(), parts.cend(),
                                           [](const Verdict &part) { return part.m_cause == Cause::TimedOut; });
        timedOut != parts.cend())
        return *timedOut;
    if (const auto incomplete = first(Kind::Incomplete); incomplete != parts.cend())
        return *incomplete;
    if (!consistent)
        return Verdict();
    if (first(Kind::Influx) != parts.cend())
        return summed(Kind::Influx);
    Verdict clean;
    clean.m_kind = Kind::Clean;
    clean.m_complete = true;
    return clean;
}

Verdict Verdict::fromWholeOutput(QByteArrayView output)
{
    const Findings f = scan(output);
    Verdict v;
    // A check that can never run must be noticed like any other failure.
    if (f.notStarted) {
        v.m_kind = Kind::Error;
        v.m_cause = Cause::NotStarted;
        v.m_message = notStartedMessage(f);
        return v;
    }
    // Corruption found is reported even from a run that did not complete.
    const qint64 corrupt =
        std::max({addClamped(f.failing, f.markedCorrupt), distinctCount(f.badPages), f.blockNotices});
    if (corrupt > 0) {
        v.m_kind = Kind::Corrupt;
        v.m_complete = f.complete && f.sawCorruptCount && f.sawInfluxCount;
        v.m_badPages = corrupt;
        v.m_pages = firstDistinct(f.badPages);
        return v;
    }
    // A read error is reported and then the check goes on to its summary,
    // which then counts only the pages that could be read.
    if (!f.error.isEmpty()) {
        v.m_kind = Kind::Error;
        v.m_message = messageText(f.error);
        return v;
    }
    // Without its summary a complete verification says nothing about corruption.
    if (!f.complete || !f.sawCorruptCount || !f.sawInfluxCount) {
        v.m_cause = causeOf(f);
        if (v.m_cause == Cause::TimedOut)
            v.m_message = QString::fromLatin1(f.timedOut).toLower();
        return v;
    }
    if (f.sawExamined && f.examined == 0) {
        v.m_kind = Kind::Error;
        v.m_cause = Cause::NothingChecked;
        v.m_message = NothingCheckedPrefix + QStringLiteral("dbverify examined 0 pages");
        return v;
    }
    v.m_complete = true;
    const qint64 influx = std::max(f.influx, distinctCount(f.influxPages));
    if (influx > 0) {
        v.m_kind = Kind::Influx;
        v.m_badPages = influx;
        v.m_pages = firstDistinct(f.influxPages);
        return v;
    }
    v.m_kind = Kind::Clean;
    return v;
}

Verdict Verdict::fromStored(int code, qint64 badPages, const QString &detail)
{
    Verdict v;
    switch (code) {
    case int(Kind::Clean):
        v.m_kind = Kind::Clean;
        break;
    case int(Kind::Corrupt):
    case int(Kind::Influx):
        v.m_kind = Kind(code);
        v.m_badPages = std::max<qint64>(badPages, 0);
        for (const QStringView part : QStringView(detail).split(u',')) {
            bool ok = false;
            const qint64 page = part.trimmed().toLongLong(&ok);
            if (ok && page >= 0 && v.m_pages.size() < ListedPages)
                v.m_pages.append(page);
        }
        break;
    case int(Kind::Error):
        v.m_kind = Kind::Error;
        v.m_message = detail;
        v.m_cause = errorCause(detail);
        break;
    default:
        for (const CauseName &name : CauseNames) {
            if (code == int(Kind::Incomplete) && detail == QLatin1String(name.stored))
                v.m_cause = name.cause;
        }
        if (code == int(Kind::Incomplete) && detail.startsWith(QLatin1String(nameOf(Cause::TimedOut).stored))) {
            v.m_cause = Cause::TimedOut;
            v.m_message = detail;
        }
        break;
    }
    return v;
}

QString Verdict::errorCode() const
{
    if (m_kind != Kind::Error)
        return {};
    for (const QLatin1String prefix : {QLatin1String("DBV-"), QLatin1String("ORA-")}) {
        if (!m_message.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        qsizetype end = 4;
        while (end < m_message.size() && m_message.at(end) >= u'0' && m_message.at(end) <= u'9')
            ++end;
        return end > 4 ? prefix + m_message.mid(4, end - 4) : QString();
    }
    return {};
}

std::optional<int> Verdict::fileBlockSize() const
{
    if (errorCode() != QLatin1String("DBV-00103"))
        return std::nullopt;
    // The last number in parentheses, in any language the message is in.
    const qsizetype close = m_message.lastIndexOf(u')');
    const qsizetype open = m_message.lastIndexOf(u'(', close);
    if (open < 0 || close < 0)
        return std::nullopt;
    bool ok = false;
    const int size = m_message.mid(open + 1, close - open - 1).toInt(&ok);
    if (!ok || !isValidBlockSize(size))
        return std::nullopt;
    return size;
}

QString Verdict::text() const
{
    switch (m_kind) {
    case Kind::Clean:
        return QStringLiteral("Clean");
    case Kind::Corrupt:
        return pagesText(m_badPages, QStringLiteral("1 corrupt page"), QStringLiteral("%1 corrupt pages"),
                         QStringLiteral("Corrupt"));
    case Kind::Influx:
        return pagesText(m_badPages, QStringLiteral("1 influx page"), QStringLiteral("%1 influx pages"),
                         QStringLiteral("Influx"));
    case Kind::Error: {
        const QString code = errorCode();
        if (!code.isEmpty())
            return code;
        return m_cause == Cause::Unknown ? QStringLiteral("Error") : QString::fromLatin1(nameOf(m_cause).text);
    }
    case Kind::Incomplete:
        break;
    }
    // "Timed out after 2h"
    if (m_cause == Cause::TimedOut && !m_message.isEmpty())
        return m_message.left(1).toUpper() + m_message.mid(1);
    return QString::fromLatin1(nameOf(m_cause).text);
}

QString Verdict::word() const
{
    switch (m_kind) {
    case Kind::Clean:
        return QStringLiteral("clean");
    case Kind::Corrupt:
        return QStringLiteral("corrupt");
    case Kind::Influx:
        return QStringLiteral("influx");
    case Kind::Error:
        return QStringLiteral("error");
    case Kind::Incomplete:
        break;
    }
    return QStringLiteral("incomplete");
}

QString Verdict::description() const
{
    switch (m_kind) {
    case Kind::Clean:
        return QStringLiteral("Verification complete; no corrupt pages");
    case Kind::Corrupt:
        return m_pages.isEmpty() ? text() : text() + QStringLiteral(": ") + pageList(m_pages, m_badPages);
    case Kind::Influx:
        return m_pages.isEmpty()
                   ? QStringLiteral("Pages in flux; run the check again")
                   : QStringLiteral("Pages in flux: %1; run the check again").arg(pageList(m_pages, m_badPages));
    case Kind::Error:
        if (const std::optional<int> size = fileBlockSize())
            return QStringLiteral("%1; the file says %2").arg(m_message).arg(*size);
        return m_message.isEmpty() ? QStringLiteral("The check stopped with an error") : m_message;
    case Kind::Incomplete:
        break;
    }
    if (m_cause == Cause::TimedOut && !m_message.isEmpty())
        return QStringLiteral("The check ran past its time limit and was stopped (%1)").arg(m_message);
    return QString::fromLatin1(nameOf(m_cause).description);
}

int Verdict::monitoringExitCode() const
{
    switch (m_kind) {
    case Kind::Clean:
        return 0;
    case Kind::Influx:
        return 1;
    case Kind::Corrupt:
    case Kind::Error:
        return 2;
    case Kind::Incomplete:
        break;
    }
    return 3;
}

QString Verdict::storedDetail() const
{
    switch (m_kind) {
    case Kind::Clean:
        return {};
    case Kind::Corrupt:
    case Kind::Influx: {
        QString pages;
        for (const qint64 page : m_pages) {
            if (!pages.isEmpty())
                pages += u',';
            pages += QString::number(page);
        }
        return pages;
    }
    case Kind::Error:
        return m_message;
    case Kind::Incomplete:
        break;
    }
    if (m_cause == Cause::TimedOut)
        return m_message;
    return QString::fromLatin1(nameOf(m_cause).stored);
}
