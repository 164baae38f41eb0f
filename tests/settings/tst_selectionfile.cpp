#include "programpaths.h"
#include "selectionlistfile.h"
#include "testcatalogue.h"
#include "testfiles.h"
#include "xmlsettingsfile.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace {

const QString kFixtures = QStringLiteral(MOBILEKT_FIXTURES "/settings/");

// "[Group] device device ..." with checked vehicles marked "*"; the group of a
// vehicle is its record's, so a vehicle from the second group is told apart.
QString describe(const CheckListModel& list)
{
    QStringList words;
    for (int i = 0; i < list.count(); ++i) {
        const CheckListItem& entry = list.item(i);
        if (entry.header)
            words.append(QLatin1Char('[') + entry.text + QLatin1Char(']'));
        else
            words.append(entry.text + (entry.checked ? QStringLiteral("*") : QString()));
    }
    return words.join(QLatin1Char(' '));
}

QByteArray selectionXml(const QByteArray& container)
{
    return "<?xml version=\"1.0\" standalone=\"yes\"?>\n<AppSettings xmlns=\"urn:any\">\n"
           "<Settings>" +
           container + "</Settings>\n</AppSettings>";
}

// The container of a saved file as "KT: 101 102 | Vis: 205".
QString savedLists(const QString& path)
{
    QDomDocument document;
    if (!document.setContent(readAll(path)))
        return QStringLiteral("<not XML>");
    QStringList parts;
    for (const QDomNode& list :
         xmlsettings::significantChildren(xmlsettings::container(document))) {
        QStringList entries;
        for (const QDomNode& entry : xmlsettings::significantChildren(list)) {
            const QDomElement element = entry.toElement();
            QString word =
                element.tagName() + QLatin1Char('=') + element.attribute(QStringLiteral("Num"));
            if (element.hasChildNodes() || element.attributes().count() != 1)
                word += QStringLiteral("(extra)");
            entries.append(word);
        }
        parts.append(list.toElement().tagName() + QStringLiteral(": ") +
                     entries.join(QLatin1Char(' ')));
    }
    return parts.join(QStringLiteral(" | "));
}

} // namespace

class TestSelectionFile : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void saveWritesDevicesInListOrder();
    void saveWithoutVehicles();
    void roundTrip();
    void load_data();
    void load();
    void loadKeepsListsWhenFileUnusable_data();
    void loadKeepsListsWhenFileUnusable();
    void loadWithoutContainerEmptiesLists();
    void checkedCatalogueVehiclesJoinCheckpoints();
    void numForms_data();
    void numForms();
    void devicesOfAFile();
    void exampleOfTheFormatDocumentLoads();
    void saveIntoForeignXmlFile();
    void unparseableFileIsKeptAsBackup();
    void oversizedFileIsUnreadable_data();
    void oversizedFileIsUnreadable();
    void largeSelectionLoads();
    void saveIntoMissingDirectory();
    void xmlExtension_data();
    void xmlExtension();

private:
    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath(QStringLiteral("selection.xml")); }
};

void TestSelectionFile::init()
{
    QVERIFY(m_dir.isValid());
    QFile::remove(path());
    QFile::remove(path() + QStringLiteral(".bak"));
}

void TestSelectionFile::saveWritesDevicesInListOrder()
{
    Catalogue c;
    c.check({205, 201});
    c.lists.AddCheckedCars(c.vis);
    c.check({103, 101, 102});
    c.lists.AddCheckedCars(c.kt);
    c.kt.setChecked(2, false); // unchecked items are saved too
    QCOMPARE(describe(c.kt), QStringLiteral("[North] 101* 102 103*"));

    QVERIFY(SaveSelection(path(), c.kt, c.vis));
    QCOMPARE(savedLists(path()),
             QStringLiteral("KT: cblKT=101 cblKT=102 cblKT=103 | Vis: cblVis=201 cblVis=205"));
    const QByteArray bytes = readAll(path());
    QVERIFY(!bytes.contains("North"));
    QVERIFY(!bytes.contains("South"));
    QVERIFY(bytes.contains(xmlsettings::kNamespaceUri));
}

