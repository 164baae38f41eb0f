// CSV, plain text, HTML and XML from the table layout.
#include "formatwriters.h"
#include "templatefile.h"

#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamWriter>
#include <algorithm>

namespace report::detail {

std::vector<const TableCell*> cellsByColumn(const TableRow& row, int columnCount)
{
    std::vector<const TableCell*> columnSlots(static_cast<size_t>(std::max(columnCount, 0)),
                                              nullptr);
    for (const TableCell& cell : row.cells) {
        if (cell.column >= 0 && cell.column < columnCount)
            columnSlots[static_cast<size_t>(cell.column)] = &cell;
    }
    return columnSlots;
}

QString xmlSafe(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        if (c.isSurrogate() || u == 0xfffe || u == 0xffff)
            continue;
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r')
            continue;
        out += c;
    }
    return out;
}

QString numericValue(const QString& text)
{
    // No leading zeros ("007" stays a text) and at most 15 digits, which a double holds exactly.
    static const QRegularExpression number(QStringLiteral("^-?(0|[1-9][0-9]*)([.,][0-9]+)?$"));
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 16 || !number.match(t).hasMatch())
        return {};
    QString value = t;
    value.replace(QLatin1Char(','), QLatin1Char('.'));
    return value;
}

void reportProgress(const ExportProgress& progress, int done, int total)
{
    if (progress)
        progress(done, total);
}

namespace {

int pageCount(const TableLayout& table)
{
    return static_cast<int>(table.pages.size());
}

// Plain text ---------------------------------------------------------------------------

constexpr int textGap = 2; // spaces between columns

QString padded(const QString& text, int width, Qt::Alignment alignment)
{
    const int spare = std::max(0, width - static_cast<int>(text.size()));
    if (alignment & Qt::AlignRight)
        return QString(spare, QLatin1Char(' ')) + text;
    if (alignment & Qt::AlignHCenter)
        return QString(spare / 2, QLatin1Char(' ')) + text +
               QString(spare - spare / 2, QLatin1Char(' '));
    return text + QString(spare, QLatin1Char(' '));
}

int widestLine(const QString& text)
{
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, static_cast<int>(line.size()));
    return widest;
}

std::vector<int> textColumnWidths(const TableLayout& table)
{
    const int columns = table.columnCount();
    std::vector<int> widths(static_cast<size_t>(columns), 0);
    std::vector<const TableCell*> spanning;
    for (const TablePage& page : table.pages) {
        for (const TableRow& row : page.rows) {
            for (const TableCell& cell : row.cells) {
                if (cell.span == 1)
                    widths[static_cast<size_t>(cell.column)] =
                        std::max(widths[static_cast<size_t>(cell.column)], widestLine(cell.text));
                else
                    spanning.push_back(&cell);
            }
        }
    }
    // A spanning cell wider than the columns under it widens the last of them.
    std::stable_sort(spanning.begin(), spanning.end(),
                     [](const TableCell* a, const TableCell* b) { return a->span < b->span; });
    for (const TableCell* cell : spanning) {
        int available = textGap * (cell->span - 1);
        for (int c = cell->column; c < cell->column + cell->span; ++c)
            available += widths[static_cast<size_t>(c)];
        const int needed = widestLine(cell->text);
        if (needed > available)
            widths[static_cast<size_t>(cell->column + cell->span - 1)] += needed - available;
    }
    return widths;
}

} // namespace

QByteArray writeCsv(const TableLayout& table, const ExportProgress& progress)
{
    const int columns = table.columnCount();
    QString out;
    int done = 0;
    for (const TablePage& page : table.pages) {
        for (const TableRow& row : page.rows) {
            const auto columnSlots = cellsByColumn(row, columns);
            QStringList fields;
            fields.reserve(columns);
            for (const TableCell* cell : columnSlots)
                fields << (cell ? csvField(cell->text) : QString());
            out += fields.join(QLatin1Char(';'));
            out += QLatin1String("\r\n");
        }
        reportProgress(progress, ++done, pageCount(table));
    }
    return out.toUtf8();
}

QByteArray writeText(const TableLayout& table, const ExportProgress& progress)
{
    const int columns = table.columnCount();
    const std::vector<int> widths = textColumnWidths(table);
    QString out;
    int done = 0;
    for (const TablePage& page : table.pages) {
        if (done > 0)
            out += QLatin1Char('\f');
        for (const TableRow& row : page.rows) {
            const auto columnSlots = cellsByColumn(row, columns);
            std::vector<QStringList> lines(columnSlots.size());
            qsizetype height = 1;
            for (size_t c = 0; c < columnSlots.size(); ++c) {
                if (columnSlots[c]) {
                    lines[c] = columnSlots[c]->text.split(QLatin1Char('\n'));
                    height = std::max(height, lines[c].size());
                }
            }
            for (qsizetype l = 0; l < height; ++l) {
                QString line;
                for (int c = 0; c < columns;) {
                    const TableCell* cell = columnSlots[static_cast<size_t>(c)];
                    const int span = cell ? cell->span : 1;
                    int width = textGap * (span - 1);
                    for (int s = c; s < c + span; ++s)
                        width += widths[static_cast<size_t>(s)];
                    if (c > 0)
                        line += QString(textGap, QLatin1Char(' '));
                    const QStringList& cellLines = lines[static_cast<size_t>(c)];
                    const QString text = l < cellLines.size() ? cellLines.at(l) : QString();
                    line += padded(text, width, cell ? cell->alignment : Qt::AlignLeft);
                    c += span;
                }
                while (line.endsWith(QLatin1Char(' ')))
                    line.chop(1);
                out += line;
                out += QLatin1Char('\n');
            }
        }
        reportProgress(progress, ++done, pageCount(table));
    }
    return out.toUtf8();
}

