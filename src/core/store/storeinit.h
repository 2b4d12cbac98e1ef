#pragma once

#include <QString>
#include <QStringList>

// Writes a new store at dbPath from the schema script, unless a file is
// already there. Returns false with a reason on failure. A half-written store
// is never left behind: the store is built beside the target and renamed.
enum class StoreInitResult { Created, AlreadyThere, Failed };
StoreInitResult createStoreFromSchema(const QString &schemaPath, const QString &dbPath, QString *reason);
// The same from the text of a schema.
StoreInitResult createStoreFromScript(const QString &script, const QString &dbPath, QString *reason);
// The statements of a schema script, comments left out.
QStringList schemaStatements(const QString &script);
