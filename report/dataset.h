#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

// A named table of rows that templates address as [UserName."Column"].
namespace report {

struct DataSet
{
    QString userName; // e.g. "Orders" for [Orders."Customer"]
    QStringList columns;
    std::vector<QVariantList> rows; // each row holds one value per column, in column order
};

} // namespace report
