#pragma once

#include <QLabel>

// A one-line value label of a fixed width: a text too long for it is drawn cut at its end
// with "…", and the whole text shows as its tooltip. text() is always the whole text.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

    // The text as drawn.
    QString displayedText() const;
    bool isElided() const { return displayedText() != text(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};
