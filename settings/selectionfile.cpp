#include "selectionfile.h"

#include "selectionlists.h"
#include "xmlsettingsfile.h"

namespace {

const QString kNumName = QStringLiteral("Num");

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

// The usable Num values of the entries under listElement, in document order.
std::vector<int32_t> listedDevices(const QDomElement& listElement)
{
    std::vector<int32_t> devices;
    if (listElement.isNull())
        return devices;
    for (const QDomNode& entry : xmlsettings::significantChildren(listElement)) {
        const QDomElement element = entry.toElement();
        if (element.isNull() || !element.hasAttribute(kNumName))
            continue;
        if (const auto device = xmlsettings::parseInteger(element.attribute(kNumName)))
            devices.push_back(*device);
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
    const SelectionDevices devices = selectionDevices(checkpoints, visitors);
    const auto fill = [&](QDomElement& container) {
        appendDevices(container, QStringLiteral("KT"), QStringLiteral("cblKT"),
                      devices.checkpoints);
        appendDevices(container, QStringLiteral("Vis"), QStringLiteral("cblVis"), devices.visitors);
    };
    return xmlsettings::rewriteContainer(path, xmlsettings::selectionSkeleton(), fill, failure);
}

void LoadSelection(const QString& path, SelectionLists& lists)
{
    const xmlsettings::ReadResult read = xmlsettings::readDocument(path);
    if (read.state != xmlsettings::FileState::Parsed)
        return;
    lists.checkpoints().clear();
    lists.visitors().clear();
    const QDomElement container = xmlsettings::container(read.document);
    if (container.isNull())
        return;

    // A device the catalogue does not hold is passed over.
    const auto restore = [&](const QString& listName, CheckListModel& target) {
        lists.AddDevices(target, listedDevices(xmlsettings::childElement(container, listName)));
    };
    restore(QStringLiteral("KT"), lists.checkpoints());
    restore(QStringLiteral("Vis"), lists.visitors());
}

std::optional<SelectionDevices> readSelectionDevices(const QString& path)
{
    const xmlsettings::ReadResult read = xmlsettings::readDocument(path);
    if (read.state != xmlsettings::FileState::Parsed)
        return std::nullopt;
    const QDomElement container = xmlsettings::container(read.document);
    if (container.isNull())
        return SelectionDevices{};
    return SelectionDevices{
        listedDevices(xmlsettings::childElement(container, QStringLiteral("KT"))),
        listedDevices(xmlsettings::childElement(container, QStringLiteral("Vis")))};
}
