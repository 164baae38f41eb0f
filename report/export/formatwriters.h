#pragma once

#include "exporter.h"
#include "tablelayout.h"

#include <QByteArray>
#include <QHash>
#include <QString>

// The table-based writers behind exportReport(): each returns the whole file's bytes
// and reports progress once per page of the layout. XLSX, ODS and HTML hold a chart as its
// picture, the others as its data rows (see writesRow()). XLSX, ODS and XML write the sheets of
// spreadsheetSheets() and the report's properties as document properties; CSV writes, data only,
// the report's data sheet when it has one, a length as its text and its seconds beside it.
namespace report::detail {

QByteArray writeCsv(const TableLayout& table, const PreparedReport& report,
                    const ExportProgress& progress);
QByteArray writeText(const TableLayout& table, const ExportProgress& progress);
QByteArray writeHtml(const TableLayout& table, const ExportProgress& progress);
QByteArray writeXml(const TableLayout& table, const PreparedReport& report,
                    const ExportProgress& progress);
QByteArray writeRtf(const PreparedReport& report, const ExportProgress& progress);
QByteArray writeXlsx(const TableLayout& table, const PreparedReport& report,
                     const ExportProgress& progress);
QByteArray writeOds(const TableLayout& table, const PreparedReport& report,
                    const ExportProgress& progress);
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

// Spreadsheet cells: the same key for cells that share a style (weight, alignment, wrapping,
// fill, frame and value type), and the number format of a value type ("[h]:mm:ss" for a
// duration; empty for text and plain numbers).
QString cellLookKey(const TableCell& cell);
QString spreadsheetNumberFormat(CellValue::Type type);

// The styles a spreadsheet declares before its rows: one per look, named prefix1, prefix2 ...
struct SheetStyles
{
    QHash<QString, QString> nameByLook;                           // by cellLookKey()
    std::vector<std::pair<QString, const TableCell*>> firstCells; // name, a cell of that look

    QString of(const TableCell& cell) const { return nameByLook.value(cellLookKey(cell)); }
};
SheetStyles collectSheetStyles(const std::vector<SheetLayout>& sheets, const QString& prefix);

// Progress of a spreadsheet: once per page of the report as a sheet of the report's pages is
// written, and for all pages at the end when no sheet holds them.
class SheetProgress
{
public:
    SheetProgress(const TableLayout& table, const ExportProgress& progress)
        : m_total(static_cast<int>(table.pages.size())), m_progress(progress)
    {
    }
    void pageWritten(const SheetLayout& sheet)
    {
        if (sheet.reportPages)
            reportProgress(m_progress, ++m_done, m_total);
    }
    void finish()
    {
        while (m_done < m_total)
            reportProgress(m_progress, ++m_done, m_total);
    }

private:
    int m_done = 0;
    int m_total;
    const ExportProgress& m_progress;
};

// "A1:K40" style column letters of a column from 0: A, ..., Z, AA, ...
QString columnLetters(int column);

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
