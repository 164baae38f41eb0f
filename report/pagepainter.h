#pragma once

#include "preparedreport.h"

#include <QColor>
#include <QImage>
#include <QPen>
#include <QRectF>
#include <QString>
#include <vector>

class QPainter;

namespace report {

// Paints one prepared page with the painter's origin at the page's top-left corner,
// scaled so that one millimetre is pixelsPerMm device pixels.
void paintPage(QPainter& painter, const PreparedPage& page, double pixelsPerMm);

// Paints one prepared item the way paintPage() does, with the painter's origin where the
// item's rectangle is measured from.
void paintItem(QPainter& painter, const PreparedItem& item, double pixelsPerMm);

// The rectangle that holds all the items' rectangles.
QRectF itemsBounds(const std::vector<const PreparedItem*>& items);

// Charts and maps go into exported documents as pictures of this resolution (150 dpi).
constexpr double kExportPicturePixelsPerMm = 150.0 / 25.4;

// The items painted alone on white, the picture covering boundsMm at pixelsPerMm; null
// without a QGuiApplication to draw text with, or for empty bounds.
QImage paintItemsPicture(const std::vector<const PreparedItem*>& items, const QRectF& boundsMm,
                         double pixelsPerMm);

// For sketches on the designer's canvas, in millimetres (one painter unit per millimetre):
// a short text in a height given in millimetres, drawn the way the engine draws text, and a
// pen one device pixel wide whatever the zoom.
void drawLabel(QPainter* painter, const QRectF& rectMm, const QString& label, double heightMm,
               int flags, const QColor& color = Qt::black);
QPen cosmeticPen(const QColor& color, Qt::PenStyle style = Qt::SolidLine);

} // namespace report
