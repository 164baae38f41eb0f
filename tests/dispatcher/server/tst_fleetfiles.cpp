// The fleet directory's files: fleet.json, CSV and GPX tracks, their refusals and the
// period reads. Longer than our usual file because the cases share the fleet-writing
// helpers; each kind of fault is one table.

#include "apperror.h"
#include "daynumber.h"
#include "fifowatchdog.h"
#include "fleet.h"
#include "foldersnapshot.h"
#include "localclock.h"
#include "requiretool.h"
#include "trackfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Checks how a fleet directory is loaded, parsed and served, and how its faults are reported.
// Parser cases hand bytes straight to the JSON, CSV and GPX parsers, while directory cases write a
// temporary fleet holding device 7, load it and ask its track source for a period. Where a slot
// has a _data partner, QtTest runs that first and repeats the slot for each row. Faults are
// compared as message text, so helpers turn a thrown AppError into a string in which empty means
// success. Cases on caching and zone changes depend on object lifetimes: a Fleet writes its cached
// copy when destroyed, and a LocalZone must outlive the reads it governs.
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
    void brokenTrackFailsAtFirstUse_data();
    void brokenTrackFailsAtFirstUse();
    void unreadableEntryFails_data();
    void unreadableEntryFails();
    void tracksFolderSpoiledAfterTheStart_data();
    void tracksFolderSpoiledAfterTheStart();
    void periodReadsMatchTheWholeTrack_data();
    void periodReadsMatchTheWholeTrack();
    void damagedPointCacheIsMadeAgain_data();
    void damagedPointCacheIsMadeAgain();
    void faultOutsideThePeriod();
    void changedTrackIsReadAgain();
    void timesAcrossFallBack_data();
    void timesAcrossFallBack();
    void oneClockServesManyTracks_data();
    void oneClockServesManyTracks();
};

namespace {

// The macro must expand to a string literal, because it is joined to the rest of the path at
// compile time.
const QString kSmall = QStringLiteral(MOBILEKT_FIXTURES "/fleet/small");

// Turns the outcome of an action into a value that can be compared: the message of a thrown
// AppError, or an empty string when nothing was thrown. Other exception types pass through and are
// not counted as an expected refusal. An AppError with an empty message would look like success.
QString failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const AppError& error) {
        return error.message();
    }
    return {};
}

// A refusal the user can act on: the file, the line and the fault, on one short line.
void verifyClearMessage(const QString& message, const QString& expected)
{
    // A failed QVERIFY2 returns from this helper only, so the calling test runs on, although
    // QtTest has already marked it failed. The printed text is cut at 300 characters because a
    // message that fails here may be the very one that echoed megabytes of input.
    QVERIFY2(message.startsWith(expected), qPrintable(message.left(300)));
    QVERIFY2(!message.contains(QLatin1Char('\n')) && message.size() <= 200,
             qPrintable(message.left(300)));
}

// The process's local time zone, for as long as the object lives.
class LocalZone
{
public:
    // Both members are read in the initializer list, before the body overwrites TZ. The separate
    // flag is needed because an unset variable and an empty one both give an empty byte array, yet
    // they must be restored differently.
    explicit LocalZone(const QByteArray& zone)
        : m_saved(qgetenv("TZ")), m_wasSet(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // The C library keeps its own zone state, so changing the variable alone is not enough;
        // tzset makes it read TZ again.
        tzset();
    }
    ~LocalZone()
    {
        // Putting back an empty TZ where none was set would leave later tests in another zone than
        // the one they started with, hence the removal.
        if (m_wasSet)
            qputenv("TZ", m_saved);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_saved;
    bool m_wasSet;
};

// Opening with WriteOnly truncates, so an existing file is replaced in place and keeps its inode.
// The content is flushed when the QFile is destroyed at the end of the helper; callers can
// therefore load the fleet right after it returns.
void writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Writes text over the file in place, then gives it back its modification time, as a tool
// that mends a track and keeps its date would; text is as long as the old content.
void rewriteInPlaceKeepingTime(const QString& path, const QByteArray& text)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat before;
    QCOMPARE(::stat(native.constData(), &before), 0);
    // A length mismatch would let the size alone reveal the rewrite, and the case would no longer
    // prove anything about the change time.
    QCOMPARE(qint64(before.st_size), qint64(text.size()));
    // Only the status change time tells the versions apart: wait until the file times have
    // moved past the old version's.
    const QByteArray probe = native + ".probe";
    // Gives seconds and nanoseconds as a pair, which compares by seconds first. The struct is
    // zeroed, so if stat fails the result is the earliest time and the wait goes on instead of
    // ending on garbage.
    const auto changeTime = [](const QByteArray& file) {
        struct stat info
        {
        };
        ::stat(file.constData(), &info);
        return std::pair(info.st_ctim.tv_sec, info.st_ctim.tv_nsec);
    };
    // Each try rewrites the probe, so its change time is taken anew from the clock that stamps
    // files. File times advance in coarse ticks, and two writes within one tick would carry the
    // same stamp.
    const auto timesMovedOn = [&] {
        writeFile(QFile::decodeName(probe), "x");
        return changeTime(probe) > changeTime(native);
    };
    // The probe must be strictly later than the old track. A rewrite made after that gets a change
    // time that differs from the old version's, even where the ticks are wide.
    QTRY_VERIFY(timesMovedOn());
    QFile::remove(QFile::decodeName(probe));
    QFile file(path);
    // ReadWrite does not truncate, so the bytes are overwritten in the same inode and the size
    // stays as it was throughout.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QCOMPARE(file.write(text), qint64(text.size()));
    // The close has to come before the times are set, since data flushed afterwards would move the
    // modification time again.
    file.close();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    // This restores the access and modification times to the nanosecond. The status change time
    // cannot be set this way; the call itself moves it forward, which leaves it as the one sign of
    // the rewrite.
    QCOMPARE(::utimensat(AT_FDCWD, native.constData(), times, 0), 0);
}

// A fleet of one group holding device 7, with a tracks directory.
void writeFleetOfDevice7(const QTemporaryDir& dir)
{
    writeFile(dir.filePath(QStringLiteral("fleet.json")),
              "{\"groups\": [{\"name\": \"g\", \"vehicles\": [{\"device\": 7}]}]}");
    // The result of mkdir is ignored on purpose of use: a caller may have made the folder already,
    // and then this call fails without harm.
    QDir(dir.path()).mkdir(QStringLiteral("tracks"));
}

