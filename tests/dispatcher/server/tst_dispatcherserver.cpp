/*
 * Drives the built dispatcher program as a separate process and checks its answers over D-Bus, its
 * exit codes and its output. A shared server starts before the tests, and clients with bus
 * connections of their own call it and compare the replies with the small fixture fleet. Qt Test
 * runs the slots in the order they are declared, and that order matters: the early tests rely on
 * the shared server, quitsWhenIdle stops it, and the later ones start dispatchers of their own
 * under the same service name. The last test uses a private bus daemon, because it has to kill the
 * bus.
 */
#include "daynumber.h"
#include "dbusnames.h"
#include "largefleet.h"
#include "pointlayout.h"
#include "requiretool.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>
#include <QtTest>
#include <csignal>
#include <memory>
#include <sched.h>
#include <unistd.h>

// Runs the built dispatcher on the test's private session bus with the small fixture fleet.
class TestDispatcherServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void introspectionMatchesTheInterfaceFile();
    void groupsAndVehicles();
    void errorReplies_data();
    void errorReplies();
    void computing_data();
    void computing();
    void clientsKeepTheirOwnSelection();
    void secondInstanceRefuses();
    void checkOption_data();
    void checkOption();
    void checkNamesATracksFolderItCannotSearch();
    // Has to come after each test that talks to the shared server, since it ends that process. The
    // tests after it need the service name to be free.
    void quitsWhenIdle();
    void malformedTrackFailsAtFirstUse();
    void demoFleetServesYesterday();
    void leavesWithItsBus_data();
    void leavesWithItsBus();

private:
    // One caller as the dispatcher sees it: a bus connection and the proxy that calls through it.
    // Selections and computations belong to the connection, so two Clients do not disturb each
    // other. The unique_ptr makes the struct movable but not copyable, which leaves one owner for
    // the proxy.
    struct Client
    {
        // Key under which Qt keeps the connection; disconnectClient needs it to close that
        // connection.
        QString connectionName;
        std::unique_ptr<QDBusInterface> dispatcher;
    };
    Client connectClient();
    void disconnectClient(Client& client);
    QDBusMessage call(Client& client, const QString& method, const QVariantList& args = {});

    // The shared dispatcher, running from initTestCase until quitsWhenIdle, or until
    // cleanupTestCase when that test was not run.
    QProcess m_server;
    // Counts the connections made so far and is never reset, so no connection name comes up twice
    // in one run.
    int m_connections = 0;
};

namespace {

const QString kProgram = QStringLiteral(MOBILEKT_PROGRAM_DIR "/kalvatrek-dispatcher");
const QString kSmall = QStringLiteral(MOBILEKT_FIXTURES "/fleet/small");

bool serviceRunning()
{
    // Asks the bus daemon, not the dispatcher. The question therefore works while no dispatcher
    // runs, and does not make the test a client of the one that does.
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(
        dispatcherbus::serviceName());
}

const QString kInterfaceFile =
    QStringLiteral(MOBILEKT_FIXTURES "/../dispatcher/ru.kalvatrek.IKalvatrekAutomation.xml");

// "Method(direction type name, ...)" for each method of the automation interface.
QStringList methodsOf(const QString& introspection)
{
    // Reduces an introspection document to comparable lines, so that differences in layout or
    // annotations between the file and the live reply do not count, while the order of methods and
    // arguments does. A method with one input of type i named Index becomes "GroupIndex(in i
    // Index)". Malformed XML ends the loop, because atEnd() is also true after an error, and the
    // methods read so far are returned.
    QStringList methods;
    QXmlStreamReader xml(introspection);
    bool inInterface = false;
    QStringList args;
    QString method;
    while (!xml.atEnd()) {
        xml.readNext();
        const bool start = xml.isStartElement();
        if (!start && !xml.isEndElement())
            continue;
        if (xml.name() == QLatin1String("interface")) {
            // An end tag makes start false, so leaving the interface clears the flag. Standard
            // interfaces in the live reply, such as Introspectable, have another name and are
            // passed over.
            inInterface = start && xml.attributes().value(QLatin1String("name")) ==
                                       dispatcherbus::interfaceName();
        } else if (inInterface && xml.name() == QLatin1String("method")) {
            if (start) {
                method = xml.attributes().value(QLatin1String("name")).toString();
                // Also drops any arguments gathered from an element other than a method, such as a
                // signal, since the arg branch below does not look at the parent.
                args.clear();
            } else {
                // The entry is written at the end tag because the arg elements lie between the two
                // tags. A self-closing method element works too, as the reader reports both a
                // start and an end for it.
                methods.append(method + QLatin1Char('(') + args.join(QStringLiteral(", ")) +
                               QLatin1Char(')'));
            }
        } else if (inInterface && start && xml.name() == QLatin1String("arg")) {
            const QXmlStreamAttributes a = xml.attributes();
            args.append(QStringLiteral("%1 %2 %3")
                            .arg(a.value(QLatin1String("direction")),
                                 a.value(QLatin1String("type")), a.value(QLatin1String("name"))));
        }
    }
    return methods;
}

double at(int hour, int minute, int second)
{
    // Times on 5 March 2024, the day on which the computing rows look for the fixture's points, in
    // the same day number that the track values use.
    return daynumber::fromDateAndTime(QDate(2024, 3, 5), QTime(hour, minute, second));
}

} // namespace

