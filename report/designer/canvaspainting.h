#pragma once

#include "reporttemplate.h"

#include <QColor>
#include <QPen>
#include <QRectF>
#include <QString>

class QPainter;

// How the designer's canvas paints, in millimetres (one scene unit per millimetre).
namespace report::designer {

// Draws a short text in a height given in millimetres, the way the engine draws text.
void drawLabel(QPainter* painter, const QRectF& rectMm, const QString& label, double heightMm,
               int flags, const QColor& color = Qt::black);

// A pen one device pixel wide whatever the zoom.
QPen cosmeticPen(const QColor& color, Qt::PenStyle style = Qt::SolidLine);

// Draws a template object through the engine's page painter, as it prints, at rect
// (the object's rectangle as the canvas shows it now, e.g. while it is dragged).
void paintObject(QPainter* painter, const ReportObject& object, const QRectF& rect);

} // namespace report::designer
