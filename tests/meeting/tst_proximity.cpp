// The proximity core: distances, the time grid, the hysteresis, and the production
// comparison against the plain algorithm on random fleets, one and several threads.
// Slightly longer than our usual file because the random-fleet fixtures serve every table.

#include "apperror.h"
#include "parallelcompare.h"
#include "proximity.h"

#include <QRandomGenerator>
#include <QTest>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Tests the search for meetings between checkpoint vehicles and visitors, from the distance
// formula up to whole comparisons. Hand-made tracks are built by track(), standing() and moving()
// in seconds from one day, laid against a grid from layOutGrid, and run through the
// implementations in kCores, which must give the same result. A Recorder supplies the callbacks
// and keeps what the comparison reports, in order. On random fleets, where no result can be
// written by hand, the literal comparison serves as the reference for the production one, and the
// production one for the run on several threads.
constexpr double kDay = 40000; // the day the hand-made tracks start on

// Tracks and grids measure time in days, so one second is about 0.0000116. Tracks and expected
// values go through the same expression and therefore share its rounding.
double at(double seconds)
{
    return kDay + seconds / 86400.0;
}

struct Point
{
    // Counted from kDay; it may be negative for a track that begins before the grid.
    double seconds;
    double lat;
    double lon;
};

TTrackArray track(int vehicle, const QList<Point>& points)
{
    TTrackArray t;
    // A point takes five values: time, latitude, longitude and two that are zero in these tests.
    for (const Point& p : points)
        t.values.insert(t.values.end(), {at(p.seconds), p.lat, p.lon, 0.0, 0.0});
    // The count is that of the values, not of the points: two points give 10.
    t.count = int(t.values.size());
    t.vehicle = vehicle;
    return t;
}

// A vehicle standing at latitude 55 + dlat, longitude 37.
TTrackArray standing(int vehicle, int fromSeconds, int toSeconds, double dlat = 0)
{
    // Two points at one place are enough, since positions between them are interpolated.
    return track(vehicle,
                 {{double(fromSeconds), 55 + dlat, 37}, {double(toSeconds), 55 + dlat, 37}});
}

// Points every 10 s from `from`, at latitude 55 + dlat, longitude 37.
TTrackArray moving(int vehicle, int from, const QList<double>& dlats)
{
    // Value k is the position at from + 10k seconds. With the usual step of 10 s each value is
    // what one grid time sees, so the expected rows can be read straight off the list.
    QList<Point> points;
    for (int k = 0; k < dlats.size(); ++k)
        points.append({double(from + 10 * k), 55 + dlats[k], 37});
    return track(vehicle, points);
}

// North of latitude 55 by these many degrees: far 1112.0 m, near 55.6 m, mid 111.2 m,
// A exactly 100.0 m and B exactly 120.0 m after rounding.
constexpr double F = 0.01;
constexpr double N = 0.0005;
constexpr double M = 0.001;
// This is 99.998 m before rounding, and B is 120.002 m. The limits are compared with the distance
// rounded to a tenth, so A does not count as below 100 although the raw distance is.
constexpr double A = 0.0008993;
constexpr double B = 0.0010792;
constexpr double justInsideEntry = 0.00089842; // 99.9 m
constexpr double justInsideHold = 0.00107828;  // 119.9 m
constexpr double roundsUpToHold = 0.001078915; // 119.97 m, shown as 120.0

// A place to the bit, for comparing runs.
QString placeText(const MeetingPlace& m)
{
    // Seventeen significant digits tell any two different doubles apart, so equal texts mean equal
    // values. As text an unknown value also equals itself, which it would not as a number.
    QStringList parts;
    for (double v :
         {m.startDay, m.endDay, m.checkpointStart.lat, m.checkpointStart.lon, m.checkpointEnd.lat,
          m.checkpointEnd.lon, m.visitorStart.lat, m.visitorStart.lon, m.visitorEnd.lat,
          m.visitorEnd.lon, m.minDistanceMetres, m.minDistanceDay, m.place.lat, m.place.lon})
        parts << QString::number(v, 'g', 17);
    for (const auto* path : {&m.checkpointPath, &m.visitorPath}) {
        // The bar separates the two paths, so a point that moved from one to the other changes the
        // text.
        parts << QStringLiteral("|");
        for (const QPointF& point : *path)
            parts << QString::number(point.x(), 'g', 17) + QLatin1Char(',') +
                         QString::number(point.y(), 'g', 17);
    }
    return parts.join(QLatin1Char(' '));
}

// Everything a comparison hands out, in order.
struct Recorder
{
    QStringList pairs;
    // Written as checkpoint/visitor start-end in whole seconds from kDay, for example 0/1 20-50.
    QStringList rows;
    QStringList placeTexts;
    std::vector<MeetingPlace> places;
    // Points at the tracks passed to the callback, so an entry may be read only while those tracks
    // still exist.
    std::vector<std::pair<const TTrackArray*, const TTrackArray*>> tracks; // of each place
    QStringList failures;
    QList<double> bounds; // start and end of each row, to the bit
    QList<int> progress;
    // So many first calls of addRow fail; this is how the tests imitate a table that refuses a
    // row.
    int failFirstAdds = 0;
    int addCalls = 0;

    // The callbacks capture this object by address. It has to outlive them and must not be copied
    // or moved while a comparison uses them.
    ProximityCallbacks callbacks()
    {
        ProximityCallbacks c;
        c.pairStarted = [this](const TTrackArray& kt, const TTrackArray& vis, int n, int total) {
            pairs << QStringLiteral("%1-%2 (%3/%4)")
                         .arg(kt.vehicle)
                         .arg(vis.vehicle)
                         .arg(n)
                         .arg(total);
        };
        c.gridProgress = [this](int i) { progress << i; };
        c.addRow = [this](const TTrackArray& kt, const TTrackArray& vis, double start, double end,
                          const MeetingPlace& place) {
            // The throw comes before anything is stored, so the lists for rows, bounds, places and
            // tracks keep matching indexes. With failFirstAdds = 1 the first call fails and the
            // second is recorded.
            if (addCalls++ < failFirstAdds)
                throw AppError(QStringLiteral("insert failed"));
            bounds << start << end;
            places.push_back(place);
            placeTexts << placeText(place);
            tracks.emplace_back(&kt, &vis);
            // Rounding to whole seconds hides the noise of times held as days. The bounds list
            // keeps the exact values for comparing runs.
            rows << QStringLiteral("%1/%2 %3-%4")
                        .arg(kt.vehicle)
                        .arg(vis.vehicle)
                        .arg(std::round((start - kDay) * 86400.0))
                        .arg(std::round((end - kDay) * 86400.0));
        };
        c.rowWriteFailed = [this](const QString& message) { failures << message; };
        return c;
    }
};

using Core = void (*)(const std::vector<TTrackArray>&, const std::vector<TTrackArray>&,
                      const TimeGrid&, const RunParameters&, const ProximityCallbacks&);

