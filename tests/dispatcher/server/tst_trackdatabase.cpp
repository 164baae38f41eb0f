#include "app/batchrun.h"
#include "dbusnames.h"
#include "pgserver.h"
#include "trackdatabase.h"
#include "tripbundle.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusUnixFileDescriptor>
#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <numbers>

// The dispatcher serving a tracking server's database, against a PostgreSQL server the test
// starts itself: the same fleet from its folder and from the database gives the same
// catalogue and the same meetings; faults of the server and of the schema are named.
class TestTrackDatabase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void shownConnInfoHidesThePassword_data();
    void shownConnInfoHidesThePassword();
    void sameAsFromTheFolder_data();
    void sameAsFromTheFolder();
    void databaseVariants_data();
    void databaseVariants();
    void catalogueMappingAndReread();
    void loaderLeavesAFilledDatabaseAlone();
    void serverDownAtStart_data();
    void serverDownAtStart();
    void serverKilledMidRun();
    void oneDeviceFailingInABundle_data();
    void oneDeviceFailingInABundle();

private:
    struct Served
    {
        QStringList catalogue;
        QList<QList<double>> tracks;
        BatchResult batch;
        QString dispatcherErrors;
    };
    // Starts the dispatcher with arguments, reads its catalogue, runs the batch and stops it.
    Served serve(const QStringList& arguments, const QStringList& batchArguments);
    bool startDispatcher(QProcess& dispatcher, const QStringList& arguments);
    // A database named name holding the daylight-saving fixture; empty text when it worked.
    QString loadFixture(const QString& name);

    PgServer m_server;
    QTemporaryDir m_fixture;
    int m_databases = 0;
};

namespace {

const QString kDispatcher = QStringLiteral(MOBILEKT_PROGRAM_DIR "/kalvatrek-dispatcher");
// The fixture's zone falls back from 03:00 to 02:00 on 27.10.2024.
const QByteArray kZone = QByteArrayLiteral("Europe/Berlin");
const QStringList kFallBackDay = {
    QStringLiteral("--begin"),       QStringLiteral("27.10.2024 00:00:00"),
    QStringLiteral("--end"),         QStringLiteral("28.10.2024 00:00:00"),
    QStringLiteral("--checkpoints"), QStringLiteral("701"),
    QStringLiteral("--visitors"),    QStringLiteral("801,802")};

QProcessEnvironment zoneEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TZ"), QString::fromLatin1(kZone));
    return environment;
}

bool serviceRunning()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(
        dispatcherbus::serviceName());
}

// "group | device | model | number | phone | drivers" for each vehicle the dispatcher serves.
QStringList readCatalogue()
{
    QDBusInterface dispatcher(dispatcherbus::serviceName(), dispatcherbus::objectPath(),
                              dispatcherbus::interfaceName());
    const auto read = [&](const char* method, const QVariantList& args = {}) {
        return dispatcher.callWithArgumentList(QDBus::Block, QString::fromLatin1(method), args)
            .arguments()
            .value(0);
    };
    QStringList lines;
    const int groups = read("GroupsNum").toInt();
    for (int group = 1; group <= groups; ++group) {
        read("GroupIndex", {group});
        const QString name = read("GroupName").toString();
        lines.append(name);
        const int cars = read("GroupCarsNum").toInt();
        for (int car = 1; car <= cars; ++car) {
            read("CarIndex", {car});
            lines.append(QStringList{name, read("CarDevice").toString(),
                                     read("CarModel").toString(), read("CarNumber").toString(),
                                     read("CarTelNum").toString(), read("CarDrivers").toString()}
                             .join(QStringLiteral(" | ")));
        }
    }
    return lines;
}

