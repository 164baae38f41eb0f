/*
 * Draws prepared items, measured in millimetres, on a painter of any resolution: whole pages,
 * single items, or a group of items as an image. beginPainting() saves the painter and scales it
 * to fixed units, paintInUnits() draws by the item's kind, and the caller restores the painter
 * afterwards. Pages and single items share this path, so an item looks the same in both.
 */
#include "pagepainter.h"

#include "textmetrics.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPen>
#include <cmath>

namespace report {

namespace {

constexpr double kUnits = text::kUnitsPerMm;

QRectF toUnits(const QRectF& mm)
{
    return QRectF(mm.x() * kUnits, mm.y() * kUnits, mm.width() * kUnits, mm.height() * kUnits);
}

QPen penFor(double widthMm, const QColor& color)
{
    QPen pen(color);
    // A pen of width 0 would be one pixel wide at any scale; the floor turns it into a real 0.05
    // mm line that scales with the page.
    pen.setWidthF(std::max(widthMm, 0.05) * kUnits);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

void paintFrame(QPainter& painter, const QRectF& r, const FrameSpec& frame)
{
    if (!frame.any() || !frame.color.isValid())
        return;
    QPen pen = penFor(frame.widthMm, frame.color);
    // Square caps run half a width past each end, 0.1 mm for a 0.2 mm line, which closes the
    // corners where two sides meet.
    pen.setCapStyle(Qt::SquareCap);
    painter.setPen(pen);
    if (frame.left)
        painter.drawLine(r.topLeft(), r.bottomLeft());
    if (frame.top)
        painter.drawLine(r.topLeft(), r.topRight());
    if (frame.right)
        painter.drawLine(r.topRight(), r.bottomRight());
    if (frame.bottom)
        painter.drawLine(r.bottomLeft(), r.bottomRight());
}

void paintInUnits(QPainter& painter, const PreparedItem& item)
{
    const QRectF r = toUnits(item.rectMm);
    switch (item.kind) {
    case PreparedItem::Kind::Line:
        if (item.lineColor.isValid()) {
            painter.setPen(penFor(item.lineWidthMm, item.lineColor));
            // The rectangle is not normalized, because its signs hold the slope: x 10, y 5, width
            // -4, height 3 runs from (10, 5) to (6, 8).
            painter.drawLine(r.topLeft(), r.bottomRight());
        }
        return;
    case PreparedItem::Kind::Rect:
        if (item.fill.isValid())
            painter.fillRect(r, item.fill);
        // The frame comes after the fill, which would otherwise cover the inner half of its lines.
        paintFrame(painter, r, item.frame);
        return;
    case PreparedItem::Kind::Picture:
        if (item.fill.isValid())
            painter.fillRect(r, item.fill);
        if (!item.picture.isNull() && !r.isEmpty()) {
            // Keep the picture's proportions, centred in its rectangle.
            QSizeF size = QSizeF(item.picture.size()).scaled(r.size(), Qt::KeepAspectRatio);
            // A 400 x 200 picture in a 30 x 20 mm rectangle becomes 30 x 15 mm, with 2.5 mm left
            // free above and below.
            QRectF target(QPointF(), size);
            target.moveCenter(r.center());
            painter.drawImage(target, item.picture);
        }
        paintFrame(painter, r, item.frame);
        return;
    case PreparedItem::Kind::Polyline: {
        if (item.points.size() < 2)
            return;
        QPolygonF points = item.points;
        // The points are millimetres from the item's top-left corner, so moving the rectangle
        // moves the whole line.
        for (QPointF& p : points)
            p = r.topLeft() + p * kUnits;
        painter.save();
        QPen pen =
            item.lineColor.isValid() ? penFor(item.lineWidthMm, item.lineColor) : QPen(Qt::NoPen);
        // Round caps and joins keep sharp turns from growing long mitre spikes.
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        // A fill makes the shape closed, its last point joined to the first; without one the line
        // stays open.
        if (item.fill.isValid()) {
            painter.setBrush(item.fill);
            painter.drawPolygon(points);
        } else {
            painter.drawPolyline(points);
        }
        painter.restore();
        return;
    }
    case PreparedItem::Kind::Ellipse:
        painter.save();
        painter.setPen(item.lineColor.isValid() ? penFor(item.lineWidthMm, item.lineColor)
                                                : QPen(Qt::NoPen));
        painter.setBrush(item.fill.isValid() ? QBrush(item.fill) : QBrush(Qt::NoBrush));
        painter.drawEllipse(r);
        painter.restore();
        return;
    case PreparedItem::Kind::Text:
        if (item.fill.isValid())
            painter.fillRect(r, item.fill);
        if (!item.text.isEmpty()) {
            painter.save();
            // Intersecting keeps a clip the caller has set, where replacing it would let text out
            // of that area.
            painter.setClipRect(r, Qt::IntersectClip);
            painter.setFont(text::fontFor(item.font));
            painter.setPen(item.font.color.isValid() ? item.font.color : QColor(Qt::black));
            painter.drawText(text::textRectUnits(item.rectMm),
                             text::drawFlags(item.alignment, item.wordWrap), item.text);
            // Restored before the frame is drawn, or the clip would cut off the outer half of its
            // lines.
            painter.restore();
        }
        paintFrame(painter, r, item.frame);
        return;
    }
}

// Sets up the painter for paintInUnits() until it is restored.
void beginPainting(QPainter& painter, double pixelsPerMm)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // A millimetre is kUnits units, so it comes out as pixelsPerMm pixels: at 4 pixels per mm, 10
    // mm takes 40.
    painter.scale(pixelsPerMm / kUnits, pixelsPerMm / kUnits);
    painter.setBrush(Qt::NoBrush);
}

} // namespace

void paintPage(QPainter& painter, const PreparedPage& page, double pixelsPerMm)
{
    beginPainting(painter, pixelsPerMm);
    // Later items cover earlier ones, so the order of the list matters.
    for (const PreparedItem& item : page.items)
        paintInUnits(painter, item);
    painter.restore();
}

void paintItem(QPainter& painter, const PreparedItem& item, double pixelsPerMm)
{
    beginPainting(painter, pixelsPerMm);
    paintInUnits(painter, item);
    painter.restore();
}

QRectF itemsBounds(const std::vector<const PreparedItem*>& items)
{
    // Segments may have negative sizes, so rectangles are normalized before they are joined: x 10,
    // width -4 counts as 6 to 10. An empty list gives a null rectangle.
    QRectF bounds;
    for (const PreparedItem* item : items)
        bounds =
            bounds.isNull() ? item->rectMm.normalized() : bounds.united(item->rectMm.normalized());
    return bounds;
}

QImage paintItemsPicture(const std::vector<const PreparedItem*>& items, const QRectF& boundsMm,
                         double pixelsPerMm)
{
    // Drawing text needs a QGuiApplication, so a console program gets a null image, as do bounds
    // without area; callers must expect one.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || boundsMm.isEmpty())
        return {};
    // Rounded up so that the last part of a pixel is kept: 30.1 mm at 4 pixels per mm is 120.4,
    // hence 121.
    const QSize size(std::max(1, int(std::ceil(boundsMm.width() * pixelsPerMm))),
                     std::max(1, int(std::ceil(boundsMm.height() * pixelsPerMm))));
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const PreparedItem* item : items) {
        // The shift is made on a copy, putting the corner of the bounds at pixel (0, 0) and
        // leaving the caller's items as they were.
        PreparedItem moved = *item;
        moved.rectMm.translate(-boundsMm.left(), -boundsMm.top());
        paintItem(painter, moved, pixelsPerMm);
    }
    // The painter must let go of the image before it is returned.
    painter.end();
    return image;
}

void drawLabel(QPainter* painter, const QRectF& rectMm, const QString& label, double heightMm,
               int flags, const QColor& color)
{
    FontSpec spec;
    // Fonts are sized in points: a height of 2.5 mm is about 7.1.
    spec.pointSize = heightMm / text::kMmPerPoint;
    painter->save();
    // Expects a painter whose unit is the millimetre; the scale undoes the factor in the text
    // units, so the label lands on rectMm.
    painter->scale(1.0 / text::kUnitsPerMm, 1.0 / text::kUnitsPerMm);
    painter->setFont(text::fontFor(spec));
    painter->setPen(color);
    painter->drawText(text::textRectUnits(rectMm), flags, label);
    painter->restore();
}

QPen cosmeticPen(const QColor& color, Qt::PenStyle style)
{
    QPen pen(color, 0, style);
    // A cosmetic pen ignores the painter's scale, so lines stay equally thin at any zoom.
    pen.setCosmetic(true);
    return pen;
}

} // namespace report
