#pragma once

#include "automation.h"
#include "track.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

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

// The tracks of many vehicles in turn, handed over many to a call where the dispatcher
// offers that, the next call computing while the current one's tracks are read. A vehicle
// gets what fetchTrack would give it: no trip, a failure at the trip count (propagating when
// the question is answered Yes) and a failed hand-over (tripHandOverFailed) alike.
class TrackStream
{
public:
    TrackStream(IKalvatrekAutomation& automation, const std::vector<const TCarsParams*>& cars,
                const QString& beginText, const QString& endText);
    ~TrackStream();
    TrackStream(const TrackStream&) = delete;
    TrackStream& operator=(const TrackStream&) = delete;

    // False once the dispatcher turned out not to hand tracks over this way (or when it is
    // known not to): the rest of the vehicles take fetchTrack.
    bool active() const { return m_active; }
    // The next vehicle's track, in the order given; nullopt when the stream is, or has just
    // become, inactive: that vehicle too takes fetchTrack.
    std::optional<std::optional<TTrackArray>> take(int vehicle, const FetchHooks& hooks);

private:
    bool sendNext();

    IKalvatrekAutomation& m_automation;
    IKalvatrekAutomation::TripsRequest m_request; // every vehicle's device
    std::size_t m_sent = 0;                       // devices asked for so far
    std::size_t m_taken = 0;
    bool m_active = false;
};
