// The chart object: bars of an aggregate per category.
#include "aggregate.h"
#include "expression.h"
#include "objectfile.h"
#include "objectkinds.h"
#include "objectrenderers.h"
#include "pagepainter.h"
#include "textmetrics.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace report {

// Stops the build if ChartData no longer maps to the kind that chartKind() registers below.
static_assert(kindOf<ChartData>() == ObjectKind::Chart);

namespace {

ReportObject makeNew(const NewObjectData& data)
{
    ChartData chart;
    // Only the category is preset. The aggregate stays at Count, so valueExpression can start out
    // empty.
    chart.tabulation.categoryExpression = data.categoryExpression;
    return ReportObject(chart);
}

// Horizontal bars, one per category, with the category on the left and the value
// at the end of the bar. Returns the height used.
double render(const ReportObject& object, ReportContext& context, std::vector<PreparedItem>& items,
              std::vector<ObjectCut>&)
{
    const ChartData& data = object.as<ChartData>();
    // Only the row side of the table is used here: rowKeys[i] names a category and rowTotals[i]
    // holds its aggregate, so both are read with one index.
    const AggregateTable table = tabulate(data.tabulation, QString(), context);
    const AggregateFunction function = aggregateFunction(data.tabulation.aggregate);
    const QRectF area = object.rectMm;
    const std::size_t n = std::size_t(table.rowKeys.size());
    const double lineHeight = text::heightMm(QStringLiteral("Ag"), object.font, 1000, false);
    // Rows share the object's height but stay between one and three text lines high. With a 50 mm
    // area and 4 mm lines, 5 categories get 10 mm each, 2 are held to 12 instead of 25, and 20 are
    // raised from 2.5 to 4. The test for n avoids dividing by zero.
    const double rowHeight =
        n == 0 ? area.height()
               : std::max(lineHeight, std::min(area.height() / double(n), 3 * lineHeight));
    // The chart grows past its object when the rows need it: 20 rows of 4 mm take 80 mm in a 50 mm
    // area.
    const double height = std::max(area.height(), rowHeight * double(n));

    std::vector<double> values;
    std::vector<QString> labels;
    double maxValue = 0;
    double labelWidth = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const QVariant v = table.rowTotals[i].result(function);
        // A result that is not a number counts as 0 for the bar, while its label is still
        // formatted from the result itself.
        values.push_back(expr::toNumber(v).value_or(0));
        labels.push_back(expr::formatValue(v, data.displayFormat));
        // Bars are scaled by magnitude, so -30 and 30 get equal lengths and barWidth cannot turn
        // negative.
        maxValue = std::max(maxValue, std::abs(values.back()));
        labelWidth = std::max(labelWidth, text::widthMm(table.rowKeys[int(i)], object.font));
    }
    // Long category names may take at most 40% of the width, 36 mm of 90, so that they do not
    // crowd out the bars.
    labelWidth = std::min(labelWidth, area.width() * 0.4);
    double valueWidth = 0;
    for (const QString& label : labels)
        valueWidth = std::max(valueWidth, text::widthMm(label, object.font));
    const double barLeft = area.left() + labelWidth;
    // Room for the widest value is set aside, so even the longest bar has its label inside the
    // object. With 90 mm, 30 for names and 12 for values, 48 mm remain. Very wide values could
    // make this negative, hence the lower bound of 0.
    const double barSpace = std::max(0.0, area.width() - labelWidth - valueWidth);

    if (object.fill.isValid() || object.frame.any()) {
        PreparedItem frame;
        frame.kind = PreparedItem::Kind::Rect;
        // Uses the grown height, so that the background and frame enclose rows that run past the
        // object's own rectangle.
        frame.rectMm = QRectF(area.left(), area.top(), area.width(), height);
        frame.fill = object.fill;
        frame.frame = object.frame;
        items.push_back(frame);
    }
    const QColor barColor = data.barColor.isValid() && data.barColor != QColor(Qt::black)
                                ? data.barColor
                                : QColor(0x4a, 0x7e, 0xbb);
    for (std::size_t i = 0; i < n; ++i) {
        const double top = area.top() + rowHeight * double(i);
        items.push_back(textItem(QRectF(area.left(), top, labelWidth, rowHeight),
                                 table.rowKeys[int(i)], object.font,
                                 Qt::AlignRight | Qt::AlignVCenter));
        // In the grid a category is one row: its name in column 0 and its value in column 1. The
        // bar between them gets no grid place.
        items.back().gridRow = int(i);
        items.back().gridColumn = 0;
        // The largest magnitude fills barSpace: with 48 mm and a maximum of 100, a value of 25
        // gets 12 mm. When all values are 0 the bars have zero width, which also avoids dividing
        // by zero.
        const double barWidth = maxValue > 0 ? barSpace * std::abs(values[i]) / maxValue : 0;
        PreparedItem bar;
        bar.kind = PreparedItem::Kind::Rect;
        // The bar takes the middle 70% of the row, leaving 15% free above and below, so
        // neighbouring bars do not touch.
        bar.rectMm = QRectF(barLeft, top + rowHeight * 0.15, barWidth, rowHeight * 0.7);
        bar.fill = barColor;
        items.push_back(bar);
        items.push_back(textItem(QRectF(barLeft + barWidth, top, valueWidth, rowHeight), labels[i],
                                 object.font, Qt::AlignLeft | Qt::AlignVCenter));
        items.back().gridRow = int(i);
        items.back().gridColumn = 1;
        // The unformatted result goes along with its format, so a reader of the item need not
        // parse the label.
        items.back().value = table.rowTotals[i].result(function);
        items.back().displayFormat = data.displayFormat;
    }
    PreparedItem axis;
    axis.kind = PreparedItem::Kind::Line;
    // A zero width makes this a vertical line at the bars' left ends. It spans the rows only,
    // which may be less than the object's height, and is left out when there are no categories.
    axis.rectMm = QRectF(barLeft, area.top(), 0, std::max(rowHeight * double(n), 0.0));
    axis.lineWidthMm = 0.2;
    if (n > 0)
        items.push_back(axis);
    return height;
}