// The comparisons share one signature, so a test can loop over them. The name goes into the
// failure message to tell which one differed.
const QList<QPair<const char*, Core>> kCores = {{"literal", &literalCompareTracks},
                                                {"production", &compareTracks},
                                                {"cells", &compareTracksByCells}};

} // namespace

// These types are used as columns of test data, which QtTest passes around as variants and
// therefore needs registered.
Q_DECLARE_METATYPE(TTrackArray)
Q_DECLARE_METATYPE(MeetingPlace)
Q_DECLARE_METATYPE(GeoPoint)
Q_DECLARE_METATYPE(QList<Point>)

class TestProximity : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs a test once for each row made by the function of the same name ending in _data.
    void geoDistance_data();
    void geoDistance();
    void geoDistanceAgreesWithHaversine_data();
    void geoDistanceAgreesWithHaversine();
    void distanceAt_data();
    void distanceAt();
    void parameters_data();
    void parameters();
    void grid_data();
    void grid();
    void meetings_data();
    void meetings();
    void meetingsAtTheEndOfTheLongestGrid();
    void places_data();
    void places();
    void crossingTheAntimeridian_data();
    void crossingTheAntimeridian();
    void piecesOnlyWhenAsked();
    void pairOrderAndNumbers();
    void malformedTracks();
    void coresAgreeOnRandomFleets_data();
    void coresAgreeOnRandomFleets();
};

void TestProximity::geoDistance_data()
{
    QTest::addColumn<double>("lat1");
    QTest::addColumn<double>("lon1");
    QTest::addColumn<double>("lat2");
    QTest::addColumn<double>("lon2");
    QTest::addColumn<double>("metres");

    QTest::newRow("0.001 degree of latitude") << 55.0 << 37.0 << 55.001 << 37.0 << 111.2;
    // A degree of longitude shrinks with the cosine of the latitude: 111.195 m times cos 55, or
    // 0.5736, is 63.8 m.
    QTest::newRow("0.001 degree of longitude at 55") << 55.0 << 61.0 << 55.0 << 61.001 << 63.8;
    QTest::newRow("same place") << 55.0 << 37.0 << 55.0 << 37.0 << 0.0;
    QTest::newRow("rounds up to exactly 100") << 55.0 << 37.0 << 55 + A << 37.0 << 100.0;
    QTest::newRow("rounds down to exactly 120") << 55.0 << 37.0 << 55 + B << 37.0 << 120.0;
    QTest::newRow("just inside the entry radius")
        << 55.0 << 37.0 << 55 + justInsideEntry << 37.0 << 99.9;
    QTest::newRow("just inside the hold radius")
        << 55.0 << 37.0 << 55 + justInsideHold << 37.0 << 119.9;
    QTest::newRow("rounds up to the hold radius")
        << 55.0 << 37.0 << 55 + roundsUpToHold << 37.0 << 120.0;
    // The first row with its ends swapped, which must give the same distance.
    QTest::newRow("order does not matter") << 55.001 << 37.0 << 55.0 << 37.0 << 111.2;
}

// The results are compared in tenths of a metre, so the rounding done by GeoDistance is part of
// what is tested.
void TestProximity::geoDistance()
{
    QFETCH(double, lat1);
    QFETCH(double, lon1);
    QFETCH(double, lat2);
    QFETCH(double, lon2);
    QFETCH(double, metres);
    QCOMPARE(GeoDistance(lat1, lon1, lat2, lon2), metres);
}

// The great-circle distance on a sphere of the radius the comparison uses (one degree of
// arc is 111195.328 m, a radius of 6371023 m), worked out by the haversine formula.
static double haversineMetres(double lat1, double lon1, double lat2, double lon2)
{
    constexpr double radius = 111195.32807028669 * 180.0 / std::numbers::pi;
    const auto radians = [](double degrees) { return degrees * std::numbers::pi / 180.0; };
    const double dLat = radians(lat2 - lat1);
    const double dLon = radians(lon2 - lon1);
    // The squared sine of half the angle between the two places. Unlike the formula with the arc
    // cosine, it stays accurate when the places are a few metres apart.
    const double h =
        std::sin(dLat / 2) * std::sin(dLat / 2) +
        std::cos(radians(lat1)) * std::cos(radians(lat2)) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // The arc sine gives half the angle, hence the factor 2.
    return 2 * radius * std::asin(std::sqrt(h));
}

void TestProximity::geoDistanceAgreesWithHaversine_data()
{
    QTest::addColumn<double>("lat1");
    QTest::addColumn<double>("lon1");
    QTest::addColumn<double>("lat2");
    QTest::addColumn<double>("lon2");
    QTest::addColumn<double>("known"); // the distance in metres where it is known; -1 if not

    QTest::newRow("one degree along a meridian") << 0.0 << 0.0 << 1.0 << 0.0 << 111195.3;
    QTest::newRow("0.01 degree along the equator") << 0.0 << 0.0 << 0.0 << 0.01 << 1112.0;
    // At 60 degrees the cosine is one half, so 0.02 degree of longitude is as long as 0.01 degree
    // on the equator.
    QTest::newRow("0.02 degree along the 60th parallel") << 60.0 << 0.0 << 60.0 << 0.02 << 1112.0;
    QTest::newRow("diagonal in a city") << 55.75 << 37.62 << 55.76 << 37.64 << -1.0;
    QTest::newRow("ten kilometres in the north") << 59.9 << 30.3 << 59.95 << 30.45 << -1.0;
    QTest::newRow("southern hemisphere") << -33.9 << 18.4 << -33.85 << 18.5 << -1.0;
    QTest::newRow("beyond the polar circle") << 70.0 << 20.0 << 70.02 << 20.1 << -1.0;
    QTest::newRow("west of Greenwich") << 51.5 << -0.01 << 51.5 << 0.01 << -1.0;
    QTest::newRow("a few metres") << 43.1 << 131.9 << 43.1 << 131.9001 << -1.0;
}

// Up to ten kilometres the flat-earth approximation stays within a ten-thousandth of the
// great-circle distance, besides its rounding to a tenth of a metre.
void TestProximity::geoDistanceAgreesWithHaversine()
{
    QFETCH(double, lat1);
    QFETCH(double, lon1);
    QFETCH(double, lat2);
    QFETCH(double, lon2);
    QFETCH(double, known);
    const double reference = haversineMetres(lat1, lon1, lat2, lon2);
    const double distance = GeoDistance(lat1, lon1, lat2, lon2);
    // Half a tenth for the rounding plus one part in ten thousand for the approximation: about
    // 0.16 m is allowed at 1112 m.
    QVERIFY2(std::abs(distance - reference) <= 0.05 + 1e-4 * reference,
             qPrintable(QStringLiteral("%1 against %2").arg(distance).arg(reference)));
    if (known >= 0)
        QCOMPARE(distance, known);
}

