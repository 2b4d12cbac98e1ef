#include "core/exchange/exportrecord.h"

#include "core/common/datafilename.h"
#include "core/common/errors.h"
#include "core/common/texttrim.h"
#include "core/schedule/schedulecode.h"
#include "core/settings/blocksize.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <limits>

namespace {

// Bytes 0x80 to 0x9F of code page 1252. The undefined five stand for the C1
// controls of the same value, as Windows reads them.
constexpr char16_t HighCp1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr std::array<char16_t, 256> cp1252Table()
{
    std::array<char16_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte)
        table[byte] = byte >= 0x80 && byte < 0xA0 ? HighCp1252[byte - 0x80] : char16_t(byte);
    return table;
}
constexpr std::array<char16_t, 256> Cp1252 = cp1252Table();

// The byte for one code point, or -1.
int cp1252Byte(char32_t codePoint)
{
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return int(codePoint);
    for (int i = 0; i < 32; ++i) {
        if (HighCp1252[i] == codePoint)
            return 0x80 + i;
    }
    return -1;
}

// A text as its field holds it, with what that changed.
struct FieldBytes {
    QByteArray bytes; // at most the field's width
    int replaced = 0; // characters written as '?'
    bool cut = false;
};

FieldBytes fieldBytes(const QString &value, int width)
{
    FieldBytes field;
    field.bytes = toCp1252(value, &field.replaced);
    // A zero byte would end the value early for every reader.
    for (char &byte : field.bytes) {
        if (byte == '\0') {
            byte = '?';
            ++field.replaced;
        }
    }
    if (field.bytes.size() > width) {
        field.bytes.truncate(width);
        field.cut = true;
    }
    return field;
}

void putInt(char *at, qint32 value)
{
    const quint32 bits = quint32(value);
    for (int i = 0; i < 4; ++i)
        at[i] = char((bits >> (8 * i)) & 0xFF);
}

qint32 getInt(const char *at)
{
    quint32 bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= quint32(quint8(at[i])) << (8 * i);
    return qint32(bits);
}

void putText(char *at, int width, const QString &value)
{
    const QByteArray bytes = fieldBytes(value, width).bytes;
    std::copy(bytes.cbegin(), bytes.cend(), at);
}

QString getText(const char *at, int width)
{
    const char *end = std::find(at, at + width, '\0');
    return fromCp1252(QByteArrayView(at, end - at));
}

