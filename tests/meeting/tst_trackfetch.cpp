/*
 * Runs track fetching, and the whole meeting report built on it, against a fake dispatcher whose
 * vehicles are scripted by device number. The first tests call fetchTrack alone and check which
 * trip data becomes a track. The later ones call runMeetingReport, which fetches the checkpoints,
 * then the visitors, and compares pairs afterwards. Hooks serve two purposes here: they record the
 * order of events, and they throw or request a stop at a chosen stage.
 */
#include "carsparams.h"
#include "datetimetext.h"
#include "daynumber.h"
#include "fakeautomation.h"
#include "runpipeline.h"
#include "trackfetch.h"

#include <QTest>

namespace {

// The device number is repeated in the model and number texts, so a result row shows which vehicle
// each cell came from. The group file goes last and is passed on to the dispatcher.
TCarsParams car(int device, const QString& groupFile = QStringLiteral("g1.grp"))
{
    return TCarsParams(device, QStringLiteral("Model%1").arg(device),
                       QStringLiteral("N%1").arg(device), {}, {}, {}, {}, {},
                       QStringLiteral("Group"), {}, {}, groupFile);
}

// n points (pointlayout.h), their values counting up from firstValue.
QList<double> points(int n, double firstValue)
{
    // Each value differs from the others, so a shifted, cut or mixed-up track cannot pass for the
    // right one.
    QList<double> values;
    for (int i = 0; i < pointlayout::kValuesPerPoint * n; ++i)
        values << firstValue + i;
    return values;
}

// Declared early because a test above the definition uses it. Both unnamed namespaces in this
// source are the same one, so this is the same function.
FakeAutomation::Trip standing(double dlat, int seconds);

} // namespace

Q_DECLARE_METATYPE(FakeAutomation::Vehicle)

class TestTrackFetch : public QObject
{
    Q_OBJECT

private slots:
    void fetchRules_data();
    void fetchRules();
    void asksForThePeriodAndWaits();
    void failureOutsideTheTripHandOverPropagates();
    void aFailedFetchAbandonsTheRunNamingTheVehicle_data();
    void aFailedFetchAbandonsTheRunNamingTheVehicle();
    void runFetchesComparesAndSorts();
    void badParametersStopTheRunBeforeComparing();
    void trackPiecesOnlyWhenAsked();
    void runningOutOfMemorySaysSo_data();
    void runningOutOfMemorySaysSo();
    void aStopAbandonsTheRunWhereItIs_data();
    void aStopAbandonsTheRunWhereItIs();
};

// A trip is a list of values and the number of points it claims to hold. The rows set the two
// against each other to show which one decides and when no track results.
void TestTrackFetch::fetchRules_data()
{
    QTest::addColumn<FakeAutomation::Vehicle>("vehicle");
    QTest::addColumn<bool>("hasTrack");
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QStringList>("messages");

    FakeAutomation::Vehicle none;
    none.tripsNum = 0;
    QTest::newRow("no trip: no track, no message")
        << none << false << QList<double>{} << QStringList{};

    // Three trips, with two points in the first, make the expected "3" unmistakable: it can be
    // neither the trip's index nor its point count.
    FakeAutomation::Vehicle failing;
    failing.trips = {{points(2, 0), 2}, {points(1, 0), 1}, {points(1, 0), 1}};
    failing.arrayFails = true;
    QTest::newRow("failing array: the trip count is the message")
        << failing << false << QList<double>{} << QStringList{QStringLiteral("3")};

    // The trips start at 100 and 500, so values from the second one would be noticed.
    FakeAutomation::Vehicle twoTrips;
    twoTrips.trips = {{points(2, 100), 2}, {points(3, 500), 3}};
    QTest::newRow("only the first trip") << twoTrips << true << points(2, 100) << QStringList{};

    // The entry count limits what is read: four points are handed over, two are claimed, two are
    // kept.
    FakeAutomation::Vehicle longArray;
    longArray.trips = {{points(4, 0), 2}};
    QTest::newRow("values beyond the entries are left out")
        << longArray << true << points(2, 0) << QStringList{};

    // Two points need ten values and only nine are there. The trip is refused whole instead of
    // being cut to the one complete point.
    FakeAutomation::Vehicle shortArray;
    shortArray.trips = {{points(2, 0).mid(0, 9), 2}};
    QTest::newRow("array shorter than its entries: no track")
        << shortArray << false << QList<double>{} << QStringList{};

    FakeAutomation::Vehicle negativeEntries;
    negativeEntries.trips = {{points(1, 0), -1}};
    QTest::newRow("negative entry count: no track")
        << negativeEntries << false << QList<double>{} << QStringList{};

    // An empty track is still a track: the optional holds a value with count 0, unlike the cases
    // above that give none.
    FakeAutomation::Vehicle noEntries;
    noEntries.trips = {{{}, 0}};
    QTest::newRow("trip without points: a track without points")
        << noEntries << true << QList<double>{} << QStringList{};
}

