// Stored times: read back exactly, and anything that is no stored time is
// refused rather than guessed.
#include "core/common/datetimetext.h"

#include <QTest>
#include <QTimeZone>

class TestTimeText : public QObject {
    Q_OBJECT

private slots:
    void storedTimesReadBack_data();
    void storedTimesReadBack();
    void shownForm();
    void isoFormNamesTheOffset_data();
    void isoFormNamesTheOffset();
};

void TestTimeText::storedTimesReadBack_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QDateTime>("time"); // invalid: refused
    QTest::newRow("plain") << "2026-12-14 08:00:00.000" << QDateTime(QDate(2026, 12, 14), QTime(8, 0));
    QTest::newRow("milliseconds") << "2026-01-02 23:59:59.999" << QDateTime(QDate(2026, 1, 2), QTime(23, 59, 59, 999));
    QTest::newRow("leap day") << "2028-02-29 12:00:00.000" << QDateTime(QDate(2028, 2, 29), QTime(12, 0));
    QTest::newRow("no such day") << "2026-02-30 12:00:00.000" << QDateTime();
    QTest::newRow("no such hour") << "2026-02-03 24:00:00.000" << QDateTime();
    QTest::newRow("letters") << "2026-0a-03 12:00:00.000" << QDateTime();
    QTest::newRow("not a time") << "yesterday" << QDateTime();
    QTest::newRow("empty") << "" << QDateTime();
}

void TestTimeText::storedTimesReadBack()
{
    QFETCH(QString, stored);
    QFETCH(QDateTime, time);
    const QDateTime read = fromStoreTime(stored);
    QCOMPARE(read.isValid(), time.isValid());
    if (time.isValid()) {
        QCOMPARE(read, time);
        QCOMPARE(toStoreTime(read), stored);
    }
}

void TestTimeText::shownForm()
{
    // C locale (the tests' locale): short date, long time without its zone.
    QCOMPARE(dateTimeText(QDateTime(QDate(2026, 12, 14), QTime(8, 5, 9, 700))), QStringLiteral("14 Dec 2026 08:05:09"));
    QCOMPARE(dateTimeText(QDateTime(QDate(2026, 12, 14), QTime(0, 0, 0, 400))), QStringLiteral("14 Dec 2026"));
}

void TestTimeText::isoFormNamesTheOffset_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("iso");
    const QTimeZone berlin("Europe/Berlin");
    const QTimeZone newYork("America/New_York");
    const QTimeZone kolkata("Asia/Kolkata");
    QTest::newRow("winter") << QDateTime(QDate(2026, 1, 5), QTime(8, 0, 1, 20), berlin) << "2026-01-05T08:00:01.020+01:00";
    QTest::newRow("summer") << QDateTime(QDate(2026, 7, 5), QTime(8, 0), berlin) << "2026-07-05T08:00:00.000+02:00";
    QTest::newRow("west of Greenwich") << QDateTime(QDate(2026, 7, 5), QTime(23, 59, 59, 999), newYork)
                                       << "2026-07-05T23:59:59.999-04:00";
    QTest::newRow("half hour") << QDateTime(QDate(2026, 7, 5), QTime(8, 0), kolkata) << "2026-07-05T08:00:00.000+05:30";
    QTest::newRow("UTC") << QDateTime(QDate(2026, 7, 5), QTime(8, 0), Qt::UTC) << "2026-07-05T08:00:00.000+00:00";
    QTest::newRow("local, as stored (TZ=UTC)") << fromStoreTime(QStringLiteral("2026-07-05 08:00:00.000"))
                                                << "2026-07-05T08:00:00.000+00:00";
}

void TestTimeText::isoFormNamesTheOffset()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, iso);
    QCOMPARE(isoTimeText(time), iso);
    QCOMPARE(QDateTime::fromString(iso, Qt::ISODateWithMs), time);
}

QTEST_GUILESS_MAIN(TestTimeText)
#include "test_timetext.moc"
