#include "runpipeline.h"

#include "checklistmodel.h"
#include "daynumber.h"
#include "proximity.h"
#include "trackfetch.h"

#include <QElapsedTimer>
#include <map>

namespace {

constexpr qint64 kProgressIntervalMs = 40;

struct TrackList
{
    std::vector<TTrackArray> tracks;
    std::map<int, const RunVehicle*> vehicleOfItem;

    const RunVehicle& vehicle(const TTrackArray& track) const
    {
        return *vehicleOfItem.at(track.itemIndex);
    }
};

TrackList fetchAll(IKalvatrekAutomation& automation, const std::vector<RunVehicle>& vehicles,
                   const QString& beginText, const QString& endText, const RunHooks& hooks)
{
    TrackList list;
    for (const RunVehicle& vehicle : vehicles) {
        if (!vehicle.car)
            continue;
        if (hooks.fetchStarted)
            hooks.fetchStarted(QStringLiteral("Запрос данных по ") + vehicle.text);
        FetchHooks fetchHooks{hooks.whileWaiting, {}};
        if (hooks.protectedStepFailed) {
            fetchHooks.protectedStepFailed = [&](const TripHandOverFailure& failure) {
                hooks.protectedStepFailed(vehicle, failure);
            };
        }
        std::optional<TTrackArray> track;
        try {
            track = fetchTrack(automation, *vehicle.car, beginText, endText, vehicle.itemIndex,
                               fetchHooks);
        } catch (const TrackFetchError&) {
            throw;
        } catch (const AppError& error) {
            throw TrackFetchError(vehicle.text, error.message());
        }
        if (track) {
            list.vehicleOfItem[vehicle.itemIndex] = &vehicle;
            list.tracks.push_back(std::move(*track));
        }
    }
    return list;
}

} // namespace

TrackFetchError::TrackFetchError(const QString& vehicleText, const QString& reason)
    : AppError(QStringLiteral("Трек ТС «%1» не получен: %2").arg(vehicleText, reason))
{
}

ResultRows runMeetingReport(IKalvatrekAutomation& automation, const RunInput& input,
                            const RunHooks& hooks)
{
    const QString beginText = daynumber::periodText(input.beginDay);
    const QString endText = daynumber::periodText(input.endDay);
    const TrackList checkpoints =
        fetchAll(automation, input.checkpoints, beginText, endText, hooks);
    const TrackList visitors = fetchAll(automation, input.visitors, beginText, endText, hooks);

    ResultTable table;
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
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    if (hooks.gridProgress) {
        callbacks.gridProgress = [&](int i) {
            if (i == grid.count || sinceProgress.elapsed() >= kProgressIntervalMs) {
                hooks.gridProgress(i);
                sinceProgress.restart();
            }
        };
    }
    callbacks.stepFailed = hooks.stepFailed;
    callbacks.addRow = [&](const TTrackArray& kt, const TTrackArray& vis, double start,
                           double end) {
        table.AddResultRow(*checkpoints.vehicle(kt).car, *visitors.vehicle(vis).car, start, end);
    };
    compareTracks(checkpoints.tracks, visitors.tracks, grid, params, callbacks);
    return table.sortedRows();
}

std::vector<RunVehicle> checkedVehicles(const CheckListModel& list)
{
    std::vector<RunVehicle> vehicles;
    for (int i = 0; i < list.count(); ++i) {
        const CheckListItem& item = list.item(i);
        if (!item.header && item.checked)
            vehicles.push_back({item.car, item.text, i});
    }
    return vehicles;
}
