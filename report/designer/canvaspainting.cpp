#include "canvaspainting.h"

#include "objects/objectkinds.h"

#include <QPainter>

namespace report::designer {

// Draws the object through the engine's painter, as it prints; texts show their
// expressions unevaluated, charts, cross-tabs and maps a sketch of what they will hold.
void paintObject(QPainter* painter, const ReportObject& object, const QRectF& rect)
{
    const ObjectKindInfo& kind = kindInfo(object);
    PreparedItem item = kind.face(object);
    item.rectMm = rect;
    paintItem(*painter, item, 1.0);
    const QRectF r = rect.normalized();
    if (kind.sketch) {
        painter->save();
        painter->setClipRect(r, Qt::IntersectClip);
        kind.sketch(*painter, object, r);
        painter->restore();
    }
    if (kind.shape == ObjectShape::Box && !item.frame.any()) {
        // Frameless objects get a faint outline so they can be found on the page.
        painter->setPen(cosmeticPen(QColor(0xb0, 0xb0, 0xb0), Qt::DotLine));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(r);
    }
}

} // namespace report::designer
