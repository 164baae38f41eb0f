// The line object.
#include "objectfile.h"
#include "objectkinds.h"

namespace report {

// Stops the build if LineData no longer maps to the kind that lineKind() registers below.
static_assert(kindOf<LineData>() == ObjectKind::Line);

namespace {

ReportObject makeNew(const NewObjectData&)
{
    return ReportObject(LineData());
}

PreparedItem face(const ReportObject& object)
{
    const LineData& data = object.as<LineData>();
    PreparedItem item;
    item.kind = PreparedItem::Kind::Line;
    // The rectangle is passed on unchanged, zero width or height included, because its two corners
    // are the ends of the line.
    item.rectMm = object.rectMm;
    item.lineWidthMm = data.lineWidthMm;
    item.lineColor = data.lineColor;
    return item;
}

void readAttributes(const ElementReader& reader, ReportObject& object)
{
    LineData& data = object.as<LineData>();
    // The current values serve as fallbacks, so an object fresh from makeNew() keeps 0.2 mm and
    // black where the file gives nothing.
    data.lineWidthMm = reader.number(QStringLiteral("lineWidth"), data.lineWidthMm, true);
    data.lineColor = reader.color(QStringLiteral("lineColor"), data.lineColor);
}

void writeAttributes(ElementWriter& writer, const ReportObject& object)
{
    const LineData& data = object.as<LineData>();
    writePen(writer, data.lineWidthMm, data.lineColor, true);
}

} // namespace

const ObjectKindInfo& lineKind()
{
    // The default height of 0 makes a new line horizontal and 40 mm long. There is no sketch, so
    // code that draws through this table must test the pointer before calling it.
    static constexpr ObjectKindInfo kind{
        .kind = ObjectKind::Line,
        .fileTag = "line",
        .nameStem = "Line",
        .actionKey = "Line",
        .title = "Линия",
        .defaultSizeMm = QSizeF(40.0, 0.0),
        .shape = ObjectShape::Segment,
        .groups = PanelGroup::Line,
        .followsBandBottom = false,
        .exportGrid = PreparedItem::GridKind::None,
        .makeNew = makeNew,
        .face = face,
        .render = renderFace,
        .sketch = nullptr,
        .readAttributes = readAttributes,
        .readChild = noChild,
        .writeAttributes = writeAttributes,
        .writeChildren = noChildren,
        .checkedExpressions = noExpressions,
        .printedText = noText,
    };
    return kind;
}

} // namespace report
