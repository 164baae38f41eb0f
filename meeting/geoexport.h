#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

// The meetings of a report data set (the result columns followed by the place fields, see
// meetingplace.h) as map files, WGS 84 degrees. A row without a place (PlaceLat, PlaceLon
// missing or not numbers) keeps its properties with no position; a track piece with fewer
// than two positions is left out.

// GeoJSON (RFC 7946): a FeatureCollection with, for each row, a Point feature at the
// meeting's place ([longitude, latitude]) whose properties are every column but the paths,
// then a LineString feature for each of its two track pieces, with the properties
// "Meeting" (the row's number from 1), "Track" ("checkpoint" or "visitor") and the pair's
// SernumKT, SernumVIS, NumberKT, NumberVIS, StartTime, EndTime. UTF-8.
QByteArray meetingsAsGeoJson(const QStringList& columns, const std::vector<QVariantList>& rows);

// KML 2.2: a Document named `title` with a Folder of the meetings' Placemarks (a Point at
// the place, every column but the paths as ExtendedData) and a Folder of the track pieces'
// Placemarks (LineStrings, styled per vehicle role).
QByteArray meetingsAsKml(const QStringList& columns, const std::vector<QVariantList>& rows,
                         const QString& title);
