/*
 * Computes a designer's sample data in memory from the row number, so each call gives the same
 * rows and no database is needed. Rows, period variables and the names of the category and cross
 * columns travel together in one DesignerData, returned by value.
 */
#pragma once

#include "designerdata.h"

#include <QDateTime>

// The rows the designer tests design on: a data set of visits, thirty rows over one day,
// and a period answered as StartTime and EndTime.
inline report::DesignerData designerTestData()
{
    const QString format = QStringLiteral("dd.MM.yyyy H:mm:ss");
    const QDateTime periodStart(QDate(2024, 3, 4), QTime(8, 0));
    report::DesignerData data;
    data.sample.userName = QStringLiteral("DBDataset");
    // The columns of a meeting report, the values of the few the tests read.
    data.sample.columns = {QStringLiteral("SernumKT"),     QStringLiteral("SernumVIS"),
                           QStringLiteral("Group_NameKT"), QStringLiteral("Group_NameVIS"),
                           QStringLiteral("ModelKT"),      QStringLiteral("ModelVIS"),
                           QStringLiteral("NumberKT"),     QStringLiteral("NumberVIS"),
                           QStringLiteral("StartTime"),    QStringLiteral("EndTime"),
                           QStringLiteral("DiffTime")};
    for (int row = 0; row < 30; ++row) {
        // A visit starts every twenty minutes and lasts ten: row 0 runs 8:00 to 8:10, row 29 17:40
        // to 17:50, inside the period that ends at 20:00.
        const QDateTime start = periodStart.addSecs(row * 1200);
        // The values must keep the order of sample.columns. K changes every ten rows and V with
        // each row, so each of the fifteen K and V pairs occurs twice.
        data.sample.rows.push_back({1000 + row / 10,
                                    2000 + row % 5,
                                    {},
                                    {},
                                    {},
                                    {},
                                    QStringLiteral("K%1").arg(row / 10),
                                    QStringLiteral("V%1").arg(row % 5),
                                    start.toString(format),
                                    start.addSecs(600).toString(format),
                                    QStringLiteral("0 сут. 0:10:00")});
    }
    data.variables = {QStringLiteral("StartTime"), QStringLiteral("EndTime")};
    // Captures by copy because the function outlives this call; for another name the value stays
    // as it was.
    data.values = [=](const QString& name, QVariant& value) {
        if (name == QLatin1String("StartTime"))
            value = periodStart.toString(format);
        else if (name == QLatin1String("EndTime"))
            value = periodStart.addSecs(12 * 3600).toString(format);
    };
    data.categoryColumn = QStringLiteral("NumberKT");
    data.crossColumn = QStringLiteral("NumberVIS");
    return data;
}
