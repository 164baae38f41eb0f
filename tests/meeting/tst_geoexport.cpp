// The meetings as GeoJSON and KML: read back by python3's json module, by ogrinfo where
// it is installed and by an XML reader.

#include "carsparams.h"
#include "geoexport.h"
#include "resulttable.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPolygonF>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <cmath>
#include <ctime>
#include <limits>

#include "requiretool.h"

namespace {

// Exports a fixed set of three meetings as GeoJSON and KML and checks the result with readers
// independent of the exporter. Each test builds its own rows with fixture(), hands them to
// meetingsAsGeoJson or meetingsAsKml together with kDocument and kFormats, and compares what comes
// back with texts written out by hand. Two tests write temporary files and start python3 or
// ogrinfo through run(), while the third parses the KML in memory. The expected times end in
// +03:00, so the time zone has to be set before the first export.
const DateTimeFormats kFormats{QStringLiteral("dd.MM.yyyy"), QStringLiteral("H:mm:ss")};
// Stands for an unknown position or distance in the fixture. JSON has no such number, so the
// export has to turn it into a null geometry and a null property.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The device, the number and the group are what the tests look for, so they alone are parameters.
// The group is the ninth of twelve constructor arguments, after five default ones; a shift by one
// place would put it into another text column.
TCarsParams car(int device, const QString& number, const QString& group)
{
    return TCarsParams(device, QStringLiteral("Model"), number, {}, {}, {}, {}, {}, group, {}, {},
                       {});
}

// Two meetings with places and a third whose visitor gave no positions; texts with
// characters that need escaping.
ResultRows fixture()
{
    // The table gets the same formats as the exporters, so that the texts in its cells can be
    // compared with the exported text properties.
    ResultTable table(kFormats);
    MeetingPlace first;
    // The meeting lasts 0.001 day, which is 86.4 s: it starts at 12:00:00, ends at 12:01:26 and
    // gives a length of 86 s. The closest approach at 45000.5005 is 43.2 s after the start, at
    // 12:00:43.
    first.startDay = 45000.5;
    first.endDay = 45000.501;
    first.checkpointStart = {55.75, 37.6};
    first.checkpointEnd = {55.7501, 37.6002};
    first.visitorStart = {55.7504, 37.6};
    first.visitorEnd = {55.7509, 37.6002};
    first.minDistanceMetres = 12.3;
    first.minDistanceDay = 45000.5005;
    first.place = {55.75005, 37.6001};
    // Path points are x, y and so hold the longitude first, while the places above are written
    // latitude first. Swapping the two here would still compile.
    first.checkpointPath = {{37.6, 55.75}, {37.60015, 55.75005}, {37.6002, 55.7501}};
    first.visitorPath = {{37.6, 55.7504}, {37.6002, 55.7509}};
    table.AddResultRow(car(501, QStringLiteral("А123ВС \"77\""), QStringLiteral("Патруль\n\t1")),
                       car(601, QStringLiteral("В<1>&"), QStringLiteral("Такси\x01")),
                       first.startDay, first.endDay, first);

    // A copy keeps the paths, the distance and the closest time of the first meeting; the times
    // and the place alone are replaced. This is why the expected lines of the second meeting
    // repeat those of the first although its point lies elsewhere.
    MeetingPlace second = first;
    second.startDay = 45000.7;
    // Start and end are equal: a meeting of a single moment must still be exported with both
    // times.
    second.endDay = 45000.7;
    second.place = {-33.86, 151.2}; // south and east
    table.AddResultRow(car(501, QStringLiteral("А123ВС \"77\""), QStringLiteral("Патруль\n\t1")),
                       car(602, QStringLiteral("Б2"), QStringLiteral("Такси")), second.startDay,
                       second.endDay, second);

    MeetingPlace lost;
    lost.startDay = 45000.8;
    lost.endDay = 45000.9;
    lost.checkpointStart = {55.0, 37.0};
    // With no place the meeting keeps its feature, but the feature has no geometry.
    lost.visitorStart = lost.visitorEnd = lost.place = {kNaN, kNaN};
    lost.minDistanceMetres = kNaN;
    lost.checkpointPath = {{37.0, 55.0}, {37.1, 55.1}};
    // One of the two positions is unknown, which leaves a single usable one. A line needs two, so
    // this meeting adds one track and not two, and the fixture gives 5 lines in all.
    lost.visitorPath = {{kNaN, kNaN}, {37.0, 55.0}};
    table.AddResultRow(car(502, QStringLiteral("Е5"), QStringLiteral("Пост")),
                       car(603, QStringLiteral("Ж6"), QStringLiteral("Такси")), lost.startDay,
                       lost.endDay, lost);

    // The exporters receive nothing but columns and rows, so the places and paths have to be put
    // into the rows before they are handed out.
    ResultRows rows = table.sortedRows();
    appendPlaceFields(rows, kFormats);
    return rows;
}

// The properties of a meeting's point: its number, then every column but the paths, the
// times and the length followed by their texts.
QStringList pointProperties(const ResultRows& rows)
{
    QStringList names{QStringLiteral("Meeting")};
    for (const QString& column : rows.columns) {
        // The paths are left out because they become the geometry of separate line features and
        // are no properties of the point.
        if (column == QLatin1String("CheckpointPath") || column == QLatin1String("VisitorPath"))
            continue;
        // The order counts: the KML test compares this list with the data names in document order.
        // StartTime is followed by StartTimeText, and DiffTime, which is a length but has the same
        // ending, by DiffTimeText.
        names << column;
        if (column.endsWith(QLatin1String("Time")))
            names << column + QStringLiteral("Text");
    }
    return names;
}

// Both exporters are given these pairs. The KML test expects the names on the document itself, in
// this order, and the comma and the Cyrillic letters have to come through unchanged.
const std::vector<std::pair<QString, QString>> kDocument = {
    {QStringLiteral("Радиус КТ, м"), QStringLiteral("100")},
    {QStringLiteral("Шаг, с"), QStringLiteral("10")}};

// Checks a GeoJSON text against RFC 7946's structure and prints what it found, one line
// per feature: the geometry type (or null), its positions, then the properties.
const char* const kGeoJsonChecker = R"(
import json, math, sys
doc = json.load(open(sys.argv[1], encoding='utf-8'))
assert doc['type'] == 'FeatureCollection', 'not a FeatureCollection'
assert isinstance(doc['features'], list)
def position(p):
    assert isinstance(p, list) and len(p) == 2, 'position %r' % (p,)
    lon, lat = p
    assert all(isinstance(v, (int, float)) and math.isfinite(v) for v in p)
    assert -180 <= lon <= 180 and -90 <= lat <= 90, 'out of range %r' % (p,)
    return '%.7f,%.7f' % (lon, lat)
for f in doc['features']:
    assert f['type'] == 'Feature'
    assert isinstance(f['properties'], dict)
    g = f['geometry']
    if g is None:
        shape = 'null'
    elif g['type'] == 'Point':
        shape = 'Point ' + position(g['coordinates'])
    else:
        assert g['type'] == 'LineString', g['type']
        assert len(g['coordinates']) >= 2, 'a line needs two positions'
        shape = 'LineString ' + ' '.join(position(p) for p in g['coordinates'])
    print(shape)
    print(json.dumps(f['properties'], ensure_ascii=False))
)";

