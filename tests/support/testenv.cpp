#include "support/testenv.h"

#include "app/startup.h"
#include "common/paths.h"
#include "common/runstate.h"
#include "settings/settingsvalues.h"
#include "store/storeinit.h"

#include <QTest>

void makeStore(const QString &path)
{
    QString reason;
    const StoreInitResult result = createStoreFromSchema(QStringLiteral(KESTRIX_SCHEMA_PATH), path, &reason);
    if (result != StoreInitResult::Created)
        qFatal("cannot create the test store %s: %s", qPrintable(path), qPrintable(reason));
}

TestEnv::TestEnv()
{
    Q_ASSERT(m_dir.isValid());
    makeStore(storePath());
    Paths::setProgramDir(m_dir.path());
    Paths::setSettingsFile(settingsPath());
    Paths::setOratabPath(m_dir.filePath(QStringLiteral("oratab")));
    Prompt::install(&prompt);
    Clock::install(&clock);
    resetRunState();
    appSettings = SettingsValues{};
}

TestEnv::~TestEnv()
{
    Prompt::install(nullptr);
    Clock::install(nullptr);
    Paths::reset();
    resetRunState();
    appSettings = SettingsValues{};
}

QString TestEnv::storePath() const
{
    return m_dir.filePath(QStringLiteral("kestrix.db"));
}

QString TestEnv::settingsPath() const
{
    return m_dir.filePath(QStringLiteral("Kestrix.conf"));
}

std::unique_ptr<TFrmVeltrane> TestEnv::startWindow(bool show)
{
    MainWindowOptions options;
    options.startTimers = false;
    std::unique_ptr<TFrmVeltrane> window = startMainWindow(options);
    if (window && show) {
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("main window not exposed");
    }
    return window;
}