void TestTrackFetch::fetchRules()
{
    QFETCH(FakeAutomation::Vehicle, vehicle);
    QFETCH(bool, hasTrack);
    QFETCH(QList<double>, values);
    QFETCH(QStringList, messages);

    // The same rule whichever way the dispatcher hands the trip over.
    for (const bool file : {false, true}) {
        // Each way of handing over gets a fresh fake, so the recorded trip indexes and messages
        // start empty.
        FakeAutomation automation;
        automation.offersFile = file;
        automation.vehicles[7] = vehicle;
        QStringList shown;
        FetchHooks hooks;
        // This hook returns normally, which lets the fetch end quietly without a track. A hook
        // that throws makes it fail instead, as a later test does.
        hooks.tripHandOverFailed = [&](const TripHandOverFailure& failure) {
            shown << failure.tripsNum;
            QCOMPARE(failure.reason, QStringLiteral("array failed"));
        };

        const auto track =
            fetchTrack(automation, car(7), QStringLiteral("a"), QStringLiteral("b"), 4, hooks);
        QCOMPARE(track.has_value(), hasTrack);
        QCOMPARE(shown, messages);
        // The first trip has number 1 and is asked for once, even when its hand-over fails. With
        // no trips, nothing may be asked for.
        if (vehicle.tripsNum != 0)
            QCOMPARE(automation.tripIndexes, QList<int>{1});
        else
            QVERIFY(automation.tripIndexes.isEmpty());
        if (track) {
            QCOMPARE(QList<double>(track->allValues().begin(), track->allValues().end()), values);
            // count is the number of values, not of points: a track of two points has count 10 and
            // pointCount 2.
            QCOMPARE(track->count, int(values.size()));
            // The index passed to fetchTrack comes back in the track and is independent of the
            // device number, here 4 against 7.
            QCOMPARE(track->vehicle, 4);
            QCOMPARE(track->pointCount(), int(values.size() / pointlayout::kValuesPerPoint));
        }
    }
}

void TestTrackFetch::asksForThePeriodAndWaits()
{
    FakeAutomation automation;
    automation.vehicles[42].trips = {{points(1, 0), 1}};
    // The fake reports busy three times before it is done, and the waiting hook must run once for
    // each of these.
    automation.vehicles[42].busyPolls = 3;
    int waits = 0;
    FetchHooks hooks;
    hooks.whileWaiting = [&] { ++waits; };

    const double begin = daynumber::fromDateAndTime(QDate(2010, 2, 5), QTime(0, 0));
    const double end = daynumber::fromDateAndTime(QDate(2010, 2, 6), QTime(0, 0));
    QVERIFY(fetchTrack(automation, car(42, QStringLiteral("fleet.grp")),
                       daynumber::periodText(begin), daynumber::periodText(end), 0, hooks));
    // The list holds everything the fake recorded, so this also shows that one fetch starts just
    // one computation. The period reaches the dispatcher as day.month.year with a full time.
    QCOMPARE(automation.calls,
             QStringList{QStringLiteral(
                 "StartComputing(fleet.grp,42,05.02.2010 00:00:00,06.02.2010 00:00:00,GSM,0)")});
    QCOMPARE(waits, 3);
}

void TestTrackFetch::failureOutsideTheTripHandOverPropagates()
{
    FakeAutomation automation;
    automation.vehicles[1].busyFails = true;
    // Only a failed trip hand-over is reported through a hook. An error while waiting leaves
    // fetchTrack as an exception, whatever hooks are given.
    QVERIFY_THROWS_EXCEPTION(AppError, fetchTrack(automation, car(1), {}, {}, 0, {}));
}

// The two failures take different ways to the same kind of error: the run itself adds the
// vehicle's name to the first, while the caller's hook throws the second.
void TestTrackFetch::aFailedFetchAbandonsTheRunNamingTheVehicle_data()
{
    QTest::addColumn<bool>("busyFails");
    QTest::addColumn<QString>("reason");
    QTest::newRow("waiting for the dispatcher") << true << "busy failed";
    QTest::newRow("hand-over, when the caller gives up on it") << false << "array failed";
}

