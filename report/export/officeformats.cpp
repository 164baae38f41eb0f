// OpenDocument spreadsheet from the table layout, and the OpenDocument parts it shares with
// the text document: the package, the manifest and the paragraph writer. Longer than our
// usual file because of those shared parts.
#include "apperror.h"
#include "formatwriters.h"
#include "opendocument.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QXmlStreamWriter>
#include <algorithm>
#include <memory>
#include <zip.h>

namespace report::detail {

namespace {

// OpenDocument --------------------------------------------------------------------------

} // namespace

// Opens the root element and leaves it open: the caller writes the content, then ends the root and
// the document. The namespaces are written before the root's start tag so that QXmlStreamWriter
// declares them on the root, with these prefixes, and not again on each inner element.
void startOdfDocument(QXmlStreamWriter& xml, const QString& root)
{
    xml.writeStartDocument();
    xml.writeNamespace(officeNs, QStringLiteral("office"));
    xml.writeNamespace(styleNs, QStringLiteral("style"));
    xml.writeNamespace(textNs, QStringLiteral("text"));
    xml.writeNamespace(tableNs, QStringLiteral("table"));
    xml.writeNamespace(foNs, QStringLiteral("fo"));
    xml.writeNamespace(numberNs, QStringLiteral("number"));
    xml.writeNamespace(drawNs, QStringLiteral("draw"));
    xml.writeNamespace(svgNs, QStringLiteral("svg"));
    xml.writeNamespace(xlinkNs, QStringLiteral("xlink"));
    xml.writeStartElement(officeNs, root);
    xml.writeAttribute(officeNs, QStringLiteral("version"), QStringLiteral("1.2"));
}

namespace {

// parts: (path, media type).
QByteArray odfManifest(const QString& mime, const std::vector<std::pair<QString, QString>>& parts)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.writeStartDocument();
    xml.writeNamespace(manifestNs, QStringLiteral("manifest"));
    xml.writeStartElement(manifestNs, QStringLiteral("manifest"));
    xml.writeAttribute(manifestNs, QStringLiteral("version"), QStringLiteral("1.2"));
    // writeEmptyElement() keeps the tag open for attributes until something else is written, so
    // the attributes of an empty element must follow it directly. The entry "/" stands for the
    // package itself and carries the document's media type.
    xml.writeEmptyElement(manifestNs, QStringLiteral("file-entry"));
    xml.writeAttribute(manifestNs, QStringLiteral("full-path"), QStringLiteral("/"));
    xml.writeAttribute(manifestNs, QStringLiteral("version"), QStringLiteral("1.2"));
    xml.writeAttribute(manifestNs, QStringLiteral("media-type"), mime);
    // One entry for each part the caller passed. The mimetype part and the manifest itself are not
    // among them, as odfPackage() leaves them out of the list.
    for (const auto& [path, type] : parts) {
        xml.writeEmptyElement(manifestNs, QStringLiteral("file-entry"));
        xml.writeAttribute(manifestNs, QStringLiteral("full-path"), path);
        xml.writeAttribute(manifestNs, QStringLiteral("media-type"), type);
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

} // namespace

// A text:p with line breaks, tabs and runs of spaces in their ODF elements.
void writeOdfParagraph(QXmlStreamWriter& xml, const QString& text, const QString& style)
{
    xml.writeStartElement(textNs, QStringLiteral("p"));
    // An empty style name means no attribute at all, not a reference to a nameless style.
    if (!style.isEmpty())
        xml.writeAttribute(textNs, QStringLiteral("style-name"), style);
    // The cleaned text is what the loop walks, so the checks of neighbouring characters see what
    // is really written.
    const QString safe = xmlSafe(text);
    QString run;
    // Plain characters gather in run and must be written out before any element, or the text would
    // land behind the break, tab or space that follows it.
    const auto flush = [&] {
        if (!run.isEmpty())
            xml.writeCharacters(run);
        run.clear();
    };
    for (qsizetype i = 0; i < safe.size(); ++i) {
        const QChar c = safe.at(i);
        if (c == QLatin1Char('\n')) {
            flush();
            xml.writeEmptyElement(textNs, QStringLiteral("line-break"));
        } else if (c == QLatin1Char('\t')) {
            flush();
            xml.writeEmptyElement(textNs, QStringLiteral("tab"));
        } else if (c == QLatin1Char(' ') &&
                   (i == 0 || safe.at(i - 1) == QLatin1Char(' ') || i + 1 == safe.size())) {
            // Leading, trailing and repeated spaces collapse unless written as text:s.
            flush();
            xml.writeEmptyElement(textNs, QStringLiteral("s"));
        } else if (c != QLatin1Char('\r')) {
            // Carriage returns are dropped, so "\r\n" gives one line break.
            run += c;
        }
    }
    flush();
    xml.writeEndElement();
}

namespace {

// Column styles are named "co<sheet>_<column>", both from 1.
QString columnStyle(std::size_t sheet, int column)
{
    // Used both where the styles are declared and where the columns refer to them, which keeps the
    // two in step. Sheet 0, column 2 gives "co1_3"; the sheet number is needed because all sheets
    // share one set of styles.
    return QStringLiteral("co%1_%2").arg(sheet + 1).arg(column + 1);
}
// Spreadsheet column width unit in millimetres: about one digit of the default font.
constexpr double characterMm = 1.9;

// A date-time "dd.MM.yyyy HH:mm:ss" and a duration "[h]:mm:ss" as data styles.
void writeOdsDataStyles(QXmlStreamWriter& xml)
{
    // Writes one date or time field; the long style pads it to two digits, and for the year it
    // means all four.
    const auto part = [&](const char* element, bool twoDigits) {
        xml.writeEmptyElement(numberNs, QLatin1String(element));
        if (twoDigits)
            xml.writeAttribute(numberNs, QStringLiteral("style"), QStringLiteral("long"));
    };
    const auto text = [&](const QString& t) {
        xml.writeTextElement(numberNs, QStringLiteral("text"), t);
    };
    xml.writeStartElement(numberNs, QStringLiteral("date-style"));
    // writeOdsCellStyle() refers to this name and to "NDuration" below, so they must change
    // together.
    xml.writeAttribute(styleNs, QStringLiteral("name"), QStringLiteral("NDateTime"));
    part("day", true);
    text(QStringLiteral("."));
    part("month", true);
    text(QStringLiteral("."));
    part("year", true);
    text(QStringLiteral(" "));
    part("hours", true);
    text(QStringLiteral(":"));
    part("minutes", true);
    text(QStringLiteral(":"));
    part("seconds", true);
    xml.writeEndElement();
    xml.writeStartElement(numberNs, QStringLiteral("time-style"));
    xml.writeAttribute(styleNs, QStringLiteral("name"), QStringLiteral("NDuration"));
    // Without this the hours would wrap at a day: 26 hours and 3 minutes would show as 2:03:00 and
    // not as 26:03:00.
    xml.writeAttribute(numberNs, QStringLiteral("truncate-on-overflow"), QStringLiteral("false"));
    // Hours are not padded, matching the single h of "[h]:mm:ss".
    part("hours", false);
    text(QStringLiteral(":"));
    part("minutes", true);
    text(QStringLiteral(":"));
    part("seconds", true);
    xml.writeEndElement();
}

// Writes the style of one look, read from a single sample cell. Whatever is read from the cell
// here must also be told apart by cellLookKey(); otherwise cells that differ in it would share the
// sample's style.
void writeOdsCellStyle(QXmlStreamWriter& xml, const QString& name, const TableCell& cell)
{
    xml.writeStartElement(styleNs, QStringLiteral("style"));
    xml.writeAttribute(styleNs, QStringLiteral("name"), name);
    xml.writeAttribute(styleNs, QStringLiteral("family"), QStringLiteral("table-cell"));
    // Numbers and texts get no data style and keep the default display.
    if (cell.value.type == CellValue::Type::DateTime)
        xml.writeAttribute(styleNs, QStringLiteral("data-style-name"), QStringLiteral("NDateTime"));
    else if (cell.value.type == CellValue::Type::Duration)
        xml.writeAttribute(styleNs, QStringLiteral("data-style-name"), QStringLiteral("NDuration"));
    xml.writeEmptyElement(styleNs, QStringLiteral("table-cell-properties"));
    xml.writeAttribute(styleNs, QStringLiteral("vertical-align"), QStringLiteral("middle"));
    // Wrapping is turned on only for text with line breaks, so long single-line text does not make
    // its row taller.
    if (cell.text.contains(QLatin1Char('\n')))
        xml.writeAttribute(foNs, QStringLiteral("wrap-option"), QStringLiteral("wrap"));
    // QColor::name() gives "#rrggbb" without the alpha, so a fully transparent fill has to be left
    // out here or it would be painted as a solid colour.
    if (cell.fill.isValid() && cell.fill.alpha() > 0)
        xml.writeAttribute(foNs, QStringLiteral("background-color"), cell.fill.name());
    const FrameSpec& f = cell.frame;
    // One line description serves all the sides that are set, in black when the frame has no valid
    // colour.
    const QString line = QStringLiteral("0.26pt solid %1")
                             .arg((f.color.isValid() ? f.color : QColor(Qt::black)).name());
    const std::pair<bool, const char*> sides[] = {{f.left, "border-left"},
                                                  {f.top, "border-top"},
                                                  {f.right, "border-right"},
                                                  {f.bottom, "border-bottom"}};
    for (const auto& [set, side] : sides) {
        if (set)
            xml.writeAttribute(foNs, QLatin1String(side), line);
    }
    // Left alignment writes nothing and stays with the default. The paragraph properties come
    // after the cell properties and before the text properties, the order the ODF schema gives
    // them.
    if (cell.alignment & (Qt::AlignRight | Qt::AlignHCenter)) {
        xml.writeEmptyElement(styleNs, QStringLiteral("paragraph-properties"));
        // Right wins if both flags are set.
        xml.writeAttribute(foNs, QStringLiteral("text-align"),
                           cell.alignment & Qt::AlignRight ? QStringLiteral("end")
                                                           : QStringLiteral("center"));
    }
    if (cell.bold) {
        xml.writeEmptyElement(styleNs, QStringLiteral("text-properties"));
        xml.writeAttribute(foNs, QStringLiteral("font-weight"), QStringLiteral("bold"));
    }
    xml.writeEndElement();
}

// "PT26H03M00S" for a duration in seconds.
QString odfDuration(double seconds)
{
    // Rounds to whole seconds before splitting, so the carry comes out right: 59.6 becomes 60 and
    // gives "PT0H01M00S". Negative lengths count as zero. Hours are not limited to a day: 93780
    // seconds give 26 hours, 3 minutes and 0 seconds.
    const auto total = static_cast<qint64>(std::llround(std::max(seconds, 0.0)));
    return QStringLiteral("PT%1H%2M%3S")
        .arg(total / 3600)
        .arg(total / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}

// The text a typed cell shows, in the format of its data style.
QString odsShownText(const TableCell& cell)
{
    // The paragraph inside a typed cell should read as the cell's data style would show the value,
    // so date-times and durations are formatted again from the value. Numbers and texts keep the
    // text they had in the report.
    switch (cell.value.type) {
    case CellValue::Type::DateTime:
        return cell.value.dateTime.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    case CellValue::Type::Duration:
        return hoursText(cell.value.number);
    default:
        return cell.text;
    }
}

// Writes the typed value as attributes, the shown text as a paragraph, and then the cells its span
// covers. A spreadsheet calculates with the attributes; the paragraph is what a plain reader of
// the XML sees.
void writeOdsCell(QXmlStreamWriter& xml, const TableCell& cell, const QString& style)
{
    xml.writeStartElement(tableNs, QStringLiteral("table-cell"));
    xml.writeAttribute(tableNs, QStringLiteral("style-name"), style);
    if (cell.span > 1)
        xml.writeAttribute(tableNs, QStringLiteral("number-columns-spanned"),
                           QString::number(cell.span));
    switch (cell.value.type) {
    case CellValue::Type::Number:
        xml.writeAttribute(officeNs, QStringLiteral("value-type"), QStringLiteral("float"));
        // QString::number() uses a point whatever the locale, as the attribute requires. Fifteen
        // significant digits drop binary noise: 0.1 + 0.2 is written as 0.3.
        xml.writeAttribute(officeNs, QStringLiteral("value"),
                           QString::number(cell.value.number, 'g', 15));
        break;
    case CellValue::Type::DateTime:
        xml.writeAttribute(officeNs, QStringLiteral("value-type"), QStringLiteral("date"));
        xml.writeAttribute(officeNs, QStringLiteral("date-value"),
                           cell.value.dateTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
        break;
    case CellValue::Type::Duration:
        xml.writeAttribute(officeNs, QStringLiteral("value-type"), QStringLiteral("time"));
        xml.writeAttribute(officeNs, QStringLiteral("time-value"), odfDuration(cell.value.number));
        break;
    case CellValue::Type::Text:
        xml.writeAttribute(officeNs, QStringLiteral("value-type"), QStringLiteral("string"));
        break;
    }
    writeOdfParagraph(xml, odsShownText(cell));
    xml.writeEndElement();
    // A spanned cell still takes its place in every column it covers: a span of 3 writes the cell
    // and two covered ones. Without them the following cells of the row would move left.
    for (int s = 1; s < cell.span; ++s)
        xml.writeEmptyElement(tableNs, QStringLiteral("covered-table-cell"));
}

} // namespace

// The column letters of a column from 0: A, ..., Z, AA, ...
QString columnLetters(int column)
{
    // Letters are digits from 1 to 26 with no zero, hence the shift by one at each step. Column 27
    // starts with c = 28: 27 % 26 = 1 gives B, then c = 27 / 26 = 1 gives A, so the result is
    // "AB". A negative column gives an empty string.
    QString letters;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters;
}

namespace {

// A chart picture gathered while content.xml is written; writeOds() adds it to the package
// afterwards under the same path.
struct OdsPicture
{
    QByteArray path; // inside the package
    QByteArray png;
};

// Writes the picture's cell into the row that the caller has open, and appends the PNG to
// pictures.
void writeOdsPicture(QXmlStreamWriter& xml, const TableRow& row, std::vector<OdsPicture>& pictures)
{
    // The entry goes in first and the buffer then fills its png in place. No other entry is added
    // before the function ends, so references to back() hold. The size is read before the push, so
    // the first picture is "Pictures/chart1.png".
    pictures.push_back(
        {QByteArray("Pictures/chart") + QByteArray::number(qsizetype(pictures.size() + 1)) + ".png",
         {}});
    QBuffer buffer(&pictures.back().png);
    buffer.open(QIODevice::WriteOnly);
    row.picture.save(&buffer, "PNG");
    xml.writeStartElement(tableNs, QStringLiteral("table-cell"));
    xml.writeStartElement(drawNs, QStringLiteral("frame"));
    // The size now includes this picture, so the frame's number agrees with the file's: Chart1
    // shows chart1.png.
    xml.writeAttribute(drawNs, QStringLiteral("name"),
                       QStringLiteral("Chart%1").arg(pictures.size()));
    xml.writeAttribute(svgNs, QStringLiteral("width"),
                       QString::number(row.pictureWidthMm, 'f', 1) + QLatin1String("mm"));
    xml.writeAttribute(svgNs, QStringLiteral("height"),
                       QString::number(row.pictureHeightMm, 'f', 1) + QLatin1String("mm"));
    // The small offset keeps the picture off the cell's borders; odsContent() makes the row 2 mm
    // higher than the picture to leave room for it.
    xml.writeAttribute(svgNs, QStringLiteral("x"), QStringLiteral("0.5mm"));
    xml.writeAttribute(svgNs, QStringLiteral("y"), QStringLiteral("0.5mm"));
    xml.writeEmptyElement(drawNs, QStringLiteral("image"));
    // The path is relative to the package root and must equal the name of the zip part, or the
    // picture would not be found.
    xml.writeAttribute(xlinkNs, QStringLiteral("href"), QString::fromLatin1(pictures.back().path));
    xml.writeAttribute(xlinkNs, QStringLiteral("type"), QStringLiteral("simple"));
    xml.writeAttribute(xlinkNs, QStringLiteral("show"), QStringLiteral("embed"));
    xml.writeAttribute(xlinkNs, QStringLiteral("actuate"), QStringLiteral("onLoad"));
    xml.writeEndElement(); // frame
    xml.writeEndElement(); // table-cell
}

// Builds content.xml in two passes over the sheets: first all styles, then the rows that use them,
// since automatic styles stand before the body. The pictures vector must come in empty, because
// its size serves as the index of the next picture row's style.
QByteArray odsContent(const TableLayout& table, const std::vector<SheetLayout>& sheets,
                      std::vector<OdsPicture>& pictures, const ExportProgress& progress)
{
    // Gathers one style per distinct look over all the sheets, so the number of styles depends on
    // the looks and not on the number of cells.
    const SheetStyles styles = collectSheetStyles(sheets, QStringLiteral("ce"));

    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    startOdfDocument(xml, QStringLiteral("document-content"));
    xml.writeStartElement(officeNs, QStringLiteral("automatic-styles"));
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        for (int c = 0; c < sheets[s].columnCount; ++c) {
            xml.writeStartElement(styleNs, QStringLiteral("style"));
            xml.writeAttribute(styleNs, QStringLiteral("name"), columnStyle(s, c));
            xml.writeAttribute(styleNs, QStringLiteral("family"), QStringLiteral("table-column"));
            xml.writeEmptyElement(styleNs, QStringLiteral("table-column-properties"));
            // Widths are counted in characters: a column of 20 becomes 20 * 1.9 = 38.0 mm.
            xml.writeAttribute(
                styleNs, QStringLiteral("column-width"),
                QString::number(sheets[s].widths[static_cast<size_t>(c)] * characterMm, 'f', 1) +
                    QLatin1String("mm"));
            xml.writeEndElement();
        }
    }
    xml.writeStartElement(styleNs, QStringLiteral("style"));
    xml.writeAttribute(styleNs, QStringLiteral("name"), QStringLiteral("ta1"));
    xml.writeAttribute(styleNs, QStringLiteral("family"), QStringLiteral("table"));
    // Ties the sheets to the master page "Standard" that odfPageStyles() declares in styles.xml,
    // which gives them its paper size and margins.
    xml.writeAttribute(styleNs, QStringLiteral("master-page-name"), QStringLiteral("Standard"));
    xml.writeEndElement();
    writeOdsDataStyles(xml);
    for (const auto& [name, cell] : styles.firstCells)
        writeOdsCellStyle(xml, name, *cell);
    // Each picture row gets a style of its own, even when heights repeat. This walk must visit the
    // rows in the same order as the one that writes the body, as the styles are matched to the
    // rows by position alone.
    std::vector<QString> rowStyles; // picture rows, by height
    for (const SheetLayout& sheet : sheets) {
        for (const auto& page : sheet.pages) {
            for (const TableRow* row : page) {
                if (row->part != TableRow::Part::ChartPicture)
                    continue;
                rowStyles.push_back(QStringLiteral("ro%1").arg(rowStyles.size() + 1));
                xml.writeStartElement(styleNs, QStringLiteral("style"));
                xml.writeAttribute(styleNs, QStringLiteral("name"), rowStyles.back());
                xml.writeAttribute(styleNs, QStringLiteral("family"), QStringLiteral("table-row"));
                xml.writeEmptyElement(styleNs, QStringLiteral("table-row-properties"));
                // The 2 mm are for the picture's 0.5 mm offset and some space below: a picture 80
                // mm high gets a row of 82.0 mm.
                xml.writeAttribute(styleNs, QStringLiteral("row-height"),
                                   QString::number(row->pictureHeightMm + 2.0, 'f', 1) +
                                       QLatin1String("mm"));
                xml.writeEndElement();
            }
        }
    }
    xml.writeEndElement(); // automatic-styles

    xml.writeStartElement(officeNs, QStringLiteral("body"));
    xml.writeStartElement(officeNs, QStringLiteral("spreadsheet"));
    // Reports a page after its rows are written, so a callback that throws stops the work between
    // pages and no bytes are returned.
    SheetProgress told(table, progress);
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        const SheetLayout& sheet = sheets[s];
        const int columns = sheet.columnCount;
        xml.writeStartElement(tableNs, QStringLiteral("table"));
        xml.writeAttribute(tableNs, QStringLiteral("name"), sheet.name);
        xml.writeAttribute(tableNs, QStringLiteral("style-name"), QStringLiteral("ta1"));
        for (int c = 0; c < columns; ++c) {
            xml.writeEmptyElement(tableNs, QStringLiteral("table-column"));
            xml.writeAttribute(tableNs, QStringLiteral("style-name"), columnStyle(s, c));
        }
        // Counts rows through all pages of the sheet without a restart, because headerRow is an
        // index into the whole sheet. A headerRow of -1 never matches.
        int rowIndex = 0;
        for (const auto& page : sheet.pages) {
            for (const TableRow* row : page) {
                // The column header row repeats on every printed page.
                const bool header = rowIndex == sheet.headerRow;
                if (header)
                    xml.writeStartElement(tableNs, QStringLiteral("table-header-rows"));
                xml.writeStartElement(tableNs, QStringLiteral("table-row"));
                if (row->part == TableRow::Part::ChartPicture) {
                    // The style must be looked up before writeOdsPicture() adds its entry: with no
                    // pictures yet the index is 0, the first picture row's style "ro1".
                    xml.writeAttribute(tableNs, QStringLiteral("style-name"),
                                       rowStyles[pictures.size()]);
                    writeOdsPicture(xml, *row, pictures);
                }
                const auto columnSlots = cellsByColumn(*row, columns);
                // In a picture row column 0 is already taken by the picture's cell, so the
                // remaining columns start at 1.
                for (int c = row->part == TableRow::Part::ChartPicture ? 1 : 0; c < columns;) {
                    const TableCell* cell = columnSlots[static_cast<size_t>(c)];
                    // Columns where no cell starts still get an empty cell; leaving it out would
                    // shift the rest of the row to the left.
                    if (!cell) {
                        xml.writeEmptyElement(tableNs, QStringLiteral("table-cell"));
                        ++c;
                        continue;
                    }
                    writeOdsCell(xml, *cell, styles.of(*cell));
                    // Steps past the columns that writeOdsCell() has already filled with covered
                    // cells. A span must be at least 1 for the loop to move on.
                    c += cell->span;
                }
                xml.writeEndElement(); // table-row
                if (header)
                    xml.writeEndElement(); // table-header-rows
                ++rowIndex;
            }
            told.pageWritten(sheet);
        }
        xml.writeEndElement(); // table
    }
    // Reports the pages that no sheet accounted for, so the callback reaches the total even when
    // only a data sheet was written.
    told.finish();
    // The filter buttons on each sheet's header row, over the rows the filter covers.
    bool ranges = false;
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        const SheetLayout& sheet = sheets[s];
        // A filter needs a header row, a last row and at least one column; a sheet without them
        // gets no range.
        if (sheet.headerRow < 0 || sheet.filterLastRow < 0 || sheet.columnCount <= 0)
            continue;
        // The wrapper is opened at the first sheet that has a filter, so a document without
        // filters has no empty database-ranges element.
        if (!ranges)
            xml.writeStartElement(tableNs, QStringLiteral("database-ranges"));
        ranges = true;
        // The quotes allow spaces and similar characters in the sheet's name within the address.
        const QString name = QLatin1Char('\'') + sheet.name + QLatin1Char('\'');
        xml.writeEmptyElement(tableNs, QStringLiteral("database-range"));
        // The sheet's index, from 0, keeps the range names distinct within the document.
        xml.writeAttribute(tableNs, QStringLiteral("name"),
                           QStringLiteral("__Anonymous_Sheet_DB__%1").arg(s));
        // Row indexes count from 0 and addresses from 1. With headerRow 1, 11 columns and
        // filterLastRow 39 the range runs from A2 to K40 of the sheet.
        xml.writeAttribute(tableNs, QStringLiteral("target-range-address"),
                           QStringLiteral("%1.A%2:%1.%3%4")
                               .arg(name)
                               .arg(sheet.headerRow + 1)
                               .arg(columnLetters(sheet.columnCount - 1))
                               .arg(sheet.filterLastRow + 1));
        xml.writeAttribute(tableNs, QStringLiteral("display-filter-buttons"),
                           QStringLiteral("true"));
    }
    if (ranges)
        xml.writeEndElement();
    xml.writeEndElement(); // spreadsheet
    xml.writeEndElement(); // body
    xml.writeEndElement(); // document-content
    xml.writeEndDocument();
    return bytes;
}

} // namespace

// Builds styles.xml with one page layout and the master page "Standard" that uses it. Sizes and
// margin are in millimetres, and the same margin goes to all four sides.
QByteArray odfPageStyles(double widthMm, double heightMm, bool fitToWidth, double marginMm)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    startOdfDocument(xml, QStringLiteral("document-styles"));
    xml.writeStartElement(officeNs, QStringLiteral("automatic-styles"));
    xml.writeStartElement(styleNs, QStringLiteral("page-layout"));
    xml.writeAttribute(styleNs, QStringLiteral("name"), QStringLiteral("PageLayout"));
    xml.writeEmptyElement(styleNs, QStringLiteral("page-layout-properties"));
    xml.writeAttribute(foNs, QStringLiteral("page-width"),
                       QString::number(widthMm, 'f', 1) + QLatin1String("mm"));
    xml.writeAttribute(foNs, QStringLiteral("page-height"),
                       QString::number(heightMm, 'f', 1) + QLatin1String("mm"));
    // Follows from the sizes, so a caller turns the page by swapping width and height; a square
    // page counts as portrait.
    xml.writeAttribute(styleNs, QStringLiteral("print-orientation"),
                       widthMm > heightMm ? QStringLiteral("landscape")
                                          : QStringLiteral("portrait"));
    // Scales the print to one page across and leaves the number of pages down open, so a wide
    // table is shrunk and not split over several sheets of paper.
    if (fitToWidth) {
        xml.writeAttribute(styleNs, QStringLiteral("scale-to-X"), QStringLiteral("1"));
        xml.writeAttribute(styleNs, QStringLiteral("scale-to-Y"), QStringLiteral("0"));
    }
    for (const char* side : {"margin-top", "margin-bottom", "margin-left", "margin-right"})
        xml.writeAttribute(foNs, QLatin1String(side),
                           QString::number(marginMm, 'f', 1) + QLatin1String("mm"));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeStartElement(officeNs, QStringLiteral("master-styles"));
    xml.writeEmptyElement(styleNs, QStringLiteral("master-page"));
    // The style "ta1" in content.xml refers to this name across the two parts.
    xml.writeAttribute(styleNs, QStringLiteral("name"), QStringLiteral("Standard"));
    xml.writeAttribute(styleNs, QStringLiteral("page-layout-name"), QStringLiteral("PageLayout"));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

namespace {

// The zip container ----------------------------------------------------------------------

struct ZipSourceFree
{
    // Gives back one reference; libzip destroys the source when the last one is gone.
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

struct ZipDiscard
{
    // Drops the archive without writing it. This is the way out when an exception leaves
    // zipArchive() before the archive has been closed.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

// Throws the error's reason; an error of our own (not the archive's) is released first.
[[noreturn]] void zipFailed(zip_error_t* error, bool ownError = false)
{
    // The text belongs to the error, so it is copied before the error is released here, or before
    // the archive that owns it is discarded while the exception unwinds.
    const QString reason = QString::fromUtf8(zip_error_strerror(error));
    if (ownError)
        zip_error_fini(error);
    throw AppError(QStringLiteral("Не удалось собрать файл OpenDocument: %1").arg(reason));
}

// A zip archive of the parts in their order, built in memory.
QByteArray zipArchive(const std::vector<ZipPart>& parts)
{
    // Receives the errors of the two creating calls only. Later failures are kept in the archive
    // or in the source and are read from there, which is why those calls leave ownError false.
    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, ZipSourceFree> buffer(
        zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer)
        zipFailed(&error, true);
    // The truncate flag starts an empty archive whatever the source holds. The buffer is still
    // ours if this fails; once it succeeds, the archive owns a reference of its own.
    std::unique_ptr<zip_t, ZipDiscard> archive(
        zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error));
    if (!archive)
        zipFailed(&error, true);
    // The archive took the buffer over; keep a reference to read the result after closing.
    zip_source_keep(buffer.get());

