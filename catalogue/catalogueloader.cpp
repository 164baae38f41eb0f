#include "catalogueloader.h"

#include <QHash>
#include <unordered_map>

QString vehicleDisplayText(int32_t device, const QString& model, const QString& number)
{
    if (model.isEmpty()) {
        const QString digits = QString::number(std::abs(static_cast<qint64>(device)))
                                   .rightJustified(5, QLatin1Char('0'));
        return device < 0 ? QLatin1Char('-') + digits : digits;
    }
    if (number.isEmpty())
        return model;
    return model + QStringLiteral(" - ") + number;
}

namespace {

// The calls that read a group's header, then those that read its vehicles, in the order the
// loop below makes them.
std::vector<IKalvatrekAutomation::PlannedCall> groupHeaderCalls(int group)
{
    return {{"GroupIndex", {group}}, {"GroupName", {}}, {"GroupCarsNum", {}}};
}

std::vector<IKalvatrekAutomation::PlannedCall> vehicleCalls(int cars)
{
    std::vector<IKalvatrekAutomation::PlannedCall> calls;
    for (int car = 1; car <= cars; ++car) {
        calls.push_back({"CarIndex", {car}});
        for (const char* read : {"CarDevice", "CarModel", "CarNumber", "CarRoute", "CarDrivers",
                                 "CarAlias", "CarTelNum", "CarCheckPointsFile", "GroupName",
                                 "GroupAddress", "GroupContacts", "GroupFileName"})
            calls.push_back({read, {}});
    }
    return calls;
}

} // namespace

void LoadCatalogue(IKalvatrekAutomation& automation, std::vector<CatalogueGroup>& groups,
                   std::vector<std::unique_ptr<TCarsParams>>& records)
{
    const int groupCount = automation.GroupsNum();
    // Some dozen calls for each vehicle: sent a group at a time, not one round trip each.
    if (groupCount > 0)
        automation.planCalls(groupHeaderCalls(1));
    for (int group = 1; group <= groupCount; ++group) {
        automation.setGroupIndex(group);
        groups.push_back({automation.GroupName(), {}});
        const int cars = automation.GroupCarsNum();
        std::vector<IKalvatrekAutomation::PlannedCall> plan = vehicleCalls(cars);
        if (group < groupCount) {
            const auto next = groupHeaderCalls(group + 1);
            plan.insert(plan.end(), next.begin(), next.end());
        }
        automation.planCalls(plan);
        for (int car = 1; car <= cars; ++car) {
            automation.setCarIndex(car);
            const int32_t device = automation.CarDevice();
            QString model = automation.CarModel();
            QString number = automation.CarNumber();
            QString route = automation.CarRoute();
            QString drivers = automation.CarDrivers();
            QString alias = automation.CarAlias();
            QString telNum = automation.CarTelNum();
            QString checkPointsFile = automation.CarCheckPointsFile();
            QString groupName = automation.GroupName();
            QString groupAddress = automation.GroupAddress();
            QString groupContacts = automation.GroupContacts();
            QString groupFileName = automation.GroupFileName();
            records.push_back(std::make_unique<TCarsParams>(
                device, std::move(model), std::move(number), std::move(route), std::move(drivers),
                std::move(alias), std::move(telNum), std::move(checkPointsFile),
                std::move(groupName), std::move(groupAddress), std::move(groupContacts),
                std::move(groupFileName)));
            groups.back().vehicles.push_back(records.back().get());
        }
    }
}

std::vector<const TCarsParams*> pickDevices(const std::vector<CatalogueGroup>& catalogue,
                                            const std::vector<int32_t>& devices,
                                            std::unordered_set<int32_t>& taken,
                                            std::vector<int32_t>& unknown)
{
    std::unordered_map<int32_t, const TCarsParams*> first;
    for (const CatalogueGroup& group : catalogue)
        for (const TCarsParams* car : group.vehicles)
            first.try_emplace(car->Device, car);
    std::unordered_set<const TCarsParams*> wanted;
    for (const int32_t device : devices) {
        if (const auto car = first.find(device); car != first.end())
            wanted.insert(car->second);
        else
            unknown.push_back(device);
    }

    // Groups are told apart by name alone, as in the selection lists.
    std::vector<std::vector<const TCarsParams*>> byGroup;
    QHash<QString, std::size_t> groupOfName;
    for (const CatalogueGroup& group : catalogue) {
        for (const TCarsParams* car : group.vehicles) {
            if (!wanted.contains(car) || !taken.insert(car->Device).second)
                continue;
            const auto slot = groupOfName.constFind(group.name);
            if (slot != groupOfName.cend()) {
                byGroup[*slot].push_back(car);
                continue;
            }
            groupOfName.insert(group.name, byGroup.size());
            byGroup.push_back({car});
        }
    }
    std::vector<const TCarsParams*> picked;
    for (const auto& cars : byGroup)
        picked.insert(picked.end(), cars.begin(), cars.end());
    return picked;
}
