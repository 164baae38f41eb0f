#include "catalogueloader.h"

#include "selectionlists.h"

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

void LoadCarsList(IKalvatrekAutomation& automation, CheckListModel& catalogue,
                  std::vector<std::unique_ptr<TCarsParams>>& records)
{
    catalogue.clear();
    const int groups = automation.GroupsNum();
    // Some dozen calls for each vehicle: sent a group at a time, not one round trip each.
    if (groups > 0)
        automation.planCalls(groupHeaderCalls(1));
    for (int group = 1; group <= groups; ++group) {
        automation.setGroupIndex(group);
        catalogue.append(
            CheckListModel::headerItem(automation.GroupName(), SelectionLists::kCheckGroupMark));
        const int cars = automation.GroupCarsNum();
        CallPlan plan = vehicleCalls(cars);
        if (group < groups)
            plan.then(groupHeaderCalls(group + 1));
        automation.planCalls(plan);
        for (int car = 1; car <= cars; ++car) {
            IKalvatrekAutomation::VehicleRecord v = automation.readVehicleRecord(car);
            const QString text = vehicleDisplayText(v.device, v.model, v.number);
            records.push_back(std::make_unique<TCarsParams>(
                v.device, std::move(v.model), std::move(v.number), std::move(v.route),
                std::move(v.drivers), std::move(v.alias), std::move(v.telNum),
                std::move(v.checkPointsFile), std::move(v.groupName), std::move(v.groupAddress),
                std::move(v.groupContacts), std::move(v.groupFileName)));
            catalogue.append(CheckListModel::vehicleItem(text, records.back().get(), false));
        }
    }
}
