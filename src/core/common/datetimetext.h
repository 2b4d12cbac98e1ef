#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The stored form of a time: local wall-clock time that sorts as text.
QString toStoreTime(const QDateTime &time);
QDateTime fromStoreTime(const QString &text);

// How a time is shown: the locale's short date and long time (whole seconds);
// the time is left out when it is exactly midnight.
QString dateTimeText(const QDateTime &time);

// Shows stored times as dateTimeText does, for lists of many rows: the
// locale's formats are looked up once and the stored text is read by position.
class StoreTimeText {
public:
    StoreTimeText();
    // A stored text that is no time is shown as it is.
    QString operator()(const QString &stored) const;

private:
    QLocale m_locale;
    QString m_timeFormat;
};
