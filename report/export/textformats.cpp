// CSV, plain text and HTML from the table layout.
#include "formatwriters.h"
#include "templatefile.h"
#include "textguard.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace report::detail {

// Only a cell's first slot gets its pointer: the other slots a wide cell covers stay null, just
// like slots with no cell, so callers that care must step over them by the span. A cell starting
// outside 0..columnCount-1 is left out, and of two cells starting in one slot the later wins. The
// pointers refer into row, which must outlive the result.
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

// Drops the code units that XML 1.0 does not allow, as one of them would make the whole document
// ill-formed. Markup characters are not escaped here; that is left to the caller.
QString xmlSafe(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        // A valid surrogate pair is one character beyond U+FFFF and is copied whole. The index
        // moves past the low half too, or the next pass would take it for a lone surrogate and
        // drop it.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        if (c.isSurrogate() || u == 0xfffe || u == 0xffff)
            continue;
        // Of the characters below U+0020, XML 1.0 permits only tab, line feed and carriage return.
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r')
            continue;
        out += c;
    }
    return out;
}

// Returns the trimmed text with a decimal point, or an empty string when it is not a plain number:
// " -3,5 " gives "-3.5", while "007", "+5" and "1e3" give nothing. Grouping spaces inside the
// digits are refused as well.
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

// The callback may be empty, in which case nothing is reported; writers can therefore call this
// without a check of their own.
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

// Text longer than width is returned whole, not cut. When centred, an odd spare space goes to the
// right: "abc" in width 10 has 7 to spare, 3 before and 4 after.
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

// Control characters would move the cursor or break the page of a terminal or a printer.
QString shownText(const TableCell& cell)
{
    // Both the measuring of columns and the printing go through this function. Escaping can change
    // a text's length, so measuring the raw text would put the columns out of line.
    return textguard::escapeControls(cell.text);
}

// Length is counted in UTF-16 code units, the same measure padded() uses, so the two agree on how
// much space a line takes.
int widestLine(const QString& text)
{
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, static_cast<int>(line.size()));
    return widest;
}

// Works in two passes: cells of one slot set the base widths, then spanning cells widen them where
// needed. Widths cover the whole report, so columns line up across pages. Columns and spans must
// lie inside the table, as they index the widths unchecked.
std::vector<int> textColumnWidths(const TableLayout& table)
{
    const int columns = table.columnCount();
    std::vector<int> widths(static_cast<size_t>(columns), 0);
    std::vector<const TableCell*> spanning;
    for (const TablePage& page : table.pages) {
        for (const TableRow& row : page.rows) {
            for (const TableCell& cell : row.cells) {
                if (cell.span == 1)
                    widths[static_cast<size_t>(cell.column)] = std::max(
                        widths[static_cast<size_t>(cell.column)], widestLine(shownText(cell)));
                else
                    spanning.push_back(&cell);
            }
        }
    }
    // A spanning cell wider than the columns under it widens the last of them.
    std::stable_sort(spanning.begin(), spanning.end(),
                     [](const TableCell* a, const TableCell* b) { return a->span < b->span; });
    // Narrow spans come first, so a wider span already counts the room they added. With widths 5
    // and 3, a 14-character title over both has 2 + 5 + 3 = 10 available, so the second column
    // grows by 4 to 7.
    for (const TableCell* cell : spanning) {
        int available = textGap * (cell->span - 1);
        for (int c = cell->column; c < cell->column + cell->span; ++c)
            available += widths[static_cast<size_t>(c)];
        const int needed = widestLine(shownText(*cell));
        if (needed > available)
            widths[static_cast<size_t>(cell->column + cell->span - 1)] += needed - available;
    }
    return widths;
}

} // namespace