// The fault met by loading the fleet, else by the first request for device 7's points.
QString firstFailure(const QString& directory, double beginDay, double endDay)
{
    // Both steps sit in one action, so a fault in loadFleet ends it before any points are asked
    // for. The points themselves are dropped; only the message matters here.
    return failureOf([&] {
        const Fleet fleet = loadFleet(directory);
        fleet.tracks->points(7, beginDay, endDay);
    });
}

// Gives a moment on the one day, 5 March 2024, that most of the written tracks use, in the same
// day-number form that points() takes for its bounds.
double at(int hour, int minute, int second)
{
    return daynumber::fromDateAndTime(QDate(2024, 3, 5), QTime(hour, minute, second));
}

} // namespace

// Reads the shared fixture from disk, so the counts and texts below are tied to the files in that
// directory and must change along with them.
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
    // A member left out of the JSON has to come through as empty text and not as a fault; this
    // vehicle has several such members.
    QVERIFY(sparse.model.isNull() || sparse.model.isEmpty());
    QVERIFY(sparse.drivers.isEmpty() && sparse.alias.isEmpty() && sparse.checkpointsFile.isEmpty());

    // 501 stands in both groups, with the fields written in each.
    const FleetGroup& buses = fleet.groups[1];
    QCOMPARE(buses.vehicles[1].device, 501);
    QCOMPARE(buses.vehicles[1].alias, QStringLiteral("Патруль-1 (сопровождение)"));
    QVERIFY(buses.contacts.isEmpty());
    // The lookup goes by the group's file name, not its display name, and a device may be a member
    // of more than one group file.
    QVERIFY(fleet.groupFileHoldsDevice(QStringLiteral("bus.grp"), 501));
    QVERIFY(!fleet.groupFileHoldsDevice(QStringLiteral("patrol.grp"), 601));

    const FleetGroup& reserve = fleet.groups[2];
    QCOMPARE(reserve.name, QStringLiteral("Резерв"));
    QVERIFY(reserve.vehicles.isEmpty() && reserve.file.isEmpty() && reserve.address.isEmpty());

    QCOMPARE(fleet.tracks->points(501, at(0, 0, 0), at(23, 59, 59)).size(), 16);
    // The three bytes before the brace are a UTF-8 byte-order mark, which must be skipped. The
    // single group is an empty object, so this also shows that a group needs neither a name nor
    // vehicles.
    QCOMPARE(parseFleetJson("\xEF\xBB\xBF{\"groups\": [{}]}", QStringLiteral("bom.json")).size(),
             1);
    QCOMPARE(fleet.tracks->points(601, at(0, 0, 0), at(23, 59, 59)).size(), 13);
    // A vehicle of the fleet without points gives an empty track, not a failure.
    QVERIFY(fleet.tracks->points(502, at(0, 0, 0), at(23, 59, 59)).isEmpty());
}

// Syntax faults are expected with a line number, while faults of structure are expected with the
// path of the member, counted from 0. Thus groups[1] in a row below is the second group.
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
    // The first group, an empty object, is valid; the fault must be pinned on the second element.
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
    // 2147483648 is 2^31, one more than the largest signed 32-bit value, so it must be refused and
    // not wrapped to a negative device number.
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
    QTest::newRow("device with a leading zero")
        << QByteArray("{\"groups\": [{\"vehicles\": [\n{\"device\": 00501}]}]}")
        << "fleet.json:2: a number may not start with 0: \"00501\"";
    QTest::newRow("comma missing between members")
        << QByteArray("{\"groups\": [{\"name\": \"a\"\n \"file\": \"b\"}]}")
        << "fleet.json:2: expected , or } after a member, found '\"'";
    QTest::newRow("single quotes") << QByteArray("{\"groups\": [{'name': 'a'}]}")
                                   << "fleet.json:1: expected a name in double quotes, found \"'\"";
}

void TestFleetFiles::malformedFleetJson()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    // The bytes are passed in directly and no such file is opened; the path serves only as the
    // name that must lead the message.
    const QString message =
        failureOf([&] { parseFleetJson(json, QStringLiteral("/data/fleet.json")); });
    // The expected text is searched for and not matched from the start, since many rows give only
    // the member's path, which follows the file name.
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
    // The first two points share the time 08:00:00, so equal times must be accepted; only a step
    // back is a fault. The speed 1e1 in the last line reads as 10.
    const Track track = parseCsvTrack(text, QStringLiteral("t.csv"));
    QCOMPARE(track.size(), 3);
    QCOMPARE(track[0], (TrackPoint{at(8, 0, 0), 55.75, 37.62, 12.5, 90}));
    QCOMPARE(track[1].latitude, -33.5);
    QCOMPARE(track[2], (TrackPoint{at(23, 59, 59), 55.7501, 37.6201, 10, 359.5}));

    // A header with no points is a valid, empty track, unlike an empty file, which is refused for
    // its missing header.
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
    // Written with a decimal comma, 55,75 splits into two fields, and the line has six where five
    // are expected. The field count catches this before a wrong latitude could be taken.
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
    // The word inf is a spelling many number parsers accept, so a speed must be checked for being
    // finite as well as for being a number.
    QTest::newRow("infinite speed") << header + "2024-03-05 08:00:00,55.75,37.62,inf,0\n"
                                    << "t.csv:2: bad speed";
    QTest::newRow("latitude beyond the pole") << header + "2024-03-05 08:00:00,91,37.62,0,0\n"
                                              << "t.csv:2: latitude 91";
    QTest::newRow("longitude beyond 180") << header + "2024-03-05 08:00:00,55,-180.5,0,0\n"
                                          << "t.csv:2: longitude -180.5";
    QTest::newRow("time goes back")
        << header + "2024-03-05 08:00:10,55.75,37.62,0,0\n\n" + good << "t.csv:4: time goes back";
    // 20 << 20 is 20,971,520 sevens, and the x after them makes the field no number. The expected
    // text covers only the start of the echo; the limit of 200 characters in verifyClearMessage
    // proves that the rest was cut.
    QTest::newRow("20 MB latitude is not echoed whole")
        << header + "2024-03-05 08:00:00," + QByteArray(20 << 20, '7') + "x,37.62,0,0\n"
        << "t.csv:2: bad lat \"777";
    // The carriage return sits inside the field, not at the line's end, and the escape byte would
    // act on a terminal. The message must show the former as a backslash and an r, as the doubled
    // backslash in the expected text demands.
    QTest::newRow("control characters are not echoed raw")
        << header + "2024-03-05 08:00:00,5\r5\x1b[2J,37.62,0,0\n"
        << "t.csv:2: bad lat \"5\\r5";
    QTest::newRow("offset without minutes") << header + "2024-03-05 08:00:00+3,55.75,37.62,0,0\n"
                                            << "t.csv:2: bad time";
}

