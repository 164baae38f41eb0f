#pragma once

#include <QString>

namespace report {

// The data set and the columns a map reads on each row of its scope: a marker at (lat, lon)
// labelled with `label`, and two track pieces held as QPolygonF values (x = longitude,
// y = latitude, degrees). An empty column name takes the column of that role in the data set
// (FieldRole); an empty data set name the data set of the map's scope.
struct MapFields
{
    QString dataSet;
    QString lat;        // FieldRole::PlaceLatitude
    QString lon;        // FieldRole::PlaceLongitude
    QString firstPath;  // FieldRole::FirstPath
    QString secondPath; // FieldRole::SecondPath
    QString label;      // FieldRole::PlaceLabel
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
