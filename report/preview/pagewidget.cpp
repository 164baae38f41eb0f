/*
 * Lays the pages out in one column and paints the part that needs it. relayout() derives m_tops
 * and m_size from the page sizes and the scale, and pageRect(), positionAt() and paintEvent() work
 * from them, so a change of pages or scale has to pass through setPixelsPerMm(). The pages stay in
 * the caller's vector; adding, removing or resizing pages there needs another setPages().
 */
#include "pagewidget.h"

#include "pagepainter.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace report {

namespace {
constexpr int kMarginPx = 10; // grey border around the pages
constexpr int kGapPx = 12;    // grey space between two pages
constexpr double kMinPixelsPerMm = 0.2;
constexpr double kMaxPixelsPerMm = 40.0;
} // namespace

PageWidget::PageWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pageWidget"));
    setBackgroundRole(QPalette::Dark);
    setAutoFillBackground(true);
}

void PageWidget::setPages(const std::vector<PreparedPage>* pages)
{
    m_pages = pages;
    m_highlightPage = -1;
    m_highlight = QRectF();
    // Clamps the present scale again, since the new pages may allow less, and lays them out.
    setPixelsPerMm(m_pixelsPerMm);
}

void PageWidget::setPixelsPerMm(double pixelsPerMm)
{
    double heightMm = 0;
    if (m_pages)
        for (const PreparedPage& page : *m_pages)
            heightMm += std::max(page.heightMm, 0.0);
    double most = kMaxPixelsPerMm;
    if (heightMm > 0) {
        // What is left for the sheets after margins and gaps; the extra pixel per page covers the
        // rounding of its height in relayout(). For 2000 pages of 297 mm, (16777215 - 20 - 26000)
        // / 594000 allows about 28.2 pixels per millimetre.
        const double room = QWIDGETSIZE_MAX - 2.0 * kMarginPx -
                            double(kGapPx + 1) * double(m_pages ? m_pages->size() : 0);
        // The lower bound keeps most from falling below the minimum, as the next clamp requires.
        most = std::clamp(room / heightMm, kMinPixelsPerMm, kMaxPixelsPerMm);
    }
    m_pixelsPerMm = std::clamp(pixelsPerMm, kMinPixelsPerMm, most);
    relayout();
}

void PageWidget::relayout()
{
    m_tops.clear();
    int y = kMarginPx;
    int width = 0;
    if (m_pages) {
        m_tops.reserve(m_pages->size());
        for (const PreparedPage& page : *m_pages) {
            m_tops.push_back(y);
            y += qRound(std::max(page.heightMm, 0.0) * m_pixelsPerMm) + kGapPx;
            width = std::max(width, int(qRound(std::max(page.widthMm, 0.0) * m_pixelsPerMm)));
        }
    }
    // Replaces the gap after the last page with the margin. Two pages of 297 mm at 3 pixels per
    // millimetre start at 10 and 913, y ends at 1816 and the height is 1814.
    const int height = m_tops.empty() ? 2 * kMarginPx : y - kGapPx + kMarginPx;
    m_size = QSize(width + 2 * kMarginPx, std::min(height, QWIDGETSIZE_MAX));
    resize(m_size);
    updateGeometry();
    update();
}

void PageWidget::setHighlight(int page, const QRectF& rectMm)
{
    // Page -1 matches no page in paintEvent(), so nothing is marked.
    m_highlightPage = rectMm.isEmpty() ? -1 : page;
    m_highlight = rectMm.isEmpty() ? QRectF() : rectMm;
    update();
}

QRect PageWidget::pageRect(int page) const
{
    if (page < 0 || page >= pageCount())
        return QRect();
    const PreparedPage& sheet = (*m_pages)[std::size_t(page)];
    const int width = qRound(std::max(sheet.widthMm, 0.0) * m_pixelsPerMm);
    const int height = qRound(std::max(sheet.heightMm, 0.0) * m_pixelsPerMm);
    // Centres sheets narrower than the widest one.
    return QRect((m_size.width() - width) / 2, m_tops[std::size_t(page)], width, height);
}

QRect PageWidget::toWidget(int page, const QRectF& rectMm) const
{
    const QRect sheet = pageRect(page);
    return QRectF(sheet.x() + rectMm.x() * m_pixelsPerMm, sheet.y() + rectMm.y() * m_pixelsPerMm,
                  rectMm.width() * m_pixelsPerMm, rectMm.height() * m_pixelsPerMm)
        .toAlignedRect();
}

PageWidget::Position PageWidget::positionAt(QPointF point) const
{
    if (m_tops.empty())
        return {};
    // Finds the first page starting below the point and takes the one before it: with tops 10 and
    // 913, both 500 and 905 (in the gap) belong to page 0.
    const auto above = std::upper_bound(m_tops.begin(), m_tops.end(), int(std::floor(point.y())));
    const int page = above == m_tops.begin() ? 0 : int(above - m_tops.begin()) - 1;
    const QRect sheet = pageRect(page);
    return {page, (point - QPointF(sheet.topLeft())) / m_pixelsPerMm};
}

QPointF PageWidget::toWidget(const Position& position) const
{
    return QPointF(pageRect(position.page).topLeft()) + position.mm * m_pixelsPerMm;
}

QSize PageWidget::sizeHint() const
{
    return m_size;
}

void PageWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect dirty = event->rect();
    painter.fillRect(dirty, palette().dark());
    // The first page that reaches into the dirty rectangle, then on while pages start in it.
    const auto above = std::upper_bound(m_tops.begin(), m_tops.end(), dirty.top());
    for (int page = above == m_tops.begin() ? 0 : int(above - m_tops.begin()) - 1;
         page < pageCount() && m_tops[std::size_t(page)] <= dirty.bottom(); ++page) {
        const QRect sheet = pageRect(page);
        // The 3 extra pixels are the shadow's, which may need painting when the sheet does not.
        if (!sheet.adjusted(0, 0, 3, 3).intersects(dirty))
            continue;
        painter.fillRect(sheet.translated(3, 3), palette().shadow());
        painter.fillRect(sheet, Qt::white);
        // The shift and the clip to the sheet hold for this page's items only; the highlight below
        // is in widget pixels.
        painter.save();
        painter.translate(sheet.topLeft());
        painter.setClipRect(QRect(QPoint(0, 0), sheet.size()));
        paintPage(painter, (*m_pages)[std::size_t(page)], m_pixelsPerMm);
        painter.restore();
        if (page == m_highlightPage) {
            const QRect hit = toWidget(page, m_highlight).adjusted(-1, -1, 1, 1);
            painter.fillRect(hit, QColor(255, 200, 0, 90));
            painter.setPen(QPen(QColor(230, 120, 0), 2));
            painter.drawRect(hit);
        }
    }
}

} // namespace report
