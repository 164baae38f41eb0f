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

const std::vector<ExportFormatInfo>& exportFormats()
{
    static const std::vector<ExportFormatInfo> formats = {
        {ExportFormat::Pdf, QStringLiteral("pdf"), QStringLiteral("PDF (*.pdf)"),
         QStringLiteral("pdf")},
        {ExportFormat::Html, QStringLiteral("html"), QStringLiteral("HTML (*.html)"),
         QStringLiteral("html")},
        {ExportFormat::Xlsx, QStringLiteral("xlsx"), QStringLiteral("Таблица Excel (*.xlsx)"),
         QStringLiteral("xlsx")},
        {ExportFormat::Ods, QStringLiteral("ods"), QStringLiteral("Таблица OpenDocument (*.ods)"),
         QStringLiteral("ods")},
        {ExportFormat::Odt, QStringLiteral("odt"), QStringLiteral("Текст OpenDocument (*.odt)"),
         QStringLiteral("odt")},
        {ExportFormat::Rtf, QStringLiteral("rtf"), QStringLiteral("RTF (*.rtf)"),
         QStringLiteral("rtf")},
        {ExportFormat::Csv, QStringLiteral("csv"), QStringLiteral("CSV (*.csv)"),
         QStringLiteral("csv")},
        {ExportFormat::Txt, QStringLiteral("txt"), QStringLiteral("Текст (*.txt)"),
         QStringLiteral("txt")},
        {ExportFormat::Xml, QStringLiteral("xml"), QStringLiteral("XML (*.xml)"),
         QStringLiteral("xml")},
        {ExportFormat::Png, QStringLiteral("png"), QStringLiteral("Рисунок PNG (*.png)"),
         QStringLiteral("png")},
        {ExportFormat::Jpeg, QStringLiteral("jpeg"), QStringLiteral("Рисунок JPEG (*.jpg)"),
         QStringLiteral("jpg")},
        {ExportFormat::Bmp, QStringLiteral("bmp"), QStringLiteral("Рисунок BMP (*.bmp)"),
         QStringLiteral("bmp")},
        {ExportFormat::Tiff, QStringLiteral("tiff"), QStringLiteral("Рисунок TIFF (*.tiff)"),
         QStringLiteral("tiff")},
        {ExportFormat::Gif, QStringLiteral("gif"), QStringLiteral("Рисунок GIF (*.gif)"),
         QStringLiteral("gif")},
    };
    return formats;
}

std::optional<ExportFormat> exportFormatFromKey(const QString& key)
{
    QString k = key.trimmed().toLower();
    if (k.startsWith(QLatin1Char('.')))
        k.remove(0, 1);
    for (const ExportFormatInfo& info : exportFormats()) {
        if (info.key == k || info.extension == k)
            return info.format;
    }
    if (k == QLatin1String("htm"))
        return ExportFormat::Html;
    if (k == QLatin1String("tif"))
        return ExportFormat::Tiff;
    return std::nullopt;
}

const ExportFormatInfo& exportFormatInfo(ExportFormat format)
{
    for (const ExportFormatInfo& info : exportFormats()) {
        if (info.format == format)
            return info;
    }
    return exportFormats().front();
}

QString exportPagePath(const QString& path, int pageNumber)
{
    if (pageNumber <= 1)
        return path;
    const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot <= nameStart) // no extension, or a name such as ".report"
        dot = path.size();
    return path.left(dot) + QLatin1Char('_') + QString::number(pageNumber) + path.mid(dot);
}

namespace {

bool isPictureFormat(ExportFormat format)
{
    return format == ExportFormat::Png || format == ExportFormat::Jpeg ||
           format == ExportFormat::Bmp || format == ExportFormat::Tiff ||
           format == ExportFormat::Gif;
}

bool isSpreadsheet(ExportFormat format)
{
    return format == ExportFormat::Xlsx || format == ExportFormat::Ods ||
           format == ExportFormat::Csv || format == ExportFormat::Xml;
}

} // namespace

namespace detail {

QString cannotWriteMessage(const QString& path, const QString& reason)
{
    return safefile::cannotWriteMessage(path, reason);
}

} // namespace detail

PreparedReport selectPages(const PreparedReport& report, const ExportOptions& options)
{
    const int count = static_cast<int>(report.pages.size());
    const int first = std::max(options.firstPage, 1);
    const int last = options.lastPage <= 0 ? count : std::min(options.lastPage, count);
    PreparedReport selected;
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
    if (writesStraightInto(path) && (format == ExportFormat::Pdf || isPictureFormat(format))) {
        // The page formats stage their files for renaming: they are made in a directory of
        // our own and copied into the target.
        const QTemporaryDir staging;
        if (!staging.isValid())
            throw AppError(detail::cannotWriteMessage(path, staging.errorString()));
        const QString staged =
            staging.filePath(QStringLiteral("report.") + exportFormatInfo(format).extension);
        exportReport(report, format, staged, options, progress);
        if (QFileInfo::exists(exportPagePath(staged, 2))) {
            throw AppError(detail::cannotWriteMessage(
                path, QStringLiteral("в рисунках отчет занимает несколько файлов; укажите "
                                     "обычный файл")));
        }
        QFile file(staged);
        if (!file.open(QIODevice::ReadOnly))
            throw AppError(detail::cannotWriteMessage(path, file.errorString()));
        writeOutputFile(path, file.readAll());
        return;
    }

    switch (format) {
    case ExportFormat::Pdf:
        detail::writePdf(report, path, progress);
        return;
    case ExportFormat::Png:
    case ExportFormat::Jpeg:
    case ExportFormat::Bmp:
    case ExportFormat::Tiff:
    case ExportFormat::Gif:
        detail::writeImages(report, format, path, progress);
        return;
    default:
        break;
    }

    const TableLayout table = buildTableLayout(report, options.dataOnly && isSpreadsheet(format));
    // Progress callbacks may throw to stop; their exceptions pass through unchanged.
    QByteArray bytes;
    switch (format) {
    case ExportFormat::Csv:
        bytes = detail::writeCsv(table, progress);
        break;
    case ExportFormat::Txt:
        bytes = detail::writeText(table, progress);
        break;
    case ExportFormat::Html:
        bytes = detail::writeHtml(table, progress);
        break;
    case ExportFormat::Xml:
        bytes = detail::writeXml(table, report, progress);
        break;
    case ExportFormat::Rtf:
        bytes = detail::writeRtf(report, progress);
        break;
    case ExportFormat::Xlsx:
        bytes = detail::writeXlsx(table, progress);
        break;
    case ExportFormat::Ods:
        bytes = detail::writeOds(table, progress);
        break;
    case ExportFormat::Odt:
        bytes = detail::writeOdt(report, progress);
        break;
    default:
        break;
    }
    writeOutputFile(path, bytes);
}

} // namespace report
