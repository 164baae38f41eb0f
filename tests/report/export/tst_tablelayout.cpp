#include "samplereport.h"
#include "tablelayout.h"

#include <QTest>

using report::BandKind;
using report::buildTableLayout;
using report::PreparedItem;
using report::PreparedReport;
using report::TableLayout;
using report::TableRow;

namespace {

// Texts of a row, one per column, empty where no cell starts.
QStringList rowTexts(const TableRow& row, int columns)
{
    QStringList texts;
    for (int c = 0; c < columns; ++c)
        texts << QString();
    for (const auto& cell : row.cells)
        texts[cell.column] = cell.text;
    return texts;
}

// Three data columns at 10, 40 and 70 mm, 30 mm wide, and one more row above them.
PreparedReport threeColumnsWith(const std::vector<PreparedItem>& extraRow)
{
    PreparedReport r;
    r.pages.resize(1);
    auto& items = r.pages[0].items;
    for (const PreparedItem& item : extraRow)
        items.push_back(item);
    for (int c = 0; c < 3; ++c)
        items.push_back(sample::textItem(QRectF(10 + 30 * c, 30, 30, 6),
                                         QStringLiteral("d%1").arg(c), BandKind::MasterData, 2));
    return r;
}

} // namespace

class TestTableLayout : public QObject
{
    Q_OBJECT

private slots:
    void sampleReportLinesUp();
    void placesObjectInSlots_data();
    void placesObjectInSlots();
    void rowsFollowThePage();
    void stackedObjectsShareACell();
    void overlappingObjectsDoNotOverlapCells();
    void reportWithoutText();
};

void TestTableLayout::sampleReportLinesUp()
{
    const TableLayout layout = buildTableLayout(sample::makeReport(7, 3));
    QCOMPARE(layout.columnCount(), sample::columnCount);
    QCOMPARE(layout.columnWidthMm.size(), layout.columnLeftMm.size());
    const auto expected = sample::expectedPages(7, 3);
    QCOMPARE(layout.pages.size(), expected.size());
    for (size_t p = 0; p < expected.size(); ++p) {
        QCOMPARE(layout.pages[p].rows.size(), expected[p].size());
        for (size_t r = 0; r < expected[p].size(); ++r)
            QCOMPARE(rowTexts(layout.pages[p].rows[r], layout.columnCount()), expected[p][r]);
    }
    const TableRow& titleRow = layout.pages[0].rows[0];
    QCOMPARE(titleRow.band, BandKind::ReportTitle);
    QCOMPARE(titleRow.cells.size(), size_t(1));
    QCOMPARE(titleRow.cells[0].span, sample::columnCount);
    QVERIFY(titleRow.cells[0].bold);
    QCOMPARE(titleRow.cells[0].alignment, Qt::AlignHCenter);
    for (const auto& cell : layout.pages[0].rows[2].cells)
        QCOMPARE(cell.span, 1);
}

void TestTableLayout::placesObjectInSlots_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("span");

    QTest::newRow("on a slot") << QRectF(40, 10, 30, 6) << 1 << 1;
    QTest::newRow("1 mm right of a slot") << QRectF(41, 10, 29, 6) << 1 << 1;
    QTest::newRow("1 mm left of a slot") << QRectF(39, 10, 31, 6) << 1 << 1;
    QTest::newRow("over two slots") << QRectF(40, 10, 60, 6) << 1 << 2;
    QTest::newRow("over all slots") << QRectF(10, 10, 90, 6) << 0 << 3;
    QTest::newRow("left of the first slot") << QRectF(0, 10, 20, 6) << 0 << 1;
    QTest::newRow("inside a slot") << QRectF(55, 10, 10, 6) << 1 << 1;
    QTest::newRow("right of the last slot") << QRectF(120, 10, 20, 6) << 2 << 1;
}

void TestTableLayout::placesObjectInSlots()
{
    QFETCH(QRectF, rect);
    QFETCH(int, column);
    QFETCH(int, span);

    const TableLayout layout = buildTableLayout(
        threeColumnsWith({sample::textItem(rect, QStringLiteral("x"), BandKind::ColumnHeader, 1)}));
    QCOMPARE(layout.columnCount(), 3);
    QCOMPARE(layout.pages[0].rows.size(), size_t(2));
    const TableRow& row = layout.pages[0].rows[0];
    QCOMPARE(row.cells.size(), size_t(1));
    QCOMPARE(row.cells[0].column, column);
    QCOMPARE(row.cells[0].span, span);
}

