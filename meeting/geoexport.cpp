#include "geoexport.h"

#include "meetingplace.h"
#include "variantnumber.h"

#include <QLocale>
#include <QPolygonF>
#include <QXmlStreamWriter>
#include <cmath>
#include <optional>

namespace {

struct TrackPiece
{
    QString column; // the data set's field
    QString role;   // "checkpoint" or "visitor"
};

const std::vector<TrackPiece>& trackPieces()
{
    static const std::vector<TrackPiece> pieces = {
        {kCheckpointPathField, QStringLiteral("checkpoint")},
        {kVisitorPathField, QStringLiteral("visitor")}};
    return pieces;
}

// The columns a track piece's feature repeats from its meeting.
const QStringList& pairColumns()
{
    static const QStringList columns = {QStringLiteral("SernumKT"),  QStringLiteral("SernumVIS"),
                                        QStringLiteral("NumberKT"),  QStringLiteral("NumberVIS"),
                                        QStringLiteral("StartTime"), QStringLiteral("EndTime")};
    return columns;
}

bool isPath(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<QPolygonF>();
}

// A finite number, or none.
std::optional<double> numberOf(const QVariant& value)
{
    if (!holdsNumber(value))
        return std::nullopt;
    const double number = value.toDouble();
    return std::isfinite(number) ? std::optional(number) : std::nullopt;
}

// The shortest text that reads back as the same double.
QString numberText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Degrees to 1e-7 (about 1 cm), written without trailing zeros.
QString degreesText(double degrees)
{
    return numberText(std::round(degrees * 1e7) / 1e7);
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
        const qsizetype c = m_columns.indexOf(name);
        return c >= 0 && c < m_row.size() ? m_row.at(c) : QVariant();
    }
    std::optional<std::pair<double, double>> place() const // longitude, latitude
    {
        const auto lat = numberOf((*this)[kPlaceLatField]);
        const auto lon = numberOf((*this)[kPlaceLonField]);
        if (!lat || !lon)
            return std::nullopt;
        return std::pair(*lon, *lat);
    }
    QPolygonF path(const QString& name) const
    {
        QPolygonF finite;
        for (const QPointF& point : (*this)[name].value<QPolygonF>())
            if (std::isfinite(point.x()) && std::isfinite(point.y()))
                finite.append(point);
        return finite;
    }

private:
    const QStringList& m_columns;
    const QVariantList& m_row;
};

// ---- GeoJSON ----------------------------------------------------------------------------

QString jsonString(const QString& text)
{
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
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

QString jsonValue(const QVariant& value)
{
    if (holdsNumber(value)) {
        const auto number = numberOf(value);
        return number ? numberText(*number) : QStringLiteral("null");
    }
    if (!value.isValid() || value.isNull())
        return QStringLiteral("null");
    return jsonString(value.toString());
}

QString jsonPosition(double lon, double lat)
{
    return QLatin1Char('[') + degreesText(lon) + QLatin1Char(',') + degreesText(lat) +
           QLatin1Char(']');
}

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

QString kmlText(const QVariant& value)
{
    if (holdsNumber(value)) {
        const auto number = numberOf(value);
        return number ? numberText(*number) : QString();
    }
    return value.toString();
}

QString kmlCoordinates(const QPolygonF& path)
{
    QStringList tuples;
    for (const QPointF& point : path)
        tuples << degreesText(point.x()) + QLatin1Char(',') + degreesText(point.y());
    return tuples.join(QLatin1Char(' '));
}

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
    return QStringLiteral("%1 — %2").arg(fields[QStringLiteral("NumberKT")].toString(),
                                         fields[QStringLiteral("NumberVIS")].toString());
}

} // namespace

