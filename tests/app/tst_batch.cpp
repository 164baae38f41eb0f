#include "scripteddispatcher.h"
#include "vanishingdispatcher.h"

#include <QDBusReply>
#include <QDir>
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

#include "requiretool.h"

namespace {

struct BatchResult
{
    int exitCode = -1;
    QByteArray out;
    QString errors;
};

// Runs mobilekt-batch on the small fixture fleet; it starts the bundled dispatcher itself.
// The event loop runs meanwhile, so that a dispatcher served by the test answers.
// `settings` adds variables to its environment ("NAME=value").
BatchResult runBatch(const QStringList& arguments, const QString& standardOutput = {},
                     const QStringList& settings = {})
{
    QProcess batch;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KALVATREK_FLEET"),
                       QStringLiteral(MOBILEKT_FIXTURES "/fleet/small"));
    for (const QString& setting : settings)
        environment.insert(setting.section(QLatin1Char('='), 0, 0),
                           setting.section(QLatin1Char('='), 1));
    batch.setProcessEnvironment(environment);
    if (!standardOutput.isEmpty())
        batch.setStandardOutputFile(standardOutput);
    QSignalSpy finished(&batch, &QProcess::finished);
    batch.start(QStringLiteral(MOBILEKT_PROGRAM_DIR "/mobilekt-batch"), arguments);
    if (!finished.wait(120000))
        return {};
    return {batch.exitCode(), batch.readAllStandardOutput(),
            QString::fromUtf8(batch.readAllStandardError())};
}

// Stops the bundled dispatcher an earlier test started, so that one the test serves takes
// the bus name; one an earlier test served itself is on its way off the bus.
void stopBundledDispatcher()
{
    QDBusConnectionInterface& bus = *QDBusConnection::sessionBus().interface();
    const QDBusReply<uint> pid = bus.servicePid(dispatcherbus::serviceName());
    if (pid.isValid() && pid.value() != uint(::getpid()))
        ::kill(pid_t(pid.value()), SIGKILL);
    QTRY_VERIFY(!bus.isServiceRegistered(dispatcherbus::serviceName()));
}

// Five values for each of n points, an hour apart on 5 March 2024.
QList<double> points(int n)
{
    QList<double> values;
    for (int i = 0; i < n; ++i)
        values << 45356 + i / 24.0 << 55.75 << 37.62 << 0 << 0;
    return values;
}

const QStringList kDay = {QStringLiteral("--begin"), QStringLiteral("05.03.2024 00:00:00"),
                          QStringLiteral("--end"), QStringLiteral("06.03.2024 00:00:00")};

} // namespace

