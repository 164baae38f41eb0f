/*
 * Paints the emblem with vector shapes and builds the window icon from it. Coordinates are
 * fractions of the width or height, so one routine serves any size, and shapes painted later cover
 * earlier ones: road, pin, then flag.
 */
#include "emblem.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

QPixmap drawEmblem(const QSize& size)
{
    QPixmap pixmap(size);
    // A new pixmap has undefined contents; this makes the background transparent.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = size.width();
    const double h = size.height();

    // Road: a perspective band with a dashed centre line.
    QPainterPath road;
    road.moveTo(w * 0.42, h * 0.55);
    road.lineTo(w * 0.58, h * 0.55);
    road.lineTo(w * 0.95, h);
    road.lineTo(w * 0.05, h);
    road.closeSubpath();
    painter.fillPath(road, QColor(0x55, 0x5f, 0x6b));
    QPen dash(QColor(0xf5, 0xd0, 0x3b), w * 0.02, Qt::DashLine);
    painter.setPen(dash);
    painter.drawLine(QPointF(w * 0.5, h * 0.57), QPointF(w * 0.5, h * 0.99));

    // Map pin.
    const QPointF tip(w * 0.5, h * 0.62);
    const double r = w * 0.2;
    const QPointF centre(w * 0.5, h * 0.28);
    QPainterPath pin;
    // The outline runs from the tip up the left side to the top of the head and back down the
    // mirrored right side. At 100 by 100 the tip is (50, 62), r is 20 and the top is (50, 8).
    pin.moveTo(tip);
    pin.cubicTo(centre + QPointF(-r * 1.2, r * 0.6), centre + QPointF(-r * 1.05, -r * 1.3),
                centre + QPointF(0, -r));
    pin.cubicTo(centre + QPointF(r * 1.05, -r * 1.3), centre + QPointF(r * 1.2, r * 0.6), tip);
    QLinearGradient fill(centre - QPointF(r, r), centre + QPointF(r, r));
    fill.setColorAt(0, QColor(0xe5, 0x39, 0x35));
    fill.setColorAt(1, QColor(0xa3, 0x1b, 0x1b));
    painter.setPen(QPen(QColor(0x6d, 0x10, 0x10), w * 0.012));
    painter.setBrush(fill);
    painter.drawPath(pin);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(centre, r * 0.45, r * 0.45);

    // Checkpoint flag beside the pin.
    painter.setPen(QPen(QColor(0x26, 0x32, 0x38), w * 0.015));
    painter.drawLine(QPointF(w * 0.78, h * 0.2), QPointF(w * 0.78, h * 0.6));
    painter.setPen(Qt::NoPen);
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 3; ++col) {
            // Neighbouring cells differ in the parity of row + col, which gives the chequered
            // pattern; the cell at the top of the pole is dark.
            painter.setBrush((row + col) % 2 ? Qt::white : QColor(0x26, 0x32, 0x38));
            painter.drawRect(
                QRectF(w * (0.78 + col * 0.05), h * (0.2 + row * 0.05), w * 0.05, h * 0.05));
        }
    }
    return pixmap;
}

QIcon windowIcon()
{
    QIcon icon;
    // Each size is drawn on its own, so small icons are not scaled down from a large one.
    for (int side : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(drawEmblem(QSize(side, side)));
    return icon;
}