// Three vehicles around the fall-back night, written in UTC: 801 and 802 come within a few
// metres of 701 once an hour, also twice in the local hour that repeats.
void writeFallBackFleet(const QString& directory)
{
    QDir(directory).mkpath(QStringLiteral("tracks"));
    QFile json(directory + QStringLiteral("/fleet.json"));
    json.open(QIODevice::WriteOnly);
    json.write(R"({"groups": [
  {"name": "Патруль", "file": "p.grp", "vehicles": [
    {"device": 701, "model": "Лада Веста", "number": "А701МР 77", "phone": "+7 916 000-07-01",
     "drivers": "Соколов А. В."}]},
  {"name": "Автобусы", "file": "b.grp", "vehicles": [
    {"device": 801, "model": "ЛиАЗ-5292", "number": "АА801 77"},
    {"device": 802, "number": "АА802 77"}]}
]}
)");
    const QDateTime first(QDate(2024, 10, 26), QTime(22, 30), Qt::UTC);
    for (const int device : {701, 801, 802}) {
        QFile track(directory + QStringLiteral("/tracks/%1.csv").arg(device));
        track.open(QIODevice::WriteOnly);
        track.write("time,lat,lon,speed,course\n");
        for (int step = 0; step <= 4 * 180; ++step) {
            const double phase = device == 802 ? step + 45 : step;
            const double latitude =
                device == 701 ? 52.5
                              : 52.5 + 0.005 * (1 - std::cos(2 * std::numbers::pi * phase / 180));
            track.write(
                QStringLiteral("%1Z,%2,%3,%4,90\n")
                    .arg(first.addSecs(20 * step).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                    .arg(latitude, 0, 'f', 7)
                    .arg(13.4 + 0.0001 * step, 0, 'f', 7)
                    .arg(device % 50)
                    .toLatin1());
        }
    }
}

QString loadInto(const QString& connInfo, const QStringList& more)
{
    QProcess loader;
    loader.setProcessEnvironment(zoneEnvironment());
    loader.start(kDispatcher, QStringList{QStringLiteral("--load-into"), connInfo} + more);
    if (!loader.waitForFinished(300000) || loader.exitCode() != 0)
        return QString::fromUtf8(loader.readAllStandardError());
    return {};
}

// The values of each device's track for the period of the batch arguments, as served.
QList<QList<double>> readTracks(const QStringList& batchArguments)
{
    QDBusInterface dispatcher(dispatcherbus::serviceName(), dispatcherbus::objectPath(),
                              dispatcherbus::interfaceName());
    QList<QList<double>> tracks;
    const QStringList devices =
        batchArguments[5].split(QLatin1Char(',')) + batchArguments[7].split(QLatin1Char(','));
    for (const QString& device : devices) {
        dispatcher.call(QStringLiteral("StartComputing"), QString(), device.toInt(),
                        batchArguments[1], batchArguments[3], QString(), 0);
        if (!QTest::qWaitFor([&] {
                return dispatcher.call(QStringLiteral("ComputingBusy")).arguments().value(0) == 0;
            }))
            return {};
        QList<double> values;
        if (dispatcher.call(QStringLiteral("TripsNum")).arguments().value(0).toInt() == 1) {
            dispatcher.call(QStringLiteral("TripIndex"), 1);
            values = qdbus_cast<QList<double>>(
                dispatcher.call(QStringLiteral("TrackCrdsArray")).arguments().value(0));
        }
        tracks.append(values);
    }
    return tracks;
}

// What a trips hand-over of many devices gave for one device.
struct BundledDevice
{
    int status = -1;
    QString message;
    QList<double> points;
};

