// The proximity comparison: the distance, the grid, the fast pass over a pair with its
// skipping of stretches that cannot change a meeting, the plain reference pass, the
// comparison by cells for many pairs, and the places of the meetings found. Longer than our
// usual file because all passes must make the same calls in the same order, which is easiest
// to keep true side by side.
#include "proximity.h"

#include "apperror.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <tuple>
#include <unordered_map>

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
            if (m_callbacks.addRow)
                m_callbacks.addRow(
                    m_kt, m_vis, m_grid.at(start), m_grid.at(end),
                    placeOf(m_kt, m_vis, m_grid, start, end, m_search, m_callbacks.keepPaths));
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

// Last point not later than K, moving forward from where it was for the previous K.
class Cursor
{
public:
    explicit Cursor(const TTrackArray& track) : m_track(track), m_n(track.pointCount()) {}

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
    Cursor ktCursor(kt);
    Cursor visCursor(vis);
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
        return search == Search::Forward ? std::max(0, firstLater(track, 0, place.startDay) - 1)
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
    explicit CellLayout(double reach) : m_reach(reach)
    {
        // At most about a million rows: the row tables stay small for the tiniest radius.
        const double rows = std::floor(180.0 / (reach / kMetresPerDegree));
        m_rows = int(std::clamp(rows, 1.0, double(1 << 20)));
        m_height = 180.0 / m_rows;
        m_cosFar.resize(std::size_t(m_rows));
        m_columns.resize(std::size_t(m_rows));
        for (int r = 0; r < m_rows; ++r) {
            const double low = -90.0 + r * m_height;
            const double far = std::min(90.0, std::max(std::abs(low), std::abs(low + m_height)));
            // Lowered a little for the rounding of the row's edges and of the cosine.
            const double c = std::cos(far * kRadiansPerDegree) - 1e-12;
            m_cosFar[std::size_t(r)] = c > 1e-9 ? c : 0.0;
            const double width = c > 1e-9 ? reach / (kMetresPerDegree * c) : 360.0;
            m_columns[std::size_t(r)] =
                width >= 180.0 ? 1 : int(std::min(std::floor(360.0 / width), double(1 << 24)));
        }
    }

    int row(double lat) const
    {
        const double r = std::floor((lat + 90.0) / m_height);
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
        for (int r = std::max(0, r0 - 1); r <= std::min(m_rows - 1, r0 + 1); ++r) {
            const int n = m_columns[std::size_t(r)];
            // Both latitudes lie in rows r0 and r, and so does their mean: its cosine is at
            // least the smaller of the two rows' far cosines.
            const double c = std::min(m_cosFar[std::size_t(r0)], m_cosFar[std::size_t(r)]);
            const double reachLon =
                c > 0.0 ? m_reach / (kMetresPerDegree * c) * (1.0 + 1e-9) : 360.0;
            const double width = 360.0 / n;
            const double from = std::floor((lon - reachLon + 180.0) / width);
            const double to = std::floor((lon + reachLon + 180.0) / width);
            if (reachLon >= 180.0 || to - from + 1.0 >= n) {
                for (int c2 = 0; c2 < n; ++c2)
                    visit(key(r, c2), c);
                continue;
            }
            // Across longitude 180 the columns go on from the other end.
            for (int64_t c2 = int64_t(from); c2 <= int64_t(to); ++c2)
                visit(key(r, int(((c2 % n) + n) % n)), c);
        }
    }

private:
    int column(int r, double lon) const
    {
        const int n = m_columns[std::size_t(r)];
        const double c = std::floor((lon + 180.0) / (360.0 / n));
        return int(std::clamp(c, 0.0, double(n - 1)));
    }
    static uint64_t key(int r, int c) { return (uint64_t(uint32_t(r)) << 32) | uint32_t(c); }

