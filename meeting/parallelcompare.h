#pragma once

#include "proximity.h"

// compareTracks spread over up to `threads` worker threads, each taking every checkpoint
// track with a contiguous share of the visitor tracks, which it borrows from vis (they are
// back in place when this returns, also by an exception). The callbacks are called on the
// calling thread only: pairStarted in pair order as pairs get compared, with a stand-in
// for the visitor track that holds its item index and no points, each followed by
// gridProgress with the grid's count; then addRow for every meeting, in the order
// compareTracks gives them. A row that addRow refuses is reported through rowWriteFailed and
// lost, as no later grid time can close its meeting again. With one thread or one visitor
// track this is compareTracks itself.
void compareTracksInParallel(const std::vector<TTrackArray>& kt, std::vector<TTrackArray>& vis,
                             const TimeGrid& grid, const RunParameters& params,
                             const ProximityCallbacks& callbacks, int threads);
