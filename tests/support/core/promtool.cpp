#include "support/core/promtool.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

QString promtoolProblems(const QByteArray &exposition)
{
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        return QStringLiteral("promtool is not installed: it comes with the Debian package prometheus "
                              "(scripts/test installs it)");
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    if (!process.waitForStarted(30000))
        return QStringLiteral("promtool did not start: ") + process.errorString();
    process.write(exposition);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        return QStringLiteral("promtool did not end");
    const QString said = QString::fromUtf8(process.readAll()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("promtool check metrics (exit %1): %2").arg(process.exitCode()).arg(said);
    return said;
}

ExpositionSamples readSamples(const QByteArray &exposition)
{
    ExpositionSamples samples;
    for (const QByteArray &line : exposition.split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype space = line.lastIndexOf(' ');
        const QString sample = QString::fromUtf8(line.left(space));
        if (samples.values.contains(sample))
            samples.duplicates << sample;
        samples.values.insert(sample, QString::fromUtf8(line.mid(space + 1)));
    }
    return samples;
}
