#pragma once

#include "core/settings/settingsvalues.h"

#include <QDateTime>
#include <QString>

#include <optional>

class Store;

// Writes the periodic log file due at `due` (a moment at which the minute
// clock found the log-file schedule of `settings` due): the logs that began in
// its period, as text or HTML blocks, in the locale's encoding with CR LF line
// ends. Logs of deleted tasks are left out. Returns the file's path, or nothing
// when no file is scheduled (`enablelog` off).
//
// A `logdir` that does not exist is replaced by the program's directory, in
// `settings` too, so that it stays so. Throws KestrixError naming the file and
// the system's reason when the file cannot be made or written; a file already
// begun is closed and left as far as it got.
std::optional<QString> GenerateLogFile(const Store &store, SettingsValues &settings, const QDateTime &due);