void TestSelectionFile::saveWithoutVehicles()
{
    Catalogue c;
    c.kt.append(CheckListModel::headerItem(QStringLiteral("North"), 0));
    QVERIFY(SaveSelection(path(), c.kt, c.vis));
    QCOMPARE(savedLists(path()), QStringLiteral("KT:  | Vis: "));

    c.check({101});
    c.lists.AddCheckedCars(c.vis);
    LoadSelection(path(), c.lists);
    QCOMPARE(describe(c.kt), QString());
    QCOMPARE(describe(c.vis), QString());
}

void TestSelectionFile::roundTrip()
{
    Catalogue c;
    c.check({103, 201, 101});
    c.lists.AddCheckedCars(c.kt);
    c.check({205, 7});
    c.lists.AddCheckedCars(c.vis);
    c.vis.setChecked(1, false);
    const QString kt = QStringLiteral("[North] 101* 103* [South] 201*");
    QCOMPARE(describe(c.kt), kt);
    QCOMPARE(describe(c.vis), QStringLiteral("[South] 205 [North] 7*"));

    QVERIFY(SaveSelection(path(), c.kt, c.vis));
    LoadSelection(path(), c.lists);
    QCOMPARE(describe(c.kt), kt);
    // Rebuilt in catalogue order, every item checked.
    QCOMPARE(describe(c.vis), QStringLiteral("[South] 205* [North] 7*"));
    QCOMPARE(SelectionLists::CountCheckedCars(c.catalogue), 0);
    QVERIFY(c.messages.isEmpty());
}

void TestSelectionFile::load_data()
{
    QTest::addColumn<QByteArray>("container");
    QTest::addColumn<QString>("kt");
    QTest::addColumn<QString>("vis");

    QTest::newRow("order follows the catalogue")
        << QByteArray("<KT><cblKT Num=\"201\"/><cblKT Num=\"103\"/><cblKT Num=\"102\"/></KT>"
                      "<Vis><cblVis Num=\"205\"/></Vis>")
        << "[North] 102* 103* [South] 201*"
        << "[South] 205*";
    QTest::newRow("vehicle named in both lists stays a checkpoint")
        << QByteArray("<KT><cblKT Num=\"102\"/></KT><Vis><cblVis Num=\"102\"/>"
                      "<cblVis Num=\"205\"/></Vis>")
        << "[North] 102*"
        << "[South] 205*";
    QTest::newRow("number given twice yields one item")
        << QByteArray("<KT><cblKT Num=\"102\"/><cblKT Num=\"102\"/></KT>") << "[North] 102*"
        << "";
    QTest::newRow("vehicle of two groups comes from the first")
        << QByteArray("<KT/><Vis><cblVis Num=\"101\"/></Vis>") << ""
        << "[North] 101*";
    QTest::newRow("unknown numbers are passed over")
        << QByteArray("<KT><cblKT Num=\"999\"/></KT><Vis><cblVis Num=\"998\"/></Vis>") << ""
        << "";
    QTest::newRow("any element name, whitespace and comments between")
        << QByteArray("\n  <KT>\n    <!-- mine -->\n    <car Num=\"103\"/>\n  </KT>\n"
                      "  <Vis>\n    <cblKT Num=\"205\"/>\n  </Vis>\n")
        << "[North] 103*"
        << "[South] 205*";
    QTest::newRow("missing KT") << QByteArray("<Vis><cblVis Num=\"205\"/></Vis>") << ""
                                << "[South] 205*";
    QTest::newRow("first KT and Vis count, order in the container does not")
        << QByteArray("<Vis><cblVis Num=\"205\"/></Vis><KT><cblKT Num=\"102\"/></KT>"
                      "<KT><cblKT Num=\"103\"/></KT>")
        << "[North] 102*"
        << "[South] 205*";
    QTest::newRow("entries without a usable Num are passed over")
        << QByteArray("<KT><cblKT/><cblKT Num=\"\"/><cblKT Num=\"x\"/>text<cblKT Num=\"102\"/>"
                      "</KT><Vis><cblVis Num=\"1e3\"/><cblVis Num=\"205\"/></Vis>")
        << "[North] 102*"
        << "[South] 205*";
}

