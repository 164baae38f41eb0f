/*
 * Builds small positioned reports in memory, passes them to buildTableLayout and checks the
 * columns, rows and cells that come back. Reports come from the sample helpers or from
 * threeColumnsWith, which puts a known data row under test items; rowTexts flattens a resulting
 * row so that it can be compared as a list of strings. The matrix test passes the layout on to
 * spreadsheetSheets, and the cell type test calls cellValue directly. A check that fails leaves
 * its test at once, so sizes are compared before anything is indexed.
 */
#include "samplereport.h"
#include "tablelayout.h"

#include <QTest>

using report::BandKind;
using report::buildTableLayout;
using report::CellValue;
using report::PreparedItem;
using report::PreparedReport;
using report::TableLayout;
using report::TableRow;

namespace {

// Texts of a row, one per column, empty where no cell starts.
QStringList rowTexts(const TableRow& row, int columns)
{
    QStringList texts;
    // Every column gets an empty text first, so that cell.column is a valid index below. A column
    // covered by a neighbour's span stays empty: a title over three columns gives "title", "", "".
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
    // The data row below takes band instance 2 at 30 mm, so an extra item needs another instance
    // and another height to come out as a row of its own.
    for (const PreparedItem& item : extraRow)
        items.push_back(item);
    for (int c = 0; c < 3; ++c)
        items.push_back(sample::textItem(QRectF(10 + 30 * c, 30, 30, 6),
                                         QStringLiteral("d%1").arg(c), BandKind::MasterData, 2));
    return r;
}

// A text item of a cross-tab or chart grid.
PreparedItem gridItem(const QRectF& rectMm, const QString& text, PreparedItem::GridKind kind,
                      int gridRow, int gridColumn, const QVariant& value = {})
{
    // All grid items share band instance 9 and grid 1, whatever their block or page. Only gridRow
    // and gridColumn tell them apart, which is what the joining tests rely on.
    PreparedItem item = sample::textItem(rectMm, text, BandKind::ReportSummary, 9);
    item.gridKind = kind;
    item.grid = 1;
    item.gridRow = gridRow;
    item.gridColumn = gridColumn;
    item.value = value;
    return item;
}

} // namespace

// Lets the enum be a column of test data, passed through addColumn and QFETCH.
Q_DECLARE_METATYPE(CellValue::Type)

class TestTableLayout : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order declared; a slot ending in _data is not a test but
    // fills the table for the one it is named after.
    void sampleReportLinesUp();
    void placesObjectInSlots_data();
    void placesObjectInSlots();
    void rowsFollowThePage();
    void stackedObjectsShareACell();
    void overlappingObjectsDoNotOverlapCells();
    void reportWithoutText();
    void cellTypes_data();
    void cellTypes();
    void crossTabBlocksJoinIntoOneGrid();
    void chartWithoutPictureGivesItsData();
    void dataOnlyDropsThePageLayout();
    void matrixSheetJoinsPagesAndSortsColumns();
    void withoutDataTheHeaderKeepsTheColumns();
};

