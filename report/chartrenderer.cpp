/*
 * Lays out a bar chart as plain text, rectangle and line items appended to the caller's list. Row
 * totals become numbers for bar lengths and formatted labels, whose measured widths decide how
 * much of the area is left for the bars. Items go in as an optional frame, then category, bar and
 * value for each row, and last the axis. A closing pass marks all of them as one chart grid. The
 * chart may grow taller than its object, so the caller needs the returned height.
 */
#include "objectrenderers.h"

#include "aggregate.h"
#include "expression.h"
#include "textmetrics.h"

#include <algorithm>
#include <cmath>

namespace report {

// Horizontal bars, one per category, with the category on the left and the value
// at the end of the bar. Returns the height used.
double renderChart(const ReportObject& object, ReportContext& context,
                   std::vector<PreparedItem>& items)
{
    const AggregateTable table = tabulate(object, false, context);
    const QString function = aggregateName(object.aggregate);
    const QRectF area = object.rectMm;
    const std::size_t n = std::size_t(table.rowKeys.size());
    const double lineHeight = text::heightMm(QStringLiteral("Ag"), object.font, 1000, false);
    // A row is at least one text line high and, unless that is the whole area of an empty chart,
    // at most three. With 4 mm lines in a 60 mm area, 3 categories get 12 mm each rather than 20,
    // and 30 get 4 mm rather than 2, which stretches the chart to 120 mm.
    const double rowHeight =
        n == 0 ? area.height()
               : std::max(lineHeight, std::min(area.height() / double(n), 3 * lineHeight));
    const double height = std::max(area.height(), rowHeight * double(n));

    std::vector<double> values;
    std::vector<QString> labels;
    double maxValue = 0;
    double labelWidth = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const QVariant v = table.rowTotals[i].result(function);
        // A result that is no number, such as a text minimum, gets a bar of no length but keeps
        // its label.
        values.push_back(expr::toNumber(v).value_or(0));
        labels.push_back(expr::formatValue(v, object.displayFormat));
        // Bars show magnitude: a negative value also runs to the right, and only its label tells
        // the sign.
        maxValue = std::max(maxValue, std::abs(values.back()));
        labelWidth = std::max(labelWidth, text::widthMm(table.rowKeys[int(i)], object.font));
    }
    // Long category names may take at most 40% of the width, so that they do not crowd out the
    // bars.
    labelWidth = std::min(labelWidth, area.width() * 0.4);
    double valueWidth = 0;
    for (const QString& label : labels)
        valueWidth = std::max(valueWidth, text::widthMm(label, object.font));
    const double barLeft = area.left() + labelWidth;
    // In a 100 mm area, 40 mm of names and 15 mm of values leave 45 mm. Wider values could push
    // this below zero, hence the floor.
    const double barSpace = std::max(0.0, area.width() - labelWidth - valueWidth);

    const int grid = nextGridNumber();
    // The list may already hold other objects' items, which the closing pass must not touch.
    const std::size_t firstItem = items.size();
    if (object.fill.isValid() || object.frame.any()) {
        PreparedItem frame;
        frame.kind = PreparedItem::Kind::Rect;
        frame.rectMm = QRectF(area.left(), area.top(), area.width(), height);
        frame.fill = object.fill;
        frame.frame = object.frame;
        items.push_back(frame);
    }
    // Black counts as no colour chosen and gives the default blue.
    const QColor barColor = object.lineColor.isValid() && object.lineColor != QColor(Qt::black)
                                ? object.lineColor
                                : QColor(0x4a, 0x7e, 0xbb);
    for (std::size_t i = 0; i < n; ++i) {
        const double top = area.top() + rowHeight * double(i);
        items.push_back(textItem(QRectF(area.left(), top, labelWidth, rowHeight),
                                 table.rowKeys[int(i)], object.font,
                                 Qt::AlignRight | Qt::AlignVCenter));
        items.back().gridRow = int(i);
        items.back().gridColumn = 0;
        // The largest magnitude fills barSpace: in 45 mm, values 50 and -100 get 22.5 and 45 mm.
        // When all are zero the check avoids dividing by zero.
        const double barWidth = maxValue > 0 ? barSpace * std::abs(values[i]) / maxValue : 0;
        PreparedItem bar;
        bar.kind = PreparedItem::Kind::Rect;
        // 15% of the row stays free above and below, which separates neighbouring bars.
        bar.rectMm = QRectF(barLeft, top + rowHeight * 0.15, barWidth, rowHeight * 0.7);
        bar.fill = barColor;
        items.push_back(bar);
        items.push_back(textItem(QRectF(barLeft + barWidth, top, valueWidth, rowHeight), labels[i],
                                 object.font, Qt::AlignLeft | Qt::AlignVCenter));
        items.back().gridRow = int(i);
        items.back().gridColumn = 1;
        // The unformatted value travels with its format beside the label text.
        items.back().value = table.rowTotals[i].result(function);
        items.back().displayFormat = object.displayFormat;
    }
    PreparedItem axis;
    axis.kind = PreparedItem::Kind::Line;
    // Zero width makes the line vertical, along the bars' left ends.
    axis.rectMm = QRectF(barLeft, area.top(), 0, std::max(rowHeight * double(n), 0.0));
    axis.lineWidthMm = 0.2;
    if (n > 0)
        items.push_back(axis);
    for (std::size_t i = firstItem; i < items.size(); ++i) {
        items[i].gridKind = PreparedItem::GridKind::Chart;
        items[i].grid = grid;
    }
    return height;
}

} // namespace report