QByteArray writeHtml(const TableLayout& table, const ExportProgress& progress)
{
    const int columns = table.columnCount();
    // The document title: the report title's first line, if the first page has one.
    QString title = QStringLiteral("Отчёт");
    if (!table.pages.empty()) {
        const auto& rows = table.pages.front().rows;
        const auto titleRow = std::find_if(rows.begin(), rows.end(), [](const TableRow& row) {
            return row.band == BandKind::ReportTitle && !row.cells.empty();
        });
        if (titleRow != rows.end())
            title = titleRow->cells.front().text.section(QLatin1Char('\n'), 0, 0).simplified();
    }
    const auto escaped = [](const QString& text) {
        QString t = xmlSafe(text).toHtmlEscaped();
        t.replace(QLatin1Char('\n'), QLatin1String("<br/>"));
        return t;
    };

    // Well-formed XHTML-compatible markup, so XML tools read it as well as browsers do.
    QString out;
    out += QLatin1String("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\"/>\n<title>");
    out += escaped(title);
    out +=
        QLatin1String("</title>\n<style>\n"
                      "table { border-collapse: collapse; margin-bottom: 2em; }\n"
                      "td, th { border: 1px solid #999; padding: 2px 6px; vertical-align: top; }\n"
                      "table.page { page-break-after: always; }\n"
                      "</style>\n</head>\n<body>\n");
    int done = 0;
    for (const TablePage& page : table.pages) {
        out += QStringLiteral("<table class=\"page\" id=\"page%1\">\n").arg(done + 1);
        if (columns > 0) {
            out += QLatin1String("<colgroup>");
            for (const double width : table.columnWidthMm)
                out += QStringLiteral("<col style=\"width: %1mm\"/>").arg(width, 0, 'f', 1);
            out += QLatin1String("</colgroup>\n");
        }
        for (const TableRow& row : page.rows) {
            const bool header = row.band == BandKind::ColumnHeader;
            const QLatin1String tag = header ? QLatin1String("th") : QLatin1String("td");
            out += QStringLiteral("<tr class=\"%1\">").arg(bandKindName(row.band));
            const auto columnSlots = cellsByColumn(row, columns);
            for (int c = 0; c < columns;) {
                const TableCell* cell = columnSlots[static_cast<size_t>(c)];
                if (!cell) {
                    out += QStringLiteral("<%1></%1>").arg(tag);
                    ++c;
                    continue;
                }
                out += QLatin1Char('<') + tag;
                if (cell->span > 1)
                    out += QStringLiteral(" colspan=\"%1\"").arg(cell->span);
                QStringList style;
                if (cell->alignment & Qt::AlignRight)
                    style << QStringLiteral("text-align: right");
                else if (cell->alignment & Qt::AlignHCenter)
                    style << QStringLiteral("text-align: center");
                else if (header)
                    style << QStringLiteral("text-align: left");
                if (cell->bold != header)
                    style << (cell->bold ? QStringLiteral("font-weight: bold")
                                         : QStringLiteral("font-weight: normal"));
                if (!style.isEmpty())
                    out += QStringLiteral(" style=\"%1\"").arg(style.join(QLatin1String("; ")));
                out += QLatin1Char('>') + escaped(cell->text) + QLatin1String("</") + tag +
                       QLatin1Char('>');
                c += cell->span;
            }
            out += QLatin1String("</tr>\n");
        }
        out += QLatin1String("</table>\n");
        reportProgress(progress, ++done, pageCount(table));
    }
    out += QLatin1String("</body>\n</html>\n");
    return out.toUtf8();
}

QByteArray writeXml(const TableLayout& table, const PreparedReport& report,
                    const ExportProgress& progress)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(1);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("report"));
    xml.writeAttribute(QStringLiteral("columns"), QString::number(table.columnCount()));
    xml.writeAttribute(QStringLiteral("pages"), QString::number(table.pages.size()));
    for (size_t p = 0; p < table.pages.size(); ++p) {
        xml.writeStartElement(QStringLiteral("page"));
        xml.writeAttribute(QStringLiteral("number"), QString::number(p + 1));
        if (p < report.pages.size()) {
            xml.writeAttribute(QStringLiteral("widthMm"),
                               QString::number(report.pages[p].widthMm, 'f', 1));
            xml.writeAttribute(QStringLiteral("heightMm"),
                               QString::number(report.pages[p].heightMm, 'f', 1));
        }
        for (const TableRow& row : table.pages[p].rows) {
            xml.writeStartElement(QStringLiteral("row"));
            xml.writeAttribute(QStringLiteral("band"), bandKindName(row.band));
            for (const TableCell& cell : row.cells) {
                xml.writeStartElement(QStringLiteral("cell"));
                xml.writeAttribute(QStringLiteral("column"), QString::number(cell.column + 1));
                if (cell.span > 1)
                    xml.writeAttribute(QStringLiteral("span"), QString::number(cell.span));
                xml.writeCharacters(xmlSafe(cell.text));
                xml.writeEndElement();
            }
            xml.writeEndElement();
        }
        xml.writeEndElement();
        reportProgress(progress, static_cast<int>(p + 1), pageCount(table));
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

} // namespace report::detail

namespace report {

QString csvField(const QString& text)
{
    if (!text.contains(QLatin1Char(';')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace report