// The fixture's three devices on the fall-back day in one hand-over, by device.
QMap<int, BundledDevice> tripsOfDevices()
{
    QDBusInterface dispatcher(dispatcherbus::serviceName(), dispatcherbus::objectPath(),
                              dispatcherbus::interfaceName());
    const QDBusMessage reply = dispatcher.call(
        QStringLiteral("TripsOfDevices"), QStringList{QString(), QString(), QString()},
        QVariant::fromValue(QList<int>{701, 801, 802}), kFallBackDay[1], kFallBackDay[3],
        QStringLiteral("GSM"), 0);
    const auto descriptor = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().value(0));
    QFile file;
    if (!descriptor.isValid() || !file.open(descriptor.fileDescriptor(), QIODevice::ReadOnly) ||
        !file.seek(0))
        return {};
    const QByteArray bytes = file.readAll();
    tripbundle::Header header;
    if (bytes.size() < qsizetype(sizeof header))
        return {};
    std::memcpy(&header, bytes.constData(), sizeof header);
    const qsizetype texts =
        qsizetype(sizeof header + header.entryCount * sizeof(tripbundle::Entry));
    const qsizetype points =
        qsizetype(tripbundle::pointsOffset(header.entryCount, header.textBytes));
    QMap<int, BundledDevice> devices;
    for (uint32_t e = 0; e < header.entryCount; ++e) {
        tripbundle::Entry entry;
        std::memcpy(&entry, bytes.constData() + sizeof header + e * sizeof entry, sizeof entry);
        BundledDevice& device = devices[entry.device];
        device.status = entry.status;
        device.message = QString::fromUtf8(bytes.mid(texts + entry.textOffset, entry.textBytes));
        const QByteArray values =
            bytes.mid(points + qsizetype(entry.firstPoint * pointlayout::kPointBytes),
                      qsizetype(entry.pointCount * pointlayout::kPointBytes));
        for (qsizetype at = 0; at + qsizetype(sizeof(double)) <= values.size();
             at += qsizetype(sizeof(double))) {
            double value;
            std::memcpy(&value, values.constData() + at, sizeof value);
            device.points.append(value);
        }
    }
    return devices;
}

// Tracks alike: the same times, places and courses; speeds travel through knots.
bool sameTracks(const QList<QList<double>>& served, const QList<QList<double>>& expected)
{
    if (served.size() != expected.size())
        return false;
    for (qsizetype t = 0; t < served.size(); ++t) {
        if (served[t].size() != expected[t].size())
            return false;
        for (qsizetype v = 0; v < served[t].size(); ++v)
            if (v % 5 == 3 ? !qFuzzyCompare(1 + served[t][v], 1 + expected[t][v])
                           : served[t][v] != expected[t][v])
                return false;
    }
    return true;
}

} // namespace

void TestTrackDatabase::initTestCase()
{
    REQUIRE_PGSERVER();
    const QString error = m_server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(m_fixture.isValid());
    writeFallBackFleet(m_fixture.path());
}

bool TestTrackDatabase::startDispatcher(QProcess& dispatcher, const QStringList& arguments)
{
    dispatcher.setProcessEnvironment(zoneEnvironment());
    dispatcher.start(kDispatcher, arguments);
    if (!dispatcher.waitForStarted())
        return false;
    return QTest::qWaitFor(
               [&] { return serviceRunning() || dispatcher.state() == QProcess::NotRunning; },
               20000) &&
           serviceRunning();
}

TestTrackDatabase::Served TestTrackDatabase::serve(const QStringList& arguments,
                                                   const QStringList& batchArguments)
{
    QProcess dispatcher;
    Served served;
    if (startDispatcher(dispatcher, arguments)) {
        served.catalogue = readCatalogue();
        served.tracks = readTracks(batchArguments);
        served.batch = runBatch(batchArguments, {}, {}, zoneEnvironment());
        dispatcher.terminate();
        dispatcher.waitForFinished();
    }
    served.dispatcherErrors = QString::fromUtf8(dispatcher.readAllStandardError());
    return served;
}

QString TestTrackDatabase::loadFixture(const QString& name)
{
    if (const QString error = m_server.exec(QStringLiteral("postgres"),
                                            QStringLiteral("CREATE DATABASE %1").arg(name));
        !error.isEmpty())
        return error;
    return loadInto(m_server.connInfo(name), {QStringLiteral("--fleet"), m_fixture.path()});
}

