#pragma once

#include "gui/app/mainwindow.h"
#include "support/core/coreenv.h"
#include "support/gui/scriptedprompt.h"

#include <memory>

// CoreEnv with a scripted prompt, for tests that drive the window.
class TestEnv : public CoreEnv {
public:
    TestEnv();
    ~TestEnv() override;

    // A started main window (timers off); nullptr when start-up failed.
    std::unique_ptr<TFrmVeltrane> startWindow(bool show = true);

    ScriptedPrompt prompt;
    // How the window reads databases; unset, as a person's window does.
    std::optional<OracleAccess> oracle;
};
