#pragma once

#include <QString>

namespace report {

// The data set and the columns a map reads on each row of its scope: a marker at (lat, lon)
// labelled with `label`, and two track pieces held as QPolygonF values (x = longitude,
// y = latitude, degrees).
struct MapFields
{
    QString dataSet = QStringLiteral("DBDataset");
    QString lat = QStringLiteral("PlaceLat");
    QString lon = QStringLiteral("PlaceLon");
    QString firstPath = QStringLiteral("CheckpointPath");
    QString secondPath = QStringLiteral("VisitorPath");
    QString label = QStringLiteral("NumberVIS");
    bool operator==(const MapFields&) const = default;
};

// Markers and track pieces of the rows of the context's scope, to scale, with a scale bar
// and a north arrow.
struct MapData
{
    MapFields fields;
    double lineWidthMm = 0.2; // of the tracks
    bool operator==(const MapData&) const = default;
};

} // namespace report
