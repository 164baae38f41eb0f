// The shipped template run on a meeting-shaped data set spanning several pages, exported to
// the table formats and read back by independent readers (openpyxl, odfpy, Python's csv and
// ElementTree): one table with one header row, typed cells, the cross-tab cell by cell and the
// chart as a picture or as its data rows. Longer than our usual file because every format
// is read from the one fixture report; each side of the table is one test over the formats.

#include "exporter.h"
#include "externaltools.h"
#include "reportengine.h"
#include "tablelayout.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

using report::ExportFormat;

Q_DECLARE_METATYPE(report::ExportFormat)

namespace {

// The result columns and the duration in seconds the report's totals add up.
const QStringList columns = {"SernumKT",  "SernumVIS", "Group_NameKT", "Group_NameVIS",
                             "ModelKT",   "ModelVIS",  "NumberKT",     "NumberVIS",
                             "StartTime", "EndTime",   "DiffTime",     "DiffSeconds"};
// The shipped template's column header: the checkpoint vehicle stands in the group header.
const QStringList headerTexts = {"№",
                                 "Номер устр. посетителя",
                                 "Группа посетителя",
                                 "Модель посетителя",
                                 "Гос. номер посетителя",
                                 "Начало встречи",
                                 "Окончание встречи",
                                 "Длительность"};
constexpr int checkpoints = 3;
// Visitors take turns as m % 4, so among 25 meetings visitor 0 gets 7 and the other three 6 each.
// The plain text test's 7 6 6 6 25 and the grand total of 75 rest on these two constants.
constexpr int meetingsPerCheckpoint = 25;

// The index counts from 0 and the plate from 1: plateKt(0) is "А001АА". The two zeros are fixed,
// so the plate keeps its width for up to nine checkpoints.
QString plateKt(int k)
{
    return QStringLiteral("А00%1АА").arg(k + 1);
}

// The number is padded to three digits, so plateVis(0) is "В001ВВ 77".
QString plateVis(int v)
{
    return QStringLiteral("В%1ВВ 77").arg(v + 1, 3, 10, QLatin1Char('0'));
}

// kt and vis are indexes from 0. The device numbers in the data are 101 + kt and 201 + vis, and
// the plates come from plateKt() and plateVis().
struct Meeting
{
    int kt;
    int vis;
    QDateTime start;
    qint64 seconds;
};

// Meetings of three checkpoint vehicles with four visitors, in the order of a run's sorted
// rows; the first of checkpoint 3 starts at midnight (its text holds only the date) and the
// last of checkpoint 2 lasts a day and an hour.
std::vector<Meeting> meetings()
{
    std::vector<Meeting> list;
    for (int k = 0; k < checkpoints; ++k) {
        for (int m = 0; m < meetingsPerCheckpoint; ++m) {
            // Each checkpoint has a day of its own, with meetings 25 minutes apart. Checkpoint
            // index 0 begins at midnight of 1 February, index 2 at 0:10:00 on 3 February. The
            // latest start is 24 * 1500 + 600 = 36600 s, or 10:10:00, so addSecs() never wraps
            // past midnight.
            const QDateTime start(QDate(2024, 2, 1 + k), QTime(0, 0).addSecs(m * 1500 + 300 * k));
            // An ordinary meeting lasts 150 + 60 * m + k seconds, so the lengths within a
            // checkpoint all differ and a swapped row shows. The one of 90000 s is 25 hours, which
            // a format that wraps at a day would show as one hour.
            const qint64 seconds =
                k == 1 && m == meetingsPerCheckpoint - 1 ? 90000 : 150 + 60 * m + k;
            list.push_back({k, m % 4, start, seconds});
        }
    }
    // Being stable, the sort keeps the meetings of one pair in order of their start. The 25-hour
    // meeting has m = 24 and so visitor 0, which makes it the seventh row of its group and not the
    // last.
    std::stable_sort(list.begin(), list.end(), [](const Meeting& a, const Meeting& b) {
        return std::pair(a.kt, a.vis) < std::pair(b.kt, b.vis);
    });
    return list;
}

// At midnight the text is the bare date, "01.02.2024", otherwise it is like "01.02.2024 0:25:00"
// with an unpadded hour. The export has to recognise both as date-times, since the tests read
// either back typed.
QString dateTimeText(const QDateTime& moment)
{
    if (moment.time() == QTime(0, 0))
        return moment.toString(QStringLiteral("dd.MM.yyyy"));
    return moment.toString(QStringLiteral("dd.MM.yyyy H:mm:ss"));
}

// The report's input holds the times and lengths as text, with only DiffSeconds giving the length
// as a number. The typed cells the tests expect must therefore be won back from these texts.
report::DataSet meetingData()
{
    report::DataSet data;
    data.userName = QStringLiteral("DBDataset");
    data.columns = columns;
    for (const Meeting& m : meetings()) {
        const QDateTime end = m.start.addSecs(m.seconds);
        // The length is split into whole days and the rest of a day: 90000 s become "1 сут.
        // 1:00:00" and 150 s become "0 сут. 0:02:30".
        const QTime rest = QTime(0, 0).addSecs(int(m.seconds % 86400));
        // The values are matched to the columns by position alone, so their order must follow the
        // columns list.
        data.rows.push_back({101 + m.kt, 201 + m.vis, QStringLiteral("Патрульные машины"),
                             QStringLiteral("Такси"), QStringLiteral("УАЗ"), QStringLiteral("Лада"),
                             plateKt(m.kt), plateVis(m.vis), dateTimeText(m.start),
                             dateTimeText(end),
                             QStringLiteral("%1 сут. %2")
                                 .arg(m.seconds / 86400)
                                 .arg(rest.toString(QStringLiteral("H:mm:ss"))),
                             m.seconds});
    }
    return data;
}

// The records as the program gives them beside the report: both vehicles, typed times.
const QStringList dataColumns = {
    "Устройство КТ",     "Гос. номер КТ",         "Модель КТ",
    "Группа КТ",         "Устройство посетителя", "Гос. номер посетителя",
    "Модель посетителя", "Группа посетителя",     "Начало",
    "Окончание",         "Длительность"};

// Unlike meetingData(), this holds real date-times and numbers with a declared type per column.
// Names, types and the values of a row are three parallel lists of eleven and must change
// together.
report::DataSheet meetingSheet()
{
    using Type = report::DataSheet::Type;
    report::DataSheet sheet;
    sheet.name = QStringLiteral("Встречи");
    sheet.columns = dataColumns;
    sheet.types = {Type::Number,   Type::Text,     Type::Text,    Type::Text,
                   Type::Number,   Type::Text,     Type::Text,    Type::Text,
                   Type::DateTime, Type::DateTime, Type::Duration};
    // The extra quarter of a second shows what a format does with fractions: the CSV test expects
    // it in the seconds column, while the spreadsheet test allows for rounding to the whole
    // second.
    for (const Meeting& m : meetings())
        sheet.rows.push_back({101 + m.kt, plateKt(m.kt), QStringLiteral("УАЗ"),
                              QStringLiteral("Патрульные машины"), 201 + m.vis, plateVis(m.vis),
                              QStringLiteral("Лада"), QStringLiteral("Такси"), m.start,
                              m.start.addSecs(m.seconds), double(m.seconds) + 0.25});
    return sheet;
}

// documentProperties() looks for each pair in the exported file: as a property of that name in
// XLSX and ODS, and as "name: value" inside the description in XML.
const std::vector<std::pair<QString, QString>> madeWith = {
    {QStringLiteral("Период"), QStringLiteral("с 01.02.2024 по 04.02.2024")},
    {QStringLiteral("Радиус КТ, м"), QStringLiteral("100")},
    {QStringLiteral("Удержание, м"), QStringLiteral("20")},
    {QStringLiteral("Шаг, с"), QStringLiteral("10")},
    {QStringLiteral("Минимальная длительность, с"), QStringLiteral("20")}};

// A Python that imports the reader's modules: the one on the path, or the system's own, which
// Debian's python3-openpyxl and python3-odf serve.
QString readerPython()
{
    // The static runs the search once per process, because starting Python and importing both
    // modules for each data row would be slow. An empty string means that neither interpreter has
    // both modules.
    static const QString found = [] {
        for (const QString& python :
             {QStringLiteral("python3"), QStringLiteral("/usr/bin/python3")}) {
            if (requiretool::hasProgram(python) &&
                externaltools::run(python, {"-c", "import openpyxl, odf"}).exitCode == 0)
                return python;
        }
        return QString();
    }();
    return found;
}

// The script prints the tables as JSON. On a failure its error output goes into *error and the
// result is empty. On success *error is left untouched, so the caller must pass in an empty
// string.
QJsonObject readTables(const QString& kind, const QString& path, QString* error)
{
    const auto r = externaltools::run(
        readerPython(),
        {QStringLiteral(MOBILEKT_FIXTURES "/report-export/readtables.py"), kind, path});
    if (r.exitCode != 0) {
        *error = QString::fromUtf8(r.err);
        return {};
    }
    return QJsonDocument::fromJson(r.out).object();
}

// A cell arrives as an object: v is its value and t its type, where n is a number, s text, d a
// date-time and dur a length in seconds. Going through QVariant turns a number into text as well,
// and a missing value gives an empty string.
QString text(const QJsonValue& cell)
{
    return cell.toObject()["v"].toVariant().toString();
}

// The rows whose first cell reads first, by index.
std::vector<int> rowsStartingWith(const QJsonArray& rows, const QString& first)
{
    std::vector<int> found;
    // A row without cells has no first cell and is passed over. The match is by prefix, so
    // "Контрольная точка " finds a group's header whatever vehicle follows in it.
    for (int i = 0; i < rows.size(); ++i) {
        if (!rows[i].toArray().isEmpty() && text(rows[i].toArray()[0]).startsWith(first))
            found.push_back(i);
    }
    return found;
}

} // namespace

