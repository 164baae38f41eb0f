#pragma once

#include <QFont>
#include <QLabel>
#include <QRect>
#include <QStringList>

// A label placed at a fixed position, as the window's and the dialog's layouts are.
inline QLabel* placedLabel(QWidget* parent, const QString& name, const QString& text,
                           const QRect& geometry)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    return label;
}

// The first installed family of the list; sizes in pixels, as the layouts are in pixels.
inline QFont pixelFont(const QStringList& families, int pixelSize, bool bold = false)
{
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}
