/*
 * Turns the designer's data into template expressions, bracketed for the field list and bare for
 * the defaults of new bands and objects, with column names quoted by one shared helper.
 */
#include "designerdata.h"

namespace report::designer {

namespace {

// A column as templates address it: DataSet."Column".
QString columnReference(const DataSet& data, const QString& column)
{
    return QStringLiteral("%1.\"%2\"").arg(data.userName, column);
}

} // namespace

QStringList fieldExpressions(const DesignerData& data)
{
    QStringList expressions;
    for (const QString& column : data.sample.columns)
        expressions << QLatin1Char('[') + columnReference(data.sample, column) + QLatin1Char(']');
    for (const QString& variable : data.variables)
        expressions << QLatin1Char('[') + variable + QLatin1Char(']');
    expressions << QStringLiteral("[Page#]") << QStringLiteral("[TotalPages#]")
                << QStringLiteral("[Line#]") << QStringLiteral("[Date]");
    return expressions;
}

NewObjectData newObjectData(const DesignerData& data)
{
    const QStringList& columns = data.sample.columns;
    const auto reference = [&](const QString& named, int fallback) {
        // The fallback index is clamped to the last column: with one column, 1 becomes 0. With no
        // columns it is -1, for which value() gives an empty name, and the reference stays empty.
        const QString column =
            !named.isEmpty() ? named : columns.value(std::min(fallback, int(columns.size()) - 1));
        return column.isEmpty() ? QString() : columnReference(data.sample, column);
    };
    return {data.sample.userName, reference(data.groupColumn, 0), reference(data.categoryColumn, 0),
            reference(data.crossColumn, 1)};
}

} // namespace report::designer
