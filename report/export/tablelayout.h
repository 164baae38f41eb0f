#pragma once

#include "preparedreport.h"

#include <QString>
#include <vector>

// The text of a prepared report rebuilt as a table, for the spreadsheet and text
// exports: a row per line of text of each printed band instance, a cell per text
// object, cells placed in column slots that line up across rows.
namespace report {

struct TableCell
{
    int column = 0; // first slot, from 0
    int span = 1;   // number of slots covered, at least 1
    QString text;   // may hold line breaks ("\n")
    bool bold = false;
    Qt::Alignment alignment = Qt::AlignLeft; // horizontal part only
};

struct TableRow
{
    BandKind band = BandKind::MasterData;
    int bandInstance = -1;
    std::vector<TableCell> cells; // by column, not overlapping
};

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
TableLayout buildTableLayout(const PreparedReport& report);

} // namespace report
