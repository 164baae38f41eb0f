#pragma once

#include "pagepainter.h"
#include "reporttemplate.h"

#include <QRectF>

class QPainter;

// How the designer's canvas paints, in millimetres (one scene unit per millimetre); the
// label and pen helpers are the engine's (pagepainter.h).
namespace report::designer {

// Draws a template object through the engine's page painter, as it prints, at rect
// (the object's rectangle as the canvas shows it now, e.g. while it is dragged).
void paintObject(QPainter* painter, const ReportObject& object, const QRectF& rect);

} // namespace report::designer
