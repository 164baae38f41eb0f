#include "runpipeline.h"

#include "automation.h"
#include "daynumber.h"
#include "parallelcompare.h"
#include "proximity.h"
#include "trackfetch.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>
#include <memory>
#include <new>

namespace {

// Progress and the waits for the dispatcher reach the caller at most this often: often
// enough for a window to repaint, seldom enough that repainting costs nothing.
constexpr qint64 kProgressIntervalMs = 40;
// Fewer pairs than this for each thread are not worth starting the thread for.
constexpr std::size_t kPairsPerThread = 8;

class Throttle
{
public:
    Throttle() { m_sinceLast.start(); }
    // True, and the interval starts again, when the last due moment is kProgressIntervalMs
    // or more ago.
    bool due()
    {
        if (m_sinceLast.elapsed() < kProgressIntervalMs)
            return false;
        m_sinceLast.restart();
        return true;
    }

private:
    QElapsedTimer m_sinceLast;
};

struct TrackList
{
    std::vector<TTrackArray> tracks;
    // The run's vehicles of this kind; a track names its own by its place here.
    const std::vector<RunVehicle>* vehicles = nullptr;

    const RunVehicle& vehicle(const TTrackArray& track) const
    {
        return vehicles->at(std::size_t(track.vehicle));
    }
};

// Turns a dispatcher failure while fetching the vehicle into the run's failure.
template <typename Step> auto forVehicle(const RunVehicle& vehicle, Step step)
{
    try {
        return step();
    } catch (const TrackFetchError&) {
        throw;
    } catch (const AppError& error) {
        throw TrackFetchError(vehicle.text, error.message());
    }
}

// The checkpoint tracks, then the visitor tracks. With a second link to the dispatcher the
// links take turns: the dispatcher computes the next vehicle's trips on one while this
// thread waits for and takes over the current vehicle's track on the other.
std::pair<TrackList, TrackList> fetchAll(IKalvatrekAutomation& automation, const RunInput& input,
                                         const QString& beginText, const QString& endText,
                                         const RunHooks& hooks)
{
    // An abandoned fetch leaves no call planned: the answers still on their way are ignored
    // and the next run's calls are made afresh. (The stream drops its hand-overs itself.)
    const auto dropPlans = qScopeGuard([&] { automation.planCalls({}); });
    std::pair<TrackList, TrackList> lists;
    lists.first.vehicles = &input.checkpoints;
    lists.second.vehicles = &input.visitors;
    struct Fetch
    {
        const RunVehicle* vehicle;
        int place; // in its kind's list
        TrackList* list;
    };
    std::vector<Fetch> order;
    for (TrackList* list : {&lists.first, &lists.second})
        for (std::size_t i = 0; i < list->vehicles->size(); ++i)
            if ((*list->vehicles)[i].car)
                order.push_back({&(*list->vehicles)[i], int(i), list});

    std::vector<const TCarsParams*> cars;
    for (const Fetch& fetch : order)
        cars.push_back(fetch.vehicle->car);
    TrackStream stream(automation, cars, beginText, endText);
    const std::unique_ptr<IKalvatrekAutomation> second =
        order.size() > 1 && !stream.active() ? automation.companion() : nullptr;
    const auto link = [&](std::size_t i) -> IKalvatrekAutomation& {
        return second && i % 2 == 1 ? *second : automation;
    };
    const auto start = [&](std::size_t i) {
        forVehicle(*order[i].vehicle, [&] {
            startTrackComputing(link(i), *order[i].vehicle->car, beginText, endText);
        });
    };

    Throttle waits;
    std::function<void()> whileWaiting;
    if (hooks.whileWaiting || input.stop) {
        whileWaiting = [&] {
            throwIfStopped(input.stop);
            if (hooks.whileWaiting && waits.due()) {
                hooks.whileWaiting();
                throwIfStopped(input.stop); // asked for while the caller let events through
            }
        };
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
        throwIfStopped(input.stop);
        const RunVehicle& vehicle = *order[i].vehicle;
        if (hooks.fetchStarted) {
            hooks.fetchStarted(QStringLiteral("Запрос данных по ") + vehicle.text);
            throwIfStopped(input.stop);
        }
        FetchHooks fetchHooks{whileWaiting, {}};
        if (hooks.tripHandOverFailed) {
            fetchHooks.tripHandOverFailed = [&](const TripHandOverFailure& failure) {
                hooks.tripHandOverFailed(vehicle, failure);
            };
        }
        std::optional<std::optional<TTrackArray>> handedOver =
            forVehicle(vehicle, [&] { return stream.take(order[i].place, fetchHooks); });
        if (!handedOver) { // vehicle by vehicle; a companion only from the first on
            if (!second || i == 0)
                start(i);
            if (second && i + 1 < order.size())
                start(i + 1);
            handedOver = forVehicle(
                vehicle, [&] { return takeComputedTrack(link(i), order[i].place, fetchHooks); });
        }
        std::optional<TTrackArray> track = std::move(*handedOver);
        if (track)
            order[i].list->tracks.push_back(std::move(*track));
    }
    return lists;
}

} // namespace

