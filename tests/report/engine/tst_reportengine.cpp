// The report engine from template file to painted page: reading and writing templates,
// expressions, pagination, groups, charts and cross-tabs. Longer than our usual file
// because the cases share the template and data fixtures below; each group is one table.

#include "expression.h"
#include "pagepainter.h"
#include "reportengine.h"
#include "templatefile.h"

#include <QBuffer>
#include <QDate>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <set>

using namespace report;

namespace {

// Wraps the text in an object whose payload is fixed as TextData at construction, so
// as<TextData>() can be used at once to fill it in. The default box of 60 x 5 mm suits tests that
// look at the text and not at its place.
ReportObject textObject(const QString& text, QRectF rect = QRectF(0, 0, 60, 5))
{
    ReportObject object(TextData{});
    object.rectMm = rect;
    object.as<TextData>().text = text;
    return object;
}

// The objects are taken by value and moved in, so a caller can pass a braced list or give up its
// own vector. The name stays empty unless a test has to refer to the band in an expression.
Band band(BandKind kind, double height, std::vector<ReportObject> objects = {},
          const QString& name = {})
{
    Band b;
    b.kind = kind;
    b.heightMm = height;
    b.name = name;
    b.objects = std::move(objects);
    return b;
}

// The three names used here belong together: "MasterData1" is what the expressions count with
// COUNT(MasterData1), and "DBDataset" must equal the userName set in makeDataSet() as well as the
// prefix of the field references. Renaming one alone cuts the rows off from the band or from the
// texts.
Band dataBand(double height, std::vector<ReportObject> objects)
{
    Band b = band(BandKind::MasterData, height, std::move(objects), QStringLiteral("MasterData1"));
    b.dataSet = QStringLiteral("DBDataset");
    return b;
}

// The condition is an expression whose value decides where a new group starts. Tests pass it both
// bare and in square brackets, and both forms have to work.
Band groupHeader(const QString& condition, std::vector<ReportObject> objects, double height = 6)
{
    Band b =
        band(BandKind::GroupHeader, height, std::move(objects), QStringLiteral("GroupHeader1"));
    b.condition = condition;
    return b;
}

// Values in a row are matched to the columns by position, so every row must follow the order of
// the column list. Tests hand the address of the result to addDataSet(), so it has to be a named
// local that lives through prepareReport().
DataSet makeDataSet(const QStringList& columns, std::vector<QVariantList> rows)
{
    DataSet dataSet;
    dataSet.userName = QStringLiteral("DBDataset");
    dataSet.columns = columns;
    dataSet.rows = std::move(rows);
    return dataSet;
}

// Keeps the order in which the items stand on the page, which lets tests compare neighbouring
// texts by index. Lines, rectangles and other items without text are skipped.
QStringList pageTexts(const PreparedPage& page)
{
    QStringList texts;
    for (const PreparedItem& item : page.items)
        if (item.kind == PreparedItem::Kind::Text)
            texts << item.text;
    return texts;
}

// Joins the pages in order, so a run of texts may span a page break. Tests that slice this list
// with mid() depend on the engine emitting objects in template order.
QStringList allTexts(const PreparedReport& prepared)
{
    QStringList texts;
    for (const PreparedPage& page : prepared.pages)
        texts << pageTexts(page);
    return texts;
}

// Texts of one band kind, in report order.
QStringList bandTexts(const PreparedReport& prepared, BandKind kind)
{
    QStringList texts;
    for (const PreparedPage& page : prepared.pages)
        for (const PreparedItem& item : page.items)
            if (item.band == kind && item.kind == PreparedItem::Kind::Text)
                texts << item.text;
    return texts;
}

// MOBILEKT_FIXTURES has to be a macro that expands to a string literal: it is joined to the rest
// of the path by the compiler, and QStringLiteral takes nothing else. The path leads to the
// template in the source tree, not to a copy made for the tests.
QString sourceTemplatePath()
{
    return QStringLiteral(MOBILEKT_FIXTURES "/../templates/Pelorin.fr3");
}

// A cross-tab counting the rows by checkpoint vehicle ("Kt") and visitor ("Vis").
ReportObject ktByVisCrossTab(const QRectF& rectMm, const QString& caption = {})
{
    ReportObject cross(CrossTabData{});
    cross.rectMm = rectMm;
    cross.as<CrossTabData>().caption = caption;
    // The tabulation gets a category but no value expression and no aggregate, so its defaults
    // apply. The tests below rely on those defaults counting rows: K1 with two rows for V1 gives a
    // cell of "2".
    cross.as<CrossTabData>().tabulation.categoryExpression = QStringLiteral("DBDataset.\"Kt\"");
    cross.as<CrossTabData>().columnExpression = QStringLiteral("DBDataset.\"Vis\"");
    return cross;
}

} // namespace

// Qt Test runs each private slot as a test, on one object and in order of declaration. A slot
// ending in _data is not a test itself: it runs before the slot of the same name and fills the
// table that slot reads with QFETCH, once per row. The class holds no state, so the tests build
// their own templates and data and can be run singly.
class TestReportEngine : public QObject
{
    Q_OBJECT

private slots:
    void templateRoundTrip();
    void malformedTemplate_data();
    void malformedTemplate();
    void wrappedPictureData();
    void missingTemplateGivesBlankPage();
    void unwritableTemplate();
    void textExpressions_data();
    void textExpressions();
    void paginationRepeatsHeaders();
    void groupsAndAggregates();
    void groupHeaderRepeatsOnContinuedPages_data();
    void groupHeaderRepeatsOnContinuedPages();
    void canGrowStretchesTheRow();
    void chartAndCrossTab();
    void tallCrossTabContinuesOnNextPage();
    void crossTabPagesKeepRowsWithHeaders_data();
    void crossTabPagesKeepRowsWithHeaders();
    void shippedTemplate();
    void paintScalesWithResolution();
};

// Fills a template with one object of each payload type and many unusual settings, then demands
// that it comes back equal, once through memory and once through a file. A new template field
// should get a value here that differs from its default, otherwise losing it on saving would go
// unnoticed.
void TestReportEngine::templateRoundTrip()
{
    ReportTemplate templ;
    templ.name = QStringLiteral("Проба");
    templ.page.landscape = true;
    templ.page.leftMm = 12.5;
    templ.page.bottomMm = 7;

    // The text mixes Cyrillic, angle brackets, an ampersand, quotes and a line break. Markup
    // characters have to be escaped in XML, and the break must survive as a break and not turn
    // into a space.
    ReportObject text =
        textObject(QStringLiteral("с [StartTime] по <конец> & \"кавычки\"\nвторая строка"),
                   QRectF(1.25, 2, 50, 6.5));
    text.name = QStringLiteral("Memo1");
    text.as<TextData>().displayFormat = QStringLiteral("%2.2f");
    text.font.family = QStringLiteral("DejaVu Serif");
    text.font.pointSize = 11.5;
    text.font.bold = text.font.italic = text.font.underline = true;
    text.font.color = QColor(0x12, 0x34, 0x56);
    text.as<TextData>().alignment = Qt::AlignRight | Qt::AlignBottom;
    text.as<TextData>().wordWrap = text.as<TextData>().canGrow = text.stretch = true;
    // The alpha of 128 matters: a file format that kept only red, green and blue would bring this
    // colour back opaque, and the comparison would fail.
    text.fill = QColor(10, 20, 30, 128);
    text.frame.left = text.frame.bottom = true;
    text.frame.widthMm = 0.5;
    text.frame.color = Qt::red;

    // A line uses its rectangle as two end points, so a height of 0 is valid and means a
    // horizontal line.
    ReportObject line(LineData{0.7, Qt::blue});
    line.rectMm = QRectF(0, 3, 100, 0);
    // Dragging a line's end past its other end makes it rise to the right.
    ReportObject rising = line;
    // The negative height is meaningful: the line runs from (40, 8) to (70, 3). Normalising the
    // rectangle on reading or writing would flip its slope. For a text a negative width is an
    // error, as malformedTemplate_data() shows, so the size check has to depend on the kind of
    // object.
    rising.rectMm = QRectF(40, 8, 30, -5);

    ReportObject rect(RectData{});
    rect.rectMm = QRectF(5, 5, 10, 10);
    rect.fill = Qt::yellow;

    ReportObject picture(PictureData{QImage(4, 3, QImage::Format_ARGB32)});
    picture.rectMm = QRectF(0, 0, 20, 10);
    // This is a reference into the object, so filling the image and setting the pixel below change
    // the picture that goes into the template.
    QImage& image = picture.as<PictureData>().picture;
    image.fill(QColor(200, 10, 10, 255));
    // One half-transparent pixel among opaque ones makes the picture more than a flat colour, so
    // both pixel positions and alpha have something to lose on the way through the file.
    image.setPixelColor(1, 1, QColor(0, 255, 0, 100));

    // The braces fill members by position: the inner pair is the tabulation with its two
    // expressions and the aggregate, the rest belongs to the chart. Reordering the members of
    // these structs can silently change what this line means, since several neighbours are
    // strings.
    ReportObject chart(ChartData{{QStringLiteral("DBDataset.\"NumberKT\""),
                                  QStringLiteral("DBDataset.\"SernumVIS\""), ChartAggregate::Sum},
                                 {},
                                 Qt::black});
    chart.rectMm = QRectF(0, 0, 100, 40);

    // Same layout as for the chart, with the column expression following the tabulation and the
    // last members left empty. Max is used here and Sum above, so the aggregate must really be
    // stored and read back.
    ReportObject cross(CrossTabData{{QStringLiteral("DBDataset.\"NumberKT\""),
                                     QStringLiteral("DBDataset.\"SernumKT\""), ChartAggregate::Max},
                                    QStringLiteral("DBDataset.\"NumberVIS\""),
                                    {},
                                    {}});
    cross.rectMm = QRectF(0, 0, 100, 40);

    templ.bands.push_back(band(BandKind::ReportTitle, 20, {text, line, rising, rect, picture}));
    // A group header with no objects, like the empty footers below, checks that a band is kept for
    // its own sake and that the order of the bands is preserved.
    templ.bands.push_back(groupHeader(QStringLiteral("DBDataset.\"SernumKT\""), {}));
    templ.bands.push_back(dataBand(5, {textObject(QStringLiteral("[DBDataset.\"SernumKT\"]"))}));
    templ.bands.push_back(band(BandKind::GroupFooter, 5));
    templ.bands.push_back(band(BandKind::ReportSummary, 50, {chart, cross}));
    templ.bands.push_back(band(BandKind::PageFooter, 5));

    // Kept for the last check of the test, where the template loaded from disk must serialise to
    // these same bytes.
    const QByteArray xml = serializeTemplate(templ);
    QCOMPARE(parseTemplate(xml, QStringLiteral("memory")), templ);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.fr3"));
    saveTemplate(templ, path);
    QCOMPARE(loadTemplate(path), templ);
    // Saving twice gives the same bytes, so template files diff cleanly.
    QCOMPARE(serializeTemplate(loadTemplate(path)), xml);
}

