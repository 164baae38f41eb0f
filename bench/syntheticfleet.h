#pragma once

#include "track.h"

#include <QString>
#include <cstdint>
#include <vector>

// A synthetic city fleet for the benchmarks: vehicles driving around a 20 x 20 km city with
// a point every few seconds; every fifth visitor keeps company with a checkpoint vehicle for
// a few stretches, so that the comparison finds meetings.
namespace synthetic {

struct FleetSpec
{
    int checkpoints = 20;
    int visitors = 200;
    int days = 1;
    int pointSeconds = 10;
    double beginDay = 40000; // a midnight
    std::uint32_t seed = 20240611;
};

// Checkpoint tracks have item indexes 0.., visitors 1000.., so that a row names its pair.
struct Fleet
{
    std::vector<TTrackArray> checkpoints;
    std::vector<TTrackArray> visitors;
    std::size_t pointCount() const;
};

Fleet makeFleet(const FleetSpec& spec);

constexpr int kFirstDevice = 5000;
inline int deviceOf(int vehicle)
{
    return kFirstDevice + vehicle;
}
inline const char* groupFile()
{
    return "bench.grp";
}

// Writes fleet.json and tracks/<device>.csv of every track into directory.
// Returns an empty text on success, else what failed.
QString writeFleet(const QString& directory, const Fleet& fleet, const FleetSpec& spec);

} // namespace synthetic
