#pragma once

#include <QDateTime>
#include <QString>

// The stored form of a time: local wall-clock time that sorts as text.
QString toStoreTime(const QDateTime &time);
QDateTime fromStoreTime(const QString &text);

// How a time is shown: the locale's short date and long time (whole seconds);
// the time is left out when it is exactly midnight.
QString dateTimeText(const QDateTime &time);
QString dateTimeText(const QDate &date, const QTime &time);
// A stored time as it is shown, read as the wall-clock time it names (no time
// zone is consulted, which is slow); a text that is no stored time is shown as
// it is.
QString storedTimeText(const QString &stored);
