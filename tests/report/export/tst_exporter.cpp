// Every export format written from one sample report and read back by an independent
// reader. Longer than our usual file because the formats share the sample report and the
// readers; each format family is one table.

#include "apperror.h"
#include "exporter.h"
#include "externaltools.h"
#include "outputfile.h"
#include "samplereport.h"
#include "tmpfsmount.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using report::ExportFormat;
using report::PreparedReport;

// Makes the enum known to QVariant, in which Qt Test keeps the table cells, so it can be a column
// type and be fetched by QFETCH.
Q_DECLARE_METATYPE(report::ExportFormat)

namespace {

// Seven rows at three a page give pages of 3, 3 and 1, so the last page is a short one. All five
// notes appear, and row 3 with its two-line note opens the second page.
constexpr int sampleRows = 7;
constexpr int rowsPerPage = 3; // three pages

// A file that cannot be opened reads as empty, so comparing with the expected content fails
// without a separate check.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The sample's expected rows, all pages in one list.
std::vector<QStringList> expectedRows()
{
    std::vector<QStringList> rows;
    for (const auto& page : sample::expectedPages(sampleRows, rowsPerPage))
        rows.insert(rows.end(), page.begin(), page.end());
    return rows;
}

// The rows of a data-only spreadsheet: the title, one column header, the data rows.
std::vector<QStringList> dataOnlyRows()
{
    std::vector<QStringList> rows;
    for (const QStringList& row : expectedRows()) {
        // The first header arrives when only the title is in the list, so the size is 1 and it is
        // kept. On later pages the list is longer and the header is dropped.
        if (row == sample::headerTexts() && rows.size() > 1)
            continue;
        // Cutting the last character off "Страница 1" leaves the prefix common to the footers of
        // all pages.
        if (row.front().startsWith(sample::footerText(1).chopped(1)))
            continue;
        rows.push_back(row);
    }
    return rows;
}

QStringList padded(QStringList row, qsizetype columns)
{
    while (row.size() < columns)
        row << QString();
    return row;
}

// toString gives an empty string for a JSON number, so the readers have to deliver the cells as
// strings. Short rows are padded because the expected rows always have all their columns.
std::vector<QStringList> jsonRows(const QJsonArray& rows, qsizetype columns)
{
    std::vector<QStringList> result;
    for (const QJsonValue& row : rows) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray())
            cells << cell.toString();
        result.push_back(padded(cells, columns));
    }
    return result;
}

QString formatKey(ExportFormat format)
{
    return report::exportFormatInfo(format).key;
}

} // namespace

// Each test function exports into a fresh folder from init, which lets the failure tests compare
// the complete folder listing. The formats are read back by Qt's XML and image readers, by Python
// or by command-line tools, depending on what the format needs.
class TestExporter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void formatList();
    void formatFromKey_data();
    void formatFromKey();
    void pagePath_data();
    void pagePath();

    void csvQuoting_data();
    void csvQuoting();
    void csvReadByPython_data();
    void csvReadByPython();
    void plainTextColumnsLineUp();
    void htmlParsesAndEscapes();
    void xmlParsesAndEscapes();
    void rtfPagesWithUnicodeEscapes();
    void spreadsheets_data();
    void spreadsheets();
    void odtTextsInTables();
    void officePackagesPassUnzipTest_data();
    void officePackagesPassUnzipTest();
    void xlsxCutsTextAtCellLimit();
    void controlCharactersKeepXmlValid_data();
    void controlCharactersKeepXmlValid();
    void pdfHoldsTextAndPageSizes();
    void pictures_data();
    void pictures();

    void unwritablePath_data();
    void unwritablePath();
    void failedPageLeavesNoPicture();
    void emptyReport_data();
    void emptyReport();
    void progressPerPage_data();
    void progressPerPage();
    void cancelFromProgress_data();
    void cancelFromProgress();
    void outputInPieces_data();
    void outputInPieces();