qint32 cappedSize(qint64 size)
{
    return qint32(std::clamp<qint64>(size, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

// Offsets of the fields in a record.
enum Offset {
    AtTasklistid = 0,
    AtId = 4,
    AtName = 8,
    AtSchedule = 38,
    AtDescription = 48,
    AtFilename = 148,
    AtStartblock = 248,
    AtEndblock = 252,
    AtBlocksize = 256,
    AtFilesize = 260,
};
static_assert(AtSchedule == AtName + TExportRec::NameWidth);
static_assert(AtDescription == AtSchedule + TExportRec::ScheduleWidth);
static_assert(AtFilename == AtDescription + TExportRec::DescriptionWidth);
static_assert(AtStartblock == AtFilename + TExportRec::FilenameWidth);
static_assert(AtFilesize + 4 == ExportRecordSize);

const QString HeaderName = QStringLiteral("Kestrix");

// Tasklists with tasks, by id, each with its tasks by id: the file order.
QList<ExchangeTasklist> inFileOrder(const QList<ExchangeTasklist> &tasklists)
{
    QList<ExchangeTasklist> ordered;
    for (const ExchangeTasklist &tasklist : tasklists) {
        if (!tasklist.tasks.isEmpty())
            ordered.append(tasklist);
    }
    auto byId = [](const auto &a, const auto &b) { return a.id < b.id; };
    std::stable_sort(ordered.begin(), ordered.end(), byId);
    for (ExchangeTasklist &tasklist : ordered)
        std::stable_sort(tasklist.tasks.begin(), tasklist.tasks.end(), byId);
    return ordered;
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + visibleControlCharacters(text) + QLatin1Char('"');
}

// Collects the values that change, keeping the first few described.
class LossList {
public:
    // what names the value, as in "the path"; width is its field's.
    void text(const QString &owner, const QString &what, const QString &value, int width)
    {
        const FieldBytes field = fieldBytes(value, width);
        if (!field.cut && field.replaced == 0)
            return;
        QStringList changes;
        if (field.cut)
            changes << QStringLiteral("cut to %1 characters").arg(width);
        if (field.replaced == 1)
            changes << QStringLiteral("1 character written as \"?\"");
        else if (field.replaced > 1)
            changes << QStringLiteral("%1 characters written as \"?\"").arg(field.replaced);
        add(QStringLiteral("%1: %2 %3").arg(owner, what, changes.join(QStringLiteral(", "))));
    }

    void size(const QString &owner, qint64 filesize)
    {
        const qint32 written = cappedSize(filesize);
        if (written == filesize)
            return;
        add(QStringLiteral("%1: file size %2 written as %3").arg(owner).arg(filesize).arg(written));
    }

    ExportLosses result() const { return m_losses; }

private:
    void add(const QString &line)
    {
        ++m_losses.count;
        if (m_losses.examples.size() < MaxLossExamples)
            m_losses.examples.append(line);
    }

    ExportLosses m_losses;
};

ImportError importError(ImportError::Kind kind, qsizetype record, const QString &reason)
{
    ImportError error;
    error.kind = kind;
    error.record = int(record);
    error.reason = reason;
    return error;
}

// Why a task could never run as the file gives it, or nothing. The rules are
// those of the Task dialog; an end block of 0 means the end of the file.
QString taskProblem(const ExchangeTask &task)
{
    if (const QString problem = datafilePathProblem(task.filename); !problem.isEmpty())
        return QStringLiteral("the datafile path %1 %2.").arg(quoted(task.filename), problem);
    if (!isValidBlockSize(task.blocksize))
        return QStringLiteral("the block size is %1; it must be 2048, 4096, 8192, 16384 or 32768 bytes.")
            .arg(task.blocksize);
    if (task.startblock < 0)
        return QStringLiteral("the start block is %1; it cannot be negative.").arg(task.startblock);
    if (task.endblock < 0)
        return QStringLiteral("the end block is %1; it cannot be negative.").arg(task.endblock);
    if (task.endblock != 0 && task.endblock < task.startblock)
        return QStringLiteral("the end block %1 lies before the start block %2.").arg(task.endblock).arg(task.startblock);
    if (task.filesize < 0)
        return QStringLiteral("the file size is %1; it cannot be negative.").arg(task.filesize);
    return {};
}

// Empty and "0000" are no schedule; any other text must be a schedule code.
bool isScheduleCode(const QString &text)
{
    return text.isEmpty() || text == QLatin1String("0000") || parseScheduleTable(text).isScheduled();
}

QString tasklistProblem(const ExchangeTasklist &tasklist)
{
    if (hasControlCharacter(tasklist.name))
        return QStringLiteral("the tasklist name %1 holds a control character.").arg(quoted(tasklist.name));
    if (hasControlCharacter(tasklist.description))
        return QStringLiteral("the description of tasklist %1 holds a control character.").arg(quoted(tasklist.name));
    return {};
}

} // namespace

QByteArray toCp1252(QStringView text, int *replaced)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    int unmappable = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t codePoint = text[i].unicode();
        // A pair of surrogates is one character, and one '?'.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        const int byte = cp1252Byte(codePoint);
        if (byte < 0)
            ++unmappable;
        bytes.append(byte < 0 ? '?' : char(byte));
    }
    if (replaced)
        *replaced = unmappable;
    return bytes;
}

QString fromCp1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char byte : bytes)
        *out++ = QChar(Cp1252[quint8(byte)]);
    return text;
}

QByteArray TExportRec::encode() const
{
    QByteArray record(ExportRecordSize, '\0');
    char *at = record.data();
    putInt(at + AtTasklistid, tasklistid);
    putInt(at + AtId, id);
    putText(at + AtName, NameWidth, name);
    putText(at + AtSchedule, ScheduleWidth, scheduletable);
    putText(at + AtDescription, DescriptionWidth, description);
    putText(at + AtFilename, FilenameWidth, filename);
    putInt(at + AtStartblock, startblock);
    putInt(at + AtEndblock, endblock);
    putInt(at + AtBlocksize, blocksize);
    putInt(at + AtFilesize, filesize);
    return record;
}

