// The comparison by cells against the pairwise one: the same calls, rows, times and places,
// to the bit, on random fleets of many shapes and on the shipped fleets.

#include "apperror.h"
#include "daynumber.h"
#include "demofleet.h"
#include "parallelcompare.h"
#include "proximity.h"
#include "trackfile.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <cmath>
#include <limits>

namespace {

constexpr double kDay = 40000;
constexpr double kMetresPerDegree = 111195.0;

double at(double seconds)
{
    return kDay + seconds / 86400.0;
}

// Every call a comparison makes, in order; values to the bit.
struct Recorder
{
    QStringList calls;
    int rows = 0;
    int failFirstAdds = 0;
    int addCalls = 0;

    static QString number(double v) { return QString::number(v, 'g', 17); }

    ProximityCallbacks callbacks(bool keepPaths = true)
    {
        ProximityCallbacks c;
        c.keepPaths = keepPaths;
        c.pairStarted = [this](const TTrackArray& kt, const TTrackArray& vis, int n, int total) {
            calls << QStringLiteral("pair %1-%2 %3/%4")
                         .arg(kt.vehicle)
                         .arg(vis.vehicle)
                         .arg(n)
                         .arg(total);
        };
        c.addRow = [this](const TTrackArray& kt, const TTrackArray& vis, double start, double end,
                          const MeetingPlace& m) {
            if (addCalls++ < failFirstAdds)
                throw AppError(QStringLiteral("insert failed"));
            ++rows;
            QStringList parts{QStringLiteral("row %1/%2").arg(kt.vehicle).arg(vis.vehicle)};
            for (double v : {start, end, m.checkpointStart.lat, m.checkpointStart.lon,
                             m.checkpointEnd.lat, m.checkpointEnd.lon, m.visitorStart.lat,
                             m.visitorStart.lon, m.visitorEnd.lat, m.visitorEnd.lon,
                             m.minDistanceMetres, m.minDistanceDay, m.place.lat, m.place.lon})
                parts << number(v);
            for (const auto* path : {&m.checkpointPath, &m.visitorPath})
                for (const QPointF& point : *path)
                    parts << number(point.x()) + QLatin1Char(',') + number(point.y());
            calls << parts.join(QLatin1Char(' '));
        };
        c.rowWriteFailed = [this](const QString& message) { calls << "failed " + message; };
        return c;
    }
};

struct Vehicles
{
    std::vector<TTrackArray> kt;
    std::vector<TTrackArray> vis;
};

// How a random fleet looks: where, how spread out, how its vehicles move.
struct Shape
{
    double lat = 55.75;
    double lon = 37.6;
    double spreadMetres = 2000; // the side of the square the vehicles stay in
    bool jumps = false;         // now and then a vehicle lands anywhere in the square
    bool gaps = false;          // long stretches without points
    int shiftSeconds = 0;       // vehicles work in one of three shifts this far apart
};

double wrapped(double lon)
{
    const double l = std::remainder(lon, 360.0);
    return l == -180.0 ? 180.0 : l;
}

void addPoint(TTrackArray& t, double seconds, double lat, double lon)
{
    t.values.insert(t.values.end(), {at(seconds), lat, lon, 0.0, 0.0});
    t.count = int(t.values.size());
}

// A vehicle wandering in the shape's square from some time after 0 to some time before
// periodSeconds; x, y in metres from the square's centre.
TTrackArray wanderer(QRandomGenerator& rng, int vehicle, const Shape& shape, int periodSeconds)
{
    TTrackArray t;
    t.vehicle = vehicle;
    const double half = shape.spreadMetres / 2;
    double x = rng.bounded(shape.spreadMetres) - half;
    double y = rng.bounded(shape.spreadMetres) - half;
    const int shift = shape.shiftSeconds * int(rng.bounded(3));
    const double end = shift + periodSeconds - rng.bounded(periodSeconds / 5);
    for (double s = shift + rng.bounded(periodSeconds / 5); s <= end; s += 3 + rng.bounded(25)) {
        if (shape.gaps && rng.bounded(60) == 0)
            s += 300 + rng.bounded(1500);
        if (shape.jumps && rng.bounded(25) == 0) {
            x = rng.bounded(shape.spreadMetres) - half;
            y = rng.bounded(shape.spreadMetres) - half;
        } else {
            x = std::clamp(x + rng.bounded(300.0) - 150.0, -half, half);
            y = std::clamp(y + rng.bounded(300.0) - 150.0, -half, half);
        }
        const double lat = std::clamp(shape.lat + y / kMetresPerDegree, -90.0, 90.0);
        const double cosLat = std::max(1e-6, std::cos(lat * M_PI / 180));
        addPoint(t, s, lat, wrapped(shape.lon + x / (kMetresPerDegree * cosLat)));
    }
    return t;
}

// Follows `leader` 1.5 s later, wandering between 0.4 and 1.6 radii away from it.
TTrackArray follower(QRandomGenerator& rng, const TTrackArray& leader, int vehicle, double radius)
{
    TTrackArray t;
    t.vehicle = vehicle;
    double metres = radius;
    double angle = rng.bounded(6.28);
    for (int i = 0; i < leader.pointCount(); ++i) {
        metres = std::clamp(metres + (rng.bounded(0.2) - 0.1) * radius, 0.4 * radius, 1.6 * radius);
        angle += rng.bounded(0.6) - 0.3;
        const double lat =
            std::clamp(leader.lat(i) + metres * std::cos(angle) / kMetresPerDegree, -90.0, 90.0);
        const double cosLat = std::max(1e-6, std::cos(lat * M_PI / 180));
        addPoint(t, leader.time(i) * 86400.0 - kDay * 86400.0 + 1.5, lat,
                 wrapped(leader.lon(i) + metres * std::sin(angle) / (kMetresPerDegree * cosLat)));
    }
    return t;
}

Vehicles randomFleet(quint32 seed, int checkpoints, int visitors, const Shape& shape, double radius,
                     int periodSeconds)
{
    QRandomGenerator rng(seed);
    Vehicles fleet;
    for (int k = 0; k < checkpoints; ++k)
        fleet.kt.push_back(wanderer(rng, k, shape, periodSeconds));
    for (int v = 0; v < visitors; ++v) {
        // Every fourth visitor keeps near a checkpoint vehicle: meetings in any fleet.
        fleet.vis.push_back(
            v % 4 == 0
                ? follower(rng, fleet.kt[std::size_t(v / 4) % fleet.kt.size()], 1000 + v, radius)
                : wanderer(rng, 1000 + v, shape, periodSeconds));
    }
    return fleet;
}

TTrackArray fromPoints(const Track& points, int vehicle)
{
    TTrackArray t;
    t.vehicle = vehicle;
    for (const TrackPoint& p : points)
        t.values.insert(t.values.end(), {p.dayNumber, p.latitude, p.longitude, p.speed, p.course});
    t.count = int(t.values.size());
    return t;
}

// Runs the pairwise and the cell comparison, and the parallel one, and compares their calls.
void compareAll(const Vehicles& fleet, const TimeGrid& grid, const RunParameters& params,
                int failFirstAdds)
{
    QVERIFY(cellsCanCompare(fleet.kt, fleet.vis, grid));
    Recorder pairwise;
    Recorder cells;
    pairwise.failFirstAdds = cells.failFirstAdds = failFirstAdds;
    compareTracks(fleet.kt, fleet.vis, grid, params, pairwise.callbacks());
    compareTracksByCells(fleet.kt, fleet.vis, grid, params, cells.callbacks());
    QVERIFY2(pairwise.rows > 0, "the fleet should meet");
    QCOMPARE(cells.calls.size(), pairwise.calls.size());
    QCOMPARE(cells.calls, pairwise.calls);

    // Spread over threads (by cells from its threshold on), every row taken.
    Recorder oneThread;
    Recorder threads;
    compareTracks(fleet.kt, fleet.vis, grid, params, oneThread.callbacks(false));
    std::vector<TTrackArray> visitors = fleet.vis;
    compareTracksInParallel(fleet.kt, visitors, grid, params, threads.callbacks(false), 3);
    // Below the threshold the pairs are all announced before the rows: the rows must agree.
    const auto rowsOf = [](const QStringList& calls) {
        return calls.filter(QRegularExpression(QStringLiteral("^row ")));
    };
    QCOMPARE(rowsOf(threads.calls), rowsOf(oneThread.calls));
}

} // namespace