// A few bars and the category, for the designer.
void sketch(QPainter& painter, const ReportObject& object, const QRectF& r)
{
    static constexpr double kBars[] = {0.55, 0.8, 0.35, 0.95, 0.6};
    const QRectF plot =
        r.adjusted(r.width() * 0.08, r.height() * 0.18, -r.width() * 0.05, -r.height() * 0.08);
    // Each bar gets an equal slot and fills its middle 60%, with 20% free on either side.
    const double step = plot.width() / std::size(kBars);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x6a, 0x8f, 0xc8));
    for (size_t i = 0; i < std::size(kBars); ++i) {
        const double h = plot.height() * kBars[i];
        painter.drawRect(QRectF(plot.left() + step * (i + 0.2), plot.bottom() - h, step * 0.6, h));
    }
    painter.setPen(cosmeticPen(Qt::darkGray));
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.drawLine(plot.bottomLeft(), plot.topLeft());
    drawLabel(
        &painter, QRectF(r.left(), r.top(), r.width(), std::min(6.0, r.height())),
        QStringLiteral("Диаграмма: %1").arg(object.as<ChartData>().tabulation.categoryExpression),
        2.5, Qt::AlignLeft | Qt::AlignVCenter, Qt::darkGray);
}

void readAttributes(const ElementReader& reader, ReportObject& object)
{
    ChartData& data = object.as<ChartData>();
    data.displayFormat = reader.text(QStringLiteral("format"));
    // The bar color is kept under the attribute name lineColor, and writePen() below must go on
    // writing it under that name for files to read back.
    data.barColor = reader.color(QStringLiteral("lineColor"), data.barColor);
    readTabulation(reader, data.tabulation);
}

void writeAttributes(ElementWriter& writer, const ReportObject& object)
{
    const ChartData& data = object.as<ChartData>();
    if (!data.displayFormat.isEmpty())
        writer.attribute(QStringLiteral("format"), data.displayFormat);
    // A chart has no line width of its own, so a constant is passed. readAttributes() takes only
    // the color back.
    writePen(writer, 0.2, data.barColor, false);
    // The null pointer stands for the column expression, which a chart does not have; the
    // cross-tab passes its own here.
    writeTabulation(writer, data.tabulation, nullptr);
}

QStringList checkedExpressions(const ReportObject& object)
{
    const Tabulation& tabulation = object.as<ChartData>().tabulation;
    return {tabulation.categoryExpression, tabulation.valueExpression};
}

} // namespace

const ObjectKindInfo& chartKind()
{
    // One static table serves all callers, so the returned reference stays valid. The functions
    // above are local to this source and are reached through these pointers.
    static constexpr ObjectKindInfo kind{
        .kind = ObjectKind::Chart,
        .fileTag = "chart",
        .nameStem = "Chart",
        .actionKey = "Chart",
        .title = "Диаграмма",
        .defaultSizeMm = QSizeF(90.0, 50.0),
        .shape = ObjectShape::Box,
        .groups = PanelGroup::Font | PanelGroup::Frame | PanelGroup::ChartData,
        .followsBandBottom = false,
        .exportGrid = PreparedItem::GridKind::Chart,
        .makeNew = makeNew,
        .face = boxItem,
        .render = render,
        .sketch = sketch,
        .readAttributes = readAttributes,
        .readChild = noChild,
        .writeAttributes = writeAttributes,
        .writeChildren = noChildren,
        .checkedExpressions = checkedExpressions,
        .printedText = noText,
    };
    return kind;
}

} // namespace report
