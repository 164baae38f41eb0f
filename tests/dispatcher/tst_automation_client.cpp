/*
 * Drives TKalvatrekAutomation over the session bus against either the built dispatcher, run as a
 * process, or a ScriptedDispatcher served from a thread of this process. Both take the same bus
 * name, so a test that needs a particular dispatcher first clears the bus with stopDispatcher; the
 * others use whichever one answers. Failed reads go to a ScriptedPrompt, which records the
 * question and gives a set answer, and the tests count and read those questions to tell a reported
 * failure from a silent one. The helpers before the test class write fleets and hand-over files,
 * sound ones and spoiled ones.
 */
#include "apperror.h"
#include "cataloguelist.h"
#include "daynumber.h"
#include "dbusnames.h"
#include "kalvatrekautomation.h"
#include "largefleet.h"
#include "pointlayout.h"
#include "runpipeline.h"
#include "scripteddispatcher.h"
#include "trackfetch.h"
#include "tripbundle.h"

#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <climits>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Gives every question the same answer and keeps what was asked, caption and text joined by '|'.
// With the default No a failed read goes on with an empty value, so a test that sets no answer
// sees the failure as an entry in asked and not as an exception. The link takes the prompt by
// reference, which is why each test declares the prompt before the automation.
class ScriptedPrompt : public HrCheckPrompt
{
public:
    Answer answer = Answer::No;
    QStringList asked;
    Answer ask(const QString& caption, const QString& text) override
    {
        asked << caption + QLatin1Char('|') + text;
        return answer;
    }
};

QString dispatcherProgram()
{
    // The directory is a string literal supplied by the build and joined to the file name at
    // compile time; smallFleet() does the same with the fixtures.
    return QStringLiteral(MOBILEKT_PROGRAM_DIR "/kalvatrek-dispatcher");
}

QString smallFleet()
{
    return QStringLiteral(MOBILEKT_FIXTURES "/fleet/small");
}

// Starts the built dispatcher on the small fixture fleet when none runs yet.
TKalvatrekAutomation::Options fixtureOptions()
{
    TKalvatrekAutomation::Options options;
    options.dispatcherProgram = dispatcherProgram();
    // The idle limit lets a dispatcher that a test leaves behind end by itself, while still giving
    // the next test time to reuse it.
    options.dispatcherArguments = {QStringLiteral("--fleet"), smallFleet(),
                                   QStringLiteral("--exit-when-idle"), QStringLiteral("5")};
    return options;
}

// Needs a dispatcher on the bus and fails the test if there is none. It returns only once the bus
// has dropped the name, so that the caller's next step cannot still find the dead process
// registered. A failed check returns from this helper alone; the calling test carries on, already
// marked as failed.
void killDispatcher()
{
    QDBusConnectionInterface& bus = *QDBusConnection::sessionBus().interface();
    const QDBusReply<uint> pid = bus.servicePid(dispatcherbus::serviceName());
    QVERIFY(pid.isValid());
    QCOMPARE(::kill(pid_t(pid.value()), SIGKILL), 0);
    QTRY_VERIFY(!bus.isServiceRegistered(dispatcherbus::serviceName()));
}

// Stops any dispatcher a test left behind, so that the next one starts its own; one the test
// served itself is on its way off the bus.
void stopDispatcher()
{
    QDBusConnectionInterface& bus = *QDBusConnection::sessionBus().interface();
    const QDBusReply<uint> pid = bus.servicePid(dispatcherbus::serviceName());
    // A scripted dispatcher is served by this very process, so the owner of the name can be the
    // test itself, and killing that pid would end the whole run. With no owner the reply is
    // invalid, nothing is killed and the wait below ends at once.
    if (pid.isValid() && pid.value() != uint(::getpid()))
        ::kill(pid_t(pid.value()), SIGKILL);
    QTRY_VERIFY(!bus.isServiceRegistered(dispatcherbus::serviceName()));
}

TCarsParams vehicle(int device, const QString& groupFile)
{
    // Sets only the device and the group file, the two values by which the requests in these tests
    // name a vehicle; the other fields stay empty.
    return TCarsParams(device, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, groupFile);
}

// Serves a scripted dispatcher from a thread of its own, so that the link's blocking calls
// are answered, until it goes.
class ServingThread
{
public:
    // Takes over the dispatcher: it must come from plain new without a parent, because an object
    // with a parent cannot change threads, and the caller must not delete it. Connecting finished
    // to deleteLater destroys it as the thread ends. The pointer is therefore valid only as long
    // as this object lives.
    explicit ServingThread(ScriptedDispatcher* dispatcher)
    {
        dispatcher->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, dispatcher, &QObject::deleteLater);
        m_thread.start();
    }
    ~ServingThread()
    {
        // quit() ends the event loop and wait() blocks until the thread is really over; destroying
        // a QThread that still runs aborts the program. Tests declare the automation after this
        // object, so the automation is destroyed first, while its dispatcher can still answer.
        m_thread.quit();
        m_thread.wait();
    }

private:
    QThread m_thread;
};

// n points (pointlayout.h), an hour apart on 5 March 2024.
QList<double> points(int n)
{
    QList<double> values;
    for (int i = 0; i < n; ++i)
        values << 45356 + i / 24.0 << 55.75 << 37.62 << 0 << 0;
    return values;
}

// A fleet of one group "g.grp": device 1 with two trips an hour and more apart, 2 without a
// track, 3 with a malformed one, 4 with one trip, all on 5 March 2024.
bool writeTripsFleet(const QString& directory)
{
    // True only if the file opened and every byte was taken. The chain below joins these results
    // with &&, so the first failure stops the writing and the caller's QVERIFY reports it.
    const auto write = [&](const QString& name, const QByteArray& text) {
        QFile file(QDir(directory).filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    const QByteArray header = "time,lat,lon,speed,course\n";
    // The directory has to exist before the tracks are written, since QFile creates files but not
    // directories. Device 2 is named in the fleet and gets no file on purpose.
    return QDir(directory).mkpath(QStringLiteral("tracks")) &&
           write(QStringLiteral("fleet.json"),
                 R"({"groups": [{"name": "G", "file": "g.grp", "vehicles": [{"device": 1},
                    {"device": 2}, {"device": 3}, {"device": 4}]}]})") &&
           write(QStringLiteral("tracks/1.csv"), header + "2024-03-05 00:00:00,55.1,37.1,1,2\n"
                                                          "2024-03-05 00:10:00,55.2,37.2,3,4\n"
                                                          "2024-03-05 03:00:00,55.3,37.3,5,6\n") &&
           write(QStringLiteral("tracks/3.csv"), header + "not a point\n") &&
           write(QStringLiteral("tracks/4.csv"), header + "2024-03-05 01:00:00,55.4,37.4,0,0\n"
                                                          "2024-03-05 01:00:10,55.5,37.5,0,0\n");
}

// A trip of a hand-over of many as tripbundle.h lays it out.
struct BundleEntry
{
    int device = 0;
    int trip = 0;
    int status = tripbundle::Read;
    QByteArray message;
    qint64 firstPoint = -1; // -1: after the one before
    int points = 0;
};

// An entry for a trip that was read. Trips of a device count from 1; trip 0 is left to
// noTripEntry. Passing firstPoint breaks the unbroken sequence of points, which is how the rows
// with overlaps and gaps are made.
BundleEntry tripEntry(int device, int trip, int points, qint64 firstPoint = -1)
{
    return {device, trip, tripbundle::Read, {}, firstPoint, points};
}

// The single entry of a device without trips: trip 0 and no points. With the default status the
// device was read and simply had none; with another status the message tells why its track could
// not be had.
BundleEntry noTripEntry(int device, int status = tripbundle::Read, const QByteArray& message = {})
{
    return {device, 0, status, message, -1, 0};
}

// The file of the entries, the points of points(total) after them; spoil changes the
// header and entries before they are written.
QByteArray tripsFile(
    const QList<BundleEntry>& trips,
    const std::function<void(tripbundle::Header&, std::vector<tripbundle::Entry>&)>& spoil = {})
{
    using namespace tripbundle;
    std::vector<Entry> entries;
    QByteArray text;
    uint64_t total = 0;
    for (const BundleEntry& trip : trips) {
        Entry entry = {};
        entry.device = trip.device;
        entry.trip = trip.trip;
        entry.status = trip.status;
        entry.textOffset = uint32_t(text.size());
        entry.textBytes = uint32_t(trip.message.size());
        text += trip.message;
        // Without a start of its own an entry begins where the one before ended. An entry without
        // points gets that position too and leaves it unchanged for the next.
        entry.firstPoint = trip.firstPoint >= 0 ? uint64_t(trip.firstPoint) : total;
        entry.pointCount = uint64_t(trip.points);
        // This is the end of the last entry, not the sum of the counts. Two trips of 2 points
        // starting at 0 and at 1 give 3, so the file then holds three points and the overlap is
        // its only fault.
        total = entry.firstPoint + entry.pointCount;
        entries.push_back(entry);
    }
    Header header = {};
    std::copy(std::begin(kMagic), std::end(kMagic), header.magic);
    header.entryCount = uint32_t(entries.size());
    header.textBytes = uint32_t(text.size());
    header.pointCount = total;
    // Runs after the counts are set and before anything is written. The text and the points still
    // follow the true counts, so a number changed here disagrees with the bytes that come after
    // it, and that disagreement is what the spoiled rows test.
    if (spoil)
        spoil(header, entries);
    QByteArray file(reinterpret_cast<const char*>(&header), sizeof header);
    file += QByteArray(reinterpret_cast<const char*>(entries.data()),
                       qsizetype(entries.size() * sizeof(Entry)));
    file += text;
    // Growing the file with zeros up to pointsOffset puts the first point exactly where the layout
    // says it starts, whatever the length of the text before it.
    file.resize(qsizetype(pointsOffset(entries.size(), std::size_t(text.size()))), '\0');
    const QList<double> values = points(int(total));
    file += QByteArray(reinterpret_cast<const char*>(values.constData()),
                       qsizetype(values.size() * sizeof(double)));
    return file;
}