// The report is laid out once in initTestCase() and the tests only export it. What a reader finds
// in a file is kept in m_reads, so several tests can look at one export without writing it again.
class TestTableExports : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void spreadsheetIsOneTable_data();
    void spreadsheetIsOneTable();
    void spreadsheetSetUp_data();
    void spreadsheetSetUp();
    void crossTabCellByCell_data();
    void crossTabCellByCell();
    void chartAsPictureOrData_data();
    void chartAsPictureOrData();
    void pageLayoutKeepsEveryPage();
    void csvHasByteOrderMark();
    void htmlIsOneTableWithFills();
    void plainTextHoldsChartAndCrossTabData();

    void totalsTyped_data();
    void totalsTyped();
    void dataSheet_data();
    void dataSheet();
    void dataSheetBesideTheReport_data();
    void dataSheetBesideTheReport();
    void documentProperties_data();
    void documentProperties();
    void csvDataSheetHasSeconds();
    void crossTabOverPagesKeepsOneHeaderRow();

private:
    QJsonObject exportAndRead(ExportFormat format, bool dataOnly = true, bool withSheet = false);
    QString exportTo(ExportFormat format, bool dataOnly = true, bool withSheet = false);

    report::Report m_report;
    // A copy of the prepared report with the records and the document properties added. m_report's
    // own stays without them, so both kinds of export can be compared.
    report::PreparedReport m_withSheet;
    // A member and not a local of initTestCase(), because m_report is given its address.
    report::DataSet m_data;
    std::unique_ptr<QTemporaryDir> m_dir;
    // Keyed by the three arguments of exportAndRead(), since each of them changes the file. Reads
    // that failed with an error message are not kept.
    std::map<std::tuple<ExportFormat, bool, bool>, QJsonObject> m_reads;
};

