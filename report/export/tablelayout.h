#pragma once

#include "preparedreport.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <vector>

// The text of a prepared report rebuilt as a table, for the spreadsheet and text
// exports: a row per line of text of each printed band instance, a cell per text
// object, cells placed in column slots that line up across rows.
namespace report {

// What a cell holds, for formats with typed cells.
struct CellValue
{
    enum class Type { Text, Number, DateTime, Duration };
    Type type = Type::Text;
    double number = 0.0; // Number; Duration: seconds
    QDateTime dateTime;  // DateTime: a local time without a zone
};

// The cell type of a text shown with value (invalid when the text is not one value): a
// numeric value is a number; otherwise a numeric text ("12", "-3,5"; not
// "007"), a date-time ("01.02.2024 10:00:00", "01.02.2024", or the default locale's short date
// and long time) or a length of time ("1 сут. 3:00:00") is typed, any other text stays text.
// A numeric value shown in a duration display format is a length of time in seconds.
CellValue cellValue(const QString& text, const QVariant& value = {},
                    const QString& displayFormat = {});

struct TableCell
{
    int column = 0; // first slot, from 0
    int span = 1;   // number of slots covered, at least 1
    QString text;   // may hold line breaks ("\n")
    bool bold = false;
    Qt::Alignment alignment = Qt::AlignLeft; // horizontal part only
    CellValue value;
    QColor fill; // invalid: none
    FrameSpec frame;
};

struct TableRow
{
    // A chart gives a picture row and its (category, value) rows; formats that hold
    // pictures write the picture, the others the data rows.
    enum class Part { Plain, ChartPicture, ChartData };

    BandKind band = BandKind::MasterData;
    int bandInstance = -1;
    std::vector<TableCell> cells; // by column, not overlapping
    Part part = Part::Plain;
    // A cross-tab's row: its report-wide grid and its row in that grid; -1 for other rows.
    int grid = -1;
    int gridRow = -1;
    QImage picture; // ChartPicture
    double pictureWidthMm = 0.0;
    double pictureHeightMm = 0.0;
};

// Whether a format writes the row: the picture or the data rows of a chart.
inline bool writesRow(const TableRow& row, bool holdsPictures)
{
    return row.part != (holdsPictures ? TableRow::Part::ChartData : TableRow::Part::ChartPicture);
}

struct TablePage
{
    std::vector<TableRow> rows;
};

struct TableLayout
{
    // Column slots, report-wide, in millimetres from the page's left edge.
    std::vector<double> columnLeftMm;
    std::vector<double> columnWidthMm;
    std::vector<TablePage> pages;
    // Data only: the one column header row, counted over all pages from 0; -1 when none.
    int headerRow = -1;
    bool dataOnly = false;

    int columnCount() const { return static_cast<int>(columnLeftMm.size()); }
};

// Left edges closer than this (millimetres) fall into one column slot.
inline constexpr double columnToleranceMm = 1.5;

// Rows are the text objects grouped by band instance (objects without one by band),
// split into lines where the objects of a band stand one above the other, ordered down
// the page; objects in one slot of one line share a cell, as lines of its text. Column slots come
// from the left edges of the data bands' text objects (of all text objects when there is no data
// band); an object wider than its slot, such as a title, spans the slots it covers. Lines, frames
// and pictures are left out; a report without text gives no columns.
//
// A cross-tab gives a row per row of its grid and a cell per grid cell, from the first slot on
// (slots are added when it is wider than the data); a chart gives its picture (when a
// QGuiApplication runs) and a (category, value) row per bar.
//
// dataOnly keeps the table without the page layout: the report title, the first column header
// and no other, no page headers or footers and no group headers repeated on a new page. The
// pages stay apart only so that writers can report progress per page.
TableLayout buildTableLayout(const PreparedReport& report, bool dataOnly = false);

// Column widths in characters of the default spreadsheet font that fit the cells' content.
std::vector<double> contentWidths(const TableLayout& table);

// A length in seconds as spreadsheets show a "[h]:mm:ss" cell: "26:05:30", to the whole second.
QString hoursText(double seconds);

// One sheet of a spreadsheet workbook (XLSX, ODS, SpreadsheetML): the rows its writers walk.
struct SheetLayout
{
    QString name;
    int columnCount = 0;
    std::vector<double> widths; // characters of the default font, per column
    // The rows to write in order, by page of the report (a data or matrix sheet has one).
    std::vector<std::vector<const TableRow*>> pages;
    int rowCount = 0;
    int headerRow = -1; // frozen and repeated on printed pages; -1: none
    // The filter covers the rows headerRow..filterLastRow and all columns; -1: no filter.
    int filterLastRow = -1;
    bool landscape = false;
    bool reportPages = false;      // the report's own pages, whose writing is told as progress
    std::vector<TableRow> ownRows; // the rows of a data or matrix sheet
};

inline const QString reportSheetName = QStringLiteral("Отчёт");
inline const QString matrixSheetName = QStringLiteral("Матрица");

// The sheets of a spreadsheet, in order:
// - "Отчёт", the table's rows (those a format holding pictures or not writes, see writesRow()),
//   without the cross-tabs; left out when the table is data only and there is a data sheet;
// - the data sheet, when the report has one: one header row, frozen, with a filter on exactly
//   the header and the records, and no merged cells;
// - "Матрица", when the report has cross-tabs: each as one block (the blocks a wide cross-tab is
//   printed in joined again), their value columns sorted by caption, numbers in numeric
//   order, with the total column last; blocks one below the other, an empty row between.
std::vector<SheetLayout> spreadsheetSheets(const TableLayout& table, const DataSheet* dataSheet,
                                           bool holdsPictures);

} // namespace report
