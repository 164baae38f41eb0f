#include "reportengine.h"

#include "expression.h"
#include "templatefile.h"
#include "textmetrics.h"

#include <QDate>
#include <QFileInfo>
#include <QHash>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <map>

namespace report {

namespace {

using expr::Node;

// A data band with the group headers standing before it and the footers closing them.
struct Section
{
    const Band* data = nullptr;
    const DataSet* dataSet = nullptr;
    std::vector<const Band*> headers; // outer to inner
    std::vector<const Band*> footers; // footers[i] closes headers[i]; may be null
    std::vector<std::optional<Node>> conditions;
    // groupEnd[level][row]: the row after the group of that level containing row.
    std::vector<std::vector<int>> groupEnd;
    std::vector<std::vector<bool>> groupStart;

    int rowCount() const { return dataSet ? int(dataSet->rows.size()) : 0; }
};

struct RenderedBand
{
    double heightMm = 0;
    std::vector<PreparedItem> items; // y relative to the band's top
};

PreparedItem textItem(const QRectF& rect, const QString& text, const FontSpec& font,
                      Qt::Alignment alignment)
{
    PreparedItem item;
    item.kind = PreparedItem::Kind::Text;
    item.rectMm = rect;
    item.text = text;
    item.font = font;
    item.alignment = alignment;
    return item;
}

QString stripBrackets(QString condition)
{
    condition = condition.trimmed();
    if (condition.startsWith(QLatin1Char('[')) && condition.endsWith(QLatin1Char(']')))
        condition = condition.mid(1, condition.size() - 2);
    return condition;
}

// Accumulates COUNT/SUM/MIN/MAX/AVG over a run of values.
class Accumulator
{
public:
    // COUNT of a band counts rows, COUNT of an expression its non-empty values.
    void countRows() { m_rows = 0; }
    void addRow() { ++m_rows; }

    void add(const QVariant& value)
    {
        if (!value.isValid() || value.isNull())
            return;
        ++m_count;
        const QString text = expr::formatValue(value);
        if (m_count == 1 || text < m_minText)
            m_minText = text;
        if (m_count == 1 || text > m_maxText)
            m_maxText = text;
        const auto number = expr::toNumber(value);
        if (!number) {
            m_allNumeric = false;
            return;
        }
        m_sum += *number;
        m_min = m_hasNumber ? std::min(m_min, *number) : *number;
        m_max = m_hasNumber ? std::max(m_max, *number) : *number;
        m_hasNumber = true;
    }

    QVariant result(const QString& function) const
    {
        if (function == QLatin1String("COUNT"))
            return m_rows >= 0 ? m_rows : m_count;
        if (function == QLatin1String("SUM"))
            return m_sum;
        if (m_count == 0)
            return {};
        if (function == QLatin1String("AVG"))
            return m_sum / m_count;
        if (function == QLatin1String("MIN"))
            return m_allNumeric ? QVariant(m_min) : QVariant(m_minText);
        if (function == QLatin1String("MAX"))
            return m_allNumeric ? QVariant(m_max) : QVariant(m_maxText);
        return {};
    }

private:
    int m_count = 0;
    int m_rows = -1;
    double m_sum = 0;
    double m_min = 0;
    double m_max = 0;
    bool m_hasNumber = false;
    bool m_allNumeric = true;
    QString m_minText;
    QString m_maxText;
};

class Layout : public expr::Context
{
public:
    Layout(const ReportTemplate& templ, const std::vector<const DataSet*>& dataSets,
           const Report::ValueHandler& handler, int totalPages)
        : m_templ(templ), m_dataSets(dataSets), m_handler(handler), m_totalPages(totalPages)
    {
        buildSections();
    }

    PreparedReport run()
    {
        const PageSettings& page = m_templ.page;
        m_pageWidth = page.layoutWidthMm();
        m_pageHeight = page.layoutHeightMm();
        m_footerReserve = 0;
        for (const Band* band : bandsOf(BandKind::PageFooter))
            m_footerReserve += band->heightMm;

        startPage();
        for (Section& section : m_sections)
            runSection(section);
        m_section = m_sections.empty() ? nullptr : &m_sections.front();
        m_row = m_section ? m_section->rowCount() - 1 : -1;
        setWholeScope();
        for (const Band* band : bandsOf(BandKind::ReportSummary))
            emitBand(*band);
        endPage();
        return std::move(m_report);
    }

