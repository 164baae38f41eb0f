#include "apperror.h"
#include "daynumber.h"
#include "fleet.h"
#include "trackfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestFleetFiles : public QObject
{
    Q_OBJECT

private slots:
    void smallFixture();
    void malformedFleetJson_data();
    void malformedFleetJson();
    void csvTrack();
    void malformedCsvTrack_data();
    void malformedCsvTrack();
    void gpxTrackInLocalTime();
    void malformedGpxTrack_data();
    void malformedGpxTrack();
    void brokenTrackFailsAtLoad_data();
    void brokenTrackFailsAtLoad();
};

namespace {

const QString kSmall = QStringLiteral(MOBILEKT_FIXTURES "/fleet/small");

QString failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const AppError& error) {
        return error.message();
    }
    return {};
}

void writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

double at(int hour, int minute, int second)
{
    return daynumber::fromDateAndTime(QDate(2024, 3, 5), QTime(hour, minute, second));
}

} // namespace

void TestFleetFiles::smallFixture()
{
    const Fleet fleet = loadFleet(kSmall);
    QCOMPARE(fleet.groups.size(), 3);

    const FleetGroup& patrols = fleet.groups[0];
    QCOMPARE(patrols.name, QStringLiteral("Патрульные машины"));
    QCOMPARE(patrols.file, QStringLiteral("patrol.grp"));
    QCOMPARE(patrols.vehicles.size(), 2);
    const FleetVehicle& full = patrols.vehicles[0];
    QCOMPARE(full.device, 501);
    QCOMPARE(full.phone, QStringLiteral("+7 916 000-05-01"));
    QCOMPARE(full.checkpointsFile, QStringLiteral("sector1.kt"));
    const FleetVehicle& sparse = patrols.vehicles[1];
    QCOMPARE(sparse.device, 502);
    QCOMPARE(sparse.number, QStringLiteral("В502МР 77"));
    QVERIFY(sparse.model.isNull() || sparse.model.isEmpty());
    QVERIFY(sparse.drivers.isEmpty() && sparse.alias.isEmpty() && sparse.checkpointsFile.isEmpty());

    // 501 stands in both groups, with the fields written in each.
    const FleetGroup& buses = fleet.groups[1];
    QCOMPARE(buses.vehicles[1].device, 501);
    QCOMPARE(buses.vehicles[1].alias, QStringLiteral("Патруль-1 (сопровождение)"));
    QVERIFY(buses.contacts.isEmpty());
    QVERIFY(fleet.groupFileHoldsDevice(QStringLiteral("bus.grp"), 501));
    QVERIFY(!fleet.groupFileHoldsDevice(QStringLiteral("patrol.grp"), 601));

    const FleetGroup& reserve = fleet.groups[2];
    QCOMPARE(reserve.name, QStringLiteral("Резерв"));
    QVERIFY(reserve.vehicles.isEmpty() && reserve.file.isEmpty() && reserve.address.isEmpty());

    QCOMPARE(fleet.tracks->points(501, at(0, 0, 0), at(23, 59, 59)).size(), 16);
    QCOMPARE(parseFleetJson("\xEF\xBB\xBF{\"groups\": [{}]}", QStringLiteral("bom.json")).size(),
             1);
    QCOMPARE(fleet.tracks->points(601, at(0, 0, 0), at(23, 59, 59)).size(), 13);
    QVERIFY(fleet.tracks->points(502, at(0, 0, 0), at(23, 59, 59)).isEmpty());
}

