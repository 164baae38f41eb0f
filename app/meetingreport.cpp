#include "meetingreport.h"

#include "geoexport.h"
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

const std::vector<MeetingMapFormat>& meetingMapFormats()
{
    static const std::vector<MeetingMapFormat> formats = {
        {QStringLiteral("geojson"), QStringLiteral("GeoJSON (*.geojson)"),
         QStringLiteral("geojson"),
         [](const report::DataSet& dataSet) {
             return meetingsAsGeoJson(dataSet.columns, dataSet.rows);
         }},
        {QStringLiteral("kml"), QStringLiteral("KML (*.kml)"), QStringLiteral("kml"),
         [](const report::DataSet& dataSet) {
             return meetingsAsKml(dataSet.columns, dataSet.rows,
                                  QStringLiteral("Отчет по мобильным КТ"));
         }},
    };
    return formats;
}

const MeetingMapFormat* meetingMapFormat(const QString& key)
{
    const QString bare = key.startsWith(QLatin1Char('.')) ? key.mid(1) : key;
    for (const MeetingMapFormat& format : meetingMapFormats())
        if (format.key.compare(bare, Qt::CaseInsensitive) == 0)
            return &format;
    return nullptr;
}