void TestTableLayout::rowsFollowThePage()
{
    PreparedReport r;
    r.pages.resize(1);
    auto& items = r.pages[0].items;
    // Listed out of order; the footer was numbered before the data (engines lay out
    // the page footer first), and two objects carry no band instance.
    items.push_back(sample::textItem(QRectF(10, 280, 40, 6), "footer", BandKind::PageFooter, 1));
    items.push_back(sample::textItem(QRectF(50, 30, 40, 6), "row2b", BandKind::MasterData, 3));
    items.push_back(sample::textItem(QRectF(10, 20, 40, 6), "row1a", BandKind::MasterData, 2));
    items.push_back(sample::textItem(QRectF(10, 30, 40, 6), "row2a", BandKind::MasterData, 3));
    items.push_back(sample::textItem(QRectF(50, 20, 40, 6), "row1b", BandKind::MasterData, 2));
    items.push_back(sample::textItem(QRectF(10, 50, 40, 6), "loose2", BandKind::ReportSummary, -1));
    items.push_back(sample::textItem(QRectF(10, 10, 40, 6), "loose1", BandKind::PageHeader, -1));
    items.push_back(sample::textItem(QRectF(50, 10, 40, 6), "loose1b", BandKind::PageHeader, -1));

    const TableLayout layout = buildTableLayout(r);
    QCOMPARE(layout.columnCount(), 2);
    QStringList rows;
    for (const TableRow& row : layout.pages[0].rows)
        rows << rowTexts(row, 2).join(QLatin1Char('|'));
    QCOMPARE(rows,
             QStringList({"loose1|loose1b", "row1a|row1b", "row2a|row2b", "loose2|", "footer|"}));
}

void TestTableLayout::stackedObjectsShareACell()
{
    PreparedReport r;
    r.pages.resize(1);
    auto& items = r.pages[0].items;
    // A data band whose first column holds two objects beside one tall object.
    items.push_back(sample::textItem(QRectF(10, 26, 40, 5), "lower", BandKind::MasterData, 1));
    items.push_back(sample::textItem(QRectF(10, 20, 40, 5), "upper", BandKind::MasterData, 1));
    items.push_back(sample::textItem(QRectF(50, 20, 40, 11), "tall", BandKind::MasterData, 1));
    // A title band of two lines: the title over the period.
    items.push_back(sample::textItem(QRectF(10, 5, 80, 6), "title", BandKind::ReportTitle, 0));
    items.push_back(sample::textItem(QRectF(10, 11, 80, 5), "period", BandKind::ReportTitle, 0));
    const TableLayout layout = buildTableLayout(r);
    QStringList rows;
    for (const TableRow& row : layout.pages[0].rows)
        rows << rowTexts(row, layout.columnCount()).join(QLatin1Char('|'));
    QCOMPARE(rows, QStringList({"title|", "period|", "upper\nlower|tall"}));
}

void TestTableLayout::overlappingObjectsDoNotOverlapCells()
{
    const TableLayout layout = buildTableLayout(threeColumnsWith(
        {sample::textItem(QRectF(10, 10, 60, 6), "wide", BandKind::ColumnHeader, 1),
         sample::textItem(QRectF(40, 10, 30, 6), "next", BandKind::ColumnHeader, 1)}));
    const TableRow& row = layout.pages[0].rows[0];
    QCOMPARE(row.cells.size(), size_t(2));
    QCOMPARE(row.cells[0].column, 0);
    QCOMPARE(row.cells[0].span, 1);
    QCOMPARE(row.cells[1].column, 1);
}

void TestTableLayout::reportWithoutText()
{
    PreparedReport r;
    r.pages.resize(2);
    PreparedItem line;
    line.kind = PreparedItem::Kind::Line;
    line.rectMm = QRectF(10, 10, 100, 0);
    r.pages[0].items.push_back(line);
    r.pages[1].items.push_back(
        sample::textItem(QRectF(10, 10, 40, 6), "  ", BandKind::MasterData, 0));

    const TableLayout layout = buildTableLayout(r);
    QCOMPARE(layout.columnCount(), 0);
    QCOMPARE(layout.pages.size(), size_t(2));
    QVERIFY(layout.pages[0].rows.empty());
    QVERIFY(layout.pages[1].rows.empty());
    QCOMPARE(buildTableLayout(PreparedReport{}).pages.size(), size_t(0));
}

QTEST_GUILESS_MAIN(TestTableLayout)
#include "tst_tablelayout.moc"
