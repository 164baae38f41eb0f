#pragma once

#include <QColor>

namespace report {

// A rectangle: its fill and frame; without frame sides, an outline of this width and colour.
struct RectData
{
    double lineWidthMm = 0.2;
    QColor lineColor = Qt::black; // invalid = no outline
    bool operator==(const RectData&) const = default;
};

} // namespace report