TestDispatcherServer::Client TestDispatcherServer::connectClient()
{
    Client client;
    // The name has to be new: connectToBus with a name already in use hands back the existing
    // connection, and two clients would then share one selection. The first call gives "client1".
    client.connectionName = QStringLiteral("client%1").arg(++m_connections);
    const QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, client.connectionName);
    // The proxy keeps its own handle to the connection, so the connection outlives the local bus
    // variable.
    client.dispatcher =
        std::make_unique<QDBusInterface>(dispatcherbus::serviceName(), dispatcherbus::objectPath(),
                                         dispatcherbus::interfaceName(), bus);
    return client;
}

void TestDispatcherServer::disconnectClient(Client& client)
{
    // The proxy goes first because it refers to the connection, and Qt closes a connection once
    // the last reference to it is gone. In the other order the dispatcher would still see this
    // client, which matters to quitsWhenIdle.
    client.dispatcher.reset();
    QDBusConnection::disconnectFromBus(client.connectionName);
}

QDBusMessage TestDispatcherServer::call(Client& client, const QString& method,
                                        const QVariantList& args)
{
    // Blocks until the reply or an error arrives. Failures are not checked here: they come back as
    // a message of type ErrorMessage, which errorReplies inspects. The D-Bus types follow from the
    // variants, so an int has to be passed as an int and not as text.
    return client.dispatcher->callWithArgumentList(QDBus::Block, method, args);
}

void TestDispatcherServer::initTestCase()
{
    m_server.start(kProgram, {QStringLiteral("--fleet"), kSmall});
    QVERIFY2(m_server.waitForStarted(), qPrintable(m_server.errorString()));
    // Waiting also ends when the process dies, so a dispatcher that fails at startup is reported
    // at once, with its own error text from the next check, instead of after 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(serviceRunning() || m_server.state() == QProcess::NotRunning, 20000);
    QVERIFY2(serviceRunning(), m_server.readAllStandardError().constData());
}

void TestDispatcherServer::cleanupTestCase()
{
    // After a full run quitsWhenIdle has already stopped the server. This covers runs of selected
    // tests and runs in which that test failed early.
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        m_server.waitForFinished();
    }
}

