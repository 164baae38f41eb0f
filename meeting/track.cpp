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

std::optional<TTrackArray> makeTrack(const QList<double>& array, int entries, int itemIndex)
{
    const std::optional<qsizetype> needed = usedValues(array.size(), entries);
    if (!needed)
        return std::nullopt;
    TTrackArray track;
    track.values.assign(array.cbegin(), array.cbegin() + *needed);
    track.count = static_cast<int32_t>(*needed);
    track.itemIndex = itemIndex;
    return track;
}

std::optional<TTrackArray> makeTrack(std::vector<double>&& array, int entries, int itemIndex)
{
    const std::optional<qsizetype> needed = usedValues(qsizetype(array.size()), entries);
    if (!needed)
        return std::nullopt;
    TTrackArray track;
    track.values = std::move(array);
    track.values.resize(std::size_t(*needed));
    track.count = static_cast<int32_t>(*needed);
    track.itemIndex = itemIndex;
    return track;
}