void TestTrackDatabase::shownConnInfoHidesThePassword_data()
{
    QTest::addColumn<QString>("connInfo");
    QTest::addColumn<QString>("shown");
    QTest::newRow("key=value") << "host=/run/pg user=kt password=s3cret dbname=traccar"
                               << "user=kt dbname=traccar host=/run/pg";
    QTest::newRow("quoted password") << "password='s3 cret' dbname=traccar"
                                     << "dbname=traccar";
    QTest::newRow("URI") << "postgresql://kt:s3cret@db.example:5433/traccar?sslmode=require"
                         << "postgresql://kt@db.example:5433/traccar?sslmode=require";
    QTest::newRow("URI with the password as a parameter")
        << "postgres:///traccar?host=/run/pg&password=s3cret&user=kt"
        << "postgres:///traccar?host=/run/pg&user=kt";
    QTest::newRow("URI of several hosts") << "postgresql://kt:s3cret@h1:5432,h2:5433/traccar"
                                          << "postgresql://kt@h1:5432,h2:5433/traccar";
    QTest::newRow("unreadable") << "password='s3cret"
                                << "(unreadable connection string)";
    QTest::newRow("database name") << "traccar"
                                   << "traccar";
}

void TestTrackDatabase::shownConnInfoHidesThePassword()
{
    QFETCH(QString, connInfo);
    QFETCH(QString, shown);
    QCOMPARE(trackdb::shownConnInfo(connInfo), shown);
}

void TestTrackDatabase::sameAsFromTheFolder_data()
{
    QTest::addColumn<bool>("demo");
    QTest::addColumn<QString>("begin");
    QTest::addColumn<QString>("end");
    QTest::newRow("daylight-saving change") << false << "27.10.2024 00:00:00"
                                            << "28.10.2024 00:00:00";
    // Both passes of the local hour that repeats, without what lies before the period.
    QTest::newRow("inside the repeated hour") << false << "27.10.2024 02:20:00"
                                              << "27.10.2024 02:45:00";
    QTest::newRow("demo fleet") << true << ""
                                << "";
}

void TestTrackDatabase::sameAsFromTheFolder()
{
    QFETCH(bool, demo);
    QFETCH(QString, begin);
    QFETCH(QString, end);
    const QString database = QStringLiteral("same%1").arg(++m_databases);
    QStringList batchArguments = kFallBackDay;
    batchArguments[1] = begin;
    batchArguments[3] = end;
    if (demo) {
        // Yesterday, loaded with today as the demo fleet's last two days.
        QVERIFY(m_server
                    .exec(QStringLiteral("postgres"),
                          QStringLiteral("CREATE DATABASE %1").arg(database))
                    .isEmpty());
        const QString loaded =
            loadInto(m_server.connInfo(database), {QStringLiteral("--days"), QStringLiteral("2")});
        QVERIFY2(loaded.isEmpty(), qPrintable(loaded));
        const QDate yesterday = QDate::currentDate().addDays(-1);
        batchArguments = QStringList{
            QStringLiteral("--begin"),
            yesterday.toString(QStringLiteral("dd.MM.yyyy 00:00:00")),
            QStringLiteral("--end"),
            yesterday.addDays(1).toString(QStringLiteral("dd.MM.yyyy 00:00:00")),
            QStringLiteral("--checkpoints"),
            QStringLiteral("11001,11002,11003,11004,11005,11006,11007"),
            QStringLiteral("--visitors"),
            QStringLiteral("12001,12002,12003,12004,12005,12006,12007,12008,13001,13002,13003,"
                           "13004,13005,13006,13007,14001,14002,14003,14004,14005")};
    } else {
        const QString loaded = loadFixture(database);
        QVERIFY2(loaded.isEmpty(), qPrintable(loaded));
    }

    const Served folder =
        serve(demo ? QStringList() : QStringList{QStringLiteral("--fleet"), m_fixture.path()},
              batchArguments);
    QCOMPARE(folder.batch.exitCode, 0);
    const Served served =
        serve({QStringLiteral("--database"), m_server.connInfo(database)}, batchArguments);
    QVERIFY2(served.batch.exitCode == 0, qPrintable(served.batch.errors + served.dispatcherErrors));
    QVERIFY(folder.batch.out.count('\n') > 1); // meetings were found
    QCOMPARE(served.batch.out, folder.batch.out);
    QVERIFY(sameTracks(served.tracks, folder.tracks));

    // A device in several groups of the folder stands in its first group only: the database
    // gives a device one group.
    QStringList expected;
    QSet<QString> devices;
    for (const QString& line : folder.catalogue) {
        const QStringList fields = line.split(QStringLiteral(" | "));
        if (fields.size() == 1 || !devices.contains(fields[1]))
            expected.append(line);
        if (fields.size() > 1)
            devices.insert(fields[1]);
    }
    QCOMPARE(served.catalogue, expected);
}

