#pragma once

#include "checklistmodel.h"

#include <QAbstractProxyModel>
#include <QString>
#include <vector>

// Which rows of a catalogue a filter text leaves shown: a vehicle whose display text, model
// or registration number holds the text (case-insensitive), and the whole block of a group
// whose name holds it; a header stays while it or any vehicle of its block is shown. An
// empty or blank filter shows every row. One flag per row of the catalogue.
std::vector<bool> catalogueRowsShown(const CheckListModel& catalogue, const QString& filter);

// The catalogue as the window shows it: the rows a filter text leaves, in catalogue order.
// Check states and everything else are the catalogue's own; a tick on a row the filter hides
// stays on that row.
class CatalogueFilterModel : public QAbstractProxyModel
{
    Q_OBJECT
public:
    explicit CatalogueFilterModel(QObject* parent = nullptr);

    void setSourceModel(QAbstractItemModel* source) override;
    CheckListModel* catalogue() const;

    QString filterText() const { return m_filter; }
    void setFilterText(const QString& filter);
    // True when the catalogue row is shown (every row when no filter is set).
    bool isShown(int catalogueRow) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& index) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;

private:
    void rebuild();
    void forwardDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                            const QList<int>& roles);

    QString m_filter;
    std::vector<bool> m_shown;
    // The catalogue row of each shown row, ascending.
    std::vector<int> m_rows;
    bool m_resetting = false;
};
