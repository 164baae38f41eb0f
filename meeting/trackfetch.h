#pragma once

#include "track.h"

#include <QString>
#include <functional>
#include <optional>

class IKalvatrekAutomation;
class TCarsParams;

// The dispatcher failed while handing over the first trip.
struct TripHandOverFailure
{
    QString tripsNum; // TripsNum read again, as a decimal number
    QString reason;   // the failure's own message
};

struct FetchHooks
{
    // Called at every poll of the busy dispatcher, before the 10 ms sleep.
    std::function<void()> whileWaiting;
    // May throw to end the fetch; the vehicle otherwise gets no track.
    std::function<void(const TripHandOverFailure& failure)> tripHandOverFailed;
};

// Asks the dispatcher for the vehicle's trips in the period and takes the first trip's
// points. beginText and endText are period texts ("dd.MM.yyyy hh:mm:ss").
// No trip, a failure while taking the trip over (reported through tripHandOverFailed; the
// D-Bus link fails so a trip whose values do not match their entry count or exceed the
// trip size limit) or a coordinate array too short for its entry count give no track. Any
// other dispatcher failure propagates as AppError. The points come through TrackCrdsFile
// where the dispatcher offers it, else through TrackCrdsArray.
std::optional<TTrackArray> fetchTrack(IKalvatrekAutomation& automation, const TCarsParams& car,
                                      const QString& beginText, const QString& endText, int vehicle,
                                      const FetchHooks& hooks);

// fetchTrack in two halves, so that a dispatcher link can compute one vehicle's trips
// while another link takes a track over: the request, and the wait and hand-over.
void startTrackComputing(IKalvatrekAutomation& automation, const TCarsParams& car,
                         const QString& beginText, const QString& endText);
std::optional<TTrackArray> takeComputedTrack(IKalvatrekAutomation& automation, int vehicle,
                                             const FetchHooks& hooks);
