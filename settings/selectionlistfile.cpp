/*
 * Carries devices between the two on-screen lists and a selection file. Saving collects the device
 * numbers from the list rows; loading clears both lists and adds the devices read from the file.
 */
#include "selectionlistfile.h"

#include "selectionlists.h"

namespace {

std::vector<int32_t> vehicleDevices(const CheckListModel& list)
{
    std::vector<int32_t> devices;
    for (int i = 0; i < list.count(); ++i) {
        const CheckListItem& entry = list.item(i);
        // Header rows and rows without a car have no device to save.
        if (!entry.header && entry.car)
            devices.push_back(entry.car->Device);
    }
    return devices;
}

} // namespace

SelectionDevices selectionDevices(const CheckListModel& checkpoints, const CheckListModel& visitors)
{
    return {vehicleDevices(checkpoints), vehicleDevices(visitors)};
}

bool SaveSelection(const QString& path, const CheckListModel& checkpoints,
                   const CheckListModel& visitors, QString* failure)
{
    return writeSelectionDevices(path, selectionDevices(checkpoints, visitors), failure);
}

void LoadSelection(const QString& path, SelectionLists& lists)
{
    bool hasContainer = false;
    const std::optional<SelectionDevices> devices = readSelectionDevices(path, &hasContainer);
    // This return comes before the clearing, so a missing or unparsable file leaves the current
    // lists untouched.
    if (!devices)
        return;
    lists.checkpoints().clear();
    lists.visitors().clear();
    // A file that parses but has no container leaves both lists empty.
    if (!hasContainer)
        return;

    // A device the catalogue does not hold is passed over.
    lists.AddDevices(lists.checkpoints(), devices->checkpoints);
    lists.AddDevices(lists.visitors(), devices->visitors);
}
