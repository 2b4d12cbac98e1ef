#include "core/tasklogs/logtext.h"

QString taskLogText(const QByteArray &content)
{
    QByteArray bytes = content;
    bytes.removeIf([](char c) { return c == '\0'; });
    QString text = QString::fromUtf8(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

qint64 durationSeconds(qint64 milliseconds)
{
    return milliseconds / 1000;
}
