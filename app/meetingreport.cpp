#include "meetingreport.h"

#include "reportengine.h"

void reportPeriodValue(const QString& name, QVariant& value, const ReportPeriod& period)
{
    if (name == QLatin1String("StartTime"))
        value = period.begin;
    else if (name == QLatin1String("EndTime"))
        value = period.end;
}

bool prepareMeetingReport(report::Report& runReport, const report::DataSet& dataSet,
                          const QString& templatePath, const ReportPeriod& period)
{
    runReport.setValueHandler(
        [period](const QString& name, QVariant& value) { reportPeriodValue(name, value, period); });
    runReport.addDataSet(&dataSet);
    runReport.loadFromFile(templatePath);
    return runReport.prepareReport();
}
