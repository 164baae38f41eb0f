#include "meetingreport.h"

#include "reportvariables.h"

report::DataSet meetingDataSet(ResultRows rows)
{
    addComputedFields(rows);
    return {kResultDataSetName, std::move(rows.columns), std::move(rows.rows)};
}

report::PrepareResult prepareMeetingReport(report::Report& runReport,
                                           const report::DataSet& dataSet,
                                           const QString& templatePath,
                                           report::Report::ValueHandler values)
{
    runReport.setValueHandler(std::move(values));
    runReport.addDataSet(&dataSet);
    runReport.loadFromFile(templatePath);
    return runReport.prepareReport();
}