    double m_reach;
    int m_rows = 1;
    double m_height = 180.0;
    std::vector<double> m_cosFar;
    std::vector<int> m_columns;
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

// Where each track of a list is at the current grid time, and which tracks are compared
// there: a track joins at the first grid index of its span and leaves after the last.
class Positions
{
public:
    Positions(std::span<const TTrackArray> tracks, const TimeGrid& grid) : m_tracks(tracks)
    {
        m_cursors.reserve(tracks.size());
        m_spans.reserve(tracks.size());
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            m_cursors.emplace_back(tracks[t]);
            m_spans.push_back(gridSpan(tracks[t], grid));
            if (m_spans[t].first <= m_spans[t].last) {
                m_changes.push_back({m_spans[t].first, t, true});
                m_changes.push_back({int64_t(m_spans[t].last) + 1, t, false});
            }
        }
        std::sort(m_changes.begin(), m_changes.end(),
                  [](const Change& a, const Change& b) { return a.index < b.index; });
        m_at.resize(tracks.size());
        m_slot.resize(tracks.size());
    }

    // The next grid index from i on at which a track joins or leaves; past every span when
    // none does.
    int64_t nextChange() const
    {
        return m_nextChange < m_changes.size() ? m_changes[m_nextChange].index : INT64_MAX;
    }

    // Moves every track compared at grid index i, an index not before the last one, to
    // grid time K.
    void moveTo(int i, double K)
    {
        // Passing over a whole span, a track joins and leaves at once.
        for (; m_nextChange < m_changes.size() && m_changes[m_nextChange].index <= i;
             ++m_nextChange) {
            const std::size_t t = m_changes[m_nextChange].track;
            if (m_changes[m_nextChange].joins) {
                m_slot[t] = m_active.size();
                m_active.push_back(t);
            } else {
                const std::size_t slot = m_slot[t];
                m_active[slot] = m_active.back();
                m_slot[m_active[slot]] = slot;
                m_active.pop_back();
            }
        }
        for (const std::size_t t : m_active)
            m_at[t] = positionAt(m_tracks[t], m_cursors[t].seek(K), K);
    }

