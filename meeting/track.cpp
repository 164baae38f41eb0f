#include "track.h"

namespace {

// The number of values a trip of `entries` points takes from an array of `size` values.
std::optional<qsizetype> usedValues(qsizetype size, int entries)
{
    if (entries < 0)
        return std::nullopt;
    const qsizetype needed = qsizetype(entries) * TTrackArray::kValuesPerPoint;
    if (needed > size || needed > INT32_MAX)
        return std::nullopt;
    return needed;
}

} // namespace

std::optional<TTrackArray> makeTrack(std::shared_ptr<const double[]> block, std::size_t valueCount,
                                     int entries, int vehicle)
{
    const std::optional<qsizetype> needed = usedValues(qsizetype(valueCount), entries);
    if (!needed)
        return std::nullopt;
    TTrackArray track;
    if (*needed > 0)
        track.sharedBlock = std::move(block);
    track.sharedCount = std::size_t(*needed);
    track.count = static_cast<int32_t>(*needed);
    track.vehicle = vehicle;
    return track;
}
