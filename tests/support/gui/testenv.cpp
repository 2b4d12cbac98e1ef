#include "support/gui/testenv.h"

#include "gui/app/startup.h"

#include <QTest>

TestEnv::TestEnv()
{
    Prompt::install(&prompt);
}

TestEnv::~TestEnv()
{
    Prompt::install(nullptr);
}

std::unique_ptr<TFrmVeltrane> TestEnv::startWindow(bool show)
{
    MainWindowOptions options;
    options.startTimers = false;
    options.tipsOnActivate = false;
    options.oracle = oracle;
    std::unique_ptr<TFrmVeltrane> window = startMainWindow(options);
    if (window && show) {
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("main window not exposed");
    }
    return window;
}