void TestProximity::distanceAt_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("metres");

    // The visitor passes 0.0016 degrees north at 0 s, the checkpoint at 10 s, 0.0016 north
    // again at 20 s; it stands still at 20 s for a while (two points with the same time).
    QTest::newRow("between points: interpolated") << 5.0 << 89.0;
    // The checkpoint stands at latitude 55, so the distance is the visitor's offset to the north
    // and nothing else.
    QTest::newRow("on a point: the point itself") << 10.0 << 0.0;
    // A quarter of the way from 0 to 0.0016 degrees north is 0.0004 degrees, or 44.5 m.
    QTest::newRow("a quarter of the way") << 12.5 << 44.5;
    QTest::newRow("repeated time: the later point") << 20.0 << 0.0;
    // The visitor's track ends at 30 s while the checkpoint's goes on to 100 s. One track without
    // a position is enough to leave the distance unknown.
    QTest::newRow("outside the tracks") << 40.0 << qQNaN();
}

void TestProximity::distanceAt()
{
    QFETCH(double, seconds);
    QFETCH(double, metres);
    const TTrackArray kt = standing(0, -100, 100);
    const TTrackArray vis =
        track(0, {{0, 55.0016, 37}, {10, 55, 37}, {20, 55.0016, 37}, {20, 55, 37}, {30, 55, 37}});
    const double d = DistanceAt(kt, at(seconds), vis);
    // An unknown value is not equal to itself, so it needs its own check.
    if (std::isnan(metres))
        QVERIFY(std::isnan(d));
    else
        QCOMPARE(d, metres);
}

void TestProximity::parameters_data()
{
    // The texts are in the order radius, hold, step. A row has either values or an error.
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QString>("error");

    QTest::newRow("defaults") << QStringList{"100", "20", "10"} << QList<int>{100, 20, 10}
                              << QString();
    // Spaces around a number are accepted, and so are zero and negative numbers; the step is the
    // one field in which zero is refused.
    QTest::newRow("blanks, zero, negative")
        << QStringList{" 7 ", "0", "-5"} << QList<int>{7, 0, -5} << QString();
    QTest::newRow("empty radius") << QStringList{"", "20", "10"} << QList<int>{}
                                  << "Радиус КТ: введите целое число";
    QTest::newRow("letters in the hold") << QStringList{"100", "12a", "10"} << QList<int>{}
                                         << "Удержание контрольной точки: введите целое число";
    // One more than the largest 32-bit number, so it must be refused and not wrap round to a
    // negative step.
    QTest::newRow("step beyond 32 bits") << QStringList{"100", "20", "2147483648"} << QList<int>{}
                                         << "Приращение времени: введите целое число";
    QTest::newRow("fractional step") << QStringList{"100", "20", "1.5"} << QList<int>{}
                                     << "Приращение времени: введите целое число";
    QTest::newRow("step of zero") << QStringList{"100", "20", "0"} << QList<int>{}
                                  << "Приращение времени не может быть равно нулю";
}

void TestProximity::parameters()
{
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, values);
    QFETCH(QString, error);
    try {
        const RunParameters p = parseRunParameters(texts[0], texts[1], texts[2]);
        // Reaching this line means that nothing was thrown, which is wrong for a row that names an
        // error.
        QVERIFY2(error.isEmpty(), "no error raised");
        QCOMPARE((QList<int>{p.radiusMetres, p.radiusPlusMetres, p.stepSeconds}), values);
    } catch (const AppError& e) {
        QCOMPARE(e.message(), error);
    }
}

void TestProximity::grid_data()
{
    QTest::addColumn<double>("endSeconds");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("error");

    // The grid times are 0, 10, ... 60 s. The end at 70 s is not one of them, so 70 s at a step of
    // 10 gives 7 and not 8.
    QTest::newRow("whole steps") << 70.0 << 10 << 7 << QString();
    QTest::newRow("the end is never a grid time") << 75.0 << 10 << 7 << QString();
    // 69.6 s is rounded to 70 s before it is divided. Cutting it to 69 would lose the last grid
    // time.
    QTest::newRow("length rounded, not truncated") << 69.6 << 10 << 7 << QString();
    QTest::newRow("shorter than one step") << 9.0 << 10 << 0 << QString();
    QTest::newRow("end before begin") << -10.0 << 10 << 0 << "Конец периода раньше начала";
    QTest::newRow("negative step")
        << 100.0 << -10 << 0 << "Приращение времени должно быть положительным";
    // The length and the step must point the same way: -100 s at -10 s gives 10 times, running
    // backwards.
    QTest::newRow("negative step, end before begin") << -100.0 << -10 << 10 << QString();
    QTest::newRow("step of zero") << 100.0 << 0 << 0
                                  << "Приращение времени не может быть равно нулю";
    constexpr int kMaxCount = std::numeric_limits<int>::max();
    // Grid times are counted in an int, so its largest value is the longest grid; the next row
    // asks for one time more and gets an error.
    QTest::newRow("the longest grid that fits") << double(kMaxCount) << 1 << kMaxCount << QString();
    QTest::newRow("one grid time too many")
        << double(kMaxCount) + 1 << 1 << 0
        << "Период слишком длинный для такого приращения времени";
}

void TestProximity::grid()
{
    QFETCH(double, endSeconds);
    QFETCH(int, step);
    QFETCH(int, count);
    QFETCH(QString, error);
    try {
        const TimeGrid g = layOutGrid(kDay, at(endSeconds), step);
        QVERIFY2(error.isEmpty(), "no error raised");
        QCOMPARE(g.count, count);
        // A grid of one time has no second one to look at. The comparison is relative, within
        // about 3.5 ms for a day near 40000.
        if (count > 1)
            QCOMPARE(g.at(1), at(step));
    } catch (const AppError& e) {
        QCOMPARE(e.message(), error);
    }
}

