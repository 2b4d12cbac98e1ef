#pragma once

#include "core/settings/settingsvalues.h"

#include <QSettings>

#include <memory>

// The settings location: the file named by Paths::settingsFile() when set,
// otherwise the platform's native place (the registry on Windows).
std::unique_ptr<QSettings> openSettingsStore();

// Reads the settings; a missing value takes its default, an unreadable or
// unparsable store counts as empty. Throws KestrixError when a value is of the
// wrong type (for instance an integer setting whose text is not an integer).
SettingsValues loadSettings(const QSettings &store);

// The setting store alone, read before the store is opened (see SettingsValues::store).
QString readStoreSetting(const QSettings &store);

// Whether the store names the dbverify program, rather than leaving it to the
// search through the Oracle home.
bool namesDbvProgram(const QSettings &store);

// Writes every value, changed or not. Throws KestrixError when the store
// cannot be written.
void saveSettings(QSettings &store, const SettingsValues &values);

// The one stored integer behind enablelog, logeveryhour and logeveryday.
int encodeGenerateLogFile(const SettingsValues &values);
void decodeGenerateLogFile(int code, SettingsValues &values);