private:
    QString exportSample(ExportFormat format, const QString& name);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestExporter::init()
{
    // Qt Test calls init before each table row as well. Replacing the pointer deletes the folder
    // of the run before, together with its files.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Exports with default options and lets an AppError pass to the caller, which pictures relies on
// when a writer is missing.
QString TestExporter::exportSample(ExportFormat format, const QString& name)
{
    const QString path = m_dir->filePath(name);
    report::exportReport(sample::makeReport(sampleRows, rowsPerPage), format, path);
    return path;
}

void TestExporter::formatList()
{
    QSet<QString> keys;
    QSet<int> formats;
    // Sets swallow duplicates, so 14 distinct formats and the exact key set together show that no
    // format or key is listed twice in place of another. For pdf the title has to contain
    // "(*.pdf)".
    for (const auto& info : report::exportFormats()) {
        keys.insert(info.key);
        formats.insert(static_cast<int>(info.format));
        QVERIFY2(info.title.contains(QStringLiteral("(*.") + info.extension + QLatin1Char(')')),
                 qPrintable(info.title));
        QCOMPARE(report::exportFormatFromKey(info.key), info.format);
    }
    QCOMPARE(keys, QSet<QString>({"pdf", "html", "xlsx", "ods", "odt", "rtf", "csv", "txt", "xml",
                                  "png", "jpeg", "bmp", "tiff", "gif"}));
    QCOMPARE(formats.size(), 14);
}

void TestExporter::formatFromKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("format"); // -1: unknown

    QTest::newRow("upper case") << "PDF" << int(ExportFormat::Pdf);
    // jpg, tif and htm are not among the keys of formatList; they are other spellings that must
    // lead to jpeg, tiff and html. A leading dot is ignored, as is upper case in the row above.
    QTest::newRow("extension with dot") << ".jpg" << int(ExportFormat::Jpeg);
    QTest::newRow("short tiff") << "tif" << int(ExportFormat::Tiff);
    QTest::newRow("htm") << "htm" << int(ExportFormat::Html);
    QTest::newRow("unknown") << "docx" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestExporter::formatFromKey()
{
    QFETCH(QString, key);
    QFETCH(int, format);
    const auto found = report::exportFormatFromKey(key);
    // Whether a format was found is compared first, so the value is read only when there is one.
    QCOMPARE(found.has_value(), format >= 0);
    if (found)
        QCOMPARE(int(*found), format);
}

void TestExporter::pagePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("expected");

    // The first page takes the path as given; later pages get an underscore and their number
    // before the extension.
    QTest::newRow("first page") << "/tmp/out/report.png" << 1 << "/tmp/out/report.png";
    QTest::newRow("second page") << "/tmp/out/report.png" << 2 << "/tmp/out/report_2.png";
    // The last dot of the path is in a folder name here. Cutting there would send the page to
    // another folder, so only a dot in the file name counts.
    QTest::newRow("dot in folder") << "/tmp/v1.2/report" << 3 << "/tmp/v1.2/report_3";
    QTest::newRow("two dots") << "report.final.gif" << 12 << "report.final_12.gif";
    // A leading dot marks a hidden file and starts no extension, so the number goes to the end.
    QTest::newRow("hidden name") << "/tmp/.report" << 2 << "/tmp/.report_2";
}

void TestExporter::pagePath()
{
    QFETCH(QString, path);
    QFETCH(int, page);
    QFETCH(QString, expected);
    QCOMPARE(report::exportPagePath(path, page), expected);
}

void TestExporter::csvQuoting_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("written");

    QTest::newRow("plain") << "plain"
                           << "plain";
    QTest::newRow("apostrophe") << "O'Brien"
                                << "O'Brien";
    QTest::newRow("semicolon") << "a;b"
                               << "\"a;b\"";
    // A field that holds a quote is put in quotes and each inner quote is doubled. The next row
    // shows the smallest case: a single quote becomes four.
    QTest::newRow("quote") << "say \"hi\""
                           << "\"say \"\"hi\"\"\"";
    QTest::newRow("only a quote") << "\""
                                  << "\"\"\"\"";
    QTest::newRow("line break") << "one\ntwo"
                                << "\"one\ntwo\"";
    // The break inside a field is written as a bare \n, while the row itself ends in \r\n.
    QTest::newRow("carriage return") << "one\r\ntwo"
                                     << "\"one\ntwo\"";
    QTest::newRow("comma is no separator") << "1,5"
                                           << "1,5";
    QTest::newRow("spaces kept") << " x "
                                 << " x ";
    QTest::newRow("cyrillic") << "Ёлка «ель»"
                              << "Ёлка «ель»";
}

void TestExporter::csvQuoting()
{
    QFETCH(QString, field);
    QFETCH(QString, written);

    // Two texts at the same height and with the same band instance make one row of two cells. For
    // the field a;b the file holds the byte-order mark, then x;"a;b" and \r\n.
    PreparedReport r;
    r.pages.resize(1);
    r.pages[0].items.push_back(
        sample::textItem(QRectF(10, 10, 30, 6), "x", report::BandKind::MasterData, 0));
    r.pages[0].items.push_back(
        sample::textItem(QRectF(40, 10, 30, 6), field, report::BandKind::MasterData, 0));
    const QString path = m_dir->filePath("quoting.csv");
    report::exportReport(r, ExportFormat::Csv, path);
    // After the byte-order mark.
    QCOMPARE(readAll(path),
             (QStringLiteral("\ufeffx;") + written + QStringLiteral("\r\n")).toUtf8());
}

void TestExporter::csvReadByPython_data()
{
    QTest::addColumn<bool>("dataOnly");
    QTest::newRow("data only") << true;
    QTest::newRow("every page") << false;
}

