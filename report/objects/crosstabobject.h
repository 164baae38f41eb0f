#pragma once

#include "chartobject.h"

#include <QString>

namespace report {

// A table: rows by the tabulation's category, columns by `columnExpression`, cells holding
// the aggregate, with totals.
struct CrossTabData
{
    Tabulation tabulation;
    QString columnExpression;
    QString caption;       // of the corner cell
    QString displayFormat; // of the cells
    bool operator==(const CrossTabData&) const = default;
};

} // namespace report