void TestSelectionFile::load()
{
    QFETCH(QByteArray, container);
    QFETCH(QString, kt);
    QFETCH(QString, vis);

    writeAll(path(), selectionXml(container));
    Catalogue c;
    c.check({12});
    c.lists.AddCheckedCars(c.kt); // replaced, never merged
    LoadSelection(path(), c.lists);

    QCOMPARE(describe(c.kt), kt);
    QCOMPARE(describe(c.vis), vis);
    QCOMPARE(SelectionLists::CountCheckedCars(c.catalogue), 0);
    QVERIFY(c.messages.isEmpty());
}

void TestSelectionFile::loadKeepsListsWhenFileUnusable_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("missing file") << QByteArray();
    QTest::newRow("empty file") << QByteArray("");
    QTest::newRow("truncated") << readAll(kFixtures + QStringLiteral("truncated.xml"));
}

void TestSelectionFile::loadKeepsListsWhenFileUnusable()
{
    QFETCH(QByteArray, content);
    if (!content.isNull())
        writeAll(path(), content);
    Catalogue c;
    c.check({12});
    c.lists.AddCheckedCars(c.kt);
    LoadSelection(path(), c.lists);
    QCOMPARE(describe(c.kt), QStringLiteral("[North] 12*"));
    QVERIFY(!QFile::exists(path() + QStringLiteral(".bak")));
}

void TestSelectionFile::loadWithoutContainerEmptiesLists()
{
    writeAll(path(), "<AppSettings xmlns=\"urn:any\"><!-- nothing --></AppSettings>");
    Catalogue c;
    c.check({12, 7});
    c.lists.AddCheckedCars(c.vis);
    c.check({101});
    LoadSelection(path(), c.lists);
    QCOMPARE(c.kt.count(), 0);
    QCOMPARE(c.vis.count(), 0);
}

void TestSelectionFile::checkedCatalogueVehiclesJoinCheckpoints()
{
    writeAll(path(), selectionXml("<KT/><Vis><cblVis Num=\"205\"/></Vis>"));
    Catalogue c;
    c.check({102});
    LoadSelection(path(), c.lists);
    QCOMPARE(describe(c.kt), QStringLiteral("[North] 102*"));
    QCOMPARE(describe(c.vis), QStringLiteral("[South] 205*"));
    QCOMPARE(SelectionLists::CountCheckedCars(c.catalogue), 0);
}

void TestSelectionFile::numForms_data()
{
    QTest::addColumn<QString>("num");
    QTest::addColumn<QString>("kt"); // 102 is a valid entry after the one under test

    QTest::newRow("negative") << "-5"
                              << "[North] 102* -5*";
    QTest::newRow("leading zeros") << "007"
                                   << "[North] 102* 7*";
    QTest::newRow("plus sign") << "+3"
                               << "[North] 102* 3*";
    QTest::newRow("surrounding blanks") << " 12 "
                                        << "[North] 102* 12*";
    QTest::newRow("trailing letter") << "12a"
                                     << "[North] 102*";
    QTest::newRow("blank inside") << "1 2"
                                  << "[North] 102*";
    QTest::newRow("sign alone") << "-"
                                << "[North] 102*";
    QTest::newRow("beyond 32 bits") << "4294967308"
                                    << "[North] 102*";
    QTest::newRow("hexadecimal") << "0xC"
                                 << "[North] 102*";
}

void TestSelectionFile::numForms()
{
    QFETCH(QString, num);
    QFETCH(QString, kt);

    QDomDocument document;
    QVERIFY(
        document.setContent(selectionXml("<KT><cblKT Num=\"\"/><cblKT Num=\"102\"/></KT><Vis/>")));
    xmlsettings::container(document).firstChildElement().firstChildElement().setAttribute(
        QStringLiteral("Num"), num);
    QVERIFY(xmlsettings::writeDocument(path(), document));

    Catalogue c;
    LoadSelection(path(), c.lists);
    QCOMPARE(describe(c.kt), kt);
}

void TestSelectionFile::devicesOfAFile()
{
    QVERIFY(!readSelectionDevices(path()));
    writeAll(path(), selectionXml("<Vis><x Num=\"+3\"/><x Num=\"3\"/><x/></Vis><KT><y Num=\"-5\"/>"
                                  "<y Num=\"12a\"/><y Num=\"999\"/></KT>"));
    const auto devices = readSelectionDevices(path());
    QVERIFY(devices);
    QCOMPARE(devices->checkpoints, (std::vector<int32_t>{-5, 999}));
    QCOMPARE(devices->visitors, (std::vector<int32_t>{3, 3}));
}

