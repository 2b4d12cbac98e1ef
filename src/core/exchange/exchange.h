#pragma once

#include "core/exchange/exportrecord.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class Store;

// Export and import of tasklists between the store and export files.

// Every tasklist that has tasks, with its tasks, as the export writes them. A
// task whose tasklist row is missing is left out.
QList<ExchangeTasklist> exportableTasklists(const Store &store);

// Writes bytes as the file at path through a temporary file, so that a failed
// write leaves no half file and an existing file as it was. Throws
// KestrixError with the cause.
void saveExportFile(const QString &path, const QByteArray &bytes);

// Reads and checks an export file. A file that cannot be read throws
// KestrixError with the cause; what the bytes hold is told in the result. A
// file too large to be one is refused before it is read.
ImportResult loadExportFile(const QString &path);

// Called now and then during an import with the tasks done so far and the
// total; returning false cancels it.
using ImportProgress = std::function<bool(int done, int total)>;

struct ImportOutcome {
    int tasklists = 0;
    int tasks = 0;
    bool cancelled = false; // then nothing was imported
};

// Adds the tasklists and their tasks as new rows with new ids, in one
// transaction: all of them, or on a cancel or an error none. A task whose
// datafile exists here takes its size from the file; otherwise it keeps the
// size it came with. When the store refuses a row, throws KestrixError naming
// the row's record in the file ("Record N: ...", the header being record 1).
ImportOutcome importTasklists(Store &store, const QList<ExchangeTasklist> &tasklists,
                              const ImportProgress &progress = {});

// "Imported 3 tasklists with 42 tasks", then the first note of the reader
// (with how many more there are).
QString importSummary(const ImportOutcome &outcome, const QStringList &notes = {});