void TestProximity::meetings_data()
{
    QTest::addColumn<TTrackArray>("kt");
    QTest::addColumn<TTrackArray>("vis");
    QTest::addColumn<int>("endSeconds");
    QTest::addColumn<QList<int>>("params"); // R0, H, S
    QTest::addColumn<int>("failFirstAdds");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("failures");

    // The checkpoint stands still for the whole period, so the visitor's offsets alone decide each
    // row.
    const TTrackArray kt = standing(0, 0, 1000);
    const QList<int> usual{100, 20, 10};

    // The visitor is 55.6 m away at 20 s, which opens the meeting. At 30 and 40 s it is 111.2 m
    // away, too far to open but below 120 m, so the meeting holds. At 50 s it is far, and that
    // closing time is the end of the row.
    QTest::newRow("opens below R0, holds below R0+H")
        << kt << moving(1, 0, {F, F, N, M, M, F, F}) << 70 << usual << 0 << QStringList{"0/1 20-50"}
        << 0;
    // At 10 and 20 s the rounded distance is 100.0 m, and opening needs less than the radius.
    QTest::newRow("exactly R0 does not open")
        << kt << moving(1, 0, {F, A, A, F, F}) << 50 << usual << 0 << QStringList{} << 0;
    // The distance of 120.0 m at 20 s closes the first meeting. The near position at 30 s opens a
    // second one, which ends at 40 s.
    QTest::newRow("exactly R0+H closes") << kt << moving(1, 0, {F, N, B, N, F, F}) << 60 << usual
                                         << 0 << QStringList{"0/1 10-20", "0/1 30-40"} << 0;
    // With no hold the same 100 m both opens and closes: 100.0 m at 20 s ends the first meeting
    // and 111.2 m at 40 s the second.
    QTest::newRow("H = 0: one threshold")
        << kt << moving(1, 0, {F, N, A, N, M, F, F}) << 70 << QList<int>{100, 0, 10} << 0
        << QStringList{"0/1 10-20", "0/1 30-40"} << 0;
    QTest::newRow("same with H = 20: held") << kt << moving(1, 0, {F, N, A, N, M, F, F}) << 70
                                            << usual << 0 << QStringList{"0/1 10-50"} << 0;
    // The tracks and the grid both start at 0 s, but a time equal to a track's first point is not
    // compared, so the row begins at 10 s. The last grid time is 990 s.
    QTest::newRow("standing 99.9 m away: opens")
        << kt << standing(1, 0, 1000, justInsideEntry) << 1000 << usual << 0
        << QStringList{"0/1 10-990"} << 0;
    QTest::newRow("held long at 119.9 m, closed at 119.97 m")
        << kt
        << track(1, {{0, 55 + N, 37},
                     {10, 55 + N, 37},
                     {20, 55 + justInsideHold, 37},
                     {500, 55 + justInsideHold, 37},
                     {510, 55 + roundsUpToHold, 37},
                     {1000, 55 + roundsUpToHold, 37}})
        << 1000 << usual << 0 << QStringList{"0/1 10-510"} << 0;
    // The vehicles are in the same place, yet a distance of 0 is not less than a radius of 0.
    QTest::newRow("R0 = 0 never opens") << kt << moving(1, 0, {0, 0, 0, 0}) << 40
                                        << QList<int>{0, 20, 10} << 0 << QStringList{} << 0;
    QTest::newRow("negative R0 never opens") << kt << moving(1, 0, {0, 0, 0, 0}) << 40
                                             << QList<int>{-5, 200, 10} << 0 << QStringList{} << 0;
    // The visitor's points run from 10 to 50 s. The times strictly between them are 20, 30 and 40
    // s, and a meeting still open there ends at the last of them.
    QTest::newRow("visitor's first and last point times are outside the span")
        << kt << moving(1, 10, {N, N, N, N, N}) << 100 << usual << 0 << QStringList{"0/1 20-40"}
        << 0;
    // The checkpoint has positions from 20 to 40 s, which leaves 30 s as the one time compared.
    QTest::newRow("checkpoint's span of one grid time: closed where it opened")
        << standing(0, 20, 40) << moving(1, 0, QList<double>(11, N)) << 100 << usual << 0
        << QStringList{"0/1 30-30"} << 0;
    QTest::newRow("identical tracks: one meeting over the common span")
        << kt << standing(1, 0, 1000) << 2000 << usual << 0 << QStringList{"0/1 10-990"} << 0;
    // The grid stops at 40 s with the vehicles still close, so the meeting is closed there.
    QTest::newRow("period ends during a meeting")
        << kt << moving(1, 0, {F, N, N, N, N, N, N, N, N, N}) << 50 << usual << 0
        << QStringList{"0/1 10-40"} << 0;
    QTest::newRow("period shorter than a step")
        << kt << moving(1, 0, {N, N, N}) << 9 << usual << 0 << QStringList{} << 0;
    // At 5 s the visitor is half way, 89.0 m off, and the meeting opens between two recorded
    // points. At 15 s it is 89.0 m again, and at 20 s 177.9 m closes it.
    QTest::newRow("grid times between points are interpolated")
        << kt << track(1, {{0, 55.0016, 37}, {10, 55, 37}, {20, 55.0016, 37}, {30, 55.0016, 37}})
        << 30 << QList<int>{100, 20, 5} << 0 << QStringList{"0/1 5-20"} << 0;
    // The add at 20 s fails and the meeting stays open. At 30 s the vehicles are still apart, so
    // the row is offered again with the later end. The next meeting starts at 40 s as if nothing
    // had happened.
    QTest::newRow("failed row retried at the next closing grid time")
        << kt << moving(1, 0, {F, N, F, F, N, M, F}) << 70 << usual << 1
        << QStringList{"0/1 10-30", "0/1 40-50"} << 1;
    // The meeting opens at 10 s, the last time compared, so there is no later grid time to try
    // again and the row is reported as failed once.
    QTest::newRow("failed row at the end of the grid is lost")
        << kt << moving(1, 0, {F, N, N}) << 30 << usual << 99 << QStringList{} << 1;
}

void TestProximity::meetings()
{
    QFETCH(TTrackArray, kt);
    QFETCH(TTrackArray, vis);
    QFETCH(int, endSeconds);
    QFETCH(QList<int>, params);
    QFETCH(int, failFirstAdds);
    QFETCH(QStringList, rows);
    QFETCH(int, failures);

    const RunParameters p{params[0], params[1], params[2]};
    const TimeGrid g = layOutGrid(kDay, at(endSeconds), p.stepSeconds);
    for (const auto& [name, core] : kCores) {
        Recorder r;
        r.failFirstAdds = failFirstAdds;
        // The track lists are temporaries, so the track pointers in the recorder must not be read
        // after this call.
        core({kt}, {vis}, g, p, r.callbacks());
        QVERIFY2(r.rows == rows, qPrintable(name + QStringLiteral(": ") + r.rows.join(", ")));
        QCOMPARE(r.failures.size(), failures);
        // The last progress value is the number of grid times, also for the period shorter than a
        // step, where it is 0.
        QCOMPARE(r.progress.last(), g.count);
    }
}

