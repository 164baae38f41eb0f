#pragma once

#include "preparedreport.h"

#include <QWidget>

namespace report {

// Shows one prepared page as it will print, at a given scale, with an optional
// highlighted rectangle (a search hit).
class PageWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PageWidget(QWidget* parent = nullptr);

    void setPage(const PreparedPage* page);
    void setPixelsPerMm(double pixelsPerMm);
    double pixelsPerMm() const { return m_pixelsPerMm; }
    void setHighlight(const QRectF& rectMm); // an empty rectangle clears it
    QRectF highlight() const { return m_highlight; }
    // The widget rectangle of a page rectangle in millimetres.
    QRect toWidget(const QRectF& rectMm) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const PreparedPage* m_page = nullptr;
    double m_pixelsPerMm = 3.0;
    QRectF m_highlight;
};

} // namespace report
