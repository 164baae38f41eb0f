/*
 * Works out new rectangles for aligned or evenly spaced objects, snaps coordinates to a grid,
 * tests whether an object meets a selection area, and turns objects into template XML and back.
 * The functions keep no state: each takes values and returns a result, and applying it is left to
 * the caller. Rectangles may have a negative width or height, so positions are measured on
 * normalized copies while the original is the one moved. The two XML functions mirror each other:
 * one wraps the objects in a single band, the other gathers the objects of whatever bands it
 * finds.
 */
#include "layouttools.h"

#include "objects/objectkinds.h"
#include "templatefile.h"

#include <QLineF>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace report::designer {

namespace {

// A rectangle's position along the orientation, and its extent.
double start(const QRectF& r, Qt::Orientation o)
{
    return o == Qt::Horizontal ? r.left() : r.top();
}

double extent(const QRectF& r, Qt::Orientation o)
{
    return o == Qt::Horizontal ? r.width() : r.height();
}

QPointF along(double distance, Qt::Orientation o)
{
    return o == Qt::Horizontal ? QPointF(distance, 0) : QPointF(0, distance);
}

} // namespace

std::vector<QRectF> alignedRects(const std::vector<QRectF>& rects, AlignEdge edge)
{
    if (rects.empty())
        return rects;
    // Starting from the first rectangle rather than an empty one keeps the origin out of the
    // bounds.
    QRectF bounds = rects.front().normalized();
    for (const QRectF& r : rects)
        bounds |= r.normalized();
    std::vector<QRectF> result;
    for (const QRectF& original : rects) {
        // Measured normalized, but the original is shifted below, so a negative width or height
        // survives the move. With left edges at 10 and 25, AlignEdge::Left shifts the second by
        // -15 and the first by 0.
        const QRectF r = original.normalized();
        QPointF shift;
        switch (edge) {
        case AlignEdge::Left:
            shift.setX(bounds.left() - r.left());
            break;
        case AlignEdge::Right:
            shift.setX(bounds.right() - r.right());
            break;
        case AlignEdge::Top:
            shift.setY(bounds.top() - r.top());
            break;
        case AlignEdge::Bottom:
            shift.setY(bounds.bottom() - r.bottom());
            break;
        case AlignEdge::HorizontalCentre:
            shift.setX(bounds.center().x() - r.center().x());
            break;
        case AlignEdge::VerticalCentre:
            shift.setY(bounds.center().y() - r.center().y());
            break;
        }
        result.push_back(original.translated(shift));
    }
    return result;
}

std::vector<QRectF> distributedRects(const std::vector<QRectF>& rects, Qt::Orientation orientation)
{
    const int n = int(rects.size());
    if (n < 3)
        return rects;
    // Indices are sorted instead of the rectangles, so that each result goes back to the slot its
    // input came from.
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    // By position, ties by index so that the result does not depend on the sort.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return start(rects[a].normalized(), orientation) <
               start(rects[b].normalized(), orientation);
    });
    const QRectF first = rects[order.front()].normalized();
    const QRectF last = rects[order.back()].normalized();
    double total = 0.0;
    for (const QRectF& r : rects)
        total += extent(r.normalized(), orientation);
    // From the start of the first rectangle to the far end of the one that starts last, even if
    // another one reaches further.
    const double span =
        start(last, orientation) + extent(last, orientation) - start(first, orientation);
    // Negative when the rectangles need more room than the span, which makes neighbours overlap
    // equally. Widths 10, 20 and 10 at 0, 15 and 50 give a span of 60, a total of 40 and a gap of
    // 10, hence positions 0, 20 and 50.
    const double gap = (span - total) / (n - 1);
    std::vector<QRectF> result = rects;
    double position = start(first, orientation);
    for (int i : order) {
        const QRectF r = rects[i].normalized();
        result[i] = rects[i].translated(along(position - start(r, orientation), orientation));
        position += extent(r, orientation) + gap;
    }
    return result;
}

double snapToGrid(double valueMm, double gridMm)
{
    if (gridMm <= 0.0)
        return valueMm;
    // The inner rounding picks the grid line, the outer one trims floating-point residue to two
    // decimals: 7.3 on a 2.5 grid is 2.92 steps, so 3 steps, or 7.5.
    return std::round(std::round(valueMm / gridMm) * gridMm * 100.0) / 100.0;
}

QPointF snapToGrid(QPointF pointMm, double gridMm)
{
    return QPointF(snapToGrid(pointMm.x(), gridMm), snapToGrid(pointMm.y(), gridMm));
}

bool touches(const QRectF& areaMm, const ReportObject& object, const QRectF& rectMm)
{
    const QRectF area = areaMm.normalized();
    const QRectF r = rectMm.normalized();
    // Edges included, so that a line of zero height counts.
    if (r.left() > area.right() || r.right() < area.left() || r.top() > area.bottom() ||
        r.bottom() < area.top())
        return false;
    if (!isSegment(object))
        return true;
    // A slanted line misses the area when all its corners lie on one side of it.
    const QLineF line(rectMm.topLeft(), rectMm.bottomRight());
    // The sign of the cross product tells which side of the endless line through the segment a
    // point is on; 0 means on it.
    const auto side = [&](QPointF p) {
        const QPointF d = line.p2() - line.p1();
        const QPointF e = p - line.p1();
        const double cross = d.x() * e.y() - d.y() * e.x();
        return (cross > 0) - (cross < 0);
    };
    // For a line from (0,0) to (10,10) and an area from (6,1) to (8,3), the products are -50, -70,
    // -30 and -50: all negative, so the line misses although the rectangles overlap.
    const int sides[] = {side(area.topLeft()), side(area.topRight()), side(area.bottomLeft()),
                         side(area.bottomRight())};
    const bool allPositive =
        std::all_of(std::begin(sides), std::end(sides), [](int s) { return s > 0; });
    const bool allNegative =
        std::all_of(std::begin(sides), std::end(sides), [](int s) { return s < 0; });
    return !allPositive && !allNegative;
}

QByteArray objectsToXml(const std::vector<ReportObject>& objects)
{
    ReportTemplate fragment;
    Band band;
    band.kind = BandKind::MasterData;
    band.name = QStringLiteral("Clipboard");
    band.objects = objects;
    // Grows the band to the bottom of its lowest object; normalized, because a line with a
    // negative height has its lowest point at its start.
    for (const ReportObject& object : objects)
        band.heightMm = std::max(band.heightMm, object.rectMm.normalized().bottom());
    fragment.bands.push_back(std::move(band));
    return serializeTemplate(fragment);
}

std::optional<std::vector<ReportObject>> objectsFromXml(const QByteArray& xml)
{
    // Text that cannot be XML is turned away before the parser runs; leading white space is
    // allowed.
    if (!xml.trimmed().startsWith('<'))
        return std::nullopt;
    ReportTemplate templ;
    try {
        templ = parseTemplate(xml, QStringLiteral("clipboard"));
    } catch (const AppError&) {
        return std::nullopt;
    }
    std::vector<ReportObject> objects;
    // Objects keep the rectangles they had in their own bands, so objects of different bands may
    // land on top of each other.
    for (const Band& band : templ.bands)
        objects.insert(objects.end(), band.objects.begin(), band.objects.end());
    // A valid template without objects counts as nothing too, so a returned list is never empty.
    if (objects.empty())
        return std::nullopt;
    return objects;
}

} // namespace report::designer
