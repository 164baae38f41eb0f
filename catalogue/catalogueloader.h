#pragma once

#include "automation.h"
#include "carsparams.h"

#include <QString>
#include <memory>
#include <unordered_set>
#include <vector>

// The text a vehicle shows in the lists: the device number as "00000" when the
// model is empty, else the model, followed by " - number" when there is a number.
QString vehicleDisplayText(int32_t device, const QString& model, const QString& number);
inline QString vehicleDisplayText(const TCarsParams& car)
{
    return vehicleDisplayText(car.Device, car.Model, car.Number);
}

// One group of the dispatcher's catalogue and its vehicles, in the dispatcher's order.
struct CatalogueGroup
{
    QString name;
    std::vector<const TCarsParams*> vehicles;
};

// Appends every group and its vehicles to `groups`, in the dispatcher's order. Records go to
// `records`, which owns them for the rest of the program. A failing dispatcher call
// propagates; the groups and vehicles appended so far stay.
void LoadCatalogue(IKalvatrekAutomation& automation, std::vector<CatalogueGroup>& groups,
                   std::vector<std::unique_ptr<TCarsParams>>& records);

// The vehicles of `devices` in the order a selection list takes them in: the catalogue's
// first vehicle of each device, grouped by group name in the order the groups first come in
// the catalogue, in catalogue order within a group. A device in `taken` is passed over, and
// each one picked joins it. The devices the catalogue does not hold go to `unknown`, in the
// order given.
std::vector<const TCarsParams*> pickDevices(const std::vector<CatalogueGroup>& catalogue,
                                            const std::vector<int32_t>& devices,
                                            std::unordered_set<int32_t>& taken,
                                            std::vector<int32_t>& unknown);
