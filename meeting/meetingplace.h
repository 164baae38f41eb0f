#pragma once

#include "datetimetext.h"

#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

// A position in decimal degrees (WGS 84); NaN where the track gives none.
struct GeoPoint
{
    double lat;
    double lon;
};

// Where a meeting took place, kept beside its row of the result table. Positions are
// the interpolated grid positions the comparison used.
struct MeetingPlace
{
    double startDay = 0; // day numbers of the row's start and end
    double endDay = 0;
    GeoPoint checkpointStart{};
    GeoPoint checkpointEnd{};
    GeoPoint visitorStart{};
    GeoPoint visitorEnd{};
    // The smallest distance between the two on the grid from start to end, in metres as the
    // comparison rounds it, and the first grid time it occurs at (day number).
    double minDistanceMetres = 0;
    double minDistanceDay = 0;
    GeoPoint place{}; // the checkpoint vehicle's position at the closest approach
    // Each track from start to end: the interpolated start position, the track's own points
    // strictly between, the interpolated end position. x = longitude, y = latitude.
    std::vector<QPointF> checkpointPath;
    std::vector<QPointF> visitorPath;
};

// The fields the report data set offers after the result columns, in this order:
// StartLat, StartLon, EndLat, EndLon (the checkpoint vehicle), VisitorStartLat,
// VisitorStartLon, VisitorEndLat, VisitorEndLon, MinDistance (metres), MinDistanceTime,
// PlaceLat, PlaceLon, CheckpointPath, VisitorPath (QPolygonF, x = longitude, y = latitude).
QStringList placeFieldNames();
// The fields that readers of the data set look up by name.
inline const QString kPlaceLatField = QStringLiteral("PlaceLat");
inline const QString kPlaceLonField = QStringLiteral("PlaceLon");
inline const QString kCheckpointPathField = QStringLiteral("CheckpointPath");
inline const QString kVisitorPathField = QStringLiteral("VisitorPath");
// The values of placeFieldNames() for one meeting: numbers as doubles (NaN where unknown),
// MinDistanceTime as a date-time text like StartTime.
QVariantList placeFieldValues(const MeetingPlace& place,
                              const DateTimeFormats& formats = DateTimeFormats::system());
// The scalar fields (all but the two paths) as texts for a CSV file: coordinates to 1e-7
// degree, the distance to 0.1 m, an unknown value empty.
QStringList placeCsvTexts(const MeetingPlace& place,
                          const DateTimeFormats& formats = DateTimeFormats::system());
// How many leading fields of placeFieldNames() placeCsvTexts gives.
constexpr int kPlaceScalarFieldCount = 12;

// Length of the meeting rounded to the millisecond, in seconds.
double meetingSeconds(const MeetingPlace& place);
double meetingSeconds(double startDay, double endDay);