void TestExporter::csvReadByPython()
{
    QFETCH(bool, dataOnly);
    REQUIRE_TOOL("python3");
    const QString path = m_dir->filePath("report.csv");
    report::ExportOptions options;
    options.dataOnly = dataOnly;
    report::exportReport(sample::makeReport(sampleRows, rowsPerPage), ExportFormat::Csv, path,
                         options);
    // newline='' leaves line breaks inside quoted fields to the csv module, and utf-8-sig drops
    // the byte-order mark, which would otherwise stick to the title in the first cell.
    const auto r = externaltools::run(
        "python3",
        {"-c",
         "import csv, json, sys\n"
         "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
         "    print(json.dumps(list(csv.reader(f, delimiter=';')), ensure_ascii=False))\n",
         path});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const auto rows = jsonRows(QJsonDocument::fromJson(r.out).array(), sample::columnCount);
    // With every page the sample gives 6 + 5 + 3 = 14 rows, counting each page's header and
    // footer. Data only gives the title, one header and 7 data rows, 9 in all.
    QCOMPARE(rows, dataOnly ? dataOnlyRows() : expectedRows());
}

void TestExporter::plainTextColumnsLineUp()
{
    const QString path = exportSample(ExportFormat::Txt, "report.txt");
    const QString text = QString::fromUtf8(readAll(path));
    // The form feed stands between pages and not after the last one, so three parts mean two form
    // feeds.
    const QStringList pages = text.split(QLatin1Char('\f'));
    QCOMPARE(pages.size(), 3);

    const QStringList lines = pages[1].split(QLatin1Char('\n'));
    // Page 2: header, rows 4..6 (row 4 takes two lines), footer.
    const auto lineWith = [&](const QString& needle) {
        // Returns an empty line when nothing matches. Searching that gives -1, which cannot equal
        // a column found in the header.
        for (const QString& line : lines) {
            if (line.contains(needle))
                return line;
        }
        return QString();
    };
    const QString header = lineWith("Госномер");
    QVERIFY(!header.isEmpty());
    // Index 3 is the fourth data row, the first on the second page. Its number 1004 is one
    // character shorter than the header "Номер", so right alignment moves it away from the start
    // of the line.
    const QStringList row4 = sample::dataTexts(3);
    const QString data = lineWith(row4[2]);
    QCOMPARE(data.indexOf(row4[2]), header.indexOf("Госномер"));
    QCOMPARE(data.indexOf(QStringLiteral("первая строка")), header.indexOf("Примечание"));
    // The second line of the two-line note stays in its column.
    const QString continuation = lineWith(QStringLiteral("вторая строка"));
    QCOMPARE(continuation.indexOf(QStringLiteral("вторая строка")), header.indexOf("Примечание"));
    // Nothing but the rest of the note may stand on this line; the other columns are blank there.
    QVERIFY(continuation.trimmed().startsWith(QStringLiteral("вторая")));
    // The right-aligned number column ends where its header's column ends.
    QVERIFY(data.indexOf(row4[0]) > 0);
    // Padding serves only to reach the next column, so none may remain after the last text of a
    // line.
    for (const QString& line : lines)
        QVERIFY2(!line.endsWith(QLatin1Char(' ')), qPrintable(line));
    QVERIFY(pages[2].contains(sample::footerText(3)));
}