void TestTrackFetch::aFailedFetchAbandonsTheRunNamingTheVehicle()
{
    QFETCH(bool, busyFails);
    QFETCH(QString, reason);
    FakeAutomation automation;
    automation.vehicles[1].trips = {standing(0, 3600)};
    automation.vehicles[2].trips = {standing(0, 3600)};
    // Exactly one of the two failures is switched on, and only for the visitor. Car 1 is fetched
    // without trouble, so the message must name Car 2.
    automation.vehicles[2].busyFails = busyFails;
    automation.vehicles[2].arrayFails = !busyFails;
    const TCarsParams a = car(1), b = car(2);
    RunInput input;
    // The input keeps the addresses of the vehicles, so a and b must outlive the run.
    input.checkpoints = {{&a, QStringLiteral("Car 1")}};
    input.visitors = {{&b, QStringLiteral("Car 2")}};
    // Radius and step stay unset, since the run ends during fetching, before it reads them.
    input.beginDay = 40000;
    input.endDay = 40001;
    RunHooks hooks;
    hooks.tripHandOverFailed = [](const RunVehicle& vehicle, const TripHandOverFailure& failure) {
        throw TrackFetchError(vehicle.text, failure.reason);
    };
    try {
        runMeetingReport(automation, input, hooks);
        // Without this line the test would pass when nothing is thrown.
        QFAIL("the run went on");
    } catch (const TrackFetchError& error) {
        QCOMPARE(error.message(), QStringLiteral("Трек ТС «Car 2» не получен: ") + reason);
    }
}

namespace {

// A stationary vehicle at latitude 55 + dlat, from day 40000 for `seconds`.
FakeAutomation::Trip standing(double dlat, int seconds)
{
    // Two points describe the whole stay, one at each end, with the same position. For 3600 s the
    // second lies at 40000 + 1/24.
    const double day = 40000;
    return {{day, 55 + dlat, 37, 0, 0, day + seconds / 86400.0, 55 + dlat, 37, 0, 0}, 2};
}

} // namespace

// Follows a full run of two checkpoints and two visitors, one of which has no trip, and checks the
// order of the hooks as well as the rows.
void TestTrackFetch::runFetchesComparesAndSorts()
{
    FakeAutomation automation;
    automation.vehicles[12].trips = {standing(0, 3600)};
    automation.vehicles[5].trips = {standing(0, 3600)};
    automation.vehicles[9].trips = {standing(0.0002, 3600)}; // 22 m away all the time
    // Vehicle 8 is asked for but yields no track, so it forms no pairs: the total is 2 × 1 = 2,
    // not 4.
    automation.vehicles[8].tripsNum = 0;
    const TCarsParams kt12 = car(12), kt5 = car(5), vis9 = car(9), vis8 = car(8);

    RunInput input;
    // 12 is deliberately listed before 5. Fetching and comparing keep this order, while the
    // finished rows are sorted by device number.
    input.checkpoints = {{&kt12, QStringLiteral("Car 12")}, {&kt5, QStringLiteral("Car 5")}};
    input.visitors = {{&vis8, QStringLiteral("Car 8")}, {&vis9, QStringLiteral("Car 9")}};
    input.beginDay = 40000;
    // 60 minutes out of the 1440 of a day: one hour, which a step of 60 s divides into the 60 grid
    // times logged below.
    input.endDay = 40000 + 60 / 1440.0;
    input.radiusText = QStringLiteral("100");
    input.radiusPlusText = QStringLiteral("20");
    input.stepText = QStringLiteral("60");
    input.formats = {QStringLiteral("dd.MM.yyyy"), QStringLiteral("H:mm:ss")};

    QStringList log;
    RunHooks hooks;
    hooks.fetchStarted = [&](const QString& message) { log << message; };
    hooks.gridLaidOut = [&](int count) { log << QStringLiteral("grid %1").arg(count); };
    // The numbering counts only pairs that are really compared and starts at 1.
    hooks.pairStarted = [&](const RunVehicle& kt, const RunVehicle& vis, int n, int total) {
        log << QStringLiteral("%1 / %2 (%3/%4)").arg(kt.text, vis.text).arg(n).arg(total);
    };
    const ResultRows rows = runMeetingReport(automation, input, hooks);

    QCOMPARE(log, (QStringList{"Запрос данных по Car 12", "Запрос данных по Car 5",
                               "Запрос данных по Car 8", "Запрос данных по Car 9", "grid 60",
                               "Car 12 / Car 9 (1/2)", "Car 5 / Car 9 (2/2)"}));
    // The run returns just the table's own columns; computed and place fields are not added here.
    QCOMPARE(rows.columns.size(), 11);
    QCOMPARE(rows.rows.size(), std::size_t(2));
    // Grid times 1..59 minutes lie inside both tracks; the meeting holds to the last one.
    QCOMPARE(rows.rows[0],
             (QVariantList{5, 9, "Group", "Group", "Model5", "Model9", "N5", "N9",
                           "06.07.2009 0:01:00", "06.07.2009 0:59:00", "0 сут. 0:58:00"}));
    // The pair compared first ends up last, which proves that the rows were sorted and not left in
    // comparing order.
    QCOMPARE(rows.rows[1].at(0).toInt(), 12);
}