// Runs on a private session bus of its own.
class BatchTest : public QObject
{
    Q_OBJECT
private slots:
    void writesTheSortedRowsAsCsv()
    {
        const BatchResult result =
            runBatch(kDay + QStringList{"--checkpoints", "501", "--visitors", "602,601,502"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
        QFile expected(QStringLiteral(MOBILEKT_FIXTURES "/batch/small-501.csv"));
        QVERIFY(expected.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(result.out), QString::fromUtf8(expected.readAll()));
        QVERIFY(result.errors.contains(QStringLiteral("Расчет данных (1/2)")));
        // 502 has no track; 16, 13 and 3 points in the others' files.
        QVERIFY(result.errors.contains(QStringLiteral("Треки получены: ТС 3, точек 32\n")));
    }

    void selectionFileGivesTheSameRows()
    {
        QTemporaryDir dir;
        QFile selection(dir.filePath("pair.xml"));
        QVERIFY(selection.open(QIODevice::WriteOnly));
        selection.write(R"(<?xml version="1.0" standalone="yes"?>
<AppSettings xmlns="urn:any"><Settings><KT><cblKT Num="501"/></KT><Vis><cblVis Num="601"/><cblVis Num="602"/></Vis></Settings></AppSettings>)");
        selection.close();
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
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown device")
            << (kDay + QStringList{"--checkpoints", "501", "--visitors", "999"}) << "999";
        QTest::newRow("malformed begin")
            << QStringList{"--begin",       "2024-03-05", "--end",      "06.03.2024 00:00:00",
                           "--checkpoints", "501",        "--visitors", "601"}
            << "--begin";
        QTest::newRow("step of zero")
            << (kDay + QStringList{"--checkpoints", "501", "--visitors", "601", "--step", "0"})
            << "Приращение времени";
        QTest::newRow("no vehicles") << kDay << "--checkpoints";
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
        QTest::newRow("minimum duration not a number")
            << (kDay +
                QStringList{"--checkpoints", "501", "--visitors", "601", "--min-duration", "10s"})
            << "10s";
        QTest::newRow("map format without a file")
            << (kDay +
                QStringList{"--checkpoints", "501", "--visitors", "601", "--format", "geojson"})
            << "--out";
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
                            "55.7500000;37.6215333;18.8;5 Mar 2024 08:02:00;55.7500000;37.6200000";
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
        BatchResult result = runBatch(run + QStringList{"--format", "GeoJSON", "--out", geojson});
        QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
        QFile json(geojson);
        QVERIFY(json.open(QIODevice::ReadOnly));
        const QJsonArray features = QJsonDocument::fromJson(json.readAll())["features"].toArray();
        QStringList geometries;
        for (const QJsonValue& feature : features)
            geometries << feature["geometry"]["type"].toString();
        QCOMPARE(geometries, (QStringList{"Point", "LineString", "LineString"}));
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
        QVERIFY(text.contains("<coordinates>37.62,55.75</coordinates>"));
    }
    void failuresAreClearAndExitNonZero()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const BatchResult result = runBatch(arguments);
        QVERIFY(result.exitCode != 0);
        QVERIFY2(result.errors.contains(message), qPrintable(result.errors));
        QVERIFY(result.out.isEmpty());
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
        text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(60000));
        const QString content = QString::fromUtf8(text.readAllStandardOutput());
        QVERIFY2(content.contains(QStringLiteral("ОТЧЕТ ПО МОБИЛЬНЫМ КТ")), qPrintable(content));
        QVERIFY(content.contains(QStringLiteral("ЛиАЗ-5292")));
        QVERIFY(content.contains(QStringLiteral("АА601 77")));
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
        stopBundledDispatcher();
        VanishingDispatcher dispatcher(702);
        QVERIFY(dispatcher.serve());
        QTemporaryDir dir;
        const QString out = dir.filePath("rows.csv");
        if (!existing.isEmpty()) {
            QFile file(out);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(existing);
        }
        const BatchResult result =
            runBatch({"--begin", "05.03.2024 00:00:00", "--end", "06.03.2024 00:00:00",
                      "--checkpoints", "701", "--visitors", "702", "--out", out});
        QCOMPARE(result.exitCode, 1);
        // 702 is computed while 701 is read: either track is the one not received, and the
        // reason depends on how far the dispatcher had got in leaving the bus.
        QVERIFY2(result.errors.contains(QStringLiteral("Трек ТС «Модель - Н70")) &&
                     result.errors.contains(QStringLiteral(" не получен: ")),
                 qPrintable(result.errors));
        QFile file(out);
        QCOMPARE(file.exists(), !existing.isEmpty());
        if (!existing.isEmpty()) {
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), existing);
        }
    }

    // A trip the batch cannot take over as handed is no report: the run ends naming the
    // vehicle and the fault, whichever way the trip came.
    void aTripThatCannotBeTakenOverFailsTheBatch_data()
    {
        QTest::addColumn<bool>("file");
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<int>("entries");
        QTest::addColumn<qint64>("fileBytes");
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QString>("fault");
        const QList<double> two = points(2);
        QTest::newRow("array shorter than its entries")
            << false << two.mid(0, 9) << 2 << qint64(-1) << QStringList()
            << "'Automation->TrackCrdsArray': массив трека содержит 9 значений, а точек в "
               "поездке 2";
        QTest::newRow("array longer than its entries")
            << false << points(3) << 2 << qint64(-1) << QStringList()
            << "'Automation->TrackCrdsArray': массив трека содержит 15 значений, а точек в "
               "поездке 2";
        QTest::newRow("array of an absurd count")
            << false << two << INT_MAX << qint64(-1) << QStringList()
            << "'Automation->TrackCrdsArray': поездка занимает 85899345880 байт, больше "
               "допустимых 2147483648 байт (MOBILEKT_MAX_TRIP_BYTES)";
        QTest::newRow("sealed sparse file past the limit")
            << true << two << 80000000 << qint64(3200000000) << QStringList()
            << "'Automation->TrackCrdsFile': поездка занимает 3200000000 байт, больше "
               "допустимых 2147483648 байт";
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
        dispatcher.trips[2] = {values, entries, fileBytes};
        QVERIFY(dispatcher.serve());
        const BatchResult result =
            runBatch(kDay + QStringList{"--checkpoints", "1", "--visitors", "2"}, {}, settings);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.errors.contains(
                     QStringLiteral("mobilekt-batch: Трек ТС «Модель - Н2» не получен: ") + fault),
                 qPrintable(result.errors));
        QVERIFY(result.out.isEmpty());
    }

    // A dispatcher that goes while thousands of vehicles are read is reported at once, in
    // its own words, and the batch ends with its message and code, not with a crash.
    void aDispatcherGoneDuringTheCatalogueFailsTheBatchAtOnce()
    {
        stopBundledDispatcher();
        ScriptedDispatcher dispatcher;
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
        QTRY_VERIFY_WITH_TIMEOUT(dispatcher.gone || !finished.isEmpty(), 120000);
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 15000);
        const QString errors = QString::fromUtf8(batch.readAllStandardError());
        QCOMPARE(batch.exitStatus(), QProcess::NormalExit);
        QCOMPARE(batch.exitCode(), 1);
        QVERIFY2(errors.contains(QStringLiteral("mobilekt-batch: 'Automation->")) &&
                     errors.contains(QStringLiteral("связь с диспетчером прервалась")),
                 qPrintable(errors));
        QVERIFY2(!errors.contains(QStringLiteral("invalid type")), qPrintable(errors.left(2000)));
    }

    void aFailedWriteIsAnError_data()
    {
        QTest::addColumn<QStringList>("output");
        QTest::newRow("rows to standard output") << QStringList();
        QTest::newRow("rows into /dev/stdout") << QStringList{"--out", "/dev/stdout"};
        QTest::newRow("text report") << QStringList{"--format", "txt", "--out", "/dev/stdout"};
        QTest::newRow("pdf report") << QStringList{"--format", "pdf", "--out", "/dev/stdout"};
    }
    void aFailedWriteIsAnError()
    {
        QFETCH(QStringList, output);
        const BatchResult result =
            runBatch(kDay + QStringList{"--checkpoints", "501", "--visitors", "601"} + output,
                     QStringLiteral("/dev/full"));
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.errors.contains(QStringLiteral("не удалось записать"), Qt::CaseInsensitive),
                 qPrintable(result.errors));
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
        std::thread reader([&] {
            QFile pipe(fifo);
            if (pipe.open(QIODevice::ReadOnly))
                received = pipe.readAll();
        });
        const BatchResult result = runBatch(run + QStringList{"--out", fifo});
        if (result.exitCode != 0) {
            QFile(fifo).open(QIODevice::WriteOnly); // release the reader
        }
        reader.join();
        QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
        QVERIFY(!received.isEmpty());
        QVERIFY(!QFileInfo(fifo).isFile());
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

QTEST_GUILESS_MAIN(BatchTest)
#include "tst_batch.moc"
