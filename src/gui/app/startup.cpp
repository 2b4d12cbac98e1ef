#include "gui/app/startup.h"

#include "core/common/errors.h"
#include "gui/app/splash.h"
#include "gui/common/prompt.h"
#include "gui/common/smallimages.h"

#include <QApplication>
#include <QScreen>

#include <cstdio>

std::unique_ptr<TFrmVeltrane> startMainWindow(const MainWindowOptions &options)
{
    auto window = std::make_unique<TFrmVeltrane>(options);
    QString reason;
    try {
        window->FormCreate();
        return window;
    } catch (const KestrixError &error) {
        reason = error.message();
    } catch (const std::exception &error) {
        reason = QString::fromLocal8Bit(error.what());
    }
    std::fprintf(stderr, "kestrix: %s\n", qPrintable(reason));
    window.reset();
    prompts::error(nullptr, StartupFailedText + QStringLiteral("\n\n") + reason);
    return nullptr;
}

int runKestrix()
{
    QApplication::setApplicationDisplayName(QStringLiteral("Kestrix for Oracle"));
    QApplication::setWindowIcon(programIcon());

    auto splash = std::make_unique<TFrmSplash>();
    splash->adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        splash->move(screen->availableGeometry().center() - splash->rect().center());
    splash->show();
    splash->repaint();
    QApplication::processEvents();

    MainWindowOptions options;
    options.upgradeProgress = [&splash](const QString &what, qint64 done, qint64 total) {
        splash->showUpgrade(what, done, total);
    };
    std::unique_ptr<TFrmVeltrane> window = startMainWindow(options);
    splash.reset();
    if (!window)
        return 1;
    window->show();
    return QApplication::exec();
}
