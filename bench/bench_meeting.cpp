// Speed of the meeting computation on a synthetic fleet: the plain search against the
// pairwise comparison and the comparison by cells, alone and over the cores, with a check that
// all give the same rows. Each figure is wall-clock time with the processor time beside it
// (user and system, all threads): on a loaded machine only the latter is steady.
// bench_meeting [KxV] [--with-dispatcher] [--cells-only]: K checkpoint and V visitor vehicles
// (20x200); --cells-only times the comparison by cells alone, on one thread and on all cores,
// three rounds each.
// bench_meeting --texts: a million rows' start, end and length texts, through QLocale's
// formatting of each moment and through the date-time writer, checked to be the same.

#include "apperror.h"
#include "carsparams.h"
#include "datetimetext.h"
#include "daynumber.h"
#include "dbusnames.h"
#include "kalvatrekautomation.h"
#include "parallelcompare.h"
#include "proximity.h"
#include "runpipeline.h"
#include "syntheticfleet.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sys/resource.h>

namespace {

constexpr double kBeginDay = 40000; // a midnight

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
    double cpuSeconds = 0; // user and system, every thread of the process
};

// Processor time of the whole process so far, user and system.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The most memory the process has held so far, in MiB.
double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

enum class Core { Literal, Pairwise, Cells, CellsOnAllCores };

Timed run(Core core, const std::vector<TTrackArray>& kt, std::vector<TTrackArray>& vis,
          const TimeGrid& grid, const RunParameters& params)
{
    Timed result;
    ProximityCallbacks callbacks;
    callbacks.addRow = [&](const TTrackArray& a, const TTrackArray& b, double start, double end,
                           const MeetingPlace&) {
        result.rows.push_back({a.vehicle, b.vehicle, start, end});
    };
    const double cpuBefore = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    switch (core) {
    case Core::Literal:
        literalCompareTracks(kt, vis, grid, params, callbacks);
        break;
    case Core::Pairwise:
        compareTracks(kt, vis, grid, params, callbacks);
        break;
    case Core::Cells:
        compareTracksByCells(kt, vis, grid, params, callbacks);
        break;
    case Core::CellsOnAllCores:
        compareTracksInParallel(kt, vis, grid, params, callbacks, QThread::idealThreadCount());
        break;
    }
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    result.cpuSeconds = cpuSeconds() - cpuBefore;
    return result;
}

// ---- Second phase: the whole run through the bundled dispatcher ----------------------
// Writes the fleet to a temporary directory (fleet.json, tracks/<device>.csv), has
// TKalvatrekAutomation start kalvatrek-dispatcher --fleet DIR on the session bus, and
// times runMeetingReport() phase by phase. Run it on a private bus:
//   dbus-run-session -- bench_meeting --with-dispatcher

using synthetic::deviceOf;
const QString kGroupFile = QString::fromLatin1(synthetic::groupFile());

// A failed read ends the run.
class AnswerYes : public HrCheckPrompt
{
public:
    Answer ask(const QString&, const QString&) override { return Answer::Yes; }
};

// Returns false only when the run went wrong; a missing bus is reported and skipped.
bool runThroughDispatcher(QTextStream& out, const synthetic::Fleet& fleet,
                          const synthetic::FleetSpec& spec, std::size_t expectedRows)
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
    const std::vector<TTrackArray>& kt = fleet.checkpoints;
    const std::vector<TTrackArray>& vis = fleet.visitors;
    QTemporaryDir fleetDir;
    QElapsedTimer timer;
    timer.start();
    const QString reason =
        fleetDir.isValid() ? synthetic::writeFleet(fleetDir.path(), fleet, spec) : QString();
    if (!fleetDir.isValid() || !reason.isEmpty()) {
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
                deviceOf(track.vehicle), QStringLiteral("Bench"),
                QStringLiteral("B%1").arg(track.vehicle), QString(), QString(), QString(),
                QString(), QString(), QStringLiteral("Bench"), QString(), QString(), kGroupFile));
            list.push_back({cars.back().get(), cars.back()->Number});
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

