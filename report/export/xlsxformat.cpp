// Office Open XML spreadsheet, written by libxlsxwriter from the table layout.
#include "apperror.h"
#include "formatwriters.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <xlsxwriter.h>

namespace report::detail {

namespace {

// Limits of a spreadsheet that Excel opens: rows and columns of a sheet, characters of a cell.
constexpr int xlsxMaxRows = LXW_ROW_MAX;
constexpr int xlsxMaxColumns = LXW_COL_MAX;
constexpr qsizetype xlsxMaxCellText = 32767;

struct WorkbookFree
{
    // Frees a workbook that was never closed: nothing is written.
    void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};

QString xlsxFailedMessage(const QString& reason)
{
    return QStringLiteral("Не удалось построить таблицу Excel: %1").arg(reason);
}

void checkXlsx(lxw_error error)
{
    if (error != LXW_NO_ERROR)
        throw AppError(xlsxFailedMessage(QString::fromUtf8(lxw_strerror(error))));
}

lxw_color_t lxwColor(const QColor& color)
{
    return static_cast<lxw_color_t>(color.rgb() & 0xffffff);
}

// One format per cell look, made when first needed; all in the sheet's font.
class XlsxFormats
{
public:
    explicit XlsxFormats(lxw_workbook* workbook) : m_workbook(workbook) {}

    lxw_format* of(const TableCell& cell)
    {
        const QString key = cellLookKey(cell);
        if (lxw_format* known = m_formats.value(key))
            return known;
        lxw_format* format = workbook_add_format(m_workbook);
        if (!format)
            throw AppError(xlsxFailedMessage(QStringLiteral("нет памяти")));
        format_set_font_name(format, "Arial");
        format_set_font_size(format, 10);
        format_set_align(format, LXW_ALIGN_VERTICAL_CENTER);
        if (cell.alignment & Qt::AlignRight)
            format_set_align(format, LXW_ALIGN_RIGHT);
        else if (cell.alignment & Qt::AlignHCenter)
            format_set_align(format, LXW_ALIGN_CENTER);
        if (cell.text.contains(QLatin1Char('\n')))
            format_set_text_wrap(format);
        if (cell.bold)
            format_set_bold(format);
        if (cell.fill.isValid() && cell.fill.alpha() > 0) {
            format_set_pattern(format, LXW_PATTERN_SOLID);
            format_set_bg_color(format, lxwColor(cell.fill));
        }
        const FrameSpec& f = cell.frame;
        if (f.any()) {
            const lxw_color_t color = lxwColor(f.color.isValid() ? f.color : QColor(Qt::black));
            if (f.left) {
                format_set_left(format, LXW_BORDER_THIN);
                format_set_left_color(format, color);
            }
            if (f.top) {
                format_set_top(format, LXW_BORDER_THIN);
                format_set_top_color(format, color);
            }
            if (f.right) {
                format_set_right(format, LXW_BORDER_THIN);
                format_set_right_color(format, color);
            }
            if (f.bottom) {
                format_set_bottom(format, LXW_BORDER_THIN);
                format_set_bottom_color(format, color);
            }
        }
        if (const QString numbers = spreadsheetNumberFormat(cell.value.type); !numbers.isEmpty())
            format_set_num_format(format, numbers.toLatin1().constData());
        m_formats.insert(key, format);
        return format;
    }

private:
    lxw_workbook* m_workbook;
    QHash<QString, lxw_format*> m_formats;
};

void writeXlsxText(lxw_worksheet* sheet, lxw_row_t r, lxw_col_t c, const QString& text,
                   lxw_format* format)
{
    // Longer texts are cut at the cell limit, which Excel would refuse to open.
    const QByteArray bytes = xmlSafe(text).left(xlsxMaxCellText).toUtf8();
    checkXlsx(worksheet_write_string(sheet, r, c, bytes.constData(), format));
}

void writeXlsxCell(lxw_worksheet* sheet, int row, const TableCell& cell, lxw_format* format)
{
    const auto r = static_cast<lxw_row_t>(row);
    const auto c = static_cast<lxw_col_t>(cell.column);
    if (cell.span > 1) {
        const auto last = static_cast<lxw_col_t>(cell.column + cell.span - 1);
        checkXlsx(worksheet_merge_range(sheet, r, c, r, last, "", format));
    }
    // A merged range starts with an empty text; its first cell is then written over.
    switch (cell.value.type) {
    case CellValue::Type::Number:
        checkXlsx(worksheet_write_number(sheet, r, c, cell.value.number, format));
        return;
    case CellValue::Type::Duration:
        checkXlsx(worksheet_write_number(sheet, r, c, cell.value.number / 86400.0, format));
        return;
    case CellValue::Type::DateTime: {
        const QDate d = cell.value.dateTime.date();
        const QTime t = cell.value.dateTime.time();
        if (d.year() >= 1900 && d.year() <= 9999) {
            lxw_datetime moment{d.year(), d.month(),  d.day(),
                                t.hour(), t.minute(), t.second() + t.msec() / 1000.0};
            checkXlsx(worksheet_write_datetime(sheet, r, c, &moment, format));
            return;
        }
        break; // a date spreadsheets cannot hold stays a text
    }
    case CellValue::Type::Text:
        break;
    }
    writeXlsxText(sheet, r, c, cell.text, format);
}

QByteArray pngBytes(const QImage& image)
{
    QImage marked = image;
    constexpr double dotsPerMetre = 150.0 / 0.0254;
    marked.setDotsPerMeterX(static_cast<int>(dotsPerMetre));
    marked.setDotsPerMeterY(static_cast<int>(dotsPerMetre));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    marked.save(&buffer, "PNG");
    return png;
}

// Row heights are in points, at most 409.
double rowHeightPoints(double mm)
{
    return std::min(mm * 72.0 / 25.4, 409.0);
}

// pictures keeps the charts' PNG bytes until the workbook is closed.
void writeXlsxSheet(lxw_workbook* workbook, const SheetLayout& layout, XlsxFormats& formats,
                    std::vector<QByteArray>& pictures, SheetProgress& progress)
{
    const QByteArray name = layout.name.toUtf8();
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, name.constData());
    if (!sheet)
        throw AppError(xlsxFailedMessage(QStringLiteral("нет памяти")));
    if (layout.columnCount > xlsxMaxColumns)
        throw AppError(
            xlsxFailedMessage(QStringLiteral("в таблице больше %1 столбцов").arg(xlsxMaxColumns)));
    for (int c = 0; c < layout.columnCount; ++c) {
        const auto column = static_cast<lxw_col_t>(c);
        checkXlsx(worksheet_set_column(sheet, column, column, layout.widths[static_cast<size_t>(c)],
                                       nullptr));
    }
    if (layout.landscape)
        worksheet_set_landscape(sheet);
    worksheet_fit_to_pages(sheet, 1, 0);
    worksheet_set_paper(sheet, 9); // A4