void TestTableLayout::sampleReportLinesUp()
{
    const TableLayout layout = buildTableLayout(sample::makeReport(7, 3));
    QCOMPARE(layout.columnCount(), sample::columnCount);
    QCOMPARE(layout.columnWidthMm.size(), layout.columnLeftMm.size());
    const auto expected = sample::expectedPages(7, 3);
    // Page and row counts are checked before the loops index the layout by the expected positions.
    QCOMPARE(layout.pages.size(), expected.size());
    for (size_t p = 0; p < expected.size(); ++p) {
        QCOMPARE(layout.pages[p].rows.size(), expected[p].size());
        for (size_t r = 0; r < expected[p].size(); ++r)
            QCOMPARE(rowTexts(layout.pages[p].rows[r], layout.columnCount()), expected[p][r]);
    }
    // The title has to be one cell across all columns, with its bold face and centring kept, while
    // each cell of row 2 keeps to a single column.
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

    // The slots run from 10 to 40, 40 to 70 and 70 to 100 mm. The first three rows show that an
    // edge 1 mm off still counts as the slot's edge: 39 and 41 both give column 1, and 39 does not
    // spill into column 0.
    QTest::newRow("on a slot") << QRectF(40, 10, 30, 6) << 1 << 1;
    QTest::newRow("1 mm right of a slot") << QRectF(41, 10, 29, 6) << 1 << 1;
    QTest::newRow("1 mm left of a slot") << QRectF(39, 10, 31, 6) << 1 << 1;
    // From 40 to 100 mm the object covers slots 1 and 2, hence column 1 with span 2.
    QTest::newRow("over two slots") << QRectF(40, 10, 60, 6) << 1 << 2;
    QTest::newRow("over all slots") << QRectF(10, 10, 90, 6) << 0 << 3;
    // An object reaching outside the slots goes to the nearest one and is neither dropped nor
    // given a new column: 0 to 20 mm lands in column 0, and 120 to 140 mm in column 2.
    QTest::newRow("left of the first slot") << QRectF(0, 10, 20, 6) << 0 << 1;
    // The left edge at 55 mm is as far from 40 as from 70; the slot that holds the object, 40 to
    // 70 mm, decides.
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
    // Still three, even for the object at 120 mm: the data row sets the slots and the header item
    // has to fit into them.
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
    // Rows are expected by height on the page, 10, 20, 30, 50 and 280 mm, and cells by their left
    // edge, so neither the list order nor the band number may decide.
    items.push_back(sample::textItem(QRectF(50, 30, 40, 6), "row2b", BandKind::MasterData, 3));
    items.push_back(sample::textItem(QRectF(10, 20, 40, 6), "row1a", BandKind::MasterData, 2));
    items.push_back(sample::textItem(QRectF(10, 30, 40, 6), "row2a", BandKind::MasterData, 3));
    items.push_back(sample::textItem(QRectF(50, 20, 40, 6), "row1b", BandKind::MasterData, 2));
    // Instance -1 must not be taken for a shared band: loose2 at 50 mm gets its own row, while
    // loose1 and loose1b, both at 10 mm, share one.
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
    // Listed after "lower" but standing above it, 20 to 25 mm against 26 to 31, so the joined text
    // has to follow the position: "upper", a line break, "lower".
    items.push_back(sample::textItem(QRectF(10, 20, 40, 5), "upper", BandKind::MasterData, 1));
    items.push_back(sample::textItem(QRectF(50, 20, 40, 11), "tall", BandKind::MasterData, 1));
    // A title band of two lines: the title over the period.
    items.push_back(sample::textItem(QRectF(10, 5, 80, 6), "title", BandKind::ReportTitle, 0));
    // Both lines belong to band instance 0 yet are expected as two rows. No object stands beside
    // both of them, as "tall" does in the data band from 20 to 31 mm.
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
    // By its width "wide" covers 10 to 70 mm, which is slots 0 and 1, but "next" starts in slot 1.
    // The span is therefore cut to 1, since two cells may not claim the same column.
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
    // A text of spaces alone counts as no text, just like the line on the first page.
    r.pages[1].items.push_back(
        sample::textItem(QRectF(10, 10, 40, 6), "  ", BandKind::MasterData, 0));

    const TableLayout layout = buildTableLayout(r);
    QCOMPARE(layout.columnCount(), 0);
    // Pages without rows stay in the layout, so page indexes still match the report; only a report
    // without pages gives none.
    QCOMPARE(layout.pages.size(), size_t(2));
    QVERIFY(layout.pages[0].rows.empty());
    QVERIFY(layout.pages[1].rows.empty());
    QCOMPARE(buildTableLayout(PreparedReport{}).pages.size(), size_t(0));
}