void TestDispatcherServer::introspectionMatchesTheInterfaceFile()
{
    QFile file(kInterfaceFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList expected = methodsOf(QString::fromUtf8(file.readAll()));
    // Guards the comparison below: if the file yielded no methods, an empty list from the service
    // would match it.
    QCOMPARE(expected.size(), 25);

    // Introspect belongs to a standard D-Bus interface, so it is called as a raw message on the
    // default session connection and not through a Client, whose proxy is bound to the automation
    // interface.
    const QDBusMessage introspect =
        QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            dispatcherbus::serviceName(), dispatcherbus::objectPath(),
            QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect")));
    QCOMPARE(introspect.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(methodsOf(introspect.arguments().value(0).toString()), expected);
}

void TestDispatcherServer::groupsAndVehicles()
{
    Client client = connectClient();
    // Three groups, numbered from 1: patrol vehicles, buses and an empty one. Calls on a client
    // act on its current selection, so the order of the steps below is part of the test.
    QCOMPARE(call(client, "GroupsNum").arguments().value(0).toInt(), 3);

    call(client, "GroupIndex", {2});
    QCOMPARE(call(client, "GroupName").arguments().value(0).toString(), QStringLiteral("Автобусы"));
    QCOMPARE(call(client, "GroupFileName").arguments().value(0).toString(),
             QStringLiteral("bus.grp"));
    // A field with no value in the fleet is served as an empty string and not as an error; the
    // same holds for CarTelNum below.
    QCOMPARE(call(client, "GroupContacts").arguments().value(0).toString(), QString());
    QCOMPARE(call(client, "GroupCarsNum").arguments().value(0).toInt(), 3);
    call(client, "CarIndex", {2});
    // Device 501 is also in group 1, where it has another place. The vehicle is found by its
    // position in the chosen group, and the alias below belongs to the bus group's entry.
    QCOMPARE(call(client, "CarDevice").arguments().value(0).toInt(), 501);
    QCOMPARE(call(client, "CarAlias").arguments().value(0).toString(),
             QStringLiteral("Патруль-1 (сопровождение)"));
    QCOMPARE(call(client, "CarTelNum").arguments().value(0).toString(), QString());
    // The group's reads stay available after a vehicle was chosen.
    QCOMPARE(call(client, "GroupAddress").arguments().value(0).toString(),
             QStringLiteral("г. Москва, ул. Бакунинская, д. 6"));

    call(client, "GroupIndex", {1});
    call(client, "CarIndex", {1});
    QCOMPARE(call(client, "CarModel").arguments().value(0).toString(),
             QStringLiteral("Лада Веста"));
    QCOMPARE(call(client, "CarNumber").arguments().value(0).toString(),
             QStringLiteral("А501МР 77"));
    QCOMPARE(call(client, "CarRoute").arguments().value(0).toString(), QStringLiteral("Сектор 1"));
    QCOMPARE(call(client, "CarDrivers").arguments().value(0).toString(),
             QStringLiteral("Соколов А. В."));
    QCOMPARE(call(client, "CarTelNum").arguments().value(0).toString(),
             QStringLiteral("+7 916 000-05-01"));
    QCOMPARE(call(client, "CarCheckPointsFile").arguments().value(0).toString(),
             QStringLiteral("sector1.kt"));

    // A group's records at once: from the second vehicle, past the group's end; the vehicle
    // selected stays.
    call(client, "GroupIndex", {2});
    call(client, "CarIndex", {1});
    // The arguments are the first vehicle and the largest count. Group 2 holds 601, 501 and 602,
    // so starting at 2 with room for 5 gives the two that remain, 501 and 602. The reply has eight
    // parallel lists, with index 0 for devices, 1 for models and 5 for aliases.
    const QVariantList records = call(client, "GroupCarsRecords", {2, 5}).arguments();
    QCOMPARE(records.size(), 8);
    // A list of integers arrives as an undecoded D-Bus argument, so it needs qdbus_cast; string
    // lists are decoded by Qt and can be read directly.
    QCOMPARE(qdbus_cast<QList<int>>(records[0]), QList<int>({501, 602}));
    QCOMPARE(records[1].toStringList(), QStringList({"Лада Веста", "ПАЗ-3205"}));
    QCOMPARE(records[5].toStringList().value(0), QStringLiteral("Патруль-1 (сопровождение)"));
    // Still 601, the vehicle chosen by CarIndex 1, although the records read began at vehicle 2.
    QCOMPARE(call(client, "CarDevice").arguments().value(0).toInt(), 601);
    // Starting past the end, at 4 in a group of three, gives empty lists and not an error. Vehicle
    // 0 and a negative count are refused, as rows of errorReplies_data show.
    QCOMPARE(call(client, "GroupCarsRecords", {4, 1}).arguments().value(1).toStringList(),
             QStringList());

    call(client, "GroupIndex", {3});
    QCOMPARE(call(client, "GroupCarsNum").arguments().value(0).toInt(), 0);
    QCOMPARE(call(client, "GroupFileName").arguments().value(0).toString(), QString());
    disconnectClient(client);
}

void TestDispatcherServer::errorReplies_data()
{
    // Each row names the calls that bring a fresh client into some state, then one call that has
    // to fail and the error name expected for it.
    QTest::addColumn<QStringList>("setup"); // "Method" or "Method:integer"
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("errorName");

    const QString range = QStringLiteral("ru.kalvatrek.Dispatcher.Error.IndexOutOfRange");
    const QString nothing = QStringLiteral("ru.kalvatrek.Dispatcher.Error.NothingSelected");
    const QString device = QStringLiteral("ru.kalvatrek.Dispatcher.Error.UnknownDevice");
    const QString argument = QStringLiteral("ru.kalvatrek.Dispatcher.Error.InvalidArgument");
    // The last four arguments that StartComputing and TripsOfDevices share: begin, end, a text and
    // the split in minutes. The rows put their own leading arguments before it with +, as in
    // {QString(), 999} + period, which makes six.
    const QVariantList period{QStringLiteral("05.03.2024 00:00:00"),
                              QStringLiteral("06.03.2024 00:00:00"), QStringLiteral("GSM"), 0};

    // Indexes start at 1 and the fixture has three groups, so 0 and 4 are the nearest values
    // outside the range.
    QTest::newRow("group 0") << QStringList() << "GroupIndex" << QVariantList{0} << range;
    QTest::newRow("group past the last")
        << QStringList() << "GroupIndex" << QVariantList{4} << range;
    QTest::newRow("group name before any group")
        << QStringList() << "GroupName" << QVariantList{} << nothing;
    QTest::newRow("vehicle count before any group")
        << QStringList() << "GroupCarsNum" << QVariantList{} << nothing;
    // Group 1 has two vehicles, 501 and 502, so 3 is the first index past its end.
    QTest::newRow("vehicle past the last")
        << QStringList{"GroupIndex:1"} << "CarIndex" << QVariantList{3} << range;
    QTest::newRow("vehicle of the empty group")
        << QStringList{"GroupIndex:3"} << "CarIndex" << QVariantList{1} << range;
    QTest::newRow("device before any vehicle")
        << QStringList{"GroupIndex:1"} << "CarDevice" << QVariantList{} << nothing;
    // Choosing a group drops the chosen vehicle. Otherwise CarModel would answer for a vehicle of
    // group 1 while group 2 is selected.
    QTest::newRow("new group forgets the vehicle")
        << QStringList{"GroupIndex:1", "CarIndex:1", "GroupIndex:2"} << "CarModel" << QVariantList{}
        << nothing;
    QTest::newRow("unknown device")
        << QStringList() << "StartComputing" << QVariantList{QString(), 999} + period << device;
    // Device 601 exists, but in bus.grp. A group file name narrows the search, while an empty one,
    // as in the row above, looks the device up without a group.
    QTest::newRow("device not in that group")
        << QStringList() << "StartComputing"
        << QVariantList{QStringLiteral("patrol.grp"), 601} + period << device;
    QTest::newRow("period with the wrong order of fields")
        << QStringList() << "StartComputing"
        << QVariantList{QString(),
                        501,
                        QStringLiteral("2024-03-05 00:00:00"),
                        QStringLiteral("06.03.2024 00:00:00"),
                        QStringLiteral("GSM"),
                        0}
        << argument;
    QTest::newRow("period with no time") << QStringList() << "StartComputing"
                                         << QVariantList{QString(),
                                                         501,
                                                         QStringLiteral("05.03.2024 00:00:00"),
                                                         QStringLiteral("06.03.2024"),
                                                         QStringLiteral("GSM"),
                                                         0}
                                         << argument;
    QTest::newRow("records before any group")
        << QStringList() << "GroupCarsRecords" << QVariantList{1, 10} << nothing;
    QTest::newRow("records from vehicle 0")
        << QStringList{"GroupIndex:1"} << "GroupCarsRecords" << QVariantList{0, 10} << argument;
    QTest::newRow("records of a negative count")
        << QStringList{"GroupIndex:1"} << "GroupCarsRecords" << QVariantList{1, -1} << argument;
    // The two lists are read in parallel, so two group files against one device cannot be paired.
    // QList<int> has to be wrapped by fromValue because QVariant has no implicit conversion from
    // it.
    QTest::newRow("trips of more group files than devices")
        << QStringList() << "TripsOfDevices"
        << QVariantList{QStringList{QString(), QString()}, QVariant::fromValue(QList<int>{501})} +
               period
        << argument;
    QTest::newRow("trips of a period with no time")
        << QStringList() << "TripsOfDevices"
        << QVariantList{QStringList{QString()},       QVariant::fromValue(QList<int>{501}),
                        QStringLiteral("05.03.2024"), QStringLiteral("06.03.2024 00:00:00"),
                        QStringLiteral("GSM"),        0}
        << argument;
    QTest::newRow("track before computing")
        << QStringList() << "TrackCrdsArray" << QVariantList{} << nothing;
    QTest::newRow("trip 2 of one") << QStringList() << "TripIndex" << QVariantList{2} << range;
}

void TestDispatcherServer::errorReplies()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, method);
    QFETCH(QVariantList, args);
    QFETCH(QString, errorName);

    Client client = connectClient();
    // A trip index needs a computation first, and the setup steps cannot express one, as they
    // carry at most one integer. Device 502 has no trips on this day, as
    // clientsKeepTheirOwnSelection shows, so index 2 is out of range.
    if (method == QLatin1String("TripIndex")) {
        call(client, "StartComputing",
             {QString(), 502, QStringLiteral("05.03.2024 00:00:00"),
              QStringLiteral("06.03.2024 00:00:00"), QStringLiteral("GSM"), 0});
    }
    for (const QString& step : std::as_const(setup)) {
        const QStringList parts = step.split(QLatin1Char(':'));
        // "GroupIndex:1" becomes GroupIndex(1), and a step without a colon is called with no
        // arguments. The setup calls have to succeed, or the error tested below could come from
        // the wrong state.
        const QDBusMessage reply =
            parts.size() == 2 ? call(client, parts[0], {parts[1].toInt()}) : call(client, parts[0]);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    }
    const QDBusMessage reply = call(client, method, args);
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(reply.errorName(), errorName);
    QVERIFY(!reply.errorMessage().isEmpty());
    // The service is still there and answers.
    QCOMPARE(call(client, "GroupsNum").arguments().value(0).toInt(), 3);
    disconnectClient(client);
}