    // expr::Context
    QVariant field(const QString& dataSetName, const QString& column) const override
    {
        const DataSet* dataSet = findDataSet(dataSetName);
        if (!dataSet)
            return {};
        int columnIndex = dataSet->columns.indexOf(column);
        if (columnIndex < 0) {
            for (int i = 0; i < dataSet->columns.size(); ++i)
                if (dataSet->columns[i].compare(column, Qt::CaseInsensitive) == 0)
                    columnIndex = i;
        }
        if (columnIndex < 0 || dataSet->rows.empty())
            return {};
        int row = 0;
        if (m_section && m_section->dataSet == dataSet && m_row >= 0)
            row = std::min(m_row, int(dataSet->rows.size()) - 1);
        const QVariantList& values = dataSet->rows[std::size_t(row)];
        return columnIndex < values.size() ? values[columnIndex] : QVariant();
    }

    QVariant name(const QString& name) const override
    {
        const QString upper = name.toUpper();
        if (upper == QLatin1String("PAGE#"))
            return m_pageNumber;
        if (upper == QLatin1String("TOTALPAGES#"))
            return m_totalPages;
        if (upper == QLatin1String("LINE#"))
            return m_line;
        if (upper == QLatin1String("ROW#"))
            return m_row + 1;
        if (upper == QLatin1String("DATE"))
            return QDate::currentDate();
        if (upper == QLatin1String("TIME"))
            return QTime::currentTime();
        QVariant value;
        if (m_handler) {
            try {
                m_handler(name, value);
            } catch (...) {
                // A failing handler leaves the value as it was.
            }
        }
        return value;
    }

    QVariant call(const QString& function, const std::vector<Node>& args) const override
    {
        const QString upper = function.toUpper();
        static const QStringList aggregates = {QStringLiteral("COUNT"), QStringLiteral("SUM"),
                                               QStringLiteral("MIN"), QStringLiteral("MAX"),
                                               QStringLiteral("AVG")};
        if (!aggregates.contains(upper))
            return {};
        const Node* valueNode = nullptr;
        const Section* target = nullptr;
        for (const Node& arg : args) {
            const Section* named = arg.kind == Node::Kind::Name ? sectionByBand(arg.name) : nullptr;
            if (named)
                target = named;
            else if (!valueNode)
                valueNode = &arg;
        }
        return aggregate(upper, valueNode, target);
    }

private:
    struct Scope
    {
        const Section* section = nullptr;
        int from = 0;
        int to = 0;
    };

    std::vector<const Band*> bandsOf(BandKind kind) const
    {
        std::vector<const Band*> bands;
        for (const Band& band : m_templ.bands)
            if (band.kind == kind)
                bands.push_back(&band);
        return bands;
    }

    const DataSet* findDataSet(const QString& name) const
    {
        for (const DataSet* dataSet : m_dataSets)
            if (dataSet->userName == name)
                return dataSet;
        for (const DataSet* dataSet : m_dataSets)
            if (dataSet->userName.compare(name, Qt::CaseInsensitive) == 0)
                return dataSet;
        return nullptr;
    }

    const Section* sectionByBand(const QString& bandName) const
    {
        for (const Section& section : m_sections)
            if (section.data->name.compare(bandName, Qt::CaseInsensitive) == 0)
                return &section;
        return nullptr;
    }

    void buildSections()
    {
        std::vector<const Band*> pendingHeaders;
        for (const Band& band : m_templ.bands) {
            switch (band.kind) {
            case BandKind::GroupHeader:
                pendingHeaders.push_back(&band);
                break;
            case BandKind::MasterData: {
                Section section;
                section.data = &band;
                section.dataSet = findDataSet(band.dataSet);
                section.headers = std::move(pendingHeaders);
                pendingHeaders.clear();
                section.footers.assign(section.headers.size(), nullptr);
                m_sections.push_back(std::move(section));
                break;
            }
            case BandKind::GroupFooter:
                // Footers close the innermost group still open.
                if (!m_sections.empty()) {
                    Section& section = m_sections.back();
                    for (std::size_t i = section.footers.size(); i-- > 0;) {
                        if (!section.footers[i]) {
                            section.footers[i] = &band;
                            break;
                        }
                    }
                }
                break;
            default:
                break;
            }
        }
        for (Section& section : m_sections)
            computeGroups(section);
    }

