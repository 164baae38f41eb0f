/*
 * Merges map symbols that stand too close, looks for free room for their labels, and shortens the
 * numbers and names of a cluster into one text. Clustering and label placement both sort their
 * shapes into a square grid, so that a symbol or label is compared with what lies near it instead
 * of with the whole map. The functions keep nothing between calls: the caller turns clusters into
 * label requests and obstacles itself.
 */
#include "mapsymbols.h"

#include <QLineF>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace report::map {

namespace {

// Cells of a square grid by their column and row.
std::int64_t cellKey(std::int64_t column, std::int64_t row)
{
    // The row is cut to its low 32 bits because the sign bits of a negative row would otherwise
    // flip the column's half. Cells whose columns or rows differ by a multiple of 2^32 would share
    // a key; that only adds candidates, since both users of the key then compare the real shapes.
    return (column << 32) ^ (row & 0xffffffff);
}

// Rectangles found by the grid cells they cover, so that a dense map checks each label
// against its neighbours only.
class RectIndex
{
public:
    // The cell size is a divisor and must be positive; placeLabels passes at least 5.
    explicit RectIndex(double cellMm) : m_cell(cellMm) {}

    void insert(const QRectF& rect)
    {
        const std::size_t index = m_rects.size();
        m_rects.push_back(rect);
        // The visitor returns false so that forCells goes on to the last cell. A rectangle is
        // listed in each cell it covers and can therefore be found from whichever of them a query
        // touches.
        forCells(rect, [&](std::int64_t key) {
            m_cells[key].push_back(index);
            return false;
        });
    }

    bool intersectsAny(const QRectF& rect) const
    {
        // Rectangles that only touch do not count.
        const QRectF inner = rect.adjusted(1e-6, 1e-6, -1e-6, -1e-6);
        // A rectangle listed in several of these cells may be tested more than once, which does
        // not change a yes or no answer.
        return forCells(rect, [&](std::int64_t key) {
            const auto found = m_cells.find(key);
            if (found == m_cells.end())
                return false;
            return std::any_of(found->second.begin(), found->second.end(),
                               [&](std::size_t i) { return m_rects[i].intersects(inner); });
        });
    }

private:
    // Calls visit(key) for each cell under rect until it returns true; returns whether it did.
    template <typename Visit> bool forCells(const QRectF& rect, const Visit& visit) const
    {
        // Rounds down, not towards zero: with 5 mm cells, -1 falls in cell -1 and 1 in cell 0,
        // where a plain cast would put both in cell 0.
        const auto first = [&](double v) { return std::int64_t(std::floor(v / m_cell)); };
        const std::int64_t left = first(rect.left());
        const std::int64_t right = first(rect.right());
        const std::int64_t top = first(rect.top());
        const std::int64_t bottom = first(rect.bottom());
        for (std::int64_t row = top; row <= bottom; ++row)
            for (std::int64_t column = left; column <= right; ++column)
                if (visit(cellKey(column, row)))
                    return true;
        return false;
    }

    double m_cell;
    // Rectangles are only appended, so the indexes kept in m_cells stay right when this vector
    // reallocates.
    std::vector<QRectF> m_rects;
    std::unordered_map<std::int64_t, std::vector<std::size_t>> m_cells;
};

// Gap between a symbol and its label.
constexpr double kLabelGapMm = 0.3;

} // namespace

