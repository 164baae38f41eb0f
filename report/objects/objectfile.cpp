/*
 * Spells numbers, colours and pens as template attributes, so that the kinds write them alike.
 */
#include "objectfile.h"

namespace report {

QString fileNumber(double value)
{
    // Ten significant digits drop binary noise: 0.1 + 0.2 goes out as 0.3.
    return QString::number(value, 'g', 10);
}

QString fileColor(const QColor& color)
{
    return color.alpha() == 255 ? color.name(QColor::HexRgb) : color.name(QColor::HexArgb);
}

void writePen(ElementWriter& writer, double widthMm, const QColor& color, bool always)
{
    constexpr double kDefaultWidthMm = 0.2;
    if (!always && widthMm == kDefaultWidthMm && color == QColor(Qt::black))
        return;
    writer.attribute(QStringLiteral("lineWidth"), fileNumber(widthMm));
    // An invalid colour needs a word of its own.
    writer.attribute(QStringLiteral("lineColor"),
                     color.isValid() ? fileColor(color) : QStringLiteral("none"));
}

} // namespace report
