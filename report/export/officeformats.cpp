// Office Open XML spreadsheet and OpenDocument spreadsheet and text, from the table
// layout: zip packages of XML parts.
#include "formatwriters.h"
#include "zipwriter.h"

#include <QXmlStreamWriter>
#include <algorithm>

namespace report::detail {

namespace {

constexpr auto xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

int pageCount(const TableLayout& table)
{
    return static_cast<int>(table.pages.size());
}

// Office Open XML -----------------------------------------------------------------------

const QString ssmlNs = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
const QString relNs =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");

QString columnLetters(int column)
{
    QString letters;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

QString cellRef(int column, int row)
{
    return columnLetters(column) + QString::number(row + 1);
}

QByteArray xlsxContentTypes()
{
    return QByteArray(xmlDeclaration) +
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" "
           "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
           "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
           "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/"
           "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
           "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
           "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
           "</Types>";
}

QByteArray xlsxRootRels()
{
    return QByteArray(xmlDeclaration) +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
           "2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
           "</Relationships>";
}

QByteArray xlsxWorkbook()
{
    return QByteArray(xmlDeclaration) + "<workbook xmlns=\"" + ssmlNs.toUtf8() + "\" xmlns:r=\"" +
           relNs.toUtf8() + "\"><sheets><sheet name=\"" + QStringLiteral("Отчёт").toUtf8() +
           "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
}

QByteArray xlsxWorkbookRels()
{
    return QByteArray(xmlDeclaration) +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
           "2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
           "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
           "2006/relationships/styles\" Target=\"styles.xml\"/>"
           "</Relationships>";
}

// Cell formats: 0 plain, 1 wrapped, 2 bold, 3 bold and wrapped.
int xlsxStyle(const TableCell& cell)
{
    return (cell.bold ? 2 : 0) + (cell.text.contains(QLatin1Char('\n')) ? 1 : 0);
}

QByteArray xlsxStyles()
{
    return QByteArray(xmlDeclaration) + "<styleSheet xmlns=\"" + ssmlNs.toUtf8() +
           "\">"
           "<fonts count=\"2\">"
           "<font><sz val=\"10\"/><name val=\"Arial\"/><family val=\"2\"/></font>"
           "<font><b/><sz val=\"10\"/><name val=\"Arial\"/><family val=\"2\"/></font>"
           "</fonts>"
           "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
           "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
           "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border>"
           "</borders>"
           "<cellStyleXfs count=\"1\">"
           "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
           "<cellXfs count=\"4\">"
           "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
           "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
           "applyAlignment=\"1\"><alignment vertical=\"top\" wrapText=\"1\"/></xf>"
           "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
           "applyFont=\"1\"/>"
           "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
           "applyFont=\"1\" applyAlignment=\"1\"><alignment vertical=\"top\" wrapText=\"1\"/>"
           "</xf>"
           "</cellXfs>"
           "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
           "</cellStyles>"
           "</styleSheet>";
}

QByteArray xlsxSheet(const TableLayout& table, const ExportProgress& progress)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.writeStartDocument(QStringLiteral("1.0"), true);
    xml.writeDefaultNamespace(ssmlNs);
    xml.writeStartElement(ssmlNs, QStringLiteral("worksheet"));
    if (table.columnCount() > 0) {
        xml.writeStartElement(ssmlNs, QStringLiteral("cols"));
        for (int c = 0; c < table.columnCount(); ++c) {
            xml.writeEmptyElement(ssmlNs, QStringLiteral("col"));
            xml.writeAttribute(QStringLiteral("min"), QString::number(c + 1));
            xml.writeAttribute(QStringLiteral("max"), QString::number(c + 1));
            // Column width unit: about one digit of the default font, some 1.9 mm.
            const double width = std::max(table.columnWidthMm[static_cast<size_t>(c)] / 1.9, 2.0);
            xml.writeAttribute(QStringLiteral("width"), QString::number(width, 'f', 2));
            xml.writeAttribute(QStringLiteral("customWidth"), QStringLiteral("1"));
        }
        xml.writeEndElement();
    }

    QStringList merges;
    xml.writeStartElement(ssmlNs, QStringLiteral("sheetData"));
    int rowIndex = 0;
    int done = 0;
    for (const TablePage& page : table.pages) {
        for (const TableRow& row : page.rows) {
            xml.writeStartElement(ssmlNs, QStringLiteral("row"));
            xml.writeAttribute(QStringLiteral("r"), QString::number(rowIndex + 1));
            for (const TableCell& cell : row.cells) {
                xml.writeStartElement(ssmlNs, QStringLiteral("c"));
                xml.writeAttribute(QStringLiteral("r"), cellRef(cell.column, rowIndex));
                if (const int style = xlsxStyle(cell); style != 0)
                    xml.writeAttribute(QStringLiteral("s"), QString::number(style));
                if (const QString number = numericValue(cell.text); !number.isEmpty()) {
                    xml.writeTextElement(ssmlNs, QStringLiteral("v"), number);
                } else {
                    xml.writeAttribute(QStringLiteral("t"), QStringLiteral("inlineStr"));
                    xml.writeStartElement(ssmlNs, QStringLiteral("is"));
                    xml.writeStartElement(ssmlNs, QStringLiteral("t"));
                    xml.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
                    xml.writeCharacters(xmlSafe(cell.text));
                    xml.writeEndElement();
                    xml.writeEndElement();
                }
                xml.writeEndElement();
                if (cell.span > 1)
                    merges << cellRef(cell.column, rowIndex) + QLatin1Char(':') +
                                  cellRef(cell.column + cell.span - 1, rowIndex);
            }
            xml.writeEndElement();
            ++rowIndex;
        }
        reportProgress(progress, ++done, pageCount(table));
    }
    xml.writeEndElement(); // sheetData
    if (!merges.isEmpty()) {
        xml.writeStartElement(ssmlNs, QStringLiteral("mergeCells"));
        xml.writeAttribute(QStringLiteral("count"), QString::number(merges.size()));
        for (const QString& ref : merges) {
            xml.writeEmptyElement(ssmlNs, QStringLiteral("mergeCell"));
            xml.writeAttribute(QStringLiteral("ref"), ref);
        }
        xml.writeEndElement();
    }
    xml.writeEndElement(); // worksheet
    xml.writeEndDocument();
    return bytes;
}

// OpenDocument --------------------------------------------------------------------------

const QString officeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString styleNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QString textNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString tableNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString foNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0");
const QString manifestNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");

const QString odsMime = QStringLiteral("application/vnd.oasis.opendocument.spreadsheet");
const QString odtMime = QStringLiteral("application/vnd.oasis.opendocument.text");

void startOdfDocument(QXmlStreamWriter& xml, const QString& root)
{
    xml.writeStartDocument();
    xml.writeNamespace(officeNs, QStringLiteral("office"));
    xml.writeNamespace(styleNs, QStringLiteral("style"));
    xml.writeNamespace(textNs, QStringLiteral("text"));
    xml.writeNamespace(tableNs, QStringLiteral("table"));
    xml.writeNamespace(foNs, QStringLiteral("fo"));
    xml.writeStartElement(officeNs, root);
    xml.writeAttribute(officeNs, QStringLiteral("version"), QStringLiteral("1.2"));
}

QByteArray odfManifest(const QString& mime, const QStringList& parts)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.writeStartDocument();
    xml.writeNamespace(manifestNs, QStringLiteral("manifest"));
    xml.writeStartElement(manifestNs, QStringLiteral("manifest"));
    xml.writeAttribute(manifestNs, QStringLiteral("version"), QStringLiteral("1.2"));
    xml.writeEmptyElement(manifestNs, QStringLiteral("file-entry"));
    xml.writeAttribute(manifestNs, QStringLiteral("full-path"), QStringLiteral("/"));
    xml.writeAttribute(manifestNs, QStringLiteral("version"), QStringLiteral("1.2"));
    xml.writeAttribute(manifestNs, QStringLiteral("media-type"), mime);
    for (const QString& part : parts) {
        xml.writeEmptyElement(manifestNs, QStringLiteral("file-entry"));
        xml.writeAttribute(manifestNs, QStringLiteral("full-path"), part);
        xml.writeAttribute(manifestNs, QStringLiteral("media-type"), QStringLiteral("text/xml"));
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

// A text:p with line breaks, tabs and runs of spaces in their ODF elements.
void writeOdfParagraph(QXmlStreamWriter& xml, const QString& text, const QString& style = {})
{
    xml.writeStartElement(textNs, QStringLiteral("p"));
    if (!style.isEmpty())
        xml.writeAttribute(textNs, QStringLiteral("style-name"), style);
    const QString safe = xmlSafe(text);
    QString run;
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
            run += c;
        }
    }
    flush();
    xml.writeEndElement();
}

void writeColumnStyles(QXmlStreamWriter& xml, const TableLayout& table, const QString& family)
{
    for (int c = 0; c < table.columnCount(); ++c) {
        xml.writeStartElement(styleNs, QStringLiteral("style"));
        xml.writeAttribute(styleNs, QStringLiteral("name"), QStringLiteral("co%1").arg(c + 1));
        xml.writeAttribute(styleNs, QStringLiteral("family"), family);
        xml.writeEmptyElement(styleNs, QStringLiteral("table-column-properties"));
        const double width = std::max(table.columnWidthMm[static_cast<size_t>(c)], 3.0);
        xml.writeAttribute(styleNs, QStringLiteral("column-width"),
                           QString::number(width, 'f', 1) + QLatin1String("mm"));
        xml.writeEndElement();
    }
}

void writeTableColumns(QXmlStreamWriter& xml, const TableLayout& table)
{
    for (int c = 0; c < table.columnCount(); ++c) {
        xml.writeEmptyElement(tableNs, QStringLiteral("table-column"));
        xml.writeAttribute(tableNs, QStringLiteral("style-name"),
                           QStringLiteral("co%1").arg(c + 1));
    }
}

struct OdfCellStyles
{
    bool numbers = false; // numeric texts become float cells (spreadsheets)
    QString cell;         // table-cell style of every cell
    QString boldCell;     // table-cell style of bold cells, instead of cell
    QString boldParagraph;
};

void writeOdfRow(QXmlStreamWriter& xml, const TableRow& row, int columns,
                 const OdfCellStyles& styles)
{
    xml.writeStartElement(tableNs, QStringLiteral("table-row"));
    const auto columnSlots = cellsByColumn(row, columns);
    for (int c = 0; c < columns;) {
        const TableCell* cell = columnSlots[static_cast<size_t>(c)];
        if (!cell) {
            xml.writeEmptyElement(tableNs, QStringLiteral("table-cell"));
            if (!styles.cell.isEmpty())
                xml.writeAttribute(tableNs, QStringLiteral("style-name"), styles.cell);
            ++c;
            continue;
        }
        xml.writeStartElement(tableNs, QStringLiteral("table-cell"));
        const QString cellStyle =
            cell->bold && !styles.boldCell.isEmpty() ? styles.boldCell : styles.cell;
        if (!cellStyle.isEmpty())
            xml.writeAttribute(tableNs, QStringLiteral("style-name"), cellStyle);
        if (cell->span > 1)
            xml.writeAttribute(tableNs, QStringLiteral("number-columns-spanned"),
                               QString::number(cell->span));
        const QString number = styles.numbers ? numericValue(cell->text) : QString();
        if (!number.isEmpty()) {
            xml.writeAttribute(officeNs, QStringLiteral("value-type"), QStringLiteral("float"));
            xml.writeAttribute(officeNs, QStringLiteral("value"), number);
        } else {
            xml.writeAttribute(officeNs, QStringLiteral("value-type"), QStringLiteral("string"));
        }
        writeOdfParagraph(xml, cell->text, cell->bold ? styles.boldParagraph : QString());
        xml.writeEndElement();
        for (int s = 1; s < cell->span; ++s)
            xml.writeEmptyElement(tableNs, QStringLiteral("covered-table-cell"));
        c += cell->span;
    }
    xml.writeEndElement();
}

QByteArray odsContent(const TableLayout& table, const ExportProgress& progress)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    startOdfDocument(xml, QStringLiteral("document-content"));
    xml.writeStartElement(officeNs, QStringLiteral("automatic-styles"));
    writeColumnStyles(xml, table, QStringLiteral("table-column"));
    xml.writeStartElement(styleNs, QStringLiteral("style"));
    xml.writeAttribute(styleNs, QStringLiteral("name"), QStringLiteral("ceBold"));
    xml.writeAttribute(styleNs, QStringLiteral("family"), QStringLiteral("table-cell"));
    xml.writeEmptyElement(styleNs, QStringLiteral("text-properties"));
    xml.writeAttribute(foNs, QStringLiteral("font-weight"), QStringLiteral("bold"));
    xml.writeEndElement();
    xml.writeEndElement();