void TestSelectionFile::exampleOfTheFormatDocumentLoads()
{
    // The example users copy from settings/README-FILES.md.
    const QString document = QString::fromUtf8(
        readAll(QStringLiteral(MOBILEKT_FIXTURES "/../settings/README-FILES.md")));
    const qsizetype section = document.indexOf(QStringLiteral("## Selection files"));
    QVERIFY(section >= 0);
    const qsizetype start = document.indexOf(QStringLiteral("```xml\n"), section);
    QVERIFY(start >= 0);
    const qsizetype end = document.indexOf(QStringLiteral("```"), start + 7);
    QVERIFY(end > start);
    writeAll(path(), document.mid(start + 7, end - start - 7).toUtf8());
    const auto devices = readSelectionDevices(path());
    QVERIFY(devices);
    QCOMPARE(devices->checkpoints, (std::vector<int32_t>{101, 102}));
    QCOMPARE(devices->visitors, (std::vector<int32_t>{205}));
}

void TestSelectionFile::saveIntoForeignXmlFile()
{
    QVERIFY(QFile::copy(kFixtures + QStringLiteral("foreign.xml"), path()));
    QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
    Catalogue c;
    c.check({102});
    c.lists.AddCheckedCars(c.kt);
    QVERIFY(SaveSelection(path(), c.kt, c.vis));

    QDomDocument document;
    QVERIFY(document.setContent(readAll(path())));
    QCOMPARE(document.documentElement().tagName(), QStringLiteral("Project"));
    QCOMPARE(savedLists(path()), QStringLiteral("KT: cblKT=102 | Vis: "));
    QCOMPARE(xmlsettings::container(document).tagName(), QStringLiteral("Layers"));
    const QDomElement meta = document.documentElement().firstChildElement(QStringLiteral("Meta"));
    QCOMPARE(meta.attribute(QStringLiteral("author")), QStringLiteral("Иван"));
    QCOMPARE(meta.text(), QStringLiteral("keep me"));
}

void TestSelectionFile::unparseableFileIsKeptAsBackup()
{
    writeAll(path(), "KT=102");
    Catalogue c;
    c.check({205});
    c.lists.AddCheckedCars(c.vis);
    QVERIFY(SaveSelection(path(), c.kt, c.vis));
    QCOMPARE(readAll(path() + QStringLiteral(".bak")), QByteArray("KT=102"));
    QCOMPARE(savedLists(path()), QStringLiteral("KT:  | Vis: cblVis=205"));
}

void TestSelectionFile::oversizedFileIsUnreadable_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("readable");
    QTest::newRow("at the limit") << xmlsettings::kMaxFileBytes << true;
    QTest::newRow("17 MiB") << qint64(17 * 1024 * 1024) << false;
}

void TestSelectionFile::oversizedFileIsUnreadable()
{
    QFETCH(qint64, size);
    QFETCH(bool, readable);
    const QByteArray content = paddedWithComment(
        "<AppSettings><Settings><KT><cblKT Num=\"102\"/></KT></Settings>", "</AppSettings>", size);
    writeAll(path(), content);
    Catalogue c;
    c.check({205});
    c.lists.AddCheckedCars(c.vis);

    LoadSelection(path(), c.lists);
    QCOMPARE(describe(c.kt), readable ? QStringLiteral("[North] 102*") : QString());
    QCOMPARE(describe(c.vis), readable ? QString() : QStringLiteral("[South] 205*"));
    QCOMPARE(readSelectionDevices(path()).has_value(), readable);
    QVERIFY(SaveSelection(path(), c.kt, c.vis));
    QCOMPARE(QFile::exists(path() + QStringLiteral(".bak")), !readable);
    if (!readable)
        QVERIFY(readAll(path() + QStringLiteral(".bak")) == content);
}