void TestFleetFiles::malformedCsvTrack()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    // The given file name is short and has no directory, so each message starts with it and fits
    // the length limit without a path being cut off first.
    verifyClearMessage(failureOf([&] { parseCsvTrack(text, QStringLiteral("t.csv")); }), expected);
}

void TestFleetFiles::gpxTrackInLocalTime()
{
    QFile file(kSmall + QStringLiteral("/tracks/602.gpx"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const Track track = parseGpxTrack(file.readAll(), file.fileName());
    QCOMPARE(track.size(), 3);
    // The expected time is worked out by Qt in whatever zone the test runs in, so the case holds
    // on machines set to different zones. The point's time is 05:00:30 UTC.
    const QDateTime local = QDateTime(QDate(2024, 3, 5), QTime(5, 0, 30), Qt::UTC).toLocalTime();
    QCOMPARE(track[1].dayNumber, daynumber::fromDateAndTime(local.date(), local.time()));
    QCOMPARE(track[1].latitude, 55.7605);
    QCOMPARE(track[1].longitude, 37.6);
    // Speeds in GPX are metres per second and are kept as km/h: 2.5 × 3.6 = 9.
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
    // 08:00:30 at +03:00 is 05:00:30 UTC, the same instant as the fixture's second point, and the
    // bare 05:00:30 must give it too.
    QCOMPARE(zoned[0].dayNumber, track[1].dayNumber);
    QCOMPARE(zoned[1].dayNumber, track[1].dayNumber);
}

// Several rows put trkpt straight under gpx and still expect a fault about the point's content, so
// the parser must find points without an enclosing trk or trkseg.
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
    // Input that ends too early must be told apart from a point that lacks a time, although this
    // point has none when the text stops.
    QTest::newRow("cut inside a trkpt")
        << QByteArray("<gpx>\n<trkpt lat='1' lon='2'>\n<ele>5</ele>")
        << "g.gpx:3: the XML breaks off";
    QTest::newRow("cut inside a time")
        << QByteArray("<gpx>\n<trkpt lat='1' lon='2'>\n<time>2024-03-05T05:0")
        << "g.gpx:3: the XML breaks off";
    // The mismatched closing tag comes after a valid time, so the point must not be accepted on
    // the strength of what was read before the break.
    QTest::newRow("broken XML inside a trkpt")
        << QByteArray("<gpx>\n<trkpt lat='1' lon='2'>\n<time>2024-03-05T05:00:00Z</time>\n"
                      "<speed>1</course></trkpt></gpx>")
        << "g.gpx:4: ";
    QTest::newRow("huge time is not echoed whole")
        << QByteArray("<gpx>\n<trkpt lat='1' lon='2'><time>") + QByteArray(1 << 20, '2') +
               "</time></trkpt></gpx>"
        << "g.gpx:2: bad time \"222";
    // The 65,536 digits stand in the XML declaration, before any element, so this long echo could
    // come in through the text of an XML error and not through a track field.
    QTest::newRow("huge encoding name is not echoed whole")
        << QByteArray("<?xml version='1.0' encoding='UTF") + QByteArray(1 << 16, '7') + "'?><gpx/>"
        << "g.gpx:1: bad XML: ";
}

void TestFleetFiles::malformedGpxTrack()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    verifyClearMessage(failureOf([&] { parseGpxTrack(text, QStringLiteral("g.gpx")); }), expected);
}

// The name column is a file name under tracks, or one of two marks: "both" writes a CSV and a GPX
// for device 7, and "none" leaves out fleet.json. An empty expected text means that no fault may
// be reported.
void TestFleetFiles::brokenTrackFailsAtFirstUse_data()
{
    QTest::addColumn<QString>("trackName");
    QTest::addColumn<QByteArray>("trackText");
    QTest::addColumn<QString>("expected");

    const QByteArray header = "time,lat,lon,speed,course\n";
    QTest::newRow("bad CSV line") << "7.csv"
                                  << header + "2024-03-05 08:00:00,55.75,37.62,0,0\n"
                                              "2024-03-05 08:00:10,55.75\n"
                                  << "tracks/7.csv:3: expected 5 fields";
    // The whole file is checked at the first request, whatever its period.
    QTest::newRow("time goes back after the period")
        << "7.csv"
        << header + "2024-03-05 08:00:00,55.75,37.62,0,0\n2024-03-05 23:00:00,55.75,37.62,0,0\n"
                    "2024-03-05 22:00:00,55.75,37.62,0,0\n"
        << "tracks/7.csv:4: time goes back";
    QTest::newRow("bad time after the period")
        << "7.csv" << header + "2024-03-05 08:00:00,55.75,37.62,0,0\n2024-03-05 25:00:00,1,2,0,0\n"
        << "tracks/7.csv:3: bad time \"2024-03-05 25:00:00\"";
    QTest::newRow("no header") << "7.csv" << QByteArray("2024-03-05 08:00:00,55.75,37.62,0,0\n")
                               << "tracks/7.csv:1: the header";
    QTest::newRow("bad GPX") << "7.gpx" << QByteArray("<gpx><trkpt lat='x' lon='1'/></gpx>")
                             << "tracks/7.gpx:1: trkpt needs numeric lat and lon";
    QTest::newRow("both CSV and GPX") << "both" << QByteArray() << "tracks: device 7 has both";
    QTest::newRow("no fleet.json") << "none" << QByteArray() << "fleet.json: cannot read";
    // Track files of devices outside the fleet are not read.
    QTest::newRow("stray file") << "8.csv" << QByteArray("garbage") << QString();
}

