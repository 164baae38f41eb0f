#pragma once

#include "fleet.h"

#include <QDate>
#include <QDateTime>
#include <functional>

// The fleet served when no fleet directory is given: a few groups of city vehicles whose
// tracks are computed on demand from the device number and the date alone. Patrol cars
// meet buses and lorries every working hour, standing within a few tens of metres of them
// for several minutes. Vehicles are parked (no points) outside their shifts.
namespace demofleet {

// Days of history, today included.
constexpr int kDays = 40;

QList<FleetGroup> groups();
// All points of the device's working day, ignoring the present time; empty for an
// unknown device.
Track dayTrack(int device, QDate day);

class DemoTrackSource : public TrackSource
{
public:
    using Clock = std::function<QDateTime()>;
    // now gives the present local time; history ends at its minute.
    explicit DemoTrackSource(Clock now = &QDateTime::currentDateTime);
    Track points(int device, double beginDay, double endDay) override;

private:
    Clock m_now;
};

Fleet fleet();

} // namespace demofleet