// 200 000 entries against a catalogue of 150 000 vehicles in 1500 groups: checkpoints named
// last to first, some twice, some unknown; visitors partly checkpoints already.
void TestSelectionFile::largeSelectionLoads()
{
    constexpr int kGroups = 1500;
    constexpr int kPerGroup = 100;
    std::deque<TCarsParams> records;
    CheckListModel catalogue, kt, vis;
    SelectionLists lists(catalogue, kt, vis);
    for (int g = 0; g < kGroups; ++g) {
        const QString name = QStringLiteral("G%1").arg(g);
        catalogue.append(CheckListModel::headerItem(name, SelectionLists::kCheckGroupMark));
        for (int v = 0; v < kPerGroup; ++v) {
            const int device = g * kPerGroup + v;
            records.emplace_back(device, QString(), QString(), QString(), QString(), QString(),
                                 QString(), QString(), name, QString(), QString(), QString());
            catalogue.append(
                CheckListModel::vehicleItem(QString::number(device), &records.back(), false));
        }
    }
    QByteArray checkpoints, visitors;
    for (int device = 99999; device >= 0; --device) // groups 0 to 999
        checkpoints +=
            "<cblKT Num=\"" + QByteArray::number(device % 2 ? device : device / 2) + "\"/>";
    checkpoints += "<cblKT Num=\"-1\"/><cblKT Num=\"150000\"/>";
    for (int device = 50000; device < 150000; ++device) // groups 500 to 1499
        visitors += "<cblVis Num=\"" + QByteArray::number(device) + "\"/>";
    writeAll(path(), selectionXml("<KT>" + checkpoints + "</KT><Vis>" + visitors + "</Vis>"));
    QVERIFY(QFileInfo(path()).size() < xmlsettings::kMaxFileBytes);

    LoadSelection(path(), lists);
    // Every odd device, and the even ones below 50000 named as halves: all of groups 0 to 499,
    // and the odd ones of groups 500 to 999.
    QCOMPARE(kt.count(), 1000 + 50000 + 25000);
    QCOMPARE(vis.count(), 1000 + 25000 + 50000);
    const auto check = [](const CheckListModel& list, const std::function<bool(int)>& holds,
                          int firstGroup, int endGroup) {
        int i = 0;
        for (int g = firstGroup; g < endGroup; ++g) {
            QCOMPARE(list.item(i).text, QStringLiteral("G%1").arg(g));
            QVERIFY(list.item(i++).header);
            for (int device = g * kPerGroup; device < (g + 1) * kPerGroup; ++device) {
                if (!holds(device))
                    continue;
                QCOMPARE(list.item(i).car->Device, device);
                QVERIFY(list.item(i++).checked);
            }
        }
        QCOMPARE(i, list.count());
    };
    const auto isCheckpoint = [](int device) {
        return device < 50000 || (device < 100000 && device % 2 == 1);
    };
    check(kt, isCheckpoint, 0, 1000);
    check(
        vis, [&](int device) { return device >= 50000 && !isCheckpoint(device); }, 500, 1500);
}

void TestSelectionFile::saveIntoMissingDirectory()
{
    const QString programDir = m_dir.filePath(QStringLiteral("program"));
    QVERIFY(QDir().mkpath(programDir));
    Catalogue c;
    c.check({205});
    c.lists.AddCheckedCars(c.vis);
    QVERIFY(!SaveSelection(defaultSelectionPath(programDir), c.kt, c.vis));
    QVERIFY(!QDir(savesDirPath(programDir)).exists());
}

void TestSelectionFile::xmlExtension_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("completed");

    QTest::newRow("no extension") << "/home/u/saves/night"
                                  << "/home/u/saves/night.xml";
    QTest::newRow("has an extension") << "/home/u/saves/night.xml"
                                      << "/home/u/saves/night.xml";
    QTest::newRow("other extension kept") << "/home/u/saves/night.sel"
                                          << "/home/u/saves/night.sel";
    QTest::newRow("dot in a folder name only") << "/home/u/v1.2/night"
                                               << "/home/u/v1.2/night.xml";
    QTest::newRow("leading dot only") << "/home/u/.night"
                                      << "/home/u/.night.xml";
}

void TestSelectionFile::xmlExtension()
{
    QFETCH(QString, typed);
    QFETCH(QString, completed);
    QCOMPARE(withXmlExtension(typed), completed);
}

QTEST_GUILESS_MAIN(TestSelectionFile)
#include "tst_selectionfile.moc"
