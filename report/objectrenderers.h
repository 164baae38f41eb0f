#pragma once

#include "preparedreport.h"
#include "reporttemplate.h"

#include <QString>
#include <vector>

// Template objects turned into prepared items, one renderer per kind of object. Item
// rectangles are relative to the object's band.
namespace report {

class ReportContext;

// A text, line, rectangle or picture as it prints; `text` is the object's text with its
// expressions already evaluated. The layout and the designer's canvas both draw objects
// through this function. A chart or cross-tab gives only its fill and frame.
PreparedItem preparedItem(const ReportObject& object, const QString& text);

PreparedItem textItem(const QRectF& rectMm, const QString& text, const FontSpec& font,
                      Qt::Alignment alignment);

// A grid number not given out before in this process (see PreparedItem::grid).
int nextGridNumber();

// Horizontal bars over the rows of the context's scope; returns the height used (mm).
double renderChart(const ReportObject& object, ReportContext& context,
                   std::vector<PreparedItem>& items);
// A grid of aggregates over the rows of the context's scope; returns the height used (mm).
double renderCrossTab(const ReportObject& object, ReportContext& context,
                      std::vector<PreparedItem>& items);
// Markers and track pieces of the rows of the context's scope on a map to scale, over the
// installed tile source's background when there is one; returns the height used (mm).
double renderMap(const ReportObject& object, ReportContext& context,
                 std::vector<PreparedItem>& items);

} // namespace report