void TestTrackDatabase::databaseVariants_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("user");
    // Empty: the dispatcher serves the same rows as the folder.
    QTest::addColumn<QString>("startFault");
    QTest::addColumn<QString>("warning");

    const QString addRows =
        QStringLiteral("INSERT INTO tc_positions (id, deviceid, servertime, devicetime, fixtime, "
                       "valid, latitude, longitude) VALUES ");
    QTest::newRow("missing table") << "DROP TABLE tc_groups"
                                   << "postgres"
                                   << "tc_groups"
                                   << "";
    QTest::newRow("missing column") << "ALTER TABLE tc_positions DROP COLUMN valid"
                                    << "postgres"
                                    << "\"valid\""
                                    << "";
    QTest::newRow("invalid positions")
        << addRows + "(900001, 801, now(), now(), '2024-10-27 00:00:05', true, 91, 13.4), "
                     "(900002, 801, now(), now(), '2024-10-27 00:10:05', true, 52.5, -180.5), "
                     "(900003, 801, now(), now(), '2024-10-27 00:20:05', true, 'NaN', 13.4)"
        << "postgres"
        << ""
        << "device 801: 3 positions";
    QTest::newRow("positions marked invalid and repeated times")
        << addRows + "(900001, 801, now(), now(), '2024-10-27 00:00:05', false, 52.5, 13.4), "
                     "(900002, 701, now(), now(), '2024-10-26 23:30:00', true, 52.6, 13.5); "
                     // The first row by id now lies behind the repeated one on disk.
                     "UPDATE tc_positions SET course = course WHERE deviceid = 701 AND "
                     "fixtime = '2024-10-26 23:30:00' AND id < 900000"
        << "postgres"
        << ""
        << "";
    QTest::newRow("read-only role")
        << "CREATE ROLE reader LOGIN; GRANT USAGE ON SCHEMA public TO reader; "
           "GRANT SELECT ON tc_groups, tc_devices, tc_positions TO reader"
        << "reader"
        << ""
        << "";
    QTest::newRow("month-partitioned positions")
        << "ALTER TABLE tc_positions RENAME TO plain; "
           "CREATE TABLE tc_positions (LIKE plain INCLUDING DEFAULTS) PARTITION BY RANGE "
           "(fixtime); "
           "CREATE TABLE tc_positions_2024_10 PARTITION OF tc_positions "
           "FOR VALUES FROM ('2024-10-01') TO ('2024-11-01'); "
           "CREATE TABLE tc_positions_2024_11 PARTITION OF tc_positions "
           "FOR VALUES FROM ('2024-11-01') TO ('2024-12-01'); "
           "INSERT INTO tc_positions SELECT * FROM plain; DROP TABLE plain; "
           "CREATE INDEX ON tc_positions (deviceid, fixtime); ANALYZE tc_positions"
        << "postgres"
        << ""
        << "";
}

