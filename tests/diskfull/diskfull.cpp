// Does one thing that writes a file while the files it may write are limited
// to a few bytes, as on a full disk, and prints what it was told. Exits 0 when
// the failure came as a clear error, 1 when the write went through.
#include "core/common/errors.h"
#include "core/exchange/exchange.h"
#include "core/settings/settingsstore.h"
#include "core/store/store.h"
#include "core/store/tasklogs.h"
#include "core/schedule/logfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSettings>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

namespace {
void limitFileSize(rlim_t bytes)
{
    // Past the limit a write fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: kestrix-diskfull storelog|logfile|export|settings LIMIT PATH...\n");
        return 2;
    }
    const QString what = args.at(0);
    const rlim_t limit = args.at(1).toULongLong();
    try {
        if (what == QLatin1String("settings")) {
            QSettings settings(args.at(2), QSettings::IniFormat);
            SettingsValues values;
            values.dbvfilename = QString(2000, QLatin1Char('x'));
            limitFileSize(limit);
            saveSettings(settings, values);
        } else {
            Store store;
            store.open(args.at(2));
            const QDateTime now = QDateTime::currentDateTime();
            if (what == QLatin1String("storelog")) {
                limitFileSize(limit);
                storeTaskLog(store, {1, 1, QByteArray(200000, 'x'), now, now, 0});
            } else if (what == QLatin1String("logfile")) {
                SettingsValues settings;
                settings.enablelog = true;
                settings.logeveryhour = true;
                settings.logfileminute = now.time().minute();
                settings.logdir = args.at(3);
                limitFileSize(limit);
                GenerateLogFile(store, settings, QDateTime(now.date(), QTime(now.time().hour(), now.time().minute())));
            } else if (what == QLatin1String("export")) {
                const QByteArray bytes = writeExportFile(exportableTasklists(store));
                limitFileSize(limit);
                saveExportFile(args.at(3), bytes);
            } else {
                return 2;
            }
        }
    } catch (const KestrixError &error) {
        std::printf("%s\n", qPrintable(error.message()));
        return 0;
    }
    return 1;
}
