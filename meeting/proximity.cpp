// The proximity comparison: the distance, the grid, the fast pass over a pair with its
// skipping of stretches that cannot change a meeting, the plain reference pass, the
// comparison by cells for many pairs, and the places of the meetings found. Longer than our
// usual file because all passes must make the same calls in the same order, which is easiest
// to keep true side by side.
#include "proximity.h"

#include "apperror.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <numbers>
#include <system_error>
#include <thread>
#include <tuple>

namespace {

constexpr double kMetresPerDegree = 111195.32807028669;
constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

struct Position
{
    double lat;
    double lon;
};

// The position at K, where p is the last point not later than K and p + 1 exists. The
// longitude goes the short way round, so that a track crossing the antimeridian does not
// sweep through longitude 0.
Position positionAt(const TTrackArray& track, int p, double K)
{
    const double tp = track.time(p);
    if (tp == K)
        return {track.lat(p), track.lon(p)};
    const int q = p + 1;
    const double f = (K - tp) / (track.time(q) - tp);
    return {track.lat(p) + f * (track.lat(q) - track.lat(p)),
            wrapLongitude(track.lon(p) + f * wrapLongitude(track.lon(q) - track.lon(p)))};
}

// The point before the first one later than K, searching from the first point;
// -1 when there is no such pair of points.
int searchFromFirst(const TTrackArray& track, double K)
{
    const int n = track.pointCount();
    int j = 0;
    while (j < n && !(track.time(j) > K))
        ++j;
    return (j == 0 || j == n) ? -1 : j - 1;
}

// Position of the track at K from the point `p` that locate found; NaN when there is none.
GeoPoint locatedPosition(const TTrackArray& track, int p, double K)
{
    if (p < 0) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan};
    }
    const Position position = positionAt(track, p, K);
    return {position.lat, position.lon};
}

// The track's own points strictly between the grid times from and to, framed by the
// positions at both.
std::vector<QPointF> pathBetween(const TTrackArray& track, int firstCandidate, double from,
                                 double to, GeoPoint atFrom, GeoPoint atTo)
{
    const double low = std::min(from, to);
    const double high = std::max(from, to);
    std::vector<QPointF> path;
    path.emplace_back(atFrom.lon, atFrom.lat);
    const int n = track.pointCount();
    for (int j = std::max(0, firstCandidate); j < n; ++j) {
        const double t = track.time(j);
        if (t > low && t < high)
            path.emplace_back(track.lon(j), track.lat(j));
        else if (firstCandidate >= 0 && !(t < high))
            break; // ordered track: nothing later lies between
    }
    path.emplace_back(atTo.lon, atTo.lat);
    return path;
}

// How the place of a meeting finds a track's point before each grid time.
enum class Search {
    FromFirst, // from the first point every time: any track
    Forward    // binary search, then forward: tracks ordered by time, an increasing grid
};

// The place of the meeting over grid indexes first..last (both compared by the pair).
MeetingPlace placeOf(const TTrackArray& kt, const TTrackArray& vis, const TimeGrid& grid,
                     int64_t first, int64_t last, Search search, bool keepPaths);

bool inSpan(const TTrackArray& kt, const TTrackArray& vis, double K)
{
    const int lastKt = kt.pointCount() - 1;
    const int lastVis = vis.pointCount() - 1;
    return kt.time(0) < K && vis.time(0) < K && kt.time(lastKt) > K && vis.time(lastVis) > K;
}

// The open/closed state of one pair and the rule that moves it.
class PairState
{
public:
    PairState(const TTrackArray& kt, const TTrackArray& vis, const TimeGrid& grid,
              const RunParameters& params, const ProximityCallbacks& callbacks)
        : m_kt(kt), m_vis(vis), m_grid(grid), m_callbacks(callbacks),
          m_entryRadius(params.radiusMetres),
          m_holdRadius(double(int64_t(params.radiusMetres) + params.radiusPlusMetres))
    {
    }

    // How the meeting's place is looked up; the pair's comparison sets it.
    void setSearch(Search search) { m_search = search; }
    // The place of the meeting over grid indexes first..last, worked out beforehand: the row
    // of that meeting takes it instead of working it out again. Null for none.
    void offerPlace(const MeetingPlace* place, int64_t first, int64_t last)
    {
        m_offered = place;
        m_offeredFirst = first;
        m_offeredLast = last;
    }

    bool isOpen() const { return m_open; }
    // A meeting found elsewhere is open since grid index start.
    void reopen(int64_t start)
    {
        m_open = true;
        m_start = start;
    }
    double radius() const { return m_open ? m_holdRadius : m_entryRadius; }

    // The distance at grid index i.
    void apply(int64_t i, double distance)
    {
        if (distance < radius()) {
            if (!m_open) {
                m_open = true;
                m_start = i;
            }
        } else if (m_open && writeRow(m_start, i)) {
            m_open = false;
        }
    }

    // The grid ran out: a meeting still open ends at the pair's last compared grid index.
    void finish(int64_t lastCompared)
    {
        if (m_open)
            writeRow(m_start, lastCompared);
        m_open = false;
    }

private:
    bool writeRow(int64_t start, int64_t end)
    {
        try {
            if (m_callbacks.addRow) {
                static const MeetingPlace nowhere;
                if (!m_callbacks.keepPlaces)
                    m_callbacks.addRow(m_kt, m_vis, m_grid.at(start), m_grid.at(end), nowhere);
                else if (m_offered && start == m_offeredFirst && end == m_offeredLast)
                    m_callbacks.addRow(m_kt, m_vis, m_grid.at(start), m_grid.at(end), *m_offered);
                else
                    m_callbacks.addRow(
                        m_kt, m_vis, m_grid.at(start), m_grid.at(end),
                        placeOf(m_kt, m_vis, m_grid, start, end, m_search, m_callbacks.keepPaths));
            }
            return true;
        } catch (const AppError& error) {
            if (m_callbacks.rowWriteFailed)
                m_callbacks.rowWriteFailed(error.message());
            return false;
        }
    }

    const TTrackArray& m_kt;
    const TTrackArray& m_vis;
    const TimeGrid& m_grid;
    const ProximityCallbacks& m_callbacks;
    double m_entryRadius;
    double m_holdRadius;
    Search m_search = Search::FromFirst;
    const MeetingPlace* m_offered = nullptr;
    int64_t m_offeredFirst = 0;
    int64_t m_offeredLast = 0;
    bool m_open = false;
    int64_t m_start = 0;
};