std::vector<Cluster> clusterPlaces(const std::vector<QPointF>& positionsMm,
                                   const std::function<double(const std::vector<int>&)>& radiusMm,
                                   double gapMm)
{
    struct Group
    {
        // The sum is kept instead of the mean so that each place weighs the same after repeated
        // merges. Places at x 0 and 2 have the sum 2; taking in one at 7 gives 9 / 3 = 3, while
        // averaging the means 1 and 7 would give 4.
        QPointF sum;
        std::vector<int> members;
        QPointF centre() const { return sum / double(members.size()); }
    };
    std::vector<Group> groups;
    groups.reserve(positionsMm.size());
    for (std::size_t i = 0; i < positionsMm.size(); ++i)
        groups.push_back({positionsMm[i], {int(i)}});

    // Each pass merges every symbol that a symbol before it overlaps into that one; merged
    // symbols grow and move, so passes go on until one merges nothing. Each merge lowers the
    // count, so this ends.
    for (bool merged = true; merged && groups.size() > 1;) {
        merged = false;
        // Radii and centres are measured once and stay fixed for the whole pass. A symbol that
        // takes in others is compared at its new size and place in the next pass.
        std::vector<double> radii(groups.size());
        std::vector<QPointF> centres(groups.size());
        double largest = 0;
        for (std::size_t i = 0; i < groups.size(); ++i) {
            radii[i] = radiusMm(groups[i].members);
            centres[i] = groups[i].centre();
            largest = std::max(largest, radii[i]);
        }
        // Two symbols that may overlap lie in the same or neighbouring cells.
        const double cell = std::max(2 * largest + gapMm, 1e-3);
        // With a largest radius of 2 and a gap of 1 a cell is 5 wide; centres that must merge are
        // less than 5 apart, so they are at most one column and one row away. The lower bound on
        // the cell size prevents a division by zero when radii and gap are all zero.
        std::unordered_map<std::int64_t, std::vector<std::size_t>> cells;
        const auto cellOf = [&](const QPointF& p) {
            return std::pair{std::int64_t(std::floor(p.x() / cell)),
                             std::int64_t(std::floor(p.y() / cell))};
        };
        for (std::size_t i = 0; i < groups.size(); ++i) {
            const auto [column, row] = cellOf(centres[i]);
            cells[cellKey(column, row)].push_back(i);
        }
        std::vector<bool> absorbed(groups.size(), false);
        for (std::size_t i = 0; i < groups.size(); ++i) {
            if (absorbed[i])
                continue;
            const auto [column, row] = cellOf(centres[i]);
            std::vector<std::size_t> taken;
            for (std::int64_t dy = -1; dy <= 1; ++dy)
                for (std::int64_t dx = -1; dx <= 1; ++dx) {
                    const auto found = cells.find(cellKey(column + dx, row + dy));
                    if (found == cells.end())
                        continue;
                    // Taking only j > i looks at each pair once and lets the earlier group absorb
                    // the later one. Absorbed groups are still listed in the cells, hence the
                    // second test. Symbols exactly gapMm apart stay separate.
                    for (std::size_t j : found->second)
                        if (j > i && !absorbed[j] &&
                            QLineF(centres[i], centres[j]).length() < radii[i] + radii[j] + gapMm)
                            taken.push_back(j);
                }
            // Merging by index keeps the order of the floating-point additions independent of the
            // order in which the cells were searched.
            std::sort(taken.begin(), taken.end());
            for (std::size_t j : taken) {
                absorbed[j] = true;
                groups[i].sum += groups[j].sum;
                groups[i].members.insert(groups[i].members.end(), groups[j].members.begin(),
                                         groups[j].members.end());
                merged = true;
            }
        }
        if (!merged)
            break;
        std::vector<Group> kept;
        kept.reserve(groups.size());
        for (std::size_t i = 0; i < groups.size(); ++i)
            if (!absorbed[i]) {
                // Restores the ascending order that Cluster promises, and with it that front() is
                // the smallest member.
                std::sort(groups[i].members.begin(), groups[i].members.end());
                kept.push_back(std::move(groups[i]));
            }
        groups = std::move(kept);
    }

    std::vector<Cluster> clusters;
    clusters.reserve(groups.size());
    for (const Group& group : groups)
        clusters.push_back({group.centre(), group.members});
    // A group starts with one place and never loses any, so front() exists; each place belongs to
    // one cluster, so no two compare equal.
    std::sort(clusters.begin(), clusters.end(), [](const Cluster& a, const Cluster& b) {
        return a.members.front() < b.members.front();
    });
    return clusters;
}