void TestTableLayout::cellTypes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<CellValue::Type>("type");
    QTest::addColumn<double>("number");      // Number; Duration: seconds
    QTest::addColumn<QDateTime>("dateTime"); // DateTime

    // The value comes last here, though it is the second column of the table, so that most rows
    // can leave it out. An invalid QVariant means that the type has to be found from the text
    // alone.
    const auto row = [](const char* name, const QString& text, CellValue::Type type,
                        double number = 0, const QDateTime& moment = {},
                        const QVariant& value = {}) {
        QTest::newRow(name) << text << value << type << number << moment;
    };
    using T = CellValue::Type;
    row("whole number", "501", T::Number, 501);
    row("decimal comma", "-3,5", T::Number, -3.5);
    // As a number it would lose its zeros and show as 7.
    row("leading zero stays text", "007", T::Text);
    row("plate", "А501МР 77", T::Text);
    row("date and time", "01.02.2024 9:05:30", T::DateTime, 0,
        QDateTime(QDate(2024, 2, 1), QTime(9, 5, 30)));
    row("midnight shows the date alone", "02.03.2024", T::DateTime, 0,
        QDateTime(QDate(2024, 3, 2), QTime(0, 0)));
    // The text has the form of a date and time, but February 2024 ends on the 29th, so it stays
    // text.
    row("no such day", "30.02.2024 10:00:00", T::Text);
    // Durations are counted in seconds: 2 * 60 + 30 = 150. In the next row one day and three hours
    // make 86400 + 10800 = 97200, which is 27 hours.
    row("length below a day", "0 сут. 0:02:30", T::Duration, 150);
    row("length over a day", "1 сут. 3:00:00", T::Duration, 27 * 3600);
    row("two-digit hours", "2 сут. 13:04:05", T::Duration, 2 * 86400 + 13 * 3600 + 4 * 60 + 5);
    // Whole days are written apart, so the hours may only run from 0 to 23. The row after it shows
    // that the entire text must be a duration, not just a part of it.
    row("hour out of range", "0 сут. 24:00:00", T::Text);
    row("length among words", "всего 0 сут. 0:02:30", T::Text);
    row("count from an aggregate", "7", T::Number, 7, {}, QVariant(7));
    row("formatted number", "3.50", T::Number, 3.5, {}, QVariant(3.5));
    // What the report shows wins over the value behind it: a cell printed empty must not turn into
    // 0.
    row("empty text of a value", "", T::Text, 0, {}, QVariant(0));
}

void TestTableLayout::cellTypes()
{
    QFETCH(QString, text);
    QFETCH(QVariant, value);
    QFETCH(CellValue::Type, type);
    QFETCH(double, number);
    QFETCH(QDateTime, dateTime);
    const CellValue cell = report::cellValue(text, value);
    QCOMPARE(cell.type, type);
    // Only the field that belongs to the type is compared; for the other types the table holds
    // just a default.
    if (type == CellValue::Type::Number || type == CellValue::Type::Duration)
        QCOMPARE(cell.number, number);
    if (type == CellValue::Type::DateTime)
        QCOMPARE(cell.dateTime, dateTime);
}

