/*
 * Keeps one table of export formats and sends each export to the writer its row names. A row
 * carries a page writer, a layout writer or a data set writer, and exportReport() picks the path
 * by the row's kind and by which writer is set. The table is built once, in enum order, and a
 * second vector holds copies of the rows that are on offer. registerExportWriter() changes both,
 * so writers must be registered before anyone walks the list or exports. Page writers produce
 * their files themselves, while the other two return bytes that are written out in one go.
 */
#include "exporter.h"

#include "apperror.h"
#include "formatwriters.h"
#include "outputfile.h"
#include "safefile.h"
#include "tablelayout.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>

namespace report {

namespace {

// Must name the last enumerator of ExportFormat. allFormats() stops here, so a format added after
// it would have no row and exportFormatInfo() would throw std::out_of_range for it.
constexpr ExportFormat kLastFormat = ExportFormat::Kml;

// Adapts writePdf(), which takes no format, to the PageWriter signature; writeImages() needs the
// format and already fits.
void paintPdf(const PreparedReport& report, ExportFormat, const QString& path,
              const ExportProgress& progress)
{
    detail::writePdf(report, path, progress);
}

// Writers that read only the table, or only the pages, as layout writers.
template <QByteArray (*write)(const TableLayout&, const ExportProgress&)>
QByteArray fromTable(const TableLayout& table, const PreparedReport&,
                     const ExportProgress& progress)
{
    return write(table, progress);
}

template <QByteArray (*write)(const PreparedReport&, const ExportProgress&)>
QByteArray fromPages(const TableLayout&, const PreparedReport& report,
                     const ExportProgress& progress)
{
    return write(report, progress);
}

// A format's row. The switch has no default: a format added to ExportFormat without its row
// does not compile.
ExportFormatInfo describe(ExportFormat format)
{
    // Builds a row with a page writer; the extension starts out equal to the key. Geo rows come
    // through here too, with a null writer, and wait for registerExportWriter().
    const auto page = [format](const char* key, const QString& title, PageWriter writer,
                               ExportKind kind = ExportKind::Page) {
        const QString k = QString::fromLatin1(key);
        return ExportFormatInfo{format, k, title, k, {}, kind, false, writer, nullptr, {}};
    };
    // Builds a row with a layout writer. The choice of "only the data table" follows from the
    // kind, so it applies to Table formats and not to HTML, ODT, RTF or TXT.
    const auto layout = [format](const char* key, const QString& title, ExportKind kind,
                                 LayoutWriter writer) {
        const QString k = QString::fromLatin1(key);
        return ExportFormatInfo{format,  k,      title, k, {}, kind, kind == ExportKind::Table,
                                nullptr, writer, {}};
    };
    switch (format) {
    case ExportFormat::Pdf:
        return page("pdf", QStringLiteral("PDF (*.pdf)"), paintPdf);
    case ExportFormat::Html: {
        ExportFormatInfo info = layout("html", QStringLiteral("HTML (*.html)"), ExportKind::Page,
                                       fromTable<detail::writeHtml>);
        info.otherExtensions = {QStringLiteral("htm")};
        return info;
    }
    case ExportFormat::Xlsx:
        return layout("xlsx", QStringLiteral("Таблица Excel (*.xlsx)"), ExportKind::Table,
                      detail::writeXlsx);
    case ExportFormat::Ods:
        return layout("ods", QStringLiteral("Таблица OpenDocument (*.ods)"), ExportKind::Table,
                      detail::writeOds);
    case ExportFormat::Odt:
        return layout("odt", QStringLiteral("Текст OpenDocument (*.odt)"), ExportKind::Page,
                      fromPages<detail::writeOdt>);
    case ExportFormat::Rtf:
        return layout("rtf", QStringLiteral("RTF (*.rtf)"), ExportKind::Page,
                      fromPages<detail::writeRtf>);
    case ExportFormat::Csv:
        return layout("csv", QStringLiteral("CSV (*.csv)"), ExportKind::Table, detail::writeCsv);
    case ExportFormat::Txt:
        return layout("txt", QStringLiteral("Текст (*.txt)"), ExportKind::Page,
                      fromTable<detail::writeText>);
    case ExportFormat::Xml:
        return layout("xml", QStringLiteral("XML (*.xml)"), ExportKind::Table, detail::writeXml);
    case ExportFormat::Png:
        return page("png", QStringLiteral("Рисунок PNG (*.png)"), detail::writeImages,
                    ExportKind::Picture);
    case ExportFormat::Jpeg: {
        ExportFormatInfo info = page("jpeg", QStringLiteral("Рисунок JPEG (*.jpg)"),
                                     detail::writeImages, ExportKind::Picture);
        // Key and extension differ here: "jpeg" and "jpg" both find the format, and new files are
        // named with "jpg".
        info.extension = QStringLiteral("jpg");
        return info;
    }
    case ExportFormat::Bmp:
        return page("bmp", QStringLiteral("Рисунок BMP (*.bmp)"), detail::writeImages,
                    ExportKind::Picture);
    case ExportFormat::Tiff: {
        ExportFormatInfo info = page("tiff", QStringLiteral("Рисунок TIFF (*.tiff)"),
                                     detail::writeImages, ExportKind::Picture);
        info.otherExtensions = {QStringLiteral("tif")};
        return info;
    }
    case ExportFormat::Gif:
        return page("gif", QStringLiteral("Рисунок GIF (*.gif)"), detail::writeImages,
                    ExportKind::Picture);
    case ExportFormat::GeoJson:
        return page("geojson", QStringLiteral("GeoJSON (*.geojson)"), nullptr, ExportKind::Geo);
    case ExportFormat::Kml:
        return page("kml", QStringLiteral("KML (*.kml)"), nullptr, ExportKind::Geo);
    }
    // Reached only by a value outside the enumerators, such as one cast from an int.
    throw AppError(QStringLiteral("Неизвестный формат экспорта %1.").arg(int(format)));
}

std::vector<ExportFormatInfo>& allFormats()
{
    static std::vector<ExportFormatInfo> formats = [] {
        std::vector<ExportFormatInfo> rows;
        // Rows are pushed in enum order, so a row's index equals int(format). The lookups by at()
        // depend on it.
        for (int f = 0; f <= int(kLastFormat); ++f)
            rows.push_back(describe(ExportFormat(f)));
        return rows;
    }();
    return formats;
}

// A Geo format without a writer stays off the list, though exportFormatInfo() still returns its
// row.
bool isListed(const ExportFormatInfo& info)
{
    switch (info.kind) {
    case ExportKind::Page:
    case ExportKind::Table:
    case ExportKind::Picture:
        return true;
    case ExportKind::Geo:
        return bool(info.dataSetWriter);
    }
    return false;
}

std::vector<ExportFormatInfo> listedFormats()
{
    std::vector<ExportFormatInfo> listed;
    for (const ExportFormatInfo& info : allFormats())
        if (isListed(info))
            listed.push_back(info);
    return listed;
}

// Holds copies of the rows, not references, so a change in allFormats() shows here only after
// listedFormats() is run again.
std::vector<ExportFormatInfo>& listed()
{
    static std::vector<ExportFormatInfo> formats = listedFormats();
    return formats;
}

} // namespace

const std::vector<ExportFormatInfo>& exportFormats()
{
    return listed();
}

std::optional<ExportFormat> exportFormatFromKey(const QString& key)
{
    // One leading dot is dropped after trimming and lowering: " .JPG" becomes "jpg", which matches
    // the extension of the row whose key is "jpeg".
    QString k = key.trimmed().toLower();
    if (k.startsWith(QLatin1Char('.')))
        k.remove(0, 1);
    for (const ExportFormatInfo& info : exportFormats()) {
        if (info.key == k || info.extension == k || info.otherExtensions.contains(k))
            return info.format;
    }
    return std::nullopt;
}

const ExportFormatInfo& exportFormatInfo(ExportFormat format)
{
    // The reference stays good for the program's life, since the full table is never resized after
    // it is built.
    return allFormats().at(std::size_t(format));
}

void registerExportWriter(ExportFormat format, DataSetWriter writer)
{
    ExportFormatInfo& info = allFormats().at(std::size_t(format));
    // Other kinds have their writer set in describe(), and exportReport() would never call a data
    // set writer for them.
    if (info.kind != ExportKind::Geo)
        throw AppError(QStringLiteral("Формат %1 пишется самим отчетом.").arg(info.key));
    info.dataSetWriter = std::move(writer);
    // Rebuilds the listed copies so that the format appears in its enum position. This replaces
    // the vector's elements, so references or iterators taken from exportFormats() earlier no
    // longer hold.
    listed() = listedFormats();
}

QString exportPagePath(const QString& path, int pageNumber)
{
    if (pageNumber <= 1)
        return path;
    // Without a slash lastIndexOf() gives -1, so the name starts at 0. The start is needed to
    // ignore dots in directories: "a.b/report" for page 2 becomes "a.b/report_2", and "out/r.png"
    // for page 3 becomes "out/r_3.png".
    const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot <= nameStart) // no extension, or a name such as ".report"
        dot = path.size();
    return path.left(dot) + QLatin1Char('_') + QString::number(pageNumber) + path.mid(dot);
}

