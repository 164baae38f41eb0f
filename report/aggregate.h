#pragma once

#include "reporttemplate.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <map>
#include <optional>
#include <vector>

// Aggregates over rows: the accumulator behind COUNT/SUM/MIN/MAX/AVG, and the table of
// accumulators that charts and cross-tabs are drawn from.
namespace report {

class ElementReader;
class ElementWriter;
class ReportContext;

// What an aggregate makes of its values.
enum class AggregateFunction { Count, Sum, Min, Max, Avg };

// The function an expression calls by name, in any case ("count", "SUM"); none for others.
std::optional<AggregateFunction> aggregateFunction(const QString& name);
// The function a chart or a cross-tab applies.
AggregateFunction aggregateFunction(ChartAggregate aggregate);

// Accumulates COUNT/SUM/MIN/MAX/AVG over a run of values.
class Accumulator
{
public:
    // COUNT of a band counts rows, COUNT of an expression its non-empty values.
    void countRows() { m_rows = 0; }
    void addRow() { ++m_rows; }
    void add(const QVariant& value);
    QVariant result(AggregateFunction function) const;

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

// One accumulator per (category, column) pair met in the rows, with row, column and
// grand totals; keys in the order of first appearance.
struct AggregateTable
{
    QStringList rowKeys;
    QStringList columnKeys;
    std::map<std::pair<int, int>, Accumulator> cells;
    std::vector<Accumulator> rowTotals;
    std::vector<Accumulator> columnTotals;
    Accumulator total;

    // The cell at (row, column); null when no row fell into it.
    const Accumulator* cell(int row, int column) const;
};

// Tabulates over the rows of the context's current scope, the columns by columnExpression;
// without one every row falls into one column.
AggregateTable tabulate(const Tabulation& tabulation, const QString& columnExpression,
                        ReportContext& context);

// The tabulation's attributes in the template file: category, value and aggregate, and when
// given a cross-tab's columns (written between the category and the value).
void readTabulation(const ElementReader& reader, Tabulation& tabulation);
void writeTabulation(ElementWriter& writer, const Tabulation& tabulation,
                     const QString* columnExpression);

} // namespace report
