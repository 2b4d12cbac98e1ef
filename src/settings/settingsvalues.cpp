/*
 * Defines the one settings object that the main window loads, reads and saves.
 */
#include "settings/settingsvalues.h"

SettingsValues appSettings;
