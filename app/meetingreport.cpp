#include "meetingreport.h"

#include "exporter.h"
#include "geoexport.h"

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

void registerMeetingMapWriters()
{
    static const bool registered = [] {
        report::registerExportWriter(report::ExportFormat::GeoJson,
                                     [](const report::DataSet& dataSet) {
                                         return meetingsAsGeoJson(dataSet.columns, dataSet.rows);
                                     });
        report::registerExportWriter(report::ExportFormat::Kml, [](const report::DataSet& dataSet) {
            return meetingsAsKml(dataSet.columns, dataSet.rows,
                                 QStringLiteral("Отчет по мобильным КТ"));
        });
        return true;
    }();
    Q_UNUSED(registered);
}