    for (const ZipPart& part : parts) {
        // The parts' bytes are read only when the archive closes, within this function.
        zip_source_t* data = zip_source_buffer(archive.get(), part.data.constData(),
                                               static_cast<zip_uint64_t>(part.data.size()), 0);
        // The source only points at the part's bytes, so parts must stay unchanged until
        // zip_close() has read them.
        if (!data)
            zipFailed(zip_get_error(archive.get()));
        const zip_int64_t index =
            zip_file_add(archive.get(), part.name.constData(), data, ZIP_FL_ENC_UTF_8);
        // The archive takes the data source over only when the add succeeds; after a failure it
        // has to be freed here.
        if (index < 0) {
            zip_source_free(data);
            zipFailed(zip_get_error(archive.get()));
        }
        // A stored part goes in uncompressed, which odfPackage() needs for the mimetype; the
        // others are deflated.
        if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index),
                                     part.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) < 0)
            zipFailed(zip_get_error(archive.get()));
    }
    // The actual packing happens here. After a failure the archive stays open and its deleter
    // discards it; after success the handle is already gone, so it is released below to keep the
    // deleter from touching it.
    if (zip_close(archive.get()) < 0)
        zipFailed(zip_get_error(archive.get()));
    archive.release();

    zip_stat_t stat;
    zip_stat_init(&stat);
    // The finished archive is now the content of the buffer source. Its size has to be known
    // before the byte array is allocated, and the source must be opened before it can be read.
    if (zip_source_stat(buffer.get(), &stat) < 0 || zip_source_open(buffer.get()) < 0)
        zipFailed(zip_source_error(buffer.get()));
    // Left uninitialized because the read fills it completely; the check below rejects anything
    // shorter.
    QByteArray bytes(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
    const zip_int64_t read =
        zip_source_read(buffer.get(), bytes.data(), static_cast<zip_uint64_t>(bytes.size()));
    zip_source_close(buffer.get());
    if (read != bytes.size())
        zipFailed(zip_source_error(buffer.get()));
    return bytes;
}

} // namespace

