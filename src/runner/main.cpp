// kestrix-run: the checks of Kestrix for Oracle from a terminal, cron or a
// monitoring system, with no display.
#include "runner/runner.h"
#include "runner/runneroptions.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("zizudove"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrix"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    RunnerOptions options;
    try {
        options = parseRunnerOptions(QCoreApplication::arguments().mid(1));
    } catch (const UsageError &error) {
        err << "kestrix-run: " << error.message() << Qt::endl;
        return 3;
    }
    if (options.help) {
        out << runnerHelp();
        return 0;
    }
    Runner runner(options, out, err);
    return runner.exec();
}