// Reports multiples of the stride, each at most once, in increasing order.
class ProgressThrottle
{
public:
    ProgressThrottle(const ProximityCallbacks& callbacks, int count)
        : m_callback(callbacks.gridProgress), m_stop(callbacks.stop),
          m_stride(std::max(1, count / 200)), m_count(count)
    {
    }

    // Also where a requested stop ends the pair: once a stride.
    void reach(int i)
    {
        const int multiple = i - i % m_stride;
        if (multiple > m_reported) {
            m_reported = multiple;
            throwIfStopped(m_stop);
            if (m_callback)
                m_callback(multiple);
        }
    }
    void done()
    {
        if (m_callback)
            m_callback(m_count);
    }

private:
    const std::function<void(int)>& m_callback;
    const RunStop* m_stop;
    int m_stride;
    int m_count;
    int m_reported = -1;
};

void literalPair(const TTrackArray& kt, const TTrackArray& vis, const TimeGrid& grid,
                 PairState& state, ProgressThrottle& progress)
{
    state.setSearch(Search::FromFirst);
    int lastCompared = -1;
    for (int i = 0; i < grid.count; ++i) {
        progress.reach(i);
        const double K = grid.at(i);
        if (!inSpan(kt, vis, K))
            continue;
        state.apply(i, DistanceAt(kt, K, vis));
        lastCompared = i;
    }
    if (lastCompared >= 0)
        state.finish(lastCompared);
}

// ---- The fast comparison --------------------------------------------------------------

struct Box
{
    double latMin = std::numeric_limits<double>::infinity();
    double latMax = -std::numeric_limits<double>::infinity();
    double lonMin = std::numeric_limits<double>::infinity();
    double lonMax = -std::numeric_limits<double>::infinity();

    void add(double lat, double lon)
    {
        latMin = std::min(latMin, lat);
        latMax = std::max(latMax, lat);
        lonMin = std::min(lonMin, lon);
        lonMax = std::max(lonMax, lon);
    }
    void add(const Box& other)
    {
        latMin = std::min(latMin, other.latMin);
        latMax = std::max(latMax, other.latMax);
        lonMin = std::min(lonMin, other.lonMin);
        lonMax = std::max(lonMax, other.lonMax);
    }
    // Positions between two points that lie more than half a turn apart are interpolated the
    // other way round, outside the points' range: the box then holds every longitude.
    void addWrappingSegment()
    {
        lonMin = -180.0;
        lonMax = 180.0;
    }
    // Covers the rounding of interpolation, which may land a hair outside the points.
    void widen()
    {
        auto margin = [](double v) { return 1e-9 * (1.0 + std::abs(v)); };
        latMin -= margin(latMin);
        latMax += margin(latMax);
        lonMin -= margin(lonMin);
        lonMax += margin(lonMax);
    }
};

constexpr int kLevels = 3;
constexpr int kLevelFactor = 8;       // each level's buckets hold this many of the next finer's
constexpr int kMaxFineBuckets = 4096; // bounds the boxes kept per track

// Grid steps per bucket, coarsest level first.
std::array<int, kLevels> bucketSizes(int count)
{
    int finest = 8;
    while (count / finest > kMaxFineBuckets)
        finest *= 2;
    std::array<int, kLevels> sizes{};
    int size = finest;
    for (int level = kLevels - 1; level >= 0; --level) {
        sizes[level] = size;
        size *= kLevelFactor;
    }
    return sizes;
}

// Boxes that hold every position a track can take at the grid times of each bucket.
struct TrackIndex
{
    bool usable = false; // finite values, times never decreasing
    std::array<std::vector<Box>, kLevels> levels;
};

bool isOrderedAndFinite(const TTrackArray& track)
{
    const int n = track.pointCount();
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(track.time(i)) || !std::isfinite(track.lat(i)) ||
            !std::isfinite(track.lon(i)))
            return false;
        if (i > 0 && track.time(i) < track.time(i - 1))
            return false;
    }
    return true;
}

