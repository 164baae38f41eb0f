/*
 * Turns the dispatcher's catalogue into one flat run of rows, each group's header followed by its
 * vehicles, and adds it to the list as a single block once reading has ended.
 */
#include "cataloguelist.h"

#include "selectionlists.h"

namespace {

void appendGroups(CheckListModel& catalogue, const std::vector<CatalogueGroup>& groups)
{
    std::vector<CheckListItem> items;
    for (const CatalogueGroup& group : groups) {
        items.push_back(CheckListModel::headerItem(group.name, SelectionLists::kCheckGroupMark));
        for (const TCarsParams* car : group.vehicles)
            items.push_back(CheckListModel::vehicleItem(vehicleDisplayText(*car), car, false));
    }
    catalogue.insertItems(catalogue.count(), items);
}

} // namespace

void LoadCarsList(IKalvatrekAutomation& automation, CheckListModel& catalogue,
                  std::vector<std::unique_ptr<TCarsParams>>& records)
{
    catalogue.clear();
    std::vector<CatalogueGroup> groups;
    try {
        LoadCatalogue(automation, groups, records);
    } catch (...) {
        // Groups read before the failure still become rows; the last may lack some vehicles.
        appendGroups(catalogue, groups);
        throw;
    }
    appendGroups(catalogue, groups);
}
