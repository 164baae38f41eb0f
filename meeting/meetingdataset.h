#pragma once

#include "dataset.h"
#include "resulttable.h"

#include <QString>

// The name templates give the run's result table.
inline const QString kResultDataSetName = QStringLiteral("DBDataset");

// The data set templates read: the result rows under kResultDataSetName with the computed
// fields (reportvariables.h) after the result columns. When the rows hold the place fields
// (appendPlaceFields), it declares their roles: the meeting's place, the checkpoint vehicle's
// and the visitor's track pieces, and the visitor's number beside the place; and what a map's
// legend calls the place and the two tracks.
report::DataSet meetingDataSet(ResultRows rows);