// First point later than K among [from, n), or n. The point sought mostly lies a few steps
// on, so the search gallops out from `from` before it halves.
int firstLater(const TTrackArray& track, int from, double K)
{
    const auto later = [&](int64_t p) { return track.time(int(p)) > K; };
    const int64_t n = track.pointCount();
    int64_t lo = from; // no point in [from, lo) is later than K
    int64_t hi = from;
    for (int64_t step = 1; hi < n && !later(hi); step *= 2) {
        lo = hi + 1;
        hi = lo + step;
    }
    hi = std::min(hi, n);
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (later(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return int(lo);
}

TrackIndex buildIndex(const TTrackArray& track, const TimeGrid& grid,
                      const std::array<int, kLevels>& sizes)
{
    TrackIndex index;
    const int n = track.pointCount();
    if (n == 0 || grid.count <= 0 || grid.stepSeconds <= 0 || !isOrderedAndFinite(track))
        return index;
    index.usable = true;

    // Finest level from the points: from the last point not later than the bucket's
    // first grid time to the first point later than its last one.
    // Grid indexes in 64 bits: a bucket's end may lie beyond the largest int.
    const int64_t fine = sizes[kLevels - 1];
    const int64_t fineCount = (int64_t(grid.count) + fine - 1) / fine;
    auto& fineBoxes = index.levels[kLevels - 1];
    fineBoxes.resize(std::size_t(fineCount));
    int from = 0;
    for (int64_t b = 0; b < fineCount; ++b) {
        const int64_t i0 = b * fine;
        const int64_t i1 = std::min(int64_t(grid.count), i0 + fine) - 1;
        const int a = std::max(0, firstLater(track, from, grid.at(i0)) - 1);
        const int c = std::min(n - 1, firstLater(track, a, grid.at(i1)));
        Box& box = fineBoxes[std::size_t(b)];
        bool wraps = false;
        for (int p = a; p <= c; ++p) {
            box.add(track.lat(p), track.lon(p));
            if (p > a) {
                const double step = track.lon(p) - track.lon(p - 1);
                wraps = wraps || wrapLongitude(step) != step;
            }
        }
        if (wraps)
            box.addWrappingSegment();
        box.widen();
        from = a;
    }
    for (int level = kLevels - 2; level >= 0; --level) {
        const auto& finer = index.levels[level + 1];
        auto& boxes = index.levels[level];
        boxes.resize((finer.size() + kLevelFactor - 1) / kLevelFactor);
        for (std::size_t b = 0; b < finer.size(); ++b)
            boxes[b / kLevelFactor].add(finer[b]);
    }
    return index;
}

struct CosRange
{
    double low;
    double high;
};

// Bounds of cos(m) for m = (lat1 + lat2) / 2 with each latitude in its box.
CosRange cosRange(const Box& a, const Box& b)
{
    const double mLo = (a.latMin + b.latMin) * 0.5;
    const double mHi = (a.latMax + b.latMax) * 0.5;
    if (mLo < -90.0 || mHi > 90.0)
        return {0.0, 1.0};
    const double cLo = std::cos(mLo * kRadiansPerDegree);
    const double cHi = std::cos(mHi * kRadiansPerDegree);
    const double high = (mLo <= 0.0 && mHi >= 0.0) ? 1.0 : std::max(cLo, cHi);
    return {std::max(0.0, std::min(cLo, cHi) - 1e-12), std::min(1.0, high + 1e-12)};
}

// The smallest longitude difference, the short way round, between a longitude of box a and
// one of box b. A position may lie whole turns away from the box's range: the bound holds for
// it too.
double lonGap(const Box& a, const Box& b)
{
    const double low = b.lonMin - a.lonMax; // every difference b - a lies in [low, high]
    const double high = b.lonMax - a.lonMin;
    const double turn = 360.0 * std::floor(high / 360.0); // the last whole turn not above high
    if (turn >= low)
        return 0.0;
    return std::min(low - turn, turn + 360.0 - high);
}

// True when no pair of positions from the boxes can change the pair's state: with no
// meeting open every distance is at least the entry radius, with one open every distance
// stays below the hold radius. The bounds leave room for the floating-point error of the
// distance formula and its rounding to 0.1 m.
bool nothingChanges(const Box& a, const Box& b, bool open, double radius)
{
    const CosRange c = cosRange(a, b);
    if (!open) {
        const double gapLat = std::max({0.0, a.latMin - b.latMax, b.latMin - a.latMax});
        const double x = lonGap(a, b) * c.low;
        const double lower = std::sqrt(x * x + gapLat * gapLat) * kMetresPerDegree;
        return lower * (1.0 - 1e-9) >= radius;
    }
    const double spanLat = std::max(a.latMax - b.latMin, b.latMax - a.latMin);
    const double spanLon = std::max(a.lonMax - b.lonMin, b.lonMax - a.lonMin);
    const double x = spanLon * c.high;
    const double upper = std::sqrt(x * x + spanLat * spanLat) * kMetresPerDegree;
    return upper * (1.0 + 1e-9) + 1e-6 < radius - 0.05;
}

// A point not later than K (or the first point), close to the last such one when the track's
// points are spread evenly over its time: a start for the searches that move forward.
int pointNear(const TTrackArray& track, double K)
{
    const int n = track.pointCount();
    if (n < 2 || !(K > track.time(0)))
        return 0;
    const double first = track.time(0);
    const double length = track.time(n - 1) - first;
    const double guess = length > 0 ? (K - first) / length * (n - 1) : 0.0;
    int p = guess >= n - 1 ? n - 1 : (guess > 0 ? int(guess) : 0);
    for (int step = 1; p > 0 && !(track.time(p) <= K); step *= 2)
        p = std::max(0, p - step);
    return p;
}

// Last point not later than K, moving forward from where it was for the previous K.
class Cursor
{
public:
    explicit Cursor(const TTrackArray& track) : m_track(track), m_n(track.pointCount()) {}
    // For grid times from `from` on.
    Cursor(const TTrackArray& track, double from)
        : m_track(track), m_n(track.pointCount()), m_p(pointNear(track, from))
    {
    }

    int seek(double K)
    {
        for (int steps = 0; steps < 4; ++steps) {
            if (m_p + 1 < m_n && m_track.time(m_p + 1) <= K)
                ++m_p;
            else
                return m_p;
        }
        m_p = firstLater(m_track, m_p + 1, K) - 1;
        return m_p;
    }

private:
    const TTrackArray& m_track;
    int m_n;
    int m_p = 0;
};

// First grid index in [0, count) for which the grid time passes `test`, or count.
template <typename Test> int firstGridIndex(const TimeGrid& grid, Test test)
{
    int lo = 0;
    int hi = grid.count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (test(grid.at(mid)))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

MeetingPlace placeOf(const TTrackArray& kt, const TTrackArray& vis, const TimeGrid& grid,
                     int64_t first, int64_t last, Search search, bool keepPaths)
{
    Cursor ktCursor(kt, grid.at(first));
    Cursor visCursor(vis, grid.at(first));
    const auto locate = [search](const TTrackArray& track, Cursor& cursor, double K) {
        return search == Search::Forward ? cursor.seek(K) : searchFromFirst(track, K);
    };
    MeetingPlace place;
    place.startDay = grid.at(first);
    place.endDay = grid.at(last);
    place.minDistanceMetres = std::numeric_limits<double>::quiet_NaN();
    place.minDistanceDay = place.startDay;
    for (int64_t i = first; i <= last; ++i) {
        const double K = grid.at(i);
        const GeoPoint a = locatedPosition(kt, locate(kt, ktCursor, K), K);
        const GeoPoint b = locatedPosition(vis, locate(vis, visCursor, K), K);
        if (i == first) {
            place.checkpointStart = a;
            place.visitorStart = b;
            place.place = a;
        }
        if (i == last) {
            place.checkpointEnd = a;
            place.visitorEnd = b;
        }
        // The first of the smallest distances; one without positions counts for none.
        const double distance = GeoDistance(a.lat, a.lon, b.lat, b.lon);
        if (!std::isnan(distance) && !(distance >= place.minDistanceMetres)) {
            place.minDistanceMetres = distance;
            place.minDistanceDay = K;
            place.place = a;
        }
    }
    if (!keepPaths)
        return place;
    // Ordered tracks are searched from the point before the start on.
    const auto firstCandidate = [&](const TTrackArray& track) {
        return search == Search::Forward
                   ? std::max(
                         0, firstLater(track, pointNear(track, place.startDay), place.startDay) - 1)
                   : -1;
    };
    place.checkpointPath = pathBetween(kt, firstCandidate(kt), place.startDay, place.endDay,
                                       place.checkpointStart, place.checkpointEnd);
    place.visitorPath = pathBetween(vis, firstCandidate(vis), place.startDay, place.endDay,
                                    place.visitorStart, place.visitorEnd);
    return place;
}

void fastPair(const TTrackArray& kt, const TrackIndex& ktIndex, const TTrackArray& vis,
              const TrackIndex& visIndex, const TimeGrid& grid,
              const std::array<int, kLevels>& sizes, PairState& state, ProgressThrottle& progress)
{
    // The grid times in both spans form one run of indexes, as the grid only increases.
    const double latestFirst = std::max(kt.time(0), vis.time(0));
    const double earliestLast =
        std::min(kt.time(kt.pointCount() - 1), vis.time(vis.pointCount() - 1));
    const int first = firstGridIndex(grid, [&](double K) { return K > latestFirst; });
    const int last = firstGridIndex(grid, [&](double K) { return K >= earliestLast; }) - 1;
    if (first > last)
        return;
    progress.reach(first);
    state.setSearch(Search::Forward);

    Cursor ktCursor(kt);
    Cursor visCursor(vis);
    // A bucket found unable to skip is not tested again until the state changes.
    std::array<int, kLevels> refusedBucket;
    refusedBucket.fill(-1);
    bool refusedOpen = false;

    int64_t i = first; // may step one past the largest int
    while (i <= last) {
        if (state.isOpen() != refusedOpen) {
            refusedBucket.fill(-1);
            refusedOpen = state.isOpen();
        }
        bool skipped = false;
        for (int level = 0; level < kLevels; ++level) {
            const int bucket = int(i / sizes[level]);
            if (refusedBucket[level] == bucket)
                continue;
            if (nothingChanges(ktIndex.levels[level][bucket], visIndex.levels[level][bucket],
                               state.isOpen(), state.radius())) {
                i = std::min(int64_t(last) + 1, int64_t(bucket + 1) * sizes[level]);
                progress.reach(int(i - 1));
                skipped = true;
                break;
            }
            refusedBucket[level] = bucket;
        }
        if (skipped)
            continue;

        progress.reach(int(i));
        const double K = grid.at(i);
        const Position a = positionAt(kt, ktCursor.seek(K), K);
        const Position b = positionAt(vis, visCursor.seek(K), K);
        state.apply(i, GeoDistance(a.lat, a.lon, b.lat, b.lon));
        ++i;
    }
    state.finish(last);
}

// ---- The comparison by cells ----------------------------------------------------------

// Latitude rows of at least `reach` metres, each cut into columns of at least `reach` metres
// where the row lies farthest from the equator, so that two positions closer than `reach`
// lie in the same or neighbouring rows, and within a few columns of each other.
class CellLayout
{
public:
    explicit CellLayout(double reach)
    {
        // At most about a million rows: the row tables stay small for the tiniest radius.
        const double rows = std::floor(180.0 / (reach / kMetresPerDegree));
        m_rows = int(std::clamp(rows, 1.0, double(1 << 20)));
        const double height = 180.0 / m_rows;
        m_rowsPerDegree = m_rows / 180.0;
        m_rowTable.resize(std::size_t(m_rows));
        for (int r = 0; r < m_rows; ++r) {
            Row& row = m_rowTable[std::size_t(r)];
            const double low = -90.0 + r * height;
            const double far = std::min(90.0, std::max(std::abs(low), std::abs(low + height)));
            // Lowered a little for the rounding of the row's edges and of the cosine.
            const double c = std::cos(far * kRadiansPerDegree) - 1e-12;
            row.cosFar = c > 1e-9 ? c : 0.0;
            row.reachLon =
                row.cosFar > 0.0 ? reach / (kMetresPerDegree * row.cosFar) * (1.0 + 1e-9) : 360.0;
            const double width = c > 1e-9 ? reach / (kMetresPerDegree * c) : 360.0;
            row.columns =
                width >= 180.0 ? 1 : int(std::min(std::floor(360.0 / width), double(1 << 24)));
            row.columnsPerDegree = row.columns / 360.0;
        }
    }

    // Rows and columns are found by multiplying, not dividing: the same products place a
    // position in its cell and bound the cells around a position, so both agree at the edges.
    int row(double lat) const
    {
        const double r = std::floor((lat + 90.0) * m_rowsPerDegree);
        return int(std::clamp(r, 0.0, double(m_rows - 1)));
    }

    // The cell of a position; lon within (-180, 180].
    uint64_t cell(double lat, double lon) const
    {
        const int r = row(lat);
        return key(r, column(r, lon));
    }

    // Every cell that may hold a position closer than `reach` to (lat, lon), each once, with a
    // lower bound of the cosine of the mean latitude of (lat, lon) and a position in the cell.
    template <typename Visit> void forEachNear(double lat, double lon, Visit visit) const
    {
        const int r0 = row(lat);
        const Row& own = m_rowTable[std::size_t(r0)];
        for (int r = std::max(0, r0 - 1); r <= std::min(m_rows - 1, r0 + 1); ++r) {
            const Row& other = m_rowTable[std::size_t(r)];
            const int n = other.columns;
            // Both latitudes lie in rows r0 and r, and so does their mean: its cosine is at
            // least the smaller of the two rows' far cosines.
            const double c = std::min(own.cosFar, other.cosFar);
            const double reachLon = std::max(own.reachLon, other.reachLon);
            const double from = std::floor((lon - reachLon + 180.0) * other.columnsPerDegree);
            const double to = std::floor((lon + reachLon + 180.0) * other.columnsPerDegree);
            if (reachLon >= 180.0 || to - from + 1.0 >= n) {
                for (int c2 = 0; c2 < n; ++c2)
                    visit(key(r, c2), c);
                continue;
            }
            // Across longitude 180 the columns go on from the other end: from and to lie
            // less than a turn of columns away from 0 .. n - 1.
            for (int64_t c2 = int64_t(from); c2 <= int64_t(to); ++c2)
                visit(key(r, int(c2 < 0 ? c2 + n : (c2 >= n ? c2 - n : c2))), c);
        }
    }

private:
    struct Row
    {
        double cosFar;           // lower bound of the cosine of the row's latitudes, or 0
        double reachLon;         // degrees of longitude that the reach may span at cosFar
        double columnsPerDegree; // of longitude
        int columns;
    };

    int column(int r, double lon) const
    {
        const Row& row = m_rowTable[std::size_t(r)];
        const double c = std::floor((lon + 180.0) * row.columnsPerDegree);
        return int(std::clamp(c, 0.0, double(row.columns - 1)));
    }
    static uint64_t key(int r, int c) { return (uint64_t(uint32_t(r)) << 32) | uint32_t(c); }

    int m_rows = 1;
    double m_rowsPerDegree = 1.0 / 180.0;
    std::vector<Row> m_rowTable;
};

// The grid indexes at which a track is compared: those strictly inside its first and last
// points' times. first > last when there are none.
struct GridSpan
{
    int first = 1;
    int last = 0;

    bool holds(int i) const { return first <= i && i <= last; }
};

GridSpan gridSpan(const TTrackArray& track, const TimeGrid& grid)
{
    if (track.isEmpty())
        return {};
    const double firstTime = track.time(0);
    const double lastTime = track.time(track.pointCount() - 1);
    return {firstGridIndex(grid, [&](double K) { return K > firstTime; }),
            firstGridIndex(grid, [&](double K) { return K >= lastTime; }) - 1};
}

// Grid indexes where something can be compared: ordered, apart, each from first to last.
using Stretches = std::vector<GridSpan>;

// The grid indexes in any of the spans.
Stretches unionOf(std::vector<GridSpan> spans)
{
    std::erase_if(spans, [](const GridSpan& s) { return s.first > s.last; });
    std::sort(spans.begin(), spans.end(),
              [](const GridSpan& a, const GridSpan& b) { return a.first < b.first; });
    Stretches merged;
    for (const GridSpan& s : spans) {
        if (!merged.empty() && int64_t(s.first) <= int64_t(merged.back().last) + 1)
            merged.back().last = std::max(merged.back().last, s.last);
        else
            merged.push_back(s);
    }
    return merged;
}

// The grid indexes in both.
Stretches intersectionOf(const Stretches& a, const Stretches& b)
{
    Stretches common;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const int first = std::max(a[i].first, b[j].first);
        const int last = std::min(a[i].last, b[j].last);
        if (first <= last)
            common.push_back({first, last});
        if (a[i].last < b[j].last)
            ++i;
        else
            ++j;
    }
    return common;
}

constexpr uint64_t kNoCell = UINT64_MAX; // a track outside its span; no cell key is this

// A track's position at a grid time and its cell, side by side: finding a visitor by its cell
// brings its position into the cache.
struct Located
{
    Position at;
    uint64_t cell = kNoCell;
};

// Where the tracks of a list are at each grid time of a block of grid times, laid out time by
// time: a row per grid time, a column per track whose span meets the block. Outside its span a
// track's position is NaN and its cell kNoCell. Each track is read forward once over the run,
// as blocks follow each other in time.
class BlockPositions
{
public:
    BlockPositions(std::span<const TTrackArray> tracks, const std::vector<GridSpan>& spans,
                   const TimeGrid& grid, const CellLayout* cells)
        : m_tracks(tracks), m_spans(spans), m_grid(grid), m_cells(cells),
          m_columnOf(tracks.size(), -1)
    {
        m_cursors.reserve(tracks.size());
        for (const TTrackArray& track : tracks)
            m_cursors.emplace_back(track);
    }

    // Positions at grid indexes [begin, end), a block after the last one filled.
    void fill(int64_t begin, int64_t end)
    {
        for (const uint32_t t : m_columns)
            m_columnOf[t] = -1;
        m_columns.clear();
        for (std::size_t t = 0; t < m_tracks.size(); ++t) {
            const GridSpan& span = m_spans[t];
            if (span.first <= span.last && span.first < end && span.last >= begin) {
                m_columnOf[t] = int32_t(m_columns.size());
                m_columns.push_back(uint32_t(t));
            }
        }
        m_begin = begin;
        const std::size_t width = m_columns.size();
        m_at.resize(std::size_t(end - begin) * width);
        // A few tracks side by side: their points are read as parallel streams, and each row
        // is written a cache line at a time.
        constexpr std::size_t kGroup = 8;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (std::size_t c0 = 0; c0 < width; c0 += kGroup) {
            const std::size_t c1 = std::min(width, c0 + kGroup);
            for (int64_t i = begin; i < end; ++i) {
                const double K = m_grid.at(i);
                const std::size_t row = std::size_t(i - begin) * width;
                for (std::size_t c = c0; c < c1; ++c) {
                    const uint32_t t = m_columns[c];
                    Located& located = m_at[row + c];
                    if (!m_spans[t].holds(int(i))) {
                        located = {{nan, nan}, kNoCell};
                        continue;
                    }
                    const Position at = positionAt(m_tracks[t], m_cursors[t].seek(K), K);
                    located.at = at;
                    if (m_cells)
                        located.cell = m_cells->cell(at.lat, wrapLongitude(at.lon));
                }
            }
        }
    }

    std::size_t columns() const { return m_columns.size(); }
    uint32_t track(std::size_t column) const { return m_columns[column]; }
    // The column of a track in the block, -1 when its span does not meet the block.
    int32_t column(uint32_t track) const { return m_columnOf[track]; }
    // The positions and cells at grid index i of the block, by column.
    const Located* at(int64_t i) const
    {
        return m_at.data() + std::size_t(i - m_begin) * m_columns.size();
    }

private:
    std::span<const TTrackArray> m_tracks;
    const std::vector<GridSpan>& m_spans;
    const TimeGrid& m_grid;
    const CellLayout* m_cells;
    std::vector<Cursor> m_cursors;
    std::vector<uint32_t> m_columns; // tracks
    std::vector<int32_t> m_columnOf; // by track
    int64_t m_begin = 0;
    std::vector<Located> m_at;
};

// The visitors of one grid time by cell: a hash table of chains of columns, reused from one
// grid time to the next without clearing (a slot counts only when stamped with the time).
class CellIndex
{
public:
    // Room for `columns` visitors.
    void prepare(std::size_t columns)
    {
        int bits = 6;
        while ((std::size_t(1) << bits) < 2 * columns)
            ++bits;
        if ((std::size_t(1) << bits) > m_head.size()) {
            m_head.assign(std::size_t(1) << bits, -1);
            m_stamp.assign(m_head.size(), 0);
            m_shift = 64 - bits;
        }
        m_next.resize(columns);
    }

    // Starts a new grid time with the visitors' cells by column (kNoCell: not there).
    void build(const Located* visitors, std::size_t columns)
    {
        ++m_now;
        for (std::size_t c = 0; c < columns; ++c) {
            if (visitors[c].cell == kNoCell)
                continue;
            const std::size_t s = slot(visitors[c].cell);
            if (m_stamp[s] != m_now) {
                m_stamp[s] = m_now;
                m_head[s] = -1;
            }
            m_next[c] = m_head[s];
            m_head[s] = int32_t(c);
        }
    }

    // The first column of the chain that may hold the cell's visitors, -1 for none; next(c)
    // follows the chain, which holds other cells' visitors too.
    int32_t first(uint64_t cell) const
    {
        const std::size_t s = slot(cell);
        return m_stamp[s] == m_now ? m_head[s] : -1;
    }
    int32_t next(int32_t column) const { return m_next[std::size_t(column)]; }

private:
    std::size_t slot(uint64_t cell) const
    {
        return std::size_t((cell * 0x9E3779B97F4A7C15ull) >> m_shift);
    }

    std::vector<int32_t> m_head;
    std::vector<uint32_t> m_stamp;
    std::vector<int32_t> m_next; // by column
    uint32_t m_now = 0;
    int m_shift = 58;
};

double distanceBetween(const Position& checkpoint, const Position& visitor)
{
    return GeoDistance(checkpoint.lat, checkpoint.lon, visitor.lat, visitor.lon);
}

template <typename ComparePair>
void forEachPair(const std::vector<TTrackArray>& kt, const std::vector<TTrackArray>& vis,
                 const TimeGrid& grid, const RunParameters& params,
                 const ProximityCallbacks& callbacks, ComparePair comparePair)
{
    const int total = int(kt.size() * vis.size());
    int pairNumber = 1;
    for (std::size_t k = 0; k < kt.size(); ++k) {
        for (std::size_t v = 0; v < vis.size(); ++v) {
            throwIfStopped(callbacks.stop);
            if (callbacks.pairStarted)
                callbacks.pairStarted(kt[k], vis[v], pairNumber, total);
            ++pairNumber;
            PairState state(kt[k], vis[v], grid, params, callbacks);
            ProgressThrottle progress(callbacks, grid.count);
            if (!kt[k].isEmpty() && !vis[v].isEmpty())
                comparePair(k, v, state, progress);
            progress.done();
        }
    }
}

int32_t parseField(const QString& text, const QString& message)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        throw AppError(message);
    return value;
}

} // namespace

