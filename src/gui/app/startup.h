#pragma once

#include "gui/app/mainwindow.h"

#include <memory>

// The start-up failure message.
inline const QString StartupFailedText = QStringLiteral("System error while starting Kestrix.");

// Creates the main window and runs its FormCreate. On failure shows the
// start-up message with the reason below it, prints the reason on standard
// error and returns nullptr.
std::unique_ptr<TFrmVeltrane> startMainWindow(const MainWindowOptions &options = {});

// The whole program: splash, main window, message loop. Returns the exit status.
int runKestrix();
