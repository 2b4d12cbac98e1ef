#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

// The stored form of a time: local wall-clock time that sorts as text.
QString toStoreTime(const QDateTime &time);
QDateTime fromStoreTime(const QString &text);
// The date and time a stored time names, read without consulting the time
// zone (which is slow when done for many times); nothing for any other text.
std::optional<std::pair<QDate, QTime>> storedWallClock(const QString &stored);

// How a time is shown: the locale's short date and long time (whole seconds);
// the time is left out when it is exactly midnight.
QString dateTimeText(const QDateTime &time);
QString dateTimeText(const QDate &date, const QTime &time);
// A stored time as it is shown, read as the wall-clock time it names (no time
// zone is consulted, which is slow); a text that is no stored time is shown as
// it is.
QString storedTimeText(const QString &stored);
// The same for a writer of many times, in UTF-8: the locale's formats are
// taken once, when it is made, and a date is read and shown once for the
// times that follow on it.
class StoredTimeWriter {
public:
    StoredTimeWriter();
    ~StoredTimeWriter();
    StoredTimeWriter(const StoredTimeWriter &) = delete;
    StoredTimeWriter &operator=(const StoredTimeWriter &) = delete;
    // storedTimeText() of the UTF-8 text stored, in UTF-8; valid until the
    // next call.
    QByteArrayView text(QByteArrayView stored);

private:
    struct Formats;
    std::unique_ptr<Formats> m_formats;
};

// ISO 8601 with milliseconds and the UTC offset the time had where it was
// taken ("2026-12-14T08:00:00.000+01:00"), for programs that read it: the
// stored form names no zone, and Qt's ISO form of a local time names none either.
QString isoTimeText(const QDateTime &time);
