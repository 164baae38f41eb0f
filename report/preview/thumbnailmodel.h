#pragma once

#include "preparedreport.h"

#include <QAbstractListModel>
#include <QCache>
#include <QImage>
#include <vector>

namespace report {

// The pages of a report as small pictures for a list view: the page number as text,
// the picture as decoration (an icon), drawn when a view first asks for it and kept in a
// bounded cache.
class ThumbnailModel : public QAbstractListModel
{
    Q_OBJECT
public:
    // pages must outlive the model. widthPx: the width of a portrait or landscape page's picture.
    ThumbnailModel(const std::vector<PreparedPage>* pages, int widthPx, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The largest picture of all pages, for the view's icon size.
    QSize largestSize() const;

private:
    QSize pictureSize(int row) const;

    const std::vector<PreparedPage>* m_pages;
    int m_widthPx;
    mutable QCache<int, QImage> m_cache;
};

} // namespace report
