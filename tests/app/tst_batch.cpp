/*
 * Runs the batch program as a child process and checks what it leaves behind: exit code, rows,
 * messages and output files. Most tests use runBatch() on the small fixture fleet; those that must
 * act while the batch is alive start a QProcess of their own. Tests with a scripted dispatcher
 * first clear the bus name and then serve it from this process, so the event loop here has to keep
 * turning while the batch asks. Expected rows come from one fixture file, which several tests
 * reach by different options.
 */
#include "batchrun.h"
#include "scripteddispatcher.h"
#include "vanishingdispatcher.h"

#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <csignal>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "largefleet.h"
#include "namedlocale.h"
#include "requiretool.h"
#include "tmpfsmount.h"

namespace {

// The environment with the variables given as "NAME=value" added.
QProcessEnvironment withSettings(const QStringList& settings)
{
    // Built on the system environment, so that the child still finds the session bus and its
    // libraries.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Split at the first equals sign only, so a value may contain more of them: "A=b=c" sets A to
    // "b=c".
    for (const QString& setting : settings)
        environment.insert(setting.section(QLatin1Char('='), 0, 0),
                           setting.section(QLatin1Char('='), 1));
    return environment;
}

// The stages in use are "run" for the comparison and "output" for writing the result;
// runningOutOfMemorySaysSo() passes both.
QProcessEnvironment failingAllocation(const QString& stage)
{
    return withSettings({QStringLiteral("MOBILEKT_BATCH_FAIL_ALLOCATION=") + stage});
}

// Stops the bundled dispatcher an earlier test started, so that one the test serves takes
// the bus name; one an earlier test served itself is on its way off the bus.
void stopBundledDispatcher()
{
    QDBusConnectionInterface& bus = *QDBusConnection::sessionBus().interface();
    // The reply is invalid while nobody owns the name, and then there is nothing to kill.
    const QDBusReply<uint> pid = bus.servicePid(dispatcherbus::serviceName());
    // A dispatcher served by a test lives in this very process, so without the comparison the test
    // would kill itself.
    if (pid.isValid() && pid.value() != uint(::getpid()))
        ::kill(pid_t(pid.value()), SIGKILL);
    // The kill takes effect later and the bus notices later still. Without the wait, the test's
    // own dispatcher could find the name still taken.
    QTRY_VERIFY(!bus.isServiceRegistered(dispatcherbus::serviceName()));
}

// n points (pointlayout.h), an hour apart on 5 March 2024.
QList<double> points(int n)
{
    QList<double> values;
    // Times count in days, so an hour is 1/24: i = 6 gives 45356.25, that is 06:00. Five values go
    // in per point, which makes points(3) fifteen values long. The divisor is a double, as an
    // integer division would put the first 24 points at midnight.
    for (int i = 0; i < n; ++i)
        values << 45356 + i / 24.0 << 55.75 << 37.62 << 0 << 0;
    return values;
}

// A spreadsheet as the export tests' reader (openpyxl, odfpy, ElementTree) sees it.
QJsonObject readSpreadsheet(const QString& python, const QString& format, const QString& path,
                            QString* error)
{
    QProcess reader;
    reader.start(python,
                 {QStringLiteral(MOBILEKT_FIXTURES "/report-export/readtables.py"), format, path});
    // The exit code is read only once the reader has finished. On failure the result is an empty
    // object and the reader's own error text goes to the caller; on success the error stays
    // untouched, so callers test it for being empty.
    if (!reader.waitForFinished(60000) || reader.exitCode() != 0) {
        *error = QString::fromUtf8(reader.readAllStandardError());
        return {};
    }
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
}

// What --out held before a run; empty: no file.
void plantEarlierOutput(const QString& out, const QByteArray& existing)
{
    if (existing.isEmpty())
        return;
    // The file closes when it goes out of scope, so its content is on disk before the batch
    // starts.
    QFile file(out);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(existing), qint64(existing.size()));
}

// A run that failed or was stopped wrote nothing: the earlier output, if any, is as it was.
void checkEarlierOutputKept(const QString& out, const QByteArray& existing)
{
    QFile file(out);
    // Fails both when a run without an earlier file left one and when an earlier file has
    // vanished.
    QCOMPARE(file.exists(), !existing.isEmpty());
    if (existing.isEmpty())
        return;
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), existing);
}

} // namespace