QByteArray odfPackage(const QString& mime, const std::vector<ZipPart>& xmlParts)
{
    std::vector<ZipPart> parts;
    // The ODF package rules want the mimetype entry first and uncompressed, so that a program can
    // tell the file's type from its first bytes without unpacking it.
    parts.push_back({"mimetype", mime.toLatin1(), true});
    std::vector<std::pair<QString, QString>> names;
    // The caller's order is kept, and the manifest names are taken from the same parts, so the
    // list always agrees with what is in the archive.
    for (const ZipPart& part : xmlParts) {
        parts.push_back(part);
        names.emplace_back(QString::fromUtf8(part.name), part.mediaType);
    }
    parts.push_back({"META-INF/manifest.xml", odfManifest(mime, names)});
    return zipArchive(parts);
}

namespace {

// The printed page: A4, landscape when the first sheet is, one page wide.
QByteArray odsStyles(const std::vector<SheetLayout>& sheets)
{
    // The whole document has one page layout, so the first sheet decides for all of them. Without
    // sheets the page is portrait.
    const bool landscape = !sheets.empty() && sheets.front().landscape;
    return odfPageStyles(landscape ? 297.0 : 210.0, landscape ? 210.0 : 297.0, true, 10.0);
}

// The view: each sheet's rows up to its header row frozen.
QByteArray odsSettings(const std::vector<SheetLayout>& sheets)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.writeStartDocument();
    xml.writeNamespace(officeNs, QStringLiteral("office"));
    xml.writeNamespace(configNs, QStringLiteral("config"));
    xml.writeStartElement(officeNs, QStringLiteral("document-settings"));
    xml.writeAttribute(officeNs, QStringLiteral("version"), QStringLiteral("1.2"));
    xml.writeStartElement(officeNs, QStringLiteral("settings"));
    xml.writeStartElement(configNs, QStringLiteral("config-item-set"));
    xml.writeAttribute(configNs, QStringLiteral("name"), QStringLiteral("ooo:view-settings"));
    xml.writeStartElement(configNs, QStringLiteral("config-item-map-indexed"));
    xml.writeAttribute(configNs, QStringLiteral("name"), QStringLiteral("Views"));
    xml.writeStartElement(configNs, QStringLiteral("config-item-map-entry"));
    // Writes one setting as a name, a type and a text value. Each goes into whichever map entry is
    // open at the call.
    const auto item = [&](const char* name, const char* type, const QString& value) {
        xml.writeStartElement(configNs, QStringLiteral("config-item"));
        xml.writeAttribute(configNs, QStringLiteral("name"), QLatin1String(name));
        xml.writeAttribute(configNs, QStringLiteral("type"), QLatin1String(type));
        xml.writeCharacters(value);
        xml.writeEndElement();
    };
    item("ViewId", "string", QStringLiteral("view1"));
    xml.writeStartElement(configNs, QStringLiteral("config-item-map-named"));
    xml.writeAttribute(configNs, QStringLiteral("name"), QStringLiteral("Tables"));
    for (const SheetLayout& sheet : sheets) {
        // A sheet without a header row has nothing to freeze and gets no entry.
        if (sheet.headerRow < 0)
            continue;
        xml.writeStartElement(configNs, QStringLiteral("config-item-map-entry"));
        xml.writeAttribute(configNs, QStringLiteral("name"), sheet.name);
        // The header's index counts from 0, so this is the number of rows up to and including it:
        // headerRow 1 freezes two rows. The same number is the index of the first row of the lower
        // pane, hence its second use for PositionBottom.
        const QString rows = QString::number(sheet.headerRow + 1);
        item("HorizontalSplitMode", "short", QStringLiteral("0"));
        item("VerticalSplitMode", "short", QStringLiteral("2"));
        item("HorizontalSplitPosition", "int", QStringLiteral("0"));
        item("VerticalSplitPosition", "int", rows);
        item("ActiveSplitRange", "short", QStringLiteral("2"));
        item("PositionLeft", "int", QStringLiteral("0"));
        item("PositionRight", "int", QStringLiteral("0"));
        item("PositionTop", "int", QStringLiteral("0"));
        item("PositionBottom", "int", rows);
        xml.writeEndElement(); // map-entry
    }
    xml.writeEndElement(); // map-named
    // The document opens on its first sheet.
    if (!sheets.empty())
        item("ActiveTable", "string", sheets.front().name);
    xml.writeEndElement(); // map-entry
    xml.writeEndElement(); // map-indexed
    xml.writeEndElement(); // config-item-set
    xml.writeEndElement(); // settings
    xml.writeEndElement(); // document-settings
    xml.writeEndDocument();
    return bytes;
}