double GeoDistance(double lat1, double lon1, double lat2, double lon2)
{
    const double m = (lat1 + lat2) * 0.5 * kRadiansPerDegree;
    const double x = wrapLongitude(lon2 - lon1) * std::cos(m);
    const double y = lat2 - lat1;
    const double raw = std::sqrt(x * x + y * y) * kMetresPerDegree;
    return std::nearbyint(raw * 10.0) / 10.0;
}

double DistanceAt(const TTrackArray& kt, double K, const TTrackArray& vis)
{
    const int p = searchFromFirst(kt, K);
    const int q = searchFromFirst(vis, K);
    if (p < 0 || q < 0)
        return std::numeric_limits<double>::quiet_NaN();
    const Position a = positionAt(kt, p, K);
    const Position b = positionAt(vis, q, K);
    return GeoDistance(a.lat, a.lon, b.lat, b.lon);
}

RunParameters parseRunParameters(const QString& radiusText, const QString& radiusPlusText,
                                 const QString& stepText)
{
    RunParameters params;
    params.radiusMetres = parseField(radiusText, QStringLiteral("Радиус КТ: введите целое число"));
    params.radiusPlusMetres = parseField(
        radiusPlusText, QStringLiteral("Удержание контрольной точки: введите целое число"));
    params.stepSeconds =
        parseField(stepText, QStringLiteral("Приращение времени: введите целое число"));
    if (params.stepSeconds == 0)
        throw AppError(QStringLiteral("Приращение времени не может быть равно нулю"));
    return params;
}

