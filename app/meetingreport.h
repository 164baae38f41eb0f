#pragma once

#include "dataset.h"
#include "meetingdataset.h"
#include "reportengine.h"
#include "reportvariables.h"
#include "resulttable.h"
#include "runpipeline.h"

#include <QString>
#include <memory>

// The meetings as the spreadsheets' data sheet "Встречи": for each row both vehicles' device,
// number, model and group, then the start, the end (date-times to the millisecond, from the
// row's place) and the length in seconds.
std::shared_ptr<const report::DataSheet> meetingDataSheet(const ResultRows& rows);

// What a run was asked for, for the report's variables and document properties.
ReportParameters reportParameters(const RunInput& input, double minSeconds = 0);

// Hands runReport dataSet (which must outlive the report), the value handler of the
// report's variables, the document properties and the data sheet, loads the template at
// templatePath (a missing file leaves the template empty) and prepares the report. Throws
// report::TemplateError when the template cannot be read; returns what the preparation found.
report::PrepareResult prepareMeetingReport(report::Report& runReport,
                                           const report::DataSet& dataSet,
                                           const QString& templatePath,
                                           report::Report::ValueHandler values,
                                           const ReportParameters& parameters,
                                           std::shared_ptr<const report::DataSheet> sheet = {});

// Gives the report's map formats (GeoJSON, KML) their writers over a data set that holds the
// place fields (see geoexport.h). Once is enough; later calls change nothing.
void registerMeetingMapWriters();