QByteArray meetingsAsGeoJson(const QStringList& columns, const std::vector<QVariantList>& rows)
{
    QStringList features;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const RowFields fields(columns, rows[r]);
        QStringList properties;
        for (qsizetype c = 0; c < columns.size() && c < rows[r].size(); ++c)
            if (!isPath(rows[r].at(c)))
                properties << jsonProperty(columns.at(c), jsonValue(rows[r].at(c)));
        const auto place = fields.place();
        features << jsonFeature(place ? QStringLiteral("{\"type\":\"Point\",\"coordinates\":%1}")
                                            .arg(jsonPosition(place->first, place->second))
                                      : QStringLiteral("null"),
                                properties);

        for (const TrackPiece& piece : trackPieces()) {
            const QPolygonF path = fields.path(piece.column);
            if (path.size() < 2)
                continue;
            QStringList positions;
            for (const QPointF& point : path)
                positions << jsonPosition(point.x(), point.y());
            QStringList pieceProperties{
                jsonProperty(QStringLiteral("Meeting"), QString::number(r + 1)),
                jsonProperty(QStringLiteral("Track"), jsonString(piece.role))};
            for (const QString& column : pairColumns())
                if (columns.contains(column))
                    pieceProperties << jsonProperty(column, jsonValue(fields[column]));
            features << jsonFeature(QStringLiteral("{\"type\":\"LineString\",\"coordinates\":[%1]}")
                                        .arg(positions.join(QLatin1Char(','))),
                                    pieceProperties);
        }
    }
    const QString text = QStringLiteral("{\"type\":\"FeatureCollection\",\"features\":[\n") +
                         features.join(QStringLiteral(",\n")) + QStringLiteral("\n]}\n");
    return text.toUtf8();
}

QByteArray meetingsAsKml(const QStringList& columns, const std::vector<QVariantList>& rows,
                         const QString& title)
{
    QByteArray data;
    QXmlStreamWriter xml(&data);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(1);
    xml.writeStartDocument();
    xml.writeDefaultNamespace(QStringLiteral("http://www.opengis.net/kml/2.2"));
    xml.writeStartElement(QStringLiteral("kml"));
    xml.writeStartElement(QStringLiteral("Document"));
    xml.writeTextElement(QStringLiteral("name"), title);
    writeLineStyle(xml, QStringLiteral("checkpoint"), QStringLiteral("ff0000ff"));
    writeLineStyle(xml, QStringLiteral("visitor"), QStringLiteral("ffff0000"));

    xml.writeStartElement(QStringLiteral("Folder"));
    xml.writeTextElement(QStringLiteral("name"), QStringLiteral("Места встреч"));
    for (const QVariantList& row : rows) {
        const RowFields fields(columns, row);
        xml.writeStartElement(QStringLiteral("Placemark"));
        xml.writeTextElement(QStringLiteral("name"), meetingName(fields));
        xml.writeStartElement(QStringLiteral("ExtendedData"));
        for (qsizetype c = 0; c < columns.size() && c < row.size(); ++c) {
            if (isPath(row.at(c)))
                continue;
            xml.writeStartElement(QStringLiteral("Data"));
            xml.writeAttribute(QStringLiteral("name"), columns.at(c));
            xml.writeTextElement(QStringLiteral("value"), kmlText(row.at(c)));
            xml.writeEndElement();
        }
        xml.writeEndElement(); // ExtendedData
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
    for (const QVariantList& row : rows) {
        const RowFields fields(columns, row);
        for (const TrackPiece& piece : trackPieces()) {
            const QPolygonF path = fields.path(piece.column);
            if (path.size() < 2)
                continue;
            const QString vehicle =
                fields[piece.role == QLatin1String("checkpoint") ? QStringLiteral("NumberKT")
                                                                 : QStringLiteral("NumberVIS")]
                    .toString();
            xml.writeStartElement(QStringLiteral("Placemark"));
            xml.writeTextElement(QStringLiteral("name"),
                                 QStringLiteral("%1: %2").arg(meetingName(fields), vehicle));
            xml.writeTextElement(QStringLiteral("styleUrl"), QLatin1Char('#') + piece.role);
            xml.writeStartElement(QStringLiteral("LineString"));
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