// Each row gives the bytes of a broken file, a piece of text the error message must contain, and
// the line it must name, counted from 1. The faults range from broken XML over unknown names and
// bad values to expressions nested too deeply.
void TestReportEngine::malformedTemplate_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("line");

    QTest::newRow("empty file") << QByteArray() << QStringLiteral("XML") << 1;
    // The space after \x04 is needed. A hexadecimal escape in C++ takes as many hex digits as
    // follow, and the "b" of "binary" is one, so without the space it would be swallowed into the
    // escape.
    QTest::newRow("not xml") << QByteArray("PK\x03\x04 binary") << QStringLiteral("XML") << 1;
    QTest::newRow("unclosed element")
        << QByteArray("<report>\n<band kind=\"MasterData\">\n</report>") << QStringLiteral("XML")
        << 3;
    QTest::newRow("wrong root") << QByteArray("<?xml version=\"1.0\"?>\n<AppSettings/>")
                                << QStringLiteral("AppSettings") << 2;
    QTest::newRow("unknown band kind")
        << QByteArray("<report>\n<page/>\n<band kind=\"Footnote\" height=\"5\"/>\n</report>")
        << QStringLiteral("Footnote") << 3;
    QTest::newRow("band without kind")
        << QByteArray("<report>\n<band height=\"5\"/>\n</report>") << QStringLiteral("kind") << 2;
    // Numbers in a template use a decimal point whatever the user's locale, so a decimal comma is
    // refused. The message has to quote the attribute with its name, since a text has four numbers
    // that could be meant.
    QTest::newRow("bad number")
        << QByteArray("<report>\n<band kind=\"MasterData\" height=\"5\">\n"
                      "<text x=\"1,5\" y=\"0\" width=\"10\" height=\"5\"/>\n</band>\n</report>")
        << QStringLiteral("x=\"1,5\"") << 3;
    QTest::newRow("negative height")
        << QByteArray("<report>\n<band kind=\"MasterData\" height=\"-5\"/>\n</report>")
        << QStringLiteral("height=\"-5\"") << 2;
    QTest::newRow("negative text width")
        << QByteArray("<report>\n<band kind=\"MasterData\" height=\"5\">\n"
                      "<text x=\"1\" y=\"0\" width=\"-10\" height=\"5\"/>\n</band>\n</report>")
        << QStringLiteral("width=\"-10\"") << 3;
    QTest::newRow("unknown object")
        << QByteArray(
               "<report>\n<band kind=\"MasterData\" height=\"5\">\n<barcode/>\n</band>\n</report>")
        << QStringLiteral("barcode") << 3;
    QTest::newRow("bad colour")
        << QByteArray(
               "<report><band kind=\"MasterData\" height=\"5\">"
               "<rect x=\"0\" y=\"0\" width=\"1\" height=\"1\" fill=\"greenish\"/></band></report>")
        << QStringLiteral("greenish") << 1;
    QTest::newRow("bad picture")
        << QByteArray(
               "<report><band kind=\"MasterData\" height=\"5\"><picture x=\"0\" y=\"0\" "
               "width=\"1\" height=\"1\"><data>bm90IGEgcG5n</data></picture></band></report>")
        << QStringLiteral("PNG") << 1;
    QTest::newRow("picture not base64")
        << QByteArray(
               "<report><band kind=\"MasterData\" height=\"5\">\n<picture x=\"0\" y=\"0\" "
               "width=\"1\" height=\"1\"><data>iVBORw0KGgo*#!</data></picture></band></report>")
        << QStringLiteral("base64") << 2;
    // Ten thousand brackets would exhaust the stack of a recursive parser without a depth limit,
    // so the test is that this ends in an error and not in a crash.
    const QByteArray deep = QByteArray(10000, '[') + '1' + QByteArray(10000, ']');
    // The limit is enforced on loading, not first on printing. This row and the two after it put
    // the nesting into a text, a group condition and a chart value, so each place that holds an
    // expression is checked. Their depths of 10000, 100 and 70 are fixed numbers: if
    // expr::kMaxNesting is raised, they must stay above it.
    QTest::newRow("text nested too deeply")
        << "<report><band kind=\"MasterData\" height=\"5\">\n<text><content>" + deep +
               "</content></text></band></report>"
        << QStringLiteral("вложено") << 2;
    // Two line breaks come before the band, so the expected line is 3. That tells the line of the
    // faulty element apart from the line of the root.
    QTest::newRow("condition nested too deeply")
        << "<report>\n\n<band kind=\"GroupHeader\" condition=\"" + QByteArray(100, '(') + "1" +
               QByteArray(100, ')') + "\"/></report>"
        << QStringLiteral("вложено") << 3;
    QTest::newRow("chart value nested too deeply")
        << "<report><band kind=\"MasterData\" height=\"5\">\n<chart category=\"1\" value=\"" +
               QByteArray("SUM(").repeated(70) + "1" + QByteArray(70, ')') + "\"/></band></report>"
        << QStringLiteral("вложено") << 2;
    // 60 + 40 mm of margins on a page 100 mm wide leave a printable width of exactly 0, so the
    // check must refuse equality too, not only margins larger than the page.
    QTest::newRow("margins eat the page")
        << QByteArray("<report><page width=\"100\" left=\"60\" right=\"40\"/></report>")
        << QStringLiteral("поля") << 1;
}

// Goes through a real file and Report::loadFromFile(), because the message has to name the path as
// well as the fault and the line.
void TestReportEngine::malformedTemplate()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, fault);
    QFETCH(int, line);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.fr3"));
    QFile file(path);
    // Opened without the Text flag, so the bytes reach the disk unchanged on every platform and
    // line numbers stay as the table counts them.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // The content may still sit in the file's buffer, so it has to be closed before the loader
    // opens the same path.
    file.close();

    Report report;
    try {
        report.loadFromFile(path);
        // Reached when the loader accepts the broken file. Without this line such a case would
        // pass, as the checks below run only inside the handler.
        QFAIL("no TemplateError");
    } catch (const TemplateError& error) {
        QVERIFY2(error.message().contains(path), qPrintable(error.message()));
        QVERIFY2(error.message().contains(fault), qPrintable(error.message()));
        QVERIFY2(error.message().contains(QStringLiteral("строка %1:").arg(line)),
                 qPrintable(error.message()));
    }
}

