/*
 * Checks how the vehicle catalogue is named, filled and searched, without any window. Display text
 * is tested as a plain function of device, model and number. Loading runs LoadCarsList against a
 * FakeAutomation whose groups, and the call at which it fails, are set beforehand, then inspects
 * the flat list of headers and vehicles and the records behind it. Picking builds its groups by
 * hand and checks which vehicles pickDevices returns, in what order, and which devices it reports
 * as unknown.
 */
#include "cataloguelist.h"
#include "fakeautomation.h"

#include <QTest>

class CatalogueLoadTest : public QObject
{
    Q_OBJECT
private slots:
    void displayText_data()
    {
        QTest::addColumn<int>("device");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("expected");
        // The number is used only beside a model: with an empty model, 42 becomes 00042 and A1 is
        // dropped.
        QTest::newRow("empty model pads to five digits, number not shown") << 42 << ""
                                                                           << "A1"
                                                                           << "00042";
        QTest::newRow("more than five digits never cut") << 654321 << ""
                                                         << ""
                                                         << "654321";
        // The sign does not count towards the five digits: -5 gives -00005, where padding to a
        // total width of five would give -0005.
        QTest::newRow("negative device") << -5 << ""
                                         << ""
                                         << "-00005";
        QTest::newRow("model alone") << 1 << "M1"
                                     << ""
                                     << "M1";
        QTest::newRow("model and number") << 1 << "M1"
                                          << "A123BC"
                                          << "M1 - A123BC";
        // Only a zero-length model falls back to the device number; a single space is kept as it
        // is.
        QTest::newRow("blank model is not empty") << 7 << " "
                                                  << ""
                                                  << " ";
        // The minimum has no positive counterpart in 32 bits, so code that negates the device
        // before padding it would overflow here.
        QTest::newRow("int32 minimum") << int(INT32_MIN) << ""
                                       << ""
                                       << "-2147483648";
    }
    void displayText()
    {
        QFETCH(int, device);
        QFETCH(QString, model);
        QFETCH(QString, number);
        QFETCH(QString, expected);
        QCOMPARE(vehicleDisplayText(device, model, number), expected);
    }

    void loadsGroupsInOrderWithSharedVehicles()
    {
        FakeAutomation fake;
        // Device 1 sits in the first and last groups, with an empty group between them, so the
        // test covers both sharing and a header without vehicles.
        fake.groups = {
            {QStringLiteral("Патруль"),
             QStringLiteral("p.grp"),
             {{1, "M1", "A1", {}}, {2, "", "", {}}}},
            {QStringLiteral("Пустая"), QStringLiteral("e.grp"), {}},
            {QStringLiteral("Автобусы"), QStringLiteral("b.grp"), {{1, "M1", "A1", {}}}}};
        CheckListModel catalogue;
        std::vector<std::unique_ptr<TCarsParams>> records;
        LoadCarsList(fake, catalogue, records);

        QStringList texts;
        // Headers get a # in front so that one string list shows both the kind and the order of
        // the items.
        for (int i = 0; i < catalogue.count(); ++i)
            texts << (catalogue.item(i).header ? "#" : "") + catalogue.item(i).text;
        QCOMPARE(texts,
                 QStringList({"#Патруль", "M1 - A1", "00002", "#Пустая", "#Автобусы", "M1 - A1"}));
        // The first group's header carries mark 1, and vehicles start unticked.
        QCOMPARE(catalogue.item(0).mark, 1);
        QVERIFY(!catalogue.item(1).checked);
        // A vehicle in two groups gets a record of its own under each.
        QVERIFY(catalogue.item(1).car != catalogue.item(5).car);
        // Item 5 is the vehicle under the third header (headers are items 0, 3 and 4), and its
        // group fields must come from that group, not from the first one holding device 1.
        QCOMPARE(catalogue.item(5).car->GroupName, QStringLiteral("Автобусы"));
        QCOMPARE(catalogue.item(5).car->GroupFileName, QStringLiteral("b.grp"));
        // Two vehicles, none and one make three records; headers have none.
        QCOMPARE(records.size(), size_t(3));
    }

    void noGroupsGivesEmptyCatalogue()
    {
        FakeAutomation fake;
        CheckListModel catalogue;
        // An item left from before shows that loading clears the list even when there are no
        // groups to add.
        catalogue.append(CheckListModel::headerItem("stale", 1));
        std::vector<std::unique_ptr<TCarsParams>> records;
        LoadCarsList(fake, catalogue, records);
        QCOMPARE(catalogue.count(), 0);
    }

