#pragma once

#include "dataset.h"
#include "reportengine.h"
#include "templatedocument.h"

#include <QString>
#include <QStringList>

namespace report {

// What the program hands the designer: the rows a template is designed on and the
// variables the program answers when it runs the report.
struct DesignerData
{
    // Sample rows: their columns fill the field list, new data bands read them and the
    // preview prints them.
    DataSet sample;
    // The variable names the program answers ("Shop" for [Shop]), listed beside
    // the columns.
    QStringList variables;
    // Answers the variables in the preview; unset, they print empty.
    Report::ValueHandler values;
    // The column a new group header groups by, the one a new chart or cross-tab makes its
    // rows of and the one a new cross-tab makes its columns of. Empty: the data set's first
    // column (its second for the cross-tab's columns).
    QString groupColumn;
    QString categoryColumn;
    QString crossColumn;
};

} // namespace report

namespace report::designer {

// The field list: the sample's columns, the program's variables and the built-ins.
QStringList fieldExpressions(const DesignerData& data);
// What new bands and objects read, with the data set's first columns standing in for
// columns the program did not name.
NewObjectData newObjectData(const DesignerData& data);

} // namespace report::designer