TimeGrid layOutGrid(double beginDay, double endDay, int32_t stepSeconds)
{
    if (stepSeconds == 0)
        throw AppError(QStringLiteral("Приращение времени не может быть равно нулю"));
    const double seconds = std::nearbyint((endDay - beginDay) * 86400.0);
    if (!std::isfinite(seconds) || std::abs(seconds) > 9e15)
        throw AppError(QStringLiteral("Неверно задан период"));
    const auto totalSeconds = static_cast<int64_t>(seconds);
    const int64_t count = totalSeconds / stepSeconds;
    if (count < 0) {
        throw AppError(totalSeconds < 0
                           ? QStringLiteral("Конец периода раньше начала")
                           : QStringLiteral("Приращение времени должно быть положительным"));
    }
    if (count > std::numeric_limits<int>::max())
        throw AppError(QStringLiteral("Период слишком длинный для такого приращения времени"));
    return TimeGrid{beginDay, stepSeconds, int(count)};
}

void literalCompareTracks(const std::vector<TTrackArray>& kt, const std::vector<TTrackArray>& vis,
                          const TimeGrid& grid, const RunParameters& params,
                          const ProximityCallbacks& callbacks)
{
    forEachPair(kt, vis, grid, params, callbacks,
                [&](std::size_t k, std::size_t v, PairState& state, ProgressThrottle& progress) {
                    literalPair(kt[k], vis[v], grid, state, progress);
                });
}

