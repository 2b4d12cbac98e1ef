#include "runner/qtmessages.h"

#include "core/common/texttrim.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace {

// A statement freed on a connection that was lost, or inside a transaction
// that failed, goes with the connection's session; a query on a connection
// the driver closed fails with the store's own message.
bool isDriverNoise(const QString &message)
{
    return message.startsWith(QLatin1String("Unable to free statement"))
           || message.startsWith(QLatin1String("QSqlQuery::exec: database not open"))
           || message.startsWith(QLatin1String("QSqlQuery::prepare: database not open"));
}

void runnerMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg || type == QtInfoMsg || isDriverNoise(message))
        return;
    const QByteArray line =
        QStringLiteral("kestrix-run: Qt: %1\n").arg(visibleControlCharacters(message.trimmed())).toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

void installRunnerMessageHandler()
{
    qInstallMessageHandler(runnerMessage);
}
