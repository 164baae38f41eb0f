#pragma once

#include "exporter.h"
#include "tablelayout.h"

#include <QByteArray>
#include <QString>

// The table-based writers behind exportReport(): each returns the whole file's bytes
// and reports progress once per page of the layout.
namespace report::detail {

QByteArray writeCsv(const TableLayout& table, const ExportProgress& progress);
QByteArray writeText(const TableLayout& table, const ExportProgress& progress);
QByteArray writeHtml(const TableLayout& table, const ExportProgress& progress);
QByteArray writeXml(const TableLayout& table, const PreparedReport& report,
                    const ExportProgress& progress);
QByteArray writeRtf(const PreparedReport& report, const ExportProgress& progress);
QByteArray writeXlsx(const TableLayout& table, const ExportProgress& progress);
QByteArray writeOds(const TableLayout& table, const ExportProgress& progress);
QByteArray writeOdt(const PreparedReport& report, const ExportProgress& progress);

// Cell slots of a row: for each column the cell that starts there, or null.
std::vector<const TableCell*> cellsByColumn(const TableRow& row, int columnCount);
// Text without the characters XML 1.0 cannot hold (control characters other than
// tab and line breaks, unpaired surrogates, U+FFFE and U+FFFF).
QString xmlSafe(const QString& text);
// The report's name for a band kind, as written into XML and HTML class names.
// A cell text that spreadsheets take as a number ("12", "-3.5", "3,5"), as a C-locale
// number text ("3.5"); empty when the text is not purely numeric.
QString numericValue(const QString& text);
void reportProgress(const ExportProgress& progress, int done, int total);

} // namespace report::detail

namespace report::detail {

// "Не удалось записать файл «path»: reason".
QString cannotWriteMessage(const QString& path, const QString& reason);

// Page formats, painted through paintPage(). A report without pages gives one blank A4
// page, so the file is still a valid document or picture.
void writePdf(const PreparedReport& report, const QString& path, const ExportProgress& progress);
void writeImages(const PreparedReport& report, ExportFormat format, const QString& path,
                 const ExportProgress& progress);

} // namespace report::detail