void TestFleetFiles::malformedFleetJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");

    QTest::newRow("syntax error on line 3")
        << QByteArray("{\n  \"groups\": [\n    {\"name\": \"x\",}\n  ]\n}") << "fleet.json:3: ";
    QTest::newRow("truncated") << QByteArray("{\"groups\": [") << "fleet.json:1: ";
    QTest::newRow("empty file") << QByteArray() << "fleet.json:1: ";
    QTest::newRow("array at top") << QByteArray("[]") << "fleet.json: top level: must be an object";
    QTest::newRow("no groups") << QByteArray("{}") << "fleet.json: groups: missing or not an array";
    QTest::newRow("groups not an array")
        << QByteArray("{\"groups\": {}}") << "fleet.json: groups: missing or not an array";
    QTest::newRow("group not an object")
        << QByteArray("{\"groups\": [{}, 5]}") << "fleet.json: groups[1]: must be an object";
    QTest::newRow("vehicles not an array") << QByteArray("{\"groups\": [{\"vehicles\": 1}]}")
                                           << "groups[0].vehicles: must be an array";
    QTest::newRow("device as text")
        << QByteArray("{\"groups\": [{\"vehicles\": [{\"device\": \"501\"}]}]}")
        << "groups[0].vehicles[0].device: must be a whole number";
    QTest::newRow("device fractional")
        << QByteArray("{\"groups\": [{\"vehicles\": [{\"device\": 1}, {\"device\": 2.5}]}]}")
        << "groups[0].vehicles[1].device: must be a whole number";
    QTest::newRow("device beyond 32 bits")
        << QByteArray("{\"groups\": [{\"vehicles\": [{\"device\": 2147483648}]}]}")
        << "groups[0].vehicles[0].device: must be a whole number";
    QTest::newRow("device missing")
        << QByteArray("{\"groups\": [{\"vehicles\": [{\"model\": \"x\"}]}]}")
        << "groups[0].vehicles[0].device: missing";
    QTest::newRow("model a number")
        << QByteArray("{\"groups\": [{\"vehicles\": [{\"device\": 1, \"model\": 5}]}]}")
        << "groups[0].vehicles[0].model: must be a text";
    QTest::newRow("group name a number")
        << QByteArray("{\"groups\": [{\"name\": 1}]}") << "groups[0].name: must be a text";
    QTest::newRow("device twice in a group")
        << QByteArray("{\"groups\": [{\"vehicles\": [{\"device\": 7}, {\"device\": 7}]}]}")
        << "groups[0].vehicles[1]: device 7 stands twice";
}

void TestFleetFiles::malformedFleetJson()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    const QString message =
        failureOf([&] { parseFleetJson(json, QStringLiteral("/data/fleet.json")); });
    QVERIFY2(message.startsWith(QStringLiteral("/data/")) && message.contains(expected),
             qPrintable(message));
}

void TestFleetFiles::csvTrack()
{
    // A byte-order mark, CRLF line ends, blanks around fields and blank lines are accepted.
    const QByteArray text = "\xEF\xBB\xBFtime, lat, lon, speed, course\r\n"
                            "2024-03-05 08:00:00,55.75,37.62,12.5,90\r\n"
                            "\r\n"
                            "2024-03-05 08:00:00, -33.5 , 151.25 ,0,0\r\n"
                            "2024-03-05 23:59:59,55.7501,37.6201,1e1,359.5\r\n";
    const Track track = parseCsvTrack(text, QStringLiteral("t.csv"));
    QCOMPARE(track.size(), 3);
    QCOMPARE(track[0], (TrackPoint{at(8, 0, 0), 55.75, 37.62, 12.5, 90}));
    QCOMPARE(track[1].latitude, -33.5);
    QCOMPARE(track[2], (TrackPoint{at(23, 59, 59), 55.7501, 37.6201, 10, 359.5}));

    QVERIFY(parseCsvTrack("time,lat,lon,speed,course\n", QStringLiteral("t.csv")).isEmpty());
}

