// The picture object.
#include "objectfile.h"
#include "objectkinds.h"
#include "pagepainter.h"

#include <QBuffer>
#include <QPainter>

namespace report {

// defaultData() picks the alternative by the kind's number, so the build stops when the two part.
static_assert(kindOf<PictureData>() == ObjectKind::Picture);

namespace {

ReportObject makeNew(const NewObjectData&)
{
    return ReportObject(PictureData());
}

PreparedItem face(const ReportObject& object)
{
    // The box brings the fill and frame; changing the kind sends the item to the painter's picture
    // branch, which draws the picture between them.
    PreparedItem item = boxItem(object);
    item.kind = PreparedItem::Kind::Picture;
    item.picture = object.as<PictureData>().picture;
    return item;
}

void sketch(QPainter& painter, const ReportObject& object, const QRectF& rectMm)
{
    // Once a picture is loaded the face shows it, and a label would lie on top.
    if (object.as<PictureData>().picture.isNull())
        drawLabel(&painter, rectMm, QStringLiteral("Рисунок"), 2.5, Qt::AlignCenter, Qt::gray);
}

void readAttributes(const ElementReader&, ReportObject&) {}

bool readChild(const QString& name, ElementReader& reader, ReportObject& object)
{
    // False tells the caller that the element is not this kind's own.
    if (name != QLatin1String("data"))
        return false;
    object.as<PictureData>().picture = reader.picture();
    return true;
}

void writeAttributes(ElementWriter&, const ReportObject&) {}

void writeChildren(ElementWriter& writer, const ReportObject& object)
{
    const QImage& picture = object.as<PictureData>().picture;
    // Without the element, reading leaves the null picture of a new PictureData, so an empty
    // picture survives a save and a load.
    if (picture.isNull())
        return;
    QByteArray png;
    // The buffer writes straight into png, which must outlive it.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // PNG keeps the pixels without loss, and base64 turns the bytes into text an element can hold.
    picture.save(&buffer, "PNG");
    writer.textElement(QStringLiteral("data"), QString::fromLatin1(png.toBase64()));
}

} // namespace

const ObjectKindInfo& pictureKind()
{
    // Static, so the address that objectKinds() keeps stays valid.
    static constexpr ObjectKindInfo kind{
        .kind = ObjectKind::Picture,
        .fileTag = "picture",
        .nameStem = "Picture",
        .actionKey = "Picture",
        .title = "Рисунок",
        .defaultSizeMm = QSizeF(30.0, 20.0),
        .shape = ObjectShape::Box,
        .groups = PanelGroup::Frame | PanelGroup::Picture,
        .followsBandBottom = true,
        .exportGrid = PreparedItem::GridKind::None,
        .makeNew = makeNew,
        .face = face,
        .render = renderFace,
        .sketch = sketch,
        .readAttributes = readAttributes,
        .readChild = readChild,
        .writeAttributes = writeAttributes,
        .writeChildren = writeChildren,
        .checkedExpressions = noExpressions,
        .printedText = noText,
    };
    return kind;
}

} // namespace report
