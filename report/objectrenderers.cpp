/*
 * Builds text items for the renderers and hands out grid numbers from one atomic counter, starting
 * at 1, so concurrent calls get different numbers.
 */
#include "objectrenderers.h"

#include <atomic>

namespace report {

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

} // namespace report
