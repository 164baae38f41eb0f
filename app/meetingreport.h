#pragma once

#include "dataset.h"

#include <QString>
#include <QVariant>

namespace report {
class Report;
}

// The name templates give the run's result table.
inline const QString kResultDataSetName = QStringLiteral("DBDataset");

// The period as the report's variables StartTime and EndTime show it.
struct ReportPeriod
{
    QString begin;
    QString end;
};

// The report's value handler: StartTime and EndTime get the period's texts; any other name
// leaves value as it was.
void reportPeriodValue(const QString& name, QVariant& value, const ReportPeriod& period);

// Hands runReport dataSet (which must outlive the report) and the period's two variables,
// loads the template at templatePath (a missing file leaves the template empty) and prepares
// the report. Throws report::TemplateError when the template cannot be read; returns what
// the preparation returns.
bool prepareMeetingReport(report::Report& runReport, const report::DataSet& dataSet,
                          const QString& templatePath, const ReportPeriod& period);
