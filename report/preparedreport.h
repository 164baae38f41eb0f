#pragma once

#include "reporttemplate.h"

#include <QImage>
#include <QPolygonF>
#include <QRectF>
#include <QString>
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
};

struct PreparedPage
{
    double widthMm = 210.0;
    double heightMm = 297.0;
    std::vector<PreparedItem> items;
};

struct PreparedReport
{
    // The document's title: the texts of the report title band, top to bottom, or the
    // template's name when that band prints none.
    QString title;
    std::vector<PreparedPage> pages;
};

} // namespace report
