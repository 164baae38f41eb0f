/*
 * Turns a MeetingPlace into the columns that follow a result row, either as typed values for the
 * report or as texts for CSV, and computes a meeting's length. The names, values and CSV texts
 * match by position alone, so a change to one list must be made in the others as well.
 */
#include "meetingplace.h"

#include <QPolygonF>
#include <cmath>

namespace {

QVariant number(double value)
{
    return QVariant(value);
}

// Points with a non-finite coordinate are left out, so the polygon can be shorter than the track
// piece, or empty.
QVariant polygon(const std::vector<QPointF>& points)
{
    QPolygonF path;
    path.reserve(qsizetype(points.size()));
    for (const QPointF& point : points)
        if (std::isfinite(point.x()) && std::isfinite(point.y()))
            path.append(point);
    return QVariant::fromValue(path);
}

QString fixed(double value, int decimals)
{
    return std::isfinite(value) ? QString::number(value, 'f', decimals) : QString();
}

} // namespace

// The scalar fields must stay in front of the two paths, because kPlaceScalarFieldCount is used to
// cut them off from the start of this list.
QStringList placeFieldNames()
{
    return {QStringLiteral("StartLat"),
            QStringLiteral("StartLon"),
            QStringLiteral("EndLat"),
            QStringLiteral("EndLon"),
            QStringLiteral("VisitorStartLat"),
            QStringLiteral("VisitorStartLon"),
            QStringLiteral("VisitorEndLat"),
            QStringLiteral("VisitorEndLon"),
            QStringLiteral("MinDistance"),
            QStringLiteral("MinDistanceTime"),
            kPlaceLatField,
            kPlaceLonField,
            kCheckpointPathField,
            kVisitorPathField};
}

QVariantList placeFieldValues(const MeetingPlace& place, const DateTimeFormats& formats)
{
    return {number(place.checkpointStart.lat), number(place.checkpointStart.lon),
            number(place.checkpointEnd.lat),   number(place.checkpointEnd.lon),
            number(place.visitorStart.lat),    number(place.visitorStart.lon),
            number(place.visitorEnd.lat),      number(place.visitorEnd.lon),
            number(place.minDistanceMetres),   dateTimeText(place.minDistanceDay, formats),
            number(place.place.lat),           number(place.place.lon),
            polygon(place.checkpointPath),     polygon(place.visitorPath)};
}

QStringList placeCsvTexts(const MeetingPlace& place, const DateTimeFormats& formats)
{
    constexpr int kDegreeDecimals = 7; // about 1 cm
    const auto degrees = [](double value) { return fixed(value, kDegreeDecimals); };
    return {degrees(place.checkpointStart.lat), degrees(place.checkpointStart.lon),
            degrees(place.checkpointEnd.lat),   degrees(place.checkpointEnd.lon),
            degrees(place.visitorStart.lat),    degrees(place.visitorStart.lon),
            degrees(place.visitorEnd.lat),      degrees(place.visitorEnd.lon),
            fixed(place.minDistanceMetres, 1),  dateTimeText(place.minDistanceDay, formats),
            degrees(place.place.lat),           degrees(place.place.lon)};
}

double meetingSeconds(const MeetingPlace& place)
{
    return meetingSeconds(place.startDay, place.endDay);
}

double meetingSeconds(double startDay, double endDay)
{
    // Day numbers are binary fractions, so a difference is rarely exact. One minute is about
    // 0.000694444 day, or nearly 60000 ms; rounding to whole milliseconds makes it exactly 60
    // seconds.
    return std::nearbyint((endDay - startDay) * 86400000.0) / 1000.0;
}