void TestFleetFiles::brokenTrackFailsAtFirstUse()
{
    QFETCH(QString, trackName);
    QFETCH(QByteArray, trackText);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder is made here so that the "none" case has one as well; writeFleetOfDevice7 then
    // finds it in place.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("tracks")));
    if (trackName != QLatin1String("none"))
        writeFleetOfDevice7(dir);
    if (trackName == QLatin1String("both")) {
        writeFile(dir.filePath(QStringLiteral("tracks/7.csv")), "time,lat,lon,speed,course\n");
        writeFile(dir.filePath(QStringLiteral("tracks/7.gpx")), "<gpx/>");
    } else if (trackName != QLatin1String("none")) {
        writeFile(dir.filePath(QStringLiteral("tracks/") + trackName), trackText);
    }

    // The fleet loads; the first request meets the fault, and so does every later one.
    if (trackName != QLatin1String("none"))
        QVERIFY2(failureOf([&] { loadFleet(dir.path()); }).isEmpty(), "a track was read at load");
    // This loads the fleet afresh, so the request below is a first use with nothing kept in
    // memory. In the "none" case the fault comes from loadFleet itself.
    const QString message = firstFailure(dir.path(), at(8, 0, 0), at(8, 0, 5));
    const QString checked = failureOf([&] { checkFleet(dir.path()); });
    if (expected.isEmpty()) {
        QVERIFY2(message.isEmpty() && checked.isEmpty(), qPrintable(message + checked));
        return;
    }
    // The temporary directory's name differs from run to run. Cutting it off with the slash after
    // it leaves a text such as tracks/7.csv:3: that can be compared from its start.
    verifyClearMessage(message.mid(dir.path().size() + 1), expected);
    // checkFleet reads the tracks up front, and it must word a fault exactly as a request does.
    QCOMPARE(checked, message);
}

void TestFleetFiles::unreadableEntryFails_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");

    // The kind column is a small code that the test carries out: a word, or "link:" with a target,
    // or "sparse:" with a size in bytes.
    const auto row = [](const char* name, const char* entry, const char* kind,
                        const char* expected) {
        QTest::newRow(name) << QString::fromUtf8(entry) << QString::fromUtf8(kind)
                            << QString::fromUtf8(expected);
    };
    // A device such as /dev/zero has no end and a FIFO may never get a writer, so the kind of file
    // must be checked before reading; otherwise these rows would hang or eat memory.
    row("track linked to /dev/zero", "tracks/7.csv", "link:/dev/zero",
        "tracks/7.csv: not a regular file but a device");
    row("track a FIFO", "tracks/7.gpx", "fifo", "tracks/7.gpx: not a regular file but a FIFO");
    row("track a directory", "tracks/7.csv", "directory", "tracks/7.csv: not a regular file");
    row("dangling link", "tracks/7.csv", "link:gone.csv", "tracks/7.csv: broken symbolic link");
    row("link loop", "tracks/7.csv", "link:7.csv", "tracks/7.csv: broken symbolic link");
    // 256 MiB is 268,435,456 bytes, so this file is one byte over the limit.
    row("track beyond the size limit", "tracks/7.csv", "sparse:268435457",
        "tracks/7.csv: 268435457 bytes, more than the 256 MiB allowed");
    row("fleet.json a FIFO", "fleet.json", "fifo", "fleet.json: not a regular file but a FIFO");
    row("fleet.json linked to /dev/zero", "fleet.json", "link:/dev/zero",
        "fleet.json: not a regular file");
    // One byte over again: 64 MiB is 67,108,864 bytes. The limit for fleet.json is lower than that
    // for a track.
    row("fleet.json beyond the size limit", "fleet.json", "sparse:67108865",
        "fleet.json: 67108865 bytes, more than the 64 MiB allowed");
    row("tracks a file", "tracks", "file", "tracks: not a directory");
    row("tracks a dangling link", "tracks", "link:gone",
        "tracks: the folder cannot be read: broken symbolic link (No such file or directory)");
    row("tracks a link loop", "tracks", "link:tracks",
        "tracks: the folder cannot be read: broken symbolic link (Too many levels of symbolic "
        "links)");
    // Links as such are not refused. The target is relative to the link's own folder, so it leads
    // to tracks/good.csv, and the empty expected text demands success.
    row("link to a good track is read", "tracks/7.csv", "link:good.csv", "");
}

void TestFleetFiles::unreadableEntryFails()
{
    QFETCH(QString, entry);
    QFETCH(QString, kind);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(entry);
    // The entry under test must not exist yet, because symlink, mkfifo and mkdir all fail on a
    // path that is taken. The rest of the fleet is written around it, so that nothing else can be
    // the cause of the fault.
    if (entry != QLatin1String("fleet.json"))
        writeFile(dir.filePath(QStringLiteral("fleet.json")),
                  "{\"groups\": [{\"name\": \"g\", \"vehicles\": [{\"device\": 7}]}]}");
    if (entry != QLatin1String("tracks")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("tracks")));
        writeFile(dir.filePath(QStringLiteral("tracks/good.csv")),
                  "time,lat,lon,speed,course\n2024-03-05 08:00:00,55.75,37.62,0,0\n");
    }

    if (kind.startsWith(QLatin1String("link:"))) {
        // The five characters of "link:" are dropped and the remainder becomes the target, which
        // need not exist; that is how the dangling links and the loops are made.
        QVERIFY(::symlink(qPrintable(kind.mid(5)), qPrintable(path)) == 0);
    } else if (kind == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(qPrintable(path), 0600) == 0);
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == QLatin1String("file")) {
        writeFile(path, "x");
    } else if (kind.startsWith(QLatin1String("sparse:"))) {
        // A hole: the size is checked before a byte is read.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Resizing an empty file past its end allocates no data for the gap, so the test stays
        // quick and needs hardly any disk space.
        QVERIFY(file.resize(kind.mid(7).toLongLong()));
    }

    const QString message = firstFailure(dir.path(), at(0, 0, 0), at(23, 0, 0));
    // The comparison stands before the split on the expected text, so the good link must pass
    // checkFleet as well.
    QCOMPARE(failureOf([&] { checkFleet(dir.path()); }), message);
    if (expected.isEmpty()) {
        QVERIFY2(message.isEmpty(), qPrintable(message));
        return;
    }
    QVERIFY2(message.startsWith(dir.path()) && message.contains(expected), qPrintable(message));
    QVERIFY2(!message.contains(QLatin1Char('\n')), qPrintable(message));
}

// The fleet was served with its tracks; then its folder gives way to something that cannot be
// searched for track files. The request says so, not that the device has both kinds of file.
void TestFleetFiles::tracksFolderSpoiledAfterTheStart_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a file") << "file"
                            << "tracks: not a directory";
    QTest::newRow("a link loop") << "link:tracks"
                                 << "tracks: the folder cannot be read: broken symbolic link (Too "
                                    "many levels of symbolic links)";
    QTest::newRow("a dangling link")
        << "link:gone"
        << "tracks: the folder cannot be read: broken symbolic link (No such file or directory)";
}

