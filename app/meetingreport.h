#pragma once

#include "dataset.h"
#include "reportengine.h"
#include "resulttable.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

// The name templates give the run's result table.
inline const QString kResultDataSetName = QStringLiteral("DBDataset");

// The data set templates read: the result rows under kResultDataSetName with the
// computed fields (reportvariables.h) after the result columns.
report::DataSet meetingDataSet(ResultRows rows);

// Hands runReport dataSet (which must outlive the report) and the value handler of the
// report's variables, loads the template at templatePath (a missing file leaves the template
// empty) and prepares the report. Throws report::TemplateError when the template cannot be
// read; returns what the preparation found.
report::PrepareResult prepareMeetingReport(report::Report& runReport,
                                           const report::DataSet& dataSet,
                                           const QString& templatePath,
                                           report::Report::ValueHandler values);

// The map files of a run's meetings, besides the report's own formats; the data set holds
// the place fields.
struct MeetingMapFormat
{
    QString key;       // as given to mobilekt-batch --format
    QString title;     // menu text
    QString extension; // without the dot
    std::function<QByteArray(const report::DataSet& dataSet)> write;
};
const std::vector<MeetingMapFormat>& meetingMapFormats();
// By key, ignoring case and a leading dot ("GeoJSON", ".kml"); null for another key.
const MeetingMapFormat* meetingMapFormat(const QString& key);
