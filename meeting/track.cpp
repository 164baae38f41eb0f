#include "track.h"

std::optional<TTrackArray> makeTrack(const QList<double>& array, int entries, int itemIndex)
{
    if (entries < 0)
        return std::nullopt;
    const qsizetype needed = qsizetype(entries) * TTrackArray::kValuesPerPoint;
    if (needed > array.size() || needed > INT32_MAX)
        return std::nullopt;
    TTrackArray track;
    track.values.assign(array.cbegin(), array.cbegin() + needed);
    track.count = static_cast<int32_t>(needed);
    track.itemIndex = itemIndex;
    return track;
}