// meta.xml: the title and how the report was made, as user-defined properties.
QByteArray odsMeta(const PreparedReport& report)
{
    // Only this part uses these two namespaces, so it declares its own short set and does not go
    // through startOdfDocument().
    const QString metaNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:meta:1.0");
    const QString dcNs = QStringLiteral("http://purl.org/dc/elements/1.1/");
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.writeStartDocument();
    xml.writeNamespace(officeNs, QStringLiteral("office"));
    xml.writeNamespace(metaNs, QStringLiteral("meta"));
    xml.writeNamespace(dcNs, QStringLiteral("dc"));
    xml.writeStartElement(officeNs, QStringLiteral("document-meta"));
    xml.writeAttribute(officeNs, QStringLiteral("version"), QStringLiteral("1.2"));
    xml.writeStartElement(officeNs, QStringLiteral("meta"));
    // A report without a title gets no title element.
    if (!report.title.isEmpty())
        xml.writeTextElement(dcNs, QStringLiteral("title"), xmlSafe(report.title));
    // Properties keep the report's order and are all written as strings. The stream writer escapes
    // markup but does not remove characters that XML forbids, so names and values go through
    // xmlSafe() first.
    for (const auto& [name, value] : report.properties) {
        xml.writeStartElement(metaNs, QStringLiteral("user-defined"));
        xml.writeAttribute(metaNs, QStringLiteral("name"), xmlSafe(name));
        xml.writeAttribute(metaNs, QStringLiteral("value-type"), QStringLiteral("string"));
        xml.writeCharacters(xmlSafe(value));
        xml.writeEndElement();
    }
    xml.writeEndElement(); // meta
    xml.writeEndElement(); // document-meta
    xml.writeEndDocument();
    return bytes;
}

} // namespace

