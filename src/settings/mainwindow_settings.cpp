// Loading and saving the settings, and the Options dialog.
#include "app/mainwindow.h"

void TFrmVeltrane::LoadSettings() {}

void TFrmVeltrane::SaveSettings() {}

void TFrmVeltrane::MnuOptionsClick() {}