void TestExporter::htmlParsesAndEscapes()
{
    const QString path = exportSample(ExportFormat::Html, "report.html");
    const QByteArray bytes = readAll(path);
    QVERIFY(bytes.contains("charset=\"utf-8\""));
    QVERIFY(bytes.contains("&amp; &lt;ель&gt;"));

    // The page is written as well-formed XML, so an XML reader can take it apart and finds
    // unescaped markup or unclosed tags as errors.
    QXmlStreamReader xml(bytes);
    std::vector<std::vector<QStringList>> tables;
    QStringList row;
    QString cell;
    // Remembers the slot in which the open cell began. A cell with a colspan adds several slots at
    // its start tag, so the last slot of the row is not always the right one.
    qsizetype cellIndex = 0;
    bool inCell = false;
    // atEnd also becomes true on a parse error, so only the hasError check after the loop tells a
    // complete document from a broken one.
    while (!xml.atEnd()) {
        xml.readNext();
        const auto name = xml.name();
        if (xml.isStartElement()) {
            if (name == u"table")
                tables.emplace_back();
            else if (name == u"tr")
                row.clear();
            else if (name == u"td" || name == u"th") {
                inCell = true;
                cell.clear();
                cellIndex = row.size();
                // A spanning cell fills its first slot; the others stay empty.
                const int span = std::max(1, xml.attributes().value("colspan").toInt());
                // Without a colspan the attribute converts to 0 and the maximum makes it 1. A
                // title over four columns adds four empty slots, and its text later goes to the
                // first.
                for (int s = 0; s < span; ++s)
                    row << QString();
            } else if (name == u"br" && inCell) {
                cell += QLatin1Char('\n');
            }
        } else if (xml.isCharacters() && inCell) {
            cell += xml.text();
        } else if (xml.isEndElement()) {
            if (name == u"td" || name == u"th") {
                inCell = false;
                // The text is stored at the end tag because it can arrive in several parts, such
                // as the two halves of a note around a br.
                row[cellIndex] = cell;
            } else if (name == u"tr") {
                tables.back().push_back(row);
            }
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // One table for all pages.
    QCOMPARE(tables.size(), std::size_t(1));
    // The table holds the rows of all pages, so the repeated headers and the page footers have to
    // be there as well.
    QCOMPARE(tables.front(), expectedRows());
}

void TestExporter::xmlParsesAndEscapes()
{
    const QString path = exportSample(ExportFormat::Xml, "report.xml");
    const QString ss = QStringLiteral("urn:schemas-microsoft-com:office:spreadsheet");
    QXmlStreamReader xml(readAll(path));
    std::vector<QStringList> rows;
    QStringList numbers;
    int column = 0;
    int columns = 0;
    int workbooks = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.namespaceUri() != ss)
            continue; // the sheet's options
        // The attributes carry the spreadsheet namespace too, so a lookup by the bare name would
        // not find them. The lambda reads whichever element the reader stands on at the time of
        // the call.
        const auto attribute = [&](const char* name) {
            return xml.attributes().value(ss, QLatin1String(name));
        };
        if (xml.name() == u"Workbook") {
            workbooks += 1;
        } else if (xml.name() == u"Table") {
            // The column count comes with the Table start tag, before any Row, so each row can be
            // created at full width.
            columns = attribute("ExpandedColumnCount").toInt();
        } else if (xml.name() == u"Row") {
            rows.push_back(padded({}, columns));
            column = 0;
        } else if (xml.name() == u"Cell") {
            // Index is counted from 1 and is present when cells were skipped; without it the cell
            // follows the one before.
            if (!attribute("Index").isEmpty())
                column = attribute("Index").toInt() - 1;
            QVERIFY(column >= 0 && column < columns);
            const int across = attribute("MergeAcross").toInt();
            // Moves the reader from the Cell to its Data child, so MergeAcross has to be read
            // before this and Type after it.
            QVERIFY(xml.readNextStartElement() && xml.name() == u"Data");
            const QString type = attribute("Type").toString();
            // Reading the text moves on to the end tag, after which the attributes are gone. That
            // is why the type is fetched first.
            const QString text = xml.readElementText();
            rows.back()[column] = text;
            if (type == QLatin1String("Number"))
                numbers << text;
            else
                QCOMPARE(type, QStringLiteral("String"));
            // MergeAcross counts the extra columns. A title merged over four columns has 3, so the
            // next free column is 0 + 1 + 3 = 4.
            column += 1 + across;
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(workbooks, 1);
    QCOMPARE(columns, sample::columnCount);
    // This export drops the repeated headers and the page footers although no option was set.
    QCOMPARE(rows, dataOnlyRows());
    QStringList expectedNumbers;
    for (int i = 0; i < sampleRows; ++i)
        expectedNumbers << sample::dataTexts(i)[0];
    // Only the first column may be typed as a number. A plate number or a note among the numbers
    // would make the list longer.
    QCOMPARE(numbers, expectedNumbers);
}

void TestExporter::rtfPagesWithUnicodeEscapes()
{
    const QString path = exportSample(ExportFormat::Rtf, "report.rtf");
    const QByteArray rtf = readAll(path);
    QVERIFY(rtf.startsWith("{\\rtf1"));
    for (const char c : rtf)
        QVERIFY2(static_cast<unsigned char>(c) < 0x80, "RTF must be 7-bit");
    int depth = 0;
    // Counts the braces that open and close groups. Skipping the character after a backslash keeps
    // escaped braces in a text out of the count, and the depth may neither go below zero nor end
    // above it.
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        if (rtf[i] == '\\')
            ++i; // escaped brace or a control word's first letter
        else if (rtf[i] == '{')
            ++depth;
        else if (rtf[i] == '}')
            QVERIFY(--depth >= 0);
    }
    QCOMPARE(depth, 0);
    // A flowing table: the column header once, as the row repeated on every page, then a row
    // per data row; the page footer's number is a field, and nothing is placed as a shape.
    QCOMPARE(rtf.count("\\trowd"), sampleRows + 1);
    QCOMPARE(rtf.count("\\trhdr"), 1);
    // "1001" is the first data row's number, so the repeating header row has to be defined before
    // the data.
    QVERIFY(rtf.indexOf("\\trhdr") < rtf.indexOf(sample::dataTexts(0)[0].toLatin1()));
    QVERIFY(rtf.contains("{\\footer"));
    QVERIFY(rtf.contains("{\\field{\\*\\fldinst PAGE}"));
    QVERIFY(!rtf.contains("\\shp"));
    QVERIFY(!rtf.contains("\\page "));
    // "О" is U+041E = 1054, "Ё" U+0401 = 1025.
    QVERIFY(rtf.contains("\\u1054?\\u1058?\\u1063?\\u1045?\\u1058?"));
    // The question mark after each escape is the character shown by a reader that does not know
    // Unicode escapes.
    QVERIFY(rtf.contains("\\u1025?"));
    // The characters that need care in CSV or XML have no special meaning in RTF and stay as they
    // are.
    QVERIFY(rtf.contains("O'Brien"));
    QVERIFY(rtf.contains("a;b"));
    QVERIFY(rtf.contains("say \"hi\""));
    // The line break inside a note becomes a line break within its cell, not a new paragraph or
    // row.
    QVERIFY(rtf.contains("\\line "));
}

void TestExporter::spreadsheets_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::newRow("xlsx") << ExportFormat::Xlsx;
    QTest::newRow("ods") << ExportFormat::Ods;
}