void TestTableExports::initTestCase()
{
    m_data = meetingData();
    QVERIFY(m_report.loadFromFile(QStringLiteral(MOBILEKT_FIXTURES "/../templates/Pelorin.fr3")));
    m_report.addDataSet(&m_data);
    // Supplies the report's variables. The title rows checked later, with the period and the
    // radius, hold and step, are built from these values. A name not listed keeps the value it
    // came with.
    m_report.setValueHandler([](const QString& name, QVariant& value) {
        if (name == QLatin1String("StartTime"))
            value = QStringLiteral("01.02.2024");
        if (name == QLatin1String("EndTime"))
            value = QStringLiteral("04.02.2024");
        if (name == QLatin1String("Radius"))
            value = QStringLiteral("100");
        if (name == QLatin1String("Hold"))
            value = QStringLiteral("20");
        if (name == QLatin1String("Step"))
            value = QStringLiteral("10");
    });
    QVERIFY(m_report.prepareReport());
    // The fixture is worth its name only when groups continue over pages.
    const auto& pages = m_report.prepared().pages;
    // On a single page nothing would be repeated, and the tests for one header row and one header
    // per group would pass without proving anything.
    QVERIFY2(pages.size() >= 3, "the report should take several pages");
    bool repeated = false;
    for (const auto& page : pages)
        for (const auto& item : page.items)
            repeated = repeated || item.repeatedBand;
    QVERIFY(repeated);

    // The same report as the program gives it: with its records and its making.
    m_withSheet = m_report.prepared();
    // The sheet is attached to the copy, after it was taken, so exports made without withSheet do
    // not see the records.
    m_withSheet.dataSheet = std::make_shared<const report::DataSheet>(meetingSheet());
    m_withSheet.properties = madeWith;
}

void TestTableExports::init()
{
    // A new directory comes before each test function and data row, and the old one goes with its
    // files. The cached reads outlast this because they hold the parsed content and no paths.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// The name depends on the format alone, so a second export of the same format within one test
// replaces the first file whatever its options.
QString TestTableExports::exportTo(ExportFormat format, bool dataOnly, bool withSheet)
{
    const QString path =
        m_dir->filePath(QStringLiteral("report.") + report::exportFormatInfo(format).extension);
    report::ExportOptions options;
    options.dataOnly = dataOnly;
    report::exportReport(withSheet ? m_withSheet : m_report.prepared(), format, path, options);
    return path;
}

// Each file is written and read once; the tests look at different sides of it.
QJsonObject TestTableExports::exportAndRead(ExportFormat format, bool dataOnly, bool withSheet)
{
    const std::tuple key(format, dataOnly, withSheet);
    // A hit returns before anything is exported, so no file exists in the current directory then.
    // Tests that need the file itself call exportTo() instead.
    if (const auto known = m_reads.find(key); known != m_reads.end())
        return known->second;
    const QString path = exportTo(format, dataOnly, withSheet);
    QString error;
    const QJsonObject read = readTables(report::exportFormatInfo(format).key, path, &error);
    // After a failed read the result is empty and is not stored. The calling test fails on its
    // missing rows with this warning beside it, and the next test tries again.
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
    else
        m_reads[key] = read;
    return read;
}

// Six other data functions call this one, so a format added here runs through their tests as well.
// In the switches of spreadsheetSetUp() and dataSheet() it would land in the default branch, which
// checks XML Spreadsheet.
void TestTableExports::spreadsheetIsOneTable_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::newRow("xlsx") << ExportFormat::Xlsx;
    QTest::newRow("ods") << ExportFormat::Ods;
    QTest::newRow("xml") << ExportFormat::Xml;
}

