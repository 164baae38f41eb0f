// The text object: its face, its printing with the expressions evaluated, its attributes.
#include "objectfile.h"
#include "objectkinds.h"
#include "objectrenderers.h"
#include "reportcontext.h"
#include "textmetrics.h"

namespace report {

static_assert(kindOf<TextData>() == ObjectKind::Text);

namespace {

// nameOf() falls back to the first row, so a value not listed here is written as left.
const NameTable<Qt::Alignment, 4> kHAlignNames = {{
    {Qt::AlignLeft, "left"},
    {Qt::AlignHCenter, "center"},
    {Qt::AlignRight, "right"},
    {Qt::AlignJustify, "justify"},
}};

const NameTable<Qt::Alignment, 3> kVAlignNames = {{
    {Qt::AlignTop, "top"},
    {Qt::AlignVCenter, "center"},
    {Qt::AlignBottom, "bottom"},
}};

ReportObject makeNew(const NewObjectData&)
{
    return ReportObject(TextData());
}

PreparedItem face(const ReportObject& object)
{
    const TextData& data = object.as<TextData>();
    // The text goes in with its brackets unevaluated; render() replaces it.
    PreparedItem item = textItem(object.rectMm, data.text, object.font, data.alignment);
    item.wordWrap = data.wordWrap;
    item.fill = object.fill;
    item.frame = object.frame;
    item.displayFormat = data.displayFormat;
    return item;
}

double render(const ReportObject& object, ReportContext& context, std::vector<PreparedItem>& items,
              std::vector<ObjectCut>&)
{
    const TextData& data = object.as<TextData>();
    // Starting from the face gives the print the same font, fill, frame and wrapping as the
    // designer shows.
    PreparedItem item = face(object);
    // The call returns the text to print and is also handed the item's value to fill in.
    item.text = context.evaluateText(data.text, data.displayFormat, &item.value);
    double height = object.rectMm.height();
    if (data.canGrow) {
        // The set height is a minimum: a 5 mm box whose text needs 12 mm becomes 12 mm high, while
        // one whose text needs 3 mm stays at 5. Measuring must use the evaluated text and the same
        // font and wrapping as the painter.
        height = std::max(
            height, text::heightMm(item.text, item.font, object.rectMm.width(), item.wordWrap));
        // The painter clips text to this rectangle, so without the new height the added lines
        // would be cut off. The top edge stays in place.
        item.rectMm.setHeight(height);
    }
    items.push_back(item);
    return height;
}

void readAttributes(const ElementReader& reader, ReportObject& object)
{
    TextData& data = object.as<TextData>();
    data.displayFormat = reader.text(QStringLiteral("format"));
    const QString unknown = QStringLiteral("неизвестное выравнивание");
    // The file keeps the two directions apart, and the object holds them as one set of flags:
    // halign right with no valign gives AlignRight | AlignVCenter. The fallbacks match the
    // defaults of TextData.
    data.alignment = readChoice(reader, QStringLiteral("halign"), kHAlignNames,
                                Qt::Alignment(Qt::AlignLeft), unknown) |
                     readChoice(reader, QStringLiteral("valign"), kVAlignNames,
                                Qt::Alignment(Qt::AlignVCenter), unknown);
    // False must stay the fallback for both flags, since writeAttributes() leaves them out when
    // they are false.
    data.wordWrap = reader.flag(QStringLiteral("wordWrap"), false);
    data.canGrow = reader.flag(QStringLiteral("canGrow"), false);
}

bool readChild(const QString& name, ElementReader& reader, ReportObject& object)
{
    if (name != QLatin1String("content"))
        return false;
    object.as<TextData>().text = reader.expressionText();
    return true;
}

void writeAttributes(ElementWriter& writer, const ReportObject& object)
{
    const TextData& data = object.as<TextData>();
    // The tables list single flags, so the combined value is split before the lookup; AlignRight |
    // AlignVCenter as a whole would match no row.
    const Qt::Alignment h = data.alignment & Qt::AlignHorizontal_Mask;
    const Qt::Alignment v = data.alignment & Qt::AlignVertical_Mask;
    writer.attribute(QStringLiteral("halign"), nameOf(kHAlignNames, h ? h : Qt::AlignLeft));
    // With no vertical flag set, nameOf() alone would give its first row, top; the replacement
    // keeps to the default, center.
    writer.attribute(QStringLiteral("valign"), nameOf(kVAlignNames, v ? v : Qt::AlignVCenter));
    if (!data.displayFormat.isEmpty())
        writer.attribute(QStringLiteral("format"), data.displayFormat);
    if (data.wordWrap)
        writer.attribute(QStringLiteral("wordWrap"), QStringLiteral("true"));
    if (data.canGrow)
        writer.attribute(QStringLiteral("canGrow"), QStringLiteral("true"));
}

void writeChildren(ElementWriter& writer, const ReportObject& object)
{
    const QString& text = object.as<TextData>().text;
    // An empty text needs no element, as the text of a new TextData is already empty.
    if (!text.isEmpty())
        writer.textElement(QStringLiteral("content"), text);
}

QString printedText(const ReportObject& object)
{
    // The raw text, as page variables can be found only while the brackets are still there.
    return object.as<TextData>().text;
}

} // namespace

const ObjectKindInfo& textKind()
{
    // No sketch is needed, since the face already shows the text.
    static constexpr ObjectKindInfo kind{
        .kind = ObjectKind::Text,
        .fileTag = "text",
        .nameStem = "Memo",
        .actionKey = "Text",
        .title = "Текст",
        .defaultSizeMm = QSizeF(40.0, 5.0),
        .shape = ObjectShape::Box,
        .groups = PanelGroup::Text | PanelGroup::Font | PanelGroup::Frame,
        .followsBandBottom = true,
        .exportGrid = PreparedItem::GridKind::None,
        .makeNew = makeNew,
        .face = face,
        .render = render,
        .sketch = nullptr,
        .readAttributes = readAttributes,
        .readChild = readChild,
        .writeAttributes = writeAttributes,
        .writeChildren = writeChildren,
        .checkedExpressions = noExpressions,
        .printedText = printedText,
    };
    return kind;
}

} // namespace report