// The question's words, without the operation named and the place that asked.
QString questionWords(const QString& asked)
{
    // Turns "HRCHECK: |'Automation->TripsOfDevices': words @ place" into "words". The first
    // section runs to the end of the string, so a further "': " inside the words is kept; the
    // second cuts at the first " @ ".
    return asked.section(QStringLiteral("': "), 1).section(QStringLiteral(" @ "), 0, 0);
}

// Outcome of a dispatcher run that is expected to end by itself. An exit code of -1 with no errors
// means that it did not finish in time.
struct DispatcherRun
{
    int exitCode = -1;
    QString errors;
};

DispatcherRun runDispatcher(const QStringList& arguments)
{
    QProcess dispatcher;
    dispatcher.start(dispatcherProgram(), arguments);
    // A dispatcher that accepts its arguments would go on serving. After 10 s it is killed and
    // reaped, and the default result makes the caller's check of the exit code fail where the test
    // would otherwise hang.
    if (!dispatcher.waitForFinished(10000)) {
        dispatcher.kill();
        dispatcher.waitForFinished();
        return {};
    }
    return {dispatcher.exitCode(), QString::fromUtf8(dispatcher.readAllStandardError())};
}

} // namespace

// Runs on a private session bus of its own.
class AutomationClientTest : public QObject
{
    Q_OBJECT
private slots:
    void unreachableDispatcherThrowsWithServiceIdentifier()
    {
        // Qt Test runs the slots in the order they are declared, so this one comes first, before
        // any other test has put a dispatcher on the bus. With one registered the client would
        // simply attach to it and never try the missing program.
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
            dispatcherbus::serviceName()));
        ScriptedPrompt prompt;
        TKalvatrekAutomation::Options options;
        options.dispatcherProgram = QStringLiteral("/nonexistent/kalvatrek-dispatcher");
        TKalvatrekAutomation automation(prompt, options);
        try {
            automation.GroupsNum();
            // Without this line a call that returned normally would pass the test, as the checks
            // in the handler would never run.
            QFAIL("no exception");
        } catch (const ComError& error) {
            QVERIFY2(error.message().endsWith(QStringLiteral(", ClassID: ru.kalvatrek.Dispatcher")),
                     qPrintable(error.message()));
            QVERIFY(error.message().contains(QStringLiteral("/nonexistent/kalvatrek-dispatcher")));
        }
        // A link that cannot be made at all throws without asking, although the prompt would have
        // answered No. The question belongs to reads that fail on a link already attached.
        QVERIFY(prompt.asked.isEmpty());
        // Writes ignore failures, even with nothing to talk to... but the link must be attached
        // first.
        QVERIFY_THROWS_EXCEPTION(ComError, automation.setGroupIndex(1));
    }

    void aDispatcherThatStopsAtStartIsNotWaitedFor()
    {
        QTemporaryDir broken;
        QFile fleet(broken.filePath(QStringLiteral("fleet.json")));
        QVERIFY(fleet.open(QIODevice::WriteOnly));
        // The JSON breaks off within its first line, so loading fails with an error at
        // fleet.json:1.
        fleet.write("{ \"groups\": [ ");
        fleet.close();
        ScriptedPrompt prompt;
        TKalvatrekAutomation::Options options;
        options.dispatcherProgram = dispatcherProgram();
        options.dispatcherArguments = {QStringLiteral("--fleet"), broken.path()};
        TKalvatrekAutomation automation(prompt, options);
        QElapsedTimer elapsed;
        elapsed.start();
        try {
            automation.GroupsNum();
            QFAIL("no exception");
        } catch (const ComError& error) {
            // Its own reason, with the file and line, reaches the caller.
            QVERIFY2(error.message().contains(QStringLiteral("fleet.json:1: ")),
                     qPrintable(error.message()));
        }
        // A client that only watched for the bus name would sit out the whole start timeout, since
        // the name never appears. Finishing in less than half of it shows that the end of the
        // process was noticed.
        QVERIFY2(elapsed.elapsed() < options.startTimeoutMs / 2, "waited for a stopped dispatcher");
    }

    void startsTheBundledDispatcherAndReadsTheFleet()
    {
        // The started process inherits the environment, so the fleet reaches it without a --fleet
        // argument. The variable is not unset afterwards and stays in force for the dispatchers
        // that later tests start.
        qputenv("KALVATREK_FLEET", smallFleet().toLocal8Bit());
        ScriptedPrompt prompt;
        TKalvatrekAutomation::Options options;
        options.dispatcherProgram = dispatcherProgram();
        options.dispatcherArguments = {QStringLiteral("--exit-when-idle"), QStringLiteral("5")};
        TKalvatrekAutomation automation(prompt, options);
        QVERIFY(automation.GroupsNum() > 0);
        automation.setGroupIndex(1);
        QVERIFY(!automation.GroupName().isEmpty());
        QVERIFY(prompt.asked.isEmpty());
    }

    void loadsTheCatalogueThroughTheBus()
    {
        ScriptedPrompt prompt;
        TKalvatrekAutomation automation(prompt, fixtureOptions());
        CheckListModel catalogue;
        std::vector<std::unique_ptr<TCarsParams>> records;
        LoadCarsList(automation, catalogue, records);
        QStringList texts;
        for (int i = 0; i < catalogue.count(); ++i)
            texts << (catalogue.item(i).header ? QStringLiteral("#") : QString()) +
                         catalogue.item(i).text;
        // Group headers are marked with '#' here only, to tell them from vehicles in one list. The
        // expected rows include two special cases: a vehicle shown by "00502" alone, without a
        // model before it, and a last group whose header is followed by no vehicle.
        QCOMPARE(texts, QStringList({"#Патрульные машины", "Лада Веста - А501МР 77", "00502",
                                     "#Автобусы", "ЛиАЗ-5292 - АА601 77", "Лада Веста - А501МР 77",
                                     "ПАЗ-3205 - АВ602 77", "#Резерв"}));
        const TCarsParams& patrol = *catalogue.item(1).car;
        QCOMPARE(patrol.Device, 501);
        QCOMPARE(patrol.TelNum, QStringLiteral("+7 916 000-05-01"));
        QCOMPARE(patrol.GroupFileName, QStringLiteral("patrol.grp"));
        // Row 5 has the same text as row 1, so the text cannot tell them apart; the Alias shows
        // which vehicle the row carries.
        QCOMPARE(catalogue.item(5).car->Alias, QStringLiteral("Патруль-1 (сопровождение)"));
        QVERIFY(prompt.asked.isEmpty());
    }

    void failedReadAsksAndFollowsTheAnswer_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("throws");
        QTest::newRow("yes raises") << int(HrCheckPrompt::Answer::Yes) << true;
        QTest::newRow("no goes on with an empty value") << int(HrCheckPrompt::Answer::No) << false;
        QTest::newRow("cancel without a debugger acts as no")
            << int(HrCheckPrompt::Answer::Cancel) << false;
    }
    void failedReadAsksAndFollowsTheAnswer()
    {
        QFETCH(int, answer);
        QFETCH(bool, throws);
        ScriptedPrompt prompt;
        prompt.answer = static_cast<HrCheckPrompt::Answer>(answer);
        TKalvatrekAutomation automation(prompt, fixtureOptions());
        automation.setGroupIndex(1);
        automation.setCarIndex(999); // out of range: no current vehicle
        bool thrown = false;
        QString model;
        // Both start values matter. -1 is no value that a failed read returns, so finding 0 after
        // a No proves that CarDevice was called and gave the empty value. With Yes the exception
        // leaves CarModel and CarDevice is never reached.
        int device = -1;
        try {
            model = automation.CarModel();
            device = automation.CarDevice();
        } catch (const ComError& error) {
            thrown = true;
            // The message names the operation that failed first. Selecting vehicle 999 raised
            // nothing by itself; the failure shows only at the first read that needs a current
            // vehicle.
            QVERIFY(error.message().startsWith(QStringLiteral("'Automation->CarModel': ")));
            QVERIFY(error.message().contains(QStringLiteral(" @ kalvatrekautomation.cpp/")));
            QCOMPARE(error.source().endsWith(QStringLiteral("kalvatrekautomation.cpp")), true);
        }
        QCOMPARE(thrown, throws);
        QVERIFY(!prompt.asked.isEmpty());
        QVERIFY(
            prompt.asked.first().startsWith(QStringLiteral("HRCHECK: |'Automation->CarModel': ")));
        QVERIFY(prompt.asked.first().endsWith(
            QStringLiteral("\nPress [Y]es to terminate,[N]o to continue and [C]ancel to Debug")));
        if (!throws) {
            QCOMPARE(model, QString());
            QCOMPARE(device, 0);
        }
    }

    // Calls sent ahead answer as the calls made one by one would, failures included, wherever
    // the calls made depart from the plan.
    void plannedCallsAnswerAsCallsMadeOneByOne_data()
    {
        QTest::addColumn<QStringList>("plan");
        // The calls that the test body really makes, in order. Each row's plan is compared with
        // this sequence: equal to it, different from the first call on, longer than it, or
        // different only after the failing read.
        const QStringList made = {"GroupIndex=2", "GroupName",  "CarIndex=999",
                                  "CarModel",     "CarIndex=1", "CarDevice"};
        QTest::newRow("the calls as made") << made;
        QTest::newRow("another group planned") << QStringList{"GroupIndex=1", "GroupName"};
        // The surplus calls are sent and answered although nobody makes them, and their answers
        // must not turn up as results or questions.
        QTest::newRow("more planned than made")
            << made + QStringList{"CarModel", "TripsNum", "TrackCrdsFile"};
        // The plan agrees for four calls, up to the CarModel that fails, and then selects vehicle
        // 2 where the test selects vehicle 1. An answer taken from the plan without comparing the
        // argument would give the device of the wrong vehicle.
        QTest::newRow("departs after the failure")
            << made.mid(0, 4) + QStringList{"CarIndex=2", "CarDevice"};
    }
    void plannedCallsAnswerAsCallsMadeOneByOne()
    {
        QFETCH(QStringList, plan);
        IKalvatrekAutomation::CallPlan calls;
        for (const QString& call : plan) {
            // "GroupIndex=2" gives the name and the number 2. A name without '=' has an empty
            // second section, which toInt() turns into 0, and the branches for such names do not
            // use it.
            const QString name = call.section(QLatin1Char('='), 0, 0);
            const int argument = call.section(QLatin1Char('='), 1).toInt();
            if (name == QLatin1String("GroupIndex"))
                calls.selectGroup(argument);
            else if (name == QLatin1String("GroupName"))
                calls.groupName();
            else if (name == QLatin1String("CarIndex"))
                calls.selectVehicle(argument);
            else if (name == QLatin1String("CarModel"))
                calls.vehicleModel();
            else if (name == QLatin1String("CarDevice"))
                calls.vehicleDevice();
            else if (name == QLatin1String("TripsNum"))
                calls.tripCount();
            else if (name == QLatin1String("TrackCrdsFile"))
                calls.tripFile();
            else
                QFAIL(qPrintable(name));
        }
        // Makes the same calls with a fresh link and prompt, with or without the plan sent ahead,
        // and returns what was read followed by the questions asked. Because the questions are
        // part of the list, one comparison covers both values and failures. GroupsNum comes first
        // so that the link is attached before the plan is sent.
        const auto answers = [&](bool planned) {
            ScriptedPrompt prompt;
            TKalvatrekAutomation automation(prompt, fixtureOptions());
            QStringList said{QString::number(automation.GroupsNum())};
            if (planned)
                automation.planCalls(calls);
            automation.setGroupIndex(2);
            said << automation.GroupName();
            automation.setCarIndex(999);
            said << automation.CarModel();
            automation.setCarIndex(1);
            said << QString::number(automation.CarDevice()) << prompt.asked.join(QLatin1Char('|'));
            return said;
        };
        // The run without a plan is the measure, so it is checked by itself first: entry 1 is the
        // group name and entry 4 the questions. Otherwise two runs that went wrong in the same way
        // would compare as equal.
        const QStringList expected = answers(false);
        QCOMPARE(expected.value(1), QStringLiteral("Автобусы"));
        QVERIFY(expected.value(4).contains(QStringLiteral("'Automation->CarModel': ")));
        QCOMPARE(answers(true), expected);
    }

    void aVanishedDispatcherIsStartedAgain()
    {
        ScriptedPrompt prompt;
        TKalvatrekAutomation automation(prompt, fixtureOptions());
        QCOMPARE(automation.GroupsNum(), 3);
        const QDBusReply<uint> pid =
            QDBusConnection::sessionBus().interface()->servicePid(dispatcherbus::serviceName());
        QVERIFY(pid.isValid());
        QCOMPARE(::kill(pid_t(pid.value()), SIGKILL), 0);
        // The bus needs a moment to notice that the process is gone. Going on before that would
        // make it uncertain which state the next call meets.
        QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
            dispatcherbus::serviceName()));

        // The call that discovers the loss is not repeated behind the caller's back; it fails and
        // is asked about. GroupsNum depends on no selection, so the next call can be answered in
        // full by the new process. Reads that do need one are covered by
        // aSelectionMadeOnALostDispatcherIsAFailedRead.
        QCOMPARE(automation.GroupsNum(), 0); // the failed read asked, and No went on
        QCOMPARE(prompt.asked.size(), 1);
        QCOMPARE(automation.GroupsNum(), 3); // the next call started a dispatcher again
        QCOMPARE(prompt.asked.size(), 1);
    }

    void fetchesATrackWithDayNumbers()
    {
        ScriptedPrompt prompt;
        TKalvatrekAutomation automation(prompt, fixtureOptions());
        automation.setGroupIndex(1);
        automation.setCarIndex(1);
        const int device = automation.CarDevice();
        automation.StartComputing(automation.GroupFileName(), device,
                                  QStringLiteral("01.01.2000 00:00:00"),
                                  QStringLiteral("01.01.2100 00:00:00"), QStringLiteral("GSM"), 0);
        // StartComputing only begins the work, so the trips may be read only after ComputingBusy
        // has come down to 0. The period of a century takes in the whole track, and the split of 0
        // keeps it in one trip whatever its pauses, hence the single trip expected next.
        QTRY_COMPARE(automation.ComputingBusy(), 0);
        QCOMPARE(automation.TripsNum(), 1);
        automation.setTripIndex(1);
        const QList<double> values = automation.TrackCrdsArray();
        const int points = automation.TripCrdEntriesNum();
        QVERIFY(points > 1);
        QCOMPARE(values.size(), qsizetype(points) * pointlayout::kValuesPerPoint);
        // The array is flat, so the times lie kValuesPerPoint apart, at offset 0 of each point.
        // Equal times are allowed; only a step back fails.
        for (int i = 1; i < points; ++i)
            QVERIFY(values[i * pointlayout::kValuesPerPoint] >=
                    values[(i - 1) * pointlayout::kValuesPerPoint]);
        QVERIFY(values[0] > daynumber::fromDate(QDate(2000, 1, 1)));
        QVERIFY(prompt.asked.isEmpty());
    }
    // The memory file and the plain array carry the same values, and a refusal reads the
    // same either way.
    void bothHandOversAgree_data()
    {
        QTest::addColumn<bool>("compute");
        QTest::addColumn<QString>("begin");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("refusal"); // empty: a trip is handed over
        QTest::newRow("a trip with its day numbers") << true << "01.01.2000 00:00:00"
                                                     << "01.01.2100 00:00:00"
                                                     << "";
        QTest::newRow("no trip in the period") << true << "01.01.1990 00:00:00"
                                               << "01.01.1991 00:00:00"
                                               << "No trip was found: TripsNum is 0";
        QTest::newRow("nothing computed") << false << ""
                                          << ""
                                          << "Nothing computed: call StartComputing first";
    }
    void bothHandOversAgree()
    {
        QFETCH(bool, compute);
        QFETCH(QString, begin);
        QFETCH(QString, end);
        QFETCH(QString, refusal);
        ScriptedPrompt prompt;
        // A connection of its own: the dispatcher knows nothing of earlier tests' computations.
        const QString connectionName = QString::fromLatin1(QTest::currentDataTag());
        // connectToBus keeps a connection under its name until it is disconnected by that name.
        // The row's tag gives each row its own, and the guard drops it even when a check returns
        // early.
        TKalvatrekAutomation automation(
            prompt, fixtureOptions(),
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName));
        const auto disconnect =
            qScopeGuard([&] { QDBusConnection::disconnectFromBus(connectionName); });
        if (compute) {
            automation.StartComputing(QStringLiteral("patrol.grp"), 501, begin, end,
                                      QStringLiteral("GSM"), 0);
            QTRY_COMPARE(automation.ComputingBusy(), 0);
            automation.setTripIndex(1);
        }
        const QList<double> array = automation.TrackCrdsArray();
        // The questions of the first reading are set aside and the list cleared, so that each way
        // of reading is judged by its own questions.
        const QStringList arrayAsked = prompt.asked;
        prompt.asked.clear();
        const auto file = automation.TrackCrdsFile();
        // A refusal does not make this null either: the object then has entries of -1 and no
        // values, so a refused trip stays distinct from a dispatcher that has no such operation.
        QVERIFY(file); // the bundled dispatcher offers it

        QCOMPARE(QList<double>(file->values().begin(), file->values().end()), array);
        // The question names the operation and the line that asked; the rest is the same.
        const auto withoutPlace = [](const QStringList& asked, const char* operation) {
            QStringList texts;
            for (const QString& text : asked)
                texts << QString(text)
                             .replace(QLatin1String(operation), QStringLiteral("read"))
                             .section(QStringLiteral(" @ "), 0, 0);
            return texts;
        };
        QCOMPARE(withoutPlace(prompt.asked, "TrackCrdsFile"),
                 withoutPlace(arrayAsked, "TrackCrdsArray"));
        if (refusal.isEmpty()) {
            QVERIFY(arrayAsked.isEmpty());
            QCOMPARE(file->entries, automation.TripCrdEntriesNum());
            QVERIFY(file->entries > 1);
            QVERIFY(array[0] > daynumber::fromDate(QDate(2000, 1, 1)));
            // The file made with the computation goes to the first asker; a second one gets
            // the same values, and so does one that comes back to the trip.
            for (const bool selectAgain : {false, true}) {
                if (selectAgain)
                    automation.setTripIndex(1);
                const auto again = automation.TrackCrdsFile();
                QVERIFY(again);
                QCOMPARE(QList<double>(again->values().begin(), again->values().end()), array);
            }
            QVERIFY(prompt.asked.isEmpty());
        } else {
            QCOMPARE(arrayAsked.size(), 1);
            QVERIFY2(arrayAsked.first().contains(refusal), qPrintable(arrayAsked.first()));
            QCOMPARE(file->entries, -1);
        }
    }

    // The hand-over of many devices gives each what its per-vehicle calls give: the same trip
    // count, the same first trip, the same question for a track that cannot be read.
    void handOverOfManyAgreesWithTheCallsOfEachVehicle_data()
    {
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("trips");
        QTest::addColumn<bool>("asks");
        // Device 1 pauses 10 minutes and then 170, from 00:10 to 03:00. Only the second is longer
        // than the 60 minutes asked for, so its trips have 2 points and 1.
        QTest::newRow("several trips") << 1 << 2 << false;
        QTest::newRow("no trip") << 2 << 0 << false;
        QTest::newRow("a track that cannot be read") << 3 << 0 << true;
        QTest::newRow("one trip") << 4 << 1 << false;
        // A device that the fleet does not know counts as one without trips and raises no
        // question, just like device 2 with no track file.
        QTest::newRow("a device in no group") << 99 << 0 << false;
    }
    void handOverOfManyAgreesWithTheCallsOfEachVehicle()
    {
        QFETCH(int, device);
        QFETCH(int, trips);
        QFETCH(bool, asks);
        // The fleet is a temporary one, so a dispatcher left from an earlier test, with other
        // vehicles, must not be the one that answers.
        stopDispatcher();
        QTemporaryDir dir;
        QVERIFY(writeTripsFleet(dir.path()));
        ScriptedPrompt prompt;
        TKalvatrekAutomation::Options options;
        options.dispatcherProgram = dispatcherProgram();
        options.dispatcherArguments = {QStringLiteral("--fleet"), dir.path(),
                                       QStringLiteral("--exit-when-idle"), QStringLiteral("5")};
        TKalvatrekAutomation automation(prompt, options);
        const QString begin = QStringLiteral("05.03.2024 00:00:00");
        const QString end = QStringLiteral("06.03.2024 00:00:00");
        const QString group = QStringLiteral("g.grp");

        automation.StartComputing(group, device, begin, end, QStringLiteral("GSM"), 60);
        QTRY_COMPARE(automation.ComputingBusy(), 0);
        const int oneByOne = automation.TripsNum();
        QList<double> firstOneByOne;
        if (oneByOne > 0) {
            automation.setTripIndex(1);
            const auto file = automation.TrackCrdsFile();
            QVERIFY(file);
            firstOneByOne = QList<double>(file->values().begin(), file->values().end());
        }
        const QStringList askedOneByOne = prompt.asked;
        prompt.asked.clear();

        // The device after another, so that the entries are read in their order.
        QVERIFY(automation.sendTripsRequest(
            {{{group, 4}, {group, device}}, begin, end, QStringLiteral("GSM"), 60}));
        // Entries are taken in the order of the request. takeTripCount moves on to the next device
        // and takeFirstTrip then gives the trip of that same device, so it is called only after a
        // count above 0. Device 4 has one trip of two points, 10 s apart.
        QCOMPARE(automation.takeTripCount({}), std::optional<int>(1));
        QCOMPARE(automation.takeFirstTrip().entries, 2);
        const std::optional<int> handedOver = automation.takeTripCount({});
        QVERIFY(handedOver);
        QCOMPARE(*handedOver, oneByOne);
        QCOMPARE(oneByOne, trips);
        if (trips > 0) {
            const IKalvatrekAutomation::TripValues first = automation.takeFirstTrip();
            QCOMPARE(QList<double>(first.values().begin(), first.values().end()), firstOneByOne);
        }
        QCOMPARE(prompt.asked.size(), askedOneByOne.size());
        QCOMPARE(prompt.asked.size(), asks ? 1 : 0);
        if (asks) {
            QVERIFY2(prompt.asked.first().startsWith(
                         QStringLiteral("HRCHECK: |'Automation->TripsOfDevices': ")),
                     qPrintable(prompt.asked.first()));
            // The two questions name different operations and places in the source, so only the
            // words between those are compared.
            QCOMPARE(questionWords(prompt.asked.first()), questionWords(askedOneByOne.first()));
        }
        QCOMPARE(automation.takeTripCount({}), std::nullopt); // nothing more was asked for
    }

    // A run reads the hand-over a vehicle at a time, in order; a vehicle whose track cannot be
    // read is asked about and named, the others keep theirs.
    void aRunNamesTheVehicleWhoseTrackCannotBeRead_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("yes: the run ends naming the vehicle") << int(HrCheckPrompt::Answer::Yes);
        QTest::newRow("no: the vehicle gets no track") << int(HrCheckPrompt::Answer::No);
    }
    void aRunNamesTheVehicleWhoseTrackCannotBeRead()
    {
        QFETCH(int, answer);
        stopDispatcher();
        QTemporaryDir dir;
        QVERIFY(writeTripsFleet(dir.path()));
        ScriptedPrompt prompt;
        prompt.answer = static_cast<HrCheckPrompt::Answer>(answer);
        TKalvatrekAutomation::Options options;
        options.dispatcherProgram = dispatcherProgram();
        options.dispatcherArguments = {QStringLiteral("--fleet"), dir.path(),
                                       QStringLiteral("--exit-when-idle"), QStringLiteral("5")};
        TKalvatrekAutomation automation(prompt, options);
        // The run input below holds the addresses of these three records, so they have to outlive
        // it.
        const TCarsParams one = vehicle(1, QStringLiteral("g.grp"));
        const TCarsParams bad = vehicle(3, QStringLiteral("g.grp"));
        const TCarsParams four = vehicle(4, QStringLiteral("g.grp"));
        RunInput input;
        input.checkpoints = {{&one, QStringLiteral("Первый")}};
        input.visitors = {{&bad, QStringLiteral("Третий")}, {&four, QStringLiteral("Четвертый")}};
        input.beginDay = daynumber::fromDate(QDate(2024, 3, 5));
        input.endDay = daynumber::fromDate(QDate(2024, 3, 6));
        input.radiusText = QStringLiteral("100000");
        input.radiusPlusText = QStringLiteral("20");
        input.stepText = QStringLiteral("600");
        RunHooks hooks;
        QStringList progress;
        hooks.fetchStarted = [&](const QString& message) { progress << message; };
        QStringList pairs;
        hooks.pairStarted = [&](const RunVehicle& kt, const RunVehicle& vis, int, int) {
            pairs << kt.text + QLatin1Char('-') + vis.text;
        };
        try {
            // Both outcomes share this try block: the line after the call is reached only with No,
            // the handler only with Yes, and each checks that the answer was the one leading
            // there.
            runMeetingReport(automation, input, hooks);
            QCOMPARE(prompt.answer, HrCheckPrompt::Answer::No);
            // Three vehicles were fetched but only one pair is compared: a vehicle without a track
            // takes part in none, and the one after it is not affected.
            QCOMPARE(pairs, QStringList{QStringLiteral("Первый-Четвертый")});
            QCOMPARE(progress, QStringList({"Запрос данных по Первый", "Запрос данных по Третий",
                                            "Запрос данных по Четвертый"}));
        } catch (const TrackFetchError& error) {
            QCOMPARE(prompt.answer, HrCheckPrompt::Answer::Yes);
            QVERIFY2(error.message().startsWith(QStringLiteral("Трек ТС «Третий» не получен: ")),
                     qPrintable(error.message()));
        }
        QCOMPARE(prompt.asked.size(), 1);
        QVERIFY2(prompt.asked.first().contains(QStringLiteral("3.csv")),
                 qPrintable(prompt.asked.first()));
    }

    // The index of a hand-over is checked before any point is read: a file that does not hold
    // what its index says is a failed read, asked about once, and its devices get no trips.
    void theHandOversIndexIsChecked_data()
    {
        using tripbundle::Entry;
        using tripbundle::Header;
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("fault"); // empty: read
        // The base of most rows: device 1 with one trip of two points and device 2 without any,
        // which is also what the test body requests. The whole file takes 192 bytes, 80 of them
        // points.
        const QList<BundleEntry> sound = {tripEntry(1, 1, 2), noTripEntry(2)};
        QTest::newRow("sound") << tripsFile(sound) << "";
        // 192 less 40 leaves 152 bytes. Exactly the last point is missing, so the header and the
        // entries are still whole and only the total size gives the fault away.
        QTest::newRow("truncated") << tripsFile(sound).chopped(40)
                                   << "файл треков занимает 152 байт, а по его оглавлению "
                                      "(2 записей, 2 точек) должен 192";
        QTest::newRow("no header") << QByteArray("KVTRIPS") << "файл треков без заголовка";
        QTest::newRow("another magic")
            << tripsFile(sound, [](Header& header, std::vector<Entry>&) { header.magic[7] = '2'; })
            << "файл треков без заголовка";
        // The size that follows from this count is far beyond the 192 bytes there are, so the size
        // check answers and no entry past the end is read.
        QTest::newRow("an absurd entry count")
            << tripsFile(sound, [](Header& header,
                                   std::vector<Entry>&) { header.entryCount = UINT32_MAX; })
            << "файл треков занимает 192 байт, а по его оглавлению (4294967295 записей, 2 "
               "точек) должен больше";
        // The first trip covers points 0 and 1 and the second starts at 1, before the end of the
        // first at 2.
        QTest::newRow("overlapping trips")
            << tripsFile({tripEntry(1, 1, 2), tripEntry(1, 2, 2, 1), noTripEntry(2)})
            << "оглавление файла треков: запись 2 (ТС 1) перекрывает точки предыдущей";
        // The trip starts at point 1, so point 0 belongs to no entry.
        QTest::newRow("a gap between trips")
            << tripsFile({tripEntry(1, 1, 2, 1), noTripEntry(2)})
            << "оглавление файла треков: запись 1 (ТС 1) оставляет пропуск после предыдущей";
        // Only the entry is changed. The header still says 2 points and agrees with the file size,
        // so this fault has to be caught when the entry itself is checked.
        QTest::newRow("a trip past the points")
            << tripsFile(sound,
                         [](Header&, std::vector<Entry>& entries) { entries[0].pointCount = 3; })
            << "оглавление файла треков: запись 1 (ТС 1) выходит за конец точек файла";
        // The expected devices are 1 and then 2, as requested. The reader looks for the entry of
        // each in turn, so a swapped order is reported as a missing entry of the first.
        QTest::newRow("devices out of order")
            << tripsFile({noTripEntry(2), tripEntry(1, 1, 2)})
            << "оглавление файла треков: нет записи ТС 1 (1-го из запрошенных)";
        QTest::newRow("a device missing")
            << tripsFile({tripEntry(1, 1, 2)})
            << "оглавление файла треков: нет записи ТС 2 (2-го из запрошенных)";
        QTest::newRow("an entry too many")
            << tripsFile({tripEntry(1, 1, 2), noTripEntry(2), noTripEntry(3)})
            << "оглавление файла треков: запись 3 (ТС 3) лишняя или не по порядку";
        // The message takes 8 bytes in UTF-8 while the entry claims 99.
        QTest::newRow("a message past the text")
            << tripsFile({tripEntry(1, 1, 2), noTripEntry(2, tripbundle::Unavailable, "сбой")},
                         [](Header&, std::vector<Entry>& entries) { entries[1].textBytes = 99; })
            << "оглавление файла треков: запись 2 (ТС 2) ссылается за пределы текста";
    }
    void theHandOversIndexIsChecked()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, fault);
        stopDispatcher();
        auto* dispatcher = new ScriptedDispatcher;
        dispatcher->offersTrips = true;
        dispatcher->tripsFile = file;
        ServingThread serving(dispatcher);
        // The name has to be on the bus before the automation makes its first call, since the
        // default options here leave the client to find a dispatcher that is already running.
        QVERIFY(dispatcher->serve());
        ScriptedPrompt prompt;
        TKalvatrekAutomation automation(prompt, TKalvatrekAutomation::Options());
        const QString group = QStringLiteral("g.grp");
        QVERIFY(automation.sendTripsRequest({{{group, 1}, {group, 2}},
                                             QStringLiteral("05.03.2024 00:00:00"),
                                             QStringLiteral("06.03.2024 00:00:00"),
                                             QStringLiteral("GSM"),
                                             0}));
        const std::optional<int> first = automation.takeTripCount({});
        QVERIFY(first);
        if (fault.isEmpty()) {
            QCOMPARE(*first, 1);
            const IKalvatrekAutomation::TripValues trip = automation.takeFirstTrip();
            QCOMPARE(QList<double>(trip.values().begin(), trip.values().end()), points(2));
            QVERIFY(prompt.asked.isEmpty());
        } else {
            // The answer is No, so the faulty file is asked about at the first take and the device
            // then counts as having no trips. The second take below gives 0 for the next device
            // without another question.
            QCOMPARE(*first, 0);
            QCOMPARE(prompt.asked.size(), 1);
            const QString asked =
                QStringLiteral("HRCHECK: |'Automation->TripsOfDevices': ") + fault;
            QVERIFY2(prompt.asked.first().startsWith(asked), qPrintable(prompt.asked.first()));
        }
        QCOMPARE(automation.takeTripCount({}), std::optional<int>(0));
        QCOMPARE(prompt.asked.size(), fault.isEmpty() ? 0 : 1);
    }

    // A dispatcher without the hand-over of many is asked vehicle by vehicle, from the first
    // vehicle on and in later runs from the start.
    void aDispatcherWithoutTheHandOverIsAskedVehicleByVehicle()
    {
        stopDispatcher();
        auto* dispatcher = new ScriptedDispatcher;
        ServingThread serving(dispatcher);
        QVERIFY(dispatcher->serve());
        ScriptedPrompt prompt;
        TKalvatrekAutomation automation(prompt, TKalvatrekAutomation::Options());
        const TCarsParams one = vehicle(1, QStringLiteral("g.grp"));
        const TCarsParams two = vehicle(2, QStringLiteral("g.grp"));
        const QString begin = QStringLiteral("05.03.2024 00:00:00");
        const QString end = QStringLiteral("06.03.2024 00:00:00");
        {
            // The stream starts out hopeful, as nothing is known of the dispatcher yet. The first
            // take finds that it has no such operation, returns nothing and switches the stream
            // off, which tells the caller to fetch this vehicle by itself. The braces end the
            // stream before the next fetch uses the same link.
            TrackStream stream(automation, {&one, &two}, begin, end);
            QVERIFY(stream.active());
            QVERIFY(!stream.take(0, {}));
            QVERIFY(!stream.active());
        }
        const std::optional<TTrackArray> track = fetchTrack(automation, one, begin, end, 0, {});
        QVERIFY(track);
        QCOMPARE(QList<double>(track->allValues().begin(), track->allValues().end()),
                 ScriptedDispatcher::twoPoints().array);
        // What the first stream learned is kept in the automation, so a later stream on the same
        // link is inactive from the start and sends no request in vain.
        TrackStream later(automation, {&one, &two}, begin, end);
        QVERIFY(!later.active());
        QVERIFY(prompt.asked.isEmpty());
    }

    // A dispatcher that vanishes in the middle of a run must not hand the next vehicle's
    // reads to a freshly started one that never heard of its computation. One that hands
    // many tracks over at once is lost before its answer: the run's first vehicle is named.
    void aDispatcherLostDuringARunIsAFailedReadNotAnEmptyTrack_data()
    {
        QTest::addColumn<bool>("handsOverMany");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("operation");
        const int yes = int(HrCheckPrompt::Answer::Yes);
        const int no = int(HrCheckPrompt::Answer::No);
        // StartComputing is the call at which the dispatcher vanishes, yet the question names
        // ComputingBusy: the lost write is not asked about, and the first read after it is. The
        // checkpoint vehicle was fetched before that, so the visitor is the one named.
        QTest::newRow("yes: the run is abandoned naming the vehicle") << false << yes << "ЛиАЗ"
                                                                      << "ComputingBusy";
        QTest::newRow("no: the vehicle gets no track, after the question") << false << no << ""
                                                                           << "ComputingBusy";
        QTest::newRow("many at once, yes") << true << yes << "Патруль"
                                           << "TripsOfDevices";
        QTest::newRow("many at once, no") << true << no << ""
                                          << "TripsOfDevices";
    }
    void aDispatcherLostDuringARunIsAFailedReadNotAnEmptyTrack()
    {
        QFETCH(bool, handsOverMany);
        QFETCH(int, answer);
        QFETCH(QString, named);
        QFETCH(QString, operation);
        stopDispatcher();
        auto* dispatcher = new ScriptedDispatcher;
        dispatcher->offersTrips = handsOverMany;
        // The many vehicles' call, or the visitor's StartComputing after the five calls of the
        // checkpoint vehicle.
        dispatcher->vanishAtCall = handsOverMany ? 1 : 6;
        ServingThread serving(dispatcher);
        QVERIFY(dispatcher->serve());
        ScriptedPrompt prompt;
        prompt.answer = static_cast<HrCheckPrompt::Answer>(answer);
        TKalvatrekAutomation automation(prompt, TKalvatrekAutomation::Options());
        const TCarsParams patrol = vehicle(1, QStringLiteral("g.grp"));
        const TCarsParams bus = vehicle(2, QStringLiteral("g.grp"));
        RunInput input;
        input.checkpoints = {{&patrol, QStringLiteral("Патруль")}};
        input.visitors = {{&bus, QStringLiteral("ЛиАЗ")}};
        // The period and the step of a day are wide on purpose; no pair is expected in any row, so
        // the grid itself does not matter.
        input.beginDay = daynumber::fromDate(QDate(2000, 1, 1));
        input.endDay = daynumber::fromDate(QDate(2100, 1, 1));
        input.radiusText = QStringLiteral("100");
        input.radiusPlusText = QStringLiteral("20");
        input.stepText = QStringLiteral("86400");
        RunHooks hooks;
        int pairs = 0;
        hooks.pairStarted = [&](const RunVehicle&, const RunVehicle&, int, int) { ++pairs; };

        // With Yes the run ends in the exception, with No it runs to its end without a pair; each
        // branch confirms the answer that belongs to it.
        try {
            runMeetingReport(automation, input, hooks);
            QCOMPARE(prompt.answer, HrCheckPrompt::Answer::No);
            QCOMPARE(pairs, 0); // the lost vehicles have no track
        } catch (const TrackFetchError& error) {
            QCOMPARE(prompt.answer, HrCheckPrompt::Answer::Yes);
            QVERIFY2(error.message().startsWith(
                         QStringLiteral("Трек ТС «%1» не получен: 'Automation->").arg(named)),
                     qPrintable(error.message()));
        }
        QVERIFY(!prompt.asked.isEmpty());
        QVERIFY2(prompt.asked.first().startsWith(
                     QStringLiteral("HRCHECK: |'Automation->%1': ").arg(operation)),
                 qPrintable(prompt.asked.first()));
        QVERIFY2(prompt.asked.first().contains(QStringLiteral("связь с диспетчером прервалась")),
                 qPrintable(prompt.asked.first()));
        // Nothing was started behind the run's back to answer the lost computation.
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
            dispatcherbus::serviceName()));
    }

    // A run abandoned while the dispatcher computes leaves the link as a finished one
    // would: the answers still on their way are not taken for the next run's, which gets its
    // whole result without a failed read.
    void anAbandonedRunLeavesTheLinkReadyForTheNext()
    {
        stopDispatcher();
        auto* dispatcher = new ScriptedDispatcher;
        // The dispatcher keeps reporting that it computes, so the run stays in its waiting loop
        // and calls whileWaiting again and again until it is stopped.
        dispatcher->staysBusy = true;
        ServingThread serving(dispatcher);
        QVERIFY(dispatcher->serve());
        ScriptedPrompt prompt;
        TKalvatrekAutomation automation(prompt, TKalvatrekAutomation::Options());
        const TCarsParams patrol = vehicle(1, QStringLiteral("g.grp"));
        const TCarsParams bus = vehicle(2, QStringLiteral("g.grp"));
        RunStop stop;
        RunInput input;
        input.checkpoints = {{&patrol, QStringLiteral("Патруль")}};
        input.visitors = {{&bus, QStringLiteral("ЛиАЗ")}};
        // The two points of each vehicle bound the day; the grid lies between them.
        input.beginDay = 45356;
        input.endDay = 45357;
        input.radiusText = QStringLiteral("100");
        input.radiusPlusText = QStringLiteral("20");
        input.stepText = QStringLiteral("600");
        input.stop = &stop;
        RunHooks hooks;
        int waits = 0;
        hooks.whileWaiting = [&] {
            // Stopping at the second wait lets the run get through one full wait first. The count
            // of exactly 2 after the exception shows that it did not wait again once the stop was
            // requested.
            if (++waits == 2)
                stop.request();
        };
        QVERIFY_THROWS_EXCEPTION(RunAbandoned, runMeetingReport(automation, input, hooks));
        QCOMPARE(waits, 2);

        dispatcher->staysBusy = false;
        // The input still points to this stop, so a request left standing would abandon the second
        // run as well.
        stop.clear();
        // The same automation is used again on purpose: an answer of the first run taken for one
        // of this run would show as a wrong result or a question. One checkpoint and one visitor
        // give the single row.
        const ResultRows rows = runMeetingReport(automation, input, {});
        QCOMPARE(rows.rows.size(), std::size_t(1));
        QVERIFY2(prompt.asked.isEmpty(), qPrintable(prompt.asked.join('\n')));
    }

    void aSelectionMadeOnALostDispatcherIsAFailedRead()
    {
        stopDispatcher();
        ScriptedPrompt prompt;
        TKalvatrekAutomation automation(prompt, fixtureOptions());
        automation.setGroupIndex(2);
        automation.setCarIndex(1);
        QCOMPARE(automation.CarDevice(), 601);
        killDispatcher();
        // GroupsNum needs no selection, so these two calls can take the link over to a new
        // dispatcher without touching the lost one.
        QCOMPARE(automation.GroupsNum(), 0); // the link notices, asks once
        QCOMPARE(automation.GroupsNum(), 3); // and attaches to a new dispatcher
        prompt.asked.clear();
        // The group and the vehicle were told to the process that was killed, and the new one has
        // never heard of them. The client therefore reports the lost selection as a failed read,
        // and does not pass off an answer of the new dispatcher as that of vehicle 601.
        QCOMPARE(automation.CarDevice(), 0);
        QCOMPARE(prompt.asked.size(), 1);
        QVERIFY2(prompt.asked.first().contains(QStringLiteral("выбор потерян")),
                 qPrintable(prompt.asked.first()));
        automation.setGroupIndex(2); // selecting again on the new one mends it
        automation.setCarIndex(1);
        QCOMPARE(automation.CarDevice(), 601);
        QCOMPARE(prompt.asked.size(), 1);
    }

    // 2 000 000 points need more than the 64 MiB the bus allows for one array: the fetch
    // takes them through the memory file, while a plain TrackCrdsArray is refused.
    void aTripTooLargeForOneReplyArrivesThroughTheMemoryFile()
    {
        stopDispatcher();
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("tracks")));
        QFile fleet(dir.filePath(QStringLiteral("fleet.json")));
        QVERIFY(fleet.open(QIODevice::WriteOnly));
        fleet.write(R"({"groups": [{"name": "G", "file": "g.grp", "vehicles": [{"device": 7}]}]})");
        fleet.close();
        QFile track(dir.filePath(QStringLiteral("tracks/7.csv")));
        QVERIFY(track.open(QIODevice::WriteOnly));
        // At 40 bytes a point this makes 80 000 000 bytes, against 67 108 864 in 64 MiB.
        constexpr int kPoints = 2000000;
        QByteArray text = "time,lat,lon,speed,course\n";
        // A row takes 44 bytes, 19 for the time and 25 for the rest, so 48 a row is enough to
        // build the text without moving it as it grows.
        text.reserve(kPoints * 48);
        const QDateTime start(QDate(2024, 3, 5), QTime(0, 0));
        for (int i = 0; i < kPoints; ++i) {
            text += start.addSecs(i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
            text += ",55.750000,37.620000,0,0\n";
        }
        QCOMPARE(track.write(text), text.size());
        track.close();
        text.clear();

        ScriptedPrompt prompt;
        TKalvatrekAutomation::Options options;
        options.dispatcherProgram = dispatcherProgram();
        options.dispatcherArguments = {QStringLiteral("--fleet"), dir.path(),
                                       QStringLiteral("--exit-when-idle"), QStringLiteral("5")};
        TKalvatrekAutomation automation(prompt, options);
        // The points are one second apart, so the split of 3 minutes cuts nowhere and the whole
        // track is one trip. Two million seconds are about 23 days, well within the year asked
        // for.
        const std::optional<TTrackArray> whole = fetchTrack(
            automation, vehicle(7, QStringLiteral("g.grp")), QStringLiteral("01.01.2024 00:00:00"),
            QStringLiteral("01.01.2025 00:00:00"), 3, {});
        QVERIFY(whole);
        QCOMPARE(whole->pointCount(), kPoints);
        const double first = daynumber::fromDateTime(start);
        QCOMPARE(whole->time(0), first);
        // The time went through text and back, so it is compared with a tolerance: 1e-8 of a day
        // is less than a millisecond, far below the second between two points.
        QVERIFY(std::abs(whole->time(kPoints - 1) - (first + (kPoints - 1) / 86400.0)) < 1e-8);
        QCOMPARE(whole->lat(kPoints - 1), 55.75);
        QCOMPARE(whole->lon(kPoints - 1), 37.62);
        QVERIFY(prompt.asked.isEmpty());

        QVERIFY(automation.TrackCrdsArray().isEmpty());
        QCOMPARE(prompt.asked.size(), 1);
        QVERIFY2(prompt.asked.first().contains(QStringLiteral("2000000 points")),
                 qPrintable(prompt.asked.first()));
        QCOMPARE(automation.TripCrdEntriesNum(), kPoints); // still there, same computation
        QCOMPARE(prompt.asked.size(), 1);

        // The track reads the points where the file mapped them: they outlive the dispatcher.
        killDispatcher();
        QCOMPARE(whole->pointCount(), kPoints);
        QCOMPARE(whole->lat(kPoints / 2), 55.75);
        QVERIFY(std::abs(whole->time(kPoints - 1) - (first + (kPoints - 1) / 86400.0)) < 1e-8);
    }

    // The catalogue of many vehicles comes a group's records to a call where the dispatcher
    // offers that, else in calls sent a window at a time; the rows are those of the calls made
    // one by one, in their order, with their group's fields.
    void aGroupOfManyVehiclesLoadsInOrder_data()
    {
        QTest::addColumn<int>("vehicles");
        QTest::addColumn<bool>("offersRecords");
        QTest::addColumn<int>("mostCalls");
        // The last column bounds the calls the dispatcher may see. With the group's records 20
        // must do for 10 000 vehicles, so a call for each would fail at once; without them the
        // bound is 13 calls a vehicle and 10 more, 9110 for 700.
        QTest::newRow("10 000 through the group's records") << 10000 << true << 20;
        QTest::newRow("700 one by one from an older dispatcher") << 700 << false << 700 * 13 + 10;
    }
    void aGroupOfManyVehiclesLoadsInOrder()
    {
        QFETCH(int, vehicles);
        QFETCH(bool, offersRecords);
        QFETCH(int, mostCalls);
        stopDispatcher();
        auto* dispatcher = new ScriptedDispatcher;
        dispatcher->vehicles = vehicles;
        dispatcher->offersRecords = offersRecords;
        ServingThread serving(dispatcher);
        QVERIFY(dispatcher->serve());
        ScriptedPrompt prompt;
        TKalvatrekAutomation automation(prompt, TKalvatrekAutomation::Options());
        CheckListModel catalogue;
        std::vector<std::unique_ptr<TCarsParams>> records;
        LoadCarsList(automation, catalogue, records);
        QVERIFY(prompt.asked.isEmpty());
        // One header row and then the vehicles, so the row number and the device number are the
        // same in the loop below.
        QCOMPARE(catalogue.count(), vehicles + 1);
        QCOMPARE(catalogue.item(0).text, QStringLiteral("Группа"));
        for (int device = 1; device <= vehicles; ++device) {
            QCOMPARE(catalogue.item(device).text, QStringLiteral("Модель - Н%1").arg(device));
            QCOMPARE(catalogue.item(device).car->Device, device);
        }
        QCOMPARE(catalogue.item(vehicles).car->GroupFileName, QStringLiteral("g.grp"));
        QCOMPARE(catalogue.item(vehicles).car->GroupName, QStringLiteral("Группа"));
        QVERIFY2(dispatcher->callsMade <= mostCalls,
                 qPrintable(QString::number(dispatcher->callsMade)));
    }

    // A dispatcher still on the bus that does not answer in time is slow, not lost: it keeps
    // what it was told, and the link to it stays. One that left the bus is lost. Records that
    // do not hold every field of each vehicle are a failed read.
    void aDispatcherThatDoesNotAnswerDuringTheCatalogue_data()
    {
        QTest::addColumn<bool>("offersRecords");
        QTest::addColumn<QString>("slowOperation"); // empty: leaves the bus at call 500
        QTest::addColumn<int>("shortBy");
        QTest::addColumn<QString>("message");
        // The "1 с" in this text comes from the reply timeout of 1000 ms that the test sets; the
        // two have to be changed together.
        const QString slow = QStringLiteral(
            "диспетчер не отвечает вовремя: ответа нет 1 с, хотя диспетчер на связи");
        const QString gone = QStringLiteral(
            "связь с диспетчером прервалась после выбора группы и ТС; выбор потерян");
        QTest::newRow("slow, still on the bus") << false << "CarNumber" << 0 << slow;
        QTest::newRow("gone from the bus") << false << "" << 0 << gone;
        QTest::newRow("slow records") << true << "GroupCarsRecords" << 0 << slow;
        QTest::newRow("records short of a field")
            << true << "" << 1
            << "'Automation->GroupCarsRecords': ответ диспетчера не содержит записей ТС 1..2000 "
               "поровну по каждому полю";
    }
    void aDispatcherThatDoesNotAnswerDuringTheCatalogue()
    {
        QFETCH(bool, offersRecords);
        QFETCH(QString, slowOperation);
        QFETCH(int, shortBy);
        QFETCH(QString, message);
        stopDispatcher();
        auto* dispatcher = new ScriptedDispatcher;
        dispatcher->vehicles = 2000;
        dispatcher->offersRecords = offersRecords;
        dispatcher->recordsShortBy = shortBy;
        dispatcher->slowOperation = slowOperation;
        dispatcher->slowMs = 600000; // beyond the test
        // Only the row "gone from the bus" has neither a slow operation nor short records. With
        // 2000 vehicles read one by one, call 500 falls in the middle of the catalogue, after the
        // group was selected.
        if (slowOperation.isEmpty() && shortBy == 0)
            dispatcher->vanishAtCall = 500;
        // Noted before the serving thread starts. 0 means that the dispatcher never leaves the
        // bus, and the end of the test depends on it.
        const bool stillServes = dispatcher->vanishAtCall == 0;
        ServingThread serving(dispatcher);
        QVERIFY(dispatcher->serve());
        ScriptedPrompt prompt;
        // Yes turns the first failure into an exception that ends the loading, which is why
        // exactly one question is expected although many calls may be under way.
        prompt.answer = HrCheckPrompt::Answer::Yes;
        TKalvatrekAutomation::Options options;
        options.replyTimeoutMs = 1000;
        TKalvatrekAutomation automation(prompt, options);
        CheckListModel catalogue;
        std::vector<std::unique_ptr<TCarsParams>> records;
        try {
            LoadCarsList(automation, catalogue, records);
            QFAIL("the catalogue loaded");
        } catch (const ComError& error) {
            QVERIFY2(error.message().contains(message), qPrintable(error.message()));
        }
        QCOMPARE(prompt.asked.size(), 1);
        if (stillServes) {
            // The group is not selected again here. A link that had been dropped and attached anew
            // after the timeout would have lost it, and CarDevice would then fail.
            QCOMPARE(automation.GroupsNum(), 1);
            automation.setCarIndex(1);
            QCOMPARE(automation.CarDevice(), 1); // the group chosen is still there
            QCOMPARE(prompt.asked.size(), 1);
        } else {
            // Nothing serves now, and nothing is started in its place.
            QVERIFY_THROWS_EXCEPTION(ComError, automation.GroupsNum());
        }
    }

    // A trip whose values are not what the reply says, or larger than the limit, is a failed
    // read of the hand-over, asked about once; with No the vehicle gets no track. A sealed
    // sparse file past the limit is refused before it is mapped, costing no memory.
    void tripsThatCannotBeTakenOverAreFailedReads_data()
    {
        QTest::addColumn<bool>("file");
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<int>("entries");
        QTest::addColumn<qint64>("fileBytes"); // -1: as the values take
        QTest::addColumn<qint64>("limit");     // 0: the default
        QTest::addColumn<QString>("fault");    // empty: the track is taken over

        // Fills in the columns in their order and decodes the expected fault from UTF-8, so that a
        // row can be given as plain arguments.
        const auto row = [](const char* name, bool file, const QList<double>& values, int entries,
                            qint64 fileBytes, qint64 limit, const char* fault) {
            QTest::newRow(name) << file << values << entries << fileBytes << limit
                                << QString::fromUtf8(fault);
        };
        const QList<double> two = points(2);
        row("array as its entries say", false, points(3), 3, -1, 0, "");
        // 9 values are one short of two points.
        row("array shorter than its entries", false, two.mid(0, 9), 2, -1, 0,
            "массив трека содержит 9 значений, а точек в поездке 2 (по 5 значений)");
        row("array longer than its entries", false, points(3), 2, -1, 0,
            "массив трека содержит 15 значений, а точек в поездке 2 (по 5 значений)");
        row("array of a negative count", false, {}, -1, -1, 0,
            "диспетчер назвал отрицательное число точек поездки: -1");
        // 2147483647 points of 40 bytes are 85899345880 bytes, a product that has to be formed in
        // 64 bits. For an array the limit is checked before the number of values, so the limit is
        // what the fault names.
        row("array of an absurd count", false, two, INT_MAX, -1, 0,
            "поездка занимает 85899345880 байт, больше допустимых 2147483648 байт "
            "(MOBILEKT_MAX_TRIP_BYTES)");
        // Two points take 80 bytes, so 79 is the largest limit that refuses them; the file rows
        // below show that a limit of exactly 80 lets them through.
        row("array past a lowered limit", false, two, 2, -1, 79,
            "поездка занимает 80 байт, больше допустимых 79 байт");
        row("file as its entries say", true, points(3), 3, -1, 0, "");
        row("file at a lowered limit", true, two, 2, -1, 80, "");
        row("file past a lowered limit", true, two, 2, -1, 79,
            "поездка занимает 80 байт, больше допустимых 79 байт");
        // 80000000 points of 40 bytes match the file's 3200000000 bytes, so count and size agree
        // and only the limit can refuse it.
        row("sealed sparse file past the limit", true, two, 80000000, 3200000000, 0,
            "поездка занимает 3200000000 байт, больше допустимых 2147483648 байт");
        // Unlike the array of the same count, the file is first compared with what its count
        // requires, so the fault tells of 80 bytes and not of the limit.
        row("file of an absurd count", true, two, INT_MAX, -1, 0,
            "файл трека занимает 80 байт, а точек в поездке 2147483647 (по 40 байт)");
    }
    void tripsThatCannotBeTakenOverAreFailedReads()
    {
        QFETCH(bool, file);
        QFETCH(QList<double>, values);
        QFETCH(int, entries);
        QFETCH(qint64, fileBytes);
        QFETCH(qint64, limit);
        QFETCH(QString, fault);
        stopDispatcher();
        auto* dispatcher = new ScriptedDispatcher;
        dispatcher->offersFile = file;
        dispatcher->trips[1] = {values, entries, fileBytes};
        ServingThread serving(dispatcher);
        QVERIFY(dispatcher->serve());
        ScriptedPrompt prompt;
        TKalvatrekAutomation::Options options;
        // A row with 0 keeps the limit that Options sets for itself.
        if (limit > 0)
            options.maxTripBytes = limit;
        TKalvatrekAutomation automation(prompt, options);

        const std::optional<TTrackArray> track = fetchTrack(
            automation, vehicle(1, QStringLiteral("g.grp")), QStringLiteral("05.03.2024 00:00:00"),
            QStringLiteral("06.03.2024 00:00:00"), 0, {});
        if (fault.isEmpty()) {
            QVERIFY(prompt.asked.isEmpty());
            QVERIFY(track);
            QCOMPARE(track->pointCount(), entries);
            QCOMPARE(QList<double>(track->allValues().begin(), track->allValues().end()), values);
        } else {
            QVERIFY(!track);
            QCOMPARE(prompt.asked.size(), 1);
            // The form of arg() with two arguments replaces both places in one pass, so a '%'
            // within the fault would not be taken for a placeholder.
            const QString asked =
                QStringLiteral("HRCHECK: |'Automation->%1': %2")
                    .arg(QLatin1String(file ? "TrackCrdsFile" : "TrackCrdsArray"), fault);
            QVERIFY2(prompt.asked.first().startsWith(asked), qPrintable(prompt.asked.first()));
        }
        // ru_maxrss is the highest memory use of the whole process so far, not of this row, and
        // 1024 * 1024 kilobytes are 1 GiB. Reading the 3.2 GB file into memory would go past that,
        // while all the tests before stay below.
        struct rusage usage = {};
        QCOMPARE(::getrusage(RUSAGE_SELF, &usage), 0);
        QVERIFY2(usage.ru_maxrss < 1024 * 1024, "a gigabyte was taken"); // kilobytes
    }

    void tripSizeLimitFromTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("setting"); // "-": not set
        QTest::addColumn<qint64>("limit");
        const qint64 defaultLimit = qint64(2) << 30;
        QTest::newRow("not set") << QByteArray("-") << defaultLimit;
        QTest::newRow("bytes") << QByteArray("4096") << qint64(4096);
        QTest::newRow("blanks around") << QByteArray(" 80 ") << qint64(80);
        // A setting that is not a positive whole number counts as not set. Taking it as 0 would
        // refuse every trip.
        QTest::newRow("empty") << QByteArray("") << defaultLimit;
        QTest::newRow("zero") << QByteArray("0") << defaultLimit;
        QTest::newRow("negative") << QByteArray("-5") << defaultLimit;
        QTest::newRow("with a unit") << QByteArray("2G") << defaultLimit;
        QTest::newRow("past 64 bits") << QByteArray("99999999999999999999") << defaultLimit;
        // A track holds at most INT32_MAX values, which is 429496729 whole points of five. At 40
        // bytes each the largest limit is 17179869160, and a greater setting is lowered to it.
        QTest::newRow("more than a track holds")
            << QByteArray("100000000000")
            << qint64(INT32_MAX / pointlayout::kValuesPerPoint) * qint64(pointlayout::kPointBytes);
    }
    void tripSizeLimitFromTheEnvironment()
    {
        QFETCH(QByteArray, setting);
        QFETCH(qint64, limit);
        // Declared before the variable is set, so it is removed after each row even when the check
        // fails, and later tests get the default limit.
        const auto unset = qScopeGuard([] { qunsetenv("MOBILEKT_MAX_TRIP_BYTES"); });
        if (setting == "-")
            qunsetenv("MOBILEKT_MAX_TRIP_BYTES");
        else
            qputenv("MOBILEKT_MAX_TRIP_BYTES", setting);
        // The environment is read when an Options object is made, so a fresh one is needed here;
        // one made earlier would not see the setting.
        QCOMPARE(TKalvatrekAutomation::Options().maxTripBytes, limit);
    }

    void idleTimeoutsTheTimerCannotHoldAreRefused_data()
    {
        QTest::addColumn<QString>("seconds");
        // The timer counts milliseconds in an int, up to 2147483647. 2147483 s make 2147483000 ms
        // and fit; one second more makes 2147484000 and does not.
        QTest::newRow("one past the largest") << "2147484";
        // 4294967 s are 4294967000 ms, just under 2^32, which cut to 32 bits would come out as
        // -296.
        QTest::newRow("far past") << "4294967";
        QTest::newRow("negative") << "-1";
        QTest::newRow("not a number") << "10s";
    }
    void idleTimeoutsTheTimerCannotHoldAreRefused()
    {
        QFETCH(QString, seconds);
        const DispatcherRun run = runDispatcher({QStringLiteral("--exit-when-idle"), seconds});
        QCOMPARE(run.exitCode, 1);
        // The message has to name both the option and the largest value it takes, so that the user
        // can correct the command line.
        QVERIFY2(run.errors.contains(QStringLiteral("--exit-when-idle")) &&
                     run.errors.contains(QStringLiteral("2147483")),
                 qPrintable(run.errors));
    }

    void theLargestIdleTimeoutIsServed()
    {
        // The wait below only asks whether the name is registered. Another dispatcher still on the
        // bus would satisfy it before this one had started.
        stopDispatcher();
        QProcess dispatcher;
        dispatcher.start(dispatcherProgram(),
                         {QStringLiteral("--exit-when-idle"), QStringLiteral("2147483")});
        QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->isServiceRegistered(
                                     dispatcherbus::serviceName()),
                                 10000);
        QTest::qWait(1500); // an overflowing timer would have fired by now
        QCOMPARE(dispatcher.state(), QProcess::Running);
        // Its idle limit is nearly 25 days, so it has to be ended here.
        dispatcher.kill();
        dispatcher.waitForFinished();
    }

    // While one dispatcher is still starting, a second client must not start another (on the
    // demo fleet) but wait for the first. The first is caught loading a fleet of many vehicles,
    // with its starting name held, and stopped there until the client has begun to wait.
    void aClientWaitsForADispatcherThatIsStillStarting()
    {
        stopDispatcher();
        QTemporaryDir dir;
        QVERIFY(writeLargeFleet(dir.path(), QStringLiteral("Один"), 50000));

        QProcess first;
        first.start(dispatcherProgram(), {QStringLiteral("--fleet"), dir.path(),
                                          QStringLiteral("--exit-when-idle"), QStringLiteral("5")});
        QVERIFY(first.waitForStarted());
        // Declared before the checks that can return early, so the process is ended in every case.
        // SIGKILL also ends a process that is stopped.
        const auto stopFirst = qScopeGuard([&] {
            first.kill();
            first.waitForFinished();
        });
        QDBusConnectionInterface& bus = *QDBusConnection::sessionBus().interface();
        QElapsedTimer waited;
        waited.start();
        // The time in which the starting name is held is short, so it is polled every half
        // millisecond. After 20 s the loop gives up and the check below reports it.
        while (!bus.isServiceRegistered(dispatcherbus::startingServiceName()) &&
               waited.elapsed() < 20000)
            QThread::usleep(500);
        QCOMPARE(::kill(pid_t(first.processId()), SIGSTOP), 0);
        // The state is checked after the stop, when the process can no longer move on: it still
        // holds the starting name and has not yet taken the final one. Checked before the stop, it
        // could finish loading in between.
        QVERIFY(bus.isServiceRegistered(dispatcherbus::startingServiceName()));
        QVERIFY(!bus.isServiceRegistered(dispatcherbus::serviceName()));
        // Another thread has to wake the dispatcher, because this one will be blocked in the
        // client's first call. The 1.5 s give the client time to find the starting name and begin
        // to wait.
        std::thread resume([pid = pid_t(first.processId())] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            ::kill(pid, SIGCONT);
        });
        // A std::thread destroyed without a join ends the program. This guard runs before
        // stopFirst, being declared later, so SIGCONT is sent before the process is killed and
        // reaped and its pid could pass to another.
        const auto joinResume = qScopeGuard([&] { resume.join(); });

        ScriptedPrompt prompt;
        TKalvatrekAutomation::Options demo; // a client with no fleet of its own
        demo.dispatcherProgram = dispatcherProgram();
        demo.dispatcherArguments = {QStringLiteral("--exit-when-idle"), QStringLiteral("5")};
        TKalvatrekAutomation automation(prompt, demo);
        QCOMPARE(automation.GroupsNum(), 1);
        automation.setGroupIndex(1);
        QCOMPARE(automation.GroupName(), QStringLiteral("Один"));
        QCOMPARE(automation.GroupCarsNum(), 50000);
        // The name, the count and the owner's pid together show that the answers came from the
        // first process and its fleet, not from a second dispatcher started meanwhile.
        QCOMPARE(bus.servicePid(dispatcherbus::serviceName()).value(), uint(first.processId()));
    }
};

// Creates a QCoreApplication, which the bus calls and the QTRY waits need for their events,
// without requiring a display.
QTEST_GUILESS_MAIN(AutomationClientTest)
#include "tst_automation_client.moc"
