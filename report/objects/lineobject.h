#pragma once

#include <QColor>

namespace report {

// A line from the rectangle's top-left to its bottom-right corner (a zero width or height
// gives a vertical or horizontal line).
struct LineData
{
    double lineWidthMm = 0.2;
    QColor lineColor = Qt::black; // invalid = not drawn
    bool operator==(const LineData&) const = default;
};

} // namespace report
