/*
 * Checks cutting a track to a period and then splitting what is left into trips at long pauses.
 * Each row gives points and bounds in seconds; the test turns both into day numbers with one
 * helper, runs sliceTrack and then splitTrips, and compares the trip sizes in order. A last pass
 * makes sure that no point outside the period was kept.
 */
#include "daynumber.h"
#include "trackfile.h"
#include "trips.h"

#include <QtTest>

// Points and bounds are given in seconds after 05.03.2024 08:00:00.
class TestTrips : public QObject
{
    Q_OBJECT

private slots:
    void tripsOfPeriod_data();
    void tripsOfPeriod();
};

namespace {

double day(int seconds)
{
    // Points and bounds go through this same conversion, so a bound on the second of a point
    // equals it exactly and inclusive bounds can be tested without a tolerance.
    return daynumber::fromDateTime(
        QDateTime(QDate(2024, 3, 5), QTime(8, 0), Qt::UTC).addSecs(seconds));
}

} // namespace

void TestTrips::tripsOfPeriod_data()
{
    QTest::addColumn<QList<int>>("points");
    QTest::addColumn<int>("begin");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("splitMinutes");
    QTest::addColumn<QList<int>>("tripSizes");

    const QList<int> regular{0, 30, 60, 90, 120};
    QTest::newRow("both bounds on points") << regular << 30 << 90 << 0 << QList<int>{3};
    QTest::newRow("bounds between points") << regular << 29 << 91 << 0 << QList<int>{3};
    QTest::newRow("period of one instant") << regular << 60 << 60 << 0 << QList<int>{1};
    QTest::newRow("no point in period") << regular << 31 << 59 << 0 << QList<int>{};
    QTest::newRow("period before the track") << regular << -100 << -1 << 5 << QList<int>{};
    QTest::newRow("end before begin") << regular << 90 << 30 << 0 << QList<int>{};
    QTest::newRow("no points at all") << QList<int>{} << 0 << 1000 << 0 << QList<int>{};

    const QList<int> gapped{0, 30, 630, 631, 4000, 4030};
    QTest::newRow("split 0 keeps one trip over gaps") << gapped << 0 << 5000 << 0 << QList<int>{6};
    // From 30 to 630 is 600 s, exactly 10 minutes, and does not split; from 631 to 4000 is 3369 s
    // and does, leaving 4 and 2 points.
    QTest::newRow("gap of exactly n minutes stays")
        << gapped << 0 << 5000 << 10 << QList<int>{4, 2};
    QTest::newRow("gap a second over n minutes splits")
        << QList<int>{0, 601} << 0 << 700 << 10 << QList<int>{1, 1};
    QTest::newRow("short split cuts every gap") << gapped << 0 << 5000 << 1 << QList<int>{2, 2, 2};
    // The slice drops 0 and 30 first, so the pause before 630 is never seen: 630, 631 and 4000,
    // 4030 remain.
    QTest::newRow("gap outside the period does not count")
        << gapped << 600 << 5000 << 10 << QList<int>{2, 2};
}

void TestTrips::tripsOfPeriod()
{
    QFETCH(QList<int>, points);
    QFETCH(int, begin);
    QFETCH(int, end);
    QFETCH(int, splitMinutes);
    QFETCH(QList<int>, tripSizes);

    Track track;
    for (int seconds : points)
        track.append({day(seconds), 55.75, 37.62, 0, 0});
    const QList<Track> trips = splitTrips(sliceTrack(track, day(begin), day(end)), splitMinutes);

    QList<int> sizes;
    for (const Track& trip : trips)
        sizes.append(int(trip.size()));
    QCOMPARE(sizes, tripSizes);
    for (const Track& trip : trips)
        for (const TrackPoint& point : trip)
            QVERIFY(point.dayNumber >= day(begin) && point.dayNumber <= day(end));
}

QTEST_GUILESS_MAIN(TestTrips)
#include "tst_trips.moc"
