/*
 * Turns the rows of a meetings table into GeoJSON or KML, built as bytes in memory. Both exporters
 * go through the same steps: RowFields finds cells by column name, meetingProperties turns a row
 * into named values, and trackPieces says which columns become lines. The row's number from 1 ties
 * a line to its meeting's point. GeoJSON is joined from strings, so its helpers must return
 * complete, escaped JSON; KML goes through QXmlStreamWriter, which escapes by itself but needs an
 * end for each started element. Times are parsed from the report's own texts, so the formats
 * passed in must be those the rows were written with.
 */
#include "geoexport.h"

#include "meetingplace.h"
#include "variantnumber.h"

#include <QDateTime>
#include <QLocale>
#include <QPolygonF>
#include <QXmlStreamWriter>
#include <cmath>
#include <optional>

namespace {

// One drawable column and the role its line is labelled with. In KML the role is also the style's
// id, so a new role needs its own writeLineStyle call and a look at how meetingsAsKml picks the
// vehicle number.
struct TrackPiece
{
    QString column; // the data set's field
    QString role;   // "checkpoint" or "visitor"
};

const std::vector<TrackPiece>& trackPieces()
{
    // The order here is the order of a row's lines in both files.
    static const std::vector<TrackPiece> pieces = {
        {kCheckpointPathField, QStringLiteral("checkpoint")},
        {kVisitorPathField, QStringLiteral("visitor")}};
    return pieces;
}

// The columns a track piece's feature repeats from its meeting.
const QStringList& pairColumns()
{
    // Whole names are compared against this list, so StartTime is repeated on a line but its
    // companion StartTimeText is not.
    static const QStringList columns = {QStringLiteral("SernumKT"),  QStringLiteral("SernumVIS"),
                                        QStringLiteral("NumberKT"),  QStringLiteral("NumberVIS"),
                                        QStringLiteral("StartTime"), QStringLiteral("EndTime")};
    return columns;
}

// A finite number, or none.
std::optional<double> numberOf(const QVariant& value)
{
    if (!holdsNumber(value))
        return std::nullopt;
    const double number = value.toDouble();
    // NaN marks an unknown position in the place fields; it becomes none here, so callers test one
    // condition for both missing and unknown.
    return std::isfinite(number) ? std::optional(number) : std::nullopt;
}

// The shortest text that reads back as the same double.
QString numberText(double value)
{
    // QString::number uses the C locale, so the decimal separator is a point whatever the system's
    // language.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Degrees to 7 decimals (about 1 cm).
QString degreesText(double degrees)
{
    // Format 'f' never switches to an exponent and keeps trailing zeros: 37.5 becomes 37.5000000.
    return QString::number(degrees, 'f', 7);
}

// The fields written at a fixed precision rather than as computed: degrees and metres.
const QStringList& degreeColumns()
{
    // Takes the 12 leading place fields and drops the distance and its time, which leaves ten
    // names, all of degrees. A new scalar field that is not in degrees must be removed here too,
    // or it would be written with 7 decimals.
    static const QStringList columns = [] {
        QStringList names = placeFieldNames().mid(0, kPlaceScalarFieldCount);
        names.removeAll(QStringLiteral("MinDistance"));
        names.removeAll(QStringLiteral("MinDistanceTime"));
        return names;
    }();
    return columns;
}
const QString kMinDistance = QStringLiteral("MinDistance");
const QString kDiffTime = QStringLiteral("DiffTime");
const QString kMeeting = QStringLiteral("Meeting");

// The times a meeting carries; map readers get them as ISO 8601 with the local offset.
const QStringList& timeColumns()
{
    // Only columns with exactly these names are converted; a time in another column is written as
    // the report's text.
    static const QStringList columns = {QStringLiteral("StartTime"), QStringLiteral("EndTime"),
                                        QStringLiteral("MinDistanceTime")};
    return columns;
}

// "2026-12-14T08:53:50+03:00" for a local time the report wrote in formats; empty when the
// text is no such time.
QString isoTime(const QVariant& value, const DateTimeFormats& formats)
{
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return {};
    const QLocale locale;
    // The pattern is the short date, one space and the long time. The patterns come from formats,
    // while names such as months are read in the application's default locale.
    QDateTime moment =
        locale.toDateTime(text, formats.shortDate + QLatin1Char(' ') + formats.longTime);
    if (!moment.isValid()) {
        // Midnight is written as the date alone.
        const QDate day = locale.toDate(text, formats.shortDate);
        if (!day.isValid())
            return {};
        moment = QDateTime(day, QTime(0, 0));
    }
    // The moment is rebuilt as local time from its date and time, so that the offset is the one
    // the local zone has on that very day, daylight saving included.
    moment = QDateTime(moment.date(), moment.time(), Qt::LocalTime);
    const int offset = moment.offsetFromUtc();
    // The sign is written apart from the size of the offset. For -12600 seconds this gives 210
    // minutes and then "-03:30"; dividing the signed value would put a minus into both halves.
    const int minutes = std::abs(offset) / 60;
    return moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// A property of a map feature: its name and its value as written (a number or a text).
struct Property
{
    QString name;
    QVariant value;
    int decimals = -1; // numbers: fixed decimals; -1: as computed
};

// The properties of a meeting's point: every column but the paths, with the times in ISO 8601
// and the length in seconds, their texts beside them as <name>Text.
std::vector<Property> meetingProperties(const QStringList& columns, const QVariantList& row,
                                        int meeting, const DateTimeFormats& formats)
{
    // The meeting's number comes first and is an int, so it is written as a plain number.
    std::vector<Property> properties{{kMeeting, meeting}};
    // The shorter list ends the loop: columns without a cell give no property, and cells without a
    // name are ignored.
    for (qsizetype c = 0; c < columns.size() && c < row.size(); ++c) {
        const QString& name = columns.at(c);
        const QVariant& value = row.at(c);
        // Paths are recognised by their type, not by their name, so a polygon in any column is
        // left out here. The exporters draw only those named by trackPieces.
        if (value.metaType() == QMetaType::fromType<QPolygonF>())
            continue;
        if (timeColumns().contains(name)) {
            const QString iso = isoTime(value, formats);
            // A time that cannot be read becomes an invalid QVariant, which GeoJSON writes as null
            // and KML as an empty value. The row's own text is still kept in the next property.
            properties.push_back({name, iso.isEmpty() ? QVariant() : QVariant(iso)});
            properties.push_back({name + QStringLiteral("Text"), value});
        } else if (name == kDiffTime) {
            const auto seconds = lengthSeconds(value.toString(), formats);
            // No length is kept apart from a length of 0, so an unreadable text does not look like
            // a meeting that took no time.
            properties.push_back({name, seconds ? QVariant(*seconds) : QVariant()});
            properties.push_back({name + QStringLiteral("Text"), value});
        } else {
            // The value is stored unrounded and the decimals are applied when it is written, and
            // only to numbers. PlaceLat gets 7 decimals, MinDistance one (12.34 becomes 12.3), and
            // any other column its shortest exact form.
            properties.push_back({name, value,
                                  degreeColumns().contains(name) ? 7
                                  : name == kMinDistance         ? 1
                                                                 : -1});
        }
    }
    return properties;
}

// A row's field by name; an invalid QVariant when the data set lacks it.
class RowFields
{
public:
    RowFields(const QStringList& columns, const QVariantList& row) : m_columns(columns), m_row(row)
    {
    }
    QVariant operator[](const QString& name) const
    {
        // indexOf gives -1 for a missing name and the first of several equal names. The size check
        // covers a row shorter than the column list.
        const qsizetype c = m_columns.indexOf(name);
        return c >= 0 && c < m_row.size() ? m_row.at(c) : QVariant();
    }
    std::optional<std::pair<double, double>> place() const // longitude, latitude
    {
        // A place needs both coordinates; a row with only one of them counts as having none.
        const auto lat = numberOf((*this)[kPlaceLatField]);
        const auto lon = numberOf((*this)[kPlaceLonField]);
        if (!lat || !lon)
            return std::nullopt;
        // The pair is turned round to longitude first, the order both map formats use, so first
        // and second must not be read as latitude and longitude.
        return std::pair(*lon, *lat);
    }
    QPolygonF path(const QString& name) const
    {
        // A missing cell or one that is no polygon converts to an empty path, so callers need only
        // check the size. Points with a non-finite coordinate are dropped and their neighbours
        // become adjacent: five points with one NaN among them give a path of four.
        QPolygonF finite;
        for (const QPointF& point : (*this)[name].value<QPolygonF>())
            if (std::isfinite(point.x()) && std::isfinite(point.y()))
                finite.append(point);
        return finite;
    }

private:
    // Only references are kept, so the column list and the row must outlive this object; never
    // build it from temporaries.
    const QStringList& m_columns;
    const QVariantList& m_row;
};

// ---- GeoJSON ----------------------------------------------------------------------------

QString jsonString(const QString& text)
{
    // The quotes are part of the result, so it can be used directly as a key or a value.
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            // JSON allows no raw control characters. Those without a short form above become a
            // four-digit hex escape, 001f for U+001F; everything else, Cyrillic included, stays as
            // it is because the file is UTF-8.
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

// Numbers are written bare, missing values as null and everything else as a quoted string. With
// decimals 7 the number 55.75 becomes 55.7500000; with -1 it stays 55.75.
QString jsonValue(const QVariant& value, int decimals = -1)
{
    if (holdsNumber(value)) {
        const auto number = numberOf(value);
        // JSON has no way to write NaN or infinity, and a bare nan would make the whole document
        // unreadable.
        if (!number)
            return QStringLiteral("null");
        return decimals >= 0 ? QString::number(*number, 'f', decimals) : numberText(*number);
    }
    // This has to come before toString, which would turn an invalid value into an empty string and
    // hide that there was none.
    if (!value.isValid() || value.isNull())
        return QStringLiteral("null");
    return jsonString(value.toString());
}

QString jsonPosition(double lon, double lat)
{
    return QLatin1Char('[') + degreesText(lon) + QLatin1Char(',') + degreesText(lat) +
           QLatin1Char(']');
}

// geometry must be complete JSON: an object or the word null. Both texts go in through a single
// arg call, which replaces the markers in one pass; with two chained calls, a "%2" inside the
// first text would be taken for a marker.
QString jsonFeature(const QString& geometry, const QStringList& properties)
{
    return QStringLiteral("{\"type\":\"Feature\",\"geometry\":%1,\"properties\":{%2}}")
        .arg(geometry, properties.join(QLatin1Char(',')));
}

QString jsonProperty(const QString& name, const QString& json)
{
    return jsonString(name) + QLatin1Char(':') + json;
}

// ---- KML --------------------------------------------------------------------------------

QString kmlText(const QVariant& value, int decimals = -1)
{
    // The result is plain text, since the XML writer escapes it; escaping here as well would show
    // up in the values. A non-finite number becomes empty text where GeoJSON has null.
    if (holdsNumber(value)) {
        const auto number = numberOf(value);
        if (!number)
            return QString();
        return decimals >= 0 ? QString::number(*number, 'f', decimals) : numberText(*number);
    }
    return value.toString();
}

// Spaces separate points and commas separate a point's numbers, so a tuple must contain no space:
// "37.5000000,55.7000000 37.6000000,55.8000000".
QString kmlCoordinates(const QPolygonF& path)
{
    QStringList tuples;
    for (const QPointF& point : path)
        tuples << degreesText(point.x()) + QLatin1Char(',') + degreesText(point.y());
    return tuples.join(QLatin1Char(' '));
}

// A Placemark refers to the style as "#" and this id, so the id must equal the role in
// trackPieces, or the line loses its colour.
void writeLineStyle(QXmlStreamWriter& xml, const QString& id, const QString& colour)
{
    xml.writeStartElement(QStringLiteral("Style"));
    xml.writeAttribute(QStringLiteral("id"), id);
    xml.writeStartElement(QStringLiteral("LineStyle"));
    xml.writeTextElement(QStringLiteral("color"), colour); // aabbggrr
    xml.writeTextElement(QStringLiteral("width"), QStringLiteral("3"));
    xml.writeEndElement();
    xml.writeEndElement();
}

QString meetingName(const RowFields& fields)
{
    // A missing number leaves its side of the dash empty; the name is written all the same.
    return QStringLiteral("%1 — %2").arg(fields[QStringLiteral("NumberKT")].toString(),
                                         fields[QStringLiteral("NumberVIS")].toString());
}

} // namespace

// Collects finished features as strings and joins them at the end, so commas stand only between
// them. Without rows the result is still a valid collection with an empty feature list.
QByteArray meetingsAsGeoJson(const QStringList& columns, const std::vector<QVariantList>& rows,
                             const DocumentProperties& document, const DateTimeFormats& formats)
{
    QStringList features;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const RowFields fields(columns, rows[r]);
        // Worked out once per row and used again for the lines below, so a line and its point
        // carry the same converted times.
        const std::vector<Property> meeting =
            meetingProperties(columns, rows[r], int(r + 1), formats);
        QStringList properties;
        for (const Property& property : meeting)
            properties << jsonProperty(property.name, jsonValue(property.value, property.decimals));
        const auto place = fields.place();
        // GeoJSON writes a feature without a location with a null geometry. Dropping the feature
        // instead would lose the row and leave its lines with a Meeting number that leads nowhere.
        features << jsonFeature(place ? QStringLiteral("{\"type\":\"Point\",\"coordinates\":%1}")
                                            .arg(jsonPosition(place->first, place->second))
                                      : QStringLiteral("null"),
                                properties);

        for (const TrackPiece& piece : trackPieces()) {
            const QPolygonF path = fields.path(piece.column);
            // Counted after the non-finite points are dropped: a path of three points, two of them
            // NaN, has one left and gives no line.
            if (path.size() < 2)
                continue;
            QStringList positions;
            for (const QPointF& point : path)
                positions << jsonPosition(point.x(), point.y());
            QStringList pieceProperties{
                jsonProperty(kMeeting, QString::number(r + 1)),
                jsonProperty(QStringLiteral("Track"), jsonString(piece.role))};
            // These come from the converted properties, so the times are in ISO form. They follow
            // the order of the columns, not that of pairColumns, and a column the data set lacks
            // is simply absent. None of them has fixed decimals, so none are passed.
            for (const Property& property : meeting)
                if (pairColumns().contains(property.name))
                    pieceProperties << jsonProperty(property.name, jsonValue(property.value));
            features << jsonFeature(QStringLiteral("{\"type\":\"LineString\",\"coordinates\":[%1]}")
                                        .arg(positions.join(QLatin1Char(','))),
                                    pieceProperties);
        }
    }
    // How the report was made, as a member of the collection beside its features.
    QStringList about;
    for (const auto& [name, value] : document)
        about << jsonProperty(name, jsonString(value));
    // Joined with + rather than arg, so percent signs in the texts have no special meaning.
    const QString text = QStringLiteral("{\"type\":\"FeatureCollection\",\"properties\":{") +
                         about.join(QLatin1Char(',')) + QStringLiteral("},\"features\":[\n") +
                         features.join(QStringLiteral(",\n")) + QStringLiteral("\n]}\n");
    return text.toUtf8();
}

namespace {

// Call it only while an ExtendedData element is open, since a Data element belongs inside one.
void writeKmlData(QXmlStreamWriter& xml, const QString& name, const QString& value)
{
    xml.writeStartElement(QStringLiteral("Data"));
    xml.writeAttribute(QStringLiteral("name"), name);
    xml.writeTextElement(QStringLiteral("value"), value);
    xml.writeEndElement();
}

// The meeting's time span, when its start and end are times.
void writeTimeSpan(QXmlStreamWriter& xml, const RowFields& fields, const DateTimeFormats& formats)
{
    const QString begin = isoTime(fields[QStringLiteral("StartTime")], formats);
    const QString end = isoTime(fields[QStringLiteral("EndTime")], formats);
    // Both ends are needed; with only one readable time no TimeSpan is written and the Placemark
    // has no time.
    if (begin.isEmpty() || end.isEmpty())
        return;
    xml.writeStartElement(QStringLiteral("TimeSpan"));
    xml.writeTextElement(QStringLiteral("begin"), begin);
    xml.writeTextElement(QStringLiteral("end"), end);
    xml.writeEndElement();
}

} // namespace

// Goes over the rows twice, because the stream is written strictly in order and each folder must
// be closed before the next one starts: first the points, then the lines. The number r + 1 is the
// same in both passes.
QByteArray meetingsAsKml(const QStringList& columns, const std::vector<QVariantList>& rows,
                         const QString& title, const DocumentProperties& document,
                         const DateTimeFormats& formats)
{
    // The writer appends to this array through the pointer, so it must stay in place until the
    // last element is closed.
    QByteArray data;
    QXmlStreamWriter xml(&data);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(1);
    xml.writeStartDocument();
    // Written before any element is open, so the declaration goes to the next one, the kml root.
    xml.writeDefaultNamespace(QStringLiteral("http://www.opengis.net/kml/2.2"));
    xml.writeStartElement(QStringLiteral("kml"));
    xml.writeStartElement(QStringLiteral("Document"));
    xml.writeTextElement(QStringLiteral("name"), title);
    // KML colours run alpha, blue, green, red, so ff0000ff is opaque red for the checkpoint and
    // ffff0000 opaque blue for the visitor.
    writeLineStyle(xml, QStringLiteral("checkpoint"), QStringLiteral("ff0000ff"));
    writeLineStyle(xml, QStringLiteral("visitor"), QStringLiteral("ffff0000"));
    if (!document.empty()) {
        xml.writeStartElement(QStringLiteral("ExtendedData"));
        for (const auto& [name, value] : document)
            writeKmlData(xml, name, value);
        xml.writeEndElement();
    }

    // Inside a Placemark KML 2.2 wants name, TimeSpan, styleUrl, ExtendedData, geometry.
    xml.writeStartElement(QStringLiteral("Folder"));
    xml.writeTextElement(QStringLiteral("name"), QStringLiteral("Места встреч"));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const RowFields fields(columns, rows[r]);
        xml.writeStartElement(QStringLiteral("Placemark"));
        xml.writeTextElement(QStringLiteral("name"), meetingName(fields));
        writeTimeSpan(xml, fields, formats);
        xml.writeStartElement(QStringLiteral("ExtendedData"));
        for (const Property& property : meetingProperties(columns, rows[r], int(r + 1), formats))
            writeKmlData(xml, property.name, kmlText(property.value, property.decimals));
        xml.writeEndElement(); // ExtendedData
        // A row without a place still gets its Placemark with name, times and data, only without a
        // Point.
        if (const auto place = fields.place()) {
            xml.writeStartElement(QStringLiteral("Point"));
            xml.writeTextElement(QStringLiteral("coordinates"), degreesText(place->first) +
                                                                    QLatin1Char(',') +
                                                                    degreesText(place->second));
            xml.writeEndElement();
        }
        xml.writeEndElement(); // Placemark
    }
    xml.writeEndElement(); // Folder

    xml.writeStartElement(QStringLiteral("Folder"));
    xml.writeTextElement(QStringLiteral("name"), QStringLiteral("Треки во время встреч"));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const RowFields fields(columns, rows[r]);
        for (const TrackPiece& piece : trackPieces()) {
            const QPolygonF path = fields.path(piece.column);
            if (path.size() < 2)
                continue;
            // Any role other than "checkpoint" takes the visitor's number. For the pair A and B,
            // the lines are named "A — B: A" and "A — B: B".
            const QString vehicle =
                fields[piece.role == QLatin1String("checkpoint") ? QStringLiteral("NumberKT")
                                                                 : QStringLiteral("NumberVIS")]
                    .toString();
            xml.writeStartElement(QStringLiteral("Placemark"));
            xml.writeTextElement(QStringLiteral("name"),
                                 QStringLiteral("%1: %2").arg(meetingName(fields), vehicle));
            writeTimeSpan(xml, fields, formats);
            xml.writeTextElement(QStringLiteral("styleUrl"), QLatin1Char('#') + piece.role);
            xml.writeStartElement(QStringLiteral("ExtendedData"));
            writeKmlData(xml, kMeeting, QString::number(r + 1));
            writeKmlData(xml, QStringLiteral("Track"), piece.role);
            xml.writeEndElement();
            xml.writeStartElement(QStringLiteral("LineString"));
            // Lets the line follow the terrain instead of cutting straight through it between
            // distant points.
            xml.writeTextElement(QStringLiteral("tessellate"), QStringLiteral("1"));
            xml.writeTextElement(QStringLiteral("coordinates"), kmlCoordinates(path));
            xml.writeEndElement();
            xml.writeEndElement();
        }
    }
    xml.writeEndElement(); // Folder
    xml.writeEndElement(); // Document
    xml.writeEndElement(); // kml
    xml.writeEndDocument();
    return data;
}
