/*
 * Cuts a track into consecutive runs in one pass, comparing each point's time only with its
 * predecessor's.
 */
#include "trips.h"

#include "daynumber.h"

#include <cmath>

QList<Track> splitTrips(const Track& points, int splitMinutes)
{
    if (points.isEmpty())
        return {};
    if (splitMinutes == 0)
        return {points};
    QList<Track> trips;
    // Gaps are compared in whole milliseconds, so day-number rounding cannot move a split.
    const qint64 maxGapMs = qint64(splitMinutes) * 60 * 1000;
    qsizetype first = 0;
    // The index goes one past the last point, so the final trip is appended too.
    for (qsizetype i = 1; i <= points.size(); ++i) {
        // With splitMinutes 5, a gap of 300000 ms continues the trip and 300001 ms ends it.
        if (i < points.size() && std::llround((points[i].dayNumber - points[i - 1].dayNumber) *
                                              daynumber::kSecondsPerDay * 1000.0) <= maxGapMs)
            continue;
        trips.append(points.sliced(first, i - first));
        first = i;
    }
    return trips;
}
