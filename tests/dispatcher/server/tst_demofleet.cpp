/*
 * Checks the made-up fleet of demofleet: that its vehicles and tracks are well formed, repeatable
 * and bounded by the day, that certain vehicles really come near each other, and that a track
 * source stops at the present. Meetings are measured by sampling two tracks at whole minutes:
 * positionAt interpolates each one, metresBetween gives the distance, and longestMeetingMinutes
 * counts the longest unbroken run. Times are day numbers, doubles whose unit is a day, so minutes
 * and seconds appear as fractions. The tests start from one fixed day, so results do not depend on
 * the date of the run.
 */
#include "daynumber.h"
#include "demofleet.h"

#include <QSet>
#include <QtTest>
#include <cmath>

class TestDemoFleet : public QObject
{
    Q_OBJECT

private slots:
    void groupsAndVehicles();
    void tracksAreDeterministic();
    void tracksAreOrderedWithNightGaps();
    void patrolsMeetBusesAndLorries_data();
    void patrolsMeetBusesAndLorries();
    void historyEndsAtThePresentMinute();
    void benchmarkDayTrack();
};

namespace {

const QDate kDay(2024, 3, 5);

// An unknown name gives an empty list, on which constFirst in the tests must not be called, so the
// names have to match those in demofleet.
QList<int> devicesOf(const QString& groupName)
{
    QList<int> devices;
    for (const FleetGroup& group : demofleet::groups())
        if (group.name == groupName)
            for (const FleetVehicle& vehicle : group.vehicles)
                devices.append(vehicle.device);
    return devices;
}

// Linear interpolation of the track at a day number; nullopt outside it.
std::optional<QPointF> positionAt(const Track& track, double dayNumber)
{
    // Needs the track sorted by time. next is the first point not earlier than the moment asked,
    // so it and the one before enclose that moment; an exact hit on the first point has nothing
    // before it and also gives nullopt.
    const auto next =
        std::lower_bound(track.cbegin(), track.cend(), dayNumber,
                         [](const TrackPoint& point, double day) { return point.dayNumber < day; });
    if (next == track.cend() || next == track.cbegin())
        return std::nullopt;
    const TrackPoint& a = *(next - 1);
    const TrackPoint& b = *next;
    // A gap over 60 seconds counts as standing time, so no position is made up between its ends.
    if ((b.dayNumber - a.dayNumber) * daynumber::kSecondsPerDay > 60)
        return std::nullopt; // parked
    // With points at 10:00:00 and 10:00:30, the moment 10:00:15 gives 0.5, halfway between them.
    const double share = (dayNumber - a.dayNumber) / (b.dayNumber - a.dayNumber);
    return QPointF(a.longitude + (b.longitude - a.longitude) * share,
                   a.latitude + (b.latitude - a.latitude) * share);
}

// Flat approximation for short distances, with x as longitude and y as latitude in degrees. A
// degree of longitude shrinks with the cosine of the latitude: 0.001 degrees is about 111 m
// northwards, but at latitude 55.75 only about 63 m eastwards.
double metresBetween(QPointF a, QPointF b)
{
    const double north = (a.y() - b.y()) * 111320.0;
    const double east = (a.x() - b.x()) * 111320.0 * std::cos(a.y() * M_PI / 180.0);
    return std::hypot(north, east);
}

// The longest run of whole minutes of the day (from minute `from` to `to`) during which
// some patrol and some partner stand within 50 m.
int longestMeetingMinutes(const QList<int>& patrols, const QList<int>& partners, QDate day,
                          int from = 0, int to = 24 * 60)
{
    QHash<int, Track> tracks;
    for (int device : patrols + partners)
        tracks.insert(device, demofleet::dayTrack(device, day));
    int longest = 0;
    for (int patrol : patrols) {
        for (int partner : partners) {
            // Starts afresh for each pair, so minutes with different partners do not add up.
            int run = 0;
            for (int minute = from; minute < to; ++minute) {
                const double when = daynumber::fromDate(day) + minute / 1440.0;
                const auto a = positionAt(tracks[patrol], when);
                const auto b = positionAt(tracks[partner], when);
                // A missing position or more than 50 m ends the run. A result of 4 means four
                // samples in a row, one minute apart.
                run = a && b && metresBetween(*a, *b) <= 50 ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        }
    }
    return longest;
}

} // namespace

void TestDemoFleet::groupsAndVehicles()
{
    const QList<FleetGroup> groups = demofleet::groups();
    QVERIFY(groups.size() >= 4);
    QSet<int> devices;
    QSet<QString> files;
    int vehicles = 0;
    int withoutModel = 0;
    for (const FleetGroup& group : groups) {
        QVERIFY(!group.name.isEmpty());
        files.insert(group.file);
        for (const FleetVehicle& vehicle : group.vehicles) {
            ++vehicles;
            devices.insert(vehicle.device);
            QVERIFY(!vehicle.number.isEmpty());
            withoutModel += vehicle.model.isEmpty() ? 1 : 0;
            QVERIFY2(!demofleet::dayTrack(vehicle.device, kDay).isEmpty(),
                     qPrintable(QString::number(vehicle.device)));
        }
    }
    QCOMPARE(files.size(), groups.size());
    QVERIFY(devices.size() >= 24);
    QVERIFY(vehicles > devices.size()); // some vehicle stands in two groups
    QVERIFY(withoutModel >= 1);
    QVERIFY(demofleet::dayTrack(999999, kDay).isEmpty());
}

void TestDemoFleet::tracksAreDeterministic()
{
    for (int device : devicesOf(QStringLiteral("Патрульные машины"))) {
        const Track first = demofleet::dayTrack(device, kDay);
        QCOMPARE(demofleet::dayTrack(device, kDay), first);
        QVERIFY(demofleet::dayTrack(device, kDay.addDays(1)) != first);
    }
}

void TestDemoFleet::tracksAreOrderedWithNightGaps()
{
    const double dayStart = daynumber::fromDate(kDay);
    for (const FleetGroup& group : demofleet::groups()) {
        for (const FleetVehicle& vehicle : group.vehicles) {
            const Track track = demofleet::dayTrack(vehicle.device, kDay);
            bool parked = false;
            for (qsizetype i = 0; i < track.size(); ++i) {
                const TrackPoint& point = track[i];
                QVERIFY(point.dayNumber >= dayStart && point.dayNumber < dayStart + 1);
                QVERIFY(std::abs(point.latitude - 55.75) < 0.05);
                QVERIFY(std::abs(point.longitude - 37.62) < 0.08);
                QVERIFY(point.speed >= 0 && point.speed < 130);
                if (i == 0)
                    continue;
                // In seconds. The limits 9.99 and 30.01 leave a little room for rounding in the
                // day numbers; a step above 30 seconds is taken as a stop.
                const double step = (point.dayNumber - track[i - 1].dayNumber) * 86400;
                QVERIFY2(step > 9.99, qPrintable(QString::number(vehicle.device)));
                if (step > 30.01)
                    parked = true;
            }
            // Every vehicle is parked some part of the day, before its first or after its
            // last point or in between.
            const double firstHour = (track.constFirst().dayNumber - dayStart) * 24;
            const double lastHour = (track.constLast().dayNumber - dayStart) * 24;
            QVERIFY(parked || firstHour > 4 || lastHour < 23.99);
        }
    }
}

// Seven days in a row, so each weekday is tried with both partner groups.
void TestDemoFleet::patrolsMeetBusesAndLorries_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("partnerGroup");
    for (int offset = 0; offset < 7; ++offset) {
        const QDate day = kDay.addDays(offset);
        QTest::addRow("buses %s", qPrintable(day.toString(Qt::ISODate)))
            << day << QStringLiteral("Автобусы");
        QTest::addRow("lorries %s", qPrintable(day.toString(Qt::ISODate)))
            << day << QStringLiteral("Грузовики");
    }
}

