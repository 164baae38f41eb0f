#pragma once

#include "meetingplace.h"
#include "runstop.h"
#include "track.h"

#include <QString>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// A longitude, or a difference of two, brought into (-180, 180] by whole turns: the short way
// round. Values already in that range come back unchanged to the bit, and so do NaN and the
// infinities.
inline double wrapLongitude(double degrees)
{
    if ((degrees > -180.0 && degrees <= 180.0) || !std::isfinite(degrees))
        return degrees;
    const double wrapped = std::remainder(degrees, 360.0); // exact, in [-180, 180]
    return wrapped == -180.0 ? 180.0 : wrapped;
}

// Distance in metres between two positions (decimal degrees) by the equirectangular
// approximation, the longitude difference taken the short way round, rounded to 0.1 m with
// halves to even. Position 1 is the checkpoint vehicle's, position 2 the visitor's.
double GeoDistance(double lat1, double lon1, double lat2, double lon2);

// Distance in metres between the two vehicles at day number K, each position taken from
// the last point not later than K or interpolated towards the next one. Only meaningful
// when both tracks have a point before and a point after K; otherwise NaN.
double DistanceAt(const TTrackArray& kt, double K, const TTrackArray& vis);

struct RunParameters
{
    int32_t radiusMetres = 100;    // entry radius R0
    int32_t radiusPlusMetres = 20; // hold increment H: an open meeting holds up to R0 + H
    int32_t stepSeconds = 10;      // grid step S
};

// Decimal integers that fit in 32 bits; blanks around the digits are allowed.
// Throws AppError naming the field when a text is not such a number or the step is 0.
RunParameters parseRunParameters(const QString& radiusText, const QString& radiusPlusText,
                                 const QString& stepText);

// The common time grid of all pairs: `count` day numbers begin + i * S / 86400.
struct TimeGrid
{
    double beginDay = 0;
    int32_t stepSeconds = 1;
    int count = 0;

    double at(int64_t i) const { return beginDay + double(i) * double(stepSeconds) / 86400.0; }
};

// The period's length rounded to whole seconds (halves to even), divided by the step
// with truncation. Throws AppError when the step is 0, when the count comes out negative
// (an end before the begin, or a negative step) or does not fit in an int.
TimeGrid layOutGrid(double beginDay, double endDay, int32_t stepSeconds);

struct ProximityCallbacks
{
    // Before each pair; pairNumber counts from 1 to pairTotal over the run.
    std::function<void(const TTrackArray& kt, const TTrackArray& vis, int pairNumber,
                       int pairTotal)>
        pairStarted;
    // The pair's comparison has reached grid index i. Called in increasing order with
    // multiples of max(1, count / 200) (not necessarily all of them: stretches that cannot
    // change anything are passed over in one go) and with `count` when the pair is done.
    std::function<void(int gridIndex)> gridProgress;
    // A meeting interval closed (day numbers), with where it took place. May throw
    // AppError: the meeting then stays open and the row is attempted again at the next grid
    // time that closes it. The place is worked out only for meetings, when this is set.
    std::function<void(const TTrackArray& kt, const TTrackArray& vis, double startDay,
                       double endDay, const MeetingPlace& place)>
        addRow;
    // An AppError thrown by addRow, with its message.
    std::function<void(const QString& message)> rowWriteFailed;
    // Whether the places handed to addRow hold the two track pieces (checkpointPath and
    // visitorPath, empty otherwise). Only maps draw them, and a long meeting's pieces hold
    // every point of both tracks over it.
    bool keepPaths = true;
    // Whether the meetings' places are worked out at all: without them addRow receives an
    // empty place. Only outputs that show where a meeting was need them.
    bool keepPlaces = true;
    // When set and requested, the comparison throws RunAbandoned before the next pair or the
    // next stretch of the grid (a two-hundredth of it at most).
    const RunStop* stop = nullptr;
};

// Compares every checkpoint track with every visitor track on the grid (checkpoint tracks
// in the outer loop) and hands each meeting to callbacks.addRow, pair after pair and in
// increasing time within a pair. A meeting opens at the first grid time inside both
// tracks' spans where the distance is below R0 and closes at the first later such time
// where it is at least R0 + H. One still open when the pair's grid runs out closes at the
// last grid time at which the pair was compared (possibly its start). Tracks without
// points take part in no comparison, though their pairs are counted.
void compareTracks(const std::vector<TTrackArray>& kt, const std::vector<TTrackArray>& vis,
                   const TimeGrid& grid, const RunParameters& params,
                   const ProximityCallbacks& callbacks);

// The same comparison done naively: both tracks searched from their first point at every
// grid time. Makes the same calls as compareTracks, except that gridProgress receives
// every multiple; the reference for tests and the benchmark.
void literalCompareTracks(const std::vector<TTrackArray>& kt, const std::vector<TTrackArray>& vis,
                          const TimeGrid& grid, const RunParameters& params,
                          const ProximityCallbacks& callbacks);

// A meeting found by the comparison by cells: the pair (indexes into the two lists) and the
// grid indexes of its start and end.
struct FoundMeeting
{
    uint32_t checkpoint = 0;
    uint32_t visitor = 0;
    int first = 0;
    int last = 0;
};

// Whether the comparison by cells takes these tracks: an increasing grid, every track in time
// order with finite values and latitudes within [-90, 90], and lists that fit its indexes.
bool cellsCanCompare(const std::vector<TTrackArray>& kt, const std::vector<TTrackArray>& vis,
                     const TimeGrid& grid);

// The meetings of every checkpoint track with every track of vis, found grid time by grid
// time: the visitors' positions go into cells at least R0 + H metres wide, a checkpoint
// vehicle is measured only against the visitors in its cell and the neighbouring ones, and
// only pairs inside a meeting are followed from one time to the next. The positions are
// worked out a block of grid times at a time, each track read forward once, and only where
// some checkpoint track and some visitor track both have points. The meetings are those
// compareTracks finds, in no particular order. reached(i) tells how far the grid is done.
// Only for tracks that cellsCanCompare accepts.
std::vector<FoundMeeting> findMeetingsByCells(const std::vector<TTrackArray>& kt,
                                              std::span<const TTrackArray> vis,
                                              const TimeGrid& grid, const RunParameters& params,
                                              const std::function<void(int)>& reached = {});

// Hands found meetings out as compareTracks does: pairStarted for every pair in pair order,
// addRow for each of the pair's meetings with its place, then gridProgress with the grid's
// count. A row that addRow refuses keeps its meeting open, and the pair is compared on from
// there as compareTracks would. Sorts meetings. The places are worked out beforehand on up
// to `threads` threads; the callbacks are called on the calling thread only.
void handOutMeetings(const std::vector<TTrackArray>& kt, const std::vector<TTrackArray>& vis,
                     const TimeGrid& grid, const RunParameters& params,
                     const ProximityCallbacks& callbacks, std::vector<FoundMeeting>& meetings,
                     int threads = 1);

// compareTracks by cells, whose cost follows the vehicles near each other rather than the
// pairs: the same calls, except that gridProgress goes once over the whole grid before the
// pairs are handed out. Tracks that cellsCanCompare refuses are compared by compareTracks.
void compareTracksByCells(const std::vector<TTrackArray>& kt, const std::vector<TTrackArray>& vis,
                          const TimeGrid& grid, const RunParameters& params,
                          const ProximityCallbacks& callbacks);
