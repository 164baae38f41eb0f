#pragma once

#include "track.h"

#include <QString>
#include <functional>
#include <optional>

class IKalvatrekAutomation;
class TCarsParams;

struct FetchHooks
{
    // Called at every poll of the busy dispatcher, before the 10 ms sleep.
    std::function<void()> whileWaiting;
    // The dispatcher failed while handing over the trip; the text is its trip count.
    std::function<void(const QString& message)> protectedStepFailed;
};

// Asks the dispatcher for the vehicle's trips in the period and takes the first trip's
// points. beginText and endText are period texts ("dd.MM.yyyy hh:mm:ss").
// No trip, a failure while taking the trip over (reported through protectedStepFailed)
// or a coordinate array too short for its entry count give no track. Any other dispatcher
// failure propagates as AppError.
std::optional<TTrackArray> fetchTrack(IKalvatrekAutomation& automation, const TCarsParams& car,
                                      const QString& beginText, const QString& endText,
                                      int itemIndex, const FetchHooks& hooks);