void TestExporter::spreadsheets()
{
    QFETCH(ExportFormat, format);
    REQUIRE_TOOL("python3");
    const QString key = formatKey(format);
    // The key serves both as the file's extension and as the kind that tells readexport.py how to
    // read it.
    const QString path = exportSample(format, "report." + key);
    QString error;
    const QJsonObject read = externaltools::readExport(key, path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    QCOMPARE(jsonRows(read["rows"].toArray(), sample::columnCount), dataOnlyRows());
    QStringList numeric;
    for (const QJsonValue& v : read["numeric"].toArray())
        numeric << v.toString();
    QStringList numbers;
    for (int i = 0; i < sampleRows; ++i)
        numbers << sample::dataTexts(i)[0];
    // The reader lists the cells stored as numbers. They have to be the numbers of the seven data
    // rows, in order, and nothing else.
    QCOMPARE(numeric, numbers);
    // The title spans the four columns A to D. Merges are checked for xlsx only.
    if (format == ExportFormat::Xlsx)
        QVERIFY(read["merges"].toArray().contains(QJsonValue("A1:D1")));
}

void TestExporter::odtTextsInTables()
{
    REQUIRE_TOOL("python3");
    const QString path = exportSample(ExportFormat::Odt, "report.odt");
    QString error;
    const QJsonObject read = externaltools::readExport("odt", path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // The title as a paragraph, then one table: the column header once (the word processor
    // repeats it on every page) and every data row, each text in its column.
    QVERIFY(read["frames"].toArray().isEmpty());
    const QJsonArray blocks = read["blocks"].toArray();
    QCOMPARE(blocks.size(), 2);
    QCOMPARE(blocks[0]["type"].toString(), QStringLiteral("p"));
    QCOMPARE(blocks[0]["text"].toString(), sample::title());
    QCOMPARE(blocks[1]["type"].toString(), QStringLiteral("table"));
    // The header and seven data rows, eight in all. The title is a paragraph of its own and so is
    // not expected in the table.
    std::vector<QStringList> expected{sample::headerTexts()};
    for (int row = 0; row < sampleRows; ++row)
        expected.push_back(sample::dataTexts(row));
    QCOMPARE(jsonRows(blocks[1]["rows"].toArray(), sample::columnCount), expected);

    // The page footer is the document's own, its number a field.
    REQUIRE_TOOL("unzip");
    // -p prints the one part to standard output without unpacking the file to disk.
    const auto styles = externaltools::run("unzip", {"-p", path, "styles.xml"});
    QCOMPARE(styles.exitCode, 0);
    const QString xml = QString::fromUtf8(styles.out);
    // The 1 is the text stored inside the page number field. The dot matches no line break, so the
    // footer's start tag and the field have to stand on the same line.
    QVERIFY2(xml.contains(QRegularExpression(
                 "<style:footer>.*Страница <text:page-number[^>]*>1</text:page-number>")),
             qPrintable(xml));
}

void TestExporter::officePackagesPassUnzipTest_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::newRow("xlsx") << ExportFormat::Xlsx;
    QTest::newRow("ods") << ExportFormat::Ods;
    QTest::newRow("odt") << ExportFormat::Odt;
}

// Info-ZIP's own check of the container, beside Python's reading of the parts.
void TestExporter::officePackagesPassUnzipTest()
{
    QFETCH(ExportFormat, format);
    REQUIRE_TOOL("unzip");
    const QString path = exportSample(format, "report." + formatKey(format));
    // -t reads each part and compares its checksum, -q keeps the output short. Any damage gives an
    // exit code other than 0.
    const auto r = externaltools::run("unzip", {"-tq", path});
    QVERIFY2(r.exitCode == 0, r.out.constData());
}

void TestExporter::xlsxCutsTextAtCellLimit()
{
    REQUIRE_TOOL("python3");
    PreparedReport r;
    r.pages.resize(1);
    // Excel holds at most 32767 characters in a cell and refuses a file with more.
    const QString text = QString(40000, QChar(u'ж'));
    r.pages[0].items.push_back(
        sample::textItem(QRectF(10, 10, 50, 6), text, report::BandKind::MasterData, 0));
    const QString path = m_dir->filePath("long.xlsx");
    report::exportReport(r, ExportFormat::Xlsx, path);
    QString error;
    const QJsonObject read = externaltools::readExport("xlsx", path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The export has to succeed and cut the text, not refuse it. The letter takes one UTF-16 unit,
    // so the limit falls exactly at left(32767).
    QCOMPARE(read["rows"][0][0].toString(), text.left(32767));
}

void TestExporter::controlCharactersKeepXmlValid_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::newRow("xml") << ExportFormat::Xml;
    QTest::newRow("html") << ExportFormat::Html;
    QTest::newRow("xlsx") << ExportFormat::Xlsx;
    QTest::newRow("ods") << ExportFormat::Ods;
    QTest::newRow("odt") << ExportFormat::Odt;
}

void TestExporter::controlCharactersKeepXmlValid()
{
    QFETCH(ExportFormat, format);
    PreparedReport r;
    r.pages.resize(1);
    // Characters XML 1.0 cannot hold, even as references, and a lone surrogate.
    const QString text = QStringLiteral("a") + QChar(0x01) + QChar(0x0c) + QStringLiteral("b") +
                         QChar(0xd800) + QStringLiteral("c");
    r.pages[0].items.push_back(
        sample::textItem(QRectF(10, 10, 50, 6), text, report::BandKind::MasterData, 0));
    const QString key = formatKey(format);
    const QString path = m_dir->filePath("control." + key);
    report::exportReport(r, format, path);

    // These two formats are plain XML text and can be read in the test itself. The other three are
    // zip packages and go through Python.
    if (format == ExportFormat::Xml || format == ExportFormat::Html) {
        QXmlStreamReader xml(readAll(path));
        QString all;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isCharacters())
                all += xml.text();
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        // Finding the letters side by side shows that the forbidden characters were dropped.
        // Replacing them with a blank or a question mark would have split "abc".
        QVERIFY(all.contains("abc"));
        return;
    }
    REQUIRE_TOOL("python3");
    QString error;
    const QJsonObject read = externaltools::readExport(key, path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Sheets and text documents keep their texts under different names in the result, so the whole
    // JSON is searched.
    QVERIFY(QJsonDocument(read).toJson().contains("abc"));
}

void TestExporter::pdfHoldsTextAndPageSizes()
{
    REQUIRE_TOOL("pdftotext");
    PreparedReport r = sample::makeReport(sampleRows, rowsPerPage);
    // Swapping the sizes of the middle page shows that each page gets its own size in the file and
    // not that of the first page.
    std::swap(r.pages[1].widthMm, r.pages[1].heightMm); // a landscape page
    const QString path = m_dir->filePath("report.pdf");
    report::exportReport(r, ExportFormat::Pdf, path);

    const auto text = externaltools::run("pdftotext", {"-enc", "UTF-8", path, "-"});
    QVERIFY2(text.exitCode == 0, text.err.constData());
    const QString s = QString::fromUtf8(text.out);
    // pdftotext ends each page with a form feed, the last one included, so three pages give three.
    QCOMPARE(s.count(QLatin1Char('\f')), 3);
    // One text of each kind: title, header, data from the first and last rows, the notes with
    // special characters, and the footer of the last page.
    for (const QString& needle :
         {sample::title(), sample::headerTexts()[3], sample::dataTexts(0)[1],
          sample::dataTexts(6)[2], QStringLiteral("O'Brien"), QStringLiteral("a;b"),
          QStringLiteral("say \"hi\""), QStringLiteral("Ёлка & <ель>"), sample::footerText(3)})
        QVERIFY2(s.contains(needle), qPrintable(needle));

    REQUIRE_TOOL("pdfinfo");
    // Giving a page range makes pdfinfo print a size for each page in it instead of one for the
    // document.
    const auto info = externaltools::run("pdfinfo", {"-f", "1", "-l", "3", path});
    const QString i = QString::fromUtf8(info.out);
    // A4 is 595.28 x 841.89 points; pdfinfo may round.
    QVERIFY2(i.contains(QRegularExpression("Page +1 size: +595(\\.\\d+)? x 84[12]")),
             qPrintable(i));
    QVERIFY2(i.contains(QRegularExpression("Page +2 size: +84[12](\\.\\d+)? x 595")),
             qPrintable(i));
}

void TestExporter::pictures_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<QByteArray>("readerFormat");
    // The name is the one Qt's readers use. In upper case it is also the name that identify
    // prints.
    QTest::newRow("png") << ExportFormat::Png << QByteArray("png");
    QTest::newRow("jpeg") << ExportFormat::Jpeg << QByteArray("jpeg");
    QTest::newRow("bmp") << ExportFormat::Bmp << QByteArray("bmp");
    QTest::newRow("gif") << ExportFormat::Gif << QByteArray("gif");
}

