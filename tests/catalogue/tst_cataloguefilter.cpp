/*
 * Checks which catalogue rows a text filter leaves visible, and that ticks pass both ways between
 * the filtered model and the list behind it. The fixture fills a list with header and vehicle
 * rows, CatalogueFilterModel is laid over it as a proxy, and results are read back as texts or
 * through index mapping. A header and the vehicles after it, up to the next header, form one
 * block, and the expected rows follow from that. Proxy rows and catalogue rows are numbered apart
 * and differ once an earlier row is hidden.
 */
#include "cataloguefilter.h"
#include "catalogueloader.h"
#include "listsfixture.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// A catalogue of three blocks; vehicles carry a model and a number, and their display text
// as the catalogue builds it.
struct Catalogue : ListsFixture
{
    // Rows by number: 0 Автобусы, 1 and 2 its vehicles, 3 Патруль, 4 and 5 its vehicles, 6 Такси,
    // 7 its vehicle, 8 Пустая. The tests below use these numbers directly, so a row inserted here
    // shifts them.
    Catalogue()
    {
        header(QStringLiteral("Автобусы"));
        vehicle(201, QStringLiteral("ЛиАЗ"), QStringLiteral("В200ВВ"));
        vehicle(202, QStringLiteral("ПАЗ"), QString());
        header(QStringLiteral("Патруль"));
        vehicle(101, QStringLiteral("УАЗ"), QStringLiteral("А001АА"));
        vehicle(42, QString(), QStringLiteral("Х042ХХ")); // shown as 00042
        header(QStringLiteral("Такси"));
        vehicle(301, QStringLiteral("Škoda Octavia"), QStringLiteral("Т301ТТ"));
        header(QStringLiteral("Пустая"));
    }

    // Also sets the group that later vehicle calls write into their records, so a header has to be
    // added before its vehicles.
    void header(const QString& name)
    {
        group = name;
        catalogue.append(CheckListModel::headerItem(name, SelectionLists::kCheckGroupMark));
    }
    // The record is stored first because both the display text and the item are made from it; the
    // item is given a pointer into records.
    void vehicle(int device, const QString& model, const QString& number)
    {
        records.emplace_back(device, model, number, QString(), QString(), QString(), QString(),
                             QString(), group, QString(), QString(), QString());
        catalogue.append(CheckListModel::vehicleItem(vehicleDisplayText(records.back()),
                                                     &records.back(), false));
    }

    QString group;
};

// Headers get a leading # so that a header and a vehicle with the same text cannot be confused in
// a comparison.
QStringList shownTexts(const QAbstractItemModel& model)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        texts << (index.data(CheckListModel::HeaderRole).toBool() ? QStringLiteral("#")
                                                                  : QString()) +
                     index.data().toString();
    }
    return texts;
}

} // namespace