// Runs on a private session bus of its own.
class BatchTest : public QObject
{
    Q_OBJECT
private slots:
    void writesTheSortedRowsAsCsv()
    {
        // The visitors are listed out of order and one of them has no track; the output must still
        // equal the fixture.
        const BatchResult result =
            runBatch(kDay + QStringList{"--checkpoints", "501", "--visitors", "602,601,502"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
        QFile expected(QStringLiteral(MOBILEKT_FIXTURES "/batch/small-501.csv"));
        QVERIFY(expected.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(result.out), QString::fromUtf8(expected.readAll()));
        // Of the three visitors only 602 and 601 have tracks, so the one checkpoint vehicle makes
        // two pairs.
        QVERIFY(result.errors.contains(QStringLiteral("Расчет данных (1/2)")));
        // 502 has no track; 16, 13 and 3 points in the others' files.
        QVERIFY(result.errors.contains(QStringLiteral("Треки получены: ТС 3, точек 32\n")));
        // An ordinary run has nothing to warn about, not even the vehicle without a track.
        QVERIFY(!result.errors.contains(QStringLiteral("предупреждение")));
    }

    // A device in both lists stays a checkpoint vehicle only, as before, and the user is told.
    void aDeviceInBothListsIsNamed_data()
    {
        QTest::addColumn<bool>("bySelection");
        QTest::newRow("device lists") << false;
        QTest::newRow("selection file") << true;
    }
    void aDeviceInBothListsIsNamed()
    {
        QFETCH(bool, bySelection);
        QTemporaryDir dir;
        QStringList lists{"--checkpoints", "501", "--visitors", "501,601"};
        if (bySelection) {
            QFile selection(dir.filePath("both.xml"));
            QVERIFY(selection.open(QIODevice::WriteOnly));
            selection.write(R"(<?xml version="1.0" standalone="yes"?>
<AppSettings xmlns="urn:any"><Settings><KT><cblKT Num="501"/></KT><Vis><cblVis Num="501"/><cblVis Num="601"/><cblVis Num="501"/></Vis></Settings></AppSettings>)");
            // Closing writes out the buffer; the batch would otherwise read an empty or partial
            // file.
            selection.close();
            lists = QStringList{"--selection", selection.fileName()};
        }
        const BatchResult result = runBatch(kDay + lists);
        QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
        const QString warning =
            QStringLiteral("mobilekt-batch: предупреждение: устройство 501 указано и в "
                           "контрольных точках, и в посетителях; оно будет только контрольной "
                           "точкой\n");
        // The selection file names 501 twice among the visitors, and still one warning is
        // expected.
        QCOMPARE(result.errors.count(warning), 1);
        QVERIFY(!result.errors.contains(QStringLiteral("устройство 601")));
        // With 501 taken out of the visitors, the pair of 501 and 601 is all that is left to
        // compare.
        QVERIFY2(result.errors.contains(QStringLiteral("Расчет данных (1/1)")),
                 qPrintable(result.errors));
        // The same fixture as in the run with more visitors, since 602 and 502 add no row there.
        QFile expected(QStringLiteral(MOBILEKT_FIXTURES "/batch/small-501.csv"));
        QVERIFY(expected.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(result.out), QString::fromUtf8(expected.readAll()));
    }

    // Refused before the dispatcher is asked, naming the option and what it takes.
    void badParametersAreRefused_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("range");
        const QString largest = QStringLiteral(" до 2147483647");
        // Covers zero, negatives down to the smallest int, one past the largest int, a number
        // beyond 64 bits, trailing text, a fraction and no text at all.
        const QStringList bad{
            "0", "-1", "-2147483648", "2147483648", "99999999999999999999", "10x", "1.5", ""};
        for (const QString& value : bad) {
            QTest::addRow("step %s", qPrintable(value))
                << "step" << value << QStringLiteral("секунд от 1") + largest;
            QTest::addRow("radius %s", qPrintable(value))
                << "radius" << value << QStringLiteral("метров от 1") + largest;
            // A hold of 0 is allowed, so that value is left out here: eight rows for the step,
            // eight for the radius and seven for the hold.
            if (value != QLatin1String("0"))
                QTest::addRow("hold %s", qPrintable(value))
                    << "hold" << value << QStringLiteral("метров от 0") + largest;
        }
    }
    void badParametersAreRefused()
    {
        QFETCH(QString, option);
        QFETCH(QString, value);
        QFETCH(QString, range);
        // Everything else on the command line is valid, so the option under test is the only
        // reason to refuse.
        const BatchResult result =
            runBatch(kDay + QStringList{"--checkpoints", "501", "--visitors", "601",
                                        QStringLiteral("--") + option, value});
        QCOMPARE(result.exitCode, 1);
        const QString message = QStringLiteral("mobilekt-batch: --%1: \"%2\" не целое число %3\n")
                                    .arg(option, value, range);
        QVERIFY2(result.errors.contains(message), qPrintable(result.errors));
        // The catalogue line is printed when the dispatcher is about to be read; its absence shows
        // that the check came earlier.
        QVERIFY(!result.errors.contains(QStringLiteral("Загрузка каталога ТС")));
        QVERIFY(result.out.isEmpty());
    }

    // The limits themselves are taken, with the blanks and sign the window takes.
    void parametersAtTheirLimits_data()
    {
        QTest::addColumn<QStringList>("parameters");
        QTest::newRow("no hold") << QStringList{"--hold", "0"};
        // Both are the largest int, and their sum of 4294967294 no longer fits into one.
        QTest::newRow("largest radius and hold")
            << QStringList{"--radius", "2147483647", "--hold", "2147483647"};
        QTest::newRow("one second, blanks and sign") << QStringList{"--step", " +1 "};
    }
    void parametersAtTheirLimits()
    {
        QFETCH(QStringList, parameters);
        const BatchResult result =
            runBatch(kDay + QStringList{"--checkpoints", "501", "--visitors", "601"} + parameters);
        QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
        // Each line ends with a line break, so two breaks mean two lines.
        QCOMPARE(result.out.count('\n'), 2); // the header and the one meeting
    }

    void selectionFileGivesTheSameRows()
    {
        QTemporaryDir dir;
        QFile selection(dir.filePath("pair.xml"));
        QVERIFY(selection.open(QIODevice::WriteOnly));
        selection.write(R"(<?xml version="1.0" standalone="yes"?>
<AppSettings xmlns="urn:any"><Settings><KT><cblKT Num="501"/></KT><Vis><cblVis Num="601"/><cblVis Num="602"/></Vis></Settings></AppSettings>)");
        selection.close();
        // Written to a file this time, to be compared byte for byte with the fixture that the
        // standard output is compared with elsewhere.
        const QString out = dir.filePath("rows.csv");
        const BatchResult result =
            runBatch(kDay + QStringList{"--selection", selection.fileName(), "--out", out});
        QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
        QFile written(out);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QFile expected(QStringLiteral(MOBILEKT_FIXTURES "/batch/small-501.csv"));
        QVERIFY(expected.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), expected.readAll());
    }

