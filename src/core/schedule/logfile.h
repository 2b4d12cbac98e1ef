#pragma once

#include "core/settings/settingsvalues.h"

#include <QDateTime>
#include <QString>

#include <optional>

class Store;

// Writes the periodic log file due at `due` (a moment at which the minute
// clock found the log-file schedule of `settings` due): the logs stored (runs
// ended) in its period, as text or HTML blocks, in UTF-8 with CR LF line ends;
// an HTML page starts with a UTF-8 byte order mark. A run still going when
// the file is written is in the next file. Logs of deleted tasks are left
// out. Returns the file's path, or nothing when no file is scheduled
// (`enablelog` off).
//
// A `logdir` that does not exist is replaced by the program's directory, in
// `settings` too, so that it stays so. The file is written under a temporary
// name and renamed into place when whole. Throws KestrixError naming the file
// and the system's reason when it cannot be made or written; then no file of
// that name is made or changed and no temporary file is left.
std::optional<QString> GenerateLogFile(const Store &store, SettingsValues &settings, const QDateTime &due);
