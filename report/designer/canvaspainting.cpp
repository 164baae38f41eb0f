#include "canvaspainting.h"

#include "objectrenderers.h"
#include "pagepainter.h"
#include "textmetrics.h"

#include <QPainter>
#include <iterator>

namespace report::designer {

void drawLabel(QPainter* painter, const QRectF& rectMm, const QString& label, double heightMm,
               int flags, const QColor& color)
{
    FontSpec spec;
    spec.pointSize = heightMm / text::kMmPerPoint;
    painter->save();
    painter->scale(1.0 / text::kUnitsPerMm, 1.0 / text::kUnitsPerMm);
    painter->setFont(text::fontFor(spec));
    painter->setPen(color);
    painter->drawText(text::textRectUnits(rectMm), flags, label);
    painter->restore();
}

QPen cosmeticPen(const QColor& color, Qt::PenStyle style)
{
    QPen pen(color, 0, style);
    pen.setCosmetic(true);
    return pen;
}

namespace {

void paintChartPlaceholder(QPainter* painter, const QRectF& r, const ReportObject& object)
{
    static constexpr double kBars[] = {0.55, 0.8, 0.35, 0.95, 0.6};
    const QRectF plot =
        r.adjusted(r.width() * 0.08, r.height() * 0.18, -r.width() * 0.05, -r.height() * 0.08);
    const double step = plot.width() / std::size(kBars);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0x6a, 0x8f, 0xc8));
    for (size_t i = 0; i < std::size(kBars); ++i) {
        const double h = plot.height() * kBars[i];
        painter->drawRect(QRectF(plot.left() + step * (i + 0.2), plot.bottom() - h, step * 0.6, h));
    }
    painter->setPen(cosmeticPen(Qt::darkGray));
    painter->drawLine(plot.bottomLeft(), plot.bottomRight());
    painter->drawLine(plot.bottomLeft(), plot.topLeft());
    drawLabel(painter, QRectF(r.left(), r.top(), r.width(), std::min(6.0, r.height())),
              QStringLiteral("Диаграмма: %1").arg(object.categoryExpression), 2.5,
              Qt::AlignLeft | Qt::AlignVCenter, Qt::darkGray);
}

void paintCrossTabPlaceholder(QPainter* painter, const QRectF& r, const ReportObject& object)
{
    const int columns = 4, rows = 4;
    const double cw = r.width() / columns, rh = std::min(r.height() / rows, 6.0);
    painter->setBrush(Qt::NoBrush);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QRectF cell(r.left() + column * cw, r.top() + row * rh, cw, rh);
            if (row == 0 || column == 0)
                painter->fillRect(cell, QColor(0xee, 0xee, 0xee));
            painter->setPen(cosmeticPen(Qt::gray));
            painter->drawRect(cell);
        }
    }
    drawLabel(painter, QRectF(r.left(), r.top(), cw, rh), QStringLiteral("Кросс-таблица"),
              std::min(2.2, rh * 0.6), Qt::AlignLeft | Qt::AlignVCenter, Qt::darkGray);
    drawLabel(painter, QRectF(r.left(), r.top() + rh, cw, rh), object.categoryExpression,
              std::min(2.2, rh * 0.6), Qt::AlignLeft | Qt::AlignVCenter, Qt::darkGray);
    drawLabel(painter, QRectF(r.left() + cw, r.top(), cw * (columns - 1), rh),
              object.columnExpression, std::min(2.2, rh * 0.6), Qt::AlignCenter, Qt::darkGray);
}

} // namespace

// Draws the object through the engine's painter, as it prints; texts show their
// expressions unevaluated, charts and cross-tabs a sketch of what they will hold.
void paintObject(QPainter* painter, const ReportObject& object, const QRectF& rect)
{
    PreparedItem item = preparedItem(object, object.text);
    item.rectMm = rect;
    paintItem(*painter, item, 1.0);
    const QRectF r = rect.normalized();
    if (object.kind == ObjectKind::Chart || object.kind == ObjectKind::CrossTab ||
        object.kind == ObjectKind::Map ||
        (object.kind == ObjectKind::Picture && object.picture.isNull())) {
        painter->save();
        painter->setClipRect(r, Qt::IntersectClip);
        if (object.kind == ObjectKind::Chart)
            paintChartPlaceholder(painter, r, object);
        else if (object.kind == ObjectKind::CrossTab)
            paintCrossTabPlaceholder(painter, r, object);
        else if (object.kind == ObjectKind::Map)
            drawLabel(painter, r, QStringLiteral("Карта: %1").arg(object.map.dataSet), 2.5,
                      Qt::AlignCenter, Qt::gray);
        else
            drawLabel(painter, r, QStringLiteral("Рисунок"), 2.5, Qt::AlignCenter, Qt::gray);
        painter->restore();
    }
    if (object.kind != ObjectKind::Line && !item.frame.any()) {
        // Frameless objects get a faint outline so they can be found on the page.
        painter->setPen(cosmeticPen(QColor(0xb0, 0xb0, 0xb0), Qt::DotLine));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(r);
    }
}

} // namespace report::designer
