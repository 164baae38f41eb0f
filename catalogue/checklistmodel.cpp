/*
 * Holds headers and vehicles as one flat list of rows and reports changes to views in few, wide
 * signals. Changes of rows run in a fixed order: begin signal, change of m_items, rowsChanged(),
 * end signal. For markVehiclesHeldBy() the model listens to other lists' signals, tallies their
 * vehicles by device in m_holders and settles the result in m_heldBy, which data() reads for the
 * holder's name and the tooltip.
 */
#include "checklistmodel.h"

#include <algorithm>

namespace {
// More runs of removed rows than this go out as one reset: a view pays for every signal.
constexpr std::size_t kMaxRemovalSignals = 8;
} // namespace

CheckListModel::CheckListModel(QObject* parent) : QAbstractListModel(parent) {}

// Runs before the end signal, so that an updateHeldBy() started by that signal looks the rows up
// afresh instead of using old row numbers.
void CheckListModel::rowsChanged()
{
    m_rowsByDeviceValid = false;
    m_rowsByDevice.clear();
}

void CheckListModel::append(const CheckListItem& item)
{
    insert(count(), item);
}

void CheckListModel::insert(int index, const CheckListItem& item)
{
    beginInsertRows({}, index, index);
    m_items.insert(m_items.begin() + index, item);
    rowsChanged();
    endInsertRows();
}

void CheckListModel::insertItems(int index, const std::vector<CheckListItem>& items)
{
    // A block of no rows would give beginInsertRows() a last row before its first, which Qt does
    // not accept.
    if (items.empty())
        return;
    beginInsertRows({}, index, index + int(items.size()) - 1);
    m_items.insert(m_items.begin() + index, items.begin(), items.end());
    rowsChanged();
    endInsertRows();
}

void CheckListModel::remove(int index)
{
    beginRemoveRows({}, index, index);
    m_items.erase(m_items.begin() + index);
    rowsChanged();
    endRemoveRows();
}

void CheckListModel::removeRows(const std::vector<bool>& doomed)
{
    // The runs of rows to remove, first and last row of each.
    std::vector<std::pair<int, int>> runs;
    // Flags 0 1 1 0 1 give the runs 1-2 and 4-4. Rows past the end of a short doomed stay.
    for (int i = 0; i < count() && i < int(doomed.size()); ++i) {
        if (!doomed[std::size_t(i)])
            continue;
        if (!runs.empty() && runs.back().second == i - 1)
            runs.back().second = i;
        else
            runs.emplace_back(i, i);
    }
    if (runs.empty())
        return;
    if (runs.size() > kMaxRemovalSignals) {
        beginResetModel();
        std::size_t row = 0;
        // Relies on the items being visited once each from the front, so that row names the item
        // in hand.
        std::erase_if(m_items, [&](const CheckListItem&) {
            const bool gone = row < doomed.size() && doomed[row];
            ++row;
            return gone;
        });
        rowsChanged();
        endResetModel();
        return;
    }
    // From the last run back, so that the rows of the runs before stay where they are.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        beginRemoveRows({}, run->first, run->second);
        m_items.erase(m_items.begin() + run->first, m_items.begin() + run->second + 1);
        rowsChanged();
        endRemoveRows();
    }
}