    void computeGroups(Section& section)
    {
        const int rows = section.rowCount();
        const std::size_t levels = section.headers.size();
        section.conditions.resize(levels);
        section.groupStart.assign(levels, std::vector<bool>(std::size_t(rows), false));
        section.groupEnd.assign(levels, std::vector<int>(std::size_t(rows), rows));
        for (std::size_t level = 0; level < levels; ++level) {
            const QString condition = stripBrackets(section.headers[level]->condition);
            if (!condition.isEmpty())
                section.conditions[level] = expr::parse(condition).node;
        }
        m_section = &section;
        std::vector<QString> previous(levels);
        for (int row = 0; row < rows; ++row) {
            m_row = row;
            bool changed = row == 0;
            for (std::size_t level = 0; level < levels; ++level) {
                const auto& condition = section.conditions[level];
                QVariant value;
                if (condition)
                    value = expr::evaluate(*condition, *this);
                const QString key =
                    QString::number(value.typeId()) + QLatin1Char(':') + expr::formatValue(value);
                changed = changed || key != previous[level];
                previous[level] = key;
                section.groupStart[level][std::size_t(row)] = changed;
            }
        }
        for (std::size_t level = 0; level < levels; ++level) {
            int end = rows;
            for (int row = rows - 1; row >= 0; --row) {
                section.groupEnd[level][std::size_t(row)] = end;
                if (section.groupStart[level][std::size_t(row)])
                    end = row;
            }
        }
        m_section = nullptr;
        m_row = -1;
    }

    void setWholeScope()
    {
        const Section* section =
            m_section ? m_section : (m_sections.empty() ? nullptr : &m_sections.front());
        m_scope = {section, 0, section ? section->rowCount() : 0};
    }

    QVariant aggregate(const QString& function, const Node* valueNode, const Section* target) const
    {
        Scope scope = m_scope;
        if (!scope.section && !m_sections.empty())
            scope = {&m_sections.front(), 0, m_sections.front().rowCount()};
        if (target && target != scope.section)
            scope = {target, 0, target->rowCount()};
        Accumulator acc;
        if (!valueNode)
            acc.countRows();
        if (!scope.section)
            return acc.result(function);

        auto* self = const_cast<Layout*>(this);
        const Section* savedSection = m_section;
        const int savedRow = m_row;
        const Scope savedScope = m_scope;
        self->m_section = scope.section;
        self->m_scope = scope;
        for (int row = scope.from; row < scope.to; ++row) {
            self->m_row = row;
            if (valueNode)
                acc.add(expr::evaluate(*valueNode, *this));
            else
                acc.addRow();
        }
        self->m_section = savedSection;
        self->m_row = savedRow;
        self->m_scope = savedScope;
        return acc.result(function);
    }

    const std::vector<expr::Segment>& segments(const QString& text)
    {
        auto it = m_segmentCache.find(text);
        if (it == m_segmentCache.end())
            it = m_segmentCache.insert(text, expr::parseText(text));
        return it.value();
    }

    QString evaluateText(const QString& text, const QString& displayFormat)
    {
        QString result;
        for (const expr::Segment& segment : segments(text)) {
            if (segment.expression)
                result +=
                    expr::formatValue(expr::evaluate(*segment.expression, *this), displayFormat);
            else
                result += segment.literal;
        }
        return result;
    }

    std::optional<Node> parsedExpression(const QString& text)
    {
        const QString stripped = stripBrackets(text);
        if (stripped.isEmpty())
            return std::nullopt;
        return expr::parse(stripped).node;
    }

    // Evaluates `expression` on every row of the scope, calling visit(row value).
    template <typename Visit> void forEachRow(const Visit& visit)
    {
        Scope scope = m_scope;
        if (!scope.section && !m_sections.empty())
            scope = {&m_sections.front(), 0, m_sections.front().rowCount()};
        if (!scope.section)
            return;
        const Section* savedSection = m_section;
        const int savedRow = m_row;
        m_section = scope.section;
        for (int row = scope.from; row < scope.to; ++row) {
            m_row = row;
            visit();
        }
        m_section = savedSection;
        m_row = savedRow;
    }

    struct Table
    {
        QStringList rowKeys;
        QStringList columnKeys;
        std::map<std::pair<int, int>, Accumulator> cells;
        std::vector<Accumulator> rowTotals;
        std::vector<Accumulator> columnTotals;
        Accumulator total;
    };