void TestFleetFiles::tracksFolderSpoiledAfterTheStart()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    writeFleetOfDevice7(dir);
    const QString tracks = dir.filePath(QStringLiteral("tracks"));
    writeFile(tracks + QStringLiteral("/7.csv"),
              "time,lat,lon,speed,course\n2024-03-05 08:00:00,55.75,37.62,0,0\n");
    const Fleet fleet = loadFleet(dir.path());
    // A successful request first, so that the points have been served once; the later failure
    // shows that they are not simply given out again after the folder is gone.
    QCOMPARE(fleet.tracks->points(7, at(0, 0, 0), at(23, 0, 0)).size(), 1);

    // The folder is moved, not deleted, which frees its name at once. The good track still exists
    // under old, where the fleet must not find it.
    QVERIFY(QDir(dir.path()).rename(QStringLiteral("tracks"), QStringLiteral("old")));
    if (kind == QLatin1String("file"))
        writeFile(tracks, "x");
    else
        QVERIFY(::symlink(qPrintable(kind.mid(5)), qPrintable(tracks)) == 0);

    // The same Fleet object is asked again, without a new load, so the fault has to be noticed by
    // the request itself.
    const QString message = failureOf([&] { fleet.tracks->points(7, at(0, 0, 0), at(23, 0, 0)); });
    verifyClearMessage(message.mid(dir.path().size() + 1), expected);
    QVERIFY2(message.startsWith(dir.path()), qPrintable(message));
}

void TestFleetFiles::periodReadsMatchTheWholeTrack_data()
{
    QTest::addColumn<QTime>("begin");
    QTest::addColumn<QTime>("end");

    // The track: 08:00:00 to 09:39:50 every 10 s, each time twice, so that runs of equal
    // times cross the index's blocks; blank lines between.
    QTest::newRow("whole track") << QTime(0, 0) << QTime(23, 0);
    QTest::newRow("before the track") << QTime(7, 0) << QTime(7, 59, 59);
    QTest::newRow("after the track") << QTime(9, 39, 51) << QTime(23, 0);
    // These bounds fall on the times i = 128 and i = 256 (1280 s and 2560 s after 08:00), whose
    // copies are points 256, 257 and 512, 513.
    QTest::newRow("bounds on points") << QTime(8, 21, 20) << QTime(8, 42, 40);
    QTest::newRow("one time") << QTime(8, 21, 20) << QTime(8, 21, 20);
    // The bounds lie strictly between the points at 08:21:20 and 08:21:30, so the period is valid
    // but holds nothing.
    QTest::newRow("between two points") << QTime(8, 21, 21) << QTime(8, 21, 29);
    QTest::newRow("first point") << QTime(7, 0) << QTime(8, 0);
    QTest::newRow("last point") << QTime(9, 39, 50) << QTime(23, 0);
    // A reversed period must give whatever sliceTrack gives for it and must not fail or read out
    // of range.
    QTest::newRow("end before begin") << QTime(9, 0) << QTime(8, 30);
}

void TestFleetFiles::periodReadsMatchTheWholeTrack()
{
    QFETCH(QTime, begin);
    QFETCH(QTime, end);

    QByteArray text = "time,lat,lon,speed,course\n";
    for (int i = 0; i < 600; ++i) {
        const QByteArray time = QTime(8, 0).addSecs(10 * i).toString(u"HH:mm:ss").toLatin1();
        // The two copies of a time differ in speed, 0 and 1, so a swapped, lost or doubled copy
        // shows in the comparison. After every seventh time, counted from the first, a blank line
        // follows each copy, which keeps line and point numbers from running in step.
        for (int copy = 0; copy < 2; ++copy)
            text += "2024-03-05 " + time + ",55." + QByteArray::number(i) + ",37.6," +
                    QByteArray::number(copy) + ",0\n" + (i % 7 == 0 ? "\n" : "");
    }
    QTemporaryDir dir;
    writeFleetOfDevice7(dir);
    writeFile(dir.filePath(QStringLiteral("tracks/7.csv")), text);

    const QDate day(2024, 3, 5);
    const double beginDay = daynumber::fromDateAndTime(day, begin);
    const double endDay = daynumber::fromDateAndTime(day, end);
    // The yardstick is the plain way: parse the whole text, then cut out the period. All the
    // served reads below must equal it point for point.
    const Track expected =
        sliceTrack(parseCsvTrack(text, QStringLiteral("7.csv")), beginDay, endDay);
    const Fleet inMemory = loadFleet(dir.path());
    QCOMPARE(inMemory.tracks->points(7, beginDay, endDay), expected);
    // Asked twice, since the first request has to read the file while the second can use what is
    // already held.
    QCOMPARE(inMemory.tracks->points(7, beginDay, endDay), expected);
    // Parsed and kept in the point cache, read back from it, and again by a dispatcher that
    // starts afresh on the same cache.
    const QTemporaryDir cache;
    {
        const Fleet cached = loadFleet(dir.path(), cache.path());
        QCOMPARE(cached.tracks->points(7, beginDay, endDay), expected);
        QCOMPARE(cached.tracks->points(7, beginDay, endDay), expected);
    } // its copy in the cache is written when it goes
    QCOMPARE(loadFleet(dir.path(), cache.path()).tracks->points(7, beginDay, endDay), expected);
    // One track leaves one file, however many dispatchers have used the cache: a second one would
    // mean that copies pile up.
    QCOMPARE(QDir(cache.path()).entryList(QDir::Files).size(), 1);
}

// The rows damage three different things: the kept copy, the track it was made from, and the cache
// folder itself. In all of them the points served must be those of the current track file, or its
// fault.
void TestFleetFiles::damagedPointCacheIsMadeAgain_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("removed") << "removed";
    QTest::newRow("cut short") << "cut short";
    QTest::newRow("another layout") << "another layout";
    QTest::newRow("points edited") << "points edited";
    QTest::newRow("track file rewritten") << "rewritten";
    QTest::newRow("track file rewritten, same size, old time") << "same size, old time";
    QTest::newRow("track file broken") << "broken";
    QTest::newRow("cache cannot be written") << "unwritable";
    QTest::newRow("copy is a link to a file outside") << "copy links outside";
    QTest::newRow("cache folder is a link to a folder outside") << "folder links outside";
    QTest::newRow("cache folder of another user, track rewritten") << "folder of another user";
    QTest::newRow("copy is a FIFO") << "copy is a FIFO";
}

