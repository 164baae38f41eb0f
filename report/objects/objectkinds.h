#pragma once

#include "preparedreport.h"
#include "reporttemplate.h"

#include <QFlags>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

class QPainter;

// The kinds of report objects, each described once: how the template file names it, how the
// designer offers and shows it, how it prints and how the exports take it. Each kind's row and
// code live in its own file beside its data (objects/*object.h, *object.cpp); objectkinds.cpp
// lists them.
namespace report {

class ElementReader;
class ElementWriter;
class ReportContext;

// How an object's rectangle is read: a box, or a segment from its top-left to its
// bottom-right corner (a width or height may then be negative).
enum class ObjectShape { Box, Segment };

// The groups of fields the designer's property panel shows for an object.
enum class PanelGroup {
    Text = 0x1,       // text, display format, alignment, growth
    Font = 0x2,       // a kind with a font also always writes it to the file
    Frame = 0x4,      // frame and fill
    Line = 0x8,       // a line's width and colour
    Picture = 0x10,   // loading and clearing the picture
    ChartData = 0x20, // what a chart or cross-tab counts
    MapData = 0x40,   // the data set and columns a map reads
};
Q_DECLARE_FLAGS(PanelGroups, PanelGroup)
Q_DECLARE_OPERATORS_FOR_FLAGS(PanelGroups)

// What the designer's new bands and objects read: the data set of a data band or map, the
// condition of a group header, the expressions a chart or cross-tab makes its rows and
// columns of. Empty texts are left for the user to fill in.
struct NewObjectData
{
    QString dataSet;
    QString groupCondition;
    QString categoryExpression;
    QString columnExpression;
};

// A place where an object too tall for the rest of a page may be cut and go on on the next
// page; positions are band-relative like the object's items. An object that gives cuts is
// cut only at them; any other is cut wherever none of its items is cut in two.
struct ObjectCut
{
    double atMm = 0;     // the part on this page ends here
    double resumeMm = 0; // the rest starts here; below atMm when a gap is left out at the cut
    // False for a cut that parts what belongs together (a header row from its first row, a
    // total row from the row above it): taken only when no other cut fits on the page.
    bool preferred = true;
    // Printed again at the top of the rest, y from 0 (a table's header row); the rest moves
    // down by repeatHeightMm.
    std::vector<PreparedItem> repeat;
    double repeatHeightMm = 0;
};

struct ObjectKindInfo
{
    ObjectKind kind;
    const char* fileTag;   // the object's element in the template file
    const char* nameStem;  // the designer names new objects stem1, stem2, ...
    const char* actionKey; // the designer's action "actionAdd<key>"
    const char* title;     // for the user (UTF-8)
    QSizeF defaultSizeMm;  // of a new object
    ObjectShape shape;
    PanelGroups groups;
    // `stretch` applies: the object's bottom follows its band's bottom when the band grows.
    bool followsBandBottom;
    // The export hint the printed items carry: those of one object share a grid number and
    // this grid kind, so that the table exports rebuild the object's own table (a cross-tab)
    // or take it whole as a picture (a chart, a map). None: each item stands alone.
    PreparedItem::GridKind exportGrid;

    // A new object of the kind as the designer adds it, before its name and place.
    ReportObject (*makeNew)(const NewObjectData& data);
    // The object as it looks without data (a text with its expressions unevaluated; a chart,
    // cross-tab or map only its fill and frame): what the designer draws and, for texts,
    // lines, rectangles and pictures, what prints.
    PreparedItem (*face)(const ReportObject& object);
    // Appends the printed items, band-relative, and the places where it may be cut across
    // pages (none: between any of its items); returns the height the object takes (mm).
    double (*render)(const ReportObject& object, ReportContext& context,
                     std::vector<PreparedItem>& items, std::vector<ObjectCut>& cuts);
    // Draws over the face on the designer's canvas what the object will hold; may be null.
    void (*sketch)(QPainter& painter, const ReportObject& object, const QRectF& rectMm);

    // The template file: the kind's own attributes and child elements (readChild returns
    // whether the element, current in the reader, is one of them).
    void (*readAttributes)(const ElementReader& reader, ReportObject& object);
    bool (*readChild)(const QString& name, ElementReader& reader, ReportObject& object);
    void (*writeAttributes)(ElementWriter& writer, const ReportObject& object);
    void (*writeChildren)(ElementWriter& writer, const ReportObject& object);

    // The expressions that must read for the object to print what it means: a fault otherwise
    // (a text's brackets that do not read print as they stand).
    QStringList (*checkedExpressions)(const ReportObject& object);
    // The text whose [expressions] print, for [TotalPages#]; empty for none.
    QString (*printedText)(const ReportObject& object);

    QString titleText() const { return QString::fromUtf8(title); }
};

// Every kind, in ObjectKind order.
const std::array<const ObjectKindInfo*, kObjectKindCount>& objectKinds();
const ObjectKindInfo& kindInfo(ObjectKind kind);
inline const ObjectKindInfo& kindInfo(const ReportObject& object)
{
    return kindInfo(object.kind());
}

inline bool isSegment(const ReportObject& object)
{
    return kindInfo(object).shape == ObjectShape::Segment;
}

// Helpers the kinds' rows share.
PreparedItem boxItem(const ReportObject& object); // fill and frame
double renderFace(const ReportObject& object, ReportContext& context,
                  std::vector<PreparedItem>& items,
                  std::vector<ObjectCut>& cuts); // the face, as it is
inline void noChildren(ElementWriter&, const ReportObject&) {}
inline bool noChild(const QString&, ElementReader&, ReportObject&)
{
    return false;
}
inline QStringList noExpressions(const ReportObject&)
{
    return {};
}
inline QString noText(const ReportObject&)
{
    return {};
}

} // namespace report
