// RTF and OpenDocument text documents.
#include "formatwriters.h"
#include "opendocument.h"

#include <QStringList>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>

namespace report::detail {

namespace {

int pageCount(const TableLayout& table)
{
    return static_cast<int>(table.pages.size());
}

// RTF ----------------------------------------------------------------------------------

QByteArray rtfText(const QString& text)
{
    QByteArray out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u == '\n') {
            out += "\\line ";
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u < 0x20) {
            continue;
        } else if (u < 0x80) {
            out += static_cast<char>(u);
        } else {
            // \uN takes a signed 16-bit number; "?" is what readers without Unicode show.
            out += "\\u" + QByteArray::number(static_cast<qint16>(u)) + '?';
        }
    }
    return out;
}

int twips(double mm)
{
    return static_cast<int>(std::lround(mm * 1440.0 / 25.4));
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

QByteArray writeRtf(const TableLayout& table, const PreparedReport& report,
                    const ExportProgress& progress)
{
    const double pageWidth = report.pages.empty() ? 210.0 : report.pages.front().widthMm;
    const double pageHeight = report.pages.empty() ? 297.0 : report.pages.front().heightMm;
    const int columns = table.columnCount();
    const double origin = columns > 0 ? table.columnLeftMm.front() : 0.0;
    std::vector<int> rightEdge(static_cast<size_t>(columns));
    int previous = 0;
    for (int c = 0; c < columns; ++c) {
        const double right = table.columnLeftMm[static_cast<size_t>(c)] +
                             table.columnWidthMm[static_cast<size_t>(c)] - origin;
        previous = std::max(previous + twips(1.0), twips(right));
        rightEdge[static_cast<size_t>(c)] = previous;
    }

    QByteArray out;
    out += "{\\rtf1\\ansi\\ansicpg1251\\deff0\\uc1\n"
           "{\\fonttbl{\\f0\\fswiss\\fcharset204 Arial;}}\n";
    out += "\\paperw" + QByteArray::number(twips(pageWidth)) + "\\paperh" +
           QByteArray::number(twips(pageHeight));
    if (pageWidth > pageHeight)
        out += "\\landscape";
    out += "\\margl" + QByteArray::number(twips(std::min(origin, 20.0))) +
           "\\margr567\\margt567\\margb567\n\\f0\\fs18\n";
    const QByteArray border = "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10"
                              "\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10";
    int done = 0;
    for (const TablePage& page : table.pages) {
        if (done > 0)
            out += "\\page\n";
        for (const TableRow& row : page.rows) {
            const auto columnSlots = cellsByColumn(row, columns);
            QByteArray definition = "\\trowd\\trgaph57\\trleft0";
            QByteArray content;
            for (int c = 0; c < columns;) {
                const TableCell* cell = columnSlots[static_cast<size_t>(c)];
                const int span = cell ? cell->span : 1;
                definition += border + "\\cellx" +
                              QByteArray::number(rightEdge[static_cast<size_t>(c + span - 1)]);
                content += "\\pard\\intbl";
                if (cell) {
                    if (cell->alignment & Qt::AlignRight)
                        content += "\\qr";
                    else if (cell->alignment & Qt::AlignHCenter)
                        content += "\\qc";
                    content += cell->bold ? "{\\b " : "{";
                    content += rtfText(cell->text);
                    content += "}";
                }
                content += "\\cell\n";
                c += span;
            }
            out += definition + "\n" + content + "\\row\n";
        }
        out += "\\pard\\par\n";
        reportProgress(progress, ++done, pageCount(table));
    }
    out += "}\n";
    return out;
}

QByteArray writeOdt(const TableLayout& table, const PreparedReport& report,
                    const ExportProgress& progress)
{
    return odfPackage(
        odtMime, {{"content.xml", odtContent(table, progress)}, {"styles.xml", odtStyles(report)}});
}

} // namespace report::detail
