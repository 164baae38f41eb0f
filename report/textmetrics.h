#pragma once

#include "reporttemplate.h"

#include <QFont>
#include <QRectF>
#include <QString>

// Text geometry shared by the layout and the painter, so that a text measured
// while laying out wraps the same way when it is painted at any zoom.
namespace report::text {

// Text is laid out in hundredths of a millimetre: fonts get an integral pixel size in
// these units, which makes them independent of any device's resolution.
inline constexpr double kUnitsPerMm = 100.0;
inline constexpr double kMmPerPoint = 0.3528;
// Space between a text object's edge and its text.
inline constexpr double kPaddingXMm = 0.6;
inline constexpr double kPaddingYMm = 0.3;

QFont fontFor(const FontSpec& spec);
int drawFlags(Qt::Alignment alignment, bool wordWrap);
// The area the text is drawn in, in text units, for an item rectangle in millimetres.
QRectF textRectUnits(const QRectF& rectMm);
// Height in millimetres that the text needs inside an object of the given width,
// padding included.
double heightMm(const QString& text, const FontSpec& font, double widthMm, bool wordWrap);
// Width in millimetres of the widest line of the text, padding included.
double widthMm(const QString& text, const FontSpec& font);

} // namespace report::text