TrackFetchError::TrackFetchError(const QString& vehicleText, const QString& reason)
    : AppError(QStringLiteral("Трек ТС «%1» не получен: %2").arg(vehicleText, reason))
{
}

namespace {

// The run as runMeetingReport describes it, but for the shortage of memory.
MeetingRows compareFetchedTracks(IKalvatrekAutomation& automation, const RunInput& input,
                                 const RunHooks& hooks)
{
    const QString beginText = daynumber::periodText(input.beginDay);
    const QString endText = daynumber::periodText(input.endDay);
    auto [checkpoints, visitors] = fetchAll(automation, input, beginText, endText, hooks);
    if (hooks.tracksFetched) {
        qint64 points = 0;
        for (const TrackList* list : {&checkpoints, &visitors})
            for (const TTrackArray& track : list->tracks)
                points += track.pointCount();
        hooks.tracksFetched(int(checkpoints.tracks.size() + visitors.tracks.size()), points);
    }

    ResultTable table(input.formats, input.keepPlaces);
    const RunParameters params =
        parseRunParameters(input.radiusText, input.radiusPlusText, input.stepText);
    const TimeGrid grid = layOutGrid(input.beginDay, input.endDay, params.stepSeconds);
    if (hooks.gridLaidOut)
        hooks.gridLaidOut(grid.count);

    ProximityCallbacks callbacks;
    if (hooks.pairStarted) {
        callbacks.pairStarted = [&](const TTrackArray& kt, const TTrackArray& vis, int number,
                                    int total) {
            hooks.pairStarted(checkpoints.vehicle(kt), visitors.vehicle(vis), number, total);
        };
    }
    // Repainting for every report would cost more than the comparison itself.
    Throttle progress;
    if (hooks.gridProgress) {
        callbacks.gridProgress = [&](int i) {
            if (i == grid.count || progress.due())
                hooks.gridProgress(i);
        };
    }
    callbacks.rowWriteFailed = hooks.rowWriteFailed;
    callbacks.keepPaths = input.keepPaths;
    callbacks.keepPlaces = input.keepPlaces;
    callbacks.stop = input.stop;
    callbacks.addRow = [&](const TTrackArray& kt, const TTrackArray& vis, double start, double end,
                           const MeetingPlace& place) {
        table.AddResultRow(*checkpoints.vehicle(kt).car, *visitors.vehicle(vis).car, start, end,
                           place);
    };
    // Pairs are independent: many of them are spread over the cores.
    const std::size_t pairs = checkpoints.tracks.size() * visitors.tracks.size();
    const int threads = pairs >= kPairsPerThread * 2 ? QThread::idealThreadCount() : 1;
    compareTracksInParallel(checkpoints.tracks, visitors.tracks, grid, params, callbacks, threads);
    throwIfStopped(input.stop);
    // The points are done with: a large run's rows are read back without them beside.
    std::vector<TTrackArray>().swap(checkpoints.tracks);
    std::vector<TTrackArray>().swap(visitors.tracks);
    return table.takeSorted();
}

} // namespace

OutOfMemoryError::OutOfMemoryError(const QString& task)
    : AppError(QStringLiteral("Недостаточно памяти для ") + task)
{
}

namespace {

OutOfMemoryError runOutOfMemory()
{
    return OutOfMemoryError(
        QStringLiteral("расчета встреч: сократите период или число выбранных ТС"));
}

} // namespace

ResultRows runMeetingReport(IKalvatrekAutomation& automation, const RunInput& input,
                            const RunHooks& hooks)
{
    MeetingRows rows = runMeetingRows(automation, input, hooks);
    try {
        return std::move(rows).toResultRows();
    } catch (const std::bad_alloc&) {
        throw runOutOfMemory();
    }
}

MeetingRows runMeetingRows(IKalvatrekAutomation& automation, const RunInput& input,
                           const RunHooks& hooks)
{
    try {
        return compareFetchedTracks(automation, input, hooks);
    } catch (const std::bad_alloc&) {
        // What the run held is freed by now, so the message itself finds room.
        throw runOutOfMemory();
    }
}
