#include "apperror.h"
#include "catalogueloader.h"
#include "daynumber.h"
#include "dbusnames.h"
#include "kalvatrekautomation.h"

#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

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
    options.dispatcherArguments = {QStringLiteral("--fleet"), smallFleet(),
                                   QStringLiteral("--exit-when-idle"), QStringLiteral("5")};
    return options;
}

} // namespace

// Runs on a private session bus of its own.
class AutomationClientTest : public QObject
{
    Q_OBJECT
private slots:
    void unreachableDispatcherThrowsWithServiceIdentifier()
    {
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
            dispatcherbus::serviceName()));
        ScriptedPrompt prompt;
        TKalvatrekAutomation::Options options;
        options.dispatcherProgram = QStringLiteral("/nonexistent/kalvatrek-dispatcher");
        TKalvatrekAutomation automation(prompt, options);
        try {
            automation.GroupsNum();
            QFAIL("no exception");
        } catch (const ComError& error) {
            QVERIFY2(error.message().endsWith(QStringLiteral(", ClassID: ru.kalvatrek.Dispatcher")),
                     qPrintable(error.message()));
            QVERIFY(error.message().contains(QStringLiteral("/nonexistent/kalvatrek-dispatcher")));
        }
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
        QVERIFY2(elapsed.elapsed() < options.startTimeoutMs / 2, "waited for a stopped dispatcher");
    }

    void startsTheBundledDispatcherAndReadsTheFleet()
    {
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
        QCOMPARE(texts, QStringList({"#Патрульные машины", "Лада Веста - А501МР 77", "00502",
                                     "#Автобусы", "ЛиАЗ-5292 - АА601 77", "Лада Веста - А501МР 77",
                                     "ПАЗ-3205 - АВ602 77", "#Резерв"}));
        const TCarsParams& patrol = *catalogue.item(1).car;
        QCOMPARE(patrol.Device, 501);
        QCOMPARE(patrol.TelNum, QStringLiteral("+7 916 000-05-01"));
        QCOMPARE(patrol.GroupFileName, QStringLiteral("patrol.grp"));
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
        int device = -1;
        try {
            model = automation.CarModel();
            device = automation.CarDevice();
        } catch (const ComError& error) {
            thrown = true;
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

    void aVanishedDispatcherIsStartedAgain()
    {
        ScriptedPrompt prompt;
        TKalvatrekAutomation automation(prompt, fixtureOptions());
        QCOMPARE(automation.GroupsNum(), 3);
        const QDBusReply<uint> pid =
            QDBusConnection::sessionBus().interface()->servicePid(dispatcherbus::serviceName());
        QVERIFY(pid.isValid());
        QCOMPARE(::kill(pid_t(pid.value()), SIGKILL), 0);
        QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
            dispatcherbus::serviceName()));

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
        while (automation.ComputingBusy() != 0)
            QTest::qWait(10);
        QCOMPARE(automation.TripsNum(), 1);
        automation.setTripIndex(1);
        const QList<double> values = automation.TrackCrdsArray();
        const int points = automation.TripCrdEntriesNum();
        QVERIFY(points > 1);
        QCOMPARE(values.size(), qsizetype(points) * 5);
        for (int i = 1; i < points; ++i)
            QVERIFY(values[i * 5] >= values[(i - 1) * 5]);
        QVERIFY(values[0] > daynumber::fromDate(QDate(2000, 1, 1)));
        QVERIFY(prompt.asked.isEmpty());
    }
};

QTEST_GUILESS_MAIN(AutomationClientTest)
#include "tst_automation_client.moc"