void CheckListModel::clear()
{
    beginResetModel();
    m_items.clear();
    rowsChanged();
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

// One signal spans the lowest to the highest changed row: changing rows 3 and 9 reports 3 to 9,
// the unchanged rows between included. last stays -1 when nothing changed, and no signal goes out.
void CheckListModel::setChecked(const std::vector<int>& rows, bool checked)
{
    int first = count();
    int last = -1;
    for (const int row : rows) {
        CheckListItem& target = m_items.at(static_cast<size_t>(row));
        if (target.header || target.checked == checked)
            continue;
        target.checked = checked;
        first = std::min(first, row);
        last = std::max(last, row);
    }
    if (last >= 0)
        emit dataChanged(index(first), index(last), {Qt::CheckStateRole});
}

// No signal is needed, as data() shows the mark under no role.
void CheckListModel::setMark(int index, int mark)
{
    m_items.at(static_cast<size_t>(index)).mark = mark;
}

CheckListModel::Holder* CheckListModel::holderOf(const CheckListModel* list)
{
    const auto holder = std::find_if(m_holders.begin(), m_holders.end(),
                                     [list](const Holder& entry) { return entry.list == list; });
    return holder == m_holders.end() ? nullptr : &*holder;
}

void CheckListModel::markVehiclesHeldBy(const CheckListModel& list, const QString& listName)
{
    m_holders.push_back({&list, listName, {}});
    const CheckListModel* source = &list;
    // Counts rows in or out of the list's tally; the rows are still there on their way out.
    const auto count = [this, source](int first, int last, int step) {
        // The entry is looked up on each call, since adding or erasing a holder can move the
        // entries and leave a kept pointer dangling.
        if (Holder* holder = holderOf(source)) {
            std::vector<int32_t> touched;
            countHeld(*holder, first, last, step, touched);
            updateHeldBy(touched);
        }
    };
    connect(&list, &QAbstractItemModel::rowsInserted, this,
            [count](const QModelIndex&, int first, int last) { count(first, last, 1); });
    connect(&list, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [count](const QModelIndex&, int first, int last) { count(first, last, -1); });
    // A reset names no rows, so the whole list is counted out while its old rows stand and counted
    // in again from the new ones.
    connect(&list, &QAbstractItemModel::modelAboutToBeReset, this,
            [count, source] { count(0, source->count() - 1, -1); });
    connect(&list, &QAbstractItemModel::modelReset, this,
            [count, source] { count(0, source->count() - 1, 1); });
    // By now the list is only a QObject, its rows gone, so the pointer serves for comparison alone
    // and the devices to settle come from the tally.
    connect(&list, &QObject::destroyed, this, [this, source] {
        const auto holder = std::find_if(m_holders.begin(), m_holders.end(),
                                         [source](const Holder& h) { return h.list == source; });
        if (holder == m_holders.end())
            return;
        // Copied before erase() frees the tally, and settled after it, so that the next holder of
        // each device can take over.
        const std::vector<int32_t> touched(holder->devices.keyBegin(), holder->devices.keyEnd());
        m_holders.erase(holder);
        updateHeldBy(touched);
    });
    count(0, list.count() - 1, 1);
}

void CheckListModel::countHeld(Holder& holder, int first, int last, int step,
                               std::vector<int32_t>& touched)
{
    for (int i = std::max(first, 0); i <= last && i < holder.list->count(); ++i) {
        const CheckListItem& entry = holder.list->item(i);
        if (entry.header || !entry.car)
            continue;
        const int32_t device = entry.car->Device;
        int& held = holder.devices[device];
        // A device new to the tally starts at 0. Two rows of one device make 2, so taking one out
        // leaves 1 and the device still held.
        held += step;
        // Entries at zero must go, as updateHeldBy() takes the mere presence of a device to mean
        // held.
        if (held <= 0)
            holder.devices.remove(device);
        touched.push_back(device);
    }
}

// The rows of a device come in ascending order, which lets updateHeldBy() take front() and back()
// as lowest and highest. The reference holds only until the next change of rows.
const std::vector<int>& CheckListModel::rowsOfDevice(int32_t device)
{
    if (!m_rowsByDeviceValid) {
        m_rowsByDevice.clear();
        for (int i = 0; i < count(); ++i)
            if (!m_items[std::size_t(i)].header && m_items[std::size_t(i)].car)
                m_rowsByDevice[m_items[std::size_t(i)].car->Device].push_back(i);
        m_rowsByDeviceValid = true;
    }
    static const std::vector<int> none;
    const auto rows = m_rowsByDevice.constFind(device);
    return rows == m_rowsByDevice.cend() ? none : *rows;
}

void CheckListModel::updateHeldBy(const std::vector<int32_t>& touched)
{
    int first = count();
    int last = -1;
    for (const int32_t device : touched) {
        QString holderName;
        for (const Holder& holder : m_holders)
            if (holder.devices.contains(device)) {
                holderName = holder.name;
                break;
            }
        const auto current = m_heldBy.find(device);
        const QString was = current == m_heldBy.end() ? QString() : *current;
        if (was == holderName)
            continue;
        // An empty new name differs from the old one here, so the old one was not empty and
        // current points at a real entry.
        if (holderName.isEmpty())
            m_heldBy.erase(current);
        else
            m_heldBy.insert(device, holderName);
        const std::vector<int>& rows = rowsOfDevice(device);
        if (!rows.empty()) {
            first = std::min(first, rows.front());
            last = std::max(last, rows.back());
        }
    }
    if (last >= 0)
        emit dataChanged(index(first), index(last), {HeldByRole, Qt::ToolTipRole});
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
        // An empty variant, unlike Qt::Unchecked, keeps views from drawing a check box on a
        // header.
        if (entry.header)
            return {};
        return entry.checked ? Qt::Checked : Qt::Unchecked;
    case HeaderRole:
        return entry.header;
    case HeldByRole:
    case Qt::ToolTipRole: {
        // Headers have no car and so no holder. HeldByRole gives the bare name, the tooltip a
        // sentence around it.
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
    // Qt::PartiallyChecked counts as unchecked, since only Qt::Checked ticks the row.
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