    // The tracks compared at the grid index of the last move, in no particular order.
    const std::vector<std::size_t>& active() const { return m_active; }
    const GridSpan& span(std::size_t t) const { return m_spans[t]; }
    const Position& at(std::size_t t) const { return m_at[t]; }

private:
    std::span<const TTrackArray> m_tracks;
    std::vector<Cursor> m_cursors;
    std::vector<GridSpan> m_spans;
    std::vector<Position> m_at;
    struct Change
    {
        int64_t index;
        std::size_t track;
        bool joins;
    };
    std::vector<Change> m_changes; // by grid index
    std::size_t m_nextChange = 0;
    std::vector<std::size_t> m_active;
    std::vector<std::size_t> m_slot; // of each active track in m_active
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

bool cellsCanCompare(const std::vector<TTrackArray>& kt, const std::vector<TTrackArray>& vis,
                     const TimeGrid& grid)
{
    if (grid.stepSeconds <= 0 || kt.size() > UINT32_MAX || vis.size() > UINT32_MAX)
        return false;
    for (const auto* tracks : {&kt, &vis}) {
        for (const TTrackArray& track : *tracks) {
            if (!isOrderedAndFinite(track))
                return false;
            for (int i = 0; i < track.pointCount(); ++i)
                if (!(std::abs(track.lat(i)) <= 90.0))
                    return false;
        }
    }
    return true;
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
    Positions checkpoints(kt, grid);
    Positions visitors(vis, grid);

    struct Open
    {
        int start;
        int last; // the pair's last compared grid index
    };
    const auto pairKey = [](std::size_t k, std::size_t v) { return (uint64_t(k) << 32) | v; };
    std::unordered_map<uint64_t, Open> open;
    std::vector<uint64_t> closedNow; // pairs whose meeting closed at this time, sorted
    std::vector<std::pair<uint64_t, uint32_t>> occupied; // (cell, visitor), sorted
    const int stride = std::max(1, grid.count / 200);
    int64_t nextReport = 0;

    for (int64_t i = 0; i < grid.count; ++i) {
        if (reached && i >= nextReport) {
            reached(int(i));
            nextReport = (i / stride + 1) * stride;
        }
        const double K = grid.at(i);
        checkpoints.moveTo(int(i), K);
        visitors.moveTo(int(i), K);
        // No pair to compare (and so no meeting open): on to where a track joins or leaves.
        if (checkpoints.active().empty() || visitors.active().empty()) {
            i = std::min(checkpoints.nextChange(), visitors.nextChange()) - 1;
            continue;
        }

        // Meetings already open hold or close.
        closedNow.clear();
        for (auto it = open.begin(); it != open.end();) {
            const std::size_t k = it->first >> 32;
            const std::size_t v = it->first & 0xffffffffu;
            if (distanceBetween(checkpoints.at(k), visitors.at(v)) < holdRadius) {
                ++it;
                continue;
            }
            found.push_back({uint32_t(k), uint32_t(v), it->second.start, int(i)});
            closedNow.push_back(it->first);
            it = open.erase(it);
        }
        std::sort(closedNow.begin(), closedNow.end());

        // Closed pairs open when near enough: only visitors in the cells around can be.
        occupied.clear();
        for (const std::size_t v : visitors.active()) {
            const Position& p = visitors.at(v);
            occupied.emplace_back(cells.cell(p.lat, wrapLongitude(p.lon)), uint32_t(v));
        }
        std::sort(occupied.begin(), occupied.end());
        for (const std::size_t k : checkpoints.active()) {
            const Position& a = checkpoints.at(k);
            cells.forEachNear(a.lat, wrapLongitude(a.lon), [&](uint64_t cell, double cosMean) {
                auto it = std::lower_bound(occupied.begin(), occupied.end(),
                                           std::pair<uint64_t, uint32_t>(cell, 0));
                for (; it != occupied.end() && it->first == cell; ++it) {
                    const std::size_t v = it->second;
                    // A bound from below without the cosine sorts out most of the visitors
                    // around: with a metre to spare, as the distance is rounded.
                    const Position& b = visitors.at(v);
                    const double x = wrapLongitude(b.lon - a.lon) * cosMean;
                    const double y = b.lat - a.lat;
                    if ((x * x + y * y) * kMetresPerDegree * kMetresPerDegree > farEnough)
                        continue;
                    if (!(distanceBetween(a, b) < entryRadius))
                        continue;
                    const uint64_t key = pairKey(k, v);
                    if (open.contains(key) ||
                        std::binary_search(closedNow.begin(), closedNow.end(), key))
                        continue;
                    open.emplace(key, Open{int(i), std::min(checkpoints.span(k).last,
                                                            visitors.span(v).last)});
                }
            });
        }

        // A meeting still open when its pair's grid runs out ends there.
        for (auto it = open.begin(); it != open.end();) {
            if (it->second.last != i) {
                ++it;
                continue;
            }
            found.push_back({uint32_t(it->first >> 32), uint32_t(it->first & 0xffffffffu),
                             it->second.start, int(i)});
            it = open.erase(it);
        }
    }
    if (reached)
        reached(grid.count);
    return found;
}

void handOutMeetings(const std::vector<TTrackArray>& kt, const std::vector<TTrackArray>& vis,
                     const TimeGrid& grid, const RunParameters& params,
                     const ProximityCallbacks& callbacks, std::vector<FoundMeeting>& meetings)
{
    std::sort(meetings.begin(), meetings.end(), [](const FoundMeeting& a, const FoundMeeting& b) {
        return std::tie(a.checkpoint, a.visitor, a.first) <
               std::tie(b.checkpoint, b.visitor, b.first);
    });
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
                Cursor ktCursor(kt[k]);
                Cursor visCursor(vis[v]);
                const auto distance = [&](int64_t i) {
                    const double K = grid.at(i);
                    return distanceBetween(positionAt(kt[k], ktCursor.seek(K), K),
                                           positionAt(vis[v], visCursor.seek(K), K));
                };
                state.reopen(next->first);
                int64_t i = next->last;
                state.apply(i, distance(i));
                // Still open before the pair's end: addRow refused the row, and the meeting
                // goes on as compareTracks would take it on, grid time after grid time.
                if (state.isOpen() && i < pairLast) {
                    comparedOn = true;
                    for (++i; i <= pairLast; ++i)
                        state.apply(i, distance(i));
                }
                state.finish(pairLast);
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