void compareTracks(const std::vector<TTrackArray>& kt, const std::vector<TTrackArray>& vis,
                   const TimeGrid& grid, const RunParameters& params,
                   const ProximityCallbacks& callbacks)
{
    const auto sizes = bucketSizes(grid.count);
    auto indexAll = [&](const std::vector<TTrackArray>& tracks) {
        std::vector<TrackIndex> indexes;
        indexes.reserve(tracks.size());
        for (const auto& track : tracks)
            indexes.push_back(buildIndex(track, grid, sizes));
        return indexes;
    };
    const std::vector<TrackIndex> ktIndexes = indexAll(kt);
    const std::vector<TrackIndex> visIndexes = indexAll(vis);

    forEachPair(kt, vis, grid, params, callbacks,
                [&](std::size_t k, std::size_t v, PairState& state, ProgressThrottle& progress) {
                    // A decreasing grid or unordered or non-finite values: the plain search.
                    if (ktIndexes[k].usable && visIndexes[v].usable)
                        fastPair(kt[k], ktIndexes[k], vis[v], visIndexes[v], grid, sizes, state,
                                 progress);
                    else
                        literalPair(kt[k], vis[v], grid, state, progress);
                });
}

namespace {

// Times finite and in order, latitudes within ±90, longitudes finite.
bool pointsCanBeCelled(const TTrackArray& track)
{
    const double* point = track.allValues().data();
    double previous = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < track.pointCount(); ++i, point += TTrackArray::kValuesPerPoint) {
        const double time = point[pointlayout::DayNumber];
        if (!std::isfinite(time) || time < previous ||
            !(std::abs(point[pointlayout::Latitude]) <= 90.0) ||
            !std::isfinite(point[pointlayout::Longitude]))
            return false;
        previous = time;
    }
    return true;
}

} // namespace