void TestTrackFetch::badParametersStopTheRunBeforeComparing()
{
    FakeAutomation automation;
    automation.vehicles[1].trips = {standing(0, 3600)};
    const TCarsParams a = car(1);
    RunInput input;
    input.checkpoints = {{&a, QStringLiteral("A")}};
    // The same vehicle stands on both sides and is fetched once for each, which is why two calls
    // are expected below.
    input.visitors = {{&a, QStringLiteral("A")}};
    input.beginDay = 40000;
    input.endDay = 40001;
    input.radiusText = QStringLiteral("100");
    input.radiusPlusText = QStringLiteral("");
    input.stepText = QStringLiteral("10");
    bool compared = false;
    RunHooks hooks;
    hooks.pairStarted = [&](const RunVehicle&, const RunVehicle&, int, int) { compared = true; };

    QVERIFY_THROWS_EXCEPTION(AppError, runMeetingReport(automation, input, hooks));
    // Pins the order of the run: tracks first, then the parameters, then the pairs. Checking the
    // parameters earlier would change this count.
    QCOMPARE(automation.calls.size(), 2); // both tracks were fetched first
    QVERIFY(!compared);
}

namespace {

// Two vehicles standing 22 m apart for an hour: one meeting.
RunInput meetingPair(const TCarsParams& kt, const TCarsParams& vis, FakeAutomation& automation)
{
    // Fills the fake as well as the input. The input keeps the addresses of kt and vis, so callers
    // must pass vehicles that live until the run is over, not temporaries.
    automation.vehicles[kt.Device].trips = {standing(0, 3600)};
    automation.vehicles[vis.Device].trips = {standing(0.0002, 3600)};
    RunInput input;
    input.checkpoints = {{&kt, QStringLiteral("KT")}};
    input.visitors = {{&vis, QStringLiteral("VIS")}};
    input.beginDay = 40000;
    input.endDay = 40000 + 60 / 1440.0;
    input.radiusText = QStringLiteral("100");
    input.radiusPlusText = QStringLiteral("20");
    input.stepText = QStringLiteral("60");
    return input;
}

} // namespace

// Only maps draw the pieces; a run without them holds none.
void TestTrackFetch::trackPiecesOnlyWhenAsked()
{
    const TCarsParams kt = car(1), vis = car(2);
    // Places belong to the rows either way; only their paths depend on keepPaths.
    for (const bool keep : {false, true}) {
        FakeAutomation automation;
        RunInput input = meetingPair(kt, vis, automation);
        input.keepPaths = keep;
        const ResultRows rows = runMeetingReport(automation, input, {});
        QCOMPARE(rows.places.size(), std::size_t(1));
        const MeetingPlace& place = rows.places.front();
        // A standing vehicle has two track points, and both belong to the piece, as the meeting
        // covers nearly the whole hour.
        QCOMPARE(place.checkpointPath.size(), keep ? std::size_t(2) : std::size_t(0));
        QCOMPARE(place.visitorPath.size(), keep ? std::size_t(2) : std::size_t(0));
        // 0.0002 degrees of latitude is about 22.24 m. The comparison is far finer than that, so
        // it holds only because the distance is rounded to one decimal.
        QCOMPARE(place.minDistanceMetres, 22.2);
    }
}

void TestTrackFetch::runningOutOfMemorySaysSo_data()
{
    QTest::addColumn<QString>("stage");
    QTest::newRow("waiting for a track") << "wait";
    QTest::newRow("tracks fetched") << "fetched";
    QTest::newRow("comparing a pair") << "pair";
}