Q_DECLARE_METATYPE(Shape)

class TestCellCompare : public QObject
{
    Q_OBJECT

private slots:
    void randomFleets_data();
    void randomFleets();
    void shippedFleets();
    void pointsCellsCannotPlaceAreRefused_data();
    void pointsCellsCannotPlaceAreRefused();
    void aStopEndsEveryWayOfComparing_data();
    void aStopEndsEveryWayOfComparing();
};

void TestCellCompare::randomFleets_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("checkpoints");
    QTest::addColumn<int>("visitors");
    QTest::addColumn<Shape>("shape");
    QTest::addColumn<QList<int>>("params"); // R0, H, S
    QTest::addColumn<int>("failFirstAdds");

    const QList<int> usual{100, 20, 10};
    QTest::newRow("dense") << 11u << 8 << 40 << Shape{55.75, 37.6, 800} << usual << 0;
    QTest::newRow("sparse") << 12u << 6 << 30 << Shape{55.75, 37.6, 60000} << usual << 0;
    QTest::newRow("all in one cell") << 13u << 5 << 20 << Shape{55.75, 37.6, 60} << usual << 0;
    // Vehicles about a radius apart on a square of a few cells: pairs across every border.
    QTest::newRow("across cell borders")
        << 14u << 6 << 30 << Shape{-33.9, 18.4, 400} << QList<int>{150, 30, 7} << 0;
    QTest::newRow("far jumps") << 15u << 6 << 30 << Shape{55.75, 37.6, 30000, true} << usual << 0;
    QTest::newRow("gaps") << 16u << 6 << 30 << Shape{55.75, 37.6, 3000, false, true} << usual << 0;
    // Between the shifts no checkpoint vehicle or no visitor has a track.
    QTest::newRow("shifts") << 26u << 6 << 30 << Shape{55.75, 37.6, 3000, false, true, 9000}
                            << usual << 0;
    QTest::newRow("jumps and gaps")
        << 17u << 6 << 30 << Shape{10.0, -70.0, 5000, true, true} << QList<int>{250, 0, 13} << 0;
    QTest::newRow("near the antimeridian")
        << 18u << 6 << 30 << Shape{64.7, 180.0, 4000, true} << usual << 0;
    QTest::newRow("near the antimeridian, south")
        << 19u << 6 << 30 << Shape{-16.5, -179.99, 3000} << usual << 0;
    QTest::newRow("near the north pole")
        << 20u << 6 << 30 << Shape{89.99, 0.0, 3000, true} << usual << 0;
    QTest::newRow("at the south pole")
        << 21u << 6 << 30 << Shape{-89.999, 120.0, 600} << usual << 0;
    QTest::newRow("on the equator, wide radius")
        << 22u << 6 << 30 << Shape{0.0, 0.0, 20000, true} << QList<int>{3000, 500, 10} << 0;
    QTest::newRow("hold smaller than the radius")
        << 23u << 6 << 30 << Shape{55.75, 37.6, 1000} << QList<int>{100, -40, 10} << 0;
    // Thousands of grid times: positions are worked out in blocks, meetings run across them.
    QTest::newRow("a second's step")
        << 27u << 6 << 30 << Shape{55.75, 37.6, 1500} << QList<int>{100, 20, 1} << 0;
    QTest::newRow("rows refused: meetings go on")
        << 24u << 6 << 30 << Shape{55.75, 37.6, 1000} << usual << 5;
    QTest::newRow("enough pairs for cells over threads")
        << 25u << 40 << 520 << Shape{55.75, 37.6, 8000, true, true} << usual << 0;
}

