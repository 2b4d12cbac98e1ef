#include "core/settings/settingsvalues.h"

SettingsValues appSettings;