    xml.writeStartElement(officeNs, QStringLiteral("body"));
    xml.writeStartElement(officeNs, QStringLiteral("spreadsheet"));
    xml.writeStartElement(tableNs, QStringLiteral("table"));
    xml.writeAttribute(tableNs, QStringLiteral("name"), QStringLiteral("Отчёт"));
    writeTableColumns(xml, table);
    OdfCellStyles styles;
    styles.numbers = true;
    styles.boldCell = QStringLiteral("ceBold");
    int done = 0;
    for (const TablePage& page : table.pages) {
        for (const TableRow& row : page.rows)
            writeOdfRow(xml, row, table.columnCount(), styles);
        reportProgress(progress, ++done, pageCount(table));
    }
    xml.writeEndElement(); // table
    xml.writeEndElement(); // spreadsheet
    xml.writeEndElement(); // body
    xml.writeEndElement(); // document-content
    xml.writeEndDocument();
    return bytes;
}

QByteArray odtStyles(const PreparedReport& report)
{
    const double width = report.pages.empty() ? 210.0 : report.pages.front().widthMm;
    const double height = report.pages.empty() ? 297.0 : report.pages.front().heightMm;
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    startOdfDocument(xml, QStringLiteral("document-styles"));
    xml.writeStartElement(officeNs, QStringLiteral("automatic-styles"));
    xml.writeStartElement(styleNs, QStringLiteral("page-layout"));
    xml.writeAttribute(styleNs, QStringLiteral("name"), QStringLiteral("PageLayout"));
    xml.writeEmptyElement(styleNs, QStringLiteral("page-layout-properties"));
    xml.writeAttribute(foNs, QStringLiteral("page-width"),
                       QString::number(width, 'f', 1) + QLatin1String("mm"));
    xml.writeAttribute(foNs, QStringLiteral("page-height"),
                       QString::number(height, 'f', 1) + QLatin1String("mm"));
    xml.writeAttribute(styleNs, QStringLiteral("print-orientation"),
                       width > height ? QStringLiteral("landscape") : QStringLiteral("portrait"));
    for (const char* side : {"margin-top", "margin-bottom", "margin-left", "margin-right"})
        xml.writeAttribute(foNs, QLatin1String(side), QStringLiteral("10mm"));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeStartElement(officeNs, QStringLiteral("master-styles"));
    xml.writeEmptyElement(styleNs, QStringLiteral("master-page"));
    xml.writeAttribute(styleNs, QStringLiteral("name"), QStringLiteral("Standard"));
    xml.writeAttribute(styleNs, QStringLiteral("page-layout-name"), QStringLiteral("PageLayout"));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

bool isPageMargin(BandKind band)
{
    return band == BandKind::ReportTitle || band == BandKind::PageHeader ||
           band == BandKind::PageFooter;
}

QString rowAsParagraph(const TableRow& row)
{
    QStringList parts;
    for (const TableCell& cell : row.cells)
        parts << cell.text;
    return parts.join(QLatin1String("  "));
}

QByteArray odtContent(const TableLayout& table, const ExportProgress& progress)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    startOdfDocument(xml, QStringLiteral("document-content"));
    xml.writeStartElement(officeNs, QStringLiteral("automatic-styles"));
    writeColumnStyles(xml, table, QStringLiteral("table-column"));
    const auto paragraphStyle = [&](const QString& name, bool bold, bool pageBreak) {
        xml.writeStartElement(styleNs, QStringLiteral("style"));
        xml.writeAttribute(styleNs, QStringLiteral("name"), name);
        xml.writeAttribute(styleNs, QStringLiteral("family"), QStringLiteral("paragraph"));
        if (pageBreak) {
            xml.writeEmptyElement(styleNs, QStringLiteral("paragraph-properties"));
            xml.writeAttribute(foNs, QStringLiteral("break-before"), QStringLiteral("page"));
        }
        if (bold) {
            xml.writeEmptyElement(styleNs, QStringLiteral("text-properties"));
            xml.writeAttribute(foNs, QStringLiteral("font-weight"), QStringLiteral("bold"));
        }
        xml.writeEndElement();
    };
    paragraphStyle(QStringLiteral("PBold"), true, false);
    paragraphStyle(QStringLiteral("PTitle"), true, false);
    paragraphStyle(QStringLiteral("PBreak"), false, true);
    // Cell frames, so the table reads as one.
    xml.writeStartElement(styleNs, QStringLiteral("style"));
    xml.writeAttribute(styleNs, QStringLiteral("name"), QStringLiteral("Cell"));
    xml.writeAttribute(styleNs, QStringLiteral("family"), QStringLiteral("table-cell"));
    xml.writeEmptyElement(styleNs, QStringLiteral("table-cell-properties"));
    xml.writeAttribute(foNs, QStringLiteral("border"), QStringLiteral("0.1mm solid #000000"));
    xml.writeAttribute(foNs, QStringLiteral("padding"), QStringLiteral("0.5mm"));
    xml.writeEndElement();
    xml.writeEndElement(); // automatic-styles

    xml.writeStartElement(officeNs, QStringLiteral("body"));
    xml.writeStartElement(officeNs, QStringLiteral("text"));
    const int columns = table.columnCount();
    int done = 0;
    int tableNumber = 0;
    for (const TablePage& page : table.pages) {
        if (done > 0)
            writeOdfParagraph(xml, QString(), QStringLiteral("PBreak"));
        // Title and page header rows above the table and page footer rows below it
        // become paragraphs; everything between is the page's table.
        size_t first = 0;
        while (first < page.rows.size() && isPageMargin(page.rows[first].band))
            writeOdfParagraph(xml, rowAsParagraph(page.rows[first++]), QStringLiteral("PTitle"));
        size_t end = page.rows.size();
        while (end > first && page.rows[end - 1].band == BandKind::PageFooter)
            --end;
        if (first < end && columns > 0) {
            xml.writeStartElement(tableNs, QStringLiteral("table"));
            xml.writeAttribute(tableNs, QStringLiteral("name"),
                               QStringLiteral("Таблица%1").arg(++tableNumber));
            writeTableColumns(xml, table);
            OdfCellStyles styles;
            styles.cell = QStringLiteral("Cell");
            styles.boldParagraph = QStringLiteral("PBold");
            for (size_t r = first; r < end; ++r)
                writeOdfRow(xml, page.rows[r], columns, styles);
            xml.writeEndElement();
        }
        for (size_t r = end; r < page.rows.size(); ++r)
            writeOdfParagraph(xml, rowAsParagraph(page.rows[r]));
        reportProgress(progress, ++done, pageCount(table));
    }
    xml.writeEndElement(); // text
    xml.writeEndElement(); // body
    xml.writeEndElement(); // document-content
    xml.writeEndDocument();
    return bytes;
}

} // namespace

