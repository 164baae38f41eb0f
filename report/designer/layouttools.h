#pragma once

#include "reporttemplate.h"

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

// Geometry and clipboard rules of the designer's editing tools, in band millimetres, with
// no widgets: aligning and distributing objects, the grid, what a rubber band catches.
namespace report::designer {

enum class AlignEdge { Left, Right, Top, Bottom, HorizontalCentre, VerticalCentre };

// The rectangles moved (never resized) so that the edge or centre of each lines up with
// that of the whole group: left edges on the leftmost one, centres on the centre of the
// group's bounding box. A line keeps its direction.
std::vector<QRectF> alignedRects(const std::vector<QRectF>& rects, AlignEdge edge);
// The rectangles moved along the orientation so that the gaps between neighbours are equal,
// the first and the last of them staying where they are. Fewer than three are left alone.
std::vector<QRectF> distributedRects(const std::vector<QRectF>& rects, Qt::Orientation orientation);

// The nearest multiple of the grid step; a step of zero or less leaves the value.
double snapToGrid(double valueMm, double gridMm);
QPointF snapToGrid(QPointF pointMm, double gridMm);

// Whether the object, at rectMm in the area's coordinates, has any point inside the area
// (edges included): a line by its own stroke, anything else by its rectangle.
bool touches(const QRectF& areaMm, const ReportObject& object, const QRectF& rectMm);

// Objects on the clipboard: a small template holding them in one band, so that a paste
// reads them back exactly and a text editor shows the template's own XML.
inline constexpr char kObjectsMimeType[] = "application/x-mobilekt-report-objects";
QByteArray objectsToXml(const std::vector<ReportObject>& objects);
// The objects of a template text; nothing for anything else (foreign text, broken XML).
std::optional<std::vector<ReportObject>> objectsFromXml(const QByteArray& xml);

} // namespace report::designer
