/*
 * Copies vehicles from the catalogue into a selection list and removes them from one, with check
 * marks as the working state. Ticks set by hand, by a group click or by AddDevices() are what
 * addCheckedCars() takes to the target; ResetCarsList() then clears them. The lists are flat, so a
 * group is its header and the rows down to the next header, and removing vehicles must be followed
 * by RemoveEmptyGroups().
 */
#include "selectionlists.h"

#include <QHash>
#include <unordered_map>
#include <unordered_set>

void SelectionLists::message(const QString& text) const
{
    if (m_showMessage)
        m_showMessage(text);
}

int SelectionLists::CountCheckedCars(const CheckListModel& list)
{
    int checked = 0;
    for (int i = 0; i < list.count(); ++i) {
        const CheckListItem& entry = list.item(i);
        if (!entry.header && entry.checked)
            ++checked;
    }
    return checked;
}

int SelectionLists::findDevice(const CheckListModel& list, int32_t device)
{
    for (int i = 0; i < list.count(); ++i) {
        const CheckListItem& entry = list.item(i);
        if (!entry.header && entry.car && entry.car->Device == device)
            return i;
    }
    return -1;
}

bool SelectionLists::holdsDevice(const CheckListModel& list, int32_t device)
{
    return findDevice(list, device) >= 0;
}

// Ticks the catalogue row of each device and then adds as for ticks set by hand, hidden rows
// included. A device some list already holds is passed over there yet not returned, since only
// devices missing from the catalogue count as unknown.
std::vector<int32_t> SelectionLists::AddDevices(CheckListModel& target,
                                                const std::vector<int32_t>& devices)
{
    // One pass over the catalogue and one over the devices, however many there are.
    std::unordered_map<int32_t, int> firstRow;
    firstRow.reserve(std::size_t(m_catalogue.count()));
    for (int i = 0; i < m_catalogue.count(); ++i) {
        const CheckListItem& entry = m_catalogue.item(i);
        // try_emplace() keeps the first entry: a device on rows 3 and 40 stays at 3.
        if (!entry.header && entry.car)
            firstRow.try_emplace(entry.car->Device, i);
    }
    std::vector<int32_t> unknown;
    std::vector<int> rows;
    for (const int32_t device : devices) {
        const auto row = firstRow.find(device);
        if (row != firstRow.end())
            rows.push_back(row->second);
        else
            unknown.push_back(device);
    }
    m_catalogue.setChecked(rows, true);
    // Without this test, a call with only unknown devices and no ticks would show the message
    // about nothing being selected.
    if (CountCheckedCars(m_catalogue) > 0)
        addCheckedCars(target, false);
    return unknown;
}

bool SelectionLists::IsCarFree(int catalogueIndex) const
{
    // Headers carry no vehicle and so are never free.
    const TCarsParams* car = m_catalogue.item(catalogueIndex).car;
    if (!car)
        return false;
    return !holdsDevice(m_checkpoints, car->Device) && !holdsDevice(m_visitors, car->Device);
}

bool SelectionLists::IsGroupAbsent(const QString& groupName, const CheckListModel& list)
{
    for (int i = 0; i < list.count(); ++i) {
        const CheckListItem& entry = list.item(i);
        if (entry.header && entry.text == groupName)
            return false;
    }
    return true;
}

// Gives the row of the next header: with headers on rows 0 and 4, the first group ends at 4. The
// result is 0 both for the last group and for a missing one; no found end can be 0, as it lies
// below the group's own header.
int SelectionLists::FindGroupEnd(const QString& groupName, const CheckListModel& list)
{
    bool inGroup = false;
    for (int i = 0; i < list.count(); ++i) {
        const CheckListItem& entry = list.item(i);
        if (!entry.header)
            continue;
        if (inGroup)
            return i;
        inGroup = entry.text == groupName;
    }
    return 0;
}

void SelectionLists::AddCheckedCars(CheckListModel& target)
{
    addCheckedCars(target, true);
}