void TestDispatcherServer::computing_data()
{
    QTest::addColumn<QString>("groupFile");
    QTest::addColumn<int>("device");
    QTest::addColumn<QString>("begin");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("splitMinutes");
    // Number of points in each expected trip, in order. An empty list means that the computation
    // succeeds with no trips; firstTime is then not read, and 0.0 merely fills the column.
    QTest::addColumn<QList<int>>("tripSizes");
    QTest::addColumn<double>("firstTime");

    QTest::newRow("whole day, one trip")
        << "patrol.grp" << 501 << "05.03.2024 00:00:00"
        << "06.03.2024 00:00:00" << 0 << QList<int>{16} << at(8, 0, 0);
    // The same day as in the row above, now with a limit of 10 minutes: the 16 points fall into
    // trips of 11 and 5. A limit of 0 there leaves the day in one trip.
    QTest::newRow("split at the gap")
        << "bus.grp" << 501 << "05.03.2024 00:00:00"
        << "06.03.2024 00:00:00" << 10 << QList<int>{11, 5} << at(8, 0, 0);
    // Both bounds lie on points, and both of those points count. An exclusive bound would lose one
    // of the three.
    QTest::newRow("bounds on points")
        << "" << 601 << "05.03.2024 08:00:30"
        << "05.03.2024 08:01:30" << 0 << QList<int>{3} << at(8, 0, 30);
    QTest::newRow("vehicle without a track") << "patrol.grp" << 502 << "01.01.2024 00:00:00"
                                             << "01.01.2025 00:00:00" << 0 << QList<int>{} << 0.0;
    QTest::newRow("day without points") << "" << 501 << "06.03.2024 00:00:00"
                                        << "07.03.2024 00:00:00" << 0 << QList<int>{} << 0.0;
    // The GPX time, 05:00 UTC, is expected in the local time of the machine running the test, so
    // the value is converted here and not written down. The period is wide because that local time
    // may fall on 4 March west of Greenwich.
    const QDateTime gpxLocal = QDateTime(QDate(2024, 3, 5), QTime(5, 0), Qt::UTC).toLocalTime();
    QTest::newRow("GPX track in local time")
        << "bus.grp" << 602 << "04.03.2024 00:00:00"
        << "07.03.2024 00:00:00" << 0 << QList<int>{3}
        << daynumber::fromDateAndTime(gpxLocal.date(), gpxLocal.time());
}

