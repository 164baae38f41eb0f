/*
 * Runs small report templates through prepareReport() and checks which bands or objects the result
 * names as faults. The helpers build single bands, faults_data() combines them into table rows
 * with the names expected, and faults() runs once for each row against the same data set, Rows,
 * with one column and two records. A fault doesn't stop the layout: pages are expected for broken
 * templates too.
 */
#include "reportengine.h"

#include <QtTest>

using namespace report;

// QTest stores the bands column as a meta type; the macro has to stand at global scope, hence the
// qualified name.
Q_DECLARE_METATYPE(std::vector<report::Band>)

// What prepareReport() tells its callers about a template that does not fit its data.
class TestPrepareResult : public QObject
{
    Q_OBJECT

private slots:
    void faults_data();
    void faults();
};

namespace {

// The text reads from Rows whatever data set the band is given, so a row with another data set
// expects just the band's name, Data1.
Band dataBand(const QString& dataSet)
{
    Band band;
    band.kind = BandKind::MasterData;
    band.name = QStringLiteral("Data1");
    band.dataSet = dataSet;
    ReportObject text;
    text.rectMm = QRectF(0, 0, 40, 5);
    text.as<TextData>().text = QStringLiteral("[Rows.\"Name\"]");
    band.objects.push_back(text);
    return band;
}

Band groupHeader(const QString& condition)
{
    Band band;
    band.kind = BandKind::GroupHeader;
    band.name = QStringLiteral("Group1");
    band.condition = condition;
    return band;
}

// Only a chart or a cross-tab takes the category, and only a cross-tab the columns. Any other kind
// keeps its default data, and both arguments are dropped.
Band summaryWith(ObjectKind kind, const QString& category, const QString& columns = {})
{
    ReportObject object(defaultData(kind));
    object.name = QStringLiteral("Figure1");
    object.rectMm = QRectF(0, 0, 100, 20);
    if (auto* chart = std::get_if<ChartData>(&object.data))
        chart->tabulation.categoryExpression = category;
    if (auto* crossTab = std::get_if<CrossTabData>(&object.data)) {
        crossTab->tabulation.categoryExpression = category;
        crossTab->columnExpression = columns;
    }
    Band band;
    band.kind = BandKind::ReportSummary;
    band.name = QStringLiteral("Summary1");
    band.objects.push_back(object);
    return band;
}

} // namespace

void TestPrepareResult::faults_data()
{
    QTest::addColumn<std::vector<Band>>("bands");
    // The bands or objects the faults name, in template order; empty = the report is ok.
    QTest::addColumn<QStringList>("where");

    const QString good = QStringLiteral("Rows.\"Name\"");
    // With no bands at all, faults() still expects at least one page.
    QTest::newRow("empty template") << std::vector<Band>{} << QStringList{};
    QTest::newRow("data band on its data set")
        << std::vector<Band>{dataBand("Rows")} << QStringList{};
    QTest::newRow("data set matched ignoring case")
        << std::vector<Band>{dataBand("rows")} << QStringList{};
    // The bad bracket isn't visible here: faults() writes it into any text object that is still
    // empty.
    QTest::newRow("bad bracket in a text prints as it stands")
        << std::vector<Band>{dataBand("Rows"), summaryWith(ObjectKind::Text, {})} << QStringList{};
    QTest::newRow("data band on a missing data set")
        << std::vector<Band>{dataBand("Other")} << QStringList{"Data1"};
    QTest::newRow("data band without a data set")
        << std::vector<Band>{dataBand({})} << QStringList{"Data1"};
    QTest::newRow("unreadable group condition")
        << std::vector<Band>{groupHeader("[Rows.\"Name\" +]"), dataBand("Rows")}
        << QStringList{"Group1"};
    QTest::newRow("group condition in brackets")
        << std::vector<Band>{groupHeader("[" + good + "]"), dataBand("Rows")} << QStringList{};
    QTest::newRow("unreadable chart category")
        << std::vector<Band>{dataBand("Rows"), summaryWith(ObjectKind::Chart, "Rows.(")}
        << QStringList{"Figure1"};
    // The category is readable, so the fault can only come from the column expression.
    QTest::newRow("unreadable cross-tab columns")
        << std::vector<Band>{dataBand("Rows"), summaryWith(ObjectKind::CrossTab, good, "1 +* 2")}
        << QStringList{"Figure1"};
    // Each band breaks in its own way, and the names must come back in template order.
    QTest::newRow("every fault is named")
        << std::vector<Band>{groupHeader("(("), dataBand("Other"),
                             summaryWith(ObjectKind::CrossTab, "'open", good)}
        << QStringList{"Group1", "Data1", "Figure1"};
}

void TestPrepareResult::faults()
{
    QFETCH(std::vector<Band>, bands);
    QFETCH(QStringList, where);
    // The report is given a pointer to this data set, so it's declared first and outlives the
    // report.
    DataSet rows;
    rows.userName = QStringLiteral("Rows");
    rows.columns = QStringList{QStringLiteral("Name")};
    rows.rows = {{QStringLiteral("a")}, {QStringLiteral("b")}};
    Report report;
    report.addDataSet(&rows);
    ReportTemplate templ;
    templ.bands = bands;
    // A text whose bracket is not an expression stays text, not a fault.
    for (Band& band : templ.bands)
        for (ReportObject& object : band.objects)
            if (auto* text = std::get_if<TextData>(&object.data); text && text->text.isEmpty())
                text->text = QStringLiteral("[1 +] и [");
    report.setReportTemplate(templ);

    const PrepareResult result = report.prepareReport();
    QStringList named;
    for (const TemplateFault& fault : result.faults) {
        named << fault.where;
        QVERIFY(!fault.message.isEmpty());
        QVERIFY(result.message().contains(fault.message));
    }
    // Comparing whole lists also catches a wrong order or a name reported twice.
    QCOMPARE(named, where);
    QCOMPARE(result.ok(), where.isEmpty());
    QCOMPARE(bool(result), where.isEmpty());
    // The pages are laid out either way.
    QVERIFY(!report.prepared().pages.empty());
}

QTEST_MAIN(TestPrepareResult)
#include "tst_prepareresult.moc"
