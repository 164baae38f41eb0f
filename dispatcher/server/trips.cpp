#include "trips.h"

#include "daynumber.h"

#include <cmath>

QList<Track> splitTrips(const Track& points, int splitMinutes)
{
    QList<Track> trips;
    if (points.isEmpty())
        return trips;
    trips.append(Track{points.constFirst()});
    // Gaps are compared in whole milliseconds, so day-number rounding cannot move a split.
    const qint64 maxGapMs = qint64(splitMinutes) * 60 * 1000;
    for (qsizetype i = 1; i < points.size(); ++i) {
        const qint64 gapMs = std::llround((points[i].dayNumber - points[i - 1].dayNumber) *
                                          daynumber::kSecondsPerDay * 1000.0);
        if (splitMinutes > 0 && gapMs > maxGapMs)
            trips.append(Track());
        trips.last().append(points[i]);
    }
    return trips;
}
