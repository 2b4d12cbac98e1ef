/*
 * Brings the application up: a splash is painted before the blocking window setup, and the event
 * loop starts only if FormCreate succeeds. Otherwise the reason goes to stderr, a message box
 * appears and runKestrix returns 1.
 */
#include "app/startup.h"

#include "app/smallimages.h"
#include "app/splash.h"
#include "common/errors.h"
#include "common/prompt.h"

#include <QApplication>
#include <QScreen>

#include <cstdio>

std::unique_ptr<TFrmVeltrane> startMainWindow(const MainWindowOptions &options)
{
    auto window = std::make_unique<TFrmVeltrane>(options);
    try {
        window->FormCreate();
        return window;
    } catch (const KestrixError &error) {
        std::fprintf(stderr, "kestrix: %s\n", qPrintable(error.message()));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "kestrix: %s\n", error.what());
    }
    // The half-built window is destroyed before the message box opens.
    window.reset();
    prompts::error(nullptr, StartupFailedText);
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
    // No event loop runs yet, so the splash must be painted explicitly.
    splash->repaint();
    QApplication::processEvents();

    std::unique_ptr<TFrmVeltrane> window = startMainWindow();
    splash.reset();
    if (!window)
        return 1;
    window->showMaximized();
    return QApplication::exec();
}