std::vector<std::optional<QRectF>> placeLabels(const std::vector<LabelRequest>& requests,
                                               const QRectF& area,
                                               const std::vector<QRectF>& obstacles)
{
    // With cells at least twice as high as the tallest label, a label reaches into two rows at
    // most. The 5 mm start keeps the size positive when labels have no height or there are none.
    double cell = 5.0;
    for (const LabelRequest& request : requests)
        cell = std::max(cell, request.sizeMm.height() * 2);
    // Obstacles go in first, so that every label has to avoid them. Symbols are not added here: a
    // label keeps clear of other symbols only where the caller lists them as obstacles.
    RectIndex taken(cell);
    for (const QRectF& obstacle : obstacles)
        taken.insert(obstacle);

    // The tiny margin lets a label that ends exactly on the edge of the area pass despite
    // rounding.
    const QRectF inside = area.adjusted(-1e-6, -1e-6, 1e-6, 1e-6);
    std::vector<std::optional<QRectF>> placed;
    placed.reserve(requests.size());
    // Labels are placed greedily: one that has its place is never moved for a later one, so the
    // order of requests is their priority. The answer keeps one entry per request, at the same
    // index.
    for (const LabelRequest& request : requests) {
        const QRectF s = request.symbolMm;
        const double w = request.sizeMm.width();
        const double h = request.sizeMm.height();
        const double g = kLabelGapMm;
        const double right = s.right() + g;
        const double left = s.left() - g - w;
        // No candidate overlaps its own symbol, so that symbol may be among the obstacles. For a
        // symbol from 10 to 14 both ways and a label 8 wide and 3 high, the first corner is (14.3,
        // 10.5) and the fourth (1.7, 10.5).
        const QPointF corners[] = {
            {right, s.center().y() - h / 2},
            {right, s.top() - h},
            {right, s.bottom()},
            {left, s.center().y() - h / 2},
            {left, s.top() - h},
            {left, s.bottom()},
            {s.center().x() - w / 2, s.top() - g - h},
            {s.center().x() - w / 2, s.bottom() + g},
        };
        std::optional<QRectF> chosen;
        for (const QPointF& corner : corners) {
            const QRectF rect(corner, QSizeF(w, h));
            if (!inside.contains(rect) || taken.intersectsAny(rect))
                continue;
            chosen = rect;
            taken.insert(rect);
            break;
        }
        placed.push_back(chosen);
    }
    return placed;
}

QString numberRuns(std::vector<int> numbers)
{
    std::sort(numbers.begin(), numbers.end());
    // A repeated number would end a run early, as the next number must be exactly one higher. It
    // also leaves the largest int possible only at the end, where the loop stops before adding 1
    // to it.
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    QStringList parts;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t end = i;
        while (end + 1 < numbers.size() && numbers[end + 1] == numbers[end] + 1)
            ++end;
        // Only three or more numbers become a range. In {1, 2, 3, 5, 7, 8} the run from index 0 to
        // 2 gives "1–3", while 7 and 8 at indexes 4 and 5 are written singly.
        if (end >= i + 2)
            parts << QStringLiteral("%1–%2").arg(numbers[i]).arg(numbers[end]);
        else
            for (std::size_t k = i; k <= end; ++k)
                parts << QString::number(numbers[k]);
        i = end + 1;
    }
    return parts.join(QStringLiteral(", "));
}

QString clusterLabel(const std::vector<int>& numbers, const std::vector<QString>& labels,
                     int maxNumbers, int maxLabels)
{
    // Labels keep the order in which they first appear, and empty ones do not count towards
    // maxLabels.
    QStringList distinct;
    for (const QString& label : labels)
        if (!label.isEmpty() && !distinct.contains(label))
            distinct << label;
    // Repeats are removed before counting, so {4, 4, 5} passes a maxNumbers of 2 and gives "4, 5".
    std::vector<int> unique = numbers;
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());

    const QString numberText =
        !unique.empty() && int(unique.size()) <= maxNumbers ? numberRuns(unique) : QString();
    const QString labelText = !distinct.isEmpty() && distinct.size() <= maxLabels
                                  ? distinct.join(QStringLiteral(", "))
                                  : QString();
    // Either part is dropped whole when it exceeds its limit, never shortened; the colon appears
    // only when both are there.
    if (numberText.isEmpty())
        return labelText;
    if (labelText.isEmpty())
        return numberText;
    return numberText + QStringLiteral(": ") + labelText;
}

} // namespace report::map
