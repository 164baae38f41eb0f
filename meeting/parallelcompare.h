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
// From some twenty thousand pairs on, tracks that cellsCanCompare accepts are compared by
// cells instead (findMeetingsByCells, each worker with a share of the visitor tracks, none
// lent out): gridProgress then goes over the grid once, at most every 40 ms, and the pairs
// are handed out afterwards as handOutMeetings does, refused rows retried as compareTracks
// retries them. A stop requested in callbacks.stop ends every worker at its next check, and
// the RunAbandoned comes out of this call once all have ended.
void compareTracksInParallel(const std::vector<TTrackArray>& kt, std::vector<TTrackArray>& vis,
                             const TimeGrid& grid, const RunParameters& params,
                             const ProximityCallbacks& callbacks, int threads);
