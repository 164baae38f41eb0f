#pragma once

#include "dataset.h"
#include "meetingdataset.h"
#include "reportengine.h"
#include "resulttable.h"

#include <QString>

// Hands runReport dataSet (which must outlive the report) and the value handler of the
// report's variables, loads the template at templatePath (a missing file leaves the template
// empty) and prepares the report. Throws report::TemplateError when the template cannot be
// read; returns what the preparation found.
report::PrepareResult prepareMeetingReport(report::Report& runReport,
                                           const report::DataSet& dataSet,
                                           const QString& templatePath,
                                           report::Report::ValueHandler values);

// Gives the report's map formats (GeoJSON, KML) their writers over a data set that holds the
// place fields (see geoexport.h). Once is enough; later calls change nothing.
void registerMeetingMapWriters();