void TestDemoFleet::patrolsMeetBusesAndLorries()
{
    QFETCH(QDate, day);
    QFETCH(QString, partnerGroup);
    const QList<int> patrols = devicesOf(QStringLiteral("Патрульные машины"));
    QVERIFY(longestMeetingMinutes(patrols, devicesOf(partnerGroup), day, 8 * 60, 19 * 60) >= 4);
    // The night shift meets right after midnight, so that a day's first minutes have one.
    const QList<int> night = devicesOf(QStringLiteral("Ночная смена"));
    QCOMPARE(night.size(), 2);
    // Minute 0 cannot count, because a day's track has no point before midnight to interpolate
    // from; five of minutes 1 to 9 have to be in a row.
    QVERIFY(longestMeetingMinutes({night[0]}, {night[1]}, day, 0, 10) >= 5);
}

void TestDemoFleet::historyEndsAtThePresentMinute()
{
    const QDateTime now(kDay, QTime(10, 30, 45));
    // The clock is passed in, so the test fixes the present at 10:30:45.
    demofleet::DemoTrackSource source([now] { return now; });
    const int device = devicesOf(QStringLiteral("Патрульные машины")).constFirst();
    const double today = daynumber::fromDate(kDay);

    const Track sofar = source.points(device, today, today + 1);
    QVERIFY(!sofar.isEmpty());
    // The last point lies after 10:29 and no later than 10:30: the 45 seconds of the running
    // minute are cut off.
    QVERIFY(sofar.constLast().dayNumber <= daynumber::fromDateAndTime(kDay, QTime(10, 30)));
    QVERIFY(sofar.constLast().dayNumber > daynumber::fromDateAndTime(kDay, QTime(10, 29)));

    // kDays counts today, so the oldest day is today - kDays + 1 and the one before it is empty.
    // The 0.999 below keeps that range from touching the oldest day.
    const Track oldest =
        source.points(device, today - demofleet::kDays + 1, today - demofleet::kDays + 2);
    QCOMPARE(oldest, demofleet::dayTrack(device, kDay.addDays(1 - demofleet::kDays)));
    QVERIFY(source.points(device, today - demofleet::kDays, today - demofleet::kDays + 0.999)
                .isEmpty());

    // Several days come back joined in time order.
    const Track week = source.points(device, today - 7, today);
    QVERIFY(week.size() > 6 * sofar.size());
    QVERIFY(
        std::is_sorted(week.cbegin(), week.cend(), [](const TrackPoint& a, const TrackPoint& b) {
            return a.dayNumber < b.dayNumber;
        }));
}

// devicesOf stays outside the measured block, so only the building of a track is timed.
void TestDemoFleet::benchmarkDayTrack()
{
    const int device = devicesOf(QStringLiteral("Автобусы")).constFirst();
    QBENCHMARK
    {
        demofleet::dayTrack(device, kDay);
    }
}

// The Q_OBJECT class is defined in this source file, so its moc output is included here; the
// guiless main needs no window system.
QTEST_GUILESS_MAIN(TestDemoFleet)
#include "tst_demofleet.moc"