// A short write counts as a failure. The file object goes out of scope on return, which flushes
// and closes the file before another program opens it.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Returns the standard output followed by the error output, so a failed check can print the tool's
// own message. When the program does not finish within 60 s, or does not start, exitCode keeps the
// value the caller gave it.
QString run(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return QStringLiteral("(timed out)");
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

} // namespace

class TestGeoExport : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this slot before the tests, so each export already sees the zone set here.
    void initTestCase()
    {
        // The offsets the times carry: Moscow, three hours ahead of UTC all year.
        qputenv("TZ", "Europe/Moscow");
        // The C library may keep the zone it read earlier; this call makes it read the changed
        // variable. Without it the offsets could be those of the machine running the test.
        tzset();
    }

    // The checker prints two lines per feature, its shape and its properties. The features come as
    // point, checkpoint line, visitor line for each meeting, so the numbers 0 to 2 are the first
    // meeting, 3 to 5 the second, and 6 and 7 the third, which has no visitor line.
    void geoJsonReadByPython()
    {
        REQUIRE_TOOL("python3");
        const ResultRows rows = fixture();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("meetings.geojson"));
        const QByteArray geoJson = meetingsAsGeoJson(rows.columns, rows.rows, kDocument, kFormats);
        QVERIFY(writeFile(path, geoJson));
        // Degrees to 7 decimals in the geometry and the properties alike.
        QVERIFY(geoJson.contains("\"PlaceLat\":55.7500500,\"PlaceLon\":37.6001000"));
        // Positions in the geometry have the longitude first, the reverse of the order in which
        // the two properties follow each other.
        QVERIFY(geoJson.contains("[37.6001000,55.7500500]"));

        // A start value other than 0 makes a checker that never finished fail the check below.
        int exitCode = -1;
        // The group with a line break does not upset the split: the checker prints it as an escape
        // inside the JSON text, so a feature's properties stay on one line.
        const QStringList lines =
            run(QStringLiteral("python3"),
                {QStringLiteral("-c"), QString::fromUtf8(kGeoJsonChecker), path}, &exitCode)
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(exitCode == 0, qPrintable(lines.join(QLatin1Char('\n'))));

        // A point and two lines per meeting; the lost visitor's piece has one position only.
        QStringList shapes;
        // Even lines are shapes and odd lines are properties.
        for (int i = 0; i < lines.size(); i += 2)
            shapes << lines[i];
        QCOMPARE(shapes,
                 (QStringList{"Point 37.6001000,55.7500500",
                              "LineString 37.6000000,55.7500000 37.6001500,55.7500500 "
                              "37.6002000,55.7501000",
                              "LineString 37.6000000,55.7504000 37.6002000,55.7509000",
                              "Point 151.2000000,-33.8600000",
                              "LineString 37.6000000,55.7500000 37.6001500,55.7500500 "
                              "37.6002000,55.7501000",
                              "LineString 37.6000000,55.7504000 37.6002000,55.7509000", "null",
                              "LineString 37.0000000,55.0000000 37.1000000,55.1000000"}));

        const auto properties = [&](int feature) {
            return QJsonDocument::fromJson(lines[feature * 2 + 1].toUtf8()).object();
        };
        const QJsonObject point = properties(0);
        // Equal sizes, together with each expected name being found, mean that the point has no
        // property beyond the expected ones. The order is not compared, because QJsonObject sorts
        // its keys.
        QCOMPARE(point.keys().size(), pointProperties(rows).size());
        for (const QString& name : pointProperties(rows))
            QVERIFY2(point.contains(name), qPrintable(name));
        QCOMPARE(point.value("Meeting").toInt(), 1);
        QCOMPARE(point.value("SernumKT").toInt(), 501);
        // The quotes here, the line break and tab in the group, and the control character in the
        // visitor's group must each survive being escaped and read back.
        QCOMPARE(point.value("NumberKT").toString(), QStringLiteral("А123ВС \"77\""));
        QCOMPARE(point.value("Group_NameKT").toString(), QStringLiteral("Патруль\n\t1"));
        QCOMPARE(point.value("Group_NameVIS").toString(), QStringLiteral("Такси\x01"));
        QCOMPARE(point.value("MinDistance").toDouble(), 12.3);
        QCOMPARE(point.value("PlaceLat").toDouble(), 55.75005);
        // 45000.5 is 15.03.2023 12:00:00 local time.
        QCOMPARE(point.value("StartTime").toString(), QStringLiteral("2023-03-15T12:00:00+03:00"));
        QCOMPARE(point.value("EndTime").toString(), QStringLiteral("2023-03-15T12:01:26+03:00"));
        QCOMPARE(point.value("MinDistanceTime").toString(),
                 QStringLiteral("2023-03-15T12:00:43+03:00"));
        // The text beside a time is the table's own cell, in the format of kFormats, while
        // StartTime itself is in ISO form.
        QCOMPARE(point.value("StartTimeText").toString(), rows.rows[0].at(8).toString());
        QCOMPARE(point.value("DiffTime").toInt(), 86);
        QCOMPARE(point.value("DiffTimeText").toString(), rows.rows[0].at(10).toString());
        // Python's reader accepts a bare NaN, so the checker's success does not rule one out.
        // QJsonDocument would refuse the text, leaving an empty object whose missing value is
        // undefined and not null, and the check would fail.
        QVERIFY(properties(6).value("MinDistance").isNull()); // unknown, not a number

        const QJsonObject line = properties(2);
        QCOMPARE(line.value("Meeting").toInt(), 1);
        QCOMPARE(line.value("Track").toString(), QStringLiteral("visitor"));
        QCOMPARE(line.value("SernumVIS").toInt(), 601);
        QCOMPARE(line.value("StartTime").toString(), QStringLiteral("2023-03-15T12:00:00+03:00"));
        QCOMPARE(properties(1).value("Meeting").toInt(), 1);
        QCOMPARE(properties(1).value("Track").toString(), QStringLiteral("checkpoint"));
        // The last feature is the lost visitor's meeting, shown by the checkpoint's track alone.
        QCOMPARE(properties(7).value("Meeting").toInt(), 3);
        QCOMPARE(properties(7).value("Track").toString(), QStringLiteral("checkpoint"));
    }

    // GDAL guesses field types from the values, so this test shows whether the export looks to
    // other software like times and numbers or like plain text.
    void readByOgrinfo()
    {
        REQUIRE_TOOL("ogrinfo");
        const ResultRows rows = fixture();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("meetings.geojson"));
        QVERIFY(writeFile(path, meetingsAsGeoJson(rows.columns, rows.rows, kDocument, kFormats)));
        int exitCode = -1;
        // The options ask for a read-only summary of all layers, which lists each field with its
        // detected type and leaves the features out.
        const QString all = run(
            QStringLiteral("ogrinfo"),
            {QStringLiteral("-ro"), QStringLiteral("-al"), QStringLiteral("-so"), path}, &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(all));
        // GDAL types the times as times and the lengths as numbers.
        for (const char* field :
             {"StartTime: DateTime", "EndTime: DateTime", "MinDistanceTime: DateTime",
              "DiffTime: Integer", "MinDistance: Real", "Meeting: Integer"})
            QVERIFY2(all.contains(QLatin1String(field)), qPrintable(field + ("\n" + all)));
        // The filter goes by geometry type. The lost meeting has no geometry and is not counted,
        // hence 2 of the 3 meetings.
        const QString points =
            run(QStringLiteral("ogrinfo"),
                {QStringLiteral("-ro"), QStringLiteral("-so"), path, QStringLiteral("-sql"),
                 QStringLiteral("SELECT * FROM meetings WHERE OGR_GEOMETRY = 'POINT'")},
                &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(points));
        QVERIFY2(points.contains(QStringLiteral("Feature Count: 2")), qPrintable(points));

        // KML: the meetings' folder and the tracks' folder are layers; each feature has its time
        // span, each line its meeting.
        const QString kml = dir.filePath(QStringLiteral("meetings.kml"));
        QVERIFY(writeFile(kml, meetingsAsKml(rows.columns, rows.rows, QStringLiteral("Встречи"),
                                             kDocument, kFormats)));
        for (const auto& [layer, count] :
             {std::pair{"Места встреч", 3}, std::pair{"Треки во время встреч", 5}}) {
            // Layers are asked for by folder name. The folder of places counts 3, with the
            // placemark that has no point, and the folder of tracks counts 5.
            const QString info =
                run(QStringLiteral("ogrinfo"),
                    {QStringLiteral("-ro"), QStringLiteral("-so"), kml, QString::fromUtf8(layer)},
                    &exitCode);
            QVERIFY2(exitCode == 0, qPrintable(info));
            QVERIFY2(info.contains(QStringLiteral("Feature Count: %1").arg(count)),
                     qPrintable(info));
        }
    }

    // Walks the document once and keeps the names of the open elements in a list, so that a value
    // can be recognised by its full place in the tree. Values are collected into separate lists
    // and compared after the loop.
    void kmlReadAsXml()
    {
        const ResultRows rows = fixture();
        const QByteArray kml =
            meetingsAsKml(rows.columns, rows.rows, QStringLiteral("Встречи"), kDocument, kFormats);
        QXmlStreamReader xml(kml);
        const QString ns = QStringLiteral("http://www.opengis.net/kml/2.2");
        QStringList path; // open elements
        QStringList points;
        QStringList lines;
        QStringList dataNames;
        QStringList lineData;
        QStringList spans;
        QStringList documentData;
        QStringList placemarkChildren;
        int placemarks = 0;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                QCOMPARE(xml.namespaceUri().toString(), ns);
                if (path.isEmpty())
                    QCOMPARE(xml.name().toString(), QStringLiteral("kml"));
                // This looks at the parent, so it has to come before the new name is added. The
                // counter limits it to the first placemark, whose children are enough to show the
                // order.
                if (!path.isEmpty() && path.last() == QLatin1String("Placemark") && placemarks == 1)
                    placemarkChildren << xml.name().toString();
                path << xml.name().toString();
                const QString where = path.join(QLatin1Char('/'));
                if (xml.name() == QLatin1String("Placemark")) {
                    ++placemarks;
                    QVERIFY2(where == "kml/Document/Folder/Placemark", qPrintable(where));
                } else if (where.endsWith("Point/coordinates")) {
                    // readElementText reads past the closing tag, so no end element will follow
                    // for this name. It is taken off the list by hand; otherwise all later places
                    // in the tree would be wrong.
                    points << xml.readElementText();
                    path.removeLast();
                } else if (where.endsWith("LineString/coordinates")) {
                    lines << xml.readElementText();
                    path.removeLast();
                } else if (where.endsWith("ExtendedData/Data") && placemarks == 1) {
                    // The document's own data ends in the same two names. It comes while no
                    // placemark has been counted and so falls through to the next branch.
                    dataNames << xml.attributes().value("name").toString();
                } else if (where == "kml/Document/ExtendedData/Data") {
                    documentData << xml.attributes().value("name").toString();
                } else if (where.endsWith("ExtendedData/Data/value") && placemarks > 3) {
                    // The first three placemarks are the points, so a count above 3 means a line.
                    lineData << xml.readElementText();
                    path.removeLast();
                } else if (where.endsWith("TimeSpan/begin") || where.endsWith("TimeSpan/end")) {
                    // Begin and end go into one list: 8 placemarks with two times each make the 16
                    // expected below.
                    spans << xml.readElementText();
                    path.removeLast();
                }
            } else if (xml.isEndElement()) {
                path.removeLast();
            }
        }
        // The loop also ends at a parse error, so this check separates a finished document from a
        // broken one.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(placemarks, 3 + 5);
        // Two points for three meetings, because the lost visitor's placemark has none.
        QCOMPARE(points, (QStringList{"37.6001000,55.7500500", "151.2000000,-33.8600000"}));
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.first(), QStringLiteral("37.6000000,55.7500000 37.6001500,55.7500500 "
                                               "37.6002000,55.7501000"));
        QCOMPARE(lines.last(), QStringLiteral("37.0000000,55.0000000 37.1000000,55.1000000"));
        QCOMPARE(dataNames, pointProperties(rows));
        QCOMPARE(documentData, (QStringList{"Радиус КТ, м", "Шаг, с"}));
        // Meeting and track of each line: two of the first meeting, two of the second, one of
        // the third.
        QCOMPARE(lineData, (QStringList{"1", "checkpoint", "1", "visitor", "2", "checkpoint", "2",
                                        "visitor", "3", "checkpoint"}));
        // A time span on each of the 8 placemarks.
        QCOMPARE(spans.size(), 16);
        QCOMPARE(spans.first(), QStringLiteral("2023-03-15T12:00:00+03:00"));
        // The order KML 2.2 prescribes inside a Placemark: name, TimeSpan, ExtendedData,
        // geometry.
        QCOMPARE(placemarkChildren, (QStringList{"name", "TimeSpan", "ExtendedData", "Point"}));
    }
};

// Nothing is painted or shown, so an application object without a GUI will do.
QTEST_GUILESS_MAIN(TestGeoExport)
#include "tst_geoexport.moc"
