#include "pagewidget.h"

#include "pagepainter.h"

#include <QPaintEvent>
#include <QPainter>

namespace report {

namespace {
constexpr int kMarginPx = 10; // grey border around the sheet
}

PageWidget::PageWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pageWidget"));
    setBackgroundRole(QPalette::Dark);
    setAutoFillBackground(true);
}

void PageWidget::setPage(const PreparedPage* page)
{
    m_page = page;
    m_highlight = QRectF();
    resize(sizeHint());
    update();
}

void PageWidget::setPixelsPerMm(double pixelsPerMm)
{
    m_pixelsPerMm = std::clamp(pixelsPerMm, 0.2, 40.0);
    resize(sizeHint());
    update();
}

void PageWidget::setHighlight(const QRectF& rectMm)
{
    m_highlight = rectMm;
    update();
}

QRect PageWidget::toWidget(const QRectF& rectMm) const
{
    return QRectF(kMarginPx + rectMm.x() * m_pixelsPerMm, kMarginPx + rectMm.y() * m_pixelsPerMm,
                  rectMm.width() * m_pixelsPerMm, rectMm.height() * m_pixelsPerMm)
        .toAlignedRect();
}

QSize PageWidget::sizeHint() const
{
    if (!m_page)
        return QSize(2 * kMarginPx, 2 * kMarginPx);
    return toWidget(QRectF(0, 0, m_page->widthMm, m_page->heightMm)).size() +
           QSize(2 * kMarginPx, 2 * kMarginPx);
}

void PageWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().dark());
    if (!m_page)
        return;
    const QRect sheet = toWidget(QRectF(0, 0, m_page->widthMm, m_page->heightMm));
    painter.fillRect(sheet.translated(3, 3), palette().shadow());
    painter.fillRect(sheet, Qt::white);
    painter.save();
    painter.translate(kMarginPx, kMarginPx);
    painter.setClipRect(QRectF(0, 0, sheet.width(), sheet.height()));
    paintPage(painter, *m_page, m_pixelsPerMm);
    painter.restore();
    if (!m_highlight.isEmpty()) {
        const QRect hit = toWidget(m_highlight).adjusted(-1, -1, 1, 1);
        painter.fillRect(hit, QColor(255, 200, 0, 90));
        painter.setPen(QPen(QColor(230, 120, 0), 2));
        painter.drawRect(hit);
    }
}

} // namespace report
