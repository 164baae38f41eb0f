#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <vector>

// The in-memory form of a report template: a page with banded layout and the
// objects on each band. Geometry is in millimetres; a band object's rectangle is
// relative to its band's top-left corner. Font sizes are in points.
namespace report {

enum class BandKind {
    ReportTitle,   // once, at the top of the first page
    PageHeader,    // at the top of every page
    ColumnHeader,  // under the page header on every page with data
    GroupHeader,   // when the value of `condition` changes between rows
    MasterData,    // once per row of `dataSet`
    GroupFooter,   // closes the group opened by the preceding GroupHeader
    ReportSummary, // once, after the last row
    PageFooter,    // at the bottom of every page
};

enum class ObjectKind { Text, Line, Rect, Picture, Chart, CrossTab, Map };

struct FontSpec
{
    QString family = QStringLiteral("DejaVu Sans");
    double pointSize = 9.0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor color = Qt::black;
    bool operator==(const FontSpec&) const = default;
};

struct FrameSpec
{
    bool left = false;
    bool top = false;
    bool right = false;
    bool bottom = false;
    double widthMm = 0.2;
    QColor color = Qt::black;
    bool any() const { return left || top || right || bottom; }
    bool operator==(const FrameSpec&) const = default;
};

enum class ChartAggregate { Count, Sum, Min, Max };

// The data set and the columns a map reads on each row of its scope: a marker at (lat, lon)
// labelled with `label`, and two track pieces held as QPolygonF values (x = longitude,
// y = latitude, degrees).
struct MapFields
{
    QString dataSet = QStringLiteral("DBDataset");
    QString lat = QStringLiteral("PlaceLat");
    QString lon = QStringLiteral("PlaceLon");
    QString firstPath = QStringLiteral("CheckpointPath");
    QString secondPath = QStringLiteral("VisitorPath");
    QString label = QStringLiteral("NumberVIS");
    bool operator==(const MapFields&) const = default;
};

struct ReportObject
{
    ObjectKind kind = ObjectKind::Text;
    QString name;
    QRectF rectMm;

    // Text: literal text mixed with [DataSet."Column"], [Variable], [Page#],
    // [TotalPages#], [Line#], [Date], and aggregates such as [COUNT(MasterData1)],
    // [SUM(<expression>)], [MIN(...)], [MAX(...)] over the data band.
    QString text;
    // Display format applied to numeric or date results, e.g. "%2.2f" or "dd.MM.yyyy"; empty = as
    // is.
    QString displayFormat;
    FontSpec font;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool wordWrap = false;
    bool canGrow = false; // the object (and its band) grows to fit its text
    // The object's bottom follows its band's bottom when the band grows (table cells
    // of one row keep one height).
    bool stretch = false;
    QColor fill; // invalid = transparent
    FrameSpec frame;

    // Line: from the rectangle's top-left to its bottom-right corner (a zero width
    // or height gives a vertical or horizontal line). Rect: frame and fill only.
    double lineWidthMm = 0.2;
    QColor lineColor = Qt::black;

    // Picture.
    QImage picture;

    // Chart: bars of `aggregate` of `valueExpression` per distinct `categoryExpression`.
    // CrossTab: rows by `categoryExpression`, columns by `columnExpression`,
    // cells hold `aggregate` of `valueExpression`.
    QString categoryExpression;
    QString columnExpression;
    QString valueExpression;
    ChartAggregate aggregate = ChartAggregate::Count;

    // Map: markers and track pieces of the rows of the context's scope, to scale, with a
    // scale bar and a north arrow.
    MapFields map;

    bool operator==(const ReportObject&) const = default;
};

struct Band
{
    BandKind kind = BandKind::MasterData;
    QString name;
    double heightMm = 6.0;
    QString dataSet;              // MasterData: the data set's user name, e.g. "Orders"
    QString condition;            // GroupHeader: expression whose change starts a new group
    bool repeatOnNewPage = false; // GroupHeader: printed again on each page the group continues on
    std::vector<ReportObject> objects;
    bool operator==(const Band&) const = default;
};

struct PageSettings
{
    double widthMm = 210.0;
    double heightMm = 297.0;
    bool landscape = false; // swaps width and height when laying out
    double leftMm = 10.0;
    double topMm = 10.0;
    double rightMm = 10.0;
    double bottomMm = 10.0;
    // The laid-out page size, with the orientation applied.
    double layoutWidthMm() const { return landscape ? heightMm : widthMm; }
    double layoutHeightMm() const { return landscape ? widthMm : heightMm; }
    bool operator==(const PageSettings&) const = default;
};

struct ReportTemplate
{
    QString name;
    PageSettings page;
    // In layout order; group headers nest in the order they stand.
    std::vector<Band> bands;
    bool isEmpty() const { return bands.empty(); }
    bool operator==(const ReportTemplate&) const = default;
};

} // namespace report