void TestDispatcherServer::computing()
{
    QFETCH(QString, groupFile);
    QFETCH(int, device);
    QFETCH(QString, begin);
    QFETCH(QString, end);
    QFETCH(int, splitMinutes);
    QFETCH(QList<int>, tripSizes);
    QFETCH(double, firstTime);

    Client client = connectClient();
    QCOMPARE(call(client, "StartComputing",
                  {groupFile, device, begin, end, QStringLiteral("GSM"), splitMinutes})
                 .type(),
             QDBusMessage::ReplyMessage);
    // StartComputing replies before the work is done, so the test polls until ComputingBusy is 0.
    // Reading the trips before that would be too early.
    QTRY_COMPARE_WITH_TIMEOUT(call(client, "ComputingBusy").arguments().value(0).toInt(), 0, 10000);
    QCOMPARE(call(client, "TripsNum").arguments().value(0).toInt(), int(tripSizes.size()));

    for (int trip = 1; trip <= tripSizes.size(); ++trip) {
        QCOMPARE(call(client, "TripIndex", {trip}).type(), QDBusMessage::ReplyMessage);
        // QDBusReply is used here because it checks the reply's type and decodes the array of
        // doubles, which isValid then confirms.
        const QDBusReply<QList<double>> values = client.dispatcher->call("TrackCrdsArray");
        QVERIFY2(values.isValid(), qPrintable(values.error().message()));
        const int entries = call(client, "TripCrdEntriesNum").arguments().value(0).toInt();
        QCOMPARE(entries, tripSizes[trip - 1]);
        // The array is flat, with kValuesPerPoint numbers for each point and the time first among
        // them.
        QCOMPARE(values.value().size(), pointlayout::kValuesPerPoint * entries);
        // Starts at the second point and compares each time with the one before it. Times have to
        // rise strictly, so two points with equal times fail too.
        for (int i = pointlayout::kValuesPerPoint; i < values.value().size();
             i += pointlayout::kValuesPerPoint)
            QVERIFY(values.value()[i] > values.value()[i - pointlayout::kValuesPerPoint]);
        if (trip == 1) {
            QCOMPARE(values.value()[0], firstTime);
            // Also fixes the order of the coordinates: the latitude near 55 comes before the
            // longitude near 37, and swapped values would fail the first condition.
            QVERIFY(values.value()[1] > 55 && values.value()[2] > 37);
        }
    }
    disconnectClient(client);
}

void TestDispatcherServer::clientsKeepTheirOwnSelection()
{
    Client first = connectClient();
    Client second = connectClient();
    // The calls of the two clients alternate on purpose. With one selection shared by all, the
    // second GroupIndex would replace the first, and both clients would read the buses.
    call(first, "GroupIndex", {1});
    call(second, "GroupIndex", {2});
    call(first, "CarIndex", {2});
    call(second, "CarIndex", {1});
    QCOMPARE(call(first, "GroupName").arguments().value(0).toString(),
             QStringLiteral("Патрульные машины"));
    QCOMPARE(call(second, "GroupName").arguments().value(0).toString(), QStringLiteral("Автобусы"));
    QCOMPARE(call(first, "CarDevice").arguments().value(0).toInt(), 502);
    QCOMPARE(call(second, "CarDevice").arguments().value(0).toInt(), 601);

    const QVariantList day{QStringLiteral("05.03.2024 00:00:00"),
                           QStringLiteral("06.03.2024 00:00:00"), QStringLiteral("GSM"), 0};
    // Both computations are started before either is waited for. Device 501 has one trip of 16
    // points that day and 502 has none, so a mixed-up result shows in the counts.
    call(first, "StartComputing", QVariantList{QString(), 501} + day);
    call(second, "StartComputing", QVariantList{QString(), 502} + day);
    QTRY_COMPARE(call(first, "ComputingBusy").arguments().value(0).toInt(), 0);
    QTRY_COMPARE(call(second, "ComputingBusy").arguments().value(0).toInt(), 0);
    QCOMPARE(call(first, "TripsNum").arguments().value(0).toInt(), 1);
    QCOMPARE(call(second, "TripsNum").arguments().value(0).toInt(), 0);
    QCOMPARE(call(first, "TripCrdEntriesNum").arguments().value(0).toInt(), 16);
    disconnectClient(first);
    disconnectClient(second);
}

void TestDispatcherServer::secondInstanceRefuses()
{
    // Relies on the shared server still holding the service name. The newcomer has to give up with
    // code 1 and a message, and must not take the name over.
    QProcess second;
    second.start(kProgram, {QStringLiteral("--fleet"), kSmall});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 1);
    QVERIFY(second.readAllStandardError().contains("another dispatcher already serves"));
    QVERIFY(serviceRunning());
}

