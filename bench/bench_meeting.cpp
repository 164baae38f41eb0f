// Speed of the meeting computation on a synthetic fleet: the plain search against the
// production comparison, with a check that both give the same rows.

#include "apperror.h"
#include "carsparams.h"
#include "daynumber.h"
#include "dbusnames.h"
#include "kalvatrekautomation.h"
#include "proximity.h"
#include "runpipeline.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTextStream>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

namespace {

constexpr int kCheckpoints = 20;
constexpr int kVisitors = 200;
constexpr int kSeconds = 24 * 3600;
constexpr int kPointSeconds = 10;
constexpr double kBeginDay = 40000; // a midnight
constexpr double kMetresPerDegree = 111195.0;
constexpr double kLatitude = 55.75;

// The day number of a point `seconds` after the period's begin, formed as the dispatcher
// forms it from a track file's date and time, so that both phases see the same values.
double dayAt(int seconds)
{
    const QDateTime moment = daynumber::toDateTime(kBeginDay).addSecs(seconds);
    return daynumber::fromDateAndTime(moment.date(), moment.time());
}

struct Walk
{
    double lat;
    double lon;
    double heading;
    double speed; // metres per second
};

// A vehicle driving around a 20 x 20 km city: slow turns, stops, changes of speed,
// turning back at the city's edge.
void step(QRandomGenerator& rng, Walk& w, double seconds)
{
    w.heading += (rng.generateDouble() - 0.5) * 0.6;
    w.speed = std::clamp(w.speed + (rng.generateDouble() - 0.5) * 3.0, 0.0, 17.0);
    if (rng.bounded(400) == 0)
        w.speed = 0;
    const double metresPerLonDegree = kMetresPerDegree * std::cos(kLatitude * M_PI / 180);
    w.lat += w.speed * seconds * std::cos(w.heading) / kMetresPerDegree;
    w.lon += w.speed * seconds * std::sin(w.heading) / metresPerLonDegree;
    if (std::abs(w.lat - kLatitude) > 0.09 || std::abs(w.lon - 37.62) > 0.16)
        w.heading += M_PI;
}

TTrackArray walkTrack(QRandomGenerator& rng, int itemIndex)
{
    Walk w{kLatitude + (rng.generateDouble() - 0.5) * 0.18,
           37.62 + (rng.generateDouble() - 0.5) * 0.32, rng.generateDouble() * 6.28, 8};
    TTrackArray t;
    t.itemIndex = itemIndex;
    for (int s = 0; s <= kSeconds; s += kPointSeconds) {
        t.values.insert(t.values.end(), {dayAt(s), w.lat, w.lon, w.speed * 3.6, 0.0});
        step(rng, w, kPointSeconds);
    }
    t.count = int(t.values.size());
    return t;
}

// Every fifth visitor joins a checkpoint vehicle for a few stretches of 5 to 60 minutes,
// keeping within 30 to 150 m of it.
void addMeetings(QRandomGenerator& rng, TTrackArray& visitor, const std::vector<TTrackArray>& kt)
{
    const int points = visitor.pointCount();
    const int stretches = 1 + rng.bounded(4);
    for (int m = 0; m < stretches; ++m) {
        const TTrackArray& host = kt[rng.bounded(int(kt.size()))];
        const int length = (300 + rng.bounded(3300)) / kPointSeconds;
        const int first = rng.bounded(points - length);
        double metres = 60;
        double angle = rng.generateDouble() * 6.28;
        for (int i = first; i < first + length; ++i) {
            metres = std::clamp(metres + (rng.generateDouble() - 0.5) * 20, 30.0, 150.0);
            angle += (rng.generateDouble() - 0.5) * 0.3;
            visitor.values[5 * i + 1] = host.lat(i) + metres * std::cos(angle) / kMetresPerDegree;
            visitor.values[5 * i + 2] =
                host.lon(i) +
                metres * std::sin(angle) / (kMetresPerDegree * std::cos(kLatitude * M_PI / 180));
        }
    }
}

struct Row
{
    int kt;
    int vis;
    double start;
    double end;
    bool operator==(const Row&) const = default;
};

struct Timed
{
    std::vector<Row> rows;
    double seconds = 0;
};

Timed run(bool literal, const std::vector<TTrackArray>& kt, const std::vector<TTrackArray>& vis,
          const TimeGrid& grid, const RunParameters& params)
{
    Timed result;
    ProximityCallbacks callbacks;
    callbacks.addRow = [&](const TTrackArray& a, const TTrackArray& b, double start, double end) {
        result.rows.push_back({a.itemIndex, b.itemIndex, start, end});
    };
    QElapsedTimer timer;
    timer.start();
    if (literal)
        literalCompareTracks(kt, vis, grid, params, callbacks);
    else
        compareTracks(kt, vis, grid, params, callbacks);
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    return result;
}

// ---- Second phase: the whole run through the bundled dispatcher ----------------------
// Writes the fleet to a temporary directory (fleet.json, tracks/<device>.csv), has
// TKalvatrekAutomation start kalvatrek-dispatcher --fleet DIR on the session bus, and
// times runMeetingReport() phase by phase. Run it on a private bus:
//   dbus-run-session -- bench_meeting --with-dispatcher

constexpr int kFirstDevice = 5000;
const QString kGroupFile = QStringLiteral("bench.grp");

int deviceOf(int itemIndex)
{
    return kFirstDevice + itemIndex;
}

bool writeFleet(const QString& directory, const std::vector<TTrackArray>& tracks, QString& reason)
{
    QDir dir(directory);
    if (!dir.mkpath(QStringLiteral("tracks"))) {
        reason = QStringLiteral("cannot create %1/tracks").arg(directory);
        return false;
    }
    QJsonArray vehicles;
    for (const TTrackArray& track : tracks) {
        vehicles.append(
            QJsonObject{{QStringLiteral("device"), deviceOf(track.itemIndex)},
                        {QStringLiteral("model"), QStringLiteral("Bench")},
                        {QStringLiteral("number"), QStringLiteral("B%1").arg(track.itemIndex)}});
        QFile file(dir.filePath(QStringLiteral("tracks/%1.csv").arg(deviceOf(track.itemIndex))));
        if (!file.open(QIODevice::WriteOnly)) {
            reason = file.fileName() + QStringLiteral(": ") + file.errorString();
            return false;
        }
        QByteArray text = "time,lat,lon,speed,course\n";
        for (int i = 0; i < track.pointCount(); ++i) {
            const QDateTime moment = daynumber::toDateTime(track.time(i));
            text += moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1() + ',' +
                    QByteArray::number(track.lat(i), 'g', 17) + ',' +
                    QByteArray::number(track.lon(i), 'g', 17) + ",0,0\n";
        }
        file.write(text);
    }
    const QJsonObject group{{QStringLiteral("name"), QStringLiteral("Bench")},
                            {QStringLiteral("file"), kGroupFile},
                            {QStringLiteral("vehicles"), vehicles}};
    QFile fleet(dir.filePath(QStringLiteral("fleet.json")));
    if (!fleet.open(QIODevice::WriteOnly)) {
        reason = fleet.fileName() + QStringLiteral(": ") + fleet.errorString();
        return false;
    }
    fleet.write(QJsonDocument(QJsonObject{{QStringLiteral("groups"), QJsonArray{group}}}).toJson());
    return true;
}

// A failed read ends the run.
class AnswerYes : public HrCheckPrompt
{
public:
    Answer ask(const QString&, const QString&) override { return Answer::Yes; }
};

// Returns false only when the run went wrong; a missing bus is reported and skipped.
bool runThroughDispatcher(QTextStream& out, const std::vector<TTrackArray>& kt,
                          const std::vector<TTrackArray>& vis, std::size_t expectedRows)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        out << "whole run through the dispatcher: skipped, no session bus "
               "(dbus-run-session -- bench_meeting --with-dispatcher)\n";
        return true;
    }
    if (bus.interface()->isServiceRegistered(dispatcherbus::serviceName())) {
        out << "whole run through the dispatcher: skipped, a dispatcher already runs on this "
               "bus\n";
        return true;
    }
    QTemporaryDir fleetDir;
    std::vector<TTrackArray> all = kt;
    all.insert(all.end(), vis.begin(), vis.end());
    QString reason;
    QElapsedTimer timer;
    timer.start();
    if (!fleetDir.isValid() || !writeFleet(fleetDir.path(), all, reason)) {
        out << "whole run through the dispatcher: cannot write the fleet: " << reason << "\n";
        return false;
    }
    out << "fleet files written in " << timer.elapsed() / 1000.0 << " s\n";
    out.flush();

    TKalvatrekAutomation::Options options;
    options.dispatcherProgram = QDir(QCoreApplication::applicationDirPath())
                                    .filePath(QStringLiteral("kalvatrek-dispatcher"));
    options.dispatcherArguments = {QStringLiteral("--fleet"), fleetDir.path(),
                                   QStringLiteral("--exit-when-idle"), QStringLiteral("5")};
    options.startTimeoutMs = 120000;
    AnswerYes prompt;
    TKalvatrekAutomation automation(prompt, options, bus);

    std::vector<std::unique_ptr<TCarsParams>> cars;
    auto vehicles = [&](const std::vector<TTrackArray>& tracks) {
        std::vector<RunVehicle> list;
        for (const TTrackArray& track : tracks) {
            cars.push_back(std::make_unique<TCarsParams>(
                deviceOf(track.itemIndex), QStringLiteral("Bench"),
                QStringLiteral("B%1").arg(track.itemIndex), QString(), QString(), QString(),
                QString(), QString(), QStringLiteral("Bench"), QString(), QString(), kGroupFile));
            list.push_back({cars.back().get(), cars.back()->Number, track.itemIndex});
        }
        return list;
    };
    RunInput input;
    input.checkpoints = vehicles(kt);
    input.visitors = vehicles(vis);
    input.beginDay = kBeginDay;
    input.endDay = kBeginDay + 1;
    input.radiusText = QStringLiteral("100");
    input.radiusPlusText = QStringLiteral("20");
    input.stepText = QStringLiteral("10");

    try {
        // Start the dispatcher (it reads and checks every track file) before the clock runs.
        timer.restart();
        automation.GroupsNum();
        out << "dispatcher started in " << timer.elapsed() / 1000.0 << " s\n";
        out.flush();

        qint64 fetched = 0;
        qint64 compared = 0;
        const int pairTotal = int(kt.size() * vis.size());
        int pairNumber = 0;
        int gridCount = 0;
        RunHooks hooks;
        hooks.gridLaidOut = [&](int count) {
            fetched = timer.nsecsElapsed();
            gridCount = count;
        };
        hooks.pairStarted = [&](const RunVehicle&, const RunVehicle&, int n, int) {
            pairNumber = n;
        };
        hooks.gridProgress = [&](int i) {
            if (pairNumber == pairTotal && i == gridCount)
                compared = timer.nsecsElapsed();
        };
        timer.restart();
        const ResultRows rows = runMeetingReport(automation, input, hooks);
        const qint64 total = timer.nsecsElapsed();
        out << "whole run:     fetch " << fetched / 1e9 << " s, comparison with row inserts "
            << (compared - fetched) / 1e9 << " s, sorted read " << (total - compared) / 1e9
            << " s, total " << total / 1e9 << " s, " << rows.rows.size() << " rows\n";
        if (rows.rows.size() != expectedRows) {
            out << "whole run:     DIFFERENT row count from the direct comparison (" << expectedRows
                << ")\n";
            return false;
        }
        return true;
    } catch (const AppError& error) {
        out << "whole run through the dispatcher failed: " << error.message() << "\n";
        return false;
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);

    QRandomGenerator rng(20240611);
    std::vector<TTrackArray> kt;
    std::vector<TTrackArray> vis;
    for (int k = 0; k < kCheckpoints; ++k)
        kt.push_back(walkTrack(rng, k));
    for (int v = 0; v < kVisitors; ++v) {
        vis.push_back(walkTrack(rng, 1000 + v));
        if (v % 5 == 0)
            addMeetings(rng, vis.back(), kt);
    }

    const RunParameters params{100, 20, 10};
    const TimeGrid grid = layOutGrid(kBeginDay, kBeginDay + 1, params.stepSeconds);

    const Timed fast = run(false, kt, vis, grid, params);
    const double fastEvaluations = double(kt.size() * vis.size()) * grid.count;

    // The sample: pairs spread over those that met and a few that did not; each run
    // alone through the plain search and checked against the production rows.
    std::map<std::pair<int, int>, std::vector<Row>> fastRowsOfPair;
    for (const Row& row : fast.rows)
        fastRowsOfPair[{row.kt, row.vis}].push_back(row);
    std::vector<std::pair<int, int>> sample; // positions in kt and vis
    const std::size_t met = fastRowsOfPair.size();
    for (std::size_t n = 0; n < 8 && n < met; ++n) {
        const auto [ktItem, visItem] = std::next(fastRowsOfPair.begin(), n * met / 8)->first;
        sample.push_back({ktItem, visItem - 1000});
    }
    for (int v = 0; v < kVisitors && sample.size() < 12; v += 37) {
        if (!fastRowsOfPair.count({3, 1000 + v}))
            sample.push_back({3, v});
    }
    Timed literal;
    bool same = true;
    for (const auto& [k, v] : sample) {
        const Timed one = run(true, {kt[k]}, {vis[v]}, grid, params);
        literal.seconds += one.seconds;
        literal.rows.insert(literal.rows.end(), one.rows.begin(), one.rows.end());
        const auto found = fastRowsOfPair.find({kt[k].itemIndex, vis[v].itemIndex});
        const std::vector<Row> expected =
            found == fastRowsOfPair.end() ? std::vector<Row>{} : found->second;
        same = same && one.rows == expected;
    }
    const double literalEvaluations = double(sample.size()) * grid.count;

    const double literalRate = literalEvaluations / literal.seconds;
    const double fastRate = fastEvaluations / fast.seconds;
    out << "fleet: " << kt.size() << " checkpoint and " << vis.size() << " visitor tracks, "
        << kt[0].pointCount() << " points each, grid of " << grid.count << " times\n";
    out << "plain search:  " << sample.size() << " pairs in " << literal.seconds << " s, "
        << literalRate << " pair-grid evaluations/s, " << literal.rows.size() << " rows\n";
    out << "production:    " << kt.size() * vis.size() << " pairs in " << fast.seconds << " s, "
        << fastRate << " pair-grid evaluations/s, " << fast.rows.size() << " rows\n";
    out << "speed-up:      " << fastRate / literalRate << "x\n";

    out << "sample rows:   " << (same ? "identical" : "DIFFERENT") << "\n";
    out.flush();

    bool dispatcherOk = true;
    if (app.arguments().contains(QStringLiteral("--with-dispatcher")))
        dispatcherOk = runThroughDispatcher(out, kt, vis, fast.rows.size());
    else
        out << "whole run through the dispatcher: not measured (--with-dispatcher)\n";
    return same && dispatcherOk ? 0 : 1;
}