void TestFleetFiles::damagedPointCacheIsMadeAgain()
{
    QFETCH(QString, damage);
    QTemporaryDir dir;
    writeFleetOfDevice7(dir);
    const QString path = dir.filePath(QStringLiteral("tracks/7.csv"));
    QByteArray text = "time,lat,lon,speed,course\n2024-03-05 08:00:00,55.75,37.62,0,0\n"
                      "2024-03-05 08:00:10,55.76,37.62,0,0\n";
    writeFile(path, text);
    const QTemporaryDir cacheRoot;
    // The folder does not exist yet, so the first load has to create it. It stands below a
    // temporary root so that rows can remove it, replace it or put a file beside it.
    QString cache = cacheRoot.filePath(QStringLiteral("tracks"));
    // The Fleet is a temporary that is destroyed at the end of this statement, so its copy is on
    // disk when the folder is listed next.
    QCOMPARE(loadFleet(dir.path(), cache).tracks->points(7, at(0, 0, 0), at(23, 0, 0)).size(), 2);
    const QStringList kept = QDir(cache).entryList(QDir::Files);
    QCOMPARE(kept.size(), 1);
    const QString keptPath = QDir(cache).filePath(kept.constFirst());
    QFile keptFile(keptPath);
    // What lies outside the cache, where a followed link would lead; it must stay as it is.
    const QTemporaryDir outside;
    const QString outsideFile = outside.filePath(QStringLiteral("precious"));
    writeFile(outsideFile, "not a point\n");
    // The folder whose content must be unchanged at the end: by default the one outside, and in
    // one row the cache itself.
    QString watched = outside.path();

    if (damage == QLatin1String("removed")) {
        QVERIFY(keptFile.remove());
    } else if (damage == QLatin1String("cut short")) {
        // The loss of 8 bytes leaves the start of the file intact, so the damage can be told only
        // by the length or by a check over the content.
        QVERIFY(keptFile.resize(keptFile.size() - 8));
    } else if (damage == QLatin1String("another layout")) {
        QVERIFY(keptFile.open(QIODevice::ReadWrite));
        // Only the first byte is replaced, as ReadWrite does not truncate; the size and the points
        // stay as they were.
        keptFile.write("X");
        keptFile.close();
    } else if (damage == QLatin1String("points edited")) {
        // The first point's latitude, past the header: a copy that still looks whole.
        QVERIFY(keptFile.open(QIODevice::ReadWrite));
        // The two points are the last thing in the file, so stepping back two TrackPoints reaches
        // the first one, and 8 more bytes pass over its day number, a double. Changing the layout
        // of TrackPoint or of the copy's tail means changing this sum.
        const qint64 latitude = keptFile.size() - 2 * qint64(sizeof(TrackPoint)) + 8;
        QVERIFY(keptFile.seek(latitude));
        const double elsewhere = 10.5;
        keptFile.write(reinterpret_cast<const char*>(&elsewhere), sizeof elsewhere);
        keptFile.close();
    } else if (damage == QLatin1String("rewritten")) {
        text += "2024-03-05 08:00:20,55.77,37.62,0,0\n";
        writeFile(path, text);
    } else if (damage == QLatin1String("same size, old time")) {
        // One digit changes and the length does not, while the text kept here follows the file, so
        // that the expected track is worked out from the new content.
        text.replace("55.76", "55.86");
        rewriteInPlaceKeepingTime(path, text);
    } else if (damage == QLatin1String("broken")) {
        text += "2024-03-05 08:00:20,55.77\n";
        writeFile(path, text);
    } else if (damage == QLatin1String("unwritable")) {
        // A file where the cache directory should be: nothing can be kept.
        cache = cacheRoot.filePath(QStringLiteral("blocked"));
        writeFile(cache, "not a directory");
    } else if (damage == QLatin1String("copy links outside")) {
        QVERIFY(keptFile.remove());
        QVERIFY(QFile::link(outsideFile, keptPath));
    } else if (damage == QLatin1String("folder links outside")) {
        QVERIFY(QDir(cache).removeRecursively());
        QVERIFY(QFile::link(outside.path(), cache));
    } else if (damage == QLatin1String("folder of another user")) {
        // Changing a folder's owner normally needs privileges, so the row goes through
        // REQUIRE_AVAILABLE and not through a plain check.
        REQUIRE_AVAILABLE(::chown(QFile::encodeName(cache).constData(), 65534, 65534) == 0,
                          QStringLiteral("giving a folder to another user"));
        // The track is rewritten too, which gives the dispatcher a reason to store a new copy.
        // Watching the cache itself shows that nothing is written into a folder owned by someone
        // else.
        watched = cache;
        text += "2024-03-05 08:00:20,55.77,37.62,0,0\n";
        writeFile(path, text);
    } else if (damage == QLatin1String("copy is a FIFO")) {
        QVERIFY(keptFile.remove());
        // Opening a FIFO for reading waits until a writer appears, so a cache that opens its copy
        // without care would block the request for good.
        QCOMPARE(::mkfifo(QFile::encodeName(keptPath).constData(), 0600), 0);
    }
    // Taken after the damage is done, so that the final comparison covers only what the dispatcher
    // did.
    const Snapshot before = snapshotOf(watched);

    // The text is parsed under the real path, so the message, path included, can be compared with
    // the one from the request.
    const QString expectedFault = failureOf([&] { parseCsvTrack(text, path); });
    const Track expected = expectedFault.isEmpty() ? parseCsvTrack(text, path) : Track();
    // Each time through a dispatcher started afresh on the same cache.
    for (int request = 0; request < 2; ++request) {
        // Armed before the load and disarmed only after the Fleet is gone, so the watch covers the
        // writing of the copy as well as the reading.
        FifoWatchdog watchdog(keptPath);
        {
            const Fleet fleet = loadFleet(dir.path(), cache);
            Track served;
            QCOMPARE(
                failureOf([&] { served = fleet.tracks->points(7, at(0, 0, 0), at(23, 0, 0)); }),
                expectedFault);
            QCOMPARE(served, expected);
        }
        watchdog.disarm();
        QVERIFY2(!watchdog.fired(), "the request waited on a FIFO");
    }
    QCOMPARE(snapshotOf(watched), before);
}