void TestDispatcherServer::checkOption_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("track");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");

    // Two devices, but the test writes a track for 7 alone. The sound row therefore counts 2
    // devices and 1 track file, so a vehicle without a track is no fault.
    const QByteArray json = "{\"groups\": [{\"vehicles\": [{\"device\": 7}, {\"device\": 8}]}]}";
    const QByteArray header = "time,lat,lon,speed,course\n";
    QTest::newRow("sound fleet") << json << header + "2024-03-05 08:00:00,55.75,37.62,0,0\n"
                                 << 0 << "2 devices, 1 track files, 1 points; no fault";
    QTest::newRow("malformed fleet.json")
        << QByteArray("{\n  \"groups\": [\n    {\"name\": \"x\",}\n  ]\n}\n") << QByteArray() << 1
        << "fleet.json:3: ";
    // Every line counts, not only those of some period.
    QTest::newRow("bad value on the last line")
        << json
        << header + "2024-03-05 08:00:00,55.75,37.62,0,0\n2024-03-05 08:00:10,55.75,37.62,0,x\n"
        << 1 << "tracks/7.csv:3: bad course \"x\"";
}

void TestDispatcherServer::checkOption()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, track);
    QFETCH(int, exitCode);
    QFETCH(QString, said);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("tracks")));
    QFile jsonFile(dir.filePath(QStringLiteral("fleet.json")));
    QVERIFY(jsonFile.open(QIODevice::WriteOnly));
    jsonFile.write(json);
    jsonFile.close();
    // An empty track means that no file is written, which differs from an empty file. The inner
    // scope closes the file, so its text is on disk before the checker starts.
    if (!track.isEmpty()) {
        QFile trackFile(dir.filePath(QStringLiteral("tracks/7.csv")));
        QVERIFY(trackFile.open(QIODevice::WriteOnly));
        trackFile.write(track);
    }

    // It needs no bus and no free service name: one dispatcher serves meanwhile.
    QVERIFY(serviceRunning());
    QProcess check;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The folder is passed through the environment here; checkNamesATracksFolderItCannotSearch
    // passes it with --fleet, so both ways are covered.
    environment.insert(QStringLiteral("KALVATREK_FLEET"), dir.path());
    check.setProcessEnvironment(environment);
    check.start(kProgram, {QStringLiteral("--check")});
    QVERIFY(check.waitForFinished(20000));
    QCOMPARE(check.exitCode(), exitCode);
    const QString out = QString::fromUtf8(check.readAllStandardOutput());
    const QString error = QString::fromUtf8(check.readAllStandardError());
    if (exitCode == 0) {
        // The two outputs exclude each other: a sound fleet writes its summary to standard output
        // and nothing to the error stream, and a faulty one does the reverse, with exactly one
        // line that names the program and the path.
        QVERIFY2(out.startsWith(dir.path()) && out.contains(said), qPrintable(out));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    } else {
        QVERIFY2(out.isEmpty(), qPrintable(out));
        QVERIFY2(error.startsWith(QStringLiteral("kalvatrek-dispatcher: ") + dir.path()) &&
                     error.contains(said) && error.count(QLatin1Char('\n')) == 1,
                 qPrintable(error));
    }
}

// A tracks folder with no permissions at all. Root is let in anywhere, so a root test runs
// the dispatcher in a user namespace of its own, where it keeps root's files but not root's
// power over them.
void TestDispatcherServer::checkNamesATracksFolderItCannotSearch()
{
    QTemporaryDir dir;
    const QString tracks = dir.filePath(QStringLiteral("tracks"));
    QVERIFY(QDir().mkdir(tracks));
    QFile json(dir.filePath(QStringLiteral("fleet.json")));
    QVERIFY(json.open(QIODevice::WriteOnly));
    json.write("{\"groups\": [{\"vehicles\": [{\"device\": 7}]}]}");
    json.close();
    QFile track(tracks + QStringLiteral("/7.csv"));
    QVERIFY(track.open(QIODevice::WriteOnly));
    track.write("time,lat,lon,speed,course\n2024-03-05 08:00:00,55.75,37.62,0,0\n");
    track.close();
    QVERIFY(QFile::setPermissions(tracks, {}));
    // Gives the owner access again on every way out, including a failed check. It is declared
    // after dir and so runs before dir's destructor, which could not empty the folder otherwise.
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(tracks, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });

    // Exit code of the child when it cannot get a namespace. It has to differ from 0 and 1, which
    // --check itself returns.
    constexpr int kNoNamespace = 125;
    QProcess check;
    // Runs in the child between fork and exec, so the namespace applies to the dispatcher and not
    // to the test. _exit is used because exit would run the handlers and flush the buffers
    // inherited from the test process.
    check.setChildProcessModifier([] {
        if (::geteuid() == 0 && ::unshare(CLONE_NEWUSER) != 0)
            ::_exit(kNoNamespace);
    });
    check.start(kProgram, {QStringLiteral("--check"), QStringLiteral("--fleet"), dir.path()});
    QVERIFY(check.waitForFinished(20000));
    REQUIRE_AVAILABLE(check.exitCode() != kNoNamespace, "a user namespace (unshare)");
    QCOMPARE(check.exitCode(), 1);
    const QString error = QString::fromUtf8(check.readAllStandardError());
    // The whole text is compared: the message has to name the folder and the system's reason, and
    // not report the track of device 7 as absent.
    QCOMPARE(error, QStringLiteral("kalvatrek-dispatcher: %1: the folder cannot be read: "
                                   "Permission denied\n")
                        .arg(tracks));
}

