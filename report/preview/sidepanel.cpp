/*
 * Builds two tabs over one prepared report, a column of page thumbnails and a tree of outline
 * entries, and keeps them in step with the place being read. User clicks and activations leave as
 * signals carrying a page, or a page and a height. In the other direction the two setters only
 * move the marks; they raise neither clicked nor activated, so marking a place does not send a
 * request back. The tree items carry their own place as item data, which both directions read.
 */
#include "sidepanel.h"

#include "thumbnailmodel.h"

#include <QHeaderView>
#include <QListView>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <algorithm>

namespace report {

namespace {

constexpr int kThumbnailWidthPx = 120;

// Wraps a tree's item text at its column's width: the view asks for row heights without
// telling the width.
class WrappingDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Takes the indentation off the column's width, one step per ancestor and one more for the
    // root's decoration. With a column of 200, an indentation of 20 and one parent under a
    // decorated root, the text wraps at 160. The delegate has to be a child of the tree, or the
    // hint stays unwrapped.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem wrapped = option;
        if (const auto* tree = qobject_cast<const QTreeView*>(parent())) {
            int depth = tree->rootIsDecorated() ? 1 : 0;
            for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
                ++depth;
            // A valid rectangle, or the style does not wrap at all.
            wrapped.rect =
                QRect(0, 0, std::max(tree->columnWidth(0) - tree->indentation() * depth, 20), 1);
            wrapped.features |= QStyleOptionViewItem::WrapText;
        }
        return QStyledItemDelegate::sizeHint(wrapped, index);
    }
};

} // namespace

SidePanel::SidePanel(const PreparedReport& report, QWidget* parent)
    : QTabWidget(parent), m_thumbnails(new QListView(this)), m_outline(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("sidePanel"));
    setDocumentMode(true);

    m_thumbnails->setObjectName(QStringLiteral("thumbnailView"));
    auto* model = new ThumbnailModel(&report.pages, kThumbnailWidthPx, m_thumbnails);
    m_thumbnails->setModel(model);
    m_thumbnails->setViewMode(QListView::IconMode);
    m_thumbnails->setFlow(QListView::TopToBottom);
    m_thumbnails->setWrapping(false);
    m_thumbnails->setMovement(QListView::Static);
    m_thumbnails->setResizeMode(QListView::Adjust);
    m_thumbnails->setUniformItemSizes(true);
    m_thumbnails->setSpacing(4);
    // Uniform item sizes need one icon size that holds the tallest page, so it comes from the
    // whole model.
    m_thumbnails->setIconSize(model->largestSize());
    m_thumbnails->setSelectionMode(QAbstractItemView::SingleSelection);
    m_thumbnails->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_thumbnails->setMinimumWidth(kThumbnailWidthPx + 40);
    addTab(m_thumbnails, QStringLiteral("Страницы"));
    // The model is a flat list in page order, so the row is the page index.
    auto choosePage = [this](const QModelIndex& index) {
        if (index.isValid())
            emit pageChosen(index.row());
    };
    connect(m_thumbnails, &QListView::clicked, this, choosePage);
    connect(m_thumbnails, &QListView::activated, this, choosePage);

    m_outline->setObjectName(QStringLiteral("outlineTree"));
    m_outline->setHeaderHidden(true);
    m_outline->setColumnCount(1);
    // Group headers are long and alike at the start: wrap them rather than cut them.
    m_outline->setWordWrap(true);
    m_outline->setItemDelegate(new WrappingDelegate(m_outline));
    m_outline->setTextElideMode(Qt::ElideNone);
    m_outline->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_outline->setAlternatingRowColors(true);
    // The view keeps the row heights of the width it had; wrap again at the new one.
    connect(m_outline->header(), &QHeaderView::sectionResized, m_outline,
            [tree = m_outline] { tree->doItemsLayout(); });
    // Each entry goes under the last one of a lower level before it.
    std::vector<QTreeWidgetItem*> open;
    const int pageCount = int(report.pages.size());
    for (const OutlineEntry& entry : report.outline) {
        // An entry whose page does not exist gets no item, so a click cannot ask for a page
        // outside the report.
        if (entry.page < 0 || entry.page >= pageCount)
            continue;
        const std::size_t level = std::size_t(std::max(entry.level, 0));
        // The stack holds the chain of ancestors, at most one per level. For levels 0, 1, 2, 1 it
        // has three items when the last entry comes; two are popped, and the entry becomes a
        // second child of the first.
        while (open.size() > level)
            open.pop_back();
        auto* item =
            open.empty() ? new QTreeWidgetItem(m_outline) : new QTreeWidgetItem(open.back());
        item->setText(0, entry.text);
        item->setToolTip(0, QStringLiteral("%1\nСтраница %2").arg(entry.text).arg(entry.page + 1));
        // UserRole holds the page and UserRole + 1 the height in millimetres; choosePlace and
        // setCurrentPlace rely on these two roles.
        item->setData(0, Qt::UserRole, entry.page);
        item->setData(0, Qt::UserRole + 1, entry.yMm);
        open.push_back(item);
        m_entries.push_back(item);
    }
    // A flat outline needs no branch controls, and without them its text gets that width too.
    m_outline->setRootIsDecorated(std::any_of(report.outline.begin(), report.outline.end(),
                                              [](const OutlineEntry& e) { return e.level > 0; }));
    m_outline->expandAll();
    addTab(m_outline, QStringLiteral("Структура"));
    // Tab 1 is the outline, by the order of the addTab calls; it is hidden when no entry got an
    // item.
    setTabVisible(1, m_outline->topLevelItemCount() > 0);
    auto choosePlace = [this](QTreeWidgetItem* item) {
        if (item)
            emit placeChosen(item->data(0, Qt::UserRole).toInt(),
                             item->data(0, Qt::UserRole + 1).toDouble());
    };
    connect(m_outline, &QTreeWidget::itemClicked, this, choosePlace);
    connect(m_outline, &QTreeWidget::itemActivated, this, choosePlace);
}

void SidePanel::setCurrentPage(int page)
{
    // A page out of range gives an invalid index, which leaves no thumbnail current.
    const QModelIndex thumbnail = m_thumbnails->model()->index(page, 0);
    m_thumbnails->setCurrentIndex(thumbnail);
    m_thumbnails->scrollTo(thumbnail);
}

void SidePanel::setCurrentPlace(int page, double yMm)
{
    QTreeWidgetItem* found = nullptr;
    // The early break relies on entries sorted by page and then height. With entries at 10 and 120
    // mm on page 0, a place at 150 mm finds the second, one at 60 mm the first, and one at 5 mm
    // none.
    for (QTreeWidgetItem* entry : m_entries) {
        const int entryPage = entry->data(0, Qt::UserRole).toInt();
        if (entryPage > page ||
            (entryPage == page && entry->data(0, Qt::UserRole + 1).toDouble() > yMm))
            break;
        found = entry;
    }
    if (found == m_outline->currentItem())
        return;
    if (found) {
        m_outline->setCurrentItem(found);
    } else {
        m_outline->setCurrentItem(nullptr);
        m_outline->clearSelection();
    }
}

} // namespace report