// Base64 broken over several indented lines, as an editor or formatter may leave it, must still
// decode. The stricter base64 check in malformedTemplate_data() therefore has to let white space
// through.
void TestReportEngine::wrappedPictureData()
{
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(image.save(&buffer, "PNG"));
    QByteArray base64 = png.toBase64();
    // Works from the end to the front, so an insertion does not shift the positions still to come;
    // for a length of 100 the breaks go in at 84, 68 and so on down to 4. The index is signed,
    // which lets it drop below zero and end the loop, where an unsigned one would wrap round.
    for (qsizetype at = base64.size() - 16; at > 0; at -= 16)
        base64.insert(at, "\n      ");
    // The band has no height and the picture no x or y, and this is still a valid template: these
    // attributes may be left out, whereas a band without its kind is an error.
    const ReportTemplate templ = parseTemplate(
        "<report><band kind=\"ReportTitle\"><picture width=\"5\" height=\"5\"><data>\n" + base64 +
            "\n</data></picture></band></report>",
        QStringLiteral("wrapped.fr3"));
    // The size of 3 x 2 pixels can only come from a decoded image, so it is enough to show that
    // the wrapped data was read.
    QCOMPARE(templ.bands.front().objects.front().as<PictureData>().picture.size(), image.size());
}

// A template file that does not exist is no error, unlike a broken one: loadTemplate() returns an
// empty template, loadFromFile() returns false without throwing, and the report can still be
// prepared, giving one blank page.
void TestReportEngine::missingTemplateGivesBlankPage()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("templates/Pelorin.fr3"));
    QVERIFY(loadTemplate(path).isEmpty());

    Report report;
    // Gives the report a non-empty template first, so the isEmpty() check after the failed load
    // proves that the old template was dropped and not kept by accident.
    report.setReportTemplate(parseTemplate("<report><band kind=\"ReportTitle\"/></report>", {}));
    QCOMPARE(report.loadFromFile(path), false);
    QVERIFY(report.reportTemplate().isEmpty());
    QVERIFY(report.prepareReport());
    QCOMPARE(report.prepared().pages.size(), std::size_t(1));
    QVERIFY(report.prepared().pages.front().items.empty());
    // An empty template still has page settings; 210 mm is the width of A4 in portrait.
    QCOMPARE(report.prepared().pages.front().widthMm, 210.0);
}

// Saving, unlike loading, must not pass over a missing path: the folders are not created and the
// caller gets a TemplateError, so a failed save cannot look like a successful one.
void TestReportEngine::unwritableTemplate()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("no/such/dir/t.fr3"));
    QVERIFY_THROWS_EXCEPTION(TemplateError, saveTemplate(ReportTemplate(), path));
}

// Each row is the text of a title object, its display format and what it must print. The data
// behind it is one row, SernumKT = 1001 and NumberKT = "А123ВС", set up in textExpressions().
void TestReportEngine::textExpressions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");

    const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    QTest::newRow("literal only") << "ОТЧЕТ"
                                  << ""
                                  << "ОТЧЕТ";
    QTest::newRow("quoted field") << "КТ [DBDataset.\"NumberKT\"]!"
                                  << ""
                                  << "КТ А123ВС!";
    QTest::newRow("bare field") << "[DBDataset.SernumKT]"
                                << ""
                                << "1001";
    // Angle brackets inside the square ones are another way to write a field. In the rows below
    // that put them outside, they are plain text.
    QTest::newRow("angle field") << "[<DBDataset.\"SernumKT\">]"
                                 << ""
                                 << "1001";
    QTest::newRow("field case") << "[dbdataset.\"numberkt\"]"
                                << ""
                                << "А123ВС";
    // The angle brackets stand outside the expression and are printed as they are, so an empty
    // result shows as "<>" and cannot be confused with a text that was not printed at all.
    QTest::newRow("unknown column") << "<[DBDataset.\"Nope\"]>"
                                    << ""
                                    << "<>";
    QTest::newRow("unknown data set") << "<[Other.\"SernumKT\"]>"
                                      << ""
                                      << "<>";
    QTest::newRow("variables") << "с [StartTime] по [EndTime]"
                               << ""
                               << "с 01.02.2024 по 02.02.2024 12:30:00";
    QTest::newRow("handler leaves value") << "<[Untouched]>"
                                          << ""
                                          << "<>";
    // An exception from the value handler must not escape from prepareReport(): the value prints
    // as empty and the rest of the report goes on.
    QTest::newRow("handler throws") << "<[Throws]>"
                                    << ""
                                    << "<>";
    QTest::newRow("handler number formatted") << "[Pi]"
                                              << "%2.2f"
                                              << "3.14";
    QTest::newRow("page numbers") << "Стр. [Page#] из [TotalPages#]"
                                  << ""
                                  << "Стр. 1 из 1";
    QTest::newRow("date") << "[Date]"
                          << "" << today;
    QTest::newRow("date format") << "[Date]"
                                 << "yyyy" << QString::number(QDate::currentDate().year());
    QTest::newRow("arithmetic") << "[2 + 3 * (4 - 1)]"
                                << ""
                                << "11";
    QTest::newRow("field arithmetic") << "[DBDataset.\"SernumKT\" * 2 - 2]"
                                      << ""
                                      << "2000";
    // Division of two whole numbers gives a real: 7 / 2 is 3.5, not 3.
    QTest::newRow("division") << "[7 / 2]"
                              << ""
                              << "3.5";
    QTest::newRow("division by zero") << "<[1 / 0]>"
                                      << ""
                                      << "<>";
    QTest::newRow("negation") << "[-DBDataset.\"SernumKT\"]"
                              << ""
                              << "-1001";
    // With a text among the operands, + joins instead of adding, and the number 1001 is turned
    // into its text.
    QTest::newRow("concatenation") << "[DBDataset.\"NumberKT\" + ' / ' + DBDataset.\"SernumKT\"]"
                                   << ""
                                   << "А123ВС / 1001";
    // %d rounds to the nearest whole number, so 7.6 gives 8. The duration format further down cuts
    // the fraction off instead.
    QTest::newRow("percent d") << "[7.6]"
                               << "%d"
                               << "8";
    QTest::newRow("percent width") << "[42]"
                                   << "%5d"
                                   << "   42";
    // The width of 6 includes the sign, and the zeros go between the sign and the digits: "-",
    // "00", "4.5".
    QTest::newRow("percent zero pad") << "[-4.5]"
                                      << "%06.1f"
                                      << "-004.5";
    // The expected text comes from QLocale because the Russian group separator is a space
    // character that is easily mistyped in a literal.
    QTest::newRow("percent n") << "[1234567.891]"
                               << "%2.2n"
                               << QLocale(QLocale::Russian).toString(1234567.891, 'f', 2);
    QTest::newRow("format ignores texts") << "[DBDataset.\"NumberKT\"]"
                                          << "%2.2f"
                                          << "А123ВС";
    // Text that does not form a valid expression is printed as it stands, brackets included. The
    // next row does the same for an expression that is closed but incomplete.
    QTest::newRow("unclosed bracket literal") << "a [b"
                                              << ""
                                              << "a [b";
    QTest::newRow("bad expression literal") << "x [1 +] y"
                                            << ""
                                            << "x [1 +] y";
    // A bracket inside single quotes belongs to the string, so the search for the end of the
    // expression has to keep track of quotes.
    QTest::newRow("brackets in quotes") << "[DBDataset.\"NumberKT\" + ']']"
                                        << ""
                                        << "А123ВС]";
    // 1 plus 29999 further ones is 30000. A long chain is not deep nesting: it must neither hit
    // expr::kMaxNesting nor use stack for each term, so the parser has to handle it with a loop.
    QTest::newRow("sum of many terms") << "[1" + QStringLiteral(" + 1").repeated(29999) + "]"
                                       << ""
                                       << "30000";
    // Step by step: 2 - 3 = -1, then 4 * 2 / 4 = 2, then -1 - 2 = -3, and joining 'x' gives "-3x".
    // Grouping from the right would give another result.
    QTest::newRow("chain evaluated from the left") << "[2 - 3 - 4 * 2 / 4 + 'x']"
                                                   << ""
                                                   << "-3x";
    // Pairs of minus signs cancel, so 30000 of them leave 5 and 29999 in the next row leave -5. As
    // with the sum, a long run of signs must not count as nesting.
    QTest::newRow("many minus signs, even") << "[" + QString(30000, '-') + "5]"
                                            << ""
                                            << "5";
    QTest::newRow("many minus signs, odd") << "[" + QString(29999, '-') + "5]"
                                           << ""
                                           << "-5";
    // Negation turns the text '7' into a number, and doing it twice must not skip that step. If
    // the two signs were simply dropped, + would join the text and give "71".
    QTest::newRow("two minus signs make a number") << "[--'7' + 1]"
                                                   << ""
                                                   << "8";
    // Taken together with the row after it, this pins the limit exactly: kMaxNesting levels are
    // still evaluated, one more is not. Both rows are built from the constant and follow it when
    // it changes.
    QTest::newRow("nesting at the limit")
        << "[" + QString(expr::kMaxNesting, '(') + "1" + QString(expr::kMaxNesting, ')') + "]"
        << ""
        << "1";
    // The inner square brackets count as nesting just like round ones. On printing, an expression
    // that is too deep falls back to its own source text, while on loading a template it is an
    // error.
    const QString tooDeep =
        "[" + QString(expr::kMaxNesting + 1, '[') + "1" + QString(expr::kMaxNesting + 1, ']') + "]";
    QTest::newRow("nesting over the limit prints as it stands") << tooDeep << "" << tooDeep;
    // 9223372036854775807 is the largest signed 64-bit number. One more does not fit, and since
    // signed overflow is undefined in C++, the sum has to be noticed beforehand and done in reals.
    QTest::newRow("whole numbers overflow into reals") << "[9223372036854775807 + 1]"
                                                       << ""
                                                       << "9.22337203685e+18";
    // The inner part is the least 64-bit number, whose positive counterpart does not fit either,
    // so plain negation needs the same check as the addition above.
    QTest::newRow("negating the least whole number") << "[-(-9223372036854775807 - 1)]"
                                                     << ""
                                                     << "9.22337203685e+18";
    // 3930 s = 1 x 3600 + 5 x 60 + 30, hence 01:05:30. No day part is printed below 86400 s.
    QTest::newRow("duration under a day") << "[3930]"
                                          << "duration"
                                          << "01:05:30";
    // 93930 - 86400 = 7530 s, which is 2 h 5 min 30 s after one whole day.
    QTest::newRow("duration of days") << "[93930]"
                                      << "duration"
                                      << "1 сут. 02:05:30";
    QTest::newRow("duration drops the fraction") << "[59.9]"
                                                 << "duration"
                                                 << "00:00:59";
    // The sign is put once in front of the whole duration; 61 s splits into 1 minute and 1 second
    // as for a positive value.
    QTest::newRow("negative duration") << "[-61]"
                                       << "duration"
                                       << "-00:01:01";
    // The same 93930 s as above, but hours in square brackets keep counting past 24: 26 x 3600 =
    // 93600, with 330 s left for 05:30.
    QTest::newRow("hours past a day") << "[93930]"
                                      << "[h]:mm:ss"
                                      << "26:05:30";
    QTest::newRow("duration format ignores texts") << "[DBDataset.\"NumberKT\"]"
                                                   << "duration"
                                                   << "А123ВС";
    // A display format applies to the whole object and would also turn the count into a duration.
    // DURATION() formats just its own value, so the count stays "1" while 90000 s becomes a day
    // and an hour.
    QTest::newRow("DURATION beside a count keeps the count")
        << "[COUNT(MasterData1)] за [DURATION(90000)]"
        << ""
        << "1 за 1 сут. 01:00:00";
    QTest::newRow("DURATION of a number in a text") << "[DURATION('150')]"
                                                    << ""
                                                    << "00:02:30";
    // Of the two spaces before 2.5, one is the space between the expressions and the other comes
    // from the width of 4 in '%4.1f'. The brackets in the quoted '[h]:mm:ss' must not end the
    // expression.
    QTest::newRow("FORMAT with a display format")
        << "[FORMAT(93930, '[h]:mm:ss')] [FORMAT(2.5, '%4.1f')]"
        << ""
        << "26:05:30  2.5";
    // The title is printed before any data row, so the aggregates have to be worked out over the
    // whole data set and not gathered while rows are printed.
    QTest::newRow("aggregate in title") << "[COUNT(MasterData1)] [SUM(DBDataset.\"SernumKT\")]"
                                        << ""
                                        << "1 1001";
}