void TestFleetFiles::faultOutsideThePeriod()
{
    // A malformed value far into the track fails a period before it as well as one that holds
    // it, naming its line, counted from the top of the file.
    QByteArray text = "time,lat,lon,speed,course\n";
    for (int i = 0; i < 2000; ++i)
        text += "2024-03-05 " + QTime(8, 0).addSecs(i).toString(u"HH:mm:ss").toLatin1() +
                (i == 1500 ? ",55.7x,37.6,0,0\n" : ",55.7,37.6,0,0\n");
    QTemporaryDir dir;
    writeFleetOfDevice7(dir);
    writeFile(dir.filePath(QStringLiteral("tracks/7.csv")), text);

    const Fleet fleet = loadFleet(dir.path());
    const QString message = failureOf([&] { fleet.tracks->points(7, at(8, 0, 0), at(8, 10, 0)); });
    verifyClearMessage(message.mid(dir.path().size() + 1), "tracks/7.csv:1502: bad lat \"55.7x\"");
    // The period 08:20 to 08:30 holds the bad point, while the earlier one ended a quarter of an
    // hour before it; both must give the same text.
    QCOMPARE(failureOf([&] { fleet.tracks->points(7, at(8, 20, 0), at(8, 30, 0)); }), message);
    QCOMPARE(failureOf([&] { checkFleet(dir.path()); }), message);
}

void TestFleetFiles::changedTrackIsReadAgain()
{
    QTemporaryDir dir;
    writeFleetOfDevice7(dir);
    const QString path = dir.filePath(QStringLiteral("tracks/7.csv"));
    writeFile(path, "time,lat,lon,speed,course\n2024-03-05 08:00:00,55.75,37.62,0,0\n");
    // Whether the points are in memory or kept in the cache, the file's changes are seen.
    const QTemporaryDir cache;
    // One Fleet stays alive through all the steps below, so each change to the file has to be
    // noticed by an object that already holds its points.
    const Fleet fleet = loadFleet(dir.path(), cache.path());
    QCOMPARE(fleet.tracks->points(7, at(0, 0, 0), at(23, 0, 0)).size(), 1);

    // Rewritten in place with another length, then broken, then mended.
    writeFile(path, "time,lat,lon,speed,course\n2024-03-05 08:00:00,55.75,37.62,0,0\n"
                    "2024-03-05 09:00:00,55.75,37.62,0,0\n");
    QCOMPARE(fleet.tracks->points(7, at(0, 0, 0), at(23, 0, 0)).size(), 2);
    // Rewritten with the same length and given back its modification time.
    rewriteInPlaceKeepingTime(path,
                              "time,lat,lon,speed,course\n2024-03-05 08:00:00,55.75,37.62,0,0\n"
                              "2024-03-05 09:30:00,55.75,37.62,0,0\n");
    // value(1) gives a default point when there are fewer than two, so a wrong count ends in a
    // failed comparison and not in a read out of range.
    QCOMPARE(fleet.tracks->points(7, at(0, 0, 0), at(23, 0, 0)).value(1).dayNumber, at(9, 30, 0));
    writeFile(path, "time,lat,lon,speed,course\n2024-03-05 08:00:00,55.75,37.62,0,0\n"
                    "2024-03-05 07:00:00,55.75,37.62,0,0\n");
    QVERIFY(
        failureOf([&] {
            fleet.tracks->points(7, at(0, 0, 0), at(23, 0, 0));
        }).endsWith(QStringLiteral("7.csv:3: time goes back: the points must be in time order")));
    // With the file gone the device is simply one without a track: the request must give no
    // points, neither the old ones nor the last fault.
    QFile::remove(path);
    QVERIFY(fleet.tracks->points(7, at(0, 0, 0), at(23, 0, 0)).isEmpty());
}

// The last column holds either the local times expected, in file order, or the end of a fault
// message; the test tells them apart by the words "goes back".
void TestFleetFiles::timesAcrossFallBack_data()
{
    QTest::addColumn<QString>("trackName");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("localTimes");

    // On 27.10.2024 Berlin's clocks go from 03:00 CEST back to 02:00 CET (01:00 UTC).
    const auto gpx = [](std::initializer_list<const char*> times) {
        QByteArray text = "<gpx>\n";
        for (const char* time : times)
            text += QByteArray("<trkpt lat='1' lon='2'><time>") + time + "</time></trkpt>\n";
        return text + "</gpx>\n";
    };
    // 00:30 and 00:59:30 UTC are still summer time, two hours ahead. 01:00 UTC is 02:00 again, one
    // hour ahead, and 03:30 at +02:00 is 01:30 UTC, so 02:30 comes a second time. The clock
    // readings step back here, yet the track is in order.
    QTest::newRow("GPX") << "7.gpx"
                         << gpx({"2024-10-27T00:30:00Z", "2024-10-27T00:59:30Z",
                                 "2024-10-27T01:00:00Z", "2024-10-27T03:30:00+02:00"})
                         << "02:30:00 02:59:30 02:00:00 02:30:00";
    // The reverse case: the readings 02:00:00 and 02:59:30 rise, but the second point is 00:59:30
    // UTC, half a minute before the first. Order is judged by the instant.
    QTest::newRow("GPX back in absolute time")
        << "7.gpx" << gpx({"2024-10-27T01:00:00Z", "2024-10-27T02:59:30+02:00"})
        << "7.gpx:3: time goes back";

    const QByteArray header = "time,lat,lon,speed,course\n";
    // Four ways to write UTC: Z, a T between date and time, a blank before the Z, and +00:00.
    QTest::newRow("CSV in UTC") << "7.csv"
                                << header + "2024-10-27 00:30:00Z,1,2,0,0\n"
                                            "2024-10-27T00:59:30Z,1,2,0,0\n"
                                            "2024-10-27 01:00:00 Z,1,2,0,0\n"
                                            "2024-10-27 01:30:00+00:00,1,2,0,0\n"
                                << "02:30:00 02:59:30 02:00:00 02:30:00";
    // The offset may be written with a colon, without one, or as hours alone. The last line, 10:30
    // at +09:00, is 01:30 UTC and so 02:30 in Berlin.
    QTest::newRow("CSV with offsets") << "7.csv"
                                      << header + "2024-10-27 02:30:00+02:00,1,2,0,0\n"
                                                  "2024-10-27 02:59:30+0200,1,2,0,0\n"
                                                  "2024-10-27 02:00:00+01,1,2,0,0\n"
                                                  "2024-10-27 10:30:00+09:00,1,2,0,0\n"
                                      << "02:30:00 02:59:30 02:00:00 02:30:00";
    QTest::newRow("CSV local, then UTC")
        << "7.csv" << header + "2024-10-27 01:00:00,1,2,0,0\n2024-10-27 00:30:00Z,1,2,0,0\n"
        << "01:00:00 02:30:00";
    // 02:30 at +01:00 is 01:30 UTC, and 02:59:30 at +02:00 is 00:59:30 UTC, which is earlier
    // although it reads later.
    QTest::newRow("CSV back in absolute time")
        << "7.csv"
        << header + "2024-10-27 02:30:00+01:00,1,2,0,0\n2024-10-27 02:59:30+02:00,1,2,0,0\n"
        << "7.csv:3: time goes back";
}