void TestCellCompare::randomFleets()
{
    QFETCH(quint32, seed);
    QFETCH(int, checkpoints);
    QFETCH(int, visitors);
    QFETCH(Shape, shape);
    QFETCH(QList<int>, params);
    QFETCH(int, failFirstAdds);

    const int period = 6000;
    const Vehicles fleet = randomFleet(seed, checkpoints, visitors, shape, params[0], period);
    const RunParameters p{params[0], params[1], params[2]};
    compareAll(fleet, layOutGrid(at(0), at(period + 3 * shape.shiftSeconds), p.stepSeconds), p,
               failFirstAdds);
}

void TestCellCompare::pointsCellsCannotPlaceAreRefused_data()
{
    QTest::addColumn<int>("value"); // the value spoilt, as laid out in a point
    QTest::addColumn<double>("spoilt");
    QTest::addColumn<int>("track"); // among all tracks, checkpoints first
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Every place among the tracks, so that each share of the check meets a spoilt one.
    for (const int track : {0, 1, 2, 3, 9, 12, 13, 14}) {
        QTest::addRow("a time without number in track %d", track)
            << int(pointlayout::DayNumber) << nan << track;
        QTest::addRow("a time going back in track %d", track)
            << int(pointlayout::DayNumber) << at(-60) << track;
        QTest::addRow("latitude 90.5 in track %d", track)
            << int(pointlayout::Latitude) << 90.5 << track;
        QTest::addRow("a longitude without number in track %d", track)
            << int(pointlayout::Longitude) << nan << track;
    }
}

void TestCellCompare::pointsCellsCannotPlaceAreRefused()
{
    QFETCH(int, value);
    QFETCH(double, spoilt);
    QFETCH(int, track);
    Vehicles fleet = randomFleet(3, 4, 11, Shape{55.75, 37.6, 3000, true, false}, 100, 600);
    const TimeGrid grid = layOutGrid(at(0), at(600), 10);
    QVERIFY(cellsCanCompare(fleet.kt, fleet.vis, grid));
    TTrackArray& chosen = track < int(fleet.kt.size())
                              ? fleet.kt[std::size_t(track)]
                              : fleet.vis[std::size_t(track) - fleet.kt.size()];
    QVERIFY(chosen.pointCount() > 2);
    chosen.values[std::size_t(2 * TTrackArray::kValuesPerPoint + value)] = spoilt;
    QVERIFY(!cellsCanCompare(fleet.kt, fleet.vis, grid));
}

