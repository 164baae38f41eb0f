// Office Open XML spreadsheet and OpenDocument spreadsheet, from the table layout, and the
// OpenDocument parts shared with the text document. The spreadsheet is written by
// libxlsxwriter; OpenDocument packages are packed by libzip.
#include "apperror.h"
#include "formatwriters.h"
#include "opendocument.h"

#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamWriter>
#include <algorithm>
#include <array>
#include <memory>
#include <xlsxwriter.h>
#include <zip.h>

namespace report::detail {

namespace {

int pageCount(const TableLayout& table)
{
    return static_cast<int>(table.pages.size());
}

// Office Open XML: libxlsxwriter --------------------------------------------------------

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

// Cell formats, all in the sheet's font: plain, wrapped, bold, bold and wrapped.
std::array<lxw_format*, 4> xlsxFormats(lxw_workbook* workbook)
{
    std::array<lxw_format*, 4> formats{};
    for (size_t i = 0; i < formats.size(); ++i) {
        lxw_format* format = workbook_add_format(workbook);
        if (!format)
            throw AppError(xlsxFailedMessage(QStringLiteral("нет памяти")));
        format_set_font_name(format, "Arial");
        format_set_font_size(format, 10);
        if (i & 1) {
            format_set_text_wrap(format);
            format_set_align(format, LXW_ALIGN_VERTICAL_TOP);
        }
        if (i & 2)
            format_set_bold(format);
        formats[i] = format;
    }
    return formats;
}

size_t xlsxFormatIndex(const TableCell& cell)
{
    return (cell.bold ? 2 : 0) + (cell.text.contains(QLatin1Char('\n')) ? 1 : 0);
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
    if (const QString number = numericValue(cell.text); !number.isEmpty()) {
        checkXlsx(worksheet_write_number(sheet, r, c, number.toDouble(), format));
    } else {
        // Longer texts are cut at the cell limit, which Excel would refuse to open.
        const QByteArray text = xmlSafe(cell.text).left(xlsxMaxCellText).toUtf8();
        checkXlsx(worksheet_write_string(sheet, r, c, text.constData(), format));
    }
}

void writeXlsxSheet(lxw_workbook* workbook, const TableLayout& table,
                    const ExportProgress& progress)
{
    const QByteArray name = QStringLiteral("Отчёт").toUtf8();
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, name.constData());
    if (!sheet)
        throw AppError(xlsxFailedMessage(QStringLiteral("нет памяти")));
    if (table.columnCount() > xlsxMaxColumns)
        throw AppError(
            xlsxFailedMessage(QStringLiteral("в таблице больше %1 столбцов").arg(xlsxMaxColumns)));
    for (int c = 0; c < table.columnCount(); ++c) {
        // Column width unit: about one digit of the default font, some 1.9 mm.
        const double width = std::max(table.columnWidthMm[static_cast<size_t>(c)] / 1.9, 2.0);
        const auto column = static_cast<lxw_col_t>(c);
        checkXlsx(worksheet_set_column(sheet, column, column, width, nullptr));
    }

    const auto formats = xlsxFormats(workbook);
    int rowIndex = 0;
    int done = 0;
    for (const TablePage& page : table.pages) {
        for (const TableRow& row : page.rows) {
            if (rowIndex >= xlsxMaxRows)
                throw AppError(xlsxFailedMessage(
                    QStringLiteral("в таблице больше %1 строк").arg(xlsxMaxRows)));
            for (const TableCell& cell : row.cells)
                writeXlsxCell(sheet, rowIndex, cell, formats[xlsxFormatIndex(cell)]);
            ++rowIndex;
        }
        reportProgress(progress, ++done, pageCount(table));
    }
}

} // namespace

// OpenDocument --------------------------------------------------------------------------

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

namespace {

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

} // namespace

// A text:p with line breaks, tabs and runs of spaces in their ODF elements.
void writeOdfParagraph(QXmlStreamWriter& xml, const QString& text, const QString& style)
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

namespace {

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

// The zip container ----------------------------------------------------------------------

struct ZipSourceFree
{
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

struct ZipDiscard
{
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

// Throws the error's reason; an error of our own (not the archive's) is released first.
[[noreturn]] void zipFailed(zip_error_t* error, bool ownError = false)
{
    const QString reason = QString::fromUtf8(zip_error_strerror(error));
    if (ownError)
        zip_error_fini(error);
    throw AppError(QStringLiteral("Не удалось собрать файл OpenDocument: %1").arg(reason));
}

// A zip archive of the parts in their order, built in memory.
QByteArray zipArchive(const std::vector<ZipPart>& parts)
{
    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, ZipSourceFree> buffer(
        zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer)
        zipFailed(&error, true);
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
        if (!data)
            zipFailed(zip_get_error(archive.get()));
        const zip_int64_t index = zip_file_add(archive.get(), part.name, data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(data);
            zipFailed(zip_get_error(archive.get()));
        }
        if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index),
                                     part.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) < 0)
            zipFailed(zip_get_error(archive.get()));
    }
    if (zip_close(archive.get()) < 0)
        zipFailed(zip_get_error(archive.get()));
    archive.release();

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(buffer.get(), &stat) < 0 || zip_source_open(buffer.get()) < 0)
        zipFailed(zip_source_error(buffer.get()));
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
    parts.push_back({"mimetype", mime.toLatin1(), true});
    QStringList names;
    for (const ZipPart& part : xmlParts) {
        parts.push_back(part);
        names << QString::fromUtf8(part.name);
    }
    parts.push_back({"META-INF/manifest.xml", odfManifest(mime, names)});
    return zipArchive(parts);
}

QByteArray writeXlsx(const TableLayout& table, const ExportProgress& progress)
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
    writeXlsxSheet(workbook.get(), table, progress);
    checkXlsx(workbook_close(workbook.release()));

    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(xlsxFailedMessage(file.errorString()));
    return file.readAll();
}

QByteArray writeOds(const TableLayout& table, const ExportProgress& progress)
{
    return odfPackage(odsMime, {{"content.xml", odsContent(table, progress)}});
}

} // namespace report::detail
