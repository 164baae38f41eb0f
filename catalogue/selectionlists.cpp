#include "selectionlists.h"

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

std::vector<int32_t> SelectionLists::AddDevices(CheckListModel& target,
                                                const std::vector<int32_t>& devices)
{
    std::vector<int32_t> unknown;
    for (const int32_t device : devices) {
        const int index = findDevice(m_catalogue, device);
        if (index >= 0)
            m_catalogue.setChecked(index, true);
        else
            unknown.push_back(device);
    }
    if (CountCheckedCars(m_catalogue) > 0)
        AddCheckedCars(target);
    return unknown;
}

bool SelectionLists::IsCarFree(int catalogueIndex) const
{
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
    if (CountCheckedCars(m_catalogue) == 0) {
        message(QStringLiteral("Не выбрано ни одного ТС для добавления"));
        return;
    }
    QString groupName;
    for (int i = 0; i < m_catalogue.count(); ++i) {
        const CheckListItem& entry = m_catalogue.item(i);
        if (entry.header) {
            groupName = entry.text;
            continue;
        }
        if (!entry.checked || !IsCarFree(i))
            continue;
        if (IsGroupAbsent(groupName, target))
            target.append(CheckListModel::headerItem(groupName, kUncheckGroupMark));
        const int pos = FindGroupEnd(groupName, target);
        const CheckListItem added = CheckListModel::vehicleItem(entry.text, entry.car, true);
        if (pos != 0)
            target.insert(pos, added);
        else
            target.append(added);
    }
    ResetCarsList();
}

void SelectionLists::RemoveCheckedCars(CheckListModel& list)
{
    if (CountCheckedCars(list) == 0) {
        message(QStringLiteral("Не выбрано ни одного ТС для удаления"));
        return;
    }
    for (int i = list.count() - 1; i >= 0; --i) {
        const CheckListItem& entry = list.item(i);
        if (!entry.header && entry.checked)
            list.remove(i);
    }
    RemoveEmptyGroups(list);
}

void SelectionLists::cblClick(CheckListModel& list, int selectedIndex)
{
    if (selectedIndex < 0 || selectedIndex >= list.count() || !list.item(selectedIndex).header)
        return;
    const bool check = list.item(selectedIndex).mark == kCheckGroupMark;
    for (int i = selectedIndex + 1; i < list.count() && !list.item(i).header; ++i)
        list.setChecked(i, check);
    list.setMark(selectedIndex, check ? kUncheckGroupMark : kCheckGroupMark);
}

void SelectionLists::ResetCarsList()
{
    for (int i = 0; i < m_catalogue.count(); ++i) {
        if (m_catalogue.item(i).header)
            m_catalogue.setMark(i, kCheckGroupMark);
        else
            m_catalogue.setChecked(i, false);
    }
}

void SelectionLists::RemoveEmptyGroups(CheckListModel& list)
{
    // Walking backwards, followedByHeader tells whether the item after the
    // current one is a header or the end of the list.
    bool followedByHeader = true;
    for (int i = list.count() - 1; i >= 0; --i) {
        if (list.item(i).header) {
            if (followedByHeader)
                list.remove(i);
            followedByHeader = true;
        } else {
            followedByHeader = false;
        }
    }
}