// Title and period once, one header row, the data rows typed, each group header once
// although the groups go on over pages, no page footers.
void TestTableExports::spreadsheetIsOneTable()
{
    QFETCH(ExportFormat, format);
    REQUIRE_AVAILABLE(!readerPython().isEmpty(), "python3 with openpyxl and odfpy");
    const QJsonObject read = exportAndRead(format);
    const QJsonArray rows = read["rows"].toArray();
    QVERIFY(!rows.isEmpty());

    // Three title rows come first, so the column header has index 3, which is row 4 of the sheet.
    // The frozen panes, filters and print titles in spreadsheetSetUp() count on this.
    QCOMPARE(text(rows[0].toArray()[0]), QStringLiteral("ОТЧЕТ ПО МОБИЛЬНЫМ КТ"));
    QCOMPARE(text(rows[1].toArray()[0]), QStringLiteral("с 01.02.2024 по 04.02.2024"));
    QCOMPARE(text(rows[2].toArray()[0]),
             QStringLiteral("радиус КТ 100 м, удержание 20 м, шаг 10 с"));
    QStringList header;
    for (const QJsonValue& cell : rows[3].toArray())
        header << text(cell);
    QCOMPARE(header, headerTexts);
    QCOMPARE(rowsStartingWith(rows, headerTexts[0]).size(), std::size_t(1));
    QCOMPARE(rowsStartingWith(rows, QStringLiteral("Контрольная точка ")).size(),
             std::size_t(checkpoints));
    QCOMPARE(rowsStartingWith(rows, QStringLiteral("Всего встреч:")).size(), std::size_t(1));
    // These two texts stand in the page footers, so finding either in any cell means that a footer
    // got into the data.
    for (const QJsonValue& row : rows)
        for (const QJsonValue& cell : row.toArray())
            QVERIFY2(!text(cell).contains(QLatin1String("Стр.")) &&
                         !text(cell).contains(QLatin1String("Сформировано")),
                     qPrintable(text(cell)));

    // Data rows: the numbers, date-times and durations typed, in the order of the data.
    const std::vector<Meeting> expected = meetings();
    std::size_t next = 0;
    double totalSeconds = 0;
    for (const QJsonValue& value : rows) {
        const QJsonArray row = value.toArray();
        // A meeting's row is told by its eight cells and a number in the first. The column header
        // and the totals are as wide but begin with text, and the remaining rows differ in width
        // or type.
        if (row.size() != headerTexts.size() || row[0].toObject()["t"] != "n")
            continue;
        // Stops a surplus row here, before it would index past the end of the expected meetings.
        QVERIFY(next < expected.size());
        const Meeting& m = expected[next++];
        const auto cell = [&](int c) { return row[c].toObject(); };
        QCOMPARE(cell(0)["t"].toString(), QStringLiteral("n"));
        QCOMPARE(cell(1)["t"].toString(), QStringLiteral("n"));
        QCOMPARE(cell(1)["v"].toDouble(), 201.0 + m.vis);
        QCOMPARE(cell(4)["v"].toString(), plateVis(m.vis));
        QCOMPARE(cell(5)["t"].toString(), QStringLiteral("d"));
        // This also covers the meeting at midnight: its text in the data was a bare date, yet the
        // cell has to be a full date-time.
        QCOMPARE(QDateTime::fromString(cell(5)["v"].toString(), Qt::ISODate), m.start);
        QCOMPARE(cell(6)["t"].toString(), QStringLiteral("d"));
        QCOMPARE(QDateTime::fromString(cell(6)["v"].toString(), Qt::ISODate),
                 m.start.addSecs(m.seconds));
        QCOMPARE(cell(7)["t"].toString(), QStringLiteral("dur"));
        // Spreadsheets may hold a length as a fraction of a day, which does not come back as an
        // exact number of seconds, so both sides are compared as whole seconds.
        QCOMPARE(qRound64(cell(7)["v"].toDouble()), m.seconds);
        totalSeconds += cell(7)["v"].toDouble();
        if (format == ExportFormat::Xlsx) {
            QCOMPARE(cell(5)["f"].toString(), QStringLiteral("dd.mm.yyyy hh:mm:ss"));
            // The brackets let the hours run past 24. With a plain h:mm:ss the meeting of 90000 s
            // would show as 1:00:00.
            QCOMPARE(cell(7)["f"].toString(), QStringLiteral("[h]:mm:ss"));
        }
        if (format == ExportFormat::Ods) {
            // The text a reader without the data styles shows.
            QCOMPARE(cell(5)["shown"].toString(),
                     m.start.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
            // 90000 / 3600 = 25: the hours are carried on and not split into a day and an hour.
            if (m.seconds == 90000)
                QCOMPARE(cell(7)["shown"].toString(), QStringLiteral("25:00:00"));
        }
    }
    // The loop compares only the rows it recognises, so this is what catches a meeting that is
    // missing or whose first cell is not a number.
    QCOMPARE(next, expected.size());
    qint64 expectedTotal = 0;
    for (const Meeting& m : expected)
        expectedTotal += m.seconds;
    QCOMPARE(qRound64(totalSeconds), expectedTotal);
}

void TestTableExports::spreadsheetSetUp_data()
{
    spreadsheetIsOneTable_data();
}

// Frozen header with a filter, landscape, one page wide, the header repeated in print.
void TestTableExports::spreadsheetSetUp()
{
    QFETCH(ExportFormat, format);
    REQUIRE_AVAILABLE(!readerPython().isEmpty(), "python3 with openpyxl and odfpy");
    const QJsonObject read = exportAndRead(format);
    const int rows = int(read["rows"].toArray().size());
    switch (format) {
    case ExportFormat::Xlsx:
        // The frozen cell is the first one that scrolls, so A5 keeps rows 1 to 4 in view, the
        // three title rows and the column header.
        QCOMPARE(read["frozen"].toString(), QStringLiteral("A5"));
        // Only the start and the last column are fixed here. H is the eighth column, the last of
        // the header.
        QVERIFY2(read["filter"].toString().startsWith(QLatin1String("A4:H")),
                 qPrintable(read["filter"].toString()));
        QCOMPARE(read["orientation"].toString(), QStringLiteral("landscape"));
        QVERIFY(read["fitToPage"].toBool());
        QCOMPARE(read["fitWidth"].toInt(), 1);
        // A height of 0 sets no limit: the sheet is squeezed to one page in width but may take as
        // many pages downwards as it needs.
        QCOMPARE(read["fitHeight"].toInt(), 0);
        QCOMPARE(read["printTitleRows"].toString(), QStringLiteral("$4:$4"));
        // Widths fit the content: a date-time column holds "dd.mm.yyyy hh:mm:ss".
        QVERIFY(read["widths"].toObject()["F"].toDouble() >= 19);
        // A column must be at least as wide as its own caption, and 60 is the upper limit, so one
        // long text cannot stretch it across the screen. The index gives the letter: 0 is A, 7 is
        // H.
        for (int c = 0; c < headerTexts.size(); ++c) {
            const double width = read["widths"][QString(QChar(u'A' + c))].toDouble();
            QVERIFY2(width >= headerTexts[c].size() && width <= 60, qPrintable(headerTexts[c]));
        }
        break;
    case ExportFormat::Ods:
        QCOMPARE(read["frozenRows"].toInt(), 4);
        // The two values count differently: frozenRows is a number of rows, while headerRows lists
        // indexes from 0, so 4 frozen rows and index 3 end at the same row.
        QCOMPARE(read["headerRows"].toArray(), QJsonArray({3}));
        QCOMPARE(read["filter"].toArray().size(), 1);
        QVERIFY2(read["filter"][0].toString().contains(QRegularExpression("\\.A4:.*\\.H\\d+$")),
                 qPrintable(read["filter"][0].toString()));
        QCOMPARE(read["orientation"].toString(), QStringLiteral("landscape"));
        QCOMPARE(read["fitWidth"].toString(), QStringLiteral("1"));
        break;
    default:
        QCOMPARE(read["frozenRows"].toInt(), 4);
        // Rows and columns count from 1 here, and the range goes down to the sheet's last row, so
        // it is built from the number of rows that were read.
        QCOMPARE(read["filter"].toString(), QStringLiteral("R4C1:R%1C8").arg(rows));
        QCOMPARE(read["orientation"].toString(), QStringLiteral("Landscape"));
        QCOMPARE(read["fitWidth"].toString(), QStringLiteral("1"));
        QCOMPARE(read["printTitles"].toString(), QStringLiteral("='Отчёт'!R4"));
        break;
    }
}

void TestTableExports::crossTabCellByCell_data()
{
    spreadsheetIsOneTable_data();
}

// Each cross-tab cell stands in its own cell, on a sheet of their own: the counts as numbers,
// the meeting times as durations.
void TestTableExports::crossTabCellByCell()
{
    QFETCH(ExportFormat, format);
    REQUIRE_AVAILABLE(!readerPython().isEmpty(), "python3 with openpyxl and odfpy");
    const QJsonObject read = exportAndRead(format);
    QCOMPARE(read["names"].toArray(), QJsonArray({"Отчёт", "Матрица"}));
    // The corner caption must be gone from the report's sheet, or the matrix would stand in the
    // file twice.
    QVERIFY(rowsStartingWith(read["rows"].toArray(), QStringLiteral("КТ \\ Посетитель")).empty());
    const QJsonArray rows = read["sheets"]["Матрица"]["rows"].toArray();
    const std::vector<int> corners = rowsStartingWith(rows, QStringLiteral("КТ \\ Посетитель"));
    // There are two matrices with the same corner text: the first counts the meetings, the second
    // adds up their lengths.
    QCOMPARE(corners.size(), std::size_t(2));

    // The expected values are added up from the meetings themselves, so the matrices are checked
    // against the source and not against another part of the export.
    std::map<std::pair<int, int>, double> counts;
    std::map<std::pair<int, int>, double> seconds;
    for (const Meeting& m : meetings()) {
        ++counts[{m.kt, m.vis}];
        seconds[{m.kt, m.vis}] += double(m.seconds);
    }
    const struct
    {
        int corner;
        QString type;
        std::map<std::pair<int, int>, double> values;
    } grids[] = {{corners[0], QStringLiteral("n"), counts},
                 {corners[1], QStringLiteral("dur"), seconds}};
    for (const auto& grid : grids) {
        // The corner row holds the captions: the corner text, four visitors and the total, six
        // cells in all. The checkpoints follow directly below it in order, and the totals row
        // comes after them.
        const QJsonArray captions = rows[grid.corner].toArray();
        QStringList visitors;
        for (int c = 1; c < captions.size(); ++c)
            visitors << text(captions[c]);
        QCOMPARE(visitors, QStringList({plateVis(0), plateVis(1), plateVis(2), plateVis(3),
                                        QStringLiteral("Итого")}));
        double all = 0;
        for (int k = 0; k < checkpoints; ++k) {
            const QJsonArray row = rows[grid.corner + 1 + k].toArray();
            QCOMPARE(text(row[0]), plateKt(k));
            double total = 0;
            for (int v = 0; v < 4; ++v) {
                // at() throws for a pair that never met, but with 25 meetings spread over four
                // visitors each pair has at least six.
                const double expected = grid.values.at({k, v});
                QCOMPARE(row[1 + v].toObject()["t"].toString(), grid.type);
                QCOMPARE(qRound64(row[1 + v].toObject()["v"].toDouble()), qRound64(expected));
                total += expected;
            }
            // Cell 0 is the plate and cells 1 to 4 are the visitors, so the row's total is in cell
            // 5: 7 + 6 + 6 + 6 = 25 in the first matrix.
            QCOMPARE(qRound64(row[5].toObject()["v"].toDouble()), qRound64(total));
            all += total;
        }
        const QJsonArray totals = rows[grid.corner + 1 + checkpoints].toArray();
        QCOMPARE(text(totals[0]), QStringLiteral("Итого"));
        // The last cell of the totals row must equal the sum of the rows' totals: 75 meetings in
        // the first matrix, 153734 seconds in the second.
        QCOMPARE(qRound64(totals[5].toObject()["v"].toDouble()), qRound64(all));
    }
}

void TestTableExports::chartAsPictureOrData_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<bool>("picture");
    QTest::newRow("xlsx") << ExportFormat::Xlsx << true;
    QTest::newRow("ods") << ExportFormat::Ods << true;
    QTest::newRow("xml") << ExportFormat::Xml << false;
}

