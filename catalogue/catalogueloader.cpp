#include "catalogueloader.h"

#include <QHash>
#include <unordered_map>

#include <algorithm>
#include <iterator>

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
using VehicleRecord = IKalvatrekAutomation::VehicleRecord;

// Vehicles asked for in one call where the dispatcher reads a group's records at once: a
// reply of some hundred kilobytes, answered long before any time-out.
constexpr int kRecordsPerCall = 2048;

// The calls that read a group's header, in the order the loop below makes them.
CallPlan groupHeaderCalls(int group)
{
    return CallPlan().selectGroup(group).groupName().groupVehicleCount();
}

// A group's vehicles a call for many at a time, then the group's fields they carry.
CallPlan groupRecordCalls(int cars)
{
    CallPlan plan;
    for (int first = 1; first <= cars; first += kRecordsPerCall)
        plan.vehicleRecords(first, std::min(kRecordsPerCall, cars - first + 1));
    return plan.groupAddress().groupContacts().groupFileName();
}

CallPlan vehicleCalls(int first, int cars)
{
    CallPlan plan;
    for (int car = first; car <= cars; ++car)
        plan.vehicleRecord(car);
    return plan;
}

void appendVehicle(CatalogueGroup& group, std::vector<std::unique_ptr<TCarsParams>>& records,
                   VehicleRecord v)
{
    records.push_back(std::make_unique<TCarsParams>(
        v.device, std::move(v.model), std::move(v.number), std::move(v.route), std::move(v.drivers),
        std::move(v.alias), std::move(v.telNum), std::move(v.checkPointsFile),
        std::move(v.groupName), std::move(v.groupAddress), std::move(v.groupContacts),
        std::move(v.groupFileName)));
    group.vehicles.push_back(records.back().get());
}

} // namespace

void LoadCatalogue(IKalvatrekAutomation& automation, std::vector<CatalogueGroup>& groups,
                   std::vector<std::unique_ptr<TCarsParams>>& records)
{
    const int groupCount = automation.GroupsNum();
    // A group's records come many vehicles to a call where the dispatcher offers that, else
    // some dozen calls for each vehicle; either way sent a group at a time, not one round
    // trip each.
    bool manyAtOnce = true;
    if (groupCount > 0)
        automation.planCalls(groupHeaderCalls(1));
    for (int group = 1; group <= groupCount; ++group) {
        automation.setGroupIndex(group);
        const QString groupName = automation.GroupName();
        groups.push_back({groupName, {}});
        const int cars = automation.GroupCarsNum();
        const CallPlan nextHeader = group < groupCount ? groupHeaderCalls(group + 1) : CallPlan();
        int car = 1;
        bool plannedAhead = false;
        if (manyAtOnce && cars > 0) {
            plannedAhead = true;
            automation.planCalls(groupRecordCalls(cars).then(nextHeader));
            std::vector<VehicleRecord> many;
            while (car <= cars) {
                std::optional<std::vector<VehicleRecord>> some =
                    automation.readVehicleRecords(car, std::min(kRecordsPerCall, cars - car + 1));
                if (!some || some->empty()) {
                    manyAtOnce = false;
                    break;
                }
                car += int(some->size());
                std::move(some->begin(), some->end(), std::back_inserter(many));
            }
            // An older dispatcher answers the first call: it is then read as it always was.
            if (!many.empty()) {
                const QString address = automation.GroupAddress();
                const QString contacts = automation.GroupContacts();
                const QString fileName = automation.GroupFileName();
                for (VehicleRecord& v : many) {
                    v.groupName = groupName;
                    v.groupAddress = address;
                    v.groupContacts = contacts;
                    v.groupFileName = fileName;
                    appendVehicle(groups.back(), records, std::move(v));
                }
            }
        }
        if (car > cars) {
            if (!plannedAhead)
                automation.planCalls(nextHeader);
            continue;
        }
        CallPlan plan = vehicleCalls(car, cars);
        automation.planCalls(plan.then(nextHeader));
        for (; car <= cars; ++car)
            appendVehicle(groups.back(), records, automation.readVehicleRecord(car));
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