void TestFleetFiles::timesAcrossFallBack()
{
    QFETCH(QString, trackName);
    QFETCH(QByteArray, text);
    QFETCH(QString, localTimes);
    // Set before any load, since the times are turned into Berlin's while the track is read, and
    // kept until the test ends because daynumber and Qt work in local time too.
    const LocalZone berlin("Europe/Berlin");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeFleetOfDevice7(dir);
    writeFile(dir.filePath(QStringLiteral("tracks/") + trackName), text);
    if (localTimes.contains(QLatin1String("goes back"))) {
        // The period is in March, far from the points of October; the order of the whole file is
        // checked all the same.
        const QString message = firstFailure(dir.path(), at(0, 0, 0), at(1, 0, 0));
        QVERIFY2(
            message.endsWith(localTimes + QStringLiteral(": the points must be in time order")),
            qPrintable(message));
        return;
    }

    // Served through the fleet, so that a period inside the repeated hour finds both passes;
    // from memory, and from the point cache when it is read afresh.
    const QTemporaryDir cache;
    // The GPX row runs without a cache directory, the other rows with one, so both ways of serving
    // are covered by the same expectations.
    const QString cacheDirectory =
        QTest::currentDataTag() == QLatin1String("GPX") ? QString() : cache.path();
    // The bounds are wide enough to take in the whole track. This Fleet is gone at the end of the
    // statement, which leaves the copy for the next one to read.
    loadFleet(dir.path(), cacheDirectory).tracks->points(7, 0, 1e9);
    const Fleet fleet = loadFleet(dir.path(), cacheDirectory);
    const auto served = [&](QTime begin, QTime end) {
        const QDate day(2024, 10, 27);
        QStringList times;
        for (const TrackPoint& point : fleet.tracks->points(
                 7, daynumber::fromDateAndTime(day, begin), daynumber::fromDateAndTime(day, end)))
            times.append(daynumber::toDateTime(point.dayNumber).time().toString(u"HH:mm:ss"));
        return times;
    };
    QCOMPARE(served(QTime(0, 0), QTime(23, 0)).join(QLatin1Char(' ')), localTimes);
    // The expected times are filtered as text, which works because HH:mm:ss sorts like the time.
    // In the GPX row this keeps 02:30:00, 02:00:00 and 02:30:00 and drops 02:59:30, so points of
    // both passes are wanted, and a search that took local times as rising would miss some.
    QStringList inRepeatedHour;
    for (const QString& time : localTimes.split(QLatin1Char(' ')))
        if (time >= QLatin1String("02:00:00") && time <= QLatin1String("02:45:00"))
            inRepeatedHour.append(time);
    QCOMPARE(served(QTime(2, 0), QTime(2, 45)), inRepeatedHour);
}

void TestFleetFiles::oneClockServesManyTracks_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("from"); // UTC

    // Each start is chosen so that the 14 hours that follow contain the change. Here they run from
    // 20:00 to 10:00 UTC, and Berlin moves its clocks at 01:00 UTC.
    QTest::newRow("Berlin spring forward")
        << QByteArray("Europe/Berlin") << QDateTime(QDate(2024, 3, 30), QTime(20, 0), Qt::UTC);
    QTest::newRow("Berlin fall back")
        << QByteArray("Europe/Berlin") << QDateTime(QDate(2024, 10, 26), QTime(20, 0), Qt::UTC);
    // Half an hour forward at 02:00 local.
    QTest::newRow("Lord Howe half-hour shift")
        << QByteArray("Australia/Lord_Howe") << QDateTime(QDate(2024, 10, 5), QTime(8, 0), Qt::UTC);
    // The offset is negative and not a whole number of hours, which checks the rounding of times
    // on that side as well.
    QTest::newRow("St John's, 3:30 behind")
        << QByteArray("America/St_Johns") << QDateTime(QDate(2024, 11, 2), QTime(20, 0), Qt::UTC);
}

// A clock keeps the offsets it has asked for; tracks of one period read with the same clock,
// each from its start again, get the zone's own local times on both sides of a change.
void TestFleetFiles::oneClockServesManyTracks()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, from);
    const LocalZone local(zone);

    // Made after the zone is set and shared by all three tracks, so that later tracks meet the
    // offsets kept from the first.
    LocalClock clock;
    const qint64 begin = from.toMSecsSinceEpoch();
    // A step of 433 s is shorter than a quarter of an hour, so no quarter in the span is skipped,
    // and it does not divide 900 s evenly, so the samples fall at shifting places within the
    // quarters.
    constexpr qint64 kStepMs = 7 * 60 * 1000 + 13 * 1000;
    constexpr qint64 kSpanMs = 14 * 3600 * 1000;
    for (int track = 0; track < 3; ++track) {
        // The third track runs backwards, as no track does, to reach every kept quarter out
        // of order.
        for (qint64 step = 0; step * kStepMs <= kSpanMs; ++step) {
            // Counting back from the end gives other instants than counting forward: 116 steps
            // cover 50,228 s of the 50,400 s, so the last backward sample is 172 s after the
            // start.
            const qint64 utc =
                track == 2 ? begin + kSpanMs - step * kStepMs : begin + step * kStepMs;
            const QDateTime expected = QDateTime::fromMSecsSinceEpoch(utc, Qt::LocalTime);
            // Local milliseconds are the UTC ones plus the offset in force at that instant: in
            // Berlin's summer time 7200 s, or 7,200,000 ms. Qt's own conversion serves as the
            // reference.
            QCOMPARE(clock.localMs(utc), utc + expected.offsetFromUtc() * qint64(1000));
        }
    }
}

// No window system is needed, so the tests run on a machine without a display. The moc output is
// included below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestFleetFiles)
#include "tst_fleetfiles.moc"
