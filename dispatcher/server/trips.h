#pragma once

#include "fleet.h"

// Splits a time-ordered track into trips: with splitMinutes 0 all points form one trip
// (none if there are no points); otherwise a trip ends where the next point comes more
// than splitMinutes after it.
QList<Track> splitTrips(const Track& points, int splitMinutes);
