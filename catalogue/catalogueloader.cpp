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

using CallPlan = IKalvatrekAutomation::CallPlan;

// The calls that read a group's header, then those that read its vehicles, in the order the
// loop below makes them.
CallPlan groupHeaderCalls(int group)
{
    return CallPlan().selectGroup(group).groupName().groupVehicleCount();
}

CallPlan vehicleCalls(int cars)
{
    CallPlan plan;
    for (int car = 1; car <= cars; ++car)
        plan.vehicleRecord(car);
    return plan;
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
        CallPlan plan = vehicleCalls(cars);
        if (group < groupCount)
            plan.then(groupHeaderCalls(group + 1));
        automation.planCalls(plan);
        for (int car = 1; car <= cars; ++car) {
            IKalvatrekAutomation::VehicleRecord v = automation.readVehicleRecord(car);
            records.push_back(std::make_unique<TCarsParams>(
                v.device, std::move(v.model), std::move(v.number), std::move(v.route),
                std::move(v.drivers), std::move(v.alias), std::move(v.telNum),
                std::move(v.checkPointsFile), std::move(v.groupName), std::move(v.groupAddress),
                std::move(v.groupContacts), std::move(v.groupFileName)));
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
