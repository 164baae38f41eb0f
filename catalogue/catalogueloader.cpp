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
        std::vector<IKalvatrekAutomation::PlannedCall> plan = vehicleCalls(cars);
        if (group < groups) {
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
            const QString text = vehicleDisplayText(device, model, number);
            records.push_back(std::make_unique<TCarsParams>(
                device, std::move(model), std::move(number), std::move(route), std::move(drivers),
                std::move(alias), std::move(telNum), std::move(checkPointsFile),
                std::move(groupName), std::move(groupAddress), std::move(groupContacts),
                std::move(groupFileName)));
            catalogue.append(CheckListModel::vehicleItem(text, records.back().get(), false));
        }
    }
}
