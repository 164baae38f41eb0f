#include "objectrenderers.h"

#include <atomic>

namespace report {

namespace {

PreparedItem prepareText(const ReportObject& object, const QString& text)
{
    PreparedItem item = textItem(object.rectMm, text, object.font, object.alignment);
    item.wordWrap = object.wordWrap;
    item.fill = object.fill;
    item.frame = object.frame;
    item.displayFormat = object.displayFormat;
    return item;
}

PreparedItem prepareLine(const ReportObject& object)
{
    PreparedItem item;
    item.kind = PreparedItem::Kind::Line;
    item.rectMm = object.rectMm;
    item.lineWidthMm = object.lineWidthMm;
    item.lineColor = object.lineColor;
    return item;
}

// Without frame sides the rectangle is outlined with its line width and colour.
PreparedItem prepareRect(const ReportObject& object)
{
    PreparedItem item;
    item.kind = PreparedItem::Kind::Rect;
    item.rectMm = object.rectMm;
    item.fill = object.fill;
    item.frame = object.frame;
    if (object.kind == ObjectKind::Rect && !item.frame.any() && object.lineColor.isValid()) {
        item.frame.left = item.frame.top = item.frame.right = item.frame.bottom = true;
        item.frame.widthMm = object.lineWidthMm;
        item.frame.color = object.lineColor;
    }
    return item;
}

PreparedItem preparePicture(const ReportObject& object)
{
    PreparedItem item;
    item.kind = PreparedItem::Kind::Picture;
    item.rectMm = object.rectMm;
    item.picture = object.picture;
    item.fill = object.fill;
    item.frame = object.frame;
    return item;
}

} // namespace

PreparedItem textItem(const QRectF& rectMm, const QString& text, const FontSpec& font,
                      Qt::Alignment alignment)
{
    PreparedItem item;
    item.kind = PreparedItem::Kind::Text;
    item.rectMm = rectMm;
    item.text = text;
    item.font = font;
    item.alignment = alignment;
    return item;
}

int nextGridNumber()
{
    static std::atomic<int> last{0};
    return ++last;
}

PreparedItem preparedItem(const ReportObject& object, const QString& text)
{
    switch (object.kind) {
    case ObjectKind::Text:
        return prepareText(object, text);
    case ObjectKind::Line:
        return prepareLine(object);
    case ObjectKind::Picture:
        return preparePicture(object);
    case ObjectKind::Rect:
    case ObjectKind::Chart:
    case ObjectKind::CrossTab:
    case ObjectKind::Map:
        break;
    }
    return prepareRect(object);
}

} // namespace report
