#include "trackfetch.h"

#include "apperror.h"
#include "automation.h"
#include "carsparams.h"

#include <QThread>

std::optional<TTrackArray> fetchTrack(IKalvatrekAutomation& automation, const TCarsParams& car,
                                      const QString& beginText, const QString& endText, int vehicle,
                                      const FetchHooks& hooks)
{
    startTrackComputing(automation, car, beginText, endText);
    return takeComputedTrack(automation, vehicle, hooks);
}

void startTrackComputing(IKalvatrekAutomation& automation, const TCarsParams& car,
                         const QString& beginText, const QString& endText)
{
    automation.StartComputing(car.GroupFileName, car.Device, beginText, endText,
                              QStringLiteral("GSM"), 0);
    // Asked at once: the answer comes when the computation ends (or after a bounded wait), so
    // that it is mostly in by the time the track is taken over.
    automation.planCalls(IKalvatrekAutomation::CallPlan().computingBusy());
}

std::optional<TTrackArray> takeComputedTrack(IKalvatrekAutomation& automation, int vehicle,
                                             const FetchHooks& hooks)
{
    while (automation.ComputingBusy() != 0) {
        if (hooks.whileWaiting)
            hooks.whileWaiting();
        QThread::msleep(10);
    }
    // The usual answers, asked for at once: one trip or more, the first one's points. Asked
    // only once the computation is done: the dispatcher answers them only then, and the
    // wait above must go on calling whileWaiting.
    automation.planCalls(IKalvatrekAutomation::CallPlan().tripCount().selectTrip(1).tripFile());
    if (automation.TripsNum() <= 0)
        return std::nullopt;

    try {
        automation.setTripIndex(1); // only the first trip counts
        std::optional<IKalvatrekAutomation::TripValues> file = automation.TrackCrdsFile();
        IKalvatrekAutomation::TripValues trip =
            file ? *std::move(file) : automation.tripThroughArray();
        return makeTrack(std::move(trip.block), trip.count, trip.entries, vehicle);
    } catch (const AppError& error) {
        TripHandOverFailure failure{{}, error.message()};
        failure.tripsNum = QString::number(automation.TripsNum());
        if (hooks.tripHandOverFailed)
            hooks.tripHandOverFailed(failure);
        return std::nullopt;
    }
}