// 68 years at a step of 1 s come close to the largest grid the window's progress bar can
// show; meetings at the very end of such a grid must come out as on a short grid.
// The checkpoint vehicle drives east along latitude 55 at 1e-5 degree a second; the
// visitor's points lie on the same meridian at each time, north of it by `dlat`, so that
// only their latitudes part them: 0.0005 is 55.6 m, 0.001 is 111.2 m, 0.0015 is 166.8 m.
void TestProximity::places_data()
{
    QTest::addColumn<TTrackArray>("vis");
    QTest::addColumn<int>("endSeconds");
    QTest::addColumn<MeetingPlace>("expected");

    // The checkpoint's longitude at a time: 37.0003 at 30 s. It has to agree with the checkpoint
    // track in places(), which covers 0.002 degree in 200 s.
    const auto lonAt = [](double seconds) { return 37 + 1e-5 * seconds; };
    const auto visitor = [&](const QList<QPair<double, double>>& secondsAndDlat) {
        QList<Point> points;
        for (const auto& [seconds, dlat] : secondsAndDlat)
            points.append({seconds, 55 + dlat, lonAt(seconds)});
        return track(1, points);
    };
    const auto onTrack = [&](double seconds, double dlat) {
        return GeoPoint{55 + dlat, lonAt(seconds)};
    };
    // Builds the expected meeting from its times and the visitor's offsets at them, with
    // longitudes taken from lonAt. The visitor's own points during the meeting are given
    // separately, because they belong to the path and to nothing else.
    const auto meeting = [&](double from, double to, double dlatFrom, double dlatTo,
                             double minDistance, double minAt,
                             const QList<QPair<double, double>>& visitorPointsBetween) {
        MeetingPlace m;
        m.startDay = at(from);
        m.endDay = at(to);
        m.checkpointStart = onTrack(from, 0);
        m.checkpointEnd = onTrack(to, 0);
        m.visitorStart = onTrack(from, dlatFrom);
        m.visitorEnd = onTrack(to, dlatTo);
        m.minDistanceMetres = minDistance;
        m.minDistanceDay = at(minAt);
        // The place is where the checkpoint vehicle was at the closest approach, not a point
        // between the two vehicles.
        m.place = onTrack(minAt, 0);
        // The checkpoint's own points are at 0 and 200 s, outside each meeting here, so its path
        // is just the positions at the two ends.
        m.checkpointPath = {{lonAt(from), 55}, {lonAt(to), 55}};
        m.visitorPath = {{lonAt(from), 55 + dlatFrom}};
        // The interpolated ends frame the recorded points. A recorded point that falls on an end
        // is already there and must not be listed again.
        for (const auto& [seconds, dlat] : visitorPointsBetween)
            m.visitorPath.emplace_back(lonAt(seconds), 55 + dlat);
        m.visitorPath.emplace_back(lonAt(to), 55 + dlatTo);
        return m;
    };

    // Distances at 10, 20, ... s: 166.8, 111.2, 55.6 (opens), 0, 55.6, 111.2, 166.8 (closes).
    QTest::newRow("starts between two points")
        << visitor({{0, 0.002}, {40, 0}, {80, 0.002}}) << 100
        << meeting(30, 70, 0.0005, 0.0015, 0.0, 40, {{40, 0}});
    // Opens at the visitor's point at 30 s, which its path holds once.
    QTest::newRow("starts at a point")
        << visitor({{0, 0.003}, {30, 0.0005}, {40, 0.0002}, {60, 0.0015}, {90, 0.003}}) << 100
        << meeting(30, 60, 0.0005, 0.0015, 22.2, 40, {{40, 0.0002}});
    // The visitor's track ends at 60 s: the meeting ends at 50 s, the last compared time,
    // and the visitor's last point lies beyond it.
    QTest::newRow("runs to the end of the span")
        << visitor({{0, 0.002}, {40, 0}, {60, 0.0001}}) << 100
        << meeting(30, 50, 0.0005, 0.00005, 0.0, 40, {{40, 0}});
    // Equal smallest distances: the first one is the closest approach.
    QTest::newRow("first of equal smallest distances")
        << visitor({{0, 0.002}, {30, 0.0002}, {50, 0.0002}, {90, 0.002}}) << 100
        << meeting(20, 70, 0.0008, 0.0011, 22.2, 30, {{30, 0.0002}, {50, 0.0002}});
}

void TestProximity::places()
{
    QFETCH(TTrackArray, vis);
    QFETCH(int, endSeconds);
    QFETCH(MeetingPlace, expected);

    const TTrackArray kt = track(0, {{0, 55, 37}, {200, 55, 37.002}});
    const RunParameters p{100, 20, 10};
    const TimeGrid g = layOutGrid(kDay, at(endSeconds), p.stepSeconds);
    // A billionth of a degree is about a tenth of a millimetre, room for rounding in the
    // interpolation and no more.
    constexpr double kDegrees = 1e-9;
    const auto near = [](double a, double b, double tolerance) {
        return std::abs(a - b) <= tolerance;
    };
    const auto samePoint = [&](GeoPoint a, GeoPoint b) {
        return near(a.lat, b.lat, kDegrees) && near(a.lon, b.lon, kDegrees);
    };
    const auto samePath = [&](const std::vector<QPointF>& a, const std::vector<QPointF>& b) {
        // The sizes come first, since a doubled or lost end point is an error of its own and the
        // loop below reads both paths by one index.
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!near(a[i].x(), b[i].x(), kDegrees) || !near(a[i].y(), b[i].y(), kDegrees))
                return false;
        return true;
    };
    for (const auto& [name, core] : kCores) {
        Recorder r;
        core({kt}, {vis}, g, p, r.callbacks());
        // Checked before front(), which needs at least one place.
        QVERIFY2(r.places.size() == 1, qPrintable(name + QStringLiteral(": ") + r.rows.join(", ")));
        const MeetingPlace& m = r.places.front();
        const QByteArray context = QByteArray(name) + ": " + placeText(m).toUtf8();
        // Doubles near 40000 lie about 7e-12 apart, so this tolerance in effect asks for the very
        // same value as at() gives.
        QVERIFY2(near(m.startDay, expected.startDay, 1e-12), context);
        QVERIFY2(near(m.endDay, expected.endDay, 1e-12), context);
        QVERIFY2(samePoint(m.checkpointStart, expected.checkpointStart), context);
        QVERIFY2(samePoint(m.checkpointEnd, expected.checkpointEnd), context);
        QVERIFY2(samePoint(m.visitorStart, expected.visitorStart), context);
        QVERIFY2(samePoint(m.visitorEnd, expected.visitorEnd), context);
        // Both sides are rounded to a tenth of a metre, so they can be compared exactly.
        QVERIFY2(m.minDistanceMetres == expected.minDistanceMetres, context);
        QVERIFY2(near(m.minDistanceDay, expected.minDistanceDay, 1e-12), context);
        QVERIFY2(samePoint(m.place, expected.place), context);
        QVERIFY2(samePath(m.checkpointPath, expected.checkpointPath), context);
        QVERIFY2(samePath(m.visitorPath, expected.visitorPath), context);
    }
}

