/*
 * Stores two device lists in an XML container and reads them back. Each list is one element with
 * an entry per device, whose number stands in the Num attribute. Writing fills the container
 * through a callback given to rewriteContainer; reading collects the raw Num texts first and
 * converts them to integers afterwards.
 */
#include "selectionfile.h"

#include "xmlsettingsfile.h"

namespace {

const QString kNumName = QStringLiteral("Num");
const QString kCheckpointList = QStringLiteral("KT");
const QString kVisitorList = QStringLiteral("Vis");

// The list element is appended even when there are no devices, so an empty list is still written
// as an element.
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
    // A list absent from the file reads the same as an empty one.
    if (list == read.children.end())
        return devices;
    devices.reserve(list->second.entries.size());
    for (const std::optional<QString>& num : list->second.entries) {
        if (!num)
            continue;
        // A Num that does not parse drops its own entry only; the rest keep their order, and
        // duplicates are kept.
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

bool writeSelectionDevices(const QString& path, const SelectionDevices& devices, QString* failure)
{
    return xmlsettings::rewriteContainer(
        path, xmlsettings::selectionSkeleton(),
        [&](QDomElement& container) {
            appendDevices(container, kCheckpointList, QStringLiteral("cblKT"), devices.checkpoints);
            appendDevices(container, kVisitorList, QStringLiteral("cblVis"), devices.visitors);
        },
        failure);
}

std::optional<SelectionDevices> readSelectionDevices(const QString& path, bool* hasContainer)
{
    const xmlsettings::ContainerRead read = readLists(path);
    if (read.state != xmlsettings::FileState::Parsed)
        return std::nullopt;
    // Set only after a successful parse: when nullopt is returned, the caller's variable keeps its
    // earlier value.
    if (hasContainer)
        *hasContainer = read.hasContainer;
    return SelectionDevices{listedDevices(read, kCheckpointList),
                            listedDevices(read, kVisitorList)};
}
