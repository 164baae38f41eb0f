#include "checklistmodel.h"

CheckListModel::CheckListModel(QObject* parent) : QAbstractListModel(parent) {}

void CheckListModel::append(const CheckListItem& item)
{
    insert(count(), item);
}

void CheckListModel::insert(int index, const CheckListItem& item)
{
    beginInsertRows({}, index, index);
    m_items.insert(m_items.begin() + index, item);
    endInsertRows();
}

void CheckListModel::insertItems(int index, const std::vector<CheckListItem>& items)
{
    if (items.empty())
        return;
    beginInsertRows({}, index, index + int(items.size()) - 1);
    m_items.insert(m_items.begin() + index, items.begin(), items.end());
    endInsertRows();
}

void CheckListModel::remove(int index)
{
    beginRemoveRows({}, index, index);
    m_items.erase(m_items.begin() + index);
    endRemoveRows();
}

void CheckListModel::clear()
{
    beginResetModel();
    m_items.clear();
    endResetModel();
}

void CheckListModel::setChecked(int index, bool checked)
{
    auto& target = m_items.at(static_cast<size_t>(index));
    if (target.checked == checked)
        return;
    target.checked = checked;
    const QModelIndex changed = this->index(index);
    emit dataChanged(changed, changed, {Qt::CheckStateRole});
}

void CheckListModel::setMark(int index, int mark)
{
    m_items.at(static_cast<size_t>(index)).mark = mark;
}

void CheckListModel::markVehiclesHeldBy(const CheckListModel& list, const QString& listName)
{
    m_holders.emplace_back(&list, listName);
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(&list, signal, this, &CheckListModel::updateHeldBy);
    connect(&list, &QAbstractItemModel::modelReset, this, &CheckListModel::updateHeldBy);
    connect(&list, &QObject::destroyed, this, [this, &list] {
        std::erase_if(m_holders, [&list](const auto& holder) { return holder.first == &list; });
        updateHeldBy();
    });
    updateHeldBy();
}

void CheckListModel::updateHeldBy()
{
    QHash<int32_t, QString> heldBy;
    for (const auto& [list, name] : m_holders)
        for (const CheckListItem& entry : list->m_items)
            if (!entry.header && entry.car && !heldBy.contains(entry.car->Device))
                heldBy.insert(entry.car->Device, name);
    if (heldBy == m_heldBy)
        return;
    m_heldBy = std::move(heldBy);
    if (count() > 0)
        emit dataChanged(index(0), index(count() - 1), {HeldByRole, Qt::ToolTipRole});
}

CheckListItem CheckListModel::headerItem(const QString& groupName, int mark)
{
    CheckListItem item;
    item.text = groupName;
    item.header = true;
    item.mark = mark;
    return item;
}

CheckListItem CheckListModel::vehicleItem(const QString& text, const TCarsParams* car, bool checked)
{
    CheckListItem item;
    item.text = text;
    item.car = car;
    item.checked = checked;
    return item;
}

int CheckListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant CheckListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const CheckListItem& entry = item(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return entry.text;
    case Qt::CheckStateRole:
        if (entry.header)
            return {};
        return entry.checked ? Qt::Checked : Qt::Unchecked;
    case HeaderRole:
        return entry.header;
    case HeldByRole:
    case Qt::ToolTipRole: {
        const QString holder = entry.car ? m_heldBy.value(entry.car->Device) : QString();
        if (holder.isEmpty() || role == HeldByRole)
            return holder.isEmpty() ? QVariant() : QVariant(holder);
        return QStringLiteral("Уже в списке «%1»").arg(holder);
    }
    default:
        return {};
    }
}

bool CheckListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole || item(index.row()).header)
        return false;
    setChecked(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
    return true;
}

Qt::ItemFlags CheckListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!item(index.row()).header)
        result |= Qt::ItemIsUserCheckable;
    return result;
}
