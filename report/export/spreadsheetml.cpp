// The XML Spreadsheet 2003 format (SpreadsheetML), which spreadsheet programs open as a
// workbook of one sheet.
#include "formatwriters.h"

#include <QXmlStreamWriter>
#include <algorithm>

namespace report::detail {

// Turns a laid-out table into a complete XML Spreadsheet 2003 document, held in memory as one byte
// array. The table is first split into sheets; one walk over their cells then gathers the distinct
// looks, and these are written as named styles ahead of the worksheets that refer to them. The key
// built here decides which cells share a style, so it has to cover whatever cell property the
// style writer reads. A style keeps a pointer to the first cell with its look, so the sheets and
// the table must stay alive and unmoved until the writing ends.
QString cellLookKey(const TableCell& cell)
{
    const FrameSpec& f = cell.frame;
    // A bold, left-aligned cell of one line without fill or frame gives "1|1|0||0000||" and then
    // its value type. The fill counts only when it would be seen and the frame colour only when a
    // side is drawn, so settings without effect don't split a look into two styles.
    return QStringLiteral("%1|%2|%3|%4|%5%6%7%8|%9|%10")
        .arg(cell.bold)
        .arg(int(cell.alignment & Qt::AlignHorizontal_Mask))
        .arg(cell.text.contains(QLatin1Char('\n')))
        .arg(cell.fill.isValid() && cell.fill.alpha() > 0 ? cell.fill.name() : QString())
        .arg(f.left)
        .arg(f.top)
        .arg(f.right)
        .arg(f.bottom)
        .arg(f.any() && f.color.isValid() ? f.color.name() : QString())
        .arg(int(cell.value.type));
}

// An empty result means that the type has no format of its own; callers test for that rather than
// for the type.
QString spreadsheetNumberFormat(CellValue::Type type)
{
    switch (type) {
    case CellValue::Type::DateTime:
        // The letters "mm" mean months beside the day and year but minutes after the hours.
        return QStringLiteral("dd.mm.yyyy hh:mm:ss");
    case CellValue::Type::Duration:
        // The brackets keep the hours from starting again at 24: 90000 seconds show as 25:00:00.
        return QStringLiteral("[h]:mm:ss");
    default:
        return {};
    }
}

// Names follow the order in which looks are first met, so the same sheets give the same names. The
// result points into the given sheets' rows and copies no cell.
SheetStyles collectSheetStyles(const std::vector<SheetLayout>& sheets, const QString& prefix)
{
    SheetStyles styles;
    for (const SheetLayout& sheet : sheets) {
        for (const auto& page : sheet.pages) {
            for (const TableRow* row : page) {
                for (const TableCell& cell : row->cells) {
                    const QString key = cellLookKey(cell);
                    if (styles.nameByLook.contains(key))
                        continue;
                    // The size is read before the new entry is added, so with the prefix "s" the
                    // names run s1, s2, s3.
                    const QString name = prefix + QString::number(styles.firstCells.size() + 1);
                    styles.nameByLook.insert(key, name);
                    styles.firstCells.emplace_back(name, &cell);
                }
            }
        }
    }
    return styles;
}

namespace {

const QString ssNs = QStringLiteral("urn:schemas-microsoft-com:office:spreadsheet");
const QString excelNs = QStringLiteral("urn:schemas-microsoft-com:office:excel");
const QString officeNs = QStringLiteral("urn:schemas-microsoft-com:office:office");

// Reads only properties that are part of the look key. A property written here but left out of the
// key would be taken from the first cell and shown on the others that share its style.
void writeStyle(QXmlStreamWriter& xml, const QString& id, const TableCell& cell)
{
    xml.writeStartElement(ssNs, QStringLiteral("Style"));
    xml.writeAttribute(ssNs, QStringLiteral("ID"), id);
    // Attributes written after an empty element belong to it until the next element is begun, so
    // each group below must directly follow its element.
    xml.writeEmptyElement(ssNs, QStringLiteral("Alignment"));
    // Left and unset alignments write no Horizontal attribute, which leaves the side to the
    // reading program.
    if (cell.alignment & Qt::AlignRight)
        xml.writeAttribute(ssNs, QStringLiteral("Horizontal"), QStringLiteral("Right"));
    else if (cell.alignment & Qt::AlignHCenter)
        xml.writeAttribute(ssNs, QStringLiteral("Horizontal"), QStringLiteral("Center"));
    xml.writeAttribute(ssNs, QStringLiteral("Vertical"), QStringLiteral("Center"));
    // Without wrapping, a text with line breaks would be shown on a single line.
    if (cell.text.contains(QLatin1Char('\n')))
        xml.writeAttribute(ssNs, QStringLiteral("WrapText"), QStringLiteral("1"));
    const FrameSpec& f = cell.frame;
    if (f.any()) {
        xml.writeStartElement(ssNs, QStringLiteral("Borders"));
        const std::pair<bool, const char*> sides[] = {
            {f.left, "Left"}, {f.top, "Top"}, {f.right, "Right"}, {f.bottom, "Bottom"}};
        for (const auto& [set, side] : sides) {
            if (!set)
                continue;
            xml.writeEmptyElement(ssNs, QStringLiteral("Border"));
            xml.writeAttribute(ssNs, QStringLiteral("Position"), QLatin1String(side));
            xml.writeAttribute(ssNs, QStringLiteral("LineStyle"), QStringLiteral("Continuous"));
            xml.writeAttribute(ssNs, QStringLiteral("Weight"), QStringLiteral("1"));
            if (f.color.isValid())
                xml.writeAttribute(ssNs, QStringLiteral("Color"), f.color.name());
        }
        xml.writeEndElement();
    }
    if (cell.bold) {
        xml.writeEmptyElement(ssNs, QStringLiteral("Font"));
        xml.writeAttribute(ssNs, QStringLiteral("Bold"), QStringLiteral("1"));
    }
    // The colour's name has no alpha part, so a fully transparent fill would come out as a solid
    // colour if it weren't skipped.
    if (cell.fill.isValid() && cell.fill.alpha() > 0) {
        xml.writeEmptyElement(ssNs, QStringLiteral("Interior"));
        xml.writeAttribute(ssNs, QStringLiteral("Color"), cell.fill.name());
        xml.writeAttribute(ssNs, QStringLiteral("Pattern"), QStringLiteral("Solid"));
    }
    // Numbers name their format too: some readers otherwise take the last one they read.
    const QString format = cell.value.type == CellValue::Type::Number
                               ? QStringLiteral("General")
                               : spreadsheetNumberFormat(cell.value.type);
    // Text cells have no format, so their style leaves this element out.
    if (!format.isEmpty()) {
        xml.writeEmptyElement(ssNs, QStringLiteral("NumberFormat"));
        xml.writeAttribute(ssNs, QStringLiteral("Format"), format);
    }
    xml.writeEndElement();
}

// The value's type picks both the declared type and the source of the content: the cell's text is
// written only for Text, the typed value for the others.
void writeData(QXmlStreamWriter& xml, const TableCell& cell)
{
    xml.writeStartElement(ssNs, QStringLiteral("Data"));
    switch (cell.value.type) {
    case CellValue::Type::Number:
        xml.writeAttribute(ssNs, QStringLiteral("Type"), QStringLiteral("Number"));
        // QString::number ignores the locale and uses a point, as XML readers expect. Fifteen
        // significant digits hide binary rounding, so 0.1 + 0.2 is written as 0.3.
        xml.writeCharacters(QString::number(cell.value.number, 'g', 15));
        break;
    case CellValue::Type::Duration:
        xml.writeAttribute(ssNs, QStringLiteral("Type"), QStringLiteral("Number"));
        // Spreadsheets count time in days, and a day has 86400 seconds: 5400 seconds become
        // 0.0625, which the duration format shows as 1:30:00.
        xml.writeCharacters(QString::number(cell.value.number / 86400.0, 'g', 15));
        break;
    case CellValue::Type::DateTime:
        xml.writeAttribute(ssNs, QStringLiteral("Type"), QStringLiteral("DateTime"));
        xml.writeCharacters(
            cell.value.dateTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
        break;
    case CellValue::Type::Text:
        xml.writeAttribute(ssNs, QStringLiteral("Type"), QStringLiteral("String"));
        xml.writeCharacters(xmlSafe(cell.text));
        break;
    }
    xml.writeEndElement();
}

// "R3C1:R40C11", rows and columns from 1.
QString rangeR1C1(int firstRow, int firstColumn, int lastRow, int lastColumn)
{
    return QStringLiteral("R%1C%2:R%3C%4")
        .arg(firstRow)
        .arg(firstColumn)
        .arg(lastRow)
        .arg(lastColumn);
}

} // namespace

namespace {

void writeWorksheet(QXmlStreamWriter& xml, const SheetLayout& sheet, const SheetStyles& styles,
                    bool portrait, SheetProgress& progress)
{
    const int columns = sheet.columnCount;
    xml.writeStartElement(ssNs, QStringLiteral("Worksheet"));
    xml.writeAttribute(ssNs, QStringLiteral("Name"), sheet.name);
    const int header = sheet.headerRow + 1; // from 1; 0: none
    if (header > 0) {
        // Print_Titles is the built-in name for rows repeated at the top of each printed page.
        xml.writeStartElement(ssNs, QStringLiteral("Names"));
        xml.writeEmptyElement(ssNs, QStringLiteral("NamedRange"));
        xml.writeAttribute(ssNs, QStringLiteral("Name"), QStringLiteral("Print_Titles"));
        xml.writeAttribute(ssNs, QStringLiteral("RefersTo"),
                           QStringLiteral("='%1'!R%2").arg(sheet.name).arg(header));
        xml.writeEndElement();
    }
    xml.writeStartElement(ssNs, QStringLiteral("Table"));
    // An empty sheet still declares one column and one row. The declared row count has to cover
    // the rows written below, so rowCount must agree with the sheet's pages.
    xml.writeAttribute(ssNs, QStringLiteral("ExpandedColumnCount"),
                       QString::number(std::max(columns, 1)));
    xml.writeAttribute(ssNs, QStringLiteral("ExpandedRowCount"),
                       QString::number(std::max(sheet.rowCount, 1)));
    for (const double width : sheet.widths) {
        // Points: about 5.6 per character of the default font.
        xml.writeEmptyElement(ssNs, QStringLiteral("Column"));
        xml.writeAttribute(ssNs, QStringLiteral("Width"), QString::number(width * 5.6, 'f', 1));
    }
    for (const auto& page : sheet.pages) {
        for (const TableRow* row : page) {
            xml.writeStartElement(ssNs, QStringLiteral("Row"));
            // Cells at column 0 with a span of 2 and at column 4 show how this works: after the
            // first, next is 2, so the second needs Index 5, counted from 1. A cell that follows
            // directly needs no index.
            int next = 0; // the column the reader places an unindexed cell in
            for (const TableCell& cell : row->cells) {
                // A cell beyond the declared columns is dropped, and the span below is cut for the
                // same reason: column 3 with a span of 4 in a sheet of 5 columns keeps 2, written
                // as MergeAcross 1.
                if (cell.column >= columns)
                    continue;
                xml.writeStartElement(ssNs, QStringLiteral("Cell"));
                if (cell.column != next)
                    xml.writeAttribute(ssNs, QStringLiteral("Index"),
                                       QString::number(cell.column + 1));
                const int span = std::min(cell.span, columns - cell.column);
                if (span > 1)
                    xml.writeAttribute(ssNs, QStringLiteral("MergeAcross"),
                                       QString::number(span - 1));
                // The name is found by the cell's look, which works because the styles were
                // collected from these same sheets.
                xml.writeAttribute(ssNs, QStringLiteral("StyleID"), styles.of(cell));
                writeData(xml, cell);
                xml.writeEndElement();
                next = cell.column + span;
            }
            xml.writeEndElement();
        }
        // Told once for each page of the sheet, also for a page that gave no rows.
        progress.pageWritten(sheet);
    }
    xml.writeEndElement(); // Table

    // Page setup: the report's orientation (landscape for a data table), one page wide;
    // a frozen column header with a filter.
    xml.writeStartElement(excelNs, QStringLiteral("WorksheetOptions"));
    xml.writeStartElement(excelNs, QStringLiteral("PageSetup"));
    xml.writeEmptyElement(excelNs, QStringLiteral("Layout"));
    xml.writeAttribute(excelNs, QStringLiteral("Orientation"),
                       portrait ? QStringLiteral("Portrait") : QStringLiteral("Landscape"));
    xml.writeEndElement();
    // Turns on the fit settings that follow. A FitHeight of 0 sets no limit on the number of pages
    // down, so long tables aren't shrunk to one page.
    xml.writeEmptyElement(excelNs, QStringLiteral("FitToPage"));
    xml.writeStartElement(excelNs, QStringLiteral("Print"));
    xml.writeTextElement(excelNs, QStringLiteral("FitWidth"), QStringLiteral("1"));
    xml.writeTextElement(excelNs, QStringLiteral("FitHeight"), QStringLiteral("0"));
    xml.writeEndElement();
    // One number serves twice: as the count of rows above the split and, counted from 0, as the
    // first row below it. A header in the third row freezes three rows. Pane 2 is the lower left
    // one, the part that scrolls.
    if (header > 0) {
        xml.writeEmptyElement(excelNs, QStringLiteral("FreezePanes"));
        xml.writeEmptyElement(excelNs, QStringLiteral("FrozenNoSplit"));
        xml.writeTextElement(excelNs, QStringLiteral("SplitHorizontal"), QString::number(header));
        xml.writeTextElement(excelNs, QStringLiteral("TopRowBottomPane"), QString::number(header));
        xml.writeTextElement(excelNs, QStringLiteral("ActivePane"), QStringLiteral("2"));
    }
    xml.writeEndElement(); // WorksheetOptions
    // The filter covers the header and the rows down to filterLastRow, which counts from 0: header
    // 1, last row 39 and 11 columns give "R1C1:R40C11".
    if (header > 0 && sheet.filterLastRow >= 0 && columns > 0) {
        xml.writeEmptyElement(excelNs, QStringLiteral("AutoFilter"));
        xml.writeAttribute(excelNs, QStringLiteral("Range"),
                           rangeR1C1(header, 1, sheet.filterLastRow + 1, columns));
    }
    xml.writeEndElement(); // Worksheet
}

} // namespace

QByteArray writeXml(const TableLayout& table, const PreparedReport& report,
                    const ExportProgress& progress)
{
    // The last argument says that this format holds no pictures. The data sheet may be null, and
    // then no sheet is made for it.
    const std::vector<SheetLayout> sheets = spreadsheetSheets(table, report.dataSheet.get(), false);
    // One style per look, written before the tables that use them.
    const SheetStyles styles = collectSheetStyles(sheets, QStringLiteral("s"));

    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(1);
    xml.writeStartDocument();
    xml.writeProcessingInstruction(QStringLiteral("mso-application"),
                                   QStringLiteral("progid=\"Excel.Sheet\""));
    // Declared before the root element is begun, the namespaces are attached to it. The "ss"
    // prefix is needed besides the default namespace because XML attributes never take the default
    // one.
    xml.writeDefaultNamespace(ssNs);
    xml.writeNamespace(ssNs, QStringLiteral("ss"));
    xml.writeNamespace(excelNs, QStringLiteral("x"));
    xml.writeNamespace(officeNs, QStringLiteral("o"));
    xml.writeStartElement(ssNs, QStringLiteral("Workbook"));

    // The title, and how the report was made as the description, one "name: text" a line.
    xml.writeStartElement(officeNs, QStringLiteral("DocumentProperties"));
    if (!report.title.isEmpty())
        xml.writeTextElement(officeNs, QStringLiteral("Title"), xmlSafe(report.title));
    if (!report.properties.empty()) {
        QStringList lines;
        for (const auto& [name, value] : report.properties)
            lines << name + QStringLiteral(": ") + value;
        xml.writeTextElement(officeNs, QStringLiteral("Description"),
                             xmlSafe(lines.join(QLatin1Char('\n'))));
    }
    xml.writeEndElement();

    xml.writeStartElement(ssNs, QStringLiteral("Styles"));
    xml.writeStartElement(ssNs, QStringLiteral("Style"));
    // Cells without a style of their own use the style with the ID "Default". The others are named
    // from the prefix "s", so they can't collide with it.
    xml.writeAttribute(ssNs, QStringLiteral("ID"), QStringLiteral("Default"));
    xml.writeAttribute(ssNs, QStringLiteral("Name"), QStringLiteral("Normal"));
    xml.writeEmptyElement(ssNs, QStringLiteral("Font"));
    xml.writeAttribute(ssNs, QStringLiteral("FontName"), QStringLiteral("Arial"));
    xml.writeAttribute(ssNs, QStringLiteral("Size"), QStringLiteral("10"));
    xml.writeEndElement();
    for (const auto& [id, cell] : styles.firstCells)
        writeStyle(xml, id, *cell);
    xml.writeEndElement(); // Styles

    SheetProgress told(table, progress);
    for (const SheetLayout& sheet : sheets) {
        // Only the sheet made from the report's pages can be upright, and its first page decides
        // for the whole sheet: 210 by 297 mm is portrait, while equal sides count as landscape.
        const bool portrait = sheet.reportPages && !table.dataOnly && !report.pages.empty() &&
                              report.pages.front().widthMm < report.pages.front().heightMm;
        writeWorksheet(xml, sheet, styles, portrait, told);
    }
    told.finish();
    xml.writeEndElement(); // Workbook
    xml.writeEndDocument();
    return bytes;
}

} // namespace report::detail