void TestFleetFiles::malformedCsvTrack_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");

    const QByteArray header = "time,lat,lon,speed,course\n";
    const QByteArray good = "2024-03-05 08:00:00,55.75,37.62,0,0\n";
    QTest::newRow("empty file") << QByteArray() << "t.csv:1: the header";
    QTest::newRow("wrong header") << QByteArray("time;lat;lon\n") << "t.csv:1: the header";
    QTest::newRow("no header") << good << "t.csv:1: the header";
    QTest::newRow("too few fields") << header + good + "2024-03-05 08:00:10,55.75,37.62\n"
                                    << "t.csv:3: expected 5 fields, found 3";
    QTest::newRow("decimal comma") << header + "2024-03-05 08:00:00,55,75,37.62,0,0\n"
                                   << "t.csv:2: expected 5 fields, found 6";
    QTest::newRow("dotted date") << header + "05.03.2024 08:00:00,55.75,37.62,0,0\n"
                                 << "t.csv:2: bad time";
    QTest::newRow("date without time") << header + "2024-03-05,55.75,37.62,0,0\n"
                                       << "t.csv:2: bad time";
    QTest::newRow("hour 24") << header + "2024-03-05 24:00:00,55.75,37.62,0,0\n"
                             << "t.csv:2: bad time";
    QTest::newRow("text latitude") << header + good + good + "2024-03-05 08:00:00,north,37.62,0,0\n"
                                   << "t.csv:4: bad lat \"north\"";
    QTest::newRow("empty course") << header + "2024-03-05 08:00:00,55.75,37.62,0,\n"
                                  << "t.csv:2: bad course";
    QTest::newRow("infinite speed") << header + "2024-03-05 08:00:00,55.75,37.62,inf,0\n"
                                    << "t.csv:2: bad speed";
    QTest::newRow("latitude beyond the pole") << header + "2024-03-05 08:00:00,91,37.62,0,0\n"
                                              << "t.csv:2: latitude 91";
    QTest::newRow("longitude beyond 180") << header + "2024-03-05 08:00:00,55,-180.5,0,0\n"
                                          << "t.csv:2: longitude -180.5";
    QTest::newRow("time goes back")
        << header + "2024-03-05 08:00:10,55.75,37.62,0,0\n\n" + good << "t.csv:4: time goes back";
}

void TestFleetFiles::malformedCsvTrack()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    const QString message = failureOf([&] { parseCsvTrack(text, QStringLiteral("t.csv")); });
    QVERIFY2(message.startsWith(expected), qPrintable(message));
}

void TestFleetFiles::gpxTrackInLocalTime()
{
    QFile file(kSmall + QStringLiteral("/tracks/602.gpx"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const Track track = parseGpxTrack(file.readAll(), file.fileName());
    QCOMPARE(track.size(), 3);
    const QDateTime local = QDateTime(QDate(2024, 3, 5), QTime(5, 0, 30), Qt::UTC).toLocalTime();
    QCOMPARE(track[1].dayNumber, daynumber::fromDateAndTime(local.date(), local.time()));
    QCOMPARE(track[1].latitude, 55.7605);
    QCOMPARE(track[1].longitude, 37.6);
    QCOMPARE(track[1].speed, 9.0); // 2.5 m/s
    QCOMPARE(track[0].speed, 0.0);
    QCOMPARE(track[0].course, 0.0);

    // A time with an offset is converted too; one without a zone is taken as UTC.
    const Track zoned =
        parseGpxTrack("<gpx><trk><trkseg>"
                      "<trkpt lat='1' lon='2'><time>2024-03-05T08:00:30+03:00</time></trkpt>"
                      "<trkpt lat='1' lon='2'><time>2024-03-05T05:00:30</time></trkpt>"
                      "</trkseg></trk></gpx>",
                      QStringLiteral("z.gpx"));
    QCOMPARE(zoned.size(), 2);
    QCOMPARE(zoned[0].dayNumber, track[1].dayNumber);
    QCOMPARE(zoned[1].dayNumber, track[1].dayNumber);
}

void TestFleetFiles::malformedGpxTrack_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no time") << QByteArray("<gpx>\n<trk><trkseg>\n<trkpt lat='1' lon='2'>\n"
                                           "<ele>5</ele></trkpt>\n</trkseg></trk></gpx>")
                             << "g.gpx:3: trkpt has no <time>";
    QTest::newRow("bad time") << QByteArray("<gpx>\n<trkpt lat='1' lon='2'>\n<time>yesterday</time>"
                                            "</trkpt></gpx>")
                              << "g.gpx:3: bad time \"yesterday\"";
    QTest::newRow("missing lon")
        << QByteArray("<gpx>\n\n<trkpt lat='1'><time>2024-03-05T05:00:00Z</time></trkpt></gpx>")
        << "g.gpx:3: trkpt needs numeric lat and lon";
    QTest::newRow("latitude out of range")
        << QByteArray(
               "<gpx><trkpt lat='-95' lon='2'><time>2024-03-05T05:00:00Z</time></trkpt></gpx>")
        << "g.gpx:1: latitude -95";
    QTest::newRow("bad speed") << QByteArray(
                                      "<gpx><trkpt lat='1' lon='2'>\n<time>2024-03-05T05:00:00Z"
                                      "</time>\n<speed>fast</speed></trkpt></gpx>")
                               << "g.gpx:3: bad speed \"fast\"";
    QTest::newRow("unclosed element")
        << QByteArray("<gpx>\n<trk>\n<trkseg>\n</trk>\n</gpx>") << "g.gpx:4: ";
    QTest::newRow("time goes back")
        << QByteArray("<gpx>\n<trkpt lat='1' lon='2'><time>2024-03-05T05:00:10Z</time></trkpt>\n"
                      "<trkpt lat='1' lon='2'><time>2024-03-05T05:00:00Z</time></trkpt></gpx>")
        << "g.gpx:3: time goes back";
}

