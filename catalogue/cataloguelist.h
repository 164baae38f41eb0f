#pragma once

#include "catalogueloader.h"
#include "checklistmodel.h"

// Fills the catalogue list with every group's header and its vehicles, in the dispatcher's
// order. Records go to `records`, which owns them for the rest of the program. A failing
// dispatcher call propagates; the items loaded so far stay.
void LoadCarsList(IKalvatrekAutomation& automation, CheckListModel& catalogue,
                  std::vector<std::unique_ptr<TCarsParams>>& records);
