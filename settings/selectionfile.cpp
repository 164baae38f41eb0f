#include "selectionfile.h"

#include "selectionlists.h"
#include "xmlsettingsfile.h"

namespace {

const QString kNumName = QStringLiteral("Num");
const QString kCheckpointList = QStringLiteral("KT");
const QString kVisitorList = QStringLiteral("Vis");

std::vector<int32_t> vehicleDevices(const CheckListModel& list)
{
    std::vector<int32_t> devices;
    for (int i = 0; i < list.count(); ++i) {
        const CheckListItem& entry = list.item(i);
        if (!entry.header && entry.car)
            devices.push_back(entry.car->Device);
    }
    return devices;
}

void appendDevices(QDomElement& container, const QString& listName, const QString& entryName,
                   const std::vector<int32_t>& devices)
{
    QDomElement listElement = xmlsettings::appendElement(container, listName);
    for (const int32_t device : devices) {
        QDomElement entry = xmlsettings::appendElement(listElement, entryName);
        entry.setAttribute(kNumName, QString::number(device));
    }
}

// The usable Num values of a list's entries, in file order.
std::vector<int32_t> listedDevices(const xmlsettings::ContainerRead& read, const QString& listName)
{
    std::vector<int32_t> devices;
    const auto list = read.children.find(listName);
    if (list == read.children.end())
        return devices;
    devices.reserve(list->second.entries.size());
    for (const std::optional<QString>& num : list->second.entries) {
        if (!num)
            continue;
        if (const auto device = xmlsettings::parseInteger(*num))
            devices.push_back(*device);
    }
    return devices;
}

xmlsettings::ContainerRead readLists(const QString& path)
{
    return xmlsettings::readContainer(path, {kCheckpointList, kVisitorList}, kNumName);
}

} // namespace

SelectionDevices selectionDevices(const CheckListModel& checkpoints, const CheckListModel& visitors)
{
    return {vehicleDevices(checkpoints), vehicleDevices(visitors)};
}

bool SaveSelection(const QString& path, const CheckListModel& checkpoints,
                   const CheckListModel& visitors, QString* failure)
{
    const SelectionDevices devices = selectionDevices(checkpoints, visitors);
    return xmlsettings::rewriteContainer(
        path, xmlsettings::selectionSkeleton(),
        [&](QDomElement& container) {
            appendDevices(container, kCheckpointList, QStringLiteral("cblKT"), devices.checkpoints);
            appendDevices(container, kVisitorList, QStringLiteral("cblVis"), devices.visitors);
        },
        failure);
}

void LoadSelection(const QString& path, SelectionLists& lists)
{
    const xmlsettings::ContainerRead read = readLists(path);
    if (read.state != xmlsettings::FileState::Parsed)
        return;
    lists.checkpoints().clear();
    lists.visitors().clear();
    if (!read.hasContainer)
        return;

    // A device the catalogue does not hold is passed over.
    lists.AddDevices(lists.checkpoints(), listedDevices(read, kCheckpointList));
    lists.AddDevices(lists.visitors(), listedDevices(read, kVisitorList));
}

std::optional<SelectionDevices> readSelectionDevices(const QString& path)
{
    const xmlsettings::ContainerRead read = readLists(path);
    if (read.state != xmlsettings::FileState::Parsed)
        return std::nullopt;
    return SelectionDevices{listedDevices(read, kCheckpointList),
                            listedDevices(read, kVisitorList)};
}