void TestTrackDatabase::databaseVariants()
{
    QFETCH(QString, sql);
    QFETCH(QString, user);
    QFETCH(QString, startFault);
    QFETCH(QString, warning);
    const QString database = QStringLiteral("variant%1").arg(++m_databases);
    const QString loaded = loadFixture(database);
    QVERIFY2(loaded.isEmpty(), qPrintable(loaded));
    const QString changed = m_server.exec(database, sql);
    QVERIFY2(changed.isEmpty(), qPrintable(changed));
    const QString connInfo = m_server.connInfo(database, user);

    if (!startFault.isEmpty()) {
        QProcess dispatcher;
        dispatcher.setProcessEnvironment(zoneEnvironment());
        dispatcher.start(kDispatcher, {QStringLiteral("--database"), connInfo});
        QVERIFY(dispatcher.waitForFinished(30000));
        QCOMPARE(dispatcher.exitCode(), 1);
        const QString errors = QString::fromUtf8(dispatcher.readAllStandardError());
        QVERIFY2(errors.contains(startFault), qPrintable(errors));
        return;
    }
    const Served folder = serve({QStringLiteral("--fleet"), m_fixture.path()}, kFallBackDay);
    const Served served = serve({QStringLiteral("--database"), connInfo}, kFallBackDay);
    QVERIFY2(served.batch.exitCode == 0, qPrintable(served.batch.errors + served.dispatcherErrors));
    QCOMPARE(served.batch.out, folder.batch.out);
    QVERIFY(sameTracks(served.tracks, folder.tracks));
    QCOMPARE(served.catalogue, folder.catalogue);
    if (!warning.isEmpty())
        QVERIFY2(served.dispatcherErrors.contains(warning), qPrintable(served.dispatcherErrors));
}