void TestCellCompare::shippedFleets()
{
    // The fixture fleet: every vehicle with a track against every one, itself included.
    const QString folder = QStringLiteral(MOBILEKT_FIXTURES "/fleet/small/tracks/");
    std::vector<TTrackArray> small;
    for (const QString& name :
         {QStringLiteral("501.csv"), QStringLiteral("601.csv"), QStringLiteral("602.gpx")}) {
        QFile file(folder + name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        small.push_back(fromPoints(name.endsWith(QStringLiteral(".gpx"))
                                       ? parseGpxTrack(bytes, name)
                                       : parseCsvTrack(bytes, name),
                                   int(small.size())));
    }
    const TimeGrid smallDay = layOutGrid(small[0].time(0) - 0.25, small[0].time(0) + 0.25, 10);
    compareAll(Vehicles{small, small}, smallDay, {100, 20, 10}, 0);
    compareAll(Vehicles{small, small}, smallDay, {30, 5, 1}, 0);

    // The bundled demo fleet's working day: the first group against the others.
    Vehicles demo;
    const QList<FleetGroup> groups = demofleet::groups();
    const QDate day(2026, 12, 14);
    for (qsizetype g = 0; g < groups.size(); ++g)
        for (const FleetVehicle& vehicle : groups[g].vehicles)
            (g == 0 ? demo.kt : demo.vis)
                .push_back(fromPoints(demofleet::dayTrack(vehicle.device, day), vehicle.device));
    QVERIFY(!demo.kt.empty() && !demo.vis.empty());
    const double begin = daynumber::fromDate(day);
    compareAll(demo, layOutGrid(begin, begin + 1, 10), {100, 20, 10}, 0);
}

// A stop ends the comparison at its next check, whichever way it goes, and leaves the visitor
// tracks where they were: no row of an unfinished pair, and no pair started after the stop.
void TestCellCompare::aStopEndsEveryWayOfComparing_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("visitors"); // with 40 checkpoint vehicles
    QTest::addColumn<int>("stopAt");   // the pair that asks for the stop; 0: before the call
    QTest::newRow("pairwise, at the third pair") << "pairwise" << 40 << 3;
    QTest::newRow("pairwise, before") << "pairwise" << 40 << 0;
    QTest::newRow("by cells, on the grid") << "cells" << 40 << -1;
    QTest::newRow("over threads, before") << "threads" << 40 << 0;
    QTest::newRow("by cells over threads, before") << "threads" << 520 << 0;
}

void TestCellCompare::aStopEndsEveryWayOfComparing()
{
    QFETCH(QString, way);
    QFETCH(int, visitors);
    QFETCH(int, stopAt);
    const int period = 6000;
    const Vehicles fleet =
        randomFleet(25u, 40, visitors, Shape{55.75, 37.6, 8000, true, true}, 100, period);
    const RunParameters params{100, 20, 10};
    const TimeGrid grid = layOutGrid(at(0), at(period), params.stepSeconds);

    RunStop stop;
    if (stopAt == 0)
        stop.request();
    Recorder recorder;
    ProximityCallbacks callbacks = recorder.callbacks(false);
    callbacks.stop = &stop;
    int lastPair = 0;
    callbacks.pairStarted = [&](const TTrackArray&, const TTrackArray&, int n, int) {
        QVERIFY(!stop.requested());
        lastPair = n;
        if (n == stopAt)
            stop.request();
    };
    int gridReports = 0;
    callbacks.gridProgress = [&](int) {
        if (++gridReports == 1 && stopAt < 0)
            stop.request();
    };
    std::vector<TTrackArray> vis = fleet.vis;
    if (way == QLatin1String("pairwise"))
        QVERIFY_THROWS_EXCEPTION(RunAbandoned,
                                 compareTracks(fleet.kt, vis, grid, params, callbacks));
    else if (way == QLatin1String("cells"))
        QVERIFY_THROWS_EXCEPTION(RunAbandoned,
                                 compareTracksByCells(fleet.kt, vis, grid, params, callbacks));
    else
        QVERIFY_THROWS_EXCEPTION(
            RunAbandoned, compareTracksInParallel(fleet.kt, vis, grid, params, callbacks, 3));
    QCOMPARE(lastPair, std::max(stopAt, 0));
    if (stopAt <= 0)
        QCOMPARE(recorder.rows, 0);
    QCOMPARE(vis.size(), fleet.vis.size());
    for (std::size_t v = 0; v < vis.size(); ++v)
        QVERIFY(vis[v].values == fleet.vis[v].values && vis[v].vehicle == fleet.vis[v].vehicle);
}

QTEST_GUILESS_MAIN(TestCellCompare)
#include "tst_cellcompare.moc"