// The checkpoint vehicle and the visitor each go in a straight line from 0 s to 20 s; the
// grid compares them at 10 s only, where they are expected at the positions given.
void TestProximity::crossingTheAntimeridian_data()
{
    QTest::addColumn<QList<Point>>("checkpoint");
    QTest::addColumn<QList<Point>>("visitor");
    QTest::addColumn<GeoPoint>("checkpointAt10");
    QTest::addColumn<GeoPoint>("visitorAt10");
    QTest::addColumn<bool>("meet");

    // Half way, the plain mean of the longitudes is 0, on the other side of the earth. Going the
    // short way gives 180.
    const QList<Point> eastOver180{{0, 0, 179.99}, {20, 0, -179.99}};
    // Hides the function of the same name in this scope: here a vehicle that stays put is a list
    // of two points and not yet a track.
    const auto standing = [](double lat, double lon) {
        return QList<Point>{{0, lat, lon}, {20, lat, lon}};
    };
    QTest::newRow("eastwards over 180: near 180, not 0")
        << eastOver180 << standing(0, 180) << GeoPoint{0, 180} << GeoPoint{0, 180} << true;
    QTest::newRow("no false meeting at 0, 0")
        << eastOver180 << standing(0, 0) << GeoPoint{0, 180} << GeoPoint{0, 0} << false;
    // Going west, -179.995 less 0.01 is -180.005, which is written as 179.995. The visitor is then
    // some 64 m away.
    QTest::newRow("westwards over 180")
        << QList<Point>{{0, 10, -179.995}, {20, 10, 179.985}} << standing(10.0003, 179.9955)
        << GeoPoint{10, 179.995} << GeoPoint{10.0003, 179.9955} << true;
    QTest::newRow("11 m apart on either side of 180")
        << standing(0, 179.99995) << standing(0, -179.99995) << GeoPoint{0, 179.99995}
        << GeoPoint{0, -179.99995} << true;
    QTest::newRow("both over 180, side by side")
        << QList<Point>{{0, -40, 179.999}, {20, -40, -179.999}}
        << QList<Point>{{0, -40.0005, 179.999}, {20, -40.0005, -179.999}} << GeoPoint{-40, 180}
        << GeoPoint{-40.0005, 180} << true;
    // The two longitudes name one meridian, so the distance is 0, and the expected positions use
    // 180 and not -180.
    QTest::newRow("-180 and 180 are one place") << standing(55, -180) << standing(55, 180)
                                                << GeoPoint{55, 180} << GeoPoint{55, 180} << true;
    QTest::newRow("near 0: as ever")
        << QList<Point>{{0, 0, 0.01}, {20, 0, -0.01}} << standing(0, 0.0002) << GeoPoint{0, 0}
        << GeoPoint{0, 0.0002} << true;
}

// Positions go the short way round and the distance takes the longitude difference the same
// way, against the great-circle distance of the expected positions.
void TestProximity::crossingTheAntimeridian()
{
    QFETCH(QList<Point>, checkpoint);
    QFETCH(QList<Point>, visitor);
    QFETCH(GeoPoint, checkpointAt10);
    QFETCH(GeoPoint, visitorAt10);
    QFETCH(bool, meet);

    const TTrackArray kt = track(0, checkpoint);
    const TTrackArray vis = track(1, visitor);
    const double reference =
        haversineMetres(checkpointAt10.lat, checkpointAt10.lon, visitorAt10.lat, visitorAt10.lon);
    // The distance function is tested alone first, and its result then serves as the expected
    // smallest distance of the comparisons.
    const double distance = DistanceAt(kt, at(10), vis);
    QVERIFY2(std::abs(distance - reference) <= 0.05 + 1e-4 * reference,
             qPrintable(QStringLiteral("%1 against %2").arg(distance).arg(reference)));
    QCOMPARE(distance < 100, meet);

    // Longitudes that are one meridian, to a hair; and each within (-180, 180].
    const auto sameMeridian = [](double a, double b) {
        // The remainder of the difference by 360 is 0 for -180 and 180 alike. The range test then
        // makes sure that the value under test is the one written as 180.
        return std::abs(std::remainder(a - b, 360.0)) < 1e-9 && a > -180 && a <= 180;
    };
    // The grid has the times 0 and 10 s, and 0 is the tracks' first point, which is not compared.
    const TimeGrid g = layOutGrid(kDay, at(20), 10);
    for (const auto& [name, core] : kCores) {
        Recorder r;
        core({kt}, {vis}, g, {100, 20, 10}, r.callbacks());
        QCOMPARE(r.rows, meet ? QStringList{"0/1 10-10"} : QStringList{});
        // Without a meeting there is no place to look at.
        if (!meet)
            continue;
        const MeetingPlace& m = r.places.front();
        const QByteArray context = QByteArray(name) + ": " + placeText(m).toUtf8();
        QVERIFY2(sameMeridian(m.checkpointStart.lon, checkpointAt10.lon), context);
        QVERIFY2(sameMeridian(m.visitorStart.lon, visitorAt10.lon), context);
        QVERIFY2(std::abs(m.checkpointStart.lat - checkpointAt10.lat) < 1e-9, context);
        QCOMPARE(m.minDistanceMetres, distance);
        // The path must follow the same rule for longitudes as the places do.
        QVERIFY2(sameMeridian(m.checkpointPath.front().x(), checkpointAt10.lon), context);
    }
}

void TestProximity::piecesOnlyWhenAsked()
{
    const std::vector<TTrackArray> kt{standing(0, 0, 100)};
    // Near from 10 to 80 s and far at 90 s, so the meeting runs from 10 to 90 s.
    std::vector<TTrackArray> vis{moving(1, 0, {F, N, N, N, N, N, N, N, N, F, F})};
    const TimeGrid g = layOutGrid(kDay, at(100), 10);
    for (const bool keep : {true, false}) {
        for (const int threads : {1, 2}) {
            Recorder r;
            ProximityCallbacks callbacks = r.callbacks();
            // Paths are built unless the caller turns them off.
            callbacks.keepPaths = keep;
            std::vector<TTrackArray> visitors = vis;
            // The same visitor twice gives two threads something to share, and both rows must be
            // equal.
            visitors.push_back(vis.front());
            compareTracksInParallel(kt, visitors, g, {100, 20, 10}, callbacks, threads);
            QCOMPARE(r.rows, (QStringList{"0/1 10-90", "0/1 10-90"}));
            for (const MeetingPlace& place : r.places) {
                // Its own points from 20 to 80 s, framed by the positions at 10 and 90 s.
                QCOMPARE(place.visitorPath.size(), keep ? std::size_t(9) : std::size_t(0));
                // The checkpoint has no point of its own between 10 and 90 s, so the two framing
                // positions are all there is.
                QCOMPARE(place.checkpointPath.size(), keep ? std::size_t(2) : std::size_t(0));
                // Turning the paths off must not affect the closest approach.
                QCOMPARE(place.minDistanceMetres, 55.6);
            }
        }
    }
}

void TestProximity::meetingsAtTheEndOfTheLongestGrid()
{
    constexpr int kMaxCount = std::numeric_limits<int>::max();
    // The tracks fill the last 3000 s of the grid, with everything before them empty.
    const int from = kMaxCount - 3000;
    // Three meetings: around the near points at 10 and 20 s, around the one at 60 s, and from the
    // run of near points that starts at 80 s.
    QList<double> dlats = {F, N, N, F, F, M, N, F};
    dlats.resize(301, N); // still meeting when the grid runs out
    const TTrackArray kt = track(0, {{double(from), 55, 37}, {double(kMaxCount) + 100, 55, 37}});
    const TTrackArray vis = moving(1, from, dlats);
    const RunParameters p{100, 20, 1};

    Recorder expected;
    // The reference grid starts 10 s before the tracks and has 3010 times, which the plain
    // algorithm can walk quickly. Both grids use whole seconds and end at the same time.
    literalCompareTracks({kt}, {vis}, layOutGrid(at(from - 10), at(kMaxCount), 1), p,
                         expected.callbacks());
    QCOMPARE(expected.rows.size(), 3);

    const TimeGrid longest = layOutGrid(kDay, at(kMaxCount), 1);
    // The count is the largest int, so an index stepped once beyond the end would overflow.
    QCOMPARE(longest.count, kMaxCount);
    Recorder r;
    compareTracks({kt}, {vis}, longest, p, r.callbacks());
    // Rows are compared in whole seconds, because the two grids start at different days and their
    // times may differ in the last bits.
    QCOMPARE(r.rows, expected.rows);
    QCOMPARE(r.progress.last(), kMaxCount);
}