namespace detail {

QString cannotWriteMessage(const QString& path, const QString& reason)
{
    return safefile::cannotWriteMessage(path, reason);
}

} // namespace detail

PreparedReport selectPages(const PreparedReport& report, const ExportOptions& options)
{
    // Bounds are clamped to the report: with 10 pages, 3 to 20 selects 3 to 10, and 4 to 0 selects
    // 4 to 10. A first page past the last one leaves the selection without pages.
    const int count = static_cast<int>(report.pages.size());
    const int first = std::max(options.firstPage, 1);
    const int last = options.lastPage <= 0 ? count : std::min(options.lastPage, count);
    PreparedReport selected;
    // Title, properties and data sheet go along uncut; only the pages are narrowed by the range.
    selected.title = report.title;
    selected.properties = report.properties;
    selected.dataSheet = report.dataSheet;
    for (int page = first; page <= last; ++page)
        selected.pages.push_back(report.pages[static_cast<std::size_t>(page - 1)]);
    return selected;
}

void exportReport(const PreparedReport& report, ExportFormat format, const QString& path,
                  const ExportProgress& progress)
{
    exportReport(report, format, path, ExportOptions(), progress);
}

void exportReport(const PreparedReport& report, ExportFormat format, const QString& path,
                  const ExportOptions& options, const ExportProgress& progress)
{
    const ExportFormatInfo& info = exportFormatInfo(format);
    switch (info.kind) {
    // Handled before the page range, because a map file is made from options.dataSet and the pages
    // play no part. Progress is not reported on this path.
    case ExportKind::Geo:
        if (path.isEmpty())
            throw AppError(QStringLiteral("Не указан файл для экспорта отчёта."));
        if (!info.dataSetWriter || !options.dataSet)
            throw AppError(detail::cannotWriteMessage(
                path, QStringLiteral("нет данных для формата %1").arg(info.key)));
        checkOutputTarget(path);
        writeOutputFile(path, info.dataSetWriter(*options.dataSet, report.properties));
        return;
    case ExportKind::Page:
    case ExportKind::Table:
    case ExportKind::Picture:
        break;
    }
    // Narrows the report first and then exports the result as a whole. The range must be reset in
    // the copied options, or the inner call would enter this branch again without end.
    if (options.firstPage > 1 || options.lastPage > 0) {
        ExportOptions whole = options;
        whole.firstPage = 1;
        whole.lastPage = 0;
        exportReport(selectPages(report, options), format, path, whole, progress);
        return;
    }
    if (path.isEmpty())
        throw AppError(QStringLiteral("Не указан файл для экспорта отчёта."));
    checkOutputTarget(path);
    if (info.pageWriter) {
        if (writesStraightInto(path)) {
            // The page formats stage their files for renaming: they are made in a directory
            // of our own and copied into the target.
            const QTemporaryDir staging;
            if (!staging.isValid())
                throw AppError(detail::cannotWriteMessage(path, staging.errorString()));
            // The staged file carries the format's own extension, whatever the target is called.
            // The inner call runs the page writer on this path with the same progress callback.
            const QString staged = staging.filePath(QStringLiteral("report.") + info.extension);
            exportReport(report, format, staged, options, progress);
            // A second page's file means the pictures came out as several files, which cannot go
            // into one target. Nothing has been written to the target at this point.
            if (QFileInfo::exists(exportPagePath(staged, 2))) {
                throw AppError(detail::cannotWriteMessage(
                    path, QStringLiteral("в рисунках отчет занимает несколько файлов; укажите "
                                         "обычный файл")));
            }
            // Must be read inside this block: the temporary directory and its files are removed
            // when staging goes out of scope.
            QFile file(staged);
            if (!file.open(QIODevice::ReadOnly))
                throw AppError(detail::cannotWriteMessage(path, file.errorString()));
            writeOutputFile(path, file.readAll());
            return;
        }
        info.pageWriter(report, format, path, progress);
        return;
    }

    // options.dataOnly is true by default, so it is masked by the row's flag; otherwise HTML or
    // TXT would lose the page layout without being asked.
    const TableLayout table = buildTableLayout(report, options.dataOnly && info.dataOnlyApplies);
    // Progress callbacks may throw to stop; their exceptions pass through unchanged.
    writeOutputFile(path, info.layoutWriter(table, report, progress));
}

} // namespace report