bool cellsCanCompare(const std::vector<TTrackArray>& kt, const std::vector<TTrackArray>& vis,
                     const TimeGrid& grid)
{
    if (grid.stepSeconds <= 0 || kt.size() > UINT32_MAX || vis.size() > UINT32_MAX)
        return false;
    // One pass over the points, which may not all fit in the caches: the tracks are shared
    // out over the cores, since the pass waits on memory.
    std::vector<const TTrackArray*> tracks;
    tracks.reserve(kt.size() + vis.size());
    for (const auto* list : {&kt, &vis})
        for (const TTrackArray& track : *list)
            tracks.push_back(&track);
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::atomic<bool> refused = false;
    const auto check = [&](std::size_t first) {
        for (std::size_t i = first; i < tracks.size() && !refused.load(std::memory_order_relaxed);
             i += threads)
            if (!pointsCanBeCelled(*tracks[i]))
                refused = true;
    };
    std::vector<std::jthread> helpers;
    try {
        for (std::size_t t = 1; t < threads && t < tracks.size(); ++t)
            helpers.emplace_back(check, t);
    } catch (const std::system_error&) {
        // No thread to spare: the threads started and this one share the tracks.
    }
    check(0);
    for (std::size_t t = helpers.size() + 1; t < threads && t < tracks.size(); ++t)
        check(t);
    helpers.clear(); // joins
    return !refused;
}

std::vector<FoundMeeting> findMeetingsByCells(const std::vector<TTrackArray>& kt,
                                              std::span<const TTrackArray> vis,
                                              const TimeGrid& grid, const RunParameters& params,
                                              const std::function<void(int)>& reached)
{
    std::vector<FoundMeeting> found;
    const double entryRadius = params.radiusMetres;
    const double holdRadius = double(int64_t(params.radiusMetres) + params.radiusPlusMetres);
    // No distance is below an entry radius of 0 or less.
    if (params.radiusMetres <= 0 || grid.count <= 0 || kt.empty() || vis.empty()) {
        if (reached)
            reached(std::max(0, grid.count));
        return found;
    }
    // A metre more than asked covers the rounding of the distance and of the cells' edges.
    const CellLayout cells(std::max(entryRadius, holdRadius) + 1.0);
    const double farEnough = (entryRadius + 1.0) * (entryRadius + 1.0);

    std::vector<GridSpan> ktSpans;
    ktSpans.reserve(kt.size());
    for (const TTrackArray& track : kt)
        ktSpans.push_back(gridSpan(track, grid));
    std::vector<GridSpan> visSpans;
    visSpans.reserve(vis.size());
    for (const TTrackArray& track : vis)
        visSpans.push_back(gridSpan(track, grid));
    // Only where a checkpoint vehicle and a visitor both have tracks can they meet.
    const Stretches stretches = intersectionOf(unionOf(ktSpans), unionOf(visSpans));

    // The positions of a block take 24 bytes per track and grid time: some 12 MiB at most, up
    // to a thousand grid times, so that fresh memory (slow to touch the first time) stays
    // little beside the points.
    constexpr int64_t kBlockEntries = int64_t(1) << 19;
    const int64_t blockLength =
        std::clamp<int64_t>(kBlockEntries / int64_t(kt.size() + vis.size()), 16, 1024);
    BlockPositions checkpoints(kt, ktSpans, grid, nullptr);
    BlockPositions visitors(vis, visSpans, grid, &cells);
    CellIndex byCell;

    // Meetings open, by checkpoint track: a checkpoint vehicle is seldom near many visitors.
    struct Open
    {
        uint32_t visitor;
        int start;
        int last; // the pair's last compared grid index
    };
    std::vector<std::vector<Open>> open(kt.size());
    std::vector<uint32_t> closedNow; // visitors whose meeting with the checkpoint closed now
    const auto isOpen = [](const std::vector<Open>& meetings, uint32_t v) {
        return std::any_of(meetings.begin(), meetings.end(),
                           [v](const Open& o) { return o.visitor == v; });
    };
    const int stride = std::max(1, grid.count / 200);
    int64_t nextReport = 0;

    for (const GridSpan& stretch : stretches) {
        for (int64_t begin = stretch.first; begin <= stretch.last; begin += blockLength) {
            const int64_t end = std::min(int64_t(stretch.last) + 1, begin + blockLength);
            checkpoints.fill(begin, end);
            visitors.fill(begin, end);
            byCell.prepare(visitors.columns());
            for (int64_t i = begin; i < end; ++i) {
                if (reached && i >= nextReport) {
                    reached(int(i));
                    nextReport = (i / stride + 1) * stride;
                }
                const Located* visAt = visitors.at(i);
                byCell.build(visAt, visitors.columns());
                const Located* ktAt = checkpoints.at(i);
                for (std::size_t kc = 0; kc < checkpoints.columns(); ++kc) {
                    const Position& a = ktAt[kc].at;
                    if (std::isnan(a.lat))
                        continue; // outside its span: no meeting open either
                    const uint32_t k = checkpoints.track(kc);
                    std::vector<Open>& meetings = open[k];

                    // Meetings already open hold or close.
                    closedNow.clear();
                    for (std::size_t m = 0; m < meetings.size();) {
                        const Open o = meetings[m];
                        const Position& b = visAt[visitors.column(o.visitor)].at;
                        if (distanceBetween(a, b) < holdRadius) {
                            ++m;
                            continue;
                        }
                        found.push_back({k, o.visitor, o.start, int(i)});
                        closedNow.push_back(o.visitor);
                        meetings[m] = meetings.back();
                        meetings.pop_back();
                    }

                    // Others open when near enough: only visitors in the cells around can be.
                    cells.forEachNear(
                        a.lat, wrapLongitude(a.lon), [&](uint64_t cell, double cosMean) {
                            for (int32_t c = byCell.first(cell); c >= 0; c = byCell.next(c)) {
                                if (visAt[c].cell != cell)
                                    continue;
                                // A bound from below without the cosine sorts out most of the
                                // visitors around: with a metre to spare, as the distance is
                                // rounded.
                                const Position& b = visAt[c].at;
                                const double x = wrapLongitude(b.lon - a.lon) * cosMean;
                                const double y = b.lat - a.lat;
                                if ((x * x + y * y) * kMetresPerDegree * kMetresPerDegree >
                                    farEnough)
                                    continue;
                                if (!(distanceBetween(a, b) < entryRadius))
                                    continue;
                                const uint32_t v = visitors.track(std::size_t(c));
                                if (isOpen(meetings, v) ||
                                    std::find(closedNow.begin(), closedNow.end(), v) !=
                                        closedNow.end())
                                    continue;
                                meetings.push_back(
                                    {v, int(i), std::min(ktSpans[k].last, visSpans[v].last)});
                            }
                        });

                    // A meeting still open when its pair's grid runs out ends there.
                    for (std::size_t m = 0; m < meetings.size();) {
                        if (meetings[m].last != i) {
                            ++m;
                            continue;
                        }
                        found.push_back({k, meetings[m].visitor, meetings[m].start, int(i)});
                        meetings[m] = meetings.back();
                        meetings.pop_back();
                    }
                }
            }
        }
    }
    if (reached)
        reached(grid.count);
    return found;
}

