#pragma once

#include "pointlayout.h"

#include <QList>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// One vehicle's track for one run, its points laid out as the dispatcher hands them over
// (pointlayout.h: latitude and longitude in decimal degrees; nothing here reads speed and
// course), points in ascending order of time.
struct TTrackArray
{
    static constexpr int kValuesPerPoint = pointlayout::kValuesPerPoint;

    std::vector<double> values; // the track's own values, unless it shares a block
    int32_t count = 0;          // number of values: kValuesPerPoint per point
    int32_t vehicle = -1;       // the vehicle's place among the run's vehicles of its kind
    // Read-only values shared with their block's other holders (a trip file mapped from the
    // dispatcher), which stand instead of `values` when set: a track this size is not copied.
    std::shared_ptr<const double[]> sharedBlock;
    std::size_t sharedCount = 0; // values in sharedBlock

    std::span<const double> allValues() const
    {
        return sharedBlock ? std::span<const double>(sharedBlock.get(), sharedCount)
                           : std::span<const double>(values);
    }
    // Never more points than the values actually hold, whatever count says.
    int pointCount() const
    {
        const std::size_t usable = std::min<std::size_t>(count > 0 ? count : 0, allValues().size());
        return static_cast<int>(usable / kValuesPerPoint);
    }
    bool isEmpty() const { return pointCount() == 0; }

    double time(int i) const { return value(i, pointlayout::DayNumber); }
    double lat(int i) const { return value(i, pointlayout::Latitude); }
    double lon(int i) const { return value(i, pointlayout::Longitude); }

private:
    double value(int point, int field) const
    {
        const double* first = sharedBlock ? sharedBlock.get() : values.data();
        return first[std::size_t(point) * kValuesPerPoint + std::size_t(field)];
    }
};

// The track of a trip of `entries` points taken from the dispatcher's coordinate array, a
// read-only block of `valueCount` values, shared instead of copied.
// An array shorter than kValuesPerPoint values per entry, or a negative entry count, gives no
// track: such a trip cannot be read without running past the array's end.
// Zero entries give a track without points, which takes part in no comparison.
std::optional<TTrackArray> makeTrack(std::shared_ptr<const double[]> block, std::size_t valueCount,
                                     int entries, int vehicle);
