// The map object; its drawing lives in maprenderer.cpp beside the map's geometry and tiles.
#include "objectfile.h"
#include "objectkinds.h"
#include "objectrenderers.h"
#include "pagepainter.h"

#include <QPainter>

namespace report {

static_assert(kindOf<MapData>() == ObjectKind::Map);

namespace {

// The map's attributes: the data set and the columns it reads.
const std::array<std::pair<QString MapFields::*, const char*>, 6> kFieldAttributes = {{
    {&MapFields::dataSet, "dataSet"},
    {&MapFields::lat, "lat"},
    {&MapFields::lon, "lon"},
    {&MapFields::firstPath, "firstPath"},
    {&MapFields::secondPath, "secondPath"},
    {&MapFields::label, "label"},
}};

ReportObject makeNew(const NewObjectData& data)
{
    ReportObject object{MapData()};
    if (!data.dataSet.isEmpty())
        object.as<MapData>().fields.dataSet = data.dataSet;
    return object;
}

void sketch(QPainter& painter, const ReportObject& object, const QRectF& rectMm)
{
    const QString& dataSet = object.as<MapData>().fields.dataSet;
    drawLabel(&painter, rectMm,
              dataSet.isEmpty() ? QStringLiteral("Карта")
                                : QStringLiteral("Карта: %1").arg(dataSet),
              2.5, Qt::AlignCenter, Qt::gray);
}

void readAttributes(const ElementReader& reader, ReportObject& object)
{
    MapData& data = object.as<MapData>();
    data.lineWidthMm = reader.number(QStringLiteral("lineWidth"), data.lineWidthMm, true);
    for (const auto& [field, name] : kFieldAttributes)
        data.fields.*field = reader.text(QString::fromLatin1(name), data.fields.*field);
}

void writeAttributes(ElementWriter& writer, const ReportObject& object)
{
    const MapData& data = object.as<MapData>();
    writePen(writer, data.lineWidthMm, Qt::black, false);
    // A name left empty (the role's column) is left out, as it reads back the same.
    for (const auto& [field, name] : kFieldAttributes)
        if (!(data.fields.*field).isEmpty())
            writer.attribute(QString::fromLatin1(name), data.fields.*field);
}

} // namespace

const ObjectKindInfo& mapKind()
{
    static constexpr ObjectKindInfo kind{
        .kind = ObjectKind::Map,
        .fileTag = "map",
        .nameStem = "Map",
        .actionKey = "Map",
        .title = "Карта",
        .defaultSizeMm = QSizeF(120.0, 80.0),
        .shape = ObjectShape::Box,
        .groups = PanelGroup::Font | PanelGroup::Frame | PanelGroup::MapData,
        .followsBandBottom = false,
        // Exports take the map whole, as a picture, rather than its labels one by one.
        .exportGrid = PreparedItem::GridKind::Map,
        .makeNew = makeNew,
        .face = boxItem,
        .render = renderMap,
        .sketch = sketch,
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