    void failuresAreClearAndExitNonZero_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // A fragment that must appear in the error output: the option at fault, the refused value
        // or the exact sentence.
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown device")
            << (kDay + QStringList{"--checkpoints", "501", "--visitors", "999"}) << "999";
        // A valid date in the wrong notation: the batch takes day, month and year with dots,
        // followed by the time.
        QTest::newRow("malformed begin")
            << QStringList{"--begin",       "2024-03-05", "--end",      "06.03.2024 00:00:00",
                           "--checkpoints", "501",        "--visitors", "601"}
            << "--begin";
        QTest::newRow("no vehicles") << kDay << "--checkpoints";
        // An output file is given, so that the format alone is at fault.
        QTest::newRow("unknown format")
            << (kDay + QStringList{"--checkpoints", "501", "--visitors", "601", "--format", "doc",
                                   "--out", "/tmp/x"})
            << "doc";
        QTest::newRow("missing selection file")
            << (kDay + QStringList{"--selection", "/nonexistent.xml"}) << "/nonexistent.xml";
        QTest::newRow("negative minimum duration")
            << (kDay +
                QStringList{"--checkpoints", "501", "--visitors", "601", "--min-duration", "-3"})
            << "--min-duration";
        // The duration is a bare number of seconds; a unit after it is refused.
        QTest::newRow("minimum duration not a number")
            << (kDay +
                QStringList{"--checkpoints", "501", "--visitors", "601", "--min-duration", "10s"})
            << "10s";
        // The option named in the message is the missing one, not one that was given.
        QTest::newRow("map format without a file")
            << (kDay +
                QStringList{"--checkpoints", "501", "--visitors", "601", "--format", "geojson"})
            << "--out";
        QTest::newRow("data only for a page format")
            << (kDay + QStringList{"--checkpoints", "501", "--visitors", "601", "--format", "pdf",
                                   "--out", "/tmp/x.pdf", "--data-only"})
            << "--data-only применим только к форматам xlsx, ods, csv, xml";
        // Without --format the run writes the plain rows. They look like CSV, but --data-only
        // belongs to the csv report and is refused here.
        QTest::newRow("data only for the rows")
            << (kDay + QStringList{"--checkpoints", "501", "--visitors", "601", "--data-only"})
            << "--data-only";
    }

    // The default CSV stays as it was; --with-places adds the place and the closest
    // approach; --min-duration leaves out the shorter meetings. The one meeting, worked out
    // from the fixture tracks: it starts at 08:01:30 on points of both tracks, ends at
    // 08:04:40 a third of the way to the next points, and the vehicles are closest
    // (0.0003 degree of longitude at 55.75 degrees: 18.8 m) from 08:02:00, where they stand.
    void csvColumnsAndShortMeetings_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("withPlaces");
        QTest::addColumn<bool>("kept");

        QTest::newRow("default") << QStringList{} << false << true;
        QTest::newRow("with places") << QStringList{"--with-places"} << true << true;
        // From 08:01:30 to 08:04:40 is 190 seconds. The minimum is inclusive, so 190 keeps the
        // meeting and 190.5 drops it; the second value also shows that fractions are taken.
        QTest::newRow("as long as the minimum")
            << QStringList{"--min-duration", "190"} << false << true;
        QTest::newRow("shorter than the minimum, with places")
            << QStringList{"--min-duration", "190.5", "--with-places"} << true << false;
    }
    void csvColumnsAndShortMeetings()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, withPlaces);
        QFETCH(bool, kept);

        QFile file(QStringLiteral(MOBILEKT_FIXTURES "/batch/small-501.csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray original = file.readAll();
        const QList<QByteArray> lines = original.split('\n');
        QByteArray expected = lines[0];
        if (withPlaces)
            expected += ";StartLat;StartLon;EndLat;EndLon;VisitorStartLat;VisitorStartLon;"
                        "VisitorEndLat;VisitorEndLon;MinDistance;MinDistanceTime;PlaceLat;PlaceLon";
        expected += '\n';
        if (kept) {
            expected += lines[1];
            if (withPlaces)
                expected += ";55.7495000;37.6200000;55.7506667;37.6200000;55.7500000;37.6212250;"
                            "55.7500000;37.6215333;18.8;05.03.2024 08:02:00;55.7500000;37.6200000";
            // The line break comes with the row, so a dropped meeting leaves the header alone and
            // no blank line.
            expected += '\n';
        }
        const BatchResult result = runBatch(
            kDay + QStringList{"--checkpoints", "501", "--visitors", "602,601,502"} + options);
        QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
        if (options.isEmpty())
            QCOMPARE(result.out, original); // byte for byte
        QCOMPARE(QString::fromUtf8(result.out), QString::fromUtf8(expected));
    }

    // One point feature per meeting at its place, and the two track pieces.
    void writesTheMeetingsAsMapFiles()
    {
        QTemporaryDir dir;
        const QStringList run = kDay + QStringList{"--checkpoints", "501", "--visitors", "601"};
        const QString geojson = dir.filePath("meetings.geojson");
        // The format is given in mixed case here and with a leading dot for KML below; both
        // spellings have to be understood.
        BatchResult result = runBatch(run + QStringList{"--format", "GeoJSON", "--out", geojson});
        QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
        QFile json(geojson);
        QVERIFY(json.open(QIODevice::ReadOnly));
        const QJsonArray features = QJsonDocument::fromJson(json.readAll())["features"].toArray();
        QStringList geometries;
        for (const QJsonValue& feature : features)
            geometries << feature["geometry"]["type"].toString();
        // The order counts as well, because the checks below pick the features by position.
        QCOMPARE(geometries, (QStringList{"Point", "LineString", "LineString"}));
        // GeoJSON puts the longitude first, the reverse of the latitude and longitude columns in
        // the CSV.
        QCOMPARE(features[0]["geometry"]["coordinates"].toArray(), (QJsonArray{37.62, 55.75}));
        QCOMPARE(features[0]["properties"]["NumberVIS"].toString(), QStringLiteral("АА601 77"));
        // The checkpoint vehicle's piece: its start, its six points of the meeting, its end.
        QCOMPARE(features[1]["geometry"]["coordinates"].toArray().size(), 8);

        const QString kml = dir.filePath("meetings.kml");
        result = runBatch(run + QStringList{"--format", ".kml", "--out", kml});
        QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
        QFile xml(kml);
        QVERIFY(xml.open(QIODevice::ReadOnly));
        const QByteArray text = xml.readAll();
        QVERIFY(text.contains("<kml xmlns=\"http://www.opengis.net/kml/2.2\">"));
        QCOMPARE(text.count("<Point>"), 1);
        QCOMPARE(text.count("<LineString>"), 2);
        // KML also writes the longitude before the latitude.
        QVERIFY(text.contains("<coordinates>37.6200000,55.7500000</coordinates>"));
        // The run's parameters go along as the document's data.
        QVERIFY(text.contains("<Data name=\"Радиус КТ, м\">"));
    }

    // The spreadsheets as openpyxl, odfpy and ElementTree read them: with --data-only the
    // meetings' sheet and the matrix, else the laid-out report before them; the parameters as
    // document properties.
    void spreadsheetsHoldTheMeetingsAndTheParameters_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("dataOnly");
        // Three formats, each with and without the laid-out report, make six rows.
        for (const char* format : {"xlsx", "ods", "xml"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 data only").arg(format))) << format << true;
            QTest::newRow(format) << format << false;
        }
    }
    // Without a meeting the workbook keeps its shape: the meetings' header, frozen and with
    // its filter, and the report's column header with its totals under their columns.
    void spreadsheetWithoutMeetingsKeepsItsShape()
    {
        const QString python = QStringLiteral("/usr/bin/python3");
        // The import is tried with the same interpreter that reads the file later, so missing
        // libraries are told apart from a faulty workbook.
        REQUIRE_AVAILABLE(QProcess::execute(python, {"-c", "import openpyxl, odf"}) == 0,
                          "python3 with openpyxl and odfpy");
        QTemporaryDir dir;
        const QString out = dir.filePath("none.xlsx");
        // Vehicle 502 has no track and so cannot meet anyone; the run still counts as a success.
        const BatchResult result =
            runBatch(kDay + QStringList{"--checkpoints", "501", "--visitors", "502", "--format",
                                        "xlsx", "--out", out});
        QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
        QString error;
        const QJsonObject read = readSpreadsheet(python, "xlsx", out, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QJsonObject meetings = read["sheets"]["Встречи"].toObject();
        QCOMPARE(meetings["rows"].toArray().size(), 1);
        // A freeze at A2 holds the rows above it, that is the header row, in place.
        QCOMPARE(meetings["frozen"].toString(), QStringLiteral("A2"));
        // A to K are the eleven columns of the meetings' sheet; the duration is the last, at index
        // 10.
        QCOMPARE(meetings["filter"].toString(), QStringLiteral("A1:K1"));
        // The report: its column header, and the totals in the columns of the count and the
        // length (F and H), not moved to the left.
        const QJsonArray report = read["rows"].toArray();
        // The two rows are searched for, as the number of title rows above them is not fixed here;
        // -1 means not found.
        int header = -1;
        int total = -1;
        for (int r = 0; r < report.size(); ++r) {
            const QString first = report[r][0]["v"].toString();
            if (first == QStringLiteral("№"))
                header = r;
            if (first == QStringLiteral("Всего встреч:"))
                total = r;
        }
        QVERIFY(header >= 0);
        // The header index is 0 or more by now, so this also fails when the totals row was not
        // found.
        QVERIFY(total > header);
        // Cell indexes count from 0, so 5 is column F and 7 is column H. The total length must
        // keep its duration type even with nothing to add up.
        QCOMPARE(report[total][5]["v"].toDouble(), 0.0);
        QCOMPARE(report[total][7]["t"].toString(), QStringLiteral("dur"));
    }

    void spreadsheetsHoldTheMeetingsAndTheParameters()
    {
        QFETCH(QString, format);
        QFETCH(bool, dataOnly);
        const QString python = QStringLiteral("/usr/bin/python3");
        REQUIRE_AVAILABLE(QProcess::execute(python, {"-c", "import openpyxl, odf"}) == 0,
                          "python3 with openpyxl and odfpy");
        QTemporaryDir dir;
        const QString out = dir.filePath("report." + format);
        QStringList arguments =
            kDay + QStringList{"--checkpoints",  "501", "--visitors", "601,602", "--radius", "150",
                               "--min-duration", "20",  "--format",   format,    "--out",    out};
        if (dataOnly)
            arguments << "--data-only";
        const BatchResult result = runBatch(arguments);
        QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
        QString error;
        const QJsonObject read = readSpreadsheet(python, format, out, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The laid-out report comes first when present, which is why the meetings are fetched by
        // sheet name further down.
        const QJsonArray expectedNames =
            dataOnly ? QJsonArray{"Встречи", "Матрица"} : QJsonArray{"Отчёт", "Встречи", "Матрица"};
        QCOMPARE(read["names"].toArray(), expectedNames);

        const QJsonArray rows = read["sheets"]["Встречи"]["rows"].toArray();
        // One header and at least one meeting; with fewer rows the loop below would pass without
        // checking anything.
        QVERIFY(rows.size() >= 2);
        QCOMPARE(rows[0][0]["v"].toString(), QStringLiteral("Устройство КТ"));
        for (int r = 1; r < rows.size(); ++r) {
            // A device number stored as text would read as 0 here, so this checks the cell's type
            // as well as its value.
            QCOMPARE(rows[r][0]["v"].toDouble(), 501.0);
            QCOMPARE(rows[r][8]["t"].toString(), QStringLiteral("d"));
            QCOMPARE(rows[r][10]["t"].toString(), QStringLiteral("dur"));
            // The length is read in seconds and may not fall below the --min-duration of 20 given
            // above.
            QVERIFY(rows[r][10]["v"].toDouble() >= 20);
        }

        const QJsonObject properties = read["properties"].toObject();
        // All properties are searched as one text, so the test does not depend on which property
        // holds which fact.
        const QString all = QString::fromUtf8(QJsonDocument(properties).toJson());
        for (const char* fact : {"Радиус КТ, м", "150", "Удержание, м", "Шаг, с",
                                 "Минимальная длительность, с", "05.03.2024"})
            QVERIFY2(all.contains(QString::fromUtf8(fact)), qPrintable(fact + ("\n" + all)));
        if (!dataOnly) {
            // The title block states the parameters.
            const QJsonArray report = read["rows"].toArray();
            QVERIFY(report.size() > 3);
            // The radius and the minimum duration were given above; the hold of 20 m and the step
            // of 10 s were not, so they show the defaults.
            QCOMPARE(report[2][0]["v"].toString(),
                     QStringLiteral("радиус КТ 150 м, удержание 20 м, шаг 10 с; встречи не "
                                    "короче 20 с"));
        }
    }
    void failuresAreClearAndExitNonZero()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const BatchResult result = runBatch(arguments);
        QVERIFY(result.exitCode != 0);
        QVERIFY2(result.errors.contains(message), qPrintable(result.errors));
        // Messages go to the error output alone, so a program reading the rows never takes a
        // message for data.
        QVERIFY(result.out.isEmpty());
    }

    // The batch's stand-in for a run that runs out of memory at the stage named.
    void runningOutOfMemorySaysSo_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("message");
        QTest::newRow("comparing")
            << "run"
            << "mobilekt-batch: Недостаточно памяти для расчета встреч: сократите период или "
               "число выбранных ТС\n";
        QTest::newRow("writing the result")
            << "output"
            << "mobilekt-batch: Недостаточно памяти для построения отчета\n";
    }
    void runningOutOfMemorySaysSo()
    {
        QFETCH(QString, stage);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString out = dir.filePath("rows.csv");
        // The empty second argument leaves the standard output captured as usual; it and the fleet
        // are spelled out only to reach the environment.
        const BatchResult result =
            runBatch(kDay + QStringList{"--checkpoints", "501", "--visitors", "601", "--out", out},
                     {}, kSmallFleet, failingAllocation(stage));
        QCOMPARE(result.exitCode, 1);
        // The message has to be the last thing said, with nothing after it, such as the text of an
        // uncaught exception.
        QVERIFY2(result.errors.endsWith(message), qPrintable(result.errors));
        // Running out of memory may not leave a partial file, not even in the stage that writes
        // it.
        QVERIFY(!QFile::exists(out));
    }

    void writesAFinishedReportInAFormat()
    {
        REQUIRE_TOOL("pdftotext");
        QTemporaryDir dir;
        const QString pdf = dir.filePath("report.pdf");
        const BatchResult result =
            runBatch(kDay + QStringList{"--checkpoints", "501", "--visitors", "601", "--format",
                                        "pdf", "--out", pdf});
        QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
        QProcess text;
        // The dash makes pdftotext write the text to its standard output instead of a file.
        text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(60000));
        const QString content = QString::fromUtf8(text.readAllStandardOutput());
        QVERIFY2(content.contains(QStringLiteral("ОТЧЕТ ПО МОБИЛЬНЫМ КТ")), qPrintable(content));
        // The model and the number come from the fixture fleet, so finding them shows that the
        // table is filled and its text can be extracted.
        QVERIFY(content.contains(QStringLiteral("ЛиАЗ-5292")));
        QVERIFY(content.contains(QStringLiteral("АА601 77")));
    }
    // The report's dates in the locale the batch is started in: Russian forms where no locale
    // is named, the named locale's forms elsewhere; the texts are Russian in every one.
    void datesFollowTheLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("day"); // the period's first day as the report writes it
        QTest::newRow("C.UTF-8") << "C.UTF-8"
                                 << "05.03.2024";
        QTest::newRow("POSIX") << "POSIX"
                               << "05.03.2024";
        // The German short date has a two-digit year, which sets it apart from the Russian form
        // used in the other rows.
        QTest::newRow("de_DE.UTF-8") << "de_DE.UTF-8"
                                     << "05.03.24";
    }
    void datesFollowTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, day);
        REQUIRE_TOOL("pdftotext");
        QTemporaryDir dir;
        // Stays empty for C.UTF-8 and POSIX. The German locale is built into the temporary
        // directory, so the test does not depend on what the machine has installed.
        QString locpath;
        if (locale.startsWith(QLatin1String("de_"))) {
            locpath = generateLocale(dir.path(), locale);
            REQUIRE_AVAILABLE(!locpath.isEmpty(), QStringLiteral("the locale ") + locale);
        }
        const QProcessEnvironment environment = localeEnvironment(locale, locpath);
        const QStringList run = kDay + QStringList{"--checkpoints", "501", "--visitors", "601"};

        const BatchResult rows = runBatch(run, {}, kSmallFleet, environment);
        QVERIFY2(rows.exitCode == 0, qPrintable(rows.errors));
        const QStringList fields = QString::fromUtf8(rows.out).split('\n').value(1).split(';');
        // Fields 8 to 10 are start, end and length: 08:04:40 less 08:01:30 is 00:03:10. The length
        // keeps its Russian wording in each of the locales.
        QCOMPARE(fields.mid(8, 3),
                 QStringList({day + " 08:01:30", day + " 08:04:40", "0 сут. 00:03:10"}));

        const QString pdf = dir.filePath("report.pdf");
        const BatchResult report = runBatch(run + QStringList{"--format", "pdf", "--out", pdf}, {},
                                            kSmallFleet, environment);
        QVERIFY2(report.exitCode == 0, qPrintable(report.errors));
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(60000));
        const QString content = QString::fromUtf8(text.readAllStandardOutput());
        QVERIFY2(content.contains(QStringLiteral("ОТЧЕТ ПО МОБИЛЬНЫМ КТ")), qPrintable(content));
        QVERIFY2(content.contains(day + " 08:01:30"), qPrintable(content));
        // The period in the title: its first day alone, as it starts at midnight.
        QVERIFY2(content.count(day) >= 3, qPrintable(content));
        // An English month name would show that a date was written with the C locale's own forms.
        QVERIFY2(!content.contains(QStringLiteral("Mar")), qPrintable(content));
    }

    // The dispatcher leaves the bus while it is asked for the visitor's track: the batch
    // must fail naming that vehicle, not report on whatever a new dispatcher knows.
    void aTrackLostWithTheDispatcherFailsTheBatch_data()
    {
        QTest::addColumn<QByteArray>("existing"); // what --out held before; empty: nothing
        QTest::newRow("no file is written") << QByteArray();
        QTest::newRow("an existing file is left as it was") << QByteArray("earlier report\n");
    }
    void aTrackLostWithTheDispatcherFailsTheBatch()
    {
        QFETCH(QByteArray, existing);
        // The name has to be free before the test's dispatcher is served, and that one has to be
        // on the bus before the batch starts, or the batch would use the bundled one.
        stopBundledDispatcher();
        VanishingDispatcher dispatcher(702);
        QVERIFY(dispatcher.serve());
        QTemporaryDir dir;
        const QString out = dir.filePath("rows.csv");
        // Planted before the run, so the check at the end can tell an untouched file from one that
        // was emptied or replaced.
        plantEarlierOutput(out, existing);
        const BatchResult result =
            runBatch({"--begin", "05.03.2024 00:00:00", "--end", "06.03.2024 00:00:00",
                      "--checkpoints", "701", "--visitors", "702", "--out", out});
        QCOMPARE(result.exitCode, 1);
        // 702 is computed while 701 is read: either track is the one not received, and the
        // reason depends on how far the dispatcher had got in leaving the bus.
        QVERIFY2(result.errors.contains(QStringLiteral("Трек ТС «Модель - Н70")) &&
                     result.errors.contains(QStringLiteral(" не получен: ")),
                 qPrintable(result.errors));
        checkEarlierOutputKept(out, existing);
    }

    // SIGINT and SIGTERM stop the batch with the shell's code for the signal and a word on
    // stderr; the result is not written, an earlier one stays as it was and no temporary file
    // is left beside it.
    void aSignalStopsTheBatchWithoutWriting_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("existing"); // what --out held before; empty: nothing
        // By shell convention the code is 128 plus the signal number: 130 for SIGINT (2) and 143
        // for SIGTERM (15).
        QTest::newRow("SIGINT, no file") << int(SIGINT) << 130 << "SIGINT" << QByteArray();
        QTest::newRow("SIGTERM, no file") << int(SIGTERM) << 143 << "SIGTERM" << QByteArray();
        QTest::newRow("SIGINT, an earlier report")
            << int(SIGINT) << 130 << "SIGINT" << QByteArray("earlier report\n");
        QTest::newRow("SIGTERM, an earlier report")
            << int(SIGTERM) << 143 << "SIGTERM" << QByteArray("earlier report\n");
    }
    void aSignalStopsTheBatchWithoutWriting()
    {
        QFETCH(int, signal);
        QFETCH(int, exitCode);
        QFETCH(QString, name);
        QFETCH(QByteArray, existing);
        stopBundledDispatcher();
        ScriptedDispatcher dispatcher;
        // Without this the batch might finish before the signal reaches it.
        dispatcher.staysBusy = true; // the batch waits for the first vehicle's trips
        QVERIFY(dispatcher.serve());
        QTemporaryDir dir;
        const QString out = dir.filePath("rows.csv");
        plantEarlierOutput(out, existing);

        // Started by hand, because runBatch() returns only after the batch has ended, while here
        // it has to be signalled midway.
        QProcess batch;
        QSignalSpy finished(&batch, &QProcess::finished);
        batch.start(QStringLiteral(MOBILEKT_PROGRAM_DIR "/mobilekt-batch"),
                    kDay + QStringList{"--checkpoints", "1", "--visitors", "2", "--out", out});
        // A batch that ignores the signal would wait on the busy dispatcher, so every way out of
        // the test ends it. The guard is declared after the process and therefore runs before it
        // is destroyed.
        const auto stopBatch = qScopeGuard([&] {
            batch.kill();
            batch.waitForFinished();
        });
        QString errors;
        // Each read returns only what is new, so the text is collected; the awaited words may
        // arrive in two pieces. Once they are there, the batch is past its start-up and waiting
        // for the first vehicle.
        QTRY_VERIFY_WITH_TIMEOUT((errors += QString::fromUtf8(batch.readAllStandardError()))
                                     .contains(QStringLiteral("Запрос данных по Модель - Н1")),
                                 120000);
        // The process id is valid only while the batch runs, which the busy dispatcher and the
        // wait above see to.
        QCOMPARE(::kill(pid_t(batch.processId()), signal), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
        errors += QString::fromUtf8(batch.readAllStandardError());

        // A process killed by the signal itself would count as crashed. A normal exit with 130 or
        // 143 means that the batch handled the signal and ended on its own.
        QCOMPARE(batch.exitStatus(), QProcess::NormalExit);
        QCOMPARE(batch.exitCode(), exitCode);
        QVERIFY2(errors.contains(QStringLiteral("mobilekt-batch: прервано сигналом ") + name),
                 qPrintable(errors));
        QVERIFY(batch.readAllStandardOutput().isEmpty());
        // Hidden files are listed too, so a temporary file with a leading dot would be noticed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 existing.isEmpty() ? QStringList() : QStringList{"rows.csv"});
        checkEarlierOutputKept(out, existing);
    }

    // A trip the batch cannot take over as handed is no report: the run ends naming the
    // vehicle and the fault, whichever way the trip came.
    void aTripThatCannotBeTakenOverFailsTheBatch_data()
    {
        // Whether the trip is handed over as a file or as an array; it decides which call the
        // expected fault names.
        QTest::addColumn<bool>("file");
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<int>("entries");
        QTest::addColumn<qint64>("fileBytes");
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QString>("fault");
        const QList<double> two = points(2);
        // Two points need ten values; cutting the list to nine leaves the last point incomplete.
        QTest::newRow("array shorter than its entries")
            << false << two.mid(0, 9) << 2 << qint64(-1) << QStringList()
            << "'Automation->TrackCrdsArray': массив трека содержит 9 значений, а точек в "
               "поездке 2";
        // Three points bring fifteen values where two announced points need ten; a surplus is
        // refused just like a lack.
        QTest::newRow("array longer than its entries")
            << false << points(3) << 2 << qint64(-1) << QStringList()
            << "'Automation->TrackCrdsArray': массив трека содержит 15 значений, а точек в "
               "поездке 2";
        // A point takes five doubles of 8 bytes, so 2147483647 points come to 85899345880 bytes.
        // The size needs 64-bit arithmetic, and the limit is reported rather than the mismatch
        // with the ten values.
        QTest::newRow("array of an absurd count")
            << false << two << INT_MAX << qint64(-1) << QStringList()
            << "'Automation->TrackCrdsArray': поездка занимает 85899345880 байт, больше "
               "допустимых 2147483648 байт (MOBILEKT_MAX_TRIP_BYTES)";
        // 80000000 points of 40 bytes are exactly the 3200000000 bytes of the file. Size and count
        // agree, so the limit alone refuses the trip.
        QTest::newRow("sealed sparse file past the limit")
            << true << two << 80000000 << qint64(3200000000) << QStringList()
            << "'Automation->TrackCrdsFile': поездка занимает 3200000000 байт, больше "
               "допустимых 2147483648 байт";
        // Three points take 120 bytes, just over the limit of 100 that the setting puts in place
        // of the default.
        QTest::newRow("file past the limit set")
            << true << points(3) << 3 << qint64(-1) << QStringList{"MOBILEKT_MAX_TRIP_BYTES=100"}
            << "'Automation->TrackCrdsFile': поездка занимает 120 байт, больше допустимых 100 "
               "байт";
    }
    void aTripThatCannotBeTakenOverFailsTheBatch()
    {
        QFETCH(bool, file);
        QFETCH(QList<double>, values);
        QFETCH(int, entries);
        QFETCH(qint64, fileBytes);
        QFETCH(QStringList, settings);
        QFETCH(QString, fault);
        stopBundledDispatcher();
        ScriptedDispatcher dispatcher;
        dispatcher.offersFile = file;
        // Only vehicle 2, the visitor, gets the faulty trip, and the message has to name that one.
        dispatcher.trips[2] = {values, entries, fileBytes};
        QVERIFY(dispatcher.serve());
        const BatchResult result =
            runBatch(kDay + QStringList{"--checkpoints", "1", "--visitors", "2"}, {}, kSmallFleet,
                     withSettings(settings));
        // One trip that cannot be read fails the whole run; a report without that vehicle would
        // look complete.
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.errors.contains(
                     QStringLiteral("mobilekt-batch: Трек ТС «Модель - Н2» не получен: ") + fault),
                 qPrintable(result.errors));
        QVERIFY(result.out.isEmpty());
    }

    // However many pairs, their progress lines are the first, a few a second and the last.
    void pairProgressLinesAreFew()
    {
        // The batch uses a dispatcher that is already on the bus, so one left by an earlier test
        // has to go before this fleet can be served.
        stopBundledDispatcher();
        QTemporaryDir fleet;
        const int vehicles = 300;
        QVERIFY(writeLargeFleet(fleet.path(), QStringLiteral("Колонна"), vehicles));
        QStringList checkpoints;
        QStringList visitors;
        // Vehicles 1 to 150 become checkpoints and 151 to 300 visitors, which makes 150 x 150 =
        // 22500 pairs. Each one stands still for an hour on a latitude of its own: 55.7501 for the
        // first, 55.7800 for the last.
        for (int device = 1; device <= vehicles; ++device) {
            QFile track(QDir(fleet.path()).filePath(QStringLiteral("tracks/%1.csv").arg(device)));
            QVERIFY(track.open(QIODevice::WriteOnly));
            const QByteArray lat = QByteArray::number(55.75 + device * 0.0001, 'f', 6);
            track.write("time,lat,lon,speed,course\n2024-03-05 08:00:00," + lat +
                        ",37.62,0,0\n2024-03-05 09:00:00," + lat + ",37.62,0,0\n");
            (device <= vehicles / 2 ? checkpoints : visitors) << QString::number(device);
        }
        // Timed around the whole run, start and loading included, so the limit derived from it is
        // generous rather than tight.
        QElapsedTimer timer;
        timer.start();
        const BatchResult result =
            runBatch(kDay + QStringList{"--checkpoints", checkpoints.join(','), "--visitors",
                                        visitors.join(','), "--out",
                                        QDir(fleet.path()).filePath("meetings.csv")},
                     {}, fleet.path());
        const double seconds = timer.elapsed() / 1000.0;
        QCOMPARE(result.exitCode, 0);
        // Keeps the progress lines of the comparison and drops the other messages.
        const QStringList lines =
            result.errors.split(QLatin1Char('\n')).filter(QStringLiteral("Расчет данных ("));
        QVERIFY(!lines.isEmpty());
        QVERIFY2(lines.first().startsWith(QStringLiteral("Расчет данных (1/22500)")),
                 qPrintable(lines.first()));
        // Thinning out the lines may not swallow the last one, which tells the user that the
        // comparison is complete.
        QVERIFY2(lines.last().startsWith(QStringLiteral("Расчет данных (22500/22500)")),
                 qPrintable(lines.last()));
        // Two lines for the first and the last, and four for each second with one second to spare:
        // a run of 10 seconds may print 46.
        QVERIFY2(lines.size() <= 2 + 4 * (seconds + 1),
                 qPrintable(QStringLiteral("%1 lines in %2 s").arg(lines.size()).arg(seconds)));
        // The dispatcher started for this run serves the temporary fleet; later tests must not
        // find it on the bus.
        stopBundledDispatcher();
    }

    // A dispatcher that goes while thousands of vehicles are read is reported at once, in
    // its own words, and the batch ends with its message and code, not with a crash.
    void aDispatcherGoneDuringTheCatalogueFailsTheBatchAtOnce()
    {
        stopBundledDispatcher();
        ScriptedDispatcher dispatcher;
        // A catalogue of 20000 vehicles is far from read after 3000 calls, so the dispatcher goes
        // in the middle of it.
        dispatcher.vehicles = 20000;
        dispatcher.vanishAtCall = 3000;
        QVERIFY(dispatcher.serve());
        QProcess batch;
        QSignalSpy finished(&batch, &QProcess::finished);
        batch.start(QStringLiteral(MOBILEKT_PROGRAM_DIR "/mobilekt-batch"),
                    kDay + QStringList{"--checkpoints", "1", "--visitors", "2"});
        const auto stopBatch = qScopeGuard([&] {
            batch.kill();
            batch.waitForFinished();
        });
        // Waits for the dispatcher to go, or for a batch that ended before that, with time enough
        // for a slow start.
        QTRY_VERIFY_WITH_TIMEOUT(dispatcher.gone || !finished.isEmpty(), 120000);
        // The short limit counts from the moment the dispatcher has gone. A batch that kept asking
        // for each remaining vehicle would not make it.
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 15000);
        const QString errors = QString::fromUtf8(batch.readAllStandardError());
        // A crash would show as another exit status, whatever the exit code says.
        QCOMPARE(batch.exitStatus(), QProcess::NormalExit);
        QCOMPARE(batch.exitCode(), 1);
        QVERIFY2(errors.contains(QStringLiteral("mobilekt-batch: 'Automation->")) &&
                     errors.contains(QStringLiteral("связь с диспетчером прервалась")),
                 qPrintable(errors));
        // The output may be very long if every vehicle is complained about, so only its beginning
        // is printed.
        QVERIFY2(!errors.contains(QStringLiteral("invalid type")), qPrintable(errors.left(2000)));
    }

    void aFailedWriteIsAnError_data()
    {
        QTest::addColumn<QStringList>("output");
        // This row writes the rows straight to the standard output; the others reach the same
        // target by name through --out.
        QTest::newRow("rows to standard output") << QStringList();
        QTest::newRow("rows into /dev/stdout") << QStringList{"--out", "/dev/stdout"};
        QTest::newRow("text report") << QStringList{"--format", "txt", "--out", "/dev/stdout"};
        QTest::newRow("pdf report") << QStringList{"--format", "pdf", "--out", "/dev/stdout"};
    }
    void aFailedWriteIsAnError()
    {
        QFETCH(QStringList, output);
        // On Linux every write to /dev/full fails for lack of space. It becomes the batch's
        // standard output, so each row ends up writing into it.
        const BatchResult result =
            runBatch(kDay + QStringList{"--checkpoints", "501", "--visitors", "601"} + output,
                     QStringLiteral("/dev/full"));
        QCOMPARE(result.exitCode, 1);
        // The wording may open the message or follow other words, so upper and lower case are not
        // told apart.
        QVERIFY2(result.errors.contains(QStringLiteral("не удалось записать"), Qt::CaseInsensitive),
                 qPrintable(result.errors));
    }

    // On a full disk every output fails as a whole: exit code 1, the file named on the error
    // output, the old file as it was and no temporary file beside it.
    void aFullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<QStringList>("output");
        QTest::newRow("rows") << QStringList();
        QTest::newRow("rows with places") << QStringList{"--with-places"};
        // Sixteen formats besides the two kinds of plain rows, since each format may write its
        // file in a way of its own.
        for (const char* format : {"pdf", "html", "xlsx", "ods", "odt", "rtf", "csv", "txt", "xml",
                                   "png", "jpeg", "bmp", "tiff", "gif", "geojson", "kml"})
            QTest::newRow(format) << QStringList{"--format", format};
    }
    void aFullDiskKeepsTheOldFile()
    {
        QFETCH(QStringList, output);
        // A small file system of its own can be filled up without touching the machine's disks.
        TmpfsMount disk;
        REQUIRE_TMPFS(disk);
        const QString out = disk.filePath("report.out");
        const QByteArray old("the report of yesterday\n");
        {
            // The inner scope closes the file, so the old report is stored in full before the disk
            // is filled.
            QFile file(out);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(old), old.size());
        }
        // Has to come after the old report is written and before the batch starts; it leaves the
        // file "filler" that the final listing expects.
        QVERIFY(disk.fill());

        const BatchResult result = runBatch(
            kDay + QStringList{"--checkpoints", "501", "--visitors", "601", "--out", out} + output);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.errors.contains(QStringLiteral("«%1»").arg(out)) &&
                     result.errors.contains(QStringLiteral("на диске нет места")),
                 qPrintable(result.errors));
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), old);
        QStringList entries =
            QDir(disk.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        entries.sort();
        // The two names are all there may be; a temporary file left behind would be a third.
        QCOMPARE(entries, (QStringList{"filler", "report.out"}));
    }

    void targetsThatAreNoRegularFile_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("rows") << QString();
        QTest::newRow("csv report") << "csv";
        QTest::newRow("pdf report") << "pdf";
    }
    void targetsThatAreNoRegularFile()
    {
        QFETCH(QString, format);
        const QStringList formatOption =
            format.isEmpty() ? QStringList() : QStringList{"--format", format};
        const QStringList run =
            kDay + QStringList{"--checkpoints", "501", "--visitors", "601"} + formatOption;

        // A FIFO is written into and stays a FIFO.
        QTemporaryDir dir;
        const QString fifo = dir.filePath("report.pipe");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QByteArray received;
        // Opening a FIFO for reading blocks until someone opens it for writing, so it needs a
        // thread of its own while this one waits for the batch.
        std::thread reader([&] {
            QFile pipe(fifo);
            if (pipe.open(QIODevice::ReadOnly))
                received = pipe.readAll();
        });
        const BatchResult result = runBatch(run + QStringList{"--out", fifo});
        // A batch that failed may not have opened the FIFO, and the reader would then wait without
        // end. Opening the other end for a moment lets it finish.
        if (result.exitCode != 0) {
            QFile(fifo).open(QIODevice::WriteOnly); // release the reader
        }
        // Joined before the first check: a failing check returns, and destroying a thread that is
        // not joined ends the program. It also makes the received bytes ready to be read here.
        reader.join();
        QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
        QVERIFY(!received.isEmpty());
        // Fails if the batch put a regular file in the FIFO's place instead of writing into it.
        QVERIFY(!QFileInfo(fifo).isFile());
        // A FIFO is listed only with QDir::System, and a hidden temporary file only with
        // QDir::Hidden.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden),
                 QStringList{"report.pipe"}); // no temporary left beside it

        // /dev/stdout reaches the standard output.
        const BatchResult toStdout = runBatch(run + QStringList{"--out", "/dev/stdout"});
        QVERIFY2(toStdout.exitCode == 0, qPrintable(toStdout.errors));
        // A PDF carries its creation time.
        if (format == QLatin1String("pdf"))
            QCOMPARE(toStdout.out.left(8), received.left(8));
        else
            QCOMPARE(toStdout.out, received);

        // A directory is refused and left alone.
        const BatchResult toDirectory = runBatch(run + QStringList{"--out", dir.path()});
        QCOMPARE(toDirectory.exitCode, 1);
        QVERIFY2(toDirectory.errors.contains(QStringLiteral("это папка")),
                 qPrintable(toDirectory.errors));
        QVERIFY(QFileInfo(dir.path()).isDir());
    }
};

// No GUI is needed here, since the batch is a process of its own; a core application supplies the
// event loop that QProcess and D-Bus rely on.
QTEST_GUILESS_MAIN(BatchTest)
#include "tst_batch.moc"