void TestTrackDatabase::catalogueMappingAndReread()
{
    const QString database = QStringLiteral("catalogue%1").arg(++m_databases);
    QVERIFY(
        m_server
            .exec(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1").arg(database))
            .isEmpty());
    QVERIFY(loadInto(m_server.connInfo(database), {QStringLiteral("--fleet"), m_fixture.path()})
                .isEmpty());
    // A nested group, a device without a group and one in a group that is not there, a
    // disabled device.
    const QString changed = m_server.exec(
        database,
        "INSERT INTO tc_groups (id, name, groupid) VALUES (3, 'Ночные', 2), (4, 'Сектор', 3); "
        "UPDATE tc_devices SET groupid = 4 WHERE id = 802; "
        "INSERT INTO tc_devices (id, name, uniqueid, groupid, model, phone, contact, disabled) "
        "VALUES (901, 'Б/Н', '901', NULL, 'Нива', '', '', false), "
        "(902, 'Х902', '902', 77, '', '', 'Орлов', false), "
        "(903, 'Х903', '903', 1, '', '', '', true)");
    QVERIFY2(changed.isEmpty(), qPrintable(changed));

    QProcess dispatcher;
    QVERIFY(
        startDispatcher(dispatcher, {QStringLiteral("--database"), m_server.connInfo(database)}));
    const QStringList expected = {
        "Патруль",
        "Патруль | 701 | Лада Веста | А701МР 77 | +7 916 000-07-01 | Соколов А. В.",
        "Автобусы",
        "Автобусы | 801 | ЛиАЗ-5292 | АА801 77 |  | ",
        "Автобусы / Ночные",
        "Автобусы / Ночные / Сектор",
        "Автобусы / Ночные / Сектор | 802 |  | АА802 77 |  | ",
        "Без группы",
        "Без группы | 901 | Нива | Б/Н |  | ",
        "Без группы | 902 |  | Х902 |  | Орлов"};
    QCOMPARE(readCatalogue(), expected);

    // The next catalogue read sees the change; a read that fails keeps the catalogue served.
    QVERIFY(
        m_server.exec(database, "UPDATE tc_devices SET disabled = true WHERE id = 901").isEmpty());
    QStringList reread = expected;
    reread.removeAt(8);
    QCOMPARE(readCatalogue(), reread);
    QVERIFY(m_server.exec(database, "ALTER TABLE tc_groups RENAME TO gone").isEmpty());
    QCOMPARE(readCatalogue(), reread);
    dispatcher.terminate();
    QVERIFY(dispatcher.waitForFinished());
    const QString errors = QString::fromUtf8(dispatcher.readAllStandardError());
    QVERIFY2(errors.contains("tc_groups"), qPrintable(errors));
}

void TestTrackDatabase::loaderLeavesAFilledDatabaseAlone()
{
    const QString database = QStringLiteral("filled%1").arg(++m_databases);
    QVERIFY(loadFixture(database).isEmpty());
    const QString positions = QStringLiteral("SELECT count(*) FROM tc_positions");
    QCOMPARE(m_server.value(database, positions), QStringLiteral("2163"));
    const QString again =
        loadInto(m_server.connInfo(database), {QStringLiteral("--fleet"), m_fixture.path()});
    QVERIFY2(again.contains(QStringLiteral("already exists")), qPrintable(again));
    QCOMPARE(m_server.value(database, positions), QStringLiteral("2163"));
}

void TestTrackDatabase::serverDownAtStart_data()
{
    QTest::addColumn<QString>("connInfo");
    QTest::addColumn<QString>("cause");
    const QString folder = m_server.socketFolder() + QStringLiteral("/none");
    QTest::newRow("key=value")
        << QStringLiteral("host=%1 user=kt password=s3cret dbname=traccar").arg(folder)
        << "No such file or directory";
    QTest::newRow("URI") << QStringLiteral("postgresql://kt:s3cret@/traccar?host=%1").arg(folder)
                         << "No such file or directory";
    QTest::newRow("unreadable")
        << QStringLiteral("host=%1 dbname=traccar password='s3cret").arg(folder)
        << "neither as key=value pairs nor as a postgresql:// URI";
}

void TestTrackDatabase::serverDownAtStart()
{
    QFETCH(QString, connInfo);
    QFETCH(QString, cause);
    QProcessEnvironment environment = zoneEnvironment();
    environment.insert(QStringLiteral("KALVATREK_DATABASE"), connInfo);
    // The batch starts the dispatcher, which fails: its report reaches the batch's message.
    const BatchResult batch = runBatch(kFallBackDay, {}, {}, environment);
    QCOMPARE(batch.exitCode, 1);
    QVERIFY2(batch.errors.contains(cause), qPrintable(batch.errors));
    QVERIFY2(!batch.errors.contains(QStringLiteral("s3cret")), qPrintable(batch.errors));
}

void TestTrackDatabase::serverKilledMidRun()
{
    const QString database = QStringLiteral("killed%1").arg(++m_databases);
    const QString loaded = loadFixture(database);
    QVERIFY2(loaded.isEmpty(), qPrintable(loaded));
    const Served folder = serve({QStringLiteral("--fleet"), m_fixture.path()}, kFallBackDay);

    QProcess dispatcher;
    QVERIFY(
        startDispatcher(dispatcher, {QStringLiteral("--database"), m_server.connInfo(database)}));
    // A session holding a lock on the positions stops the run at its first track read.
    const std::unique_ptr<PGconn, decltype(&PQfinish)> locker(
        PQconnectdb(m_server.connInfo(database).toUtf8().constData()), &PQfinish);
    PQclear(PQexec(locker.get(), "BEGIN; LOCK TABLE tc_positions IN ACCESS EXCLUSIVE MODE"));

    QTemporaryDir outFolder;
    const QString out = outFolder.filePath(QStringLiteral("meetings.csv"));
    QProcess batch;
    batch.setProcessEnvironment(zoneEnvironment());
    batch.start(QStringLiteral(MOBILEKT_PROGRAM_DIR "/mobilekt-batch"),
                kFallBackDay + QStringList{QStringLiteral("--out"), out});
    QTRY_VERIFY_WITH_TIMEOUT(
        m_server.value(QStringLiteral("postgres"),
                       QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE "
                                      "wait_event_type = 'Lock' AND query LIKE '%tc_positions%'"))
                .toInt() > 0,
        30000);
    m_server.kill();
    QVERIFY(batch.waitForFinished(60000));
    const QString errors = QString::fromUtf8(batch.readAllStandardError());
    QCOMPARE(batch.exitCode(), 1);
    QVERIFY2(errors.contains(QStringLiteral("А701МР 77")), qPrintable(errors));
    QVERIFY2(errors.contains(QStringLiteral("device 701")), qPrintable(errors));
    QVERIFY(!QFile::exists(out));

    // The same dispatcher connects afresh for the next run.
    const QString restarted = m_server.startServer();
    QVERIFY2(restarted.isEmpty(), qPrintable(restarted));
    const BatchResult again = runBatch(kFallBackDay, {}, {}, zoneEnvironment());
    QVERIFY2(again.exitCode == 0, qPrintable(again.errors));
    QCOMPARE(again.out, folder.batch.out);
    dispatcher.terminate();
    QVERIFY(dispatcher.waitForFinished());
}