// A std::bad_alloc thrown from a callback stands for memory running out at that stage. The run
// must turn it into one error with the same message wherever it happens.
void TestTrackFetch::runningOutOfMemorySaysSo()
{
    QFETCH(QString, stage);
    const TCarsParams kt = car(1), vis = car(2);
    FakeAutomation automation;
    RunInput input = meetingPair(kt, vis, automation);
    // Gives the fake a busy poll during the visitor's computation, so the waiting stage is reached
    // once the checkpoint's track is already held.
    automation.vehicles[2].busyPolls = 1;
    // Each callback passes its own stage name, and only the one equal to the current data row
    // throws.
    const auto failAt = [&](const char* here) {
        if (stage == QLatin1String(here))
            throw std::bad_alloc();
    };
    automation.onBusyPoll = [&] { failAt("wait"); };
    RunHooks hooks;
    hooks.tracksFetched = [&](int, qint64) { failAt("fetched"); };
    hooks.pairStarted = [&](const RunVehicle&, const RunVehicle&, int, int) { failAt("pair"); };
    try {
        runMeetingReport(automation, input, hooks);
        QFAIL("the run went on");
    } catch (const OutOfMemoryError& error) {
        QCOMPARE(error.message(), QStringLiteral("Недостаточно памяти для расчета встреч: "
                                                 "сократите период или число выбранных ТС"));
    }
}

// A stop abandons the run at the next place it can: no more dispatcher calls, no rows. The
// same link then gives the next run its whole result.
void TestTrackFetch::aStopAbandonsTheRunWhereItIs_data()
{
    QTest::addColumn<QString>("stage");
    QTest::addColumn<int>("starts"); // computations asked for before the run stopped
    QTest::newRow("before the run") << "before" << 0;
    QTest::newRow("while the dispatcher computes") << "wait" << 1;
    // The stop comes from the hook announcing the second vehicle. The run has to notice it between
    // that message and the dispatcher call, so the count stays 1.
    QTest::newRow("before the second vehicle") << "second" << 1;
    QTest::newRow("tracks fetched") << "fetched" << 2;
    QTest::newRow("comparing a pair") << "pair" << 2;
}

void TestTrackFetch::aStopAbandonsTheRunWhereItIs()
{
    QFETCH(QString, stage);
    QFETCH(int, starts);
    const TCarsParams kt = car(1), vis = car(2);
    FakeAutomation automation;
    RunInput input = meetingPair(kt, vis, automation);
    // The input only points to the stop, so it is declared outside the run and shared by both runs
    // below.
    RunStop stop;
    input.stop = &stop;
    const auto stopAt = [&](const char* here) {
        if (stage == QLatin1String(here))
            stop.request();
    };
    // A request made before the run stays in force until clear(), so the run must end without a
    // single computation.
    stopAt("before");
    // The first vehicle's computation lasts until the stop.
    automation.staysBusy = stage == QLatin1String("wait");
    int polls = 0;
    automation.onBusyPoll = [&] {
        // Equality makes the request happen once. The callback stays set for the second run, where
        // the counter is already past 3 and cannot stop it again.
        if (++polls == 3)
            stopAt("wait");
    };
    RunHooks hooks;
    hooks.fetchStarted = [&](const QString& message) {
        // The message ends with the vehicle's text, so this picks the visitor's announcement and
        // passes over the checkpoint's.
        if (message.endsWith(QLatin1String("VIS")))
            stopAt("second");
    };
    hooks.tracksFetched = [&](int, qint64) { stopAt("fetched"); };
    hooks.pairStarted = [&](const RunVehicle&, const RunVehicle&, int, int) { stopAt("pair"); };
    QVERIFY_THROWS_EXCEPTION(RunAbandoned, runMeetingReport(automation, input, hooks));
    // No computation may be started once the stop was requested, so the count stays at what the
    // stage had reached.
    QCOMPARE(automation.startedComputing.size(), starts);

    // Both must be undone before the next run: a busy fake would keep it waiting, and a stop still
    // requested would abandon it at once.
    automation.staysBusy = false;
    stop.clear();
    const ResultRows rows = runMeetingReport(automation, input, {});
    // The count goes on from the abandoned run. Two more starts mean that both vehicles were
    // fetched anew and no track was carried over.
    QCOMPARE(automation.startedComputing.size(), starts + 2);
    QCOMPARE(rows.rows.size(), std::size_t(1));
    QCOMPARE(rows.places.front().minDistanceMetres, 22.2);
}

// No GUI is started; the waiting tested here is driven by the fake's polls, not by a user
// interface.
QTEST_GUILESS_MAIN(TestTrackFetch)
#include "tst_trackfetch.moc"