// A million rows' three texts each way, in the Russian and the US English default formats:
// the best of three rounds, with the speed-up over QLocale in processor time.
bool timeTexts(QTextStream& out)
{
    constexpr int kRows = 1000000;
    std::vector<std::pair<double, double>> intervals(kRows);
    quint64 seed = 12345;
    const auto next = [&seed] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(seed >> 11) / double(1ULL << 53);
    };
    for (auto& [start, end] : intervals) {
        start = kBeginDay + 365 * next();
        end = start + next() / 8;
    }
    bool same = true;
    for (const char* localeName : {"ru_RU", "en_US"}) {
        QLocale::setDefault(QLocale(QLatin1String(localeName)));
        const DateTimeFormats formats = DateTimeFormats::system();
        const DateTimeWriter writer(formats);
        out << localeName << " (" << formats.shortDate << " " << formats.longTime << "), " << kRows
            << " rows, start, end and length each"
            << (writer.writesOwnTexts() ? "" : " (the writer leaves them to QLocale)") << ":\n";

        struct Way
        {
            const char* name;
            std::function<void(double, double, QByteArray&)> write;
        };
        const std::vector<Way> ways = {
            {"QLocale per moment",
             [&](double start, double end, QByteArray& row) {
                 row += localeDateTimeText(start, formats).toUtf8();
                 row += localeDateTimeText(end, formats).toUtf8();
                 row += localeLengthText(start, end, formats).toUtf8();
             }},
            {"dateTimeText/lengthText",
             [&](double start, double end, QByteArray& row) {
                 row += dateTimeText(start, formats).toUtf8();
                 row += dateTimeText(end, formats).toUtf8();
                 row += lengthText(start, end, formats).toUtf8();
             }},
            {"writer, QString",
             [&](double start, double end, QByteArray& row) {
                 row += writer.dateTime(start).toUtf8();
                 row += writer.dateTime(end).toUtf8();
                 row += writer.length(start, end).toUtf8();
             }},
            {"writer into UTF-8",
             [&](double start, double end, QByteArray& row) {
                 writer.appendDateTimeUtf8(start, row);
                 writer.appendDateTimeUtf8(end, row);
                 writer.appendLengthUtf8(start, end, row);
             }},
        };
        // Every way writes the rows one after another into a buffer, as a CSV writer would; a
        // full buffer is folded into a digest, for the check that all ways write the same.
        constexpr qsizetype kBufferSize = 64 * 1024;
        std::optional<std::pair<size_t, qint64>> first;
        bool agree = true;
        double firstCpu = 0; // processor seconds of the first way
        for (const Way& way : ways) {
            // Three rounds; on a loaded machine the least processor time tells the most.
            double seconds = 0;
            double cpu = 0;
            for (int round = 0; round < 3; ++round) {
                QByteArray rows;
                rows.reserve(kBufferSize + 1024);
                size_t digest = 0;
                qint64 bytes = 0;
                const auto fold = [&] {
                    digest = qHashBits(rows.constData(), size_t(rows.size()), digest);
                    bytes += rows.size();
                    rows.resize(0);
                };
                const double cpuBefore = cpuSeconds();
                QElapsedTimer timer;
                timer.start();
                for (const auto& [start, end] : intervals) {
                    way.write(start, end, rows);
                    if (rows.size() >= kBufferSize)
                        fold();
                }
                fold();
                const double roundSeconds = double(timer.nsecsElapsed()) / 1e9;
                const double roundCpu = cpuSeconds() - cpuBefore;
                if (round == 0 || roundCpu < cpu) {
                    seconds = roundSeconds;
                    cpu = roundCpu;
                }
                if (!first)
                    first = {digest, bytes};
                agree = agree && *first == std::pair{digest, bytes};
            }
            if (firstCpu == 0)
                firstCpu = cpu;
            out << "  " << QString::fromLatin1(way.name).leftJustified(24) << " processor "
                << QString::number(cpu, 'f', 3) << " s (wall " << QString::number(seconds, 'f', 3)
                << " s), " << QString::number(cpu * 1e9 / (3.0 * kRows), 'f', 0) << " ns a text, "
                << QString::number(firstCpu / cpu, 'f', 1) << "x\n";
        }
        out << "  texts: " << (agree ? "identical" : "DIFFERENT") << ", "
            << first->second / (1024 * 1024) << " MiB\n";
        out.flush();
        same = same && agree;
    }
    return same;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    if (app.arguments().contains(QStringLiteral("--texts")))
        return timeTexts(out) ? 0 : 1;

    // An optional size, checkpoint x visitor vehicles: "bench_meeting 200x2000".
    synthetic::FleetSpec spec;
    for (const QString& argument : app.arguments().mid(1)) {
        const QStringList parts = argument.split(QLatin1Char('x'));
        if (argument.startsWith(QLatin1Char('-')))
            continue;
        if (parts.size() != 2 || parts[0].toInt() < 1 || parts[0].toInt() > 1000 ||
            parts[1].toInt() < 1) {
            out << "\"" << argument << "\" is not KxV, K from 1 to 1000\n";
            return 2;
        }
        spec.checkpoints = parts[0].toInt();
        spec.visitors = parts[1].toInt();
    }
    synthetic::Fleet fleet = synthetic::makeFleet(spec);
    const std::vector<TTrackArray>& kt = fleet.checkpoints;
    std::vector<TTrackArray>& vis = fleet.visitors;
    const double pointsMiB = double(fleet.pointCount()) * 40 / (1024.0 * 1024.0);
    const double fleetPeakMiB = peakMiB();

    const RunParameters params{100, 20, 10};
    const TimeGrid grid = layOutGrid(kBeginDay, kBeginDay + 1, params.stepSeconds);

    // By cells first, so that the peak memory after them is theirs and the fleet's.
    const Timed cells = run(Core::Cells, kt, vis, grid, params);
    const Timed cellsOnAllCores = run(Core::CellsOnAllCores, kt, vis, grid, params);
    const double cellsPeakMiB = peakMiB();
    const auto times = [](const Timed& timed) {
        return QStringLiteral("%1 s (processor %2 s)")
            .arg(timed.seconds, 0, 'f', 3)
            .arg(timed.cpuSeconds, 0, 'f', 3);
    };
    if (app.arguments().contains(QStringLiteral("--cells-only"))) {
        bool agree = cellsOnAllCores.rows == cells.rows;
        out << "by cells:      " << kt.size() * vis.size() << " pairs in " << times(cells) << ", "
            << cells.rows.size() << " rows\n";
        out << "by cells on " << QThread::idealThreadCount()
            << " threads: " << times(cellsOnAllCores) << ", " << cellsOnAllCores.rows.size()
            << " rows, " << (agree ? "identical" : "DIFFERENT") << "\n";
        // Two more rounds each: on a loaded machine the least time tells the most.
        for (int round = 2; round <= 3; ++round) {
            const Timed again = run(Core::Cells, kt, vis, grid, params);
            const Timed againOnAllCores = run(Core::CellsOnAllCores, kt, vis, grid, params);
            agree = agree && again.rows == cells.rows && againOnAllCores.rows == cells.rows;
            out << "round " << round << ":       by cells " << times(again) << ", on "
                << QThread::idealThreadCount() << " threads " << times(againOnAllCores) << "\n";
        }
        out << "peak memory:   " << fleetPeakMiB << " MiB with the fleet made, " << cellsPeakMiB
            << " MiB after the comparisons by cells\n";
        return agree ? 0 : 1;
    }
    const Timed fast = run(Core::Pairwise, kt, vis, grid, params);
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
    const int probe = std::min(3, int(kt.size()) - 1);
    for (int v = 0; v < int(vis.size()) && sample.size() < 12; v += 37) {
        if (!fastRowsOfPair.count({probe, 1000 + v}))
            sample.push_back({probe, v});
    }
    Timed literal;
    bool same = true;
    for (const auto& [k, v] : sample) {
        std::vector<TTrackArray> visitor{vis[v]};
        const Timed one = run(Core::Literal, {kt[k]}, visitor, grid, params);
        literal.seconds += one.seconds;
        literal.cpuSeconds += one.cpuSeconds;
        literal.rows.insert(literal.rows.end(), one.rows.begin(), one.rows.end());
        const auto found = fastRowsOfPair.find({kt[k].vehicle, vis[v].vehicle});
        const std::vector<Row> expected =
            found == fastRowsOfPair.end() ? std::vector<Row>{} : found->second;
        same = same && one.rows == expected;
    }
    const double literalEvaluations = double(sample.size()) * grid.count;

    const double literalRate = literalEvaluations / literal.seconds;
    const double fastRate = fastEvaluations / fast.seconds;
    const auto agreement = [&](const Timed& timed) {
        return timed.rows == fast.rows ? "identical to the pairwise rows" : "DIFFERENT rows";
    };
    out << "fleet: " << kt.size() << " checkpoint and " << vis.size() << " visitor tracks, "
        << kt[0].pointCount() << " points each (" << pointsMiB << " MiB at 40 bytes a point), "
        << "grid of " << grid.count << " times\n";
    out << "plain search:  " << sample.size() << " pairs in " << times(literal) << ", "
        << literalRate << " pair-grid evaluations/s, " << literal.rows.size() << " rows\n";
    out << "pairwise:      " << kt.size() * vis.size() << " pairs in " << times(fast) << ", "
        << fastRate << " pair-grid evaluations/s, " << fast.rows.size() << " rows\n";
    out << "speed-up:      " << fastRate / literalRate << "x\n";
    out << "by cells:      " << kt.size() * vis.size() << " pairs in " << times(cells) << ", "
        << cells.rows.size() << " rows, " << agreement(cells) << "\n";
    out << "by cells on " << QThread::idealThreadCount() << " threads: " << times(cellsOnAllCores)
        << ", " << cellsOnAllCores.rows.size() << " rows, " << agreement(cellsOnAllCores) << "\n";
    out << "peak memory:   " << fleetPeakMiB << " MiB with the fleet made, " << cellsPeakMiB
        << " MiB after the comparisons by cells\n";

    out << "sample rows:   " << (same ? "identical" : "DIFFERENT") << "\n";
    out.flush();

    bool dispatcherOk = true;
    if (app.arguments().contains(QStringLiteral("--with-dispatcher")))
        dispatcherOk = runThroughDispatcher(out, fleet, spec, fast.rows.size());
    else
        out << "whole run through the dispatcher: not measured (--with-dispatcher)\n";
    return same && cells.rows == fast.rows && cellsOnAllCores.rows == fast.rows && dispatcherOk ? 0
                                                                                                : 1;
}
