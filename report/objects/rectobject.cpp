// The rectangle object.
#include "objectfile.h"
#include "objectkinds.h"

namespace report {

static_assert(kindOf<RectData>() == ObjectKind::Rect);

namespace {

ReportObject makeNew(const NewObjectData&)
{
    ReportObject object{RectData()};
    // A new rectangle has all four frame sides, so the outline in face() comes into play only
    // after they are all switched off.
    object.frame = FrameSpec{true, true, true, true, 0.2, Qt::black};
    return object;
}

// Without frame sides the rectangle is outlined with its line width and colour.
PreparedItem face(const ReportObject& object)
{
    const RectData& data = object.as<RectData>();
    PreparedItem item = boxItem(object);
    // Only the item is changed, so the object keeps its empty frame and is saved that way. With no
    // sides and the default data the item gets four sides, 0.2 mm wide and black; with an invalid
    // colour it gets none.
    if (!item.frame.any() && data.lineColor.isValid()) {
        item.frame.left = item.frame.top = item.frame.right = item.frame.bottom = true;
        item.frame.widthMm = data.lineWidthMm;
        item.frame.color = data.lineColor;
    }
    return item;
}

void readAttributes(const ElementReader& reader, ReportObject& object)
{
    RectData& data = object.as<RectData>();
    // The current values serve as fallbacks, so a missing attribute leaves the default of
    // RectData; the last argument asks for a width that is not negative.
    data.lineWidthMm = reader.number(QStringLiteral("lineWidth"), data.lineWidthMm, true);
    data.lineColor = reader.color(QStringLiteral("lineColor"), data.lineColor);
}

void writeAttributes(ElementWriter& writer, const ReportObject& object)
{
    const RectData& data = object.as<RectData>();
    // Written even at the defaults: 0.2 mm and black still give lineWidth 0.2 and lineColor
    // #000000.
    writePen(writer, data.lineWidthMm, data.lineColor, true);
}

} // namespace

const ObjectKindInfo& rectKind()
{
    static constexpr ObjectKindInfo kind{
        .kind = ObjectKind::Rect,
        .fileTag = "rect",
        .nameStem = "Shape",
        .actionKey = "Rect",
        .title = "Прямоугольник",
        .defaultSizeMm = QSizeF(30.0, 10.0),
        .shape = ObjectShape::Box,
        .groups = PanelGroup::Frame,
        .followsBandBottom = true,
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