// XLSX and ODS hold the chart as a picture; XML Spreadsheet cannot and gives its data rows.
void TestTableExports::chartAsPictureOrData()
{
    QFETCH(ExportFormat, format);
    QFETCH(bool, picture);
    REQUIRE_AVAILABLE(!readerPython().isEmpty(), "python3 with openpyxl and odfpy");
    const QJsonObject read = exportAndRead(format);
    const QJsonArray rows = read["rows"].toArray();
    if (format != ExportFormat::Xml)
        QCOMPARE(read["pictures"].toInt(), picture ? 1 : 0);
    for (int k = 0; k < checkpoints; ++k) {
        // A category of the chart is the plate with the device number, such as "А001АА (101)". The
        // number in brackets tells it from a matrix row, which begins with the plate alone.
        const QString category = QStringLiteral("%1 (%2)").arg(plateKt(k)).arg(101 + k);
        const std::vector<int> found = rowsStartingWith(rows, category);
        // The data rows stand in for the picture and do not come on top of it: with a picture none
        // may be found, without one exactly one for each checkpoint.
        QCOMPARE(found.size(), std::size_t(picture ? 0 : 1));
        if (!picture) {
            const QJsonArray row = rows[found[0]].toArray();
            QCOMPARE(row.size(), 2);
            QCOMPARE(row[1].toObject()["t"].toString(), QStringLiteral("n"));
            QCOMPARE(row[1].toObject()["v"].toDouble(), double(meetingsPerCheckpoint));
        }
    }
}

// Without data only, the table keeps every page as printed: headers and footers included.
void TestTableExports::pageLayoutKeepsEveryPage()
{
    REQUIRE_AVAILABLE(!readerPython().isEmpty(), "python3 with openpyxl and odfpy");
    const QJsonObject read = exportAndRead(ExportFormat::Xlsx, false);
    const QJsonArray rows = read["rows"].toArray();
    const auto& pages = m_report.prepared().pages;
    // The expected number is counted on the prepared pages, because a page without rows of the
    // table, such as one with only the chart, need not have a column header.
    const auto withHeader = std::count_if(pages.begin(), pages.end(), [](const auto& page) {
        return std::any_of(page.items.begin(), page.items.end(), [](const auto& item) {
            return item.band == report::BandKind::ColumnHeader;
        });
    });
    // With a single header page the comparison below could not tell this export from a data-only
    // one.
    QVERIFY(withHeader > 1);
    QCOMPARE(rowsStartingWith(rows, headerTexts[0]).size(), std::size_t(withHeader));
    QCOMPARE(rowsStartingWith(rows, QStringLiteral("Сформировано")).size(), pages.size());
    // With the column header repeated down the sheet there is no single table to freeze or filter,
    // so neither is set.
    QVERIFY(read["frozen"].isNull());
    QVERIFY(read["filter"].isNull());
}