void TestFleetFiles::malformedGpxTrack()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    const QString message = failureOf([&] { parseGpxTrack(text, QStringLiteral("g.gpx")); });
    QVERIFY2(message.startsWith(expected), qPrintable(message));
}

void TestFleetFiles::brokenTrackFailsAtLoad_data()
{
    QTest::addColumn<QString>("trackName");
    QTest::addColumn<QByteArray>("trackText");
    QTest::addColumn<QString>("expected");

    QTest::newRow("bad CSV line") << "7.csv"
                                  << QByteArray("time,lat,lon,speed,course\n"
                                                "2024-03-05 08:00:00,55.75,37.62,0,0\n"
                                                "2024-03-05 08:00:10,55.75\n")
                                  << "tracks/7.csv:3: expected 5 fields";
    QTest::newRow("bad GPX") << "7.gpx" << QByteArray("<gpx><trkpt lat='x' lon='1'/></gpx>")
                             << "tracks/7.gpx:1: trkpt needs numeric lat and lon";
    QTest::newRow("both CSV and GPX") << "both" << QByteArray() << "device 7 has both";
    QTest::newRow("no fleet.json") << "none" << QByteArray() << "fleet.json: cannot read";
    // Track files of devices outside the fleet are not read.
    QTest::newRow("stray file") << "8.csv" << QByteArray("garbage") << QString();
}

void TestFleetFiles::brokenTrackFailsAtLoad()
{
    QFETCH(QString, trackName);
    QFETCH(QByteArray, trackText);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("tracks")));
    if (trackName != QLatin1String("none"))
        writeFile(dir.filePath(QStringLiteral("fleet.json")),
                  "{\"groups\": [{\"name\": \"g\", \"vehicles\": [{\"device\": 7}]}]}");
    if (trackName == QLatin1String("both")) {
        writeFile(dir.filePath(QStringLiteral("tracks/7.csv")), "time,lat,lon,speed,course\n");
        writeFile(dir.filePath(QStringLiteral("tracks/7.gpx")), "<gpx/>");
    } else if (trackName != QLatin1String("none")) {
        writeFile(dir.filePath(QStringLiteral("tracks/") + trackName), trackText);
    }

    const QString message = failureOf([&] { loadFleet(dir.path()); });
    if (expected.isEmpty())
        QVERIFY2(message.isEmpty(), qPrintable(message));
    else
        QVERIFY2(message.contains(expected), qPrintable(message));
}

QTEST_GUILESS_MAIN(TestFleetFiles)
#include "tst_fleetfiles.moc"