// A cross-tab too wide for the page continues in a block below, repeating the row captions:
// the table has one row per grid row and a slot per grid column, beyond the data's slots.
void TestTableLayout::crossTabBlocksJoinIntoOneGrid()
{
    PreparedReport r = threeColumnsWith({});
    auto& items = r.pages[0].items;
    using K = PreparedItem::GridKind;
    for (int block = 0; block < 2; ++block) {
        // The blocks start at 50 and 70 mm, with their value rows 6 mm lower, so by height alone
        // they would make four rows instead of two.
        const double y = 50 + block * 20;
        items.push_back(gridItem(QRectF(10, y, 30, 6), "КТ", K::CrossTab, 0, 0));
        items.push_back(gridItem(QRectF(10, y + 6, 30, 6), "А001", K::CrossTab, 1, 0));
        for (int c = 1; c <= 2; ++c) {
            // Block 0 holds grid columns 1 and 2, block 1 holds 3 and 4. Both print at 40 and 70
            // mm, so V1 and V3 have the same left edge and only gridColumn keeps them apart.
            const int column = block * 2 + c;
            items.push_back(gridItem(QRectF(10 + 30 * c, y, 30, 6),
                                     QStringLiteral("V%1").arg(column), K::CrossTab, 0, column));
            items.push_back(gridItem(QRectF(10 + 30 * c, y + 6, 30, 6), QString::number(column),
                                     K::CrossTab, 1, column, column));
        }
    }
    const TableLayout layout = buildTableLayout(r);
    // Five grid columns, 0 to 4, against three data slots: the table widens by two. The rows are
    // the data row and two grid rows, with the repeated captions appearing once.
    QCOMPARE(layout.columnCount(), 5);
    const auto& rows = layout.pages[0].rows;
    QCOMPARE(rows.size(), std::size_t(3));
    QCOMPARE(rowTexts(rows[1], 5), QStringList({"КТ", "V1", "V2", "V3", "V4"}));
    QCOMPARE(rowTexts(rows[2], 5), QStringList({"А001", "1", "2", "3", "4"}));
    // Starts at 1 because cell 0 is the row caption, which is text.
    for (std::size_t c = 1; c < rows[2].cells.size(); ++c)
        QCOMPARE(rows[2].cells[c].value.type, CellValue::Type::Number);
}

// Without a QGuiApplication no picture can be drawn: the chart's rows stand for it in every
// format.
void TestTableLayout::chartWithoutPictureGivesItsData()
{
    PreparedReport r = threeColumnsWith({});
    auto& items = r.pages[0].items;
    using K = PreparedItem::GridKind;
    PreparedItem bar;
    bar.kind = PreparedItem::Kind::Rect;
    bar.rectMm = QRectF(40, 50, 50, 5);
    bar.gridKind = K::Chart;
    bar.grid = 1;
    // The bar belongs to the same chart but has no text, so it must add neither a cell nor a row.
    items.push_back(bar);
    items.push_back(gridItem(QRectF(10, 50, 30, 6), "А001 (101)", K::Chart, 0, 0));
    items.push_back(gridItem(QRectF(90, 50, 10, 6), "25", K::Chart, 0, 1, 25));
    const TableLayout layout = buildTableLayout(r);
    const auto& rows = layout.pages[0].rows;
    QCOMPARE(rows.size(), std::size_t(2));
    QCOMPARE(rows[1].part, TableRow::Part::Plain);
    // The "25" stands at 90 mm, inside the third slot, yet belongs in column 1: for grid items
    // gridColumn decides, not the position.
    QCOMPARE(rowTexts(rows[1], 3), QStringList({"А001 (101)", "25", ""}));
    QCOMPARE(rows[1].cells[1].value.type, CellValue::Type::Number);
}

void TestTableLayout::dataOnlyDropsThePageLayout()
{
    PreparedReport r = sample::makeReport(7, 3);
    // A group header printed again at the top of page 2.
    PreparedItem repeated =
        sample::textItem(QRectF(10, 33, 160, 6), "group", BandKind::GroupHeader, 99);
    repeated.repeatedBand = true;
    r.pages[1].items.push_back(repeated);

    const TableLayout paged = buildTableLayout(r);
    // Without the data-only flag no header row is singled out, which -1 stands for.
    QCOMPARE(paged.headerRow, -1);
    const TableLayout layout = buildTableLayout(r, true);
    QCOMPARE(layout.pages.size(), std::size_t(3)); // progress stays per page
    QStringList firstCells;
    for (const auto& page : layout.pages)
        for (const TableRow& row : page.rows)
            firstCells << row.cells.front().text;
    // Nine rows from all pages together: the title, the column header once and seven data rows.
    // The repeated group header and whatever else is printed per page must be gone.
    QStringList expected = {sample::title(), sample::headerTexts().front()};
    for (int i = 0; i < 7; ++i)
        expected << sample::dataTexts(i).front();
    QCOMPARE(firstCells, expected);
    QCOMPARE(layout.headerRow, 1);
}

