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

void LoadCarsList(IKalvatrekAutomation& automation, CheckListModel& catalogue,
                  std::vector<std::unique_ptr<TCarsParams>>& records)
{
    catalogue.clear();
    const int groups = automation.GroupsNum();
    for (int group = 1; group <= groups; ++group) {
        automation.setGroupIndex(group);
        catalogue.append(
            CheckListModel::headerItem(automation.GroupName(), SelectionLists::kCheckGroupMark));
        const int cars = automation.GroupCarsNum();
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