namespace {

// What the hand-out of found meetings needs, worked out ahead of it: the distance at each
// meeting's last grid index and, when rows take them, the places.
struct PreparedMeetings
{
    std::vector<double> lastDistances;
    std::vector<MeetingPlace> places; // empty without places
};

double distanceAtIndex(const TTrackArray& kt, Cursor& ktCursor, const TTrackArray& vis,
                       Cursor& visCursor, const TimeGrid& grid, int64_t i)
{
    const double K = grid.at(i);
    return distanceBetween(positionAt(kt, ktCursor.seek(K), K),
                           positionAt(vis, visCursor.seek(K), K));
}

// The meetings' preparations, spread over `threads` threads.
PreparedMeetings prepareMeetings(const std::vector<TTrackArray>& kt,
                                 const std::vector<TTrackArray>& vis, const TimeGrid& grid,
                                 const std::vector<FoundMeeting>& meetings, bool withPlaces,
                                 bool keepPaths, int threads)
{
    PreparedMeetings prepared;
    prepared.lastDistances.resize(meetings.size());
    if (withPlaces)
        prepared.places.resize(meetings.size());
    const auto prepare = [&](std::size_t from, std::size_t to) {
        for (std::size_t m = from; m < to; ++m) {
            const FoundMeeting& meeting = meetings[m];
            const TTrackArray& a = kt[meeting.checkpoint];
            const TTrackArray& b = vis[meeting.visitor];
            if (withPlaces) {
                // The place holds both positions at the last grid index.
                MeetingPlace& place = prepared.places[m];
                place =
                    placeOf(a, b, grid, meeting.first, meeting.last, Search::Forward, keepPaths);
                prepared.lastDistances[m] =
                    distanceBetween({place.checkpointEnd.lat, place.checkpointEnd.lon},
                                    {place.visitorEnd.lat, place.visitorEnd.lon});
                continue;
            }
            Cursor ktCursor(a, grid.at(meeting.last));
            Cursor visCursor(b, grid.at(meeting.last));
            prepared.lastDistances[m] =
                distanceAtIndex(a, ktCursor, b, visCursor, grid, meeting.last);
        }
    };
    // A failure (out of memory) of any part is thrown once every part has stopped.
    const std::size_t parts = std::size_t(std::max(1, threads));
    std::vector<std::exception_ptr> failures(parts);
    const auto preparePart = [&](std::size_t part) {
        try {
            prepare(meetings.size() * part / parts, meetings.size() * (part + 1) / parts);
        } catch (...) {
            failures[part] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t part = 1; part < parts; ++part)
        helpers.emplace_back(preparePart, part);
    preparePart(0);
    for (std::thread& helper : helpers)
        helper.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    return prepared;
}

} // namespace

void handOutMeetings(const std::vector<TTrackArray>& kt, const std::vector<TTrackArray>& vis,
                     const TimeGrid& grid, const RunParameters& params,
                     const ProximityCallbacks& callbacks, std::vector<FoundMeeting>& meetings,
                     int threads)
{
    std::sort(meetings.begin(), meetings.end(), [](const FoundMeeting& a, const FoundMeeting& b) {
        return std::tie(a.checkpoint, a.visitor, a.first) <
               std::tie(b.checkpoint, b.visitor, b.first);
    });
    const PreparedMeetings prepared =
        prepareMeetings(kt, vis, grid, meetings, callbacks.addRow && callbacks.keepPlaces,
                        callbacks.keepPaths, threads);
    std::vector<GridSpan> ktSpans;
    for (const TTrackArray& track : kt)
        ktSpans.push_back(gridSpan(track, grid));
    std::vector<GridSpan> visSpans;
    for (const TTrackArray& track : vis)
        visSpans.push_back(gridSpan(track, grid));

    const int total = int(kt.size() * vis.size());
    auto next = meetings.begin();
    int pairNumber = 1;
    for (std::size_t k = 0; k < kt.size(); ++k) {
        for (std::size_t v = 0; v < vis.size(); ++v) {
            throwIfStopped(callbacks.stop);
            if (callbacks.pairStarted)
                callbacks.pairStarted(kt[k], vis[v], pairNumber, total);
            ++pairNumber;
            PairState state(kt[k], vis[v], grid, params, callbacks);
            state.setSearch(Search::Forward);
            const int64_t pairLast = std::min(ktSpans[k].last, visSpans[v].last);
            bool comparedOn = false; // the rest of the pair was compared here
            for (; next != meetings.end() && next->checkpoint == k && next->visitor == v; ++next) {
                if (comparedOn)
                    continue;
                const std::size_t m = std::size_t(next - meetings.begin());
                state.reopen(next->first);
                if (!prepared.places.empty())
                    state.offerPlace(&prepared.places[m], next->first, next->last);
                int64_t i = next->last;
                state.apply(i, prepared.lastDistances[m]);
                // Still open before the pair's end: addRow refused the row, and the meeting
                // goes on as compareTracks would take it on, grid time after grid time.
                if (state.isOpen() && i < pairLast) {
                    comparedOn = true;
                    Cursor ktCursor(kt[k], grid.at(i + 1));
                    Cursor visCursor(vis[v], grid.at(i + 1));
                    for (++i; i <= pairLast; ++i)
                        state.apply(i,
                                    distanceAtIndex(kt[k], ktCursor, vis[v], visCursor, grid, i));
                }
                state.finish(pairLast);
                state.offerPlace(nullptr, 0, 0);
            }
            if (callbacks.gridProgress)
                callbacks.gridProgress(grid.count);
        }
    }
}

void compareTracksByCells(const std::vector<TTrackArray>& kt, const std::vector<TTrackArray>& vis,
                          const TimeGrid& grid, const RunParameters& params,
                          const ProximityCallbacks& callbacks)
{
    if (!cellsCanCompare(kt, vis, grid)) {
        compareTracks(kt, vis, grid, params, callbacks);
        return;
    }
    std::vector<FoundMeeting> meetings =
        findMeetingsByCells(kt, vis, grid, params, [&callbacks](int i) {
            throwIfStopped(callbacks.stop);
            if (callbacks.gridProgress)
                callbacks.gridProgress(i);
        });
    handOutMeetings(kt, vis, grid, params, callbacks, meetings);
}
