// The cross-tab object: a table of an aggregate by rows and columns, with totals.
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

namespace report {

// Stops the build if CrossTabData no longer maps to the kind that crossTabKind() registers below.
static_assert(kindOf<CrossTabData>() == ObjectKind::CrossTab);

namespace {

ReportObject makeNew(const NewObjectData& data)
{
    CrossTabData crossTab;
    // Both grouping expressions are preset, and the aggregate stays at Count, so a value
    // expression is not needed at first.
    crossTab.tabulation.categoryExpression = data.categoryExpression;
    crossTab.columnExpression = data.columnExpression;
    return ReportObject(crossTab);
}

// A grid of framed cells: a header row, one row per category, a total row and
// a total column. Columns that do not fit the object's width continue in blocks below.
// Across pages it is cut only between rows: a block continued on a new page starts again with
// its header row, and neither a header row nor a total row is left alone if it can be helped.
double render(const ReportObject& object, ReportContext& context, std::vector<PreparedItem>& items,
              std::vector<ObjectCut>& cuts)
{
    // The work goes in three steps: measure the columns over the whole table, split them into
    // blocks, then emit each block's cells from top to bottom. During the last step y is the
    // bottom edge of what has been emitted, and each cut is recorded at the y where it may happen.
    const CrossTabData& data = object.as<CrossTabData>();
    const AggregateTable table = tabulate(data.tabulation, data.columnExpression, context);
    const AggregateFunction function = aggregateFunction(data.tabulation.aggregate);
    const QRectF area = object.rectMm;
    const QString totalCaption = QStringLiteral("Итого");
    FontSpec headerFont = object.font;
    headerFont.bold = true;
    FrameSpec frame = object.frame;
    // An object without any frame side gets all four on its cells, as the table would otherwise
    // have no grid lines.
    if (!frame.any())
        frame.left = frame.top = frame.right = frame.bottom = true;
    const QColor headerFill = object.fill.isValid() ? object.fill : QColor(0xe8, 0xe8, 0xe8);

    const double lineHeight = text::heightMm(QStringLiteral("Ag"), object.font, 1000, false);
    double rowHeaderWidth = text::widthMm(data.caption, headerFont);
    rowHeaderWidth = std::max(rowHeaderWidth, text::widthMm(totalCaption, headerFont));
    for (const QString& key : table.rowKeys)
        rowHeaderWidth = std::max(rowHeaderWidth, text::widthMm(key, object.font));
    // The captions get at most 40% of the width, so that room is left for values. Longer ones
    // wrap, and the row heights below are measured with wrapping at this width.
    rowHeaderWidth = std::min(rowHeaderWidth, area.width() * 0.4);

    auto cellText = [&](const Accumulator* acc) {
        // A null accumulator, for a row and column pair that has none, gives an empty cell instead
        // of a formatted zero.
        return acc ? expr::formatValue(acc->result(function), data.displayFormat) : QString();
    };
    // Column c = -1 is the total column.
    struct Column
    {
        int index;
        QString caption;
        double width;
    };
    std::vector<Column> columns;
    const int columnCount = int(table.columnKeys.size());
    // Runs one step past the last key to add the total column. Without column keys there is no
    // total column either, and the list stays empty.
    for (int c = 0; c <= columnCount; ++c) {
        const bool total = c == columnCount;
        if (total && columnCount == 0)
            break;
        Column column{total ? -1 : c, total ? totalCaption : table.columnKeys[c], 0};
        // A caption can widen its column to 30 mm at most and wraps beyond that, while values
        // widen it without limit. A 45 mm caption over 12 mm values gives 30 mm; a 5 mm caption
        // over 6 mm values gives the minimum of 8 mm set below.
        column.width = std::min(text::widthMm(column.caption, headerFont), 30.0);
        const Accumulator* totalAcc = total ? &table.total : &table.columnTotals[std::size_t(c)];
        column.width = std::max(column.width, text::widthMm(cellText(totalAcc), headerFont));
        for (int r = 0; r < table.rowKeys.size(); ++r) {
            const Accumulator* acc = nullptr;
            if (total) {
                acc = &table.rowTotals[std::size_t(r)];
            } else {
                acc = table.cell(r, c);
            }
            column.width = std::max(column.width, text::widthMm(cellText(acc), object.font));
        }
        column.width = std::max(column.width, 8.0);
        columns.push_back(column);
    }

    // Split the columns into blocks that fit the width.
    std::vector<std::vector<Column>> blocks;
    double used = rowHeaderWidth;
    for (const Column& column : columns) {
        // Each block repeats the row captions, so its width starts from rowHeaderWidth. With 90
        // mm, captions of 20 and columns of 25, two columns reach 70 and a third would reach 95,
        // so it opens a new block. A column too wide for the object still gets placed, alone in
        // its block.
        if (blocks.empty() || (used + column.width > area.width() && !blocks.back().empty())) {
            blocks.emplace_back();
            used = rowHeaderWidth;
        }
        blocks.back().push_back(column);
        used += column.width;
    }
    // With no columns at all, one empty block remains, so that the corner cell and the row
    // captions are still drawn.
    if (blocks.empty())
        blocks.emplace_back();

    // Grid places: the corner and the row captions in column 0, the column captions in row 0.
    const auto gridColumn = [&](const Column& column) {
        // Grid columns count through the whole table, not within a block: with three column keys,
        // indexes 0 to 2 become 1 to 3 and the total column becomes 4. Blocks placed below one
        // another thus describe a single wide grid.
        return 1 + (column.index < 0 ? columnCount : column.index);
    };
    auto cell = [&](double x, double y, double w, double h, const QString& text,
                    const FontSpec& font, Qt::Alignment alignment, const QColor& fill, int gridRow,
                    int gridColumn, const QVariant& value = {}) {
        PreparedItem item = textItem(QRectF(x, y, w, h), text, font, alignment);
        item.wordWrap = true;
        item.frame = frame;
        item.fill = fill;
        item.gridRow = gridRow;
        item.gridColumn = gridColumn;
        item.value = value;
        item.displayFormat = data.displayFormat;
        items.push_back(item);
    };

    double y = area.top();
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (b > 0) {
            // Between blocks the gap is left out when the next block starts a page.
            cuts.push_back({y, y + lineHeight, true, {}, 0});
            // Moves only after the cut is recorded, since the cut spans the gap from the old y to
            // the new one. That cut carries no header because the next block emits its own.
            y += lineHeight;
        }
        const auto& block = blocks[b];
        // Kept as an index, not an iterator, because the cells added next may reallocate items.
        const std::size_t headerFirst = items.size();
        const double headerTop = y;
        // The header row is as high as its tallest wrapped caption, so the widths must be final
        // before this point.
        double headerHeight =
            std::max(lineHeight, text::heightMm(data.caption, headerFont, rowHeaderWidth, true));
        for (const Column& column : block)
            headerHeight = std::max(headerHeight,
                                    text::heightMm(column.caption, headerFont, column.width, true));
        double x = area.left();
        cell(x, y, rowHeaderWidth, headerHeight, data.caption, headerFont,
             Qt::AlignLeft | Qt::AlignVCenter, headerFill, 0, 0);
        x += rowHeaderWidth;
        for (const Column& column : block) {
            cell(x, y, column.width, headerHeight, column.caption, headerFont, Qt::AlignCenter,
                 headerFill, 0, gridColumn(column));
            x += column.width;
        }
        y += headerHeight;
        // A copy of the header cells goes with each cut of this block, to be repeated when the
        // block continues on a new page. It is taken now, while the header is still the last thing
        // in items.
        std::vector<PreparedItem> header(items.begin() + std::ptrdiff_t(headerFirst), items.end());
        for (PreparedItem& item : header)
            item.rectMm.translate(0, -headerTop);
        // Runs one step past the last key for the total row, so a table without rows still gets
        // its header and totals.
        for (int r = 0; r <= table.rowKeys.size(); ++r) {
            const bool totalRow = r == table.rowKeys.size();
            // Above the first row or the total row the cut would leave a row alone.
            cuts.push_back({y, y, r > 0 && !totalRow, header, headerHeight});
            const QString caption = totalRow ? totalCaption : table.rowKeys[r];
            // Only the caption can make a row higher than one line; its font must match the one
            // used to draw it below.
            const double h =
                std::max(lineHeight, text::heightMm(caption, totalRow ? headerFont : object.font,
                                                    rowHeaderWidth, true));
            x = area.left();
            cell(x, y, rowHeaderWidth, h, caption, totalRow ? headerFont : object.font,
                 Qt::AlignLeft | Qt::AlignVCenter, totalRow ? headerFill : QColor(), r + 1, 0);
            x += rowHeaderWidth;
            for (const Column& column : block) {
                const Accumulator* acc = nullptr;
                // Totals come from the table's own accumulators, not from adding up the printed
                // cells, which would be wrong for Min and Max: the Max of 3 and 7 is 7, not 10.
                // The total column's index of -1 must be ruled out before it is used as an array
                // index.
                if (totalRow && column.index < 0) {
                    acc = &table.total;
                } else if (totalRow) {
                    acc = &table.columnTotals[std::size_t(column.index)];
                } else if (column.index < 0) {
                    acc = &table.rowTotals[std::size_t(r)];
                } else {
                    acc = table.cell(r, column.index);
                }
                const bool bold = totalRow || column.index < 0;
                // The cell carries the unformatted result beside its text, and an invalid QVariant
                // where there is no accumulator. Row r goes to grid row r + 1, as row 0 holds the
                // column captions.
                cell(x, y, column.width, h, cellText(acc), bold ? headerFont : object.font,
                     Qt::AlignRight | Qt::AlignVCenter, bold ? headerFill : QColor(), r + 1,
                     gridColumn(column), acc ? acc->result(function) : QVariant());
                x += column.width;
            }
            y += h;
        }
    }
    // The object keeps at least its designed height, and y has already passed the last total row,
    // so the gaps between blocks are counted in.
    return std::max(area.height(), y - area.top());
}

// A few cells with the row and column expressions, for the designer.
void sketch(QPainter& painter, const ReportObject& object, const QRectF& r)
{
    const CrossTabData& data = object.as<CrossTabData>();
    const int columns = 4, rows = 4;
    // Rows are held to 6 mm so that a tall object does not stretch them: at 30 mm a quarter would
    // be 7.5. The label size follows low rows down, to 1.8 for a 3 mm row.
    const double cw = r.width() / columns, rh = std::min(r.height() / rows, 6.0);
    painter.setBrush(Qt::NoBrush);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QRectF cell(r.left() + column * cw, r.top() + row * rh, cw, rh);
            if (row == 0 || column == 0)
                painter.fillRect(cell, QColor(0xee, 0xee, 0xee));
            painter.setPen(cosmeticPen(Qt::gray));
            painter.drawRect(cell);
        }
    }
    drawLabel(&painter, QRectF(r.left(), r.top(), cw, rh), QStringLiteral("Кросс-таблица"),
              std::min(2.2, rh * 0.6), Qt::AlignLeft | Qt::AlignVCenter, Qt::darkGray);
    drawLabel(&painter, QRectF(r.left(), r.top() + rh, cw, rh), data.tabulation.categoryExpression,
              std::min(2.2, rh * 0.6), Qt::AlignLeft | Qt::AlignVCenter, Qt::darkGray);
    drawLabel(&painter, QRectF(r.left() + cw, r.top(), cw * (columns - 1), rh),
              data.columnExpression, std::min(2.2, rh * 0.6), Qt::AlignCenter, Qt::darkGray);
}