void TestTrackDatabase::oneDeviceFailingInABundle_data()
{
    // The devices of a hand-over are read on two sessions: 701 and 801 on one, 802 on the other.
    QTest::addColumn<int>("failing");
    QTest::newRow("first of a session") << 701;
    QTest::newRow("last of a session") << 801;
    QTest::newRow("alone on its session") << 802;
}

void TestTrackDatabase::oneDeviceFailingInABundle()
{
    QFETCH(int, failing);
    QProcess folderDispatcher;
    QVERIFY(startDispatcher(folderDispatcher, {QStringLiteral("--fleet"), m_fixture.path()}));
    const QMap<int, BundledDevice> expected = tripsOfDevices();
    folderDispatcher.terminate();
    QVERIFY(folderDispatcher.waitForFinished());
    QCOMPARE(expected.size(), 3);

    // The positions seen through a view whose latitude cannot be computed for one device.
    const QString database = QStringLiteral("failing%1").arg(++m_databases);
    const QString loaded = loadFixture(database);
    QVERIFY2(loaded.isEmpty(), qPrintable(loaded));
    const QString changed = m_server.exec(
        database,
        QStringLiteral(
            "ALTER TABLE tc_positions RENAME TO stored; "
            "CREATE VIEW tc_positions AS SELECT id, protocol, deviceid, servertime, devicetime, "
            "fixtime, valid, CASE WHEN deviceid = %1 THEN 1 / (deviceid - %1) ELSE latitude END "
            "AS latitude, longitude, altitude, speed, course FROM stored")
            .arg(failing));
    QVERIFY2(changed.isEmpty(), qPrintable(changed));

    QProcess dispatcher;
    QVERIFY(
        startDispatcher(dispatcher, {QStringLiteral("--database"), m_server.connInfo(database)}));
    // Twice: the sessions of the first hand-over serve the second.
    for (int round = 0; round < 2; ++round) {
        const QMap<int, BundledDevice> served = tripsOfDevices();
        QCOMPARE(served.keys(), expected.keys());
        for (const int device : expected.keys()) {
            if (device == failing) {
                QCOMPARE(served[device].status, int(tripbundle::Unavailable));
                QVERIFY2(served[device].message.contains(QStringLiteral("device %1").arg(device)) &&
                             served[device].message.contains(QStringLiteral("division by zero")),
                         qPrintable(served[device].message));
            } else {
                QCOMPARE(served[device].status, int(tripbundle::Read));
                QVERIFY(!served[device].points.isEmpty());
                QVERIFY(sameTracks({served[device].points}, {expected[device].points}));
            }
        }
    }
    dispatcher.terminate();
    QVERIFY(dispatcher.waitForFinished());
}

QTEST_GUILESS_MAIN(TestTrackDatabase)
#include "tst_trackdatabase.moc"