// A cross-tab whose blocks fall on two pages is one block on the matrix sheet, not a
// staircase; its visitor columns in numeric order, the total last; the report's sheet keeps no
// cross-tab row.
void TestTableLayout::matrixSheetJoinsPagesAndSortsColumns()
{
    PreparedReport r = threeColumnsWith({});
    r.pages.resize(2);
    using K = PreparedItem::GridKind;
    const QStringList captions = {"10", "9", "100", "Итого"};
    for (int block = 0; block < 2; ++block) {
        auto& items = r.pages[std::size_t(block)].items;
        items.push_back(gridItem(QRectF(10, 50, 30, 6), "КТ", K::CrossTab, 0, 0));
        items.push_back(gridItem(QRectF(10, 56, 30, 6), "А001", K::CrossTab, 1, 0));
        for (int c = 1; c <= 2; ++c) {
            const int column = block * 2 + c;
            items.push_back(gridItem(QRectF(10 + 30 * c, 50, 30, 6), captions[column - 1],
                                     K::CrossTab, 0, column));
            // The value equals the grid column, so it shows where each column went: caption "9" is
            // column 2, and its value "2" has to move to the front with it.
            items.push_back(gridItem(QRectF(10 + 30 * c, 56, 30, 6), QString::number(column),
                                     K::CrossTab, 1, column, column));
        }
    }
    const TableLayout layout = buildTableLayout(r);
    const std::vector<report::SheetLayout> sheets =
        report::spreadsheetSheets(layout, nullptr, true);
    QCOMPARE(sheets.size(), std::size_t(2));
    QCOMPARE(sheets[0].name, report::reportSheetName);
    QCOMPARE(sheets[0].rowCount, 1); // the data row only
    const report::SheetLayout& matrix = sheets[1];
    QCOMPARE(matrix.name, report::matrixSheetName);
    QCOMPARE(matrix.rowCount, 2);
    QCOMPARE(matrix.columnCount, 5);
    // Sorted as text, "10" and "100" would come before "9". The caption that is not a number goes
    // last, and the row captions keep column 0.
    QCOMPARE(rowTexts(*matrix.pages[0][0], 5), QStringList({"КТ", "9", "10", "100", "Итого"}));
    QCOMPARE(rowTexts(*matrix.pages[0][1], 5), QStringList({"А001", "2", "1", "3", "4"}));
}

// A report without data rows keeps the columns of its header: its totals stay under their
// columns instead of moving into the first ones.
void TestTableLayout::withoutDataTheHeaderKeepsTheColumns()
{
    PreparedReport r;
    r.pages.resize(1);
    auto& items = r.pages[0].items;
    // The title starts at 0 mm, left of the header's columns, and must not add a column of its
    // own.
    items.push_back(sample::textItem(QRectF(0, 10, 100, 6), "title", BandKind::ReportTitle, 0));
    for (int c = 0; c < 3; ++c)
        items.push_back(sample::textItem(QRectF(10 + 30 * c, 20, 30, 6),
                                         QStringLiteral("h%1").arg(c), BandKind::ColumnHeader, 1));
    items.push_back(
        sample::textItem(QRectF(10, 30, 60, 6), "Всего встреч:", BandKind::ReportSummary, 2));
    // This starts at 70 mm, the left edge of the third header column. Were the columns taken from
    // the summary row alone, there would be two and the "0" would slip into column 1.
    items.push_back(sample::textItem(QRectF(70, 30, 30, 6), "0", BandKind::ReportSummary, 2));
    const TableLayout layout = buildTableLayout(r, true);
    QCOMPARE(layout.columnCount(), 3);
    QCOMPARE(layout.headerRow, 1);
    QCOMPARE(rowTexts(layout.pages[0].rows[2], 3), QStringList({"Всего встреч:", "", "0"}));
}

// This main creates a QCoreApplication only, which the chart test depends on: with a GUI
// application its condition would no longer hold.
QTEST_GUILESS_MAIN(TestTableLayout)
#include "tst_tablelayout.moc"
