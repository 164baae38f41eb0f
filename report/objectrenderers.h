#pragma once

#include "preparedreport.h"
#include "reporttemplate.h"

#include <QString>
#include <vector>

// What the kinds' renderers (objects/) share, and the map's renderer. Item rectangles are
// relative to the object's band.
namespace report {

class ReportContext;
struct ObjectCut;

PreparedItem textItem(const QRectF& rectMm, const QString& text, const FontSpec& font,
                      Qt::Alignment alignment);

// A grid number not given out before in this process (see PreparedItem::grid).
int nextGridNumber();

// Markers and track pieces of the rows of the context's scope on a map to scale, over the
// installed tile source's background when there is one; returns the height used (mm).
double renderMap(const ReportObject& object, ReportContext& context,
                 std::vector<PreparedItem>& items, std::vector<ObjectCut>&);

} // namespace report
