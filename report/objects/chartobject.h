#pragma once

#include <QColor>
#include <QString>

namespace report {

enum class ChartAggregate { Count, Sum, Min, Max };

// What a chart or a cross-tab counts over the rows of its scope: `aggregate` of
// `valueExpression` per distinct `categoryExpression`.
struct Tabulation
{
    QString categoryExpression;
    QString valueExpression;
    ChartAggregate aggregate = ChartAggregate::Count;
    bool operator==(const Tabulation&) const = default;
};

// Horizontal bars, one per category.
struct ChartData
{
    Tabulation tabulation;
    QString displayFormat;       // of the values
    QColor barColor = Qt::black; // black or invalid = the default blue
    bool operator==(const ChartData&) const = default;
};

} // namespace report