TExportRec TExportRec::decode(QByteArrayView record)
{
    if (record.size() != ExportRecordSize)
        throw KestrixError(QStringLiteral("An export record holds %1 bytes, not %2.")
                               .arg(record.size())
                               .arg(ExportRecordSize));
    const char *at = record.data();
    TExportRec rec;
    rec.tasklistid = getInt(at + AtTasklistid);
    rec.id = getInt(at + AtId);
    rec.name = getText(at + AtName, NameWidth);
    rec.scheduletable = getText(at + AtSchedule, ScheduleWidth);
    rec.description = getText(at + AtDescription, DescriptionWidth);
    rec.filename = getText(at + AtFilename, FilenameWidth);
    rec.startblock = getInt(at + AtStartblock);
    rec.endblock = getInt(at + AtEndblock);
    rec.blocksize = getInt(at + AtBlocksize);
    rec.filesize = getInt(at + AtFilesize);
    return rec;
}

TExportRec TExportRec::header()
{
    TExportRec rec;
    rec.name = HeaderName;
    rec.scheduletable = QStringLiteral("100");
    rec.description = QStringLiteral("Faro Software");
    rec.filename = QStringLiteral("2002/4/20");
    return rec;
}

bool TExportRec::isHeader() const
{
    return tasklistid == 0 && name == HeaderName;
}

bool operator==(const ExchangeTask &a, const ExchangeTask &b)
{
    return a.id == b.id && a.filename == b.filename && a.startblock == b.startblock && a.endblock == b.endblock &&
           a.blocksize == b.blocksize && a.filesize == b.filesize;
}

bool operator==(const ExchangeTasklist &a, const ExchangeTasklist &b)
{
    return a.id == b.id && a.name == b.name && a.scheduletable == b.scheduletable &&
           a.description == b.description && a.tasks == b.tasks;
}

QByteArray writeExportFile(const QList<ExchangeTasklist> &tasklists)
{
    const QList<ExchangeTasklist> ordered = inFileOrder(tasklists);
    qsizetype records = 1;
    for (qsizetype i = 0; i < ordered.size(); ++i) {
        if (i > 0 && ordered[i].id == ordered[i - 1].id)
            throw KestrixError(QStringLiteral("Two tasklists share the id %1; the export file would merge them.")
                                   .arg(ordered[i].id));
        records += ordered[i].tasks.size();
    }

    QByteArray file;
    file.reserve(records * ExportRecordSize);
    file += TExportRec::header().encode();
    for (const ExchangeTasklist &tasklist : ordered) {
        TExportRec rec;
        rec.tasklistid = tasklist.id;
        rec.name = tasklist.name;
        rec.scheduletable = tasklist.scheduletable;
        rec.description = tasklist.description;
        for (const ExchangeTask &task : tasklist.tasks) {
            rec.id = task.id;
            rec.filename = task.filename;
            rec.startblock = task.startblock;
            rec.endblock = task.endblock;
            rec.blocksize = task.blocksize;
            rec.filesize = cappedSize(task.filesize);
            file += rec.encode();
        }
    }
    return file;
}

ExportLosses exportLosses(const QList<ExchangeTasklist> &tasklists)
{
    LossList losses;
    for (const ExchangeTasklist &tasklist : inFileOrder(tasklists)) {
        const QString owner = QStringLiteral("Tasklist %1").arg(quoted(tasklist.name));
        losses.text(owner, QStringLiteral("name"), tasklist.name, TExportRec::NameWidth);
        losses.text(owner, QStringLiteral("schedule"), tasklist.scheduletable, TExportRec::ScheduleWidth);
        losses.text(owner, QStringLiteral("description"), tasklist.description, TExportRec::DescriptionWidth);
        for (const ExchangeTask &task : tasklist.tasks) {
            const QString taskOwner = QStringLiteral("%1, task %2").arg(owner, quoted(task.filename));
            losses.text(taskOwner, QStringLiteral("path"), task.filename, TExportRec::FilenameWidth);
            losses.size(taskOwner, task.filesize);
        }
    }
    return losses.result();
}

