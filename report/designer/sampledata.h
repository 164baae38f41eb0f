#pragma once

#include "dataset.h"

#include <QString>
#include <QVariant>

// Made-up rows in the shape of the meeting results, so that a template can be previewed
// in the designer without a run.
namespace report::designer {

// "DBDataset" with the eleven result columns and thirty rows, two visits per
// pair of a checkpoint vehicle and a visitor.
DataSet sampleDataSet();
// The report variables a run answers ("StartTime", "EndTime"); other names stay unchanged.
void sampleValue(const QString& name, QVariant& value);
// The field expressions of "DBDataset", the variables and the built-ins, in list order.
QStringList fieldExpressions();

} // namespace report::designer