void TestExporter::pictures()
{
    QFETCH(ExportFormat, format);
    QFETCH(QByteArray, readerFormat);
    const QString path = m_dir->filePath("page." + report::exportFormatInfo(format).extension);

    // Qt may be built without a writer for a format. The export then has to throw and leave no
    // file behind, which is checked before the missing writer is reported. GIF is left out of this
    // branch, so its export has to succeed whether or not Qt lists a writer for it.
    if (format != ExportFormat::Gif &&
        !QImageWriter::supportedImageFormats().contains(readerFormat)) {
        QVERIFY_THROWS_EXCEPTION(AppError, exportSample(format, QFileInfo(path).fileName()));
        QVERIFY(!QFile::exists(path));
        REQUIRE_AVAILABLE(false, "a Qt image writer for " + QString::fromLatin1(readerFormat));
    }
    REQUIRE_AVAILABLE(QImageReader::supportedImageFormats().contains(readerFormat),
                      "a Qt image reader for " + QString::fromLatin1(readerFormat));
    REQUIRE_TOOL("identify");

    exportSample(format, QFileInfo(path).fileName());
    // The sample has three pages, so a fourth file would be one too many.
    QVERIFY(!QFile::exists(report::exportPagePath(path, 4)));
    for (int page = 1; page <= 3; ++page) {
        const QString pagePath = report::exportPagePath(path, page);
        // The size expected below comes from 210 / 25.4 * 150 = 1240.2 and 297 / 25.4 * 150 =
        // 1753.9 pixels, both rounded up.
        QImageReader reader(pagePath);
        QVERIFY2(reader.canRead(), qPrintable(pagePath));
        QCOMPARE(reader.format(), readerFormat);
        // A4 at 150 dpi.
        QCOMPARE(reader.size(), QSize(1241, 1754));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        // The title band of page 1 holds dark text pixels; the corner stays white.
        QCOMPARE(qGray(image.pixel(2, 2)) > 200, true);
        if (page == 1) {
            // At 150 dpi a millimetre is about 5.9 pixels. The title box from 10 to 170 mm across
            // and 10 to 22 mm down covers roughly x 59 to 1004 and y 59 to 130, and the scan stays
            // within it. Each comparison adds 0 or 1.
            int dark = 0;
            for (int y = 60; y < 130; ++y)
                for (int x = 60; x < 1000; ++x)
                    dark += qGray(image.pixel(x, y)) < 100;
            QVERIFY2(dark > 100, "no title text painted");
        }
        // Prints the format, width and height, for example "PNG 1241 1754", as a second opinion
        // beside Qt's reader.
        const auto r = externaltools::run("identify", {"-format", "%m %w %h", pagePath});
        // ImageMagick names versions of a format too, such as "BMP3".
        const QString described = QString::fromLatin1(r.out).trimmed();
        QVERIFY2(described.startsWith(QString::fromLatin1(readerFormat.toUpper())) &&
                     described.endsWith(" 1241 1754"),
                 qPrintable(described));
    }
}

