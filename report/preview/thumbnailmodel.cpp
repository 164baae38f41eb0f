/*
 * Serves report pages to a view as numbered pictures, painting each on demand inside data() and
 * keeping it in a cache that const calls may fill. Pictures are found by row alone, so the pages
 * must not change once drawn.
 */
#include "thumbnailmodel.h"

#include "pagepainter.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace report {

namespace {
// Entry costs are in KiB too. A 210 by 297 mm page at 120 pixels wide is 120 by 170, at 4 bytes a
// pixel a cost of 79, so about 414 such pages fit.
constexpr qsizetype kCacheKiB = 32 * 1024;
}

ThumbnailModel::ThumbnailModel(const std::vector<PreparedPage>* pages, int widthPx, QObject* parent)
    : QAbstractListModel(parent), m_pages(pages), m_widthPx(widthPx), m_cache(kCacheKiB)
{
}

int ThumbnailModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_pages->size());
}

QSize ThumbnailModel::pictureSize(int row) const
{
    const PreparedPage& page = (*m_pages)[std::size_t(row)];
    // Without usable dimensions there is no ratio to divide by; a square stands in.
    if (page.widthMm <= 0 || page.heightMm <= 0)
        return QSize(m_widthPx, m_widthPx);
    // Cap a very long strip at three widths.
    const double height = std::min(m_widthPx * page.heightMm / page.widthMm, 3.0 * m_widthPx);
    return QSize(m_widthPx, std::max(1, qRound(height)));
}

QSize ThumbnailModel::largestSize() const
{
    QSize largest(m_widthPx, m_widthPx);
    for (int row = 0; row < rowCount(); ++row)
        largest = largest.expandedTo(pictureSize(row));
    return largest;
}

QVariant ThumbnailModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
        return QString::number(row + 1);
    case Qt::ToolTipRole:
        return QStringLiteral("Страница %1").arg(row + 1);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignHCenter | Qt::AlignTop);
    case Qt::DecorationRole: {
        // An icon, so that the view fits every page into one icon size.
        if (const QImage* cached = m_cache.object(row))
            return QIcon(QPixmap::fromImage(*cached));
        const PreparedPage& page = (*m_pages)[std::size_t(row)];
        const QSize size = pictureSize(row);
        auto* image = new QImage(size, QImage::Format_RGB32);
        image->fill(Qt::white);
        QPainter painter(image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The scale follows the width alone, so a strip capped in height shows its top and loses
        // the rest.
        if (page.widthMm > 0)
            paintPage(painter, page, size.width() / page.widthMm);
        painter.setPen(Qt::gray);
        painter.drawRect(QRect(QPoint(0, 0), size - QSize(1, 1)));
        painter.end();
        // The icon is made before the insert, because QCache takes ownership of the image and may
        // delete it at once if it costs too much.
        const QIcon icon(QPixmap::fromImage(*image));
        m_cache.insert(row, image, std::max<qsizetype>(1, image->sizeInBytes() / 1024));
        return icon;
    }
    default:
        return {};
    }
}

} // namespace report