QString ImportError::message() const
{
    return QStringLiteral("Record %1: %2").arg(record).arg(reason);
}

ImportResult readExportFile(QByteArrayView bytes)
{
    using Kind = ImportError::Kind;
    ImportResult result;
    if (bytes.isEmpty()) {
        result.error = importError(Kind::Damaged, 1, QStringLiteral("the file is empty."));
        return result;
    }
    // Record n (1-based) starts at byte (n - 1) * ExportRecordSize.
    const qsizetype whole = bytes.size() / ExportRecordSize;
    const qsizetype rest = bytes.size() % ExportRecordSize;
    auto incomplete = [&] {
        return importError(Kind::Damaged, whole + 1,
                           QStringLiteral("the file ends %1 bytes into this %2-byte record; the file is damaged.")
                               .arg(rest)
                               .arg(ExportRecordSize));
    };
    // The header first: a file that is no export file at all says so, whatever its length.
    if (whole == 0) {
        result.error = incomplete();
        return result;
    }
    const TExportRec header = TExportRec::decode(bytes.first(ExportRecordSize));
    if (!header.isHeader()) {
        const QString reason =
            header.name != HeaderName
                ? QStringLiteral("the header's name reads %1, not \"%2\"; this is no export file.")
                      .arg(quoted(header.name), HeaderName)
                : QStringLiteral("the header's tasklistid is %1, not 0; this is no export file.").arg(header.tasklistid);
        result.error = importError(Kind::NotAnExportFile, 1, reason);
        return result;
    }
    if (rest != 0) {
        result.error = incomplete();
        return result;
    }
    if (whole - 1 > MaxImportTasks) {
        result.error = importError(Kind::Refused, MaxImportTasks + 2,
                                   QStringLiteral("the file holds more than %1 tasks.")
                                       .arg(QLocale::c().toString(qlonglong(MaxImportTasks))));
        return result;
    }

    QList<ExchangeTasklist> tasklists;
    for (qsizetype n = 2; n <= whole; ++n) {
        // Decoded field by field: the tasklist's texts only where a tasklist starts.
        const char *at = bytes.data() + (n - 1) * ExportRecordSize;
        ExchangeTask task;
        task.id = getInt(at + AtId);
        task.filename = getText(at + AtFilename, TExportRec::FilenameWidth);
        task.startblock = getInt(at + AtStartblock);
        task.endblock = getInt(at + AtEndblock);
        task.blocksize = getInt(at + AtBlocksize);
        task.filesize = getInt(at + AtFilesize);
        // Input that could never run is refused, not imported to fail later.
        if (const QString problem = taskProblem(task); !problem.isEmpty()) {
            result.error = importError(Kind::Refused, n, problem);
            return result;
        }
        const qint32 tasklistid = getInt(at + AtTasklistid);
        if (n == 2 || tasklistid != tasklists.constLast().id) {
            ExchangeTasklist tasklist;
            tasklist.id = tasklistid;
            tasklist.name = getText(at + AtName, TExportRec::NameWidth);
            tasklist.scheduletable = getText(at + AtSchedule, TExportRec::ScheduleWidth);
            tasklist.description = getText(at + AtDescription, TExportRec::DescriptionWidth);
            if (const QString problem = tasklistProblem(tasklist); !problem.isEmpty()) {
                result.error = importError(Kind::Refused, n, problem);
                return result;
            }
            if (!isScheduleCode(tasklist.scheduletable)) {
                result.notes << QStringLiteral("Tasklist %1 (record %2) is not scheduled: its schedule %3 is no "
                                               "schedule code.")
                                    .arg(quoted(tasklist.name))
                                    .arg(n)
                                    .arg(quoted(tasklist.scheduletable));
                tasklist.scheduletable = QStringLiteral("0000");
            }
            tasklists.append(std::move(tasklist));
        }
        tasklists.last().tasks.append(std::move(task));
    }
    result.tasklists = std::move(tasklists);
    return result;
}