    static QString aggregateName(ChartAggregate aggregate)
    {
        switch (aggregate) {
        case ChartAggregate::Count:
            return QStringLiteral("COUNT");
        case ChartAggregate::Sum:
            return QStringLiteral("SUM");
        case ChartAggregate::Min:
            return QStringLiteral("MIN");
        case ChartAggregate::Max:
            return QStringLiteral("MAX");
        }
        return QStringLiteral("COUNT");
    }

    Table tabulate(const ReportObject& object, bool withColumns)
    {
        Table table;
        const auto category = parsedExpression(object.categoryExpression);
        const auto column = withColumns ? parsedExpression(object.columnExpression) : std::nullopt;
        const auto value = parsedExpression(object.valueExpression);
        const bool countRows = object.aggregate == ChartAggregate::Count && !value;
        auto prepare = [countRows](Accumulator& acc) {
            if (countRows)
                acc.countRows();
        };
        prepare(table.total);
        forEachRow([&] {
            const QString rowKey =
                category ? expr::formatValue(expr::evaluate(*category, *this)) : QString();
            const QString columnKey =
                column ? expr::formatValue(expr::evaluate(*column, *this)) : QString();
            int r = int(table.rowKeys.indexOf(rowKey));
            if (r < 0) {
                r = int(table.rowKeys.size());
                table.rowKeys << rowKey;
                table.rowTotals.emplace_back();
                prepare(table.rowTotals.back());
            }
            int c = int(table.columnKeys.indexOf(columnKey));
            if (c < 0) {
                c = int(table.columnKeys.size());
                table.columnKeys << columnKey;
                table.columnTotals.emplace_back();
                prepare(table.columnTotals.back());
            }
            auto [cell, inserted] = table.cells.try_emplace({r, c});
            if (inserted)
                prepare(cell->second);
            const QVariant v = value ? expr::evaluate(*value, *this) : QVariant(1);
            for (Accumulator* acc : {&cell->second, &table.rowTotals[std::size_t(r)],
                                     &table.columnTotals[std::size_t(c)], &table.total}) {
                if (countRows)
                    acc->addRow();
                else
                    acc->add(v);
            }
        });
        return table;
    }

    // Horizontal bars, one per category, with the category on the left and the value
    // at the end of the bar. Returns the height used.
    double renderChart(const ReportObject& object, std::vector<PreparedItem>& items)
    {
        const Table table = tabulate(object, false);
        const QString function = aggregateName(object.aggregate);
        const QRectF area = object.rectMm;
        const std::size_t n = std::size_t(table.rowKeys.size());
        const double lineHeight = text::heightMm(QStringLiteral("Ag"), object.font, 1000, false);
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
            values.push_back(expr::toNumber(v).value_or(0));
            labels.push_back(expr::formatValue(v, object.displayFormat));
            maxValue = std::max(maxValue, std::abs(values.back()));
            labelWidth = std::max(labelWidth, text::widthMm(table.rowKeys[int(i)], object.font));
        }
        labelWidth = std::min(labelWidth, area.width() * 0.4);
        double valueWidth = 0;
        for (const QString& label : labels)
            valueWidth = std::max(valueWidth, text::widthMm(label, object.font));
        const double barLeft = area.left() + labelWidth;
        const double barSpace = std::max(0.0, area.width() - labelWidth - valueWidth);

        if (object.fill.isValid() || object.frame.any()) {
            PreparedItem frame;
            frame.kind = PreparedItem::Kind::Rect;
            frame.rectMm = QRectF(area.left(), area.top(), area.width(), height);
            frame.fill = object.fill;
            frame.frame = object.frame;
            items.push_back(frame);
        }
        const QColor barColor = object.lineColor.isValid() && object.lineColor != QColor(Qt::black)
                                    ? object.lineColor
                                    : QColor(0x4a, 0x7e, 0xbb);
        for (std::size_t i = 0; i < n; ++i) {
            const double top = area.top() + rowHeight * double(i);
            items.push_back(textItem(QRectF(area.left(), top, labelWidth, rowHeight),
                                     table.rowKeys[int(i)], object.font,
                                     Qt::AlignRight | Qt::AlignVCenter));
            const double barWidth = maxValue > 0 ? barSpace * std::abs(values[i]) / maxValue : 0;
            PreparedItem bar;
            bar.kind = PreparedItem::Kind::Rect;
            bar.rectMm = QRectF(barLeft, top + rowHeight * 0.15, barWidth, rowHeight * 0.7);
            bar.fill = barColor;
            items.push_back(bar);
            items.push_back(textItem(QRectF(barLeft + barWidth, top, valueWidth, rowHeight),
                                     labels[i], object.font, Qt::AlignLeft | Qt::AlignVCenter));
        }
        PreparedItem axis;
        axis.kind = PreparedItem::Kind::Line;
        axis.rectMm = QRectF(barLeft, area.top(), 0, std::max(rowHeight * double(n), 0.0));
        axis.lineWidthMm = 0.2;
        if (n > 0)
            items.push_back(axis);
        return height;
    }

