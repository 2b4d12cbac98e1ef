// Loading and saving the settings, and the Options dialog.
#include "app/mainwindow.h"

#include "common/errors.h"
#include "common/prompt.h"
#include "settings/checkdbvprogram.h"
#include "settings/optionsdialog.h"
#include "settings/settingsstore.h"
#include "settings/settingsvalues.h"

#include <cstdio>

void TFrmVeltrane::LoadSettings()
{
    const std::unique_ptr<QSettings> store = openSettingsStore();
    appSettings = loadSettings(*store);
}

void TFrmVeltrane::SaveSettings()
{
    try {
        const std::unique_ptr<QSettings> store = openSettingsStore();
        saveSettings(*store, appSettings);
    } catch (const KestrixError &error) {
        std::fprintf(stderr, "kestrix: %s\n", qPrintable(error.message()));
        prompts::error(this, QStringLiteral(
                                 "Save to Registry error, check if you have enough privilege to write to registry."));
    }
}

void TFrmVeltrane::MnuOptionsClick()
{
    TFrmOptions dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // A program that fails its check keeps the old one; the rest still applies.
    const QString program = dialog.programPath();
    if (CheckDbvProgram(this, program) == 0)
        appSettings.dbvfilename = program;
    applyOptions(dialog.input(), appSettings);
}