void TestExporter::unwritablePath_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<bool>("targetIsFolder");
    // Takes the formats from the exporter's own list, so a format added there is tested here
    // without a new row.
    for (const auto& info : report::exportFormats()) {
        QTest::addRow("%s, missing folder", qPrintable(info.key)) << info.format << false;
        QTest::addRow("%s, target is a folder", qPrintable(info.key)) << info.format << true;
    }
}

void TestExporter::unwritablePath()
{
    QFETCH(ExportFormat, format);
    QFETCH(bool, targetIsFolder);
    const QString ext = report::exportFormatInfo(format).extension;
    // Either the path is taken by a folder of the same name, or its parent folder does not exist.
    // The file cannot be put in place in either case.
    const QString path = targetIsFolder ? m_dir->filePath("target." + ext)
                                        : m_dir->filePath("missing/report." + ext);
    if (targetIsFolder)
        QVERIFY(QDir(m_dir->path()).mkdir("target." + ext));

    try {
        report::exportReport(sample::makeReport(2), format, path);
        QFAIL("no error");
    } catch (const AppError& e) {
        // The message has to name the full path, so that the user can tell which file failed.
        QVERIFY2(e.message().contains(path), qPrintable(e.message()));
    }
    // A folder in the way must still be a folder afterwards, and a missing parent must not have
    // been created. The listing below also shows any partly written file left beside the target.
    QCOMPARE(QFileInfo(path).isDir(), targetIsFolder);
    const QStringList left = QDir(m_dir->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    QCOMPARE(left, targetIsFolder ? QStringList{"target." + ext} : QStringList{});
}

void TestExporter::failedPageLeavesNoPicture()
{
    const QString path = m_dir->filePath("page.png");
    {
        // An older export stands where the first page will go, to show that it outlives a failure
        // on a later page.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    // Page 3's file cannot be written: a folder stands in its place.
    QVERIFY(QDir(m_dir->path()).mkdir("page_3.png"));
    QVERIFY_THROWS_EXCEPTION(
        AppError,
        report::exportReport(sample::makeReport(sampleRows, rowsPerPage), ExportFormat::Png, path));
    // Pages 1 and 2 could be written, yet neither may show: page.png keeps its old content and
    // there is no page_2.png. The pages have to appear all together or not at all.
    QCOMPARE(readAll(path), QByteArray("old"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList({"page.png", "page_3.png"}));
}

void TestExporter::emptyReport_data()
{
    QTest::addColumn<ExportFormat>("format");
    for (const auto& info : report::exportFormats())
        QTest::newRow(qPrintable(info.key)) << info.format;
}

void TestExporter::emptyReport()
{
    QFETCH(ExportFormat, format);
    const QString path = m_dir->filePath("empty." + report::exportFormatInfo(format).extension);
    // A report without pages is no error. Each format has to write exactly the one file, pictures
    // included.
    report::exportReport(PreparedReport{}, format, path);
    QVERIFY(QFile::exists(path));
    QVERIFY(!QFile::exists(report::exportPagePath(path, 2)));
    // An empty package could exist and still be unreadable, so the zip formats are also opened by
    // the reader.
    if (format == ExportFormat::Xlsx || format == ExportFormat::Ods ||
        format == ExportFormat::Odt) {
        REQUIRE_TOOL("python3");
        QString error;
        externaltools::readExport(formatKey(format), path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
}

void TestExporter::progressPerPage_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::newRow("csv") << ExportFormat::Csv;
    QTest::newRow("xlsx") << ExportFormat::Xlsx;
    QTest::newRow("pdf") << ExportFormat::Pdf;
    QTest::newRow("gif") << ExportFormat::Gif;
}

void TestExporter::progressPerPage()
{
    QFETCH(ExportFormat, format);
    std::vector<std::pair<int, int>> calls;
    report::exportReport(sample::makeReport(sampleRows, rowsPerPage), format,
                         m_dir->filePath("progress." + report::exportFormatInfo(format).extension),
                         [&](int done, int total) { calls.emplace_back(done, total); });
    // One call per page, counted from 1, with the total known from the first call on. The last
    // call has both numbers equal.
    const std::vector<std::pair<int, int>> expected = {{1, 3}, {2, 3}, {3, 3}};
    QCOMPARE(calls, expected);
}

void TestExporter::cancelFromProgress_data()
{
    // Takes over the same column and formats, so each format whose progress is tested can also be
    // stopped.
    progressPerPage_data();
}

void TestExporter::cancelFromProgress()
{
    QFETCH(ExportFormat, format);
    const QString path = m_dir->filePath("cancel." + report::exportFormatInfo(format).extension);
    try {
        report::exportReport(sample::makeReport(sampleRows, rowsPerPage), format, path,
                             [](int done, int) {
                                 // Throwing from the callback is how an export is stopped. Doing
                                 // so at the second of three pages catches it with work already
                                 // done and work still to come.
                                 if (done == 2)
                                     throw AppError("cancelled");
                             });
        QFAIL("not stopped");
    } catch (const AppError& e) {
        // The exception has to reach the caller with its message unchanged, not wrapped in an
        // error about the file.
        QCOMPARE(e.message(), QStringLiteral("cancelled"));
    }
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// Output written a piece at a time replaces the old file only once every piece is on disk:
// a disk that fills up half-way, or a producer that gives up, leaves the old file whole and
// no temporary file beside it.
void TestExporter::outputInPieces_data()
{
    QTest::addColumn<int>("pieces");
    QTest::addColumn<bool>("producerGivesUp");
    QTest::addColumn<QString>("error"); // empty: the pieces are the new file
    // The disk holds 2 MiB and a piece is 256 KiB. Three pieces take 768 KiB and fit; the twelve
    // of the next row would take 3 MiB and run out of space on the way.
    QTest::newRow("fits") << 3 << false << QString();
    QTest::newRow("disk fills half-way") << 12 << false << QStringLiteral("на диске нет места");
    QTest::newRow("producer gives up") << 3 << true << QStringLiteral("given up");
}

void TestExporter::outputInPieces()
{
    QFETCH(int, pieces);
    QFETCH(bool, producerGivesUp);
    QFETCH(QString, error);
    // A small file system of its own makes the disk really fill up without touching the machine's
    // other disks.
    TmpfsMount disk(QByteArrayLiteral("2m"));
    REQUIRE_TMPFS(disk);
    const QString out = disk.filePath(QStringLiteral("rows.csv"));
    const QByteArray old("yesterday\n");
    {
        QFile file(out);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(old), old.size());
    }
    const QByteArray piece(256 * 1024, 'x');
    QString caught;
    try {
        report::writeOutputFileInPieces(out, [&](const report::OutputSink& sink) {
            for (int i = 0; i < pieces; ++i) {
                // Stops at the third piece, after two have gone to the sink, so there is
                // unfinished output to clear away.
                if (producerGivesUp && i == 2)
                    throw AppError(QStringLiteral("given up"));
                sink(piece);
            }
        });
    } catch (const AppError& failure) {
        caught = failure.message();
    }
    // Any string contains the empty string, so the case without an error is tested on its own:
    // nothing may have been caught.
    QVERIFY2(error.isEmpty() ? caught.isEmpty() : caught.contains(error), qPrintable(caught));
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Either all pieces are there in full or the old content is untouched; a mixture or a
    // shortened file fails.
    QCOMPARE(file.readAll(), error.isEmpty() ? piece.repeated(pieces) : old);
    // Hidden entries are listed too, so a temporary file whose name begins with a dot would be
    // seen.
    QCOMPARE(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("rows.csv")});
}

// The PDF and picture exports paint text, which needs a GUI application object and not just a core
// one.
QTEST_MAIN(TestExporter)
#include "tst_exporter.moc"