void TestProximity::pairOrderAndNumbers()
{
    const std::vector<TTrackArray> kt{standing(10, 0, 100), standing(11, 0, 100)};
    // The second visitor has no points at all. Its pairs are still announced and numbered, so 2
    // checkpoints by 3 visitors count up to 6, but they give no rows.
    const std::vector<TTrackArray> vis{standing(20, 0, 100), TTrackArray{{}, 0, 21, {}, 0},
                                       standing(22, 0, 100)};
    const TimeGrid g = layOutGrid(kDay, at(100), 10);
    for (const auto& [name, core] : kCores) {
        Recorder r;
        core(kt, vis, g, {}, r.callbacks());
        // The visitors run fastest: all of them are compared with one checkpoint before the next
        // one starts.
        QCOMPARE(r.pairs, (QStringList{"10-20 (1/6)", "10-21 (2/6)", "10-22 (3/6)", "11-20 (4/6)",
                                       "11-21 (5/6)", "11-22 (6/6)"}));
        QCOMPARE(r.rows, (QStringList{"10/20 10-90", "10/22 10-90", "11/20 10-90", "11/22 10-90"}));
    }
}

void TestProximity::malformedTracks()
{
    TTrackArray countBeyondValues = standing(1, 0, 100);
    // The track has 10 values, so it has two points whatever the count claims.
    countBeyondValues.count = 50;
    TTrackArray negativeCount = standing(2, 0, 100);
    negativeCount.count = -5;
    TTrackArray partialPoint = standing(3, 0, 100);
    // Nine values are one whole point and four left over, which do not make a second one.
    partialPoint.count = 9;
    // A single point spans no time, so no grid time can lie inside it.
    const TTrackArray onePoint = track(4, {{50, 55, 37}});
    QCOMPARE(countBeyondValues.pointCount(), 2);
    QCOMPARE(negativeCount.pointCount(), 0);
    QCOMPARE(partialPoint.pointCount(), 1);

    const std::vector<TTrackArray> kt{standing(0, 0, 100)};
    const std::vector<TTrackArray> vis{TTrackArray{}, countBeyondValues, negativeCount,
                                       partialPoint, onePoint};
    const TimeGrid g = layOutGrid(kDay, at(100), 10);
    for (const auto& [name, core] : kCores) {
        Recorder r;
        core(kt, vis, g, {}, r.callbacks());
        QCOMPARE(r.pairs.size(), 5);
        // The track with the excessive count is used by its two real points; the other four give
        // no row and stop nothing.
        QCOMPARE(r.rows, QStringList{"0/1 10-90"});
    }
}

namespace {

// A fleet that meets often: random walks on a 1.5 km square, vehicles that drive
// side by side at distances around the radii, gaps, jumps, repeated times, one track far
// north and one whose times go backwards.
struct Fleet
{
    // The test keeps pointers to these tracks, so a fleet has to stay unchanged while its recorded
    // places are in use.
    std::vector<TTrackArray> kt;
    std::vector<TTrackArray> vis;
};

// The walk depends on the generator's state, so adding, removing or reordering a draw changes this
// track and all tracks made after it, for each seed.
TTrackArray randomWalk(QRandomGenerator& rng, int vehicle, int points, double startSeconds)
{
    TTrackArray t;
    t.vehicle = vehicle;
    double seconds = startSeconds;
    // The start lies in a field of about 1.1 km from south to north and 1.25 km from west to east,
    // small enough for the vehicles to meet by chance.
    double lat = 55.75 + rng.bounded(0.01);
    double lon = 37.6 + rng.bounded(0.02);
    for (int i = 0; i < points; ++i) {
        // Three of the 300 kinds are special, so a track of 800 points has each of them two or
        // three times on average.
        const int kind = rng.bounded(300);
        if (kind == 0)
            seconds += 600 + rng.bounded(3000); // a gap in the recording
        else if (kind != 1)                     // kind 1: the same time again
            seconds += 3 + rng.bounded(20);
        if (kind == 2) {
            lat += rng.bounded(0.02) - 0.01; // a jump of the receiver
            lon += rng.bounded(0.02) - 0.01;
        } else {
            // An ordinary step is at most about 33 m north or south and 31 m east or west.
            lat += (rng.bounded(2.0) - 1.0) * 0.0003;
            lon += (rng.bounded(2.0) - 1.0) * 0.0005;
        }
        t.values.insert(t.values.end(), {at(seconds), lat, lon, 0.0, 0.0});
    }
    t.count = int(t.values.size());
    return t;
}

// Follows `leader` 1.5 s later at a distance wandering between 50 and 170 m.
TTrackArray sideBySide(QRandomGenerator& rng, const TTrackArray& leader, int vehicle)
{
    // Made from the leader's points one by one, so it inherits the leader's gaps, jumps and
    // repeated times.
    TTrackArray t;
    t.vehicle = vehicle;
    double metres = 110;
    double angle = rng.bounded(6.28);
    for (int i = 0; i < leader.pointCount(); ++i) {
        // The distance changes by at most 8 m per point and is kept from 50 to 170 m, so it keeps
        // crossing 100 and 120 m slowly, where opening and closing are decided.
        metres = std::clamp(metres + rng.bounded(16.0) - 8.0, 50.0, 170.0);
        angle += rng.bounded(0.4) - 0.2;
        const double lat = leader.lat(i) + metres * std::cos(angle) / 111195.0;
        // A metre is more degrees of longitude the farther north it is, hence the division by the
        // cosine of the latitude.
        const double lon = leader.lon(i) +
                           metres * std::sin(angle) / (111195.0 * std::cos(lat * 3.14159265 / 180));
        t.values.insert(t.values.end(), {leader.time(i) + 1.5 / 86400.0, lat, lon, 0.0, 0.0});
    }
    t.count = int(t.values.size());
    return t;
}

// The same seed and shift give the same fleet, so a failing row can be run again. Visitors 100,
// 101 and 105 follow the three checkpoints, while the others move on their own.
Fleet randomFleet(quint32 seed, double lonShift)
{
    QRandomGenerator rng(seed);
    Fleet fleet;
    for (int k = 0; k < 3; ++k)
        fleet.kt.push_back(randomWalk(rng, k, 800 + rng.bounded(400), rng.bounded(600)));
    fleet.vis.push_back(sideBySide(rng, fleet.kt[0], 100));
    fleet.vis.push_back(sideBySide(rng, fleet.kt[1], 101));
    for (int v = 2; v < 5; ++v)
        fleet.vis.push_back(randomWalk(rng, 100 + v, 800 + rng.bounded(400), rng.bounded(600)));
    // Made beside the third checkpoint before both are moved by the same amount. Near latitude
    // 80.75 their distance from north to south stays the same, while that from west to east
    // shrinks to less than a third.
    TTrackArray north = sideBySide(rng, fleet.kt[2], 105);
    for (int i = 0; i < north.pointCount(); ++i) {
        const int lat = TTrackArray::kValuesPerPoint * i + pointlayout::Latitude;
        north.values[lat] += 25; // both far north: longitude degrees are short there
        fleet.kt[2].values[lat] += 25;
    }
    fleet.vis.push_back(north);
    TTrackArray backwards = randomWalk(rng, 106, 200, 0);
    // The first value of a point is its time, so this exchanges the times of points 50 and 51 and
    // leaves the positions where they were.
    std::swap(backwards.values[TTrackArray::kValuesPerPoint * 50],
              backwards.values[TTrackArray::kValuesPerPoint * 51]);
    fleet.vis.push_back(backwards);
    // Moved east, longitudes kept within (-180, 180]: around 180 they change sign.
    for (auto* tracks : {&fleet.kt, &fleet.vis})
        for (TTrackArray& t : *tracks)
            for (int i = 0; i < t.pointCount(); ++i) {
                double& value = t.values[TTrackArray::kValuesPerPoint * i + pointlayout::Longitude];
                // Brings the sum back into one turn: 37.62 + 142.39 is 180.01 and becomes -179.99.
                // A shift of 0 changes nothing.
                const double lon = std::remainder(value + lonShift, 360.0);
                value = lon == -180.0 ? 180.0 : lon;
            }
    return fleet;
}

} // namespace

