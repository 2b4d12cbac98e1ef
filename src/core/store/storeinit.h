#pragma once

#include <QString>

// Writes a new store at dbPath from the schema script, unless a file is
// already there. Returns false with a reason on failure. A half-written store
// is never left behind: the store is built beside the target and renamed.
enum class StoreInitResult { Created, AlreadyThere, Failed };
StoreInitResult createStoreFromSchema(const QString &schemaPath, const QString &dbPath, QString *reason);