void TestDispatcherServer::quitsWhenIdle()
{
    // Covers everything the shared server wrote since initTestCase: serving clients and answering
    // errors must leave its standard output empty.
    QVERIFY(m_server.readAllStandardOutput().isEmpty());
    m_server.terminate();
    QVERIFY(m_server.waitForFinished());
    QTRY_VERIFY(!serviceRunning());

    // No client ever calls this one. It has to leave by itself with code 0 and give up its name.
    QProcess unused;
    unused.start(kProgram, {QStringLiteral("--fleet"), kSmall, QStringLiteral("--exit-when-idle"),
                            QStringLiteral("1")});
    QVERIFY(unused.waitForFinished(20000));
    QCOMPARE(unused.exitCode(), 0);
    QVERIFY(!serviceRunning());

    QProcess idle;
    idle.start(kProgram, {QStringLiteral("--fleet"), kSmall, QStringLiteral("--exit-when-idle"),
                          QStringLiteral("1")});
    QTRY_VERIFY_WITH_TIMEOUT(serviceRunning(), 20000);
    // The client has to arrive before the idle time, given as 1, runs out; otherwise the
    // dispatcher leaves as the one above did.
    Client client = connectClient();
    QCOMPARE(call(client, "GroupsNum").arguments().value(0).toInt(), 3);
    // A client keeps it alive past the idle time; its leaving lets it go.
    QTest::qWait(1500);
    // The 1500 ms wait is longer than the idle time, and no call was made during it, so the open
    // connection alone keeps the dispatcher running.
    QCOMPARE(idle.state(), QProcess::Running);
    disconnectClient(client);
    QVERIFY(idle.waitForFinished(20000));
    QCOMPARE(idle.exitStatus(), QProcess::NormalExit);
    QCOMPARE(idle.exitCode(), 0);
}

void TestDispatcherServer::malformedTrackFailsAtFirstUse()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("tracks")));
    const auto write = [&](const QString& name, const QByteArray& text) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write(QStringLiteral("fleet.json"),
          "{\"groups\": [{\"vehicles\": [{\"device\": 7}, {\"device\": 8}]}]}");
    write(QStringLiteral("tracks/7.csv"), "time,lat,lon,speed,course\n"
                                          "2024-03-05 08:00:00,55.75,37.62,0,0\n"
                                          "2024-03-05 08:00:10,55.75,37.62\n");
    write(QStringLiteral("tracks/8.csv"),
          "time,lat,lon,speed,course\n2024-03-05 08:00:00,55.75,37.62,0,0\n");
    const QString report = dir.filePath(QStringLiteral("failure.txt"));

    // The broken track does not keep the fleet from being served at once.
    QProcess server;
    server.start(kProgram, {QStringLiteral("--fleet"), dir.path(),
                            QStringLiteral("--failure-report"), report});
    QTRY_VERIFY_WITH_TIMEOUT(serviceRunning() || server.state() == QProcess::NotRunning, 20000);
    QVERIFY2(serviceRunning(), server.readAllStandardError().constData());

    Client client = connectClient();
    const QVariantList day{QStringLiteral("05.03.2024 00:00:00"),
                           QStringLiteral("06.03.2024 00:00:00"), QStringLiteral("GSM"), 0};
    // The start itself succeeds: the track is read by the computation, and the fault shows when
    // the results are read.
    QCOMPARE(call(client, "StartComputing", QVariantList{QString(), 7} + day).type(),
             QDBusMessage::ReplyMessage);
    QTRY_COMPARE(call(client, "ComputingBusy").arguments().value(0).toInt(), 0);
    // Every read of that computation names the fault, so that none passes for an empty track.
    const QString fault =
        dir.filePath(QStringLiteral("tracks/7.csv:3: expected 5 fields, found 3"));
    // TripsNum is asked again at the end because the first failing read must not use the fault up;
    // a later read would then look like an empty track.
    for (const char* read : {"TripsNum", "TrackCrdsArray", "TripCrdEntriesNum", "TripsNum"}) {
        const QDBusMessage reply = call(client, QLatin1String(read));
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(),
                 QStringLiteral("ru.kalvatrek.Dispatcher.Error.TrackUnavailable"));
        QCOMPARE(reply.errorMessage(), fault);
    }
    // The next computation of a sound track is served.
    call(client, "StartComputing", QVariantList{QString(), 8} + day);
    QTRY_COMPARE(call(client, "ComputingBusy").arguments().value(0).toInt(), 0);
    QCOMPARE(call(client, "TripsNum").arguments().value(0).toInt(), 1);
    disconnectClient(client);

    server.terminate();
    QVERIFY(server.waitForFinished());
    // A broken track is an error for the client and not a failure of the dispatcher, so an orderly
    // stop leaves no report at the given path.
    QVERIFY(!QFile::exists(report));
}

