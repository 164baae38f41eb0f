#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

// Where a map puts its symbols and their labels on paper: places whose symbols would overlap
// merge into one cluster, and labels go around their symbols where they cover nothing else.
// All lengths are millimetres on paper.
namespace report::map {

// One symbol: the places (indexes into the positions given) drawn as one, and its centre.
struct Cluster
{
    QPointF centreMm;
    std::vector<int> members; // ascending
};

// Merges the places whose symbols would come closer than gapMm into clusters until no two
// symbols do; a cluster stands at the mean of its places. radiusMm(members) is the radius of
// the symbol drawn for those members, which may grow with their count. The clusters come in
// the order of their first member.
std::vector<Cluster> clusterPlaces(const std::vector<QPointF>& positionsMm,
                                   const std::function<double(const std::vector<int>&)>& radiusMm,
                                   double gapMm);

// A label to put beside its symbol.
struct LabelRequest
{
    QRectF symbolMm;
    QSizeF sizeMm;
};

// Puts each label, in the order given, at the first of eight places around its symbol (right,
// upper right, lower right, left, upper left, lower left, above, below) that lies inside area
// and covers no obstacle and no label put before it. nullopt for a label with no such place.
std::vector<std::optional<QRectF>> placeLabels(const std::vector<LabelRequest>& requests,
                                               const QRectF& area,
                                               const std::vector<QRectF>& obstacles);

// The numbers as a short text with runs joined: {1, 2, 3, 5, 7, 8} gives "1–3, 5, 7, 8";
// repeated numbers appear once.
QString numberRuns(std::vector<int> numbers);

// The text beside a cluster: the numbers of its places (numberRuns) when there are at most
// maxNumbers of them, and after a colon its places' labels, each once, when there are at most
// maxLabels different ones; empty when neither fits.
QString clusterLabel(const std::vector<int>& numbers, const std::vector<QString>& labels,
                     int maxNumbers, int maxLabels);

} // namespace report::map
