#pragma once

#include <QList>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// One vehicle's track for one run: five values per point (day number, latitude and
// longitude in decimal degrees, then speed and course, which nothing here reads),
// points in ascending order of time.
struct TTrackArray
{
    static constexpr int kValuesPerPoint = 5;

    std::vector<double> values;
    int32_t count = 0;      // number of values: five per point
    int32_t itemIndex = -1; // row of the vehicle item in its selection list

    // Never more points than the values actually hold, whatever count says.
    int pointCount() const
    {
        const std::size_t usable = std::min<std::size_t>(count > 0 ? count : 0, values.size());
        return static_cast<int>(usable / kValuesPerPoint);
    }
    bool isEmpty() const { return pointCount() == 0; }

    double time(int i) const { return values[std::size_t(i) * kValuesPerPoint]; }
    double lat(int i) const { return values[std::size_t(i) * kValuesPerPoint + 1]; }
    double lon(int i) const { return values[std::size_t(i) * kValuesPerPoint + 2]; }
};

// The track of a trip of `entries` points taken from the dispatcher's coordinate array.
// An array shorter than five values per entry, or a negative entry count, gives no
// track: such a trip cannot be read without running past the array's end.
// Zero entries give a track without points, which takes part in no comparison.
std::optional<TTrackArray> makeTrack(const QList<double>& array, int entries, int itemIndex);
// The same, taking over the values without copying them.
std::optional<TTrackArray> makeTrack(std::vector<double>&& array, int entries, int itemIndex);