    if (layout.headerRow >= 0) {
        const auto header = static_cast<lxw_row_t>(layout.headerRow);
        worksheet_freeze_panes(sheet, header + 1, 0);
        checkXlsx(worksheet_repeat_rows(sheet, header, header));
        if (layout.columnCount > 0 && layout.filterLastRow >= 0)
            checkXlsx(worksheet_autofilter(sheet, header, 0,
                                           static_cast<lxw_row_t>(layout.filterLastRow),
                                           static_cast<lxw_col_t>(layout.columnCount - 1)));
    }

    int rowIndex = 0;
    for (const auto& page : layout.pages) {
        for (const TableRow* row : page) {
            if (rowIndex >= xlsxMaxRows)
                throw AppError(xlsxFailedMessage(
                    QStringLiteral("в таблице больше %1 строк").arg(xlsxMaxRows)));
            const auto r = static_cast<lxw_row_t>(rowIndex);
            if (row->part == TableRow::Part::ChartPicture) {
                // The picture stands in a row of its height.
                checkXlsx(worksheet_set_row(sheet, r, rowHeightPoints(row->pictureHeightMm) + 4,
                                            nullptr));
                pictures.push_back(pngBytes(row->picture));
                const QByteArray& png = pictures.back();
                lxw_image_options options{};
                options.x_offset = 2;
                options.y_offset = 2;
                checkXlsx(worksheet_insert_image_buffer_opt(
                    sheet, r, 0, reinterpret_cast<const unsigned char*>(png.constData()),
                    static_cast<size_t>(png.size()), &options));
            }
            for (const TableCell& cell : row->cells)
                writeXlsxCell(sheet, rowIndex, cell, formats.of(cell));
            ++rowIndex;
        }
        progress.pageWritten(layout);
    }
}

// The title and how the report was made: the title as the document's, the rest as custom
// properties.
void writeXlsxProperties(lxw_workbook* workbook, const PreparedReport& report,
                         std::vector<QByteArray>& texts)
{
    const auto kept = [&texts](const QString& text) {
        texts.push_back(xmlSafe(text).toUtf8());
        return texts.back().data();
    };
    texts.reserve(2 + 2 * report.properties.size());
    lxw_doc_properties properties{};
    if (!report.title.isEmpty())
        properties.title = kept(report.title);
    QStringList lines;
    for (const auto& [name, value] : report.properties)
        lines << name + QStringLiteral(": ") + value;
    if (!lines.isEmpty())
        properties.comments = kept(lines.join(QLatin1Char('\n')));
    checkXlsx(workbook_set_properties(workbook, &properties));
    for (const auto& [name, value] : report.properties) {
        char* key = kept(name);
        checkXlsx(workbook_set_custom_property_string(workbook, key, kept(value)));
    }
}

} // namespace

QByteArray writeXlsx(const TableLayout& table, const PreparedReport& report,
                     const ExportProgress& progress)
{
    // libxlsxwriter writes to a named file: the workbook (and the library's own temporary
    // files) go to a private folder, and its bytes go on to the output target.
    QTemporaryDir folder;
    if (!folder.isValid())
        throw AppError(xlsxFailedMessage(folder.errorString()));
    const QByteArray path = QFile::encodeName(folder.filePath(QStringLiteral("report.xlsx")));
    QByteArray tmpdir = QFile::encodeName(folder.path());
    lxw_workbook_options options{};
    options.tmpdir = tmpdir.data();
    // Rows go to disk as they are written (texts inline, as the rows come in order), so a
    // long report does not sit in memory twice.
    options.constant_memory = LXW_TRUE;
    std::unique_ptr<lxw_workbook, WorkbookFree> workbook(
        workbook_new_opt(path.constData(), &options));
    if (!workbook)
        throw AppError(xlsxFailedMessage(QStringLiteral("нет памяти")));
    // The texts and pictures are read when the workbook is closed.
    std::vector<QByteArray> texts;
    std::vector<QByteArray> pictures;
    writeXlsxProperties(workbook.get(), report, texts);
    const std::vector<SheetLayout> sheets = spreadsheetSheets(table, report.dataSheet.get(), true);
    XlsxFormats formats(workbook.get());
    SheetProgress told(table, progress);
    for (const SheetLayout& sheet : sheets)
        writeXlsxSheet(workbook.get(), sheet, formats, pictures, told);
    told.finish();
    checkXlsx(workbook_close(workbook.release()));

    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(xlsxFailedMessage(file.errorString()));
    return file.readAll();
}

} // namespace report::detail