class TestCatalogueFilter : public QObject
{
    Q_OBJECT
private slots:
    void rowsShown_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("shown");
        const QStringList everything = {"#Автобусы", "ЛиАЗ - В200ВВ",          "ПАЗ",
                                        "#Патруль",  "УАЗ - А001АА",           "00042",
                                        "#Такси",    "Škoda Octavia - Т301ТТ", "#Пустая"};
        QTest::newRow("empty: everything") << "" << everything;
        QTest::newRow("blanks: everything") << "   " << everything;
        QTest::newRow("number, other case") << "в200" << QStringList{"#Автобусы", "ЛиАЗ - В200ВВ"};
        QTest::newRow("number in the middle") << "001" << QStringList{"#Патруль", "УАЗ - А001АА"};
        // The item's text is only 00042, so this match has to come from the number in the record.
        QTest::newRow("number the item does not show")
            << "х042" << QStringList{"#Патруль", "00042"};
        QTest::newRow("device as the item shows it") << "00042" << QStringList{"#Патруль", "00042"};
        QTest::newRow("model in two groups")
            << "аз" << QStringList{"#Автобусы", "ЛиАЗ - В200ВВ", "ПАЗ", "#Патруль", "УАЗ - А001АА"};
        // Needs case folding of Š to š, which an ASCII-only comparison would miss.
        QTest::newRow("model, letters beyond Cyrillic")
            << "ŠKODA" << QStringList{"#Такси", "Škoda Octavia - Т301ТТ"};
        QTest::newRow("group: its whole block")
            << "патр" << QStringList{"#Патруль", "УАЗ - А001АА", "00042"};
        QTest::newRow("group without vehicles") << "пуст" << QStringList{"#Пустая"};
        QTest::newRow("blanks around are not part of it")
            << " паз " << QStringList{"#Автобусы", "ПАЗ"};
        QTest::newRow("nothing matches") << "Икарус" << QStringList{};
    }
    void rowsShown()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, shown);
        Catalogue c;
        CatalogueFilterModel model;
        model.setSourceModel(&c.catalogue);
        model.setFilterText(filter);
        QCOMPARE(shownTexts(model), shown);
    }

    // A vehicle before any header is shown by its own match alone.
    void vehicleWithoutHeader()
    {
        ListsFixture f;
        f.catalogue.append(CheckListModel::vehicleItem("A", f.record(1, {}), false));
        f.catalogue.append(CheckListModel::headerItem("G", 1));
        f.catalogue.append(CheckListModel::vehicleItem("B", f.record(2, "G"), false));
        // The flags are per catalogue row: a hits only row 0, while g hits the header in row 1 and
        // so takes row 2 with it.
        QCOMPARE(catalogueRowsShown(f.catalogue, "a"), std::vector<bool>({true, false, false}));
        QCOMPARE(catalogueRowsShown(f.catalogue, "g"), std::vector<bool>({false, true, true}));
    }

    // Ticks go through to the catalogue's rows, and come back as changes of the rows shown only.
    void ticksReachTheCatalogue()
    {
        Catalogue c;
        CatalogueFilterModel model;
        model.setSourceModel(&c.catalogue);
        model.setFilterText("патруль");
        // Under this filter catalogue rows 3, 4 and 5 are shown as 0, 1 and 2, so proxy row 2 is
        // catalogue row 5.
        QVERIFY(model.setData(model.index(2, 0), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(c.catalogue.item(5).checked); // 00042, catalogue row 5
        QVERIFY(!model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole)); // header

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        c.catalogue.setChecked(std::vector<int>{1, 2, 4, 7},
                               true); // two hidden, one shown, one hidden
        QCOMPARE(changed.size(), 1);
        // Catalogue row 4 is proxy row 1; the reported range must cover it but may be wider.
        QVERIFY(changed.at(0).at(0).toModelIndex().row() <= 1);
        QVERIFY(changed.at(0).at(1).toModelIndex().row() >= 1);
        c.catalogue.setChecked(std::vector<int>{1, 2}, false); // hidden rows only
        QCOMPARE(changed.size(), 1);

        // The filter cleared: every tick where it was.
        model.setFilterText({});
        QCOMPARE(model.rowCount(), c.catalogue.count());
        // Row 5 was ticked through the proxy, 4 and 7 in the catalogue, 7 while hidden.
        for (int row : {4, 5, 7})
            QCOMPARE(model.index(row, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    }

    // The catalogue loaded or emptied after the filter was set: the filter applies to it.
    void catalogueChangesUnderTheFilter()
    {
        Catalogue c;
        CatalogueFilterModel model;
        model.setSourceModel(&c.catalogue);
        model.setFilterText("такси");
        QCOMPARE(model.rowCount(), 2);
        // Lands under Пустая, the last header, which does not match, so the view stays as it was.
        c.vehicle(302, "Лада", "Т302ТТ");
        QCOMPARE(shownTexts(model), QStringList({"#Такси", "Škoda Octavia - Т301ТТ"}));
        c.header("Такси-2");
        c.vehicle(303, "Лада", "Т303ТТ");
        QCOMPARE(shownTexts(model),
                 QStringList({"#Такси", "Škoda Octavia - Т301ТТ", "#Такси-2", "Лада - Т303ТТ"}));
        // Catalogue row 1 is hidden, so it has no proxy index; the last shown row maps to the last
        // catalogue row, 11.
        QVERIFY(!model.mapFromSource(c.catalogue.index(1, 0)).isValid());
        QCOMPARE(model.mapToSource(model.index(3, 0)).row(), c.catalogue.count() - 1);
        c.catalogue.clear();
        QCOMPARE(model.rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestCatalogueFilter)
#include "tst_cataloguefilter.moc"
