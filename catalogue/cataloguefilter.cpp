/*
 * Narrows the catalogue to the rows that match a text, keeping group headers in view above their
 * matching vehicles. One pass over the catalogue decides which rows are shown, and the proxy model
 * keeps that answer in two forms: a flag per catalogue row and an ascending list of shown rows.
 * rebuild() renews both together, inside a model reset, when the source, its rows or the text
 * change. The mapping functions and the forwarding of data changes then work from these alone.
 */
#include "cataloguefilter.h"

#include <algorithm>

namespace {

bool vehicleMatches(const CheckListItem& entry, const QString& filter)
{
    if (entry.text.contains(filter, Qt::CaseInsensitive))
        return true;
    // An entry without a vehicle record can match by its text only.
    return entry.car && (entry.car->Model.contains(filter, Qt::CaseInsensitive) ||
                         entry.car->Number.contains(filter, Qt::CaseInsensitive));
}

} // namespace

std::vector<bool> catalogueRowsShown(const CheckListModel& catalogue, const QString& filter)
{
    const QString text = filter.trimmed();
    // A filter of nothing but spaces counts as empty and shows everything.
    std::vector<bool> shown(std::size_t(catalogue.count()), text.isEmpty());
    if (text.isEmpty())
        return shown;
    int header = -1; // the header of the current block; -1 before the first one
    bool groupMatches = false;
    for (int i = 0; i < catalogue.count(); ++i) {
        const CheckListItem& entry = catalogue.item(i);
        if (entry.header) {
            header = i;
            // A header matching by itself shows its whole block. Otherwise it starts hidden and is
            // switched on by its first matching vehicle.
            groupMatches = entry.text.contains(text, Qt::CaseInsensitive);
            shown[std::size_t(i)] = groupMatches;
            continue;
        }
        // For a header with vehicles A and B, a text matching only B gives shown, hidden, shown. A
        // vehicle before any header is shown alone.
        if (groupMatches || vehicleMatches(entry, text)) {
            shown[std::size_t(i)] = true;
            if (header >= 0)
                shown[std::size_t(header)] = true;
        }
    }
    return shown;
}

CatalogueFilterModel::CatalogueFilterModel(QObject* parent) : QAbstractProxyModel(parent) {}

CheckListModel* CatalogueFilterModel::catalogue() const
{
    // Null without a source, and also for a source of another type; rebuild() then shows no rows.
    return qobject_cast<CheckListModel*>(sourceModel());
}

void CatalogueFilterModel::setSourceModel(QAbstractItemModel* source)
{
    beginResetModel();
    // A former source must no longer start resets here.
    if (sourceModel())
        disconnect(sourceModel(), nullptr, this, nullptr);
    QAbstractProxyModel::setSourceModel(source);
    if (source) {
        // A change of the catalogue's rows is rare (its load): the shown rows are worked out
        // afresh.
        const auto begin = [this] {
            // Begin and end of a reset must come in pairs. The flag lets only the first of several
            // begin signals open one, and only an open one be closed.
            if (!m_resetting) {
                m_resetting = true;
                beginResetModel();
            }
        };
        const auto end = [this] {
            // Views read the rows again when the reset ends, so the new list must be ready before
            // that.
            rebuild();
            if (m_resetting) {
                m_resetting = false;
                endResetModel();
            }
        };
        connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this, begin);
        connect(source, &QAbstractItemModel::rowsInserted, this, end);
        connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, begin);
        connect(source, &QAbstractItemModel::rowsRemoved, this, end);
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this, begin);
        connect(source, &QAbstractItemModel::modelReset, this, end);
        connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, begin);
        connect(source, &QAbstractItemModel::layoutChanged, this, end);
        connect(source, &QAbstractItemModel::dataChanged, this,
                &CatalogueFilterModel::forwardDataChanged);
    }
    rebuild();
    endResetModel();
}

void CatalogueFilterModel::setFilterText(const QString& filter)
{
    if (filter == m_filter)
        return;
    beginResetModel();
    m_filter = filter;
    rebuild();
    endResetModel();
}

bool CatalogueFilterModel::isShown(int catalogueRow) const
{
    return catalogueRow >= 0 && std::size_t(catalogueRow) < m_shown.size() &&
           m_shown[std::size_t(catalogueRow)];
}

void CatalogueFilterModel::rebuild()
{
    m_rows.clear();
    const CheckListModel* list = catalogue();
    m_shown = list ? catalogueRowsShown(*list, m_filter) : std::vector<bool>();
    // Going upwards keeps m_rows sorted and free of duplicates, which the binary searches below
    // depend on.
    for (std::size_t row = 0; row < m_shown.size(); ++row)
        if (m_shown[row])
            m_rows.push_back(int(row));
}

void CatalogueFilterModel::forwardDataChanged(const QModelIndex& topLeft,
                                              const QModelIndex& bottomRight,
                                              const QList<int>& roles)
{
    // With shown rows 0, 3, 4 and 9, a change of catalogue rows 2 to 5 finds 3 and 4 and is passed
    // on as proxy rows 1 to 2. If every changed row is hidden, nothing is sent. The filter is not
    // run again, so a changed text does not show or hide a row here.
    const auto first = std::lower_bound(m_rows.begin(), m_rows.end(), topLeft.row());
    const auto last = std::upper_bound(first, m_rows.end(), bottomRight.row());
    if (first == last)
        return;
    emit dataChanged(index(int(first - m_rows.begin()), 0),
                     index(int(last - m_rows.begin()) - 1, 0), roles);
}

QModelIndex CatalogueFilterModel::index(int row, int column, const QModelIndex& parent) const
{
    // The list is flat: only the root has rows, in a single column.
    if (parent.isValid() || column != 0 || row < 0 || row >= rowCount())
        return {};
    return createIndex(row, column);
}

QModelIndex CatalogueFilterModel::parent(const QModelIndex&) const
{
    return {};
}

int CatalogueFilterModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CatalogueFilterModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

bool CatalogueFilterModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

QModelIndex CatalogueFilterModel::sibling(int row, int column, const QModelIndex& index) const
{
    return index.isValid() ? this->index(row, column) : QModelIndex();
}

QModelIndex CatalogueFilterModel::mapToSource(const QModelIndex& proxyIndex) const
{
    // The row is checked against the current list, because an index kept from before a rebuild may
    // lie past its end.
    if (!proxyIndex.isValid() || !sourceModel() || proxyIndex.row() >= rowCount())
        return {};
    return sourceModel()->index(m_rows[std::size_t(proxyIndex.row())], 0);
}

QModelIndex CatalogueFilterModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid() || !isShown(sourceIndex.row()))
        return {};
    // The row is known to be shown, so the search lands exactly on it: with shown rows 0, 3, 4 and
    // 9, catalogue row 4 becomes proxy row 2.
    const auto row = std::lower_bound(m_rows.begin(), m_rows.end(), sourceIndex.row());
    return index(int(row - m_rows.begin()), 0);
}
