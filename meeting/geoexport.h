#pragma once

#include "datetimetext.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <utility>
#include <vector>

// How the report was made, as (name, text) pairs (see reportvariables.h).
using DocumentProperties = std::vector<std::pair<QString, QString>>;

// The meetings of a report data set (the result columns followed by the place fields, see
// meetingplace.h) as map files, WGS 84 degrees. A row without a place (PlaceLat, PlaceLon
// missing or not numbers) keeps its properties with no position; a track piece with fewer
// than two positions is left out.
//
// Every meeting carries "Meeting" (its row's number from 1) on its point and both its lines.
// StartTime, EndTime and MinDistanceTime are ISO 8601 local times with their offset
// ("2026-12-14T08:53:50+03:00", read from the texts the rows were written in with formats),
// DiffTime the length in whole seconds; the rows' texts stay beside them as StartTimeText,
// EndTimeText, MinDistanceTimeText and DiffTimeText. Degrees have 7 decimals everywhere,
// MinDistance one. document goes into the file as its properties.

// GeoJSON (RFC 7946): a FeatureCollection with, for each row, a Point feature at the
// meeting's place ([longitude, latitude]) whose properties are every column but the paths,
// then a LineString feature for each of its two track pieces, with the properties
// "Meeting", "Track" ("checkpoint" or "visitor") and the pair's SernumKT, SernumVIS, NumberKT,
// NumberVIS, StartTime, EndTime. The collection's "properties" member holds document. UTF-8.
QByteArray meetingsAsGeoJson(const QStringList& columns, const std::vector<QVariantList>& rows,
                             const DocumentProperties& document = {},
                             const DateTimeFormats& formats = DateTimeFormats::system());

// KML 2.2: a Document named `title` with a Folder of the meetings' Placemarks (a Point at
// the place, every column but the paths as ExtendedData) and a Folder of the track pieces'
// Placemarks (LineStrings, styled per vehicle role, with Meeting and Track as ExtendedData);
// every Placemark has the meeting's TimeSpan. The Document's ExtendedData holds document.
QByteArray meetingsAsKml(const QStringList& columns, const std::vector<QVariantList>& rows,
                         const QString& title, const DocumentProperties& document = {},
                         const DateTimeFormats& formats = DateTimeFormats::system());