void TestTableExports::csvHasByteOrderMark()
{
    REQUIRE_TOOL("python3");
    const QString path = exportTo(ExportFormat::Csv);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The raw bytes are checked before Python reads the file, because its utf-8-sig codec accepts
    // a file with or without the mark.
    QVERIFY(file.read(3) == QByteArray("\xEF\xBB\xBF"));
    // An independent parser splits the fields. The codec strips the mark, which would otherwise
    // stick to the first cell, and newline='' leaves line breaks inside quoted fields to the csv
    // module.
    const auto r = externaltools::run(
        "python3", {"-c",
                    "import csv, json, sys\n"
                    "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                    "    print(json.dumps(list(csv.reader(f, delimiter=';')), "
                    "ensure_ascii=False))\n",
                    path});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QJsonArray rows = QJsonDocument::fromJson(r.out).array();
    QCOMPARE(rows[0][0].toString(), QStringLiteral("ОТЧЕТ ПО МОБИЛЬНЫМ КТ"));
    QCOMPARE(rows[3][0].toString(), headerTexts[0]);
    int headers = 0;
    int chartRows = 0;
    int crossRows = 0;
    // The comparisons add 0 or 1, so each counter ends as the number of rows that match in full. A
    // chart or matrix row with a wrong value is not counted and shows as 0 instead of 1.
    for (const QJsonValue& row : rows) {
        const QJsonArray cells = row.toArray();
        headers += cells[0].toString() == headerTexts[0];
        // The chart's data: category, then its count.
        if (cells[0].toString().startsWith(plateKt(0) + QStringLiteral(" (")))
            chartRows += cells[1].toString() == QString::number(meetingsPerCheckpoint);
        // The cross-tab: the plate, then a count per visitor.
        if (cells[0].toString() == plateKt(0) && cells[1].toString() != QLatin1String("УАЗ"))
            crossRows += cells[5].toString() == QString::number(meetingsPerCheckpoint);
    }
    QCOMPARE(headers, 1);
    QCOMPARE(chartRows, 1);
    QCOMPARE(crossRows, 1);
}

// HTML: one table for all pages, the template's fills and frames, the chart as a picture.
void TestTableExports::htmlIsOneTableWithFills()
{
    const QString path = exportTo(ExportFormat::Html);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    QCOMPARE(html.count(QLatin1String("<table")), 1);
    QCOMPARE(html.count(QLatin1String("<colgroup>")), 1);
    // The picture is embedded in the page as data, so the HTML file needs no image file beside it.
    QCOMPARE(html.count(QLatin1String("<img src=\"data:image/png;base64,")), 1);
    QVERIFY(html.contains(QLatin1String("background-color: #e0e0e0")));
    QVERIFY(html.contains(QLatin1String("background-color: #dde8f4")));
    QVERIFY(html.contains(QLatin1String("border-left: 0.20mm solid #000000")));
    const qsizetype pages = qsizetype(m_report.prepared().pages.size());
    // Breaks stand between pages, so there is one fewer than there are pages. The closing quote in
    // the pattern limits the count to attribute values that end in this name and leaves out a
    // style rule.
    QCOMPARE(html.count(QLatin1String("page-break\"")), pages - 1);
    // The cross-tab's counts stand in cells of their own.
    QVERIFY(html.contains(QStringLiteral("<td style=\"text-align: right; border-left")));
}

// Plain text has no pictures: the chart is its category and value, the cross-tab a grid.
void TestTableExports::plainTextHoldsChartAndCrossTabData()
{
    QFile file(exportTo(ExportFormat::Txt));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The brackets of the category are escaped, as they would otherwise form a group. With the
    // first checkpoint's values the line to find is "А001АА (101)", some blanks and 25.
    const QStringList chart = lines.filter(QRegularExpression(
        QStringLiteral("^\\s*%1 \\(101\\)\\s+%2$").arg(plateKt(0)).arg(meetingsPerCheckpoint)));
    QCOMPARE(chart.size(), 1);
    // Only the matrix of counts can match 7, 6, 6, 6 and 25. The matrix of lengths has a row with
    // the same plate but other values, so exactly one line is expected.
    const QStringList cross = lines.filter(
        QRegularExpression(QStringLiteral("^%1\\s+7\\s+6\\s+6\\s+6\\s+25$").arg(plateKt(0))));
    QCOMPARE(cross.size(), 1);
}

void TestTableExports::totalsTyped_data()
{
    spreadsheetIsOneTable_data();
}

// Each total is a number or a length in a cell of its own, its label in the cell before it.
void TestTableExports::totalsTyped()
{
    QFETCH(ExportFormat, format);
    REQUIRE_AVAILABLE(!readerPython().isEmpty(), "python3 with openpyxl and odfpy");
    const QJsonArray rows = exportAndRead(format)["rows"].toArray();
    // The sums come to 21750, 110184 and 21800 seconds, 153734 in all. The second is so much
    // larger because of the 25-hour meeting, so a total that dropped whole days would be noticed.
    std::map<int, qint64> groupSeconds;
    qint64 allSeconds = 0;
    for (const Meeting& m : meetings()) {
        groupSeconds[m.kt] += m.seconds;
        allSeconds += m.seconds;
    }
    const std::vector<int> groups =
        rowsStartingWith(rows, QStringLiteral("Встреч с контрольной точкой:"));
    QCOMPARE(groups.size(), std::size_t(checkpoints));
    const std::vector<int> all = rowsStartingWith(rows, QStringLiteral("Всего встреч:"));
    QCOMPARE(all.size(), std::size_t(1));
    // Runs one step past the groups: indexes 0 to 2 are the checkpoints' totals, and index 3 takes
    // the report's grand total through the same checks.
    for (std::size_t i = 0; i <= groups.size(); ++i) {
        const bool whole = i == groups.size();
        const QJsonArray row = rows[whole ? all[0] : groups[i]].toArray();
        const auto cell = [&](int c) { return row[c].toObject(); };
        QCOMPARE(row.size(), headerTexts.size());
        // The count is in cell 5, the label of the length in cell 6 and the length itself in cell
        // 7, the same column as the lengths of the single meetings.
        QCOMPARE(cell(5)["t"].toString(), QStringLiteral("n"));
        QCOMPARE(cell(5)["v"].toDouble(), double(whole ? 75 : meetingsPerCheckpoint));
        QCOMPARE(text(row[6]), QStringLiteral("время встреч:"));
        QCOMPARE(cell(7)["t"].toString(), QStringLiteral("dur"));
        // The groups' totals stand in the order of the checkpoints, so the position of the row
        // serves as the checkpoint's index.
        QCOMPARE(qRound64(cell(7)["v"].toDouble()), whole ? allSeconds : groupSeconds[int(i)]);
    }
}

void TestTableExports::dataSheet_data()
{
    spreadsheetIsOneTable_data();
}

// The records as a plain table: one header row, a row per meeting with both vehicles, typed
// cells, nothing merged, the filter on exactly that range; the matrix on a sheet of its own.
void TestTableExports::dataSheet()
{
    QFETCH(ExportFormat, format);
    REQUIRE_AVAILABLE(!readerPython().isEmpty(), "python3 with openpyxl and odfpy");
    const QJsonObject read = exportAndRead(format, true, true);
    // Data only and with records, the sheet of records takes the place of the laid-out report, so
    // the rows read below are the records themselves.
    QCOMPARE(read["names"].toArray(), QJsonArray({"Встречи", "Матрица"}));
    const QJsonArray rows = read["rows"].toArray();
    const std::vector<Meeting> expected = meetings();
    // 75 meetings and one header row make 76 rows. Any title, group header or total among them
    // would break this count.
    QCOMPARE(rows.size(), qsizetype(expected.size() + 1));
    QStringList header;
    for (const QJsonValue& cell : rows[0].toArray())
        header << text(cell);
    QCOMPARE(header, dataColumns);
    // One type for each of the eleven columns. The device numbers must be numbers, while plates,
    // models and groups must stay text.
    const QStringList types = {"n", "s", "s", "s", "n", "s", "s", "s", "d", "d", "dur"};
    for (std::size_t r = 0; r < expected.size(); ++r) {
        const QJsonArray row = rows[qsizetype(r + 1)].toArray();
        QCOMPARE(row.size(), dataColumns.size());
        for (int c = 0; c < row.size(); ++c)
            QVERIFY2(row[c].toObject()["t"].toString() == types[c],
                     qPrintable(QStringLiteral("row %1 column %2").arg(r + 1).arg(c)));
        const Meeting& m = expected[r];
        QCOMPARE(row[0].toObject()["v"].toDouble(), 101.0 + m.kt);
        QCOMPARE(text(row[1]), plateKt(m.kt));
        QCOMPARE(text(row[5]), plateVis(m.vis));
        QCOMPARE(QDateTime::fromString(row[8].toObject()["v"].toString(), Qt::ISODate), m.start);
        QCOMPARE(QDateTime::fromString(row[9].toObject()["v"].toString(), Qt::ISODate),
                 m.start.addSecs(m.seconds));
        // ODS holds a length to the whole second.
        QVERIFY(std::abs(row[10].toObject()["v"].toDouble() - (m.seconds + 0.25)) <= 0.5);
    }
    // The header takes row 1, so the last record is in row 76 and the XLSX filter reads A1:K76. K
    // is the eleventh and last column.
    const int last = int(expected.size()) + 1;
    switch (format) {
    case ExportFormat::Xlsx:
        QCOMPARE(read["filter"].toString(), QStringLiteral("A1:K%1").arg(last));
        // A2 keeps just the header row in view, as this sheet has no title rows above it.
        QCOMPARE(read["frozen"].toString(), QStringLiteral("A2"));
        QCOMPARE(rows[1].toArray()[10].toObject()["f"].toString(), QStringLiteral("[h]:mm:ss"));
        break;
    case ExportFormat::Ods:
        QCOMPARE(read["filter"].toArray(),
                 QJsonArray({QStringLiteral("'Встречи'.A1:'Встречи'.K%1").arg(last)}));
        QCOMPARE(read["frozenRows"].toInt(), 1);
        break;
    default:
        QCOMPARE(read["filter"].toString(), QStringLiteral("R1C1:R%1C11").arg(last));
        QCOMPARE(read["frozenRows"].toInt(), 1);
        break;
    }
    QVERIFY(!read["sheets"]["Матрица"]["rows"].toArray().isEmpty());
}

void TestTableExports::dataSheetBesideTheReport_data()
{
    spreadsheetIsOneTable_data();
}

// Not data only: the laid-out report keeps a sheet of its own before the records.
void TestTableExports::dataSheetBesideTheReport()
{
    QFETCH(ExportFormat, format);
    REQUIRE_AVAILABLE(!readerPython().isEmpty(), "python3 with openpyxl and odfpy");
    const QJsonObject read = exportAndRead(format, false, true);
    QCOMPARE(read["names"].toArray(), QJsonArray({"Отчёт", "Встречи", "Матрица"}));
    // With the pages kept as printed, a group that continues on another page may show its header
    // again, so the number of checkpoints is a lower limit here.
    QCOMPARE(
        rowsStartingWith(read["rows"].toArray(), QStringLiteral("Контрольная точка ")).size() >=
            std::size_t(checkpoints),
        true);
    // The report is the first sheet now and fills the top-level rows, so the records have to be
    // looked up by their sheet's name.
    QCOMPARE(read["sheets"]["Встречи"]["rows"].toArray().size(), qsizetype(meetings().size() + 1));
}

void TestTableExports::documentProperties_data()
{
    spreadsheetIsOneTable_data();
}

// How the report was made travels with the file as its document properties.
void TestTableExports::documentProperties()
{
    QFETCH(ExportFormat, format);
    REQUIRE_AVAILABLE(!readerPython().isEmpty(), "python3 with openpyxl and odfpy");
    const QJsonObject properties = exportAndRead(format, true, true)["properties"].toObject();
    // Only the beginning is compared, so more text may follow the report's heading in the title.
    QVERIFY2(properties["title"].toString().startsWith(QStringLiteral("ОТЧЕТ ПО МОБИЛЬНЫМ КТ")),
             qPrintable(properties["title"].toString()));
    for (const auto& [name, value] : madeWith) {
        if (format == ExportFormat::Xml) {
            // SpreadsheetML names its properties: they go into the description.
            QVERIFY2(
                properties["description"].toString().contains(name + QStringLiteral(": ") + value),
                qPrintable(name));
        } else {
            QCOMPARE(properties[name].toString(), value);
        }
    }
}

// CSV of the records: a length as text, never as a number a reader takes for a time of day,
// and its seconds in a column of their own beside it.
void TestTableExports::csvDataSheetHasSeconds()
{
    REQUIRE_TOOL("python3");
    const QString path = exportTo(ExportFormat::Csv, true, true);
    const auto r = externaltools::run(
        "python3", {"-c",
                    "import csv, json, sys\n"
                    "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                    "    print(json.dumps(list(csv.reader(f, delimiter=';')), "
                    "ensure_ascii=False))\n",
                    path});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QJsonArray rows = QJsonDocument::fromJson(r.out).array();
    const std::vector<Meeting> expected = meetings();
    QCOMPARE(rows.size(), qsizetype(expected.size() + 1));
    QStringList header;
    for (const QJsonValue& cell : rows[0].toArray())
        header << cell.toString();
    // CSV has one column more than the spreadsheets: the length in seconds, right after the length
    // as text.
    QCOMPARE(header, dataColumns + QStringList{QStringLiteral("Длительность, с")});
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const QJsonArray row = rows[qsizetype(i + 1)].toArray();
        const qint64 s = expected[i].seconds;
        // Hours are not wrapped at a day, minutes and seconds take two digits: 90000 s read
        // "25:00:00" and 150 s read "0:02:30". The quarter of a second is dropped from this text.
        QCOMPARE(row[10].toString(), QStringLiteral("%1:%2:%3")
                                         .arg(s / 3600)
                                         .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                                         .arg(s % 60, 2, 10, QLatin1Char('0')));
        // The fraction survives in this column. A quarter is exact in binary, so the values can be
        // compared without a tolerance.
        QCOMPARE(row[11].toString().toDouble(), double(s) + 0.25);
        // The time is written in full even at midnight, as "01.02.2024 00:00:00", unlike the bare
        // date in the report's own data.
        QCOMPARE(row[8].toString(),
                 expected[i].start.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    }
}

// A cross-tab continued over pages prints its header row again on each page; the matrix sheet
// and a data-only table still hold that row once, and every checkpoint's row once.
void TestTableExports::crossTabOverPagesKeepsOneHeaderRow()
{
    constexpr int rows = 90;
    report::DataSet data;
    data.userName = QStringLiteral("DBDataset");
    data.columns = QStringList{"Kt", "Vis"};
    // 90 categories with 3 columns each give 270 records, one for each cell of the matrix. The
    // padded names, K000 to K089, sort as text in the same order as by number.
    for (int r = 0; r < rows; ++r)
        for (int v = 0; v < 3; ++v)
            data.rows.push_back({QStringLiteral("K%1").arg(r, 3, 10, QLatin1Char('0')),
                                 QStringLiteral("V%1").arg(v)});
    report::ReportObject cross(report::CrossTabData{});
    cross.rectMm = QRectF(0, 0, 190, 5);
    cross.as<report::CrossTabData>().caption = QStringLiteral("КТ");
    cross.as<report::CrossTabData>().tabulation.categoryExpression =
        QStringLiteral("DBDataset.\"Kt\"");
    cross.as<report::CrossTabData>().columnExpression = QStringLiteral("DBDataset.\"Vis\"");
    report::ReportTemplate templ;
    report::Band dataBand;
    dataBand.kind = report::BandKind::MasterData;
    dataBand.dataSet = QStringLiteral("DBDataset");
    // The band has no height and no objects, so it prints nothing. It is there to take the report
    // through the data set that the cross-tab in the summary tabulates.
    dataBand.heightMm = 0;
    templ.bands.push_back(dataBand);
    report::Band summary;
    summary.kind = report::BandKind::ReportSummary;
    summary.heightMm = 5;
    summary.objects.push_back(cross);
    templ.bands.push_back(summary);
    report::Report crossReport;
    crossReport.addDataSet(&data);
    crossReport.setReportTemplate(templ);
    QVERIFY(crossReport.prepareReport());
    const report::PreparedReport& prepared = crossReport.prepared();
    int crossTabPages = 0;
    for (const report::PreparedPage& page : prepared.pages)
        crossTabPages += std::any_of(page.items.begin(), page.items.end(), [](const auto& item) {
            return item.gridKind == report::PreparedItem::GridKind::CrossTab;
        });
    // On one page the header row would stand once in either mode, and the test could not show that
    // repeats are removed.
    QVERIFY(crossTabPages > 1);

    // The caption from the cross-tab, its three columns and the total. Whole rows are compared
    // with this list, so a row that merely begins with the caption does not count as a header.
    const QStringList header = {"КТ", "V0", "V1", "V2", "Итого"};
    const auto texts = [](const report::TableRow& row) {
        QStringList out;
        for (const report::TableCell& cell : row.cells)
            out << cell.text;
        return out;
    };
    for (const bool dataOnly : {false, true}) {
        const report::TableLayout layout = report::buildTableLayout(prepared, dataOnly);
        // On the report's pages the header row stands on each page; data only, once.
        int headers = 0;
        for (const report::TablePage& page : layout.pages)
            for (const report::TableRow& row : page.rows)
                headers += texts(row) == header;
        // As printed, the header row is expected once for each page that holds a part of the
        // cross-tab. Data only, the repeats are gone.
        QCOMPARE(headers, dataOnly ? 1 : crossTabPages);

        const std::vector<report::SheetLayout> sheets =
            report::spreadsheetSheets(layout, nullptr, true);
        const auto matrix = std::find_if(sheets.begin(), sheets.end(), [](const auto& sheet) {
            return sheet.name == report::matrixSheetName;
        });
        // Must come before the iterator is used: without a matrix sheet it would be the end of the
        // list.
        QVERIFY(matrix != sheets.end());
        // 90 categories, the header row and the totals row make 92, in both modes. A header left
        // over from a page break would make it more.
        QCOMPARE(matrix->rowCount, rows + 2);
        QStringList captions;
        for (const report::TableRow* row : matrix->pages.front())
            captions << texts(*row).front();
        QCOMPARE(texts(*matrix->pages.front().front()), header);
        QCOMPARE(captions.count(QStringLiteral("КТ")), 1);
        // The first two categories follow the header directly, and the check below finds the
        // totals at the very end. Together with the row count this leaves no room for a repeated
        // row.
        QCOMPARE(captions.mid(1, 2), (QStringList{"K000", "K001"}));
        QCOMPARE(captions.back(), QStringLiteral("Итого"));
    }
}

QTEST_MAIN(TestTableExports)
#include "tst_tableexports.moc"
