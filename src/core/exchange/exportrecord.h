#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// The export file: a header record, then one 264-byte record per task in
// ascending (tasklistid, id). Everything here is pure: bytes in, values out, so
// the reader can be fed any bytes at all.

inline constexpr int ExportRecordSize = 264;
// More tasks than any real store holds; a larger file is refused before it is
// read into memory (the caller compares the file size with MaxExportFileSize).
inline constexpr qsizetype MaxImportTasks = 1000000;
inline constexpr qint64 MaxExportFileSize = qint64(MaxImportTasks + 1) * ExportRecordSize;
// How many lines of ExportLosses::examples are kept.
inline constexpr int MaxLossExamples = 5;

// Text fields are Windows code page 1252 on every platform, so files move
// between Windows and other systems. A character the code page cannot hold
// becomes '?' and is counted in *replaced. The five bytes the code page leaves
// undefined map to the C1 controls of the same value, both ways.
QByteArray toCp1252(QStringView text, int *replaced = nullptr);
QString fromCp1252(QByteArrayView bytes);

// One record as the file holds it. All integers are 32-bit signed
// little-endian. A text shorter than its field is followed by a zero byte; a
// text as long as the field fills it with no zero.
struct TExportRec {
    static constexpr int NameWidth = 30;
    static constexpr int ScheduleWidth = 10;
    static constexpr int DescriptionWidth = 100;
    static constexpr int FilenameWidth = 100;

    qint32 tasklistid = 0;
    qint32 id = 0;
    QString name;
    QString scheduletable;
    QString description;
    QString filename;
    qint32 startblock = 0;
    qint32 endblock = 0;
    qint32 blocksize = 0;
    qint32 filesize = 0;

    // Exactly ExportRecordSize bytes. Texts are cut to their field; the bytes
    // after a terminating zero are zero.
    QByteArray encode() const;
    // Reads each text up to its first zero byte or the end of its field.
    // Throws KestrixError unless record holds exactly ExportRecordSize bytes.
    static TExportRec decode(QByteArrayView record);

    // The first record of every export file.
    static TExportRec header();
    // The header test of an import: name exactly "Kestrix" (case counts) and
    // tasklistid 0; the other fields are not looked at.
    bool isHeader() const;
};

// What an export writes and an import reads, apart from the store.
struct ExchangeTask {
    int id = 0; // the task's id in the store it came from; an import gives new ids
    QString filename;
    qint32 startblock = 0;
    qint32 endblock = 0;
    qint32 blocksize = 0;
    qint64 filesize = 0; // the file holds at most 2,147,483,647
};

struct ExchangeTasklist {
    int id = 0; // the tasklist's id in the store it came from; an import gives new ids
    QString name;
    QString scheduletable;
    QString description;
    QList<ExchangeTask> tasks;
};

bool operator==(const ExchangeTask &a, const ExchangeTask &b);
inline bool operator!=(const ExchangeTask &a, const ExchangeTask &b) { return !(a == b); }
bool operator==(const ExchangeTasklist &a, const ExchangeTasklist &b);
inline bool operator!=(const ExchangeTasklist &a, const ExchangeTasklist &b) { return !(a == b); }

// The header, then the tasks of every tasklist that has any, in ascending
// (tasklist id, task id) whatever the order of the lists. Tasklist ids must be
// distinct, as the reader starts a tasklist wherever the id changes: throws
// KestrixError when two tasklists with tasks share one.
QByteArray writeExportFile(const QList<ExchangeTasklist> &tasklists);

// What writeExportFile would write differently from the values given: a text
// cut to its field, a character written as '?', a file size capped. count is
// the number of values that change (a tasklist's values count once, though
// every one of its records repeats them); examples describe the first few, in
// file order, each naming its tasklist.
struct ExportLosses {
    int count = 0;
    QStringList examples;
    bool isEmpty() const { return count == 0; }
};
ExportLosses exportLosses(const QList<ExchangeTasklist> &tasklists);

struct ImportError {
    enum class Kind {
        NotAnExportFile, // the first record fails the header test
        Damaged,         // empty, or the length is not a whole number of records
        Refused,         // a value that could never run or the store does not take, or too many records
    };
    Kind kind = Kind::Damaged;
    int record = 0; // 1-based, counting the header as record 1
    QString reason;

    // "Record N: reason", for the person at the screen.
    QString message() const;
};

// Either every tasklist of the file or an error, never part of the file.
struct ImportResult {
    QList<ExchangeTasklist> tasklists;
    std::optional<ImportError> error;
    // Values the reader mended, one sentence each, in file order.
    QStringList notes;
    bool ok() const { return !error.has_value(); }
};

// Reads an export file. Records follow the header in file order; each change
// of tasklistid from one record to the next starts a new tasklist (records of
// A, B, A give three), which takes its name, schedule and description from
// its first record. The ids are the file's. A header alone gives no tasklists.
// A task or tasklist that the Task dialog would refuse (a block size no
// datafile has, negative blocks or size, an end block before the start block,
// a control character, a double quote in a datafile path) refuses the file. A schedule that is no schedule code
// would never run: it becomes "0000" (none), and a note says so.
// Runs in time linear in the size of bytes, whatever they hold.
ImportResult readExportFile(QByteArrayView bytes);