// Prints each text in the title of a small report and reads it back from the prepared items, so
// parsing, evaluation, the value handler and formatting are tested together.
void TestReportEngine::textExpressions()
{
    QFETCH(QString, text);
    QFETCH(QString, format);
    QFETCH(QString, expected);

    const DataSet data = makeDataSet({QStringLiteral("SernumKT"), QStringLiteral("NumberKT")},
                                     {{1001, QStringLiteral("А123ВС")}});
    ReportObject object = textObject(text);
    object.as<TextData>().displayFormat = format;
    ReportTemplate templ;
    templ.bands.push_back(band(BandKind::ReportTitle, 10, {object}));
    // Has no objects, so it adds no text of its own, but it ties the data set to the report and is
    // the MasterData1 that the COUNT expressions name.
    templ.bands.push_back(dataBand(5, {}));

    // Gathers the names the engine asks for, for the check at the end. It is captured by reference
    // and declared before the report, so it outlives the handler.
    QStringList asked;
    Report report;
    report.addDataSet(&data);
    // The handler answers by assigning to value. Names without a branch, such as Untouched, leave
    // it as it came, which must print as nothing.
    report.setValueHandler([&asked](const QString& name, QVariant& value) {
        asked << name;
        if (name == QLatin1String("StartTime"))
            value = QStringLiteral("01.02.2024");
        else if (name == QLatin1String("EndTime"))
            value = QStringLiteral("02.02.2024 12:30:00");
        else if (name == QLatin1String("Pi"))
            value = 3.14159;
        else if (name == QLatin1String("Throws"))
            throw std::runtime_error("handler failure");
    });
    report.setReportTemplate(templ);
    QVERIFY(report.prepareReport());
    // Comparing with a list of one element also proves that the title was printed once and as a
    // single text, even where the expected text is a fallback.
    QCOMPARE(bandTexts(report.prepared(), BandKind::ReportTitle), QStringList{expected});
    // Built-ins and fields never reach the value event.
    for (const QString& name : asked)
        QVERIFY2(!name.contains(QLatin1Char('#')) && name != QLatin1String("Date") &&
                     !name.contains(QLatin1String("DBDataset")),
                 qPrintable(name));
}

// Checks page breaks by exact count: all heights are whole millimetres, so the number of rows per
// page can be worked out by hand. Changing a band height means working out the counts below anew.
void TestReportEngine::paginationRepeatsHeaders()
{
    // A4 portrait, 10 mm margins: 277 mm of height, of which 8 go to the page header,
    // 6 to the column header and 7 to the page footer: 256 mm left for 10 mm rows.
    std::vector<QVariantList> rows;
    for (int i = 1; i <= 60; ++i)
        rows.push_back({i});
    const DataSet data = makeDataSet({QStringLiteral("N")}, rows);

    ReportTemplate templ;
    templ.bands.push_back(band(BandKind::ReportTitle, 20, {textObject(QStringLiteral("Title"))}));
    templ.bands.push_back(band(BandKind::PageHeader, 8, {textObject(QStringLiteral("PH"))}));
    templ.bands.push_back(band(BandKind::ColumnHeader, 6, {textObject(QStringLiteral("CH"))}));
    templ.bands.push_back(
        dataBand(10, {textObject(QStringLiteral("row [DBDataset.\"N\"]"), QRectF(0, 0, 60, 10))}));
    templ.bands.push_back(band(BandKind::ReportSummary, 30, {textObject(QStringLiteral("Sum"))}));
    templ.bands.push_back(
        band(BandKind::PageFooter, 7, {textObject(QStringLiteral("[Page#]/[TotalPages#]"))}));

    Report report;
    report.addDataSet(&data);
    report.setReportTemplate(templ);
    QVERIFY(report.prepareReport());
    const PreparedReport& prepared = report.prepared();

    // Page 1: title (20) leaves 236 mm = 23 rows; later pages 25 rows each: 23+25 = 48,
    // then 12 rows (120 mm) and the summary (30 mm) fit on page 3.
    QCOMPARE(prepared.pages.size(), std::size_t(3));
    int rowsSeen = 0;
    // The title must appear on the first page alone, the page and column headers on each page. The
    // footer prints the total number of pages from page 1 on, so that number has to be filled in
    // after the layout has reached the end.
    for (std::size_t p = 0; p < prepared.pages.size(); ++p) {
        const PreparedPage& page = prepared.pages[p];
        const QStringList texts = pageTexts(page);
        QCOMPARE(texts.count(QStringLiteral("PH")), 1);
        QCOMPARE(texts.count(QStringLiteral("CH")), 1);
        QCOMPARE(texts.count(QStringLiteral("%1/3").arg(p + 1)), 1);
        QCOMPARE(texts.count(QStringLiteral("Title")), p == 0 ? 1 : 0);
        const int rowsOnPage = int(texts.filter(QStringLiteral("row ")).size());
        QCOMPARE(rowsOnPage, p == 0 ? 23 : p == 1 ? 25 : 12);
        for (const PreparedItem& item : page.items) {
            if (item.band == BandKind::MasterData) {
                // The counter runs on across pages, so a row that is lost, doubled or out of order
                // at a page break makes this and the following rows fail.
                QCOMPARE(item.text, QStringLiteral("row %1").arg(++rowsSeen));
                // No band crosses into the footer area.
                QVERIFY(item.rectMm.bottom() <= 297 - 10 - 7 + 1e-6);
            }
            // The footer stands at 297 - 10 - 7 = 280 mm also on the last page, which is only
            // partly filled: it is tied to the bottom margin, not to the end of the content.
            if (item.band == BandKind::PageFooter)
                QCOMPARE(item.rectMm.top(), 297.0 - 10 - 7);
        }
    }
    QCOMPARE(rowsSeen, 60);
    QCOMPARE(pageTexts(prepared.pages.back()).count(QStringLiteral("Sum")), 1);
    // The title comes before the page header on the first page.
    QCOMPARE(prepared.pages.front().items.front().text, QStringLiteral("Title"));

    // Each printed band has its own instance number, shared by its items.
    std::set<int> instances;
    for (const PreparedPage& page : prepared.pages)
        for (const PreparedItem& item : page.items)
            instances.insert(item.bandInstance);
    // One title, 3 page headers, 3 column headers, 60 rows, one summary and 3 footers make 71. A
    // header repeated on a new page counts as a new instance.
    QCOMPARE(int(instances.size()), 1 + 3 + 3 + 60 + 1 + 3);
}

