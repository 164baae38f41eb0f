#pragma once

#include "dataset.h"
#include "preparedreport.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace report {

enum class ExportFormat {
    Pdf,
    Html,
    Xlsx,
    Ods,
    Odt,
    Rtf,
    Csv,
    Txt,
    Xml,
    Png,
    Jpeg,
    Bmp,
    Tiff,
    Gif,
    GeoJson,
    Kml
};

enum class ExportKind {
    Page,    // a document of the report's pages and texts
    Table,   // a spreadsheet of the report's rows and columns
    Picture, // pictures of the pages
    Geo      // a map file made from the report's data set by a writer the program registers
};

struct TableLayout;

// (pages done, total), once per page. A callback that throws stops the export; no
// file is written then.
using ExportProgress = std::function<void(int done, int total)>;

// The writers behind a format, by what they read: the painted pages (written straight to the
// path, see pageformats.cpp), the rows and columns rebuilt from the text (the whole file's
// bytes), or a data set.
using PageWriter = void (*)(const PreparedReport& report, ExportFormat format, const QString& path,
                            const ExportProgress& progress);
using LayoutWriter = QByteArray (*)(const TableLayout& table, const PreparedReport& report,
                                    const ExportProgress& progress);
// A data set's writer also gets the report's document properties (PreparedReport::properties).
using DataSetWriter = std::function<QByteArray(
    const DataSet& data, const std::vector<std::pair<QString, QString>>& properties)>;

// A row of the format table (exporter.cpp): every format has one, and one writer.
struct ExportFormatInfo
{
    ExportFormat format;
    QString key;                 // "pdf", "xlsx", ... as given to mobilekt-batch --format
    QString title;               // menu text, e.g. "PDF (*.pdf)"
    QString extension;           // without the dot
    QStringList otherExtensions; // also taken for the format, e.g. "tif"
    ExportKind kind;
    bool dataOnlyApplies; // whether "only the data table" is a choice (ExportOptions::dataOnly)
    PageWriter pageWriter = nullptr;
    LayoutWriter layoutWriter = nullptr;
    DataSetWriter dataSetWriter; // Geo: set by registerExportWriter()
};

// The formats in menu order. A Geo format is listed once its writer is registered.
const std::vector<ExportFormatInfo>& exportFormats();
// By key or extension, ignoring case and a leading dot ("PDF", ".jpg", "tif"); listed formats only.
std::optional<ExportFormat> exportFormatFromKey(const QString& key);
const ExportFormatInfo& exportFormatInfo(ExportFormat format);
// Gives a Geo format its writer: the engine knows the file format's name, the program knows
// what its data sets mean. Called at the program's start, before any export.
void registerExportWriter(ExportFormat format, DataSetWriter writer);

// The file of page pageNumber (from 1) of a picture export to path: path itself for
// page 1, "<base>_k.<ext>" for page k.
QString exportPagePath(const QString& path, int pageNumber);

// A CSV field for the ";" separator: quoted, with quotes doubled, when it holds
// ";", a quote or a line break; otherwise unchanged.
QString csvField(const QString& text);

// What the user chose beside the format and the file.
struct ExportOptions
{
    // Pages from firstPage to lastPage (from 1, both included); lastPage 0 means to the
    // last page. A range beyond the report is cut to it.
    int firstPage = 1;
    int lastPage = 0;
    // Spreadsheets (XLSX, ODS, CSV, XML): only the data table, without the page layout.
    bool dataOnly = true;
    // What a Geo format is made from; the pages and the options above do not apply to it.
    const DataSet* dataSet = nullptr;
};

// The pages of report that options select.
PreparedReport selectPages(const PreparedReport& report, const ExportOptions& options);

// Writes the report to path in the given format. Throws AppError with a clear
// message naming the file when it cannot be written; the file is then left as it was
// (written under a temporary name and renamed at the end). TIFF writes every page into
// one multi-page file; the other image formats write one file per page: the first page
// to path, page k (k >= 2) to "<base>_k.<ext>".
// PDF and pictures paint the pages and need a QGuiApplication; pictures are 150 dpi, or
// less for a page beyond about A0, whose picture is kept to 32 Mi pixels;
// the other formats rebuild the rows and columns from the text (see tablelayout.h).
//
// Spreadsheets (XLSX, ODS, XML) are workbooks of the sheets spreadsheetSheets() lays out: the
// report's rows ("Отчёт": with options.dataOnly one table, the title once, one header row frozen
// with a filter, the data rows with group headers and totals; without it the rows of every page
// as they were printed; left out with options.dataOnly when the report has a data sheet), the
// report's data sheet and its cross-tabs ("Матрица"); the report's properties are document
// properties. Cells are typed: numbers, date-times shown "dd.MM.yyyy HH:mm:ss" and durations
// shown "[h]:mm:ss" that add up. A chart is a picture in XLSX, ODS and HTML (given a
// QGuiApplication) and its (category, value) rows in the other formats; a cross-tab has a cell
// per grid cell. CSV holds the report's rows (its cross-tabs among them), or with
// options.dataOnly the data sheet when there is one.
// CSV is UTF-8 with a byte-order mark and ";" between fields; a text cell that starts with
// "=", "+", "-", "@", a tab or a carriage return gets a leading apostrophe, so that no
// spreadsheet runs it as a formula (numbers, "-5" too, and date-times stay as they are). CSV and
// TXT write control characters other than tab and line feed as "\xNN". XML is the XML Spreadsheet
// 2003 format: Workbook / a Worksheet per sheet / Table / Row / Cell / Data with ss:Type
// String, Number or DateTime. The overload without options exports with ExportOptions().
void exportReport(const PreparedReport& report, ExportFormat format, const QString& path,
                  const ExportProgress& progress = {});
void exportReport(const PreparedReport& report, ExportFormat format, const QString& path,
                  const ExportOptions& options, const ExportProgress& progress = {});

} // namespace report