namespace {

// The data sheet: a header line and a line per record; a length as its "[h]:mm:ss" text with
// its seconds in a column of its own beside it, so that neither is taken for a time of day.
QString dataSheetCsv(const DataSheet& data)
{
    // An empty data-only table makes spreadsheetSheets() leave out the report's own sheet, so the
    // data sheet is the first one. Its rows are owned by the local sheet, which has to live until
    // the loop ends.
    TableLayout none;
    none.dataOnly = true;
    const SheetLayout sheet = spreadsheetSheets(none, &data, false).front();
    QString out;
    for (const TableRow& row : sheet.ownRows) {
        // The header is recognised by its address as the first row, not by its content.
        const bool header = &row == &sheet.ownRows.front();
        const auto columnSlots = cellsByColumn(row, sheet.columnCount);
        QStringList fields;
        for (int c = 0; c < sheet.columnCount; ++c) {
            const TableCell* cell = columnSlots[static_cast<size_t>(c)];
            // A duration column takes two fields in every row, header and empty cells included;
            // otherwise the fields after it would shift. A cell of 26:05:30 is followed by 93930,
            // and the header's second field is its caption with ", с" added.
            const bool length = data.types.at(static_cast<size_t>(c)) == DataSheet::Type::Duration;
            if (!cell) {
                fields << QString();
            } else if (cell->value.type == CellValue::Type::Text) {
                fields << csvField(textguard::csvText(cell->text));
            } else {
                fields << csvField(textguard::escapeControls(cell->text));
            }
            if (length) {
                if (header)
                    fields << csvField(textguard::csvText(cell->text + QStringLiteral(", с")));
                else if (cell && cell->value.type == CellValue::Type::Duration)
                    fields << QString::number(cell->value.number, 'g', 15);
                else
                    fields << QString();
            }
        }
        out += fields.join(QLatin1Char(';'));
        out += QLatin1String("\r\n");
    }
    return out;
}

} // namespace

// A data-only export with a data sheet writes that sheet and ignores the table's rows. Otherwise
// the rows of the pages follow one another with no mark between pages.
QByteArray writeCsv(const TableLayout& table, const PreparedReport& report,
                    const ExportProgress& progress)
{
    if (table.dataOnly && report.dataSheet) {
        QString out = QString(QChar(0xfeff)) + dataSheetCsv(*report.dataSheet);
        // The sheet is written in one go, not page by page, so the pages are reported afterwards
        // to bring the progress up to its total.
        for (int page = 1; page <= pageCount(table); ++page)
            reportProgress(progress, page, pageCount(table));
        return out.toUtf8();
    }
    const int columns = table.columnCount();
    // A byte-order mark, so that spreadsheet programs take the file as UTF-8.
    QString out = QString(QChar(0xfeff));
    int done = 0;
    for (const TablePage& page : table.pages) {
        for (const TableRow& row : page.rows) {
            // CSV holds no pictures, so a chart appears as its category and value rows.
            if (!writesRow(row, false))
                continue;
            const auto columnSlots = cellsByColumn(row, columns);
            QStringList fields;
            fields.reserve(columns);
            // The slots covered by a wide cell come out as empty fields, which gives each line the
            // same number of fields, one per column.
            for (const TableCell* cell : columnSlots) {
                if (!cell)
                    fields << QString();
                else if (cell->value.type == CellValue::Type::Text)
                    fields << csvField(textguard::csvText(cell->text));
                else // numbers and times as the spreadsheet reads them, "-5" included
                    fields << csvField(textguard::escapeControls(cell->text));
            }
            out += fields.join(QLatin1Char(';'));
            out += QLatin1String("\r\n");
        }
        reportProgress(progress, ++done, pageCount(table));
    }
    return out.toUtf8();
}