void TestDispatcherServer::demoFleetServesYesterday()
{
    QProcess demo;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without this, a fleet set in the tester's environment would be served in place of the demo,
    // as the program is started with no arguments.
    environment.remove(QStringLiteral("KALVATREK_FLEET"));
    demo.setProcessEnvironment(environment);
    demo.start(kProgram, {});
    QTRY_VERIFY_WITH_TIMEOUT(serviceRunning() || demo.state() == QProcess::NotRunning, 20000);
    QVERIFY2(serviceRunning(), demo.readAllStandardError().constData());

    Client client = connectClient();
    QVERIFY(call(client, "GroupsNum").arguments().value(0).toInt() >= 4);
    call(client, "GroupIndex", {1});
    call(client, "CarIndex", {1});
    // The device and its group file are read from the service and not written here, so the test
    // does not depend on the contents of the demo fleet.
    const int device = call(client, "CarDevice").arguments().value(0).toInt();
    const QString groupFile = call(client, "GroupFileName").arguments().value(0).toString();
    const QDate today = QDate::currentDate();
    // The period runs from midnight to midnight over yesterday. The date is taken once, so the
    // period and the checks below agree.
    call(client, "StartComputing",
         {groupFile, device, daynumber::periodText(daynumber::fromDate(today.addDays(-1))),
          daynumber::periodText(daynumber::fromDate(today)), QStringLiteral("GSM"), 0});
    QTRY_COMPARE(call(client, "ComputingBusy").arguments().value(0).toInt(), 0);
    QCOMPARE(call(client, "TripsNum").arguments().value(0).toInt(), 1);
    const QDBusReply<QList<double>> values = client.dispatcher->call("TrackCrdsArray");
    QVERIFY(values.isValid());
    QVERIFY(values.value().size() > pointlayout::kValuesPerPoint * 1000);
    QVERIFY(values.value().constFirst() >= daynumber::fromDate(today.addDays(-1)));
    // The size less kValuesPerPoint is the index of the last point's first value, its time. It has
    // to lie before today's midnight.
    QVERIFY(values.value()[values.value().size() - pointlayout::kValuesPerPoint] <
            daynumber::fromDate(today));
    disconnectClient(client);

    demo.terminate();
    QVERIFY(demo.waitForFinished());
    QVERIFY(demo.readAllStandardOutput().isEmpty());
}

// Wherever the dispatcher stands when its bus daemon vanishes, it leaves rather than waiting
// for ever on a call that can no longer be answered. The daemon is stopped first, so that the
// dispatcher's next call is in flight when it dies; a fleet of many vehicles keeps the
// dispatcher holding its starting name long enough to be caught between its two names.
void TestDispatcherServer::leavesWithItsBus_data()
{
    QTest::addColumn<QString>("waitFor"); // the name to see on the bus before stopping it
    // An empty name means no waiting: the daemon is stopped straight after the dispatcher has
    // started.
    QTest::newRow("connecting") << QString();
    QTest::newRow("taking its name") << dispatcherbus::startingServiceName();
    QTest::newRow("serving") << dispatcherbus::serviceName();
}

void TestDispatcherServer::leavesWithItsBus()
{
    QFETCH(QString, waitFor);
    QTemporaryDir fleetDir;
    QVERIFY(writeLargeFleet(fleetDir.path(), QStringLiteral("G"), 50000));

    // A bus of its own, as killing the session bus would take down the test's connections. With
    // --nofork the process started here is the daemon itself, so its process id is the right one
    // to signal.
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"),
                  QStringLiteral("--print-address")});
    QVERIFY(daemon.waitForReadyRead(10000));
    // The daemon prints its address as one line; trimming removes the line end, which would spoil
    // the environment variable.
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    QVERIFY(!address.isEmpty());

    QProcess dispatcher;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    dispatcher.setProcessEnvironment(environment);
    dispatcher.start(kProgram, {QStringLiteral("--fleet"), fleetDir.path()});
    QVERIFY(dispatcher.waitForStarted());
    if (!waitFor.isEmpty()) {
        // The watcher lives in an inner scope so that its handle is gone when disconnectFromBus is
        // called; the connection would stay open otherwise.
        const QString watcherName = QStringLiteral("bus-watcher");
        {
            QDBusConnection watcher = QDBusConnection::connectToBus(address, watcherName);
            QElapsedTimer waited;
            waited.start();
            // Asked without pause: the starting name is held for a few tenths of a second.
            while (!watcher.interface()->isServiceRegistered(waitFor) && waited.elapsed() < 20000)
                QThread::usleep(500);
            QVERIFY(watcher.interface()->isServiceRegistered(waitFor));
        }
        // Before the daemon stops: a call of ours would wait on it as well.
        QDBusConnection::disconnectFromBus(watcherName);
    }
    ::kill(pid_t(daemon.processId()), SIGSTOP);
    // Gives the dispatcher time to run into the stopped daemon, so that it is waiting for an
    // answer when the daemon dies.
    QTest::qWait(waitFor.isEmpty() ? 300 : 1500);
    // SIGKILL ends even a stopped process. A terminate request would stay pending until the daemon
    // was continued, and the daemon would then answer again.
    daemon.kill();
    daemon.waitForFinished();

    // The outcome is kept before the clean-up, since killing a dispatcher that hangs would make it
    // look as if it had left. The kill also keeps a failed row from leaving a process behind.
    const bool left = dispatcher.waitForFinished(20000);
    if (!left) {
        dispatcher.kill();
        dispatcher.waitForFinished();
    }
    QVERIFY2(left, dispatcher.readAllStandardError().constData());
    // Losing the bus counts as a failure, unlike the idle exit with code 0. A normal code also
    // shows that the dispatcher left by itself.
    QCOMPARE(dispatcher.exitCode(), 1);
}

// The guiless main creates a QCoreApplication, which gives QProcess and D-Bus an event loop
// without needing a display. The moc file is included because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestDispatcherServer)
#include "tst_dispatcherserver.moc"