void readAttributes(const ElementReader& reader, ReportObject& object)
{
    CrossTabData& data = object.as<CrossTabData>();
    data.displayFormat = reader.text(QStringLiteral("format"));
    readTabulation(reader, data.tabulation);
    // The column expression is read apart from the tabulation, whose type is shared with the chart
    // and has no such field.
    data.columnExpression = reader.expression(QStringLiteral("columns"));
}

bool readChild(const QString& name, ElementReader& reader, ReportObject& object)
{
    // Returning false tells the caller that the element was not taken here.
    if (name != QLatin1String("content"))
        return false;
    object.as<CrossTabData>().caption = reader.expressionText();
    return true;
}

void writeAttributes(ElementWriter& writer, const ReportObject& object)
{
    const CrossTabData& data = object.as<CrossTabData>();
    if (!data.displayFormat.isEmpty())
        writer.attribute(QStringLiteral("format"), data.displayFormat);
    // Passing the column expression lets one function write both kinds; the chart passes a null
    // pointer in its place.
    writeTabulation(writer, data.tabulation, &data.columnExpression);
}

void writeChildren(ElementWriter& writer, const ReportObject& object)
{
    const QString& caption = object.as<CrossTabData>().caption;
    // An empty caption is the field's default, so leaving the element out loses nothing on
    // reading.
    if (!caption.isEmpty())
        writer.textElement(QStringLiteral("content"), caption);
}