// Each table row becomes as many text lines as its tallest cell has, padded to the report-wide
// widths.
QByteArray writeText(const TableLayout& table, const ExportProgress& progress)
{
    const int columns = table.columnCount();
    const std::vector<int> widths = textColumnWidths(table);
    QString out;
    int done = 0;
    for (const TablePage& page : table.pages) {
        // The form feed goes between pages only: done is still 0 on the first page, and nothing
        // follows the last.
        if (done > 0)
            out += QLatin1Char('\f');
        for (const TableRow& row : page.rows) {
            if (!writesRow(row, false))
                continue;
            const auto columnSlots = cellsByColumn(row, columns);
            std::vector<QStringList> lines(columnSlots.size());
            // Starting from 1 keeps a row without text as a blank line.
            qsizetype height = 1;
            for (size_t c = 0; c < columnSlots.size(); ++c) {
                if (columnSlots[c]) {
                    lines[c] = shownText(*columnSlots[c]).split(QLatin1Char('\n'));
                    height = std::max(height, lines[c].size());
                }
            }
            for (qsizetype l = 0; l < height; ++l) {
                QString line;
                // The loop advances by the span, so a span must be at least 1 or it would never
                // end. A spanning cell also takes the gaps between its columns: over widths 5 and
                // 3 it gets 2 + 5 + 3 = 10, matching the sum in textColumnWidths().
                for (int c = 0; c < columns;) {
                    const TableCell* cell = columnSlots[static_cast<size_t>(c)];
                    const int span = cell ? cell->span : 1;
                    int width = textGap * (span - 1);
                    for (int s = c; s < c + span; ++s)
                        width += widths[static_cast<size_t>(s)];
                    if (c > 0)
                        line += QString(textGap, QLatin1Char(' '));
                    // Shorter cells run out of lines before the row does, and empty slots have
                    // none; both are filled with spaces so that the cells to the right keep their
                    // place.
                    const QStringList& cellLines = lines[static_cast<size_t>(c)];
                    const QString text = l < cellLines.size() ? cellLines.at(l) : QString();
                    line += padded(text, width, cell ? cell->alignment : Qt::AlignLeft);
                    c += span;
                }
                // Padding after the last visible text is cut off again.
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

namespace {

// The result has the form #rrggbb, without the alpha channel, which is why fully transparent fills
// are filtered out by the caller.
QString cssColor(const QColor& color)
{
    return color.name(QColor::HexRgb);
}

// The cell's look from the template: fill, frame sides, weight and alignment.
QStringList htmlCellStyle(const TableCell& cell)
{
    QStringList style;
    if (cell.alignment & Qt::AlignRight)
        style << QStringLiteral("text-align: right");
    else if (cell.alignment & Qt::AlignHCenter)
        style << QStringLiteral("text-align: center");
    if (cell.bold)
        style << QStringLiteral("font-weight: bold");
    if (cell.fill.isValid() && cell.fill.alpha() > 0)
        style << QStringLiteral("background-color: ") + cssColor(cell.fill);
    const FrameSpec& f = cell.frame;
    // A frame thinner than 0.1 mm is drawn at 0.1 mm, and one without a valid colour in black:
    // width 0 gives "0.10mm solid #000000".
    const QString line = QStringLiteral("%1mm solid %2")
                             .arg(std::max(f.widthMm, 0.1), 0, 'f', 2)
                             .arg(cssColor(f.color.isValid() ? f.color : QColor(Qt::black)));
    const std::pair<bool, const char*> sides[] = {
        {f.left, "left"}, {f.top, "top"}, {f.right, "right"}, {f.bottom, "bottom"}};
    for (const auto& [set, side] : sides) {
        if (set)
            style << QStringLiteral("border-%1: %2").arg(QLatin1String(side), line);
    }
    return style;
}

// The picture is embedded in the page itself, so the HTML needs no image files beside it.
QString pngDataUri(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

} // namespace

QByteArray writeHtml(const TableLayout& table, const ExportProgress& progress)
{
    const int columns = table.columnCount();
    // The document title: the report title's lines, if the first page has them.
    QStringList titleLines;
    if (!table.pages.empty()) {
        for (const TableRow& row : table.pages.front().rows) {
            // Only the first cell of each title row is taken. simplified() turns its line breaks
            // into spaces, so the document title stays on one line.
            if (row.band == BandKind::ReportTitle && !row.cells.empty())
                titleLines << row.cells.front().text.simplified();
        }
    }
    const QString title =
        titleLines.isEmpty() ? QStringLiteral("Отчёт") : titleLines.join(QLatin1Char(' '));
    // The order matters: line breaks are replaced last, because escaping afterwards would show the
    // br tags as text.
    const auto escaped = [](const QString& text) {
        QString t = xmlSafe(text).toHtmlEscaped();
        t.replace(QLatin1Char('\n'), QLatin1String("<br/>"));
        return t;
    };
    double tableWidthMm = 0.0;
    for (const double width : table.columnWidthMm)
        tableWidthMm += width;

    // Well-formed XHTML-compatible markup, so XML tools read it as well as browsers do. One
    // table of one width for the whole report; printing breaks it where the pages broke.
    QString out;
    out += QLatin1String("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\"/>\n<title>");
    out += escaped(title);
    out +=
        QLatin1String("</title>\n<style>\n"
                      "body { font-family: \"DejaVu Sans\", Arial, sans-serif; font-size: 9pt; }\n"
                      "table.report { border-collapse: collapse; table-layout: fixed; }\n"
                      "td, th { padding: 1px 4px; vertical-align: middle; "
                      "overflow-wrap: break-word; }\n"
                      "th { font-weight: normal; text-align: left; }\n"
                      "tr.page-break { break-before: page; page-break-before: always; }\n"
                      "</style>\n</head>\n<body>\n");
    out += QStringLiteral("<table class=\"report\" style=\"width: %1mm\">\n")
               .arg(tableWidthMm, 0, 'f', 1);
    if (columns > 0) {
        out += QLatin1String("<colgroup>");
        for (const double width : table.columnWidthMm)
            out += QStringLiteral("<col style=\"width: %1mm\"/>").arg(width, 0, 'f', 1);
        out += QLatin1String("</colgroup>\n");
    }
    int done = 0;
    for (const TablePage& page : table.pages) {
        // The page-break class goes to the first row actually written on each page after the
        // first. Rows skipped below leave the flag set for the next one.
        bool firstOfPage = done > 0;
        for (const TableRow& row : page.rows) {
            if (!writesRow(row, true))
                continue;
            QString classes = bandKindName(row.band);
            if (firstOfPage)
                classes += QLatin1String(" page-break");
            firstOfPage = false;
            out += QStringLiteral("<tr class=\"%1\">").arg(classes);
            if (row.part == TableRow::Part::ChartPicture) {
                // The picture takes a single cell across the table. The colspan is kept at 1 or
                // more for a table without columns.
                out += QStringLiteral("<td colspan=\"%1\"><img src=\"%2\" alt=\"\" "
                                      "style=\"width: %3mm; height: %4mm\"/></td></tr>\n")
                           .arg(std::max(columns, 1))
                           .arg(pngDataUri(row.picture))
                           .arg(row.pictureWidthMm, 0, 'f', 1)
                           .arg(row.pictureHeightMm, 0, 'f', 1);
                continue;
            }
            const bool header = row.band == BandKind::ColumnHeader;
            const QLatin1String tag = header ? QLatin1String("th") : QLatin1String("td");
            const auto columnSlots = cellsByColumn(row, columns);
            for (int c = 0; c < columns;) {
                const TableCell* cell = columnSlots[static_cast<size_t>(c)];
                // Each free slot gets its own empty cell, while slots under a wide cell are
                // stepped over by its span. Every row thus fills exactly the table's columns, and
                // its cells stay under the right col widths.
                if (!cell) {
                    out += QStringLiteral("<%1></%1>").arg(tag);
                    ++c;
                    continue;
                }
                out += QLatin1Char('<') + tag;
                if (cell->span > 1)
                    out += QStringLiteral(" colspan=\"%1\"").arg(cell->span);
                const QStringList style = htmlCellStyle(*cell);
                if (!style.isEmpty())
                    out += QStringLiteral(" style=\"%1\"").arg(style.join(QLatin1String("; ")));
                out += QLatin1Char('>') + escaped(cell->text) + QLatin1String("</") + tag +
                       QLatin1Char('>');
                c += cell->span;
            }
            out += QLatin1String("</tr>\n");
        }
        reportProgress(progress, ++done, pageCount(table));
    }
    out += QLatin1String("</table>\n</body>\n</html>\n");
    return out.toUtf8();
}

} // namespace report::detail

namespace report {

// A field is quoted only when it holds the separator, a quote or a line break. Quotes inside are
// doubled before the outer pair is added, so that the outer pair stays single: a;"b" becomes
// "a;""b""".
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
