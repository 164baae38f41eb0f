/*
 * Builds fonts and rectangles in hundredths of a millimetre and measures text with them. Both
 * measuring functions take their font from fontFor, turn the bounds back into millimetres and add
 * the padding on both sides, the same padding that textRectUnits takes off an item's rectangle.
 */
#include "textmetrics.h"

#include <QFontMetricsF>
#include <cmath>

namespace report::text {

QFont fontFor(const FontSpec& spec)
{
    QFont font(spec.family);
    // 10 pt gives 10 * 0.3528 * 100 = 352.8, rounded to 353 units. The lower bound of 1 is there
    // because Qt rejects a pixel size of zero or less.
    font.setPixelSize(std::max(1, int(std::lround(spec.pointSize * kMmPerPoint * kUnitsPerMm))));
    font.setBold(spec.bold);
    font.setItalic(spec.italic);
    font.setUnderline(spec.underline);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    return font;
}

int drawFlags(Qt::Alignment alignment, bool wordWrap)
{
    int flags = int(alignment);
    if (wordWrap)
        flags |= Qt::TextWordWrap;
    return flags;
}

QRectF textRectUnits(const QRectF& rectMm)
{
    const QRectF inner = rectMm.adjusted(kPaddingXMm, kPaddingYMm, -kPaddingXMm, -kPaddingYMm);
    // An item smaller than its padding gets a zero size here, not a negative one.
    return QRectF(inner.x() * kUnitsPerMm, inner.y() * kUnitsPerMm,
                  std::max(0.0, inner.width()) * kUnitsPerMm,
                  std::max(0.0, inner.height()) * kUnitsPerMm);
}

double heightMm(const QString& text, const FontSpec& font, double widthMm, bool wordWrap)
{
    if (text.isEmpty())
        return 2 * kPaddingYMm;
    const QFontMetricsF metrics(fontFor(font));
    const double width = std::max(1.0, (widthMm - 2 * kPaddingXMm) * kUnitsPerMm);
    const QRectF bounds = metrics.boundingRect(
        QRectF(0, 0, width, 1e7), drawFlags(Qt::AlignLeft | Qt::AlignTop, wordWrap), text);
    return bounds.height() / kUnitsPerMm + 2 * kPaddingYMm;
}

double widthMm(const QString& text, const FontSpec& font)
{
    const QFontMetricsF metrics(fontFor(font));
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, 1e7, 1e7), Qt::AlignLeft, text);
    // A little slack so that the text measured here never wraps when laid out at this width.
    return bounds.width() / kUnitsPerMm + 2 * kPaddingXMm + 0.2;
}

} // namespace report::text