// Covers how rows are split into groups and over which rows an aggregate runs: the current group
// in its header and footer, the whole data set in the summary.
void TestReportEngine::groupsAndAggregates()
{
    // The rows are not sorted by Kt on purpose: the keys run 1, 1, 2, 3, 3, 3, 1. The engine
    // compares neighbours and neither sorts nor collects equal keys, so a caller who wants one
    // group per key has to sort the data.
    const DataSet data =
        makeDataSet({QStringLiteral("Kt"), QStringLiteral("Vis"), QStringLiteral("Value")},
                    {{1, QStringLiteral("a"), 5},
                     {1, QStringLiteral("b"), 7},
                     {2, QStringLiteral("c"), 1},
                     {3, QStringLiteral("d"), 2},
                     {3, QStringLiteral("e"), 10},
                     {3, QStringLiteral("f"), 4},
                     {1, QStringLiteral("g"), 3}});

    ReportTemplate templ;
    // The header prints the size of its group before any of the group's rows, so the engine has to
    // know where the group ends before it prints the header.
    templ.bands.push_back(
        groupHeader(QStringLiteral("[DBDataset.\"Kt\"]"),
                    {textObject(QStringLiteral("G[DBDataset.\"Kt\"] n=[COUNT(MasterData1)]"))}));
    templ.bands.push_back(dataBand(5, {textObject(QStringLiteral("[Line#]:[DBDataset.\"Vis\"]"))}));
    templ.bands.push_back(
        band(BandKind::GroupFooter, 5,
             {textObject(QStringLiteral(
                 "end [DBDataset.\"Kt\"] [COUNT(MasterData1)] [SUM(DBDataset.\"Value\")] "
                 "[MIN(DBDataset.\"Value\")] [MAX(DBDataset.\"Value\")] "
                 "[MAX(DBDataset.\"Vis\")]"))}));
    // The values add up to 5 + 7 + 1 + 2 + 10 + 4 + 3 = 32, and 32 / 7 gives the average
    // 4.57142857143 that is expected below.
    templ.bands.push_back(band(
        BandKind::ReportSummary, 5,
        {textObject(QStringLiteral("all [COUNT(MasterData1)] [SUM(DBDataset.\"Value\")] "
                                   "[MIN(DBDataset.\"Value\")] [MAX(DBDataset.\"Value\")] "
                                   "[AVG(DBDataset.\"Value\")] [COUNT(DBDataset.\"Vis\")]"))}));

    Report report;
    report.addDataSet(&data);
    report.setReportTemplate(templ);
    QVERIFY(report.prepareReport());
    const PreparedReport& prepared = report.prepared();

    // The last row's key equals the first group's, but it is not adjacent: a new group.
    QCOMPARE(bandTexts(prepared, BandKind::GroupHeader),
             (QStringList{"G1 n=2", "G2 n=1", "G3 n=3", "G1 n=1"}));
    // The number before the colon is [Line#], which starts again at 1 in each group.
    QCOMPARE(bandTexts(prepared, BandKind::MasterData),
             (QStringList{"1:a", "2:b", "1:c", "1:d", "2:e", "3:f", "1:g"}));
    // The last value is MAX over a text column, so the aggregates must be able to compare texts as
    // well as numbers.
    QCOMPARE(bandTexts(prepared, BandKind::GroupFooter),
             (QStringList{"end 1 2 12 5 7 b", "end 2 1 1 1 1 c", "end 3 3 16 2 10 f",
                          "end 1 1 3 3 3 g"}));
    QCOMPARE(bandTexts(prepared, BandKind::ReportSummary),
             QStringList{"all 7 32 1 10 4.57142857143 7"});

    // Order of bands in the flow: header, rows, footer per group.
    QStringList order;
    for (const PreparedItem& item : prepared.pages.front().items)
        order << QString::number(int(item.band));
    const QString h = QString::number(int(BandKind::GroupHeader));
    const QString d = QString::number(int(BandKind::MasterData));
    const QString f = QString::number(int(BandKind::GroupFooter));
    // Each band here prints a single text, so the order of items is the order of bands. Taking
    // five characters for five bands holds as long as the BandKind values are single digits.
    QCOMPARE(order.join(QString()).left(5), h + d + d + f + h);
}

void TestReportEngine::groupHeaderRepeatsOnContinuedPages_data()
{
    QTest::addColumn<bool>("repeat");
    QTest::newRow("repeated") << true;
    QTest::newRow("printed once") << false;
}

// With 6 mm for the column header and 6 for the group header, 265 mm remain on page 1, enough for
// 26 rows of 10 mm. Rows 27 to 30 of group A go on to page 2, followed by group B, so page 2 holds
// both a continued and a new group.
void TestReportEngine::groupHeaderRepeatsOnContinuedPages()
{
    QFETCH(bool, repeat);
    // Group A: 30 rows of 10 mm, more than a page; group B: 2 rows.
    std::vector<QVariantList> rows;
    for (int i = 1; i <= 30; ++i)
        rows.push_back({QStringLiteral("A"), i});
    rows.push_back({QStringLiteral("B"), 31});
    rows.push_back({QStringLiteral("B"), 32});
    const DataSet data = makeDataSet({QStringLiteral("G"), QStringLiteral("N")}, rows);

    ReportTemplate templ;
    templ.bands.push_back(band(BandKind::ColumnHeader, 6, {textObject(QStringLiteral("CH"))}));
    Band header =
        groupHeader(QStringLiteral("DBDataset.\"G\""),
                    {textObject(QStringLiteral("G [DBDataset.\"G\"] ([COUNT(MasterData1)])"))});
    header.repeatOnNewPage = repeat;
    templ.bands.push_back(header);
    templ.bands.push_back(
        dataBand(10, {textObject(QStringLiteral("row [DBDataset.\"N\"]"), QRectF(0, 0, 60, 10))}));

    Report report;
    report.addDataSet(&data);
    report.setReportTemplate(templ);
    QVERIFY(report.prepareReport());
    const PreparedReport& prepared = report.prepared();
    QCOMPARE(prepared.pages.size(), std::size_t(2));

    const QStringList second = pageTexts(prepared.pages[1]);
    // Under the column header, the continued group's header with its own group's count.
    QCOMPARE(second.at(0), QStringLiteral("CH"));
    QCOMPARE(second.at(1), repeat ? QStringLiteral("G A (30)") : second.at(1));
    // The repeated header shows 30, the size of the whole group, not the 4 rows that are left for
    // this page. With repeating switched off it must not appear here at all.
    QCOMPARE(second.count(QStringLiteral("G A (30)")), repeat ? 1 : 0);
    QCOMPARE(second.count(QStringLiteral("G B (2)")), 1);
    QCOMPARE(bandTexts(prepared, BandKind::MasterData).size(), 32);

    // The outline holds each group once, where its header first stands, never the repeats.
    QCOMPARE(prepared.outline.size(), std::size_t(2));
    const OutlineEntry& a = prepared.outline[0];
    const OutlineEntry& b = prepared.outline[1];
    QCOMPARE(a.text, QStringLiteral("G A (30)"));
    QCOMPARE(a.page, 0);
    // The entry's height is measured from the top of the sheet: the top margin plus the 6 mm
    // column header that comes before the group header.
    QCOMPARE(a.yMm, templ.page.topMm + 6);
    QCOMPARE(b.text, QStringLiteral("G B (2)"));
    QCOMPARE(b.page, 1);
    QVERIFY(b.yMm > templ.page.topMm + 6);
    // The outline entry must point at the very place where the header of group B was laid out, or
    // a jump from the outline would miss it.
    for (const PreparedItem& item : prepared.pages[1].items)
        if (item.text == b.text)
            QCOMPARE(item.rectMm.top(), b.yMm);

    // The flag survives the template file.
    QCOMPARE(parseTemplate(serializeTemplate(templ), QStringLiteral("t")).bands[1].repeatOnNewPage,
             repeat);
}

