// Stored times: read back exactly, and anything that is no stored time is
// refused rather than guessed.
#include "core/common/datetimetext.h"

#include <QTest>

class TestTimeText : public QObject {
    Q_OBJECT

private slots:
    void storedTimesReadBack_data();
    void storedTimesReadBack();
    void shownForm();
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

QTEST_GUILESS_MAIN(TestTimeText)
#include "test_timetext.moc"
