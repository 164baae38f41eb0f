#pragma once

#include "preparedreport.h"

class QPainter;

namespace report {

// Paints one prepared page with the painter's origin at the page's top-left corner,
// scaled so that one millimetre is pixelsPerMm device pixels.
void paintPage(QPainter& painter, const PreparedPage& page, double pixelsPerMm);

} // namespace report