QStringList checkedExpressions(const ReportObject& object)
{
    const CrossTabData& data = object.as<CrossTabData>();
    return {data.tabulation.categoryExpression, data.tabulation.valueExpression,
            data.columnExpression};
}

} // namespace

const ObjectKindInfo& crossTabKind()
{
    // The caption is stored as a child element, so this kind has its own readChild and
    // writeChildren where the chart uses noChild and noChildren. A change to one of the pair needs
    // the same change in the other.
    static constexpr ObjectKindInfo kind{
        .kind = ObjectKind::CrossTab,
        .fileTag = "crosstab",
        .nameStem = "Cross",
        .actionKey = "CrossTab",
        .title = "Кросс-таблица",
        .defaultSizeMm = QSizeF(90.0, 30.0),
        .shape = ObjectShape::Box,
        .groups = PanelGroup::Font | PanelGroup::Frame | PanelGroup::ChartData,
        .followsBandBottom = false,
        .exportGrid = PreparedItem::GridKind::CrossTab,
        .makeNew = makeNew,
        .face = boxItem,
        .render = render,
        .sketch = sketch,
        .readAttributes = readAttributes,
        .readChild = readChild,
        .writeAttributes = writeAttributes,
        .writeChildren = writeChildren,
        .checkedExpressions = checkedExpressions,
        .printedText = noText,
    };
    return kind;
}

} // namespace report
