#pragma once

#include "preparedreport.h"

#include <QWidget>
#include <vector>

namespace report {

// Shows the pages of a report as they will print, stacked top to bottom at one scale,
// with an optional highlighted rectangle on one page (a search hit). Paints only the
// pages that show.
class PageWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PageWidget(QWidget* parent = nullptr);

    // pages must outlive the widget or be replaced before they go.
    void setPages(const std::vector<PreparedPage>* pages);
    int pageCount() const { return int(m_tops.size()); }
    // Clamped to what a widget can hold: 0.2 to 40 pixels per millimetre, less when the
    // stacked pages would grow taller than the largest widget.
    void setPixelsPerMm(double pixelsPerMm);
    double pixelsPerMm() const { return m_pixelsPerMm; }

    void setHighlight(int page, const QRectF& rectMm); // an empty rectangle clears it
    QRectF highlight() const { return m_highlight; }
    int highlightPage() const { return m_highlightPage; }

    // The sheet of a page (from 0) in widget pixels.
    QRect pageRect(int page) const;
    // The widget rectangle of a rectangle in millimetres on a page.
    QRect toWidget(int page, const QRectF& rectMm) const;

    // A place on a page: the page (from 0) and millimetres from its top-left corner.
    struct Position
    {
        int page = 0;
        QPointF mm;
    };
    // The place under a widget point, measured on the last page that starts above it (the
    // first page for a point above all); outside its sheet the millimetres run past it.
    Position positionAt(QPointF point) const;
    QPointF toWidget(const Position& position) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();

    const std::vector<PreparedPage>* m_pages = nullptr;
    double m_pixelsPerMm = 3.0;
    std::vector<int> m_tops; // sheet tops in pixels, one per page
    QSize m_size;
    int m_highlightPage = -1;
    QRectF m_highlight;
};

} // namespace report
