// kestrix-run: the checks of Kestrix for Oracle from a terminal, cron or a
// monitoring system, with no display.
#include "runner/checkresult.h"
#include "runner/qtmessages.h"
#include "runner/runner.h"
#include "runner/runneroptions.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    installRunnerMessageHandler();
    QCoreApplication::setOrganizationName(QStringLiteral("zizudove"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrix"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    RunnerOptions options;
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    try {
        options = parseRunnerOptions(arguments);
    } catch (const UsageError &error) {
        err << "kestrix-run: " << error.message() << Qt::endl;
        // A monitoring system shows only standard output.
        if (asksForMonitoring(arguments))
            out << monitoringLine({}, error.message()) << Qt::endl;
        return 3;
    }
    if (options.help) {
        out << runnerHelp();
        return 0;
    }
    Runner runner(options, out, err);
    return runner.exec();
}
