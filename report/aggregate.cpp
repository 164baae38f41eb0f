/*
 * Turns report rows into totals. tabulate evaluates a category, a column and a value expression
 * for each row of the context and feeds the value to four accumulators: the cell's, the row's, the
 * column's and the grand total's. An Accumulator gathers what every function needs in one pass, so
 * the function is chosen only when result is called. Counting rows is a separate mode that must be
 * switched on before the first row is added. The rest maps function names and stores a
 * tabulation's settings in the template.
 */
#include "aggregate.h"

#include "expression.h"
#include "objects/objectfile.h"
#include "reportcontext.h"

namespace report {

namespace {

// The aggregate functions as expressions call them.
constexpr std::pair<AggregateFunction, const char*> kFunctionNames[] = {
    {AggregateFunction::Count, "COUNT"}, {AggregateFunction::Sum, "SUM"},
    {AggregateFunction::Min, "MIN"},     {AggregateFunction::Max, "MAX"},
    {AggregateFunction::Avg, "AVG"},
};

// Used both to read and to write templates, so changing a word here affects templates already
// saved with it.
const NameTable<ChartAggregate, 4> kAggregateNames = {{
    {ChartAggregate::Count, "count"},
    {ChartAggregate::Sum, "sum"},
    {ChartAggregate::Min, "min"},
    {ChartAggregate::Max, "max"},
}};

} // namespace

// Keeps numeric and text extremes side by side, since it is not known until the last value whether
// all of them are numbers.
void Accumulator::add(const QVariant& value)
{
    // Empty values leave no trace: they neither count nor affect the extremes.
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
        // One value that is no number switches Min and Max to text order for good, where "10"
        // comes before "9".
        m_allNumeric = false;
        return;
    }
    m_sum += *number;
    // The first number sets both bounds. Compared with the initial 0 instead, a lone 5 would give
    // a minimum of 0.
    m_min = m_hasNumber ? std::min(m_min, *number) : *number;
    m_max = m_hasNumber ? std::max(m_max, *number) : *number;
    m_hasNumber = true;
}

// With no values Count and Sum give 0, while Avg, Min and Max give an invalid QVariant, so that
// "nothing there" differs from a real zero.
QVariant Accumulator::result(AggregateFunction function) const
{
    switch (function) {
    case AggregateFunction::Count:
        // m_rows is -1 until countRows is called, so 0 already means row counting with no rows
        // yet.
        return m_rows >= 0 ? m_rows : m_count;
    case AggregateFunction::Sum:
        return m_sum;
    case AggregateFunction::Avg:
        return m_count == 0 ? QVariant() : QVariant(m_sum / m_count);
    case AggregateFunction::Min:
        return m_count == 0 ? QVariant() : m_allNumeric ? QVariant(m_min) : QVariant(m_minText);
    case AggregateFunction::Max:
        return m_count == 0 ? QVariant() : m_allNumeric ? QVariant(m_max) : QVariant(m_maxText);
    }
    return {};
}

// Looks up without inserting, so asking for an empty cell does not create it. The pointer belongs
// to the table and is valid only as long as the table is.
const Accumulator* AggregateTable::cell(int row, int column) const
{
    auto it = cells.find({row, column});
    return it == cells.end() ? nullptr : &it->second;
}

std::optional<AggregateFunction> aggregateFunction(const QString& name)
{
    for (const auto& [function, functionName] : kFunctionNames)
        if (name.compare(QLatin1String(functionName), Qt::CaseInsensitive) == 0)
            return function;
    return std::nullopt;
}

AggregateFunction aggregateFunction(ChartAggregate aggregate)
{
    switch (aggregate) {
    case ChartAggregate::Count:
        return AggregateFunction::Count;
    case ChartAggregate::Sum:
        return AggregateFunction::Sum;
    case ChartAggregate::Min:
        return AggregateFunction::Min;
    case ChartAggregate::Max:
        return AggregateFunction::Max;
    }
    return AggregateFunction::Count;
}

AggregateTable tabulate(const Tabulation& tabulation, const QString& columnExpression,
                        ReportContext& context)
{
    AggregateTable table;
    // A missing category or column expression gives every row the same empty key, and so a single
    // group.
    const auto category = context.parsedExpression(tabulation.categoryExpression);
    const auto column = context.parsedExpression(columnExpression);
    const auto value = context.parsedExpression(tabulation.valueExpression);
    // A count with a value expression counts the non-empty values instead of the rows.
    const bool countRows = tabulation.aggregate == ChartAggregate::Count && !value;
    // Must run on each accumulator as it is created: addRow on an unprepared one starts from -1
    // and would report one row too few.
    auto prepare = [countRows](Accumulator& acc) {
        if (countRows)
            acc.countRows();
    };
    prepare(table.total);
    context.forEachRow([&] {
        const QString rowKey =
            category ? expr::formatValue(expr::evaluate(*category, context)) : QString();
        const QString columnKey =
            column ? expr::formatValue(expr::evaluate(*column, context)) : QString();
        // Keys are compared as formatted text, so values that format alike share a group. Rows (A,
        // x), (B, x), (A, y) give row keys A, B and column keys x, y, with cells (0,0), (1,0) and
        // (0,1); (1,1) is never made.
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
        // Without a value expression each row is worth 1, so a Sum gives the number of rows.
        const QVariant v = value ? expr::evaluate(*value, context) : QVariant(1);
        // The addresses are taken only after the new totals are appended, since growing a vector
        // can move its elements. Totals receive the raw values rather than cell results.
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

// A cross-tab's columns are not read here, although writeTabulation can write them.
void readTabulation(const ElementReader& reader, Tabulation& tabulation)
{
    tabulation.categoryExpression = reader.expression(QStringLiteral("category"));
    tabulation.valueExpression = reader.expression(QStringLiteral("value"));
    tabulation.aggregate = readChoice(reader, QStringLiteral("aggregate"), kAggregateNames,
                                      ChartAggregate::Count, QStringLiteral("неизвестная функция"));
}

// A null columnExpression leaves the columns attribute out.
void writeTabulation(ElementWriter& writer, const Tabulation& tabulation,
                     const QString* columnExpression)
{
    writer.attribute(QStringLiteral("category"), tabulation.categoryExpression);
    if (columnExpression)
        writer.attribute(QStringLiteral("columns"), *columnExpression);
    writer.attribute(QStringLiteral("value"), tabulation.valueExpression);
    writer.attribute(QStringLiteral("aggregate"), nameOf(kAggregateNames, tabulation.aggregate));
}

} // namespace report