// One narrow object grows with its text, and its neighbours show the two possible answers: one
// marked stretch follows the height of the row, the other keeps its own.
void TestReportEngine::canGrowStretchesTheRow()
{
    const QString longText = QStringLiteral("Очень длинное название группы транспортных средств, "
                                            "которое не помещается в одну строку узкой колонки");
    const DataSet data = makeDataSet({QStringLiteral("Name")}, {{longText}, {QStringLiteral("x")}});

    ReportObject grow = textObject(QStringLiteral("[DBDataset.\"Name\"]"), QRectF(0, 0, 25, 5));
    grow.as<TextData>().wordWrap = grow.as<TextData>().canGrow = grow.stretch = true;
    ReportObject sibling = textObject(QStringLiteral("s"), QRectF(25, 0, 20, 5));
    sibling.stretch = true;
    ReportObject fixed = textObject(QStringLiteral("f"), QRectF(45, 0, 20, 5));

    ReportTemplate templ;
    templ.bands.push_back(dataBand(5, {grow, sibling, fixed}));
    Report report;
    report.addDataSet(&data);
    report.setReportTemplate(templ);
    QVERIFY(report.prepareReport());
    const auto& items = report.prepared().pages.front().items;
    // Two rows of three objects: items 0 to 2 are the first row and 3 to 5 the second, in template
    // order, which the indexes below depend on.
    QCOMPARE(items.size(), std::size_t(6));

    const double grown = items[0].rectMm.height();
    // The exact height depends on the font of the machine, so the test asks only for more than
    // twice the original 5 mm and compares the other items with the measured value.
    QVERIFY2(grown > 10, qPrintable(QString::number(grown)));
    QCOMPARE(items[1].rectMm.height(), grown);
    QCOMPARE(items[2].rectMm.height(), 5.0);
    // The second row starts under the grown first row and keeps its own height.
    QCOMPARE(items[3].rectMm.top(), items[0].rectMm.bottom());
    QCOMPARE(items[3].rectMm.height(), 5.0);
}

void TestReportEngine::chartAndCrossTab()
{
    const DataSet data = makeDataSet({QStringLiteral("Kt"), QStringLiteral("Vis")},
                                     {{QStringLiteral("K1"), QStringLiteral("V1")},
                                      {QStringLiteral("K1"), QStringLiteral("V2")},
                                      {QStringLiteral("K1"), QStringLiteral("V1")},
                                      {QStringLiteral("K2"), QStringLiteral("V2")}});

    // Like the cross-tab, the chart is left with its default aggregate, which counts the rows of
    // each category: 3 for K1 and 1 for K2.
    ReportObject chart(ChartData{});
    chart.rectMm = QRectF(0, 0, 100, 20);
    chart.as<ChartData>().tabulation.categoryExpression = QStringLiteral("DBDataset.\"Kt\"");
    // Placed at 25 mm, below the chart that ends at 20 mm, and after it in the list of objects, so
    // its texts follow the chart's four.
    const ReportObject cross = ktByVisCrossTab(QRectF(0, 25, 100, 10), QStringLiteral("КТ"));

    ReportTemplate templ;
    templ.bands.push_back(dataBand(5, {}));
    templ.bands.push_back(band(BandKind::ReportSummary, 40, {chart, cross}));
    Report report;
    report.addDataSet(&data);
    report.setReportTemplate(templ);
    QVERIFY(report.prepareReport());
    const QStringList texts = allTexts(report.prepared());

    // Chart: a label and a value per category, bars proportional to the counts.
    QCOMPARE(texts.mid(0, 4), (QStringList{"K1", "3", "K2", "1"}));
    std::vector<double> bars;
    // Collects every rectangle on the page, so the count of two also requires that the cross-tab
    // draws none of its cells as rectangle items.
    for (const PreparedItem& item : report.prepared().pages.front().items)
        if (item.kind == PreparedItem::Kind::Rect)
            bars.push_back(item.rectMm.width());
    QCOMPARE(bars.size(), std::size_t(2));
    QVERIFY(qAbs(bars[0] - 3 * bars[1]) < 1e-6);

    // Cross-tab: header row, one row per checkpoint, totals.
    QCOMPARE(texts.mid(4), (QStringList{"КТ", "V1", "V2", "Итого", //
                                        "K1", "2", "1", "3",       //
                                        "K2", "", "1", "1",        //
                                        "Итого", "2", "2", "4"}));
}

