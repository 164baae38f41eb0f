/*
 * Checks the conversions between dates and day numbers, fractional counts of days from 30 December
 * 1899, and their text form. Valid rows go from local time to number to text and back; malformed
 * rows must yield no value. Qt Test pairs each slot with the one of the same name ending in _data.
 */
#include "daynumber.h"

#include <QTest>

class DayNumberTest : public QObject
{
    Q_OBJECT
private slots:
    void periodText_data()
    {
        QTest::addColumn<QDateTime>("local");
        QTest::addColumn<QString>("text");
        // Day, month and minutes all differ (05, 02, 30), so swapping any two shows in the text.
        QTest::newRow("month before minutes")
            << QDateTime(QDate(2010, 2, 5), QTime(8, 30)) << "05.02.2010 08:30:00";
        QTest::newRow("midnight") << QDateTime(QDate(2010, 2, 6), QTime(0, 0))
                                  << "06.02.2010 00:00:00";
        QTest::newRow("last second")
            << QDateTime(QDate(2009, 12, 31), QTime(23, 59, 59)) << "31.12.2009 23:59:59";
    }
    void periodText()
    {
        // QVERIFY leaves the slot on failure, so an empty result is never dereferenced. QCOMPARE
        // allows doubles a relative difference of about 1e-12, a few milliseconds at day 40214.
        QFETCH(QDateTime, local);
        QFETCH(QString, text);
        const double day = daynumber::fromDateTime(local);
        QCOMPARE(daynumber::periodText(day), text);
        const auto parsed = daynumber::parsePeriodText(text);
        QVERIFY(parsed);
        QCOMPARE(daynumber::fromDateTime(*parsed), day);
    }

    void epochAndFraction()
    {
        // Comparing with 0.0 tolerates no rounding. Further down, -0.25 is day -1 plus 0.75, hence
        // 18:00 on the 29th.
        QCOMPARE(daynumber::fromDate(QDate(1899, 12, 30)), 0.0);
        QCOMPARE(daynumber::fromDate(QDate(1900, 1, 1)), 2.0);
        QCOMPARE(daynumber::fromDateAndTime(QDate(1899, 12, 30), QTime(12, 0)), 0.5);
        // Before the epoch the fraction still counts forward from the day's start.
        QCOMPARE(daynumber::toDateTime(-0.25),
                 QDateTime(QDate(1899, 12, 29), QTime(18, 0), Qt::UTC));
    }

    void rejectsMalformedText_data()
    {
        // The last two rows have the right shape, so only range checks reject them; hour 24 must
        // not roll into the next day.
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("no time") << "05.02.2010";
        QTest::newRow("iso") << "2010-02-05 08:30:00";
        QTest::newRow("day 32") << "32.01.2010 00:00:00";
        QTest::newRow("hour 24") << "05.02.2010 24:00:00";
    }
    void rejectsMalformedText()
    {
        QFETCH(QString, text);
        QVERIFY(!daynumber::parsePeriodText(text));
    }
};

QTEST_GUILESS_MAIN(DayNumberTest)
#include "tst_daynumber.moc"