    void failureHalfWayKeepsItemsSoFar()
    {
        FakeAutomation fake;
        // The sum below comes to 16, so it depends on how many calls LoadCarsList makes and in
        // what order; reading one more field per vehicle would move the failure to another place.
        fake.groups = {{"G1", "", {{1, "M1", "", {}}}}, {"G2", "", {{2, "M2", "", {}}}}};
        // GroupsNum, G1: GroupName, GroupCarsNum, 12 reads for the car, then G2's name fails.
        fake.failAtCall = 1 + 2 + 12 + 1;
        CheckListModel catalogue;
        std::vector<std::unique_ptr<TCarsParams>> records;
        QVERIFY_THROWS_EXCEPTION(ComError, LoadCarsList(fake, catalogue, records));
        // G1's header and its vehicle remain. G2 has no header because reading its name is what
        // failed.
        QCOMPARE(catalogue.count(), 2);
        QCOMPARE(catalogue.item(1).text, QStringLiteral("M1"));
    }

    // The batch picks its vehicles from the catalogue in the order the window's ">>" lists them.
    void pickDevicesInListOrder_data()
    {
        QTest::addColumn<QList<int>>("devices");
        QTest::addColumn<QList<int>>("taken");
        QTest::addColumn<QStringList>("picked"); // device@group
        QTest::addColumn<QList<int>>("unknown");
        QTest::newRow("catalogue order, not the order given")
            << QList<int>{3, 2} << QList<int>{} << QStringList{"2@G1", "3@G2"} << QList<int>{};
        // G1 stands first and third in the catalogue. Its two parts are joined at the first place,
        // so 4@G1 comes before 3@G2.
        QTest::newRow("a group named twice is one group")
            << QList<int>{4, 3, 1} << QList<int>{} << QStringList{"1@G1", "4@G1", "3@G2"}
            << QList<int>{};
        // Device 1 is also listed under G2, yet the request, though repeated, yields only the G1
        // entry.
        QTest::newRow("first vehicle of a device, once")
            << QList<int>{1, 1} << QList<int>{} << QStringList{"1@G1"} << QList<int>{};
        // Device 2 is neither picked nor reported as unknown, as it was taken beforehand.
        QTest::newRow("taken devices passed over")
            << QList<int>{2, 3} << QList<int>{2} << QStringList{"3@G2"} << QList<int>{};
        QTest::newRow("unknown devices in the order given")
            << QList<int>{9, 1, 8} << QList<int>{} << QStringList{"1@G1"} << QList<int>{9, 8};
    }
    void pickDevicesInListOrder()
    {
        QFETCH(QList<int>, devices);
        QFETCH(QList<int>, taken);
        QFETCH(QStringList, picked);
        QFETCH(QList<int>, unknown);
        std::vector<std::unique_ptr<TCarsParams>> records;
        // Hands out a raw pointer while records keeps ownership. The pointer stays valid as the
        // vector grows, because only the unique_ptr moves, not the vehicle.
        const auto car = [&](int device, const char* group) {
            records.push_back(std::make_unique<TCarsParams>(device, "M", "", "", "", "", "", "",
                                                            group, "", "", ""));
            return records.back().get();
        };
        const std::vector<CatalogueGroup> catalogue = {{"G1", {car(1, "G1"), car(2, "G1")}},
                                                       {"G2", {car(3, "G2"), car(1, "G2")}},
                                                       {"G1", {car(4, "G1")}}};
        // Passed to pickDevices as a variable and checked again afterwards, since the call is
        // expected to add the devices it picks.
        std::unordered_set<int32_t> takenSet(taken.begin(), taken.end());
        std::vector<int32_t> unknownFound;
        QStringList got;
        for (const TCarsParams* vehicle :
             pickDevices(catalogue, {devices.begin(), devices.end()}, takenSet, unknownFound))
            got << QStringLiteral("%1@%2").arg(vehicle->Device).arg(vehicle->GroupName);
        QCOMPARE(got, picked);
        QCOMPARE(QList<int>(unknownFound.begin(), unknownFound.end()), unknown);
        // No requested device may vanish silently: each ends up taken, whether before or by this
        // call, or unknown. For 9, 1, 8 that means 1 is taken and 9 and 8 are unknown.
        for (const int device : devices)
            QVERIFY(takenSet.contains(device) || unknown.contains(device));
    }
};

// A core application is enough here, as the tests create no widgets.
QTEST_GUILESS_MAIN(CatalogueLoadTest)
#include "tst_catalogue_load.moc"