void SelectionLists::addCheckedCars(CheckListModel& target, bool shownOnly)
{
    const auto taking = [&](int row) {
        const CheckListItem& entry = m_catalogue.item(row);
        return !entry.header && entry.checked && (!shownOnly || shownInCatalogue(row));
    };
    bool anyChecked = false;
    for (int i = 0; i < m_catalogue.count() && !anyChecked; ++i)
        anyChecked = taking(i);
    if (!anyChecked) {
        message(QStringLiteral("Не выбрано ни одного ТС для добавления"));
        return;
    }
    // The same lists as adding the vehicles one by one, each at the end of its group (a new
    // group at the end of the list), but built in one pass: a whole catalogue costs no more
    // than its length.
    std::unordered_set<int32_t> taken;
    // Both lists count, whichever is the target, so a device held by one is not added to the
    // other.
    for (const CheckListModel* list : {&m_checkpoints, &m_visitors})
        for (int i = 0; i < list->count(); ++i)
            if (!list->item(i).header && list->item(i).car)
                taken.insert(list->item(i).car->Device);

    // The target's groups, by header text, with the row their group ends before.
    struct Group
    {
        int end = 0;
        std::vector<CheckListItem> added;
    };
    std::vector<Group> existing;
    QHash<QString, std::size_t> existingByName;
    for (int i = 0; i < target.count(); ++i) {
        if (!target.item(i).header)
            continue;
        // Headers on rows 0 and 4 of 7 give the ends 4 and 7, the last group keeping
        // target.count().
        if (!existing.empty())
            existing.back().end = i;
        // For a repeated header text insert() replaces the index, so vehicles join the last group
        // of that name.
        existingByName.insert(target.item(i).text, existing.size());
        existing.push_back({target.count(), {}});
    }
    // Groups the target lacks, in the order their first vehicle comes in the catalogue.
    QHash<QString, std::vector<CheckListItem>> newGroups;
    std::vector<QString> newGroupOrder;

    QString groupName;
    for (int i = 0; i < m_catalogue.count(); ++i) {
        const CheckListItem& entry = m_catalogue.item(i);
        if (entry.header) {
            groupName = entry.text;
            continue;
        }
        // The insert into taken must come last: earlier, an unticked row would use up the device
        // and a ticked one further down would be dropped.
        if (!taking(i) || !entry.car || !taken.insert(entry.car->Device).second)
            continue;
        const CheckListItem added = CheckListModel::vehicleItem(entry.text, entry.car, true);
        if (const auto group = existingByName.constFind(groupName);
            group != existingByName.cend()) {
            existing[*group].added.push_back(added);
            continue;
        }
        auto group = newGroups.find(groupName);
        if (group == newGroups.end()) {
            group = newGroups.insert(groupName, {});
            newGroupOrder.push_back(groupName);
        }
        group->push_back(added);
    }

    // From the last group back, so that the rows of the groups before stay where they are.
    for (auto group = existing.rbegin(); group != existing.rend(); ++group)
        target.insertItems(group->end, group->added);
    std::vector<CheckListItem> appended;
    for (const QString& name : newGroupOrder) {
        // The vehicles arrive ticked, so the first click on the new header is to untick them.
        appended.push_back(CheckListModel::headerItem(name, kUncheckGroupMark));
        const std::vector<CheckListItem>& vehicles = newGroups[name];
        appended.insert(appended.end(), vehicles.begin(), vehicles.end());
    }
    target.insertItems(target.count(), appended);
    // After an add of shown rows alone, ticks on hidden rows stay; an add by AddDevices() clears
    // them all.
    ResetCarsList(!shownOnly);
}

void SelectionLists::RemoveCheckedCars(CheckListModel& list)
{
    if (CountCheckedCars(list) == 0) {
        message(QStringLiteral("Не выбрано ни одного ТС для удаления"));
        return;
    }
    std::vector<bool> doomed(std::size_t(list.count()));
    for (int i = 0; i < list.count(); ++i) {
        const CheckListItem& entry = list.item(i);
        doomed[std::size_t(i)] = !entry.header && entry.checked;
    }
    list.removeRows(doomed);
    // Needs the list as it is after the removal, since a group is empty only once its vehicles are
    // gone.
    RemoveEmptyGroups(list);
}

void SelectionLists::cblClick(CheckListModel& list, int selectedIndex)
{
    if (selectedIndex < 0 || selectedIndex >= list.count() || !list.item(selectedIndex).header)
        return;
    const bool check = list.item(selectedIndex).mark == kCheckGroupMark;
    const bool catalogue = &list == &m_catalogue;
    std::vector<int> rows;
    // In the catalogue, hidden vehicles of the group keep their state; in the other lists the
    // whole group changes.
    for (int i = selectedIndex + 1; i < list.count() && !list.item(i).header; ++i)
        if (!catalogue || shownInCatalogue(i))
            rows.push_back(i);
    list.setChecked(rows, check);
    list.setMark(selectedIndex, check ? kUncheckGroupMark : kCheckGroupMark);
}

// Header marks are set back on hidden rows too, even where ticks stay, so the next click on any
// group checks it.
void SelectionLists::ResetCarsList(bool allRows)
{
    std::vector<int> rows;
    for (int i = 0; i < m_catalogue.count(); ++i) {
        if (m_catalogue.item(i).header)
            m_catalogue.setMark(i, kCheckGroupMark);
        else if (allRows || shownInCatalogue(i))
            rows.push_back(i);
    }
    m_catalogue.setChecked(rows, false);
}

void SelectionLists::RemoveEmptyGroups(CheckListModel& list)
{
    // Walking backwards, followedByHeader tells whether the item after the
    // current one is a header or the end of the list.
    std::vector<bool> doomed(std::size_t(list.count()));
    bool followedByHeader = true;
    // For the rows header, vehicle, header, header the walk dooms rows 3 and 2 and keeps row 0,
    // whose next row is a vehicle.
    for (int i = list.count() - 1; i >= 0; --i) {
        if (list.item(i).header) {
            doomed[std::size_t(i)] = followedByHeader;
            followedByHeader = true;
        } else {
            followedByHeader = false;
        }
    }
    list.removeRows(doomed);
}