// The cross-tab needs far more than the 10 mm drawn for it and must run on over pages, staying
// clear of margins and footer and losing no row.
void TestReportEngine::tallCrossTabContinuesOnNextPage()
{
    std::vector<QVariantList> rows;
    for (int i = 0; i < 120; ++i)
        rows.push_back(
            {QStringLiteral("K%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("V")});
    const DataSet data = makeDataSet({QStringLiteral("Kt"), QStringLiteral("Vis")}, rows);

    const ReportObject cross = ktByVisCrossTab(QRectF(0, 5, 100, 10));

    ReportTemplate templ;
    // With a height of 0 the 120 data rows take no space, so the pages come from the cross-tab
    // alone.
    templ.bands.push_back(dataBand(0, {}));
    templ.bands.push_back(
        band(BandKind::ReportSummary, 20, {textObject(QStringLiteral("Сводная")), cross}));
    templ.bands.push_back(band(BandKind::PageFooter, 5, {textObject(QStringLiteral("[Page#]"))}));
    Report report;
    report.addDataSet(&data);
    report.setReportTemplate(templ);
    QVERIFY(report.prepareReport());
    const PreparedReport& prepared = report.prepared();
    QVERIFY(prepared.pages.size() >= 2);

    QStringList rowCaptions;
    for (const PreparedPage& page : prepared.pages) {
        for (const PreparedItem& item : page.items) {
            if (item.band != BandKind::ReportSummary)
                continue;
            // The content area runs from 10 mm to 297 - 10 - 5 = 282 mm, where the page footer
            // begins. The small tolerance absorbs rounding in the added heights.
            QVERIFY(item.rectMm.bottom() <= 297 - 10 - 5 + 1e-6);
            QVERIFY(item.rectMm.top() >= 10 - 1e-6);
            if (item.text.startsWith(QLatin1Char('K')))
                rowCaptions << item.text;
        }
    }
    QCOMPARE(rowCaptions.size(), 120);
    QCOMPARE(rowCaptions.front(), QStringLiteral("K000"));
    QCOMPARE(rowCaptions.back(), QStringLiteral("K119"));
}

namespace {

// Visits of checkpoint r by visitor c: 0 to 3 times, so that some cells are empty.
int visits(int r, int c)
{
    return (r * 7 + c) % 4;
}

// Writes one data row per visit, so a pair with visits() equal to 0 leaves no trace in the data.
// Three padded digits keep the captions sortable and let the test read the index back from the
// text.
DataSet visitsDataSet(int rowCount, int columnCount)
{
    std::vector<QVariantList> rows;
    for (int r = 0; r < rowCount; ++r)
        for (int c = 0; c < columnCount; ++c)
            for (int n = 0; n < visits(r, c); ++n)
                rows.push_back({QStringLiteral("K%1").arg(r, 3, 10, QLatin1Char('0')),
                                QStringLiteral("V%1").arg(c, 3, 10, QLatin1Char('0'))});
    return makeDataSet({QStringLiteral("Kt"), QStringLiteral("Vis")}, rows);
}

// The cross-tab fills the 190 mm between the side margins of an A4 page. Its height of 5 mm is
// only a start, as it grows with the data, and the page height is left to the caller to force
// breaks where wanted.
ReportTemplate crossTabTemplate(double pageHeightMm)
{
    const ReportObject cross = ktByVisCrossTab(QRectF(0, 0, 190, 5), QStringLiteral("КТ"));
    ReportTemplate templ;
    templ.page.heightMm = pageHeightMm;
    templ.bands.push_back(dataBand(0, {}));
    templ.bands.push_back(band(BandKind::ReportSummary, 5, {cross}));
    return templ;
}

// The cross-tab's height when it is laid out on one tall page.
double crossTabHeight(const DataSet& data)
{
    Report report;
    report.addDataSet(&data);
    // The page is tall enough to hold the table in one piece, and only the first page is measured.
    // A much larger table would need a taller page, otherwise the result would be too small.
    report.setReportTemplate(crossTabTemplate(5000));
    report.prepareReport();
    double top = 1e9, bottom = 0;
    for (const PreparedItem& item : report.prepared().pages.front().items) {
        top = std::min(top, item.rectMm.top());
        bottom = std::max(bottom, item.rectMm.bottom());
    }
    return bottom - top;
}

} // namespace

// The rows of this table are chosen around the edges of page breaking: a table that fits, one that
// fits to the millimetre, one that misses by half a millimetre, and tables cut by rows, by columns
// or both.
void TestReportEngine::crossTabPagesKeepRowsWithHeaders_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    // Page height: A4, or the cross-tab's own height plus the margins plus this (mm).
    QTest::addColumn<bool>("a4");
    QTest::addColumn<double>("slackMm");
    QTest::addColumn<int>("pages"); // 0: more than one

    QTest::newRow("fits on one page") << 10 << 4 << true << 0.0 << 1;
    // The page is exactly the measured height plus the two margins of 10 mm. The fit test has to
    // allow for rounding, or the total row would be pushed to a second page.
    QTest::newRow("exactly fills the page") << 40 << 4 << false << 0.0 << 1;
    // The last row must not leave the total row alone on the second page.
    QTest::newRow("one row short") << 40 << 4 << false << -0.5 << 2;
    QTest::newRow("many pages") << 200 << 4 << true << 0.0 << 0;
    QTest::newRow("very wide, many pages") << 60 << 30 << true << 0.0 << 0;
    // 400 visitor columns cannot fit side by side, so the table is split into blocks of columns.
    // With just 3 rows per block, the breaks fall close to header and total rows.
    QTest::newRow("very wide, few rows") << 3 << 400 << true << 0.0 << 0;
}

// A cross-tab continued on a new page starts there with its block's header row; a header row
// never ends a page and the total row never starts one without the row above it; every cell
// prints once, on whole rows.
void TestReportEngine::crossTabPagesKeepRowsWithHeaders()
{
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(bool, a4);
    QFETCH(double, slackMm);
    QFETCH(int, pages);

    const DataSet data = visitsDataSet(rows, columns);
    // The measured height comes from the same data and template on a tall page, so it follows the
    // row height of the machine's font and no number has to be fixed here.
    const double pageHeight = a4 ? 297.0 : crossTabHeight(data) + 10 + 10 + slackMm;
    Report report;
    report.addDataSet(&data);
    report.setReportTemplate(crossTabTemplate(pageHeight));
    QVERIFY(report.prepareReport());
    const PreparedReport& prepared = report.prepared();
    if (pages > 0)
        QCOMPARE(int(prepared.pages.size()), pages);
    else
        QVERIFY(prepared.pages.size() > 1);

    const int totalRow = rows + 1;              // grid rows: 0 the header, 1..rows, then the total
    std::map<std::pair<int, int>, int> printed; // (grid row, grid column > 0) -> times
    std::map<std::pair<int, int>, QString> cells;
    std::map<int, int> rowOf, columnOf; // grid row or column -> checkpoint or visitor
    for (std::size_t p = 0; p < prepared.pages.size(); ++p) {
        // The page's cross-tab rows, top to bottom: the grid row of each line of cells.
        std::map<long, std::set<int>> lines;
        for (const PreparedItem& item : prepared.pages[p].items) {
            QCOMPARE(item.gridKind, PreparedItem::GridKind::CrossTab);
            QVERIFY2(
                item.rectMm.top() >= 10 - 1e-6 && item.rectMm.bottom() <= pageHeight - 10 + 1e-6,
                qPrintable(QStringLiteral("page %1: %2 outside the page").arg(p).arg(item.text)));
            // Done before repeated headers are skipped, since the order of lines on the page has
            // to include them: a continued page is expected to start with row 0.
            lines[std::lround(item.rectMm.top() * 1000)].insert(item.gridRow);
            // Only the header row may be repeated. Its copies are left out of the tally, so that
            // the count of one per cell holds for the originals.
            if (item.repeatedBand) {
                QCOMPARE(item.gridRow, 0);
                continue;
            }
            // Column 0 holds the row captions, which may stand again beside each block of columns,
            // so it is left out of the exactly-once count.
            if (item.gridColumn > 0)
                ++printed[{item.gridRow, item.gridColumn}];
            cells[{item.gridRow, item.gridColumn}] = item.text;
            // The grid positions of visitors and checkpoints are read from the captions, so the
            // comparison of values below does not assume how the engine sorts them.
            if (item.gridRow == 0 && item.text.startsWith(QLatin1Char('V')))
                columnOf[item.gridColumn] = item.text.mid(1).toInt();
            if (item.gridColumn == 0 && item.text.startsWith(QLatin1Char('K')))
                rowOf[item.gridRow] = item.text.mid(1).toInt();
        }
        std::vector<int> order;
        for (const auto& [top, gridRows] : lines) {
            QCOMPARE(int(gridRows.size()), 1); // cut only between whole rows
            order.push_back(*gridRows.begin());
        }
        QVERIFY(!order.empty());
        QVERIFY2(
            order.front() == 0,
            qPrintable(QStringLiteral("page %1 starts with row %2").arg(p).arg(order.front())));
        QVERIFY2(order.back() != 0,
                 qPrintable(QStringLiteral("page %1 ends with a header").arg(p)));
        // A total row directly under a header means it was parted from the last data row. The
        // layout has to carry that row over to the new page along with the total.
        for (std::size_t i = 1; i < order.size(); ++i)
            QVERIFY2(
                !(order[i - 1] == 0 && order[i] == totalRow),
                qPrintable(QStringLiteral("page %1: a total row right under a header").arg(p)));
    }
    // Value columns, the total column and the header row: each cell exactly once.
    QCOMPARE(int(printed.size()), (rows + 2) * (columns + 1));
    QCOMPARE(int(rowOf.size()), rows);
    QCOMPARE(int(columnOf.size()), columns);
    for (const auto& [gridRow, r] : rowOf) {
        for (const auto& [gridColumn, c] : columnOf) {
            const int n = visits(r, c);
            const QString expected = n == 0 ? QString() : QString::number(n);
            // A cell missing from the map would come back as an empty string and look like one
            // without visits. The size check above has already ruled that out.
            QCOMPARE(cells[std::pair(gridRow, gridColumn)], expected);
        }
    }
    for (const auto& [cell, times] : printed)
        QVERIFY2(times == 1, qPrintable(QStringLiteral("cell %1,%2 printed %3 times")
                                            .arg(cell.first)
                                            .arg(cell.second)
                                            .arg(times)));
}

// Runs the template that is delivered with the program on a small set of meetings. The expected
// texts are those of the template, so changing its wording, fields or layout means changing this
// test as well.
void TestReportEngine::shippedTemplate()
{
    Report report;
    // loadFromFile() returns false for a missing file without throwing, so the result has to be
    // checked, or the test would go on with a blank page.
    QVERIFY(report.loadFromFile(sourceTemplatePath()));
    // The names must match the fields used in the template. The loops below address the columns by
    // number, so their order matters too: even numbers up to 6 describe the checkpoint, odd ones
    // up to 7 the visitor.
    const QStringList columns = {"SernumKT",  "SernumVIS", "Group_NameKT", "Group_NameVIS",
                                 "ModelKT",   "ModelVIS",  "NumberKT",     "NumberVIS",
                                 "StartTime", "EndTime",   "DiffTime",     "DiffSeconds"};
    std::vector<QVariantList> rows;
    // The last value is the duration as a number of seconds and the one before it the same as
    // text. Totals need the number: 330 s is 5 min 30 s.
    rows.push_back({101, 201, "Патрульные машины", "Такси", "ГАЗель", "Лада", "А001АА", "В777ВВ",
                    "01.02.2024 10:00:00", "01.02.2024 10:05:30", "0 сут. 0:05:30", 330});
    rows.push_back({101, 202, "Патрульные машины", "Грузовые перевозки дальнего следования",
                    "ГАЗель", "КамАЗ", "А001АА", "Е555КХ", "01.02.2024 11:00:00",
                    "01.02.2024 12:00:00", "0 сут. 1:00:00", 3600});
    rows.push_back({102, 201, "Охрана", "Такси", "УАЗ", "Лада", "М002ММ", "В777ВВ", "02.02.2024",
                    "03.02.2024 1:00:00", "1 сут. 1:00:00", 90000});
    const DataSet data = makeDataSet(columns, rows);
    report.addDataSet(&data);
    report.setValueHandler([](const QString& name, QVariant& value) {
        if (name == QLatin1String("StartTime"))
            value = QStringLiteral("01.02.2024");
        if (name == QLatin1String("EndTime"))
            value = QStringLiteral("03.02.2024 23:59:00");
        if (name == QLatin1String("Radius"))
            value = 100;
        if (name == QLatin1String("Hold"))
            value = 20;
        if (name == QLatin1String("Step"))
            value = 10;
    });
    QVERIFY(report.prepareReport());
    const PreparedReport& prepared = report.prepared();
    // 297 x 210 mm is A4 in landscape, so the orientation set in the template has to reach the
    // prepared page.
    QCOMPARE(prepared.pages.front().widthMm, 297.0);
    QCOMPARE(prepared.pages.front().heightMm, 210.0);

    const QStringList texts = allTexts(prepared);
    QVERIFY(texts.contains(QStringLiteral("ОТЧЕТ ПО МОБИЛЬНЫМ КТ")));
    QVERIFY(texts.contains(QStringLiteral("с 01.02.2024 по 03.02.2024 23:59:00")));
    QVERIFY(texts.contains(QStringLiteral("радиус КТ 100 м, удержание 20 м, шаг 10 с")));
    // The report's title is made of the title texts joined with spaces. It contains values from
    // the handler, so it is formed when the report is prepared.
    QCOMPARE(prepared.title,
             QStringLiteral("ОТЧЕТ ПО МОБИЛЬНЫМ КТ с 01.02.2024 по 03.02.2024 23:59:00 "
                            "радиус КТ 100 м, удержание 20 м, шаг 10 с"));

    // The checkpoint vehicle stands once in its group's header, the visitors in the rows.
    // A group whose footer (with its map) goes on to the next page repeats its header there.
    QStringList headers = bandTexts(prepared, BandKind::GroupHeader);
    headers.removeDuplicates();
    // One text for each of the two checkpoints, 101 first and 102 second, which is the order the
    // index in the loop below takes for granted.
    QCOMPARE(headers.size(), 2);
    const QStringList dataTexts = bandTexts(prepared, BandKind::MasterData);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const QVariantList& row = rows[r];
        const QString header = headers.at(row.at(0).toInt() == 101 ? 0 : 1);
        for (int kt : {0, 2, 4, 6}) {
            // The header is one text that contains the value among others, so this searches within
            // a string. The check on dataTexts compares whole list entries instead, so a visitor's
            // text that merely includes such a value would not count.
            QVERIFY2(header.contains(row.at(kt).toString()), qPrintable(header));
            QVERIFY(!dataTexts.contains(row.at(kt).toString()));
        }
        for (int other : {1, 3, 5, 7, 8, 9, 10})
            QVERIFY2(dataTexts.contains(row.at(other).toString()),
                     qPrintable(row.at(other).toString()));
    }

    // Meeting time per checkpoint vehicle and in all, beside the counts, each in a text of its
    // own after its label: 330 + 3600 = 3930 s; 90000 s; 93930 s in all.
    QCOMPARE(
        bandTexts(prepared, BandKind::GroupFooter),
        (QStringList{"Встреч с контрольной точкой:", "2", "время встреч:", "01:05:30",
                     "Встреч с контрольной точкой:", "1", "время встреч:", "1 сут. 01:00:00"}));
    const qsizetype total = texts.indexOf(QStringLiteral("Всего встреч:"));
    QVERIFY(total >= 0);
    QCOMPARE(texts.mid(total, 4),
             (QStringList{"Всего встреч:", "3", "время встреч:", "1 сут. 02:05:30"}));
    QVERIFY(texts.contains(QStringLiteral("Стр. 1 из %1").arg(prepared.pages.size())));

    // The cross-tab of time: a sum per checkpoint and visitor, with totals.
    const qsizetype timeCross =
        texts.indexOf(QStringLiteral("Время встреч: контрольные точки × посетители"));
    QVERIFY(timeCross >= 0);
    // Four lines of four texts: captions, two checkpoints and the totals. The visitor В777ВВ met
    // both, 330 + 90000 = 90330 s, which is one day and 01:05:30. The pair that never met has an
    // empty cell, not 00:00:00.
    QCOMPARE(texts.mid(timeCross + 1, 16),
             (QStringList{"КТ \\ Посетитель", "В777ВВ", "Е555КХ", "Итого",    //
                          "А001АА", "00:05:30", "01:00:00", "01:05:30",       //
                          "М002ММ", "1 сут. 01:00:00", "", "1 сут. 01:00:00", //
                          "Итого", "1 сут. 01:05:30", "01:00:00", "1 сут. 02:05:30"}));

    // Every item lies inside its page.
    for (const PreparedPage& page : prepared.pages)
        for (const PreparedItem& item : page.items)
            QVERIFY(item.rectMm.left() >= 0 && item.rectMm.top() >= 0 &&
                    item.rectMm.right() <= page.widthMm && item.rectMm.bottom() <= page.heightMm);

    // No meetings: the report is still prepared, with title, the column header and a zero
    // total on its first page (the overview map follows on a second one).
    Report empty;
    empty.loadFromFile(sourceTemplatePath());
    // Has the columns but no rows, so the fields are known and only the data is missing. No value
    // handler is set either, and the report must still come out.
    const DataSet none = makeDataSet(columns, {});
    empty.addDataSet(&none);
    QVERIFY(empty.prepareReport());
    QCOMPARE(empty.prepared().pages.size(), std::size_t(2));
    const QStringList emptyTexts = pageTexts(empty.prepared().pages.front());
    QVERIFY(emptyTexts.contains(QStringLiteral("№")));
    QVERIFY(emptyTexts.contains(QStringLiteral("Длительность")));
    QVERIFY(emptyTexts.contains(QStringLiteral("Всего встреч:")));
    QVERIFY(emptyTexts.contains(QStringLiteral("0")));
    // The sum over no rows has to print as a duration of zero, not as an empty text.
    QVERIFY(emptyTexts.contains(QStringLiteral("00:00:00")));
}

// Paints a page put together by hand, without a report, at two resolutions and measures the result
// in millimetres. Both shapes and fonts have to scale with the pixels per millimetre and not with
// the resolution of the device.
void TestReportEngine::paintScalesWithResolution()
{
    PreparedPage page;
    page.widthMm = 50;
    page.heightMm = 50;
    PreparedItem rect;
    rect.kind = PreparedItem::Kind::Rect;
    rect.rectMm = QRectF(10, 10, 10, 5);
    rect.fill = Qt::red;
    page.items.push_back(rect);
    PreparedItem text;
    // No kind is set for this item, so the test relies on a new PreparedItem being a text.
    text.rectMm = QRectF(0, 30, 50, 15);
    text.text = QStringLiteral("ЖЖЖ");
    text.font.pointSize = 20;
    page.items.push_back(text);

    // Ink height of the text in millimetres, measured at two resolutions.
    auto inkHeightMm = [&page](double pixelsPerMm) {
        QImage image(int(50 * pixelsPerMm), int(50 * pixelsPerMm), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        paintPage(painter, page, pixelsPerMm);
        painter.end();
        // In millimetres, (15, 12.5) is the middle of the rectangle and (25, 12.5) lies 5 mm to
        // the right of its edge, so wrong scaling or a wrong position changes at least one of the
        // two colours.
        const QPoint inRect(int(15 * pixelsPerMm), int(12.5 * pixelsPerMm));
        const QPoint outside(int(25 * pixelsPerMm), int(12.5 * pixelsPerMm));
        // The Qt Test macros return without a value, which a lambda returning double cannot do.
        // The failure is passed on as -1 and caught by the check for positive heights.
        if (image.pixelColor(inRect) != QColor(Qt::red) ||
            image.pixelColor(outside) != QColor(Qt::white))
            return -1.0;
        // These start values meet nowhere: if no dark pixel is found, the result is negative, for
        // example (-1 - 200 + 1) / 4 = -50, and the test fails instead of measuring nothing.
        int top = image.height();
        int bottom = -1;
        // Starts at the top of the text's box. The red rectangle lies above it and has to be kept
        // out, because its grey value is below 128 and would count as ink.
        for (int y = int(30 * pixelsPerMm); y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        // Both the top and the bottom row belong to the ink, hence the + 1 before converting back
        // to millimetres.
        return (bottom - top + 1) / pixelsPerMm;
    };
    // At 4 pixels per millimetre a pixel is 0.25 mm high, so the difference of 0.5 mm allowed
    // below is two pixels of the coarse image.
    const double coarse = inkHeightMm(4);
    const double fine = inkHeightMm(12);
    QVERIFY(coarse > 0 && fine > 0);
    // A 20 pt capital is roughly 5 mm tall whatever the resolution.
    QVERIFY2(fine > 4 && fine < 6.5, qPrintable(QString::number(fine)));
    QVERIFY2(qAbs(coarse - fine) < 0.5, qPrintable(QStringLiteral("%1 %2").arg(coarse).arg(fine)));
}

// Creates the Qt application object before running the tests, which fonts and painting need. The
// moc include after it is required because the class with Q_OBJECT is defined in a .cpp file and
// not in a header.
QTEST_MAIN(TestReportEngine)
#include "tst_reportengine.moc"
