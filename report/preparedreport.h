#pragma once

#include "reporttemplate.h"

#include <QImage>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <utility>
#include <vector>

// A laid-out report: pages of positioned items, ready to paint, print or export.
// Coordinates are millimetres from the page's top-left corner.
namespace report {

// Text: fill, then the text inside a small padding (see textmetrics.h), then the frame.
// Line: from rectMm's top-left to its bottom-right corner with lineWidthMm and lineColor.
// Rect: fill, then the frame sides that are set. Picture: fill, the image scaled into
// rectMm with its proportions kept, then the frame. Polyline: the points joined with
// lineWidthMm and lineColor, closed and filled when fill is set. Ellipse: inscribed in rectMm,
// filled with fill and outlined with lineWidthMm and lineColor.
struct PreparedItem
{
    enum class Kind { Text, Line, Rect, Picture, Polyline, Ellipse };
    Kind kind = Kind::Text;
    QRectF rectMm;
    QString text; // Text: the final text, expressions already evaluated
    FontSpec font;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool wordWrap = false;
    QColor fill;
    FrameSpec frame;
    double lineWidthMm = 0.2;
    QColor lineColor = Qt::black;
    QImage picture;
    QPolygonF points; // Polyline: millimetres from rectMm's top-left corner

    // Which printed band this item came from: every printed band instance has a
    // report-wide sequence number, so table exports can rebuild rows and cells.
    BandKind band = BandKind::MasterData;
    int bandInstance = -1;

    // The value behind the text when it shows one value (a cross-tab cell, a chart's
    // category or value), and the display format it was written with; exports type their
    // cells from it.
    QVariant value;
    QString displayFormat;
    // The items of one chart or cross-tab share a report-wide grid number; a text item of
    // it has its place in the object's own table (from 0; -1 for bars, axes and frames).
    // A chart's table has the category in column 0 and the value in column 1; a map's
    // items have no places in a table.
    enum class GridKind { None, CrossTab, Chart, Map };
    GridKind gridKind = GridKind::None;
    int grid = -1;
    int gridRow = -1;
    int gridColumn = -1;
    // A group header printed again at the top of a page its group continues on.
    bool repeatedBand = false;
};

struct PreparedPage
{
    double widthMm = 210.0;
    double heightMm = 297.0;
    std::vector<PreparedItem> items;
};

// A printed group header, for jumping to its group: the header's text, the page (from 0)
// and the header's top in millimetres from that page's top. Level 0 is the outermost group.
struct OutlineEntry
{
    QString text;
    int page = 0;
    double yMm = 0;
    int level = 0;
};

// The records a report was made from as one plain table, for spreadsheets to offer as a sheet
// of its own: a header row, then a row of typed values per record.
struct DataSheet
{
    enum class Type { Text, Number, DateTime, Duration };
    QString name; // the sheet's name
    QStringList columns;
    std::vector<Type> types; // one per column
    // One value per column: a text, a number, a QDateTime (local, without a zone) or a length
    // in seconds, as the column's type says; a null value is an empty cell.
    std::vector<QVariantList> rows;
};

struct PreparedReport
{
    // The document's title: the texts of the report title band, top to bottom, or the
    // template's name when that band prints none.
    QString title;
    std::vector<PreparedPage> pages;
    std::vector<OutlineEntry> outline; // in report order
    // How the report was made, as (name, text) pairs that files keep as document properties.
    std::vector<std::pair<QString, QString>> properties;
    // The records behind the report, when the program gives them (null: none).
    std::shared_ptr<const DataSheet> dataSheet;
};

} // namespace report