void TestProximity::coresAgreeOnRandomFleets_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<QList<int>>("params"); // R0, H, S
    QTest::addColumn<int>("beginSeconds");
    QTest::addColumn<int>("endSeconds");
    QTest::addColumn<double>("lonShift");

    QTest::newRow("usual parameters") << 1u << QList<int>{100, 20, 10} << 0 << 14000 << 0.0;
    QTest::newRow("odd step") << 2u << QList<int>{100, 20, 7} << 0 << 14000 << 0.0;
    QTest::newRow("no hold increment") << 3u << QList<int>{100, 0, 13} << 100 << 12000 << 0.0;
    QTest::newRow("wide radius") << 4u << QList<int>{400, 150, 10} << 0 << 14000 << 0.0;
    QTest::newRow("step of one second") << 5u << QList<int>{60, 10, 1} << 0 << 8000 << 0.0;
    QTest::newRow("long grid: coarser buckets")
        << 8u << QList<int>{100, 20, 1} << 0 << 40000 << 0.0;
    QTest::newRow("period inside the tracks")
        << 6u << QList<int>{100, 20, 10} << 2000 << 5000 << 0.0;
    // The period begins at 9000 s and ends at 100 s, so the step is negative and a meeting starts
    // later than it ends.
    QTest::newRow("backward grid") << 7u << QList<int>{100, 20, -10} << 9000 << 100 << 0.0;
    // The fleet's square spans longitude 180, tracks crossing it back and forth.
    QTest::newRow("across the antimeridian")
        << 9u << QList<int>{100, 20, 10} << 0 << 14000 << 180.0 - 37.61;
}

void TestProximity::coresAgreeOnRandomFleets()
{
    QFETCH(quint32, seed);
    QFETCH(QList<int>, params);
    QFETCH(int, beginSeconds);
    QFETCH(int, endSeconds);
    QFETCH(double, lonShift);

    const Fleet fleet = randomFleet(seed, lonShift);
    const RunParameters p{params[0], params[1], params[2]};
    const TimeGrid g = layOutGrid(at(beginSeconds), at(endSeconds), p.stepSeconds);

    Recorder literal;
    Recorder production;
    // The first two rows are refused, so the random fleets also test how a refused row is offered
    // again.
    literal.failFirstAdds = production.failFirstAdds = 2;
    literalCompareTracks(fleet.kt, fleet.vis, g, p, literal.callbacks());
    compareTracks(fleet.kt, fleet.vis, g, p, production.callbacks());

    // Without this, two comparisons that both found nothing would count as agreeing.
    QVERIFY2(literal.rows.size() > 10, "the fleet should meet often");
    QCOMPARE(production.pairs, literal.pairs);
    QCOMPARE(production.rows, literal.rows);
    // Unlike the rows, these are the exact start and end times.
    QCOMPARE(production.bounds, literal.bounds);
    QCOMPARE(production.placeTexts, literal.placeTexts);
    QCOMPARE(production.failures, literal.failures);

    // The closest approach is the smallest distance the grid gives from start to end.
    for (std::size_t r = 0; r < literal.places.size(); ++r) {
        const MeetingPlace& place = literal.places[r];
        // The pointers lead into the fleet above, which is still alive.
        const auto [kt, vis] = literal.tracks[r];
        double smallest = std::numeric_limits<double>::infinity();
        double smallestAt = 0;
        for (int i = 0; i < g.count; ++i) {
            const double K = g.at(i);
            // On a backward grid the start is the larger of the two times.
            const bool inside = p.stepSeconds > 0 ? K >= place.startDay && K <= place.endDay
                                                  : K <= place.startDay && K >= place.endDay;
            // Outside the meeting the distance is set to the smallest one so far, so the
            // comparison below leaves it alone.
            const double distance = inside ? DistanceAt(*kt, K, *vis) : smallest;
            // Less than, and not equal: of several equal distances the first in grid order stays,
            // which is the one the comparison must report.
            if (distance < smallest) {
                smallest = distance;
                smallestAt = K;
            }
        }
        QCOMPARE(place.minDistanceMetres, smallest);
        QCOMPARE(place.minDistanceDay, smallestAt);
        // A meeting opens below the radius, so its smallest distance is below it too, even if it
        // later held at a greater one.
        QVERIFY(place.minDistanceMetres < p.radiusMetres);
    }

    // Spread over threads, with every row taken, the rows are those of one thread.
    Recorder oneThread;
    Recorder threads;
    // New recorders that refuse no row, since those above were told to fail twice.
    compareTracks(fleet.kt, fleet.vis, g, p, oneThread.callbacks());
    std::vector<TTrackArray> visitors = fleet.vis;
    compareTracksInParallel(fleet.kt, visitors, g, p, threads.callbacks(), 3);
    // The lists are compared in order, so the threads must deliver their rows in the sequence of a
    // single run and not merely the same set.
    QCOMPARE(threads.rows, oneThread.rows);
    QCOMPARE(threads.bounds, oneThread.bounds);
    QCOMPARE(threads.placeTexts, oneThread.placeTexts);
    QCOMPARE(threads.pairs, oneThread.pairs);
    QCOMPARE(visitors.size(), fleet.vis.size());
    for (std::size_t v = 0; v < visitors.size(); ++v)
        QVERIFY(visitors[v].values == fleet.vis[v].values); // lent out and given back
}

// The comparison needs no window, so the application object is one without a GUI.
QTEST_GUILESS_MAIN(TestProximity)
#include "tst_proximity.moc"