QByteArray writeXlsx(const TableLayout& table, const ExportProgress& progress)
{
    ZipWriter zip;
    zip.addFile(QStringLiteral("[Content_Types].xml"), xlsxContentTypes());
    zip.addFile(QStringLiteral("_rels/.rels"), xlsxRootRels());
    zip.addFile(QStringLiteral("xl/workbook.xml"), xlsxWorkbook());
    zip.addFile(QStringLiteral("xl/_rels/workbook.xml.rels"), xlsxWorkbookRels());
    zip.addFile(QStringLiteral("xl/styles.xml"), xlsxStyles());
    zip.addFile(QStringLiteral("xl/worksheets/sheet1.xml"), xlsxSheet(table, progress));
    return zip.finish();
}

QByteArray writeOds(const TableLayout& table, const ExportProgress& progress)
{
    ZipWriter zip;
    // The media type goes first and uncompressed, so it can be read at a fixed offset.
    zip.addFile(QStringLiteral("mimetype"), odsMime.toLatin1(), ZipWriter::Method::Stored);
    zip.addFile(QStringLiteral("content.xml"), odsContent(table, progress));
    zip.addFile(QStringLiteral("META-INF/manifest.xml"),
                odfManifest(odsMime, {QStringLiteral("content.xml")}));
    return zip.finish();
}

QByteArray writeOdt(const TableLayout& table, const PreparedReport& report,
                    const ExportProgress& progress)
{
    ZipWriter zip;
    zip.addFile(QStringLiteral("mimetype"), odtMime.toLatin1(), ZipWriter::Method::Stored);
    zip.addFile(QStringLiteral("content.xml"), odtContent(table, progress));
    zip.addFile(QStringLiteral("styles.xml"), odtStyles(report));
    zip.addFile(
        QStringLiteral("META-INF/manifest.xml"),
        odfManifest(odtMime, {QStringLiteral("content.xml"), QStringLiteral("styles.xml")}));
    return zip.finish();
}

} // namespace report::detail
