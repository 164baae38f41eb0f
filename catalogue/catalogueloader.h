#pragma once

#include "automation.h"
#include "carsparams.h"
#include "checklistmodel.h"

#include <QString>
#include <memory>
#include <vector>

// The text a vehicle shows in the lists: the device number as "00000" when the
// model is empty, else the model, followed by " - number" when there is a number.
QString vehicleDisplayText(int32_t device, const QString& model, const QString& number);

// Fills the catalogue with every group and its vehicles, in the dispatcher's order.
// Records go to `records`, which owns them for the rest of the program. A failing
// dispatcher call propagates; the items appended so far stay.
void LoadCarsList(IKalvatrekAutomation& automation, CheckListModel& catalogue,
                  std::vector<std::unique_ptr<TCarsParams>>& records);