    // A grid of framed cells: a header row, one row per category, a total row and
    // a total column. Columns that do not fit the object's width continue in blocks below.
    double renderCrossTab(const ReportObject& object, std::vector<PreparedItem>& items)
    {
        const Table table = tabulate(object, true);
        const QString function = aggregateName(object.aggregate);
        const QRectF area = object.rectMm;
        const QString totalCaption = QStringLiteral("Итого");
        FontSpec headerFont = object.font;
        headerFont.bold = true;
        FrameSpec frame = object.frame;
        if (!frame.any())
            frame.left = frame.top = frame.right = frame.bottom = true;
        const QColor headerFill = object.fill.isValid() ? object.fill : QColor(0xe8, 0xe8, 0xe8);

        const double lineHeight = text::heightMm(QStringLiteral("Ag"), object.font, 1000, false);
        double rowHeaderWidth = text::widthMm(object.text, headerFont);
        rowHeaderWidth = std::max(rowHeaderWidth, text::widthMm(totalCaption, headerFont));
        for (const QString& key : table.rowKeys)
            rowHeaderWidth = std::max(rowHeaderWidth, text::widthMm(key, object.font));
        rowHeaderWidth = std::min(rowHeaderWidth, area.width() * 0.4);

        auto cellText = [&](const Accumulator* acc) {
            return acc ? expr::formatValue(acc->result(function), object.displayFormat) : QString();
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
        for (int c = 0; c <= columnCount; ++c) {
            const bool total = c == columnCount;
            if (total && columnCount == 0)
                break;
            Column column{total ? -1 : c, total ? totalCaption : table.columnKeys[c], 0};
            column.width = std::min(text::widthMm(column.caption, headerFont), 30.0);
            const Accumulator* totalAcc =
                total ? &table.total : &table.columnTotals[std::size_t(c)];
            column.width = std::max(column.width, text::widthMm(cellText(totalAcc), headerFont));
            for (int r = 0; r < table.rowKeys.size(); ++r) {
                const Accumulator* acc = nullptr;
                if (total) {
                    acc = &table.rowTotals[std::size_t(r)];
                } else {
                    auto it = table.cells.find({r, c});
                    acc = it == table.cells.end() ? nullptr : &it->second;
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
            if (blocks.empty() || (used + column.width > area.width() && !blocks.back().empty())) {
                blocks.emplace_back();
                used = rowHeaderWidth;
            }
            blocks.back().push_back(column);
            used += column.width;
        }
        if (blocks.empty())
            blocks.emplace_back();

        auto cell = [&](double x, double y, double w, double h, const QString& text,
                        const FontSpec& font, Qt::Alignment alignment, const QColor& fill) {
            PreparedItem item = textItem(QRectF(x, y, w, h), text, font, alignment);
            item.wordWrap = true;
            item.frame = frame;
            item.fill = fill;
            items.push_back(item);
        };

        double y = area.top();
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            if (b > 0)
                y += lineHeight;
            const auto& block = blocks[b];
            double headerHeight =
                std::max(lineHeight, text::heightMm(object.text, headerFont, rowHeaderWidth, true));
            for (const Column& column : block)
                headerHeight = std::max(
                    headerHeight, text::heightMm(column.caption, headerFont, column.width, true));
            double x = area.left();
            cell(x, y, rowHeaderWidth, headerHeight, object.text, headerFont,
                 Qt::AlignLeft | Qt::AlignVCenter, headerFill);
            x += rowHeaderWidth;
            for (const Column& column : block) {
                cell(x, y, column.width, headerHeight, column.caption, headerFont, Qt::AlignCenter,
                     headerFill);
                x += column.width;
            }
            y += headerHeight;
            for (int r = 0; r <= table.rowKeys.size(); ++r) {
                const bool totalRow = r == table.rowKeys.size();
                const QString caption = totalRow ? totalCaption : table.rowKeys[r];
                const double h = std::max(
                    lineHeight, text::heightMm(caption, totalRow ? headerFont : object.font,
                                               rowHeaderWidth, true));
                x = area.left();
                cell(x, y, rowHeaderWidth, h, caption, totalRow ? headerFont : object.font,
                     Qt::AlignLeft | Qt::AlignVCenter, totalRow ? headerFill : QColor());
                x += rowHeaderWidth;
                for (const Column& column : block) {
                    const Accumulator* acc = nullptr;
                    if (totalRow && column.index < 0) {
                        acc = &table.total;
                    } else if (totalRow) {
                        acc = &table.columnTotals[std::size_t(column.index)];
                    } else if (column.index < 0) {
                        acc = &table.rowTotals[std::size_t(r)];
                    } else {
                        auto it = table.cells.find({r, column.index});
                        acc = it == table.cells.end() ? nullptr : &it->second;
                    }
                    const bool bold = totalRow || column.index < 0;
                    cell(x, y, column.width, h, cellText(acc), bold ? headerFont : object.font,
                         Qt::AlignRight | Qt::AlignVCenter, bold ? headerFill : QColor());
                    x += column.width;
                }
                y += h;
            }
        }
        return std::max(area.height(), y - area.top());
    }

    RenderedBand render(const Band& band)
    {
        RenderedBand out;
        out.heightMm = band.heightMm;
        struct Placed
        {
            std::size_t first;
            std::size_t count;
            const ReportObject* object;
        };
        std::vector<Placed> placed;
        for (const ReportObject& object : band.objects) {
            const std::size_t first = out.items.size();
            double height = object.rectMm.height();
            switch (object.kind) {
            case ObjectKind::Text: {
                PreparedItem item =
                    textItem(object.rectMm, evaluateText(object.text, object.displayFormat),
                             object.font, object.alignment);
                item.wordWrap = object.wordWrap;
                item.fill = object.fill;
                item.frame = object.frame;
                if (object.canGrow) {
                    height = std::max(height, text::heightMm(item.text, item.font,
                                                             object.rectMm.width(), item.wordWrap));
                    item.rectMm.setHeight(height);
                }
                out.items.push_back(item);
                break;
            }
            case ObjectKind::Line: {
                PreparedItem item;
                item.kind = PreparedItem::Kind::Line;
                item.rectMm = object.rectMm;
                item.lineWidthMm = object.lineWidthMm;
                item.lineColor = object.lineColor;
                out.items.push_back(item);
                break;
            }
            case ObjectKind::Rect: {
                PreparedItem item;
                item.kind = PreparedItem::Kind::Rect;
                item.rectMm = object.rectMm;
                item.fill = object.fill;
                item.frame = object.frame;
                if (!item.frame.any() && object.lineColor.isValid()) {
                    item.frame.left = item.frame.top = item.frame.right = item.frame.bottom = true;
                    item.frame.widthMm = object.lineWidthMm;
                    item.frame.color = object.lineColor;
                }
                out.items.push_back(item);
                break;
            }
            case ObjectKind::Picture: {
                PreparedItem item;
                item.kind = PreparedItem::Kind::Picture;
                item.rectMm = object.rectMm;
                item.picture = object.picture;
                item.fill = object.fill;
                item.frame = object.frame;
                out.items.push_back(item);
                break;
            }
            case ObjectKind::Chart:
                height = renderChart(object, out.items);
                break;
            case ObjectKind::CrossTab:
                height = renderCrossTab(object, out.items);
                break;
            }
            out.heightMm = std::max(out.heightMm, object.rectMm.top() + height);
            placed.push_back({first, out.items.size() - first, &object});
        }
        for (const Placed& p : placed) {
            if (!p.object->stretch || p.object->kind == ObjectKind::Chart ||
                p.object->kind == ObjectKind::CrossTab)
                continue;
            for (std::size_t i = p.first; i < p.first + p.count; ++i) {
                QRectF& r = out.items[i].rectMm;
                if (out.items[i].kind != PreparedItem::Kind::Line)
                    r.setBottom(std::max(r.bottom(), out.heightMm));
            }
        }
        return out;
    }

    void place(RenderedBand out, BandKind kind, double y)
    {
        const int instance = m_bandInstance++;
        for (PreparedItem& item : out.items) {
            item.rectMm.translate(m_templ.page.leftMm, y);
            item.band = kind;
            item.bandInstance = instance;
            m_report.pages.back().items.push_back(std::move(item));
        }
    }

    double bottomLimit() const { return m_pageHeight - m_templ.page.bottomMm - m_footerReserve; }

    void placeFlow(const Band& band)
    {
        RenderedBand out = render(band);
        const double height = out.heightMm;
        place(std::move(out), band.kind, m_y);
        m_y += height;
    }

    void startPage()
    {
        PreparedPage page;
        page.widthMm = m_pageWidth;
        page.heightMm = m_pageHeight;
        m_report.pages.push_back(std::move(page));
        m_pageNumber = int(m_report.pages.size());
        m_y = m_templ.page.topMm;

        const Section* savedSection = m_section;
        const int savedRow = m_row;
        const Scope savedScope = m_scope;
        if (m_pageNumber == 1) {
            m_section = m_sections.empty() ? nullptr : &m_sections.front();
            m_row = m_section && m_section->rowCount() > 0 ? 0 : -1;
            setWholeScope();
            for (const Band* band : bandsOf(BandKind::ReportTitle))
                placeFlow(*band);
            m_section = savedSection;
            m_row = savedRow;
        }
        setWholeScope();
        for (const Band* band : bandsOf(BandKind::PageHeader))
            placeFlow(*band);
        if (m_inData) {
            for (const Band* band : bandsOf(BandKind::ColumnHeader))
                placeFlow(*band);
            repeatOpenGroupHeaders();
        }
        m_scope = savedScope;
        m_flowTop = m_y;
    }

    // The headers of the groups the current row belongs to that ask to be repeated,
    // outermost first; each with its own group as aggregate scope.
    void repeatOpenGroupHeaders()
    {
        if (!m_section || m_row < 0)
            return;
        for (std::size_t level = 0; level < m_openGroupLevels; ++level) {
            const Band* header = m_section->headers[level];
            if (!header->repeatOnNewPage)
                continue;
            m_scope = {m_section, groupStartRow(*m_section, level, m_row),
                       m_section->groupEnd[level][std::size_t(m_row)]};
            placeFlow(*header);
        }
    }

    void endPage()
    {
        const Scope savedScope = m_scope;
        setWholeScope();
        std::vector<std::pair<const Band*, RenderedBand>> footers;
        double total = 0;
        for (const Band* band : bandsOf(BandKind::PageFooter)) {
            footers.emplace_back(band, render(*band));
            total += footers.back().second.heightMm;
        }
        double y = m_pageHeight - m_templ.page.bottomMm - total;
        for (auto& [band, out] : footers) {
            const double height = out.heightMm;
            place(std::move(out), band->kind, y);
            y += height;
        }
        m_scope = savedScope;
    }

    void newPage()
    {
        endPage();
        startPage();
    }

    // Places a band in the flow, on a new page when it (with the bands it must stay
    // with) does not fit. A band taller than a whole page (a long cross-tab) continues
    // on the next pages, cut between its items.
    void emitBand(const Band& band, double keepWithNextMm = 0)
    {
        constexpr double kEpsilon = 1e-6;
        RenderedBand out = render(band);
        if (m_y + out.heightMm + keepWithNextMm > bottomLimit() + kEpsilon &&
            m_y > m_flowTop + kEpsilon) {
            newPage();
            out = render(band);
        }
        while (m_y + out.heightMm > bottomLimit() + kEpsilon) {
            const double cut = cutPosition(out, bottomLimit() - m_y);
            if (cut <= kEpsilon)
                break;
            RenderedBand head;
            RenderedBand tail;
            head.heightMm = cut;
            tail.heightMm = out.heightMm - cut;
            for (PreparedItem& item : out.items) {
                if (item.rectMm.top() < cut - kEpsilon) {
                    head.items.push_back(std::move(item));
                } else {
                    item.rectMm.translate(0, -cut);
                    tail.items.push_back(std::move(item));
                }
            }
            place(std::move(head), band.kind, m_y);
            newPage();
            out = std::move(tail);
        }
        const double height = out.heightMm;
        place(std::move(out), band.kind, m_y);
        m_y += height;
    }

    // The lowest position within room where no item is cut in two; 0 if there is none.
    static double cutPosition(const RenderedBand& out, double room)
    {
        constexpr double kEpsilon = 1e-6;
        double best = 0;
        auto consider = [&](double y) {
            if (y <= best || y > room + kEpsilon)
                return;
            for (const PreparedItem& item : out.items)
                if (item.rectMm.top() < y - kEpsilon && item.rectMm.bottom() > y + kEpsilon)
                    return;
            best = y;
        };
        for (const PreparedItem& item : out.items) {
            consider(item.rectMm.top());
            consider(item.rectMm.bottom());
        }
        return best;
    }

    void runSection(Section& section)
    {
        const int rows = section.rowCount();
        if (rows == 0)
            return;
        m_section = &section;
        m_row = 0;
        m_line = 0;
        m_scope = {&section, 0, rows};
        const std::size_t levels = section.headers.size();

        double firstRowHeight = section.data->heightMm;
        for (const Band* header : section.headers)
            firstRowHeight += header->heightMm;
        const auto columnHeaders = bandsOf(BandKind::ColumnHeader);
        for (std::size_t i = 0; i < columnHeaders.size(); ++i)
            emitBand(*columnHeaders[i], i + 1 == columnHeaders.size() ? firstRowHeight : 0);
        m_inData = true;

        for (int row = 0; row < rows; ++row) {
            m_row = row;
            for (std::size_t level = 0; level < levels; ++level) {
                if (!section.groupStart[level][std::size_t(row)])
                    continue;
                m_line = 0;
                m_scope = {&section, row, section.groupEnd[level][std::size_t(row)]};
                double keep = section.data->heightMm;
                for (std::size_t inner = level + 1; inner < levels; ++inner)
                    keep += section.headers[inner]->heightMm;
                m_openGroupLevels = level; // a break before this header repeats the outer ones only
                emitBand(*section.headers[level], keep);
            }
            m_openGroupLevels = levels;
            ++m_line;
            m_scope = levels == 0 ? Scope{&section, 0, rows}
                                  : Scope{&section, groupStartRow(section, levels - 1, row),
                                          section.groupEnd[levels - 1][std::size_t(row)]};
            emitBand(*section.data);
            for (std::size_t level = levels; level-- > 0;) {
                const int end = section.groupEnd[level][std::size_t(row)];
                if (end != row + 1 || !section.footers[level])
                    continue;
                m_scope = {&section, groupStartRow(section, level, row), end};
                emitBand(*section.footers[level]);
            }
        }
        m_inData = false;
        m_openGroupLevels = 0;
        m_section = nullptr;
        m_row = -1;
    }

    static int groupStartRow(const Section& section, std::size_t level, int row)
    {
        while (row > 0 && !section.groupStart[level][std::size_t(row)])
            --row;
        return row;
    }

    const ReportTemplate& m_templ;
    const std::vector<const DataSet*>& m_dataSets;
    const Report::ValueHandler& m_handler;
    const int m_totalPages;
    std::vector<Section> m_sections;
    QHash<QString, std::vector<expr::Segment>> m_segmentCache;

    const Section* m_section = nullptr;
    int m_row = -1;
    int m_line = 0;
    Scope m_scope;
    bool m_inData = false;
    // Group levels whose headers are printed for the current row.
    std::size_t m_openGroupLevels = 0;

    PreparedReport m_report;
    int m_pageNumber = 0;
    int m_bandInstance = 0;
    double m_pageWidth = 0;
    double m_pageHeight = 0;
    double m_footerReserve = 0;
    double m_y = 0;
    double m_flowTop = 0;
};

bool mentionsTotalPages(const ReportTemplate& templ)
{
    for (const Band& band : templ.bands)
        for (const ReportObject& object : band.objects)
            if (object.text.contains(QLatin1String("TotalPages#"), Qt::CaseInsensitive))
                return true;
    return false;
}

} // namespace

void Report::setValueHandler(ValueHandler handler)
{
    m_valueHandler = std::move(handler);
}

void Report::addDataSet(const DataSet* dataSet)
{
    if (dataSet)
        m_dataSets.push_back(dataSet);
}

void Report::clearDataSets()
{
    m_dataSets.clear();
}

bool Report::loadFromFile(const QString& path)
{
    m_template = ReportTemplate();
    if (!QFileInfo::exists(path))
        return false;
    m_template = loadTemplate(path);
    return true;
}

bool Report::prepareReport()
{
    m_prepared = Layout(m_template, m_dataSets, m_valueHandler, 0).run();
    if (mentionsTotalPages(m_template)) {
        const int totalPages = int(m_prepared.pages.size());
        m_prepared = Layout(m_template, m_dataSets, m_valueHandler, totalPages).run();
    }
    return !m_prepared.pages.empty();
}

} // namespace report