// Lays out the sheets, renders the XML parts, and packs them together with the chart pictures. An
// exception from the progress callback or from the packing passes to the caller, and no bytes are
// returned.
QByteArray writeOds(const TableLayout& table, const PreparedReport& report,
                    const ExportProgress& progress)
{
    const std::vector<SheetLayout> sheets = spreadsheetSheets(table, report.dataSheet.get(), true);
    // Filled by odsContent() while the parts are being built, so it may be read only after that
    // list is complete.
    std::vector<OdsPicture> pictures;
    std::vector<ZipPart> parts = {{"content.xml", odsContent(table, sheets, pictures, progress)},
                                  {"styles.xml", odsStyles(sheets)},
                                  {"meta.xml", odsMeta(report)}};
    // The settings hold the frozen header rows, so they are added only if at least one sheet has a
    // header row.
    if (std::any_of(sheets.begin(), sheets.end(),
                    [](const SheetLayout& sheet) { return sheet.headerRow >= 0; }))
        parts.push_back({"settings.xml", odsSettings(sheets)});
    // The image bytes are moved out, as the pictures are not needed afterwards. The media type is
    // given explicitly because the manifest repeats it for each part.
    for (OdsPicture& picture : pictures)
        parts.push_back({picture.path, std::move(picture.png), false, QStringLiteral("image/png")});
    return odfPackage(odsMime, parts);
}

} // namespace report::detail
