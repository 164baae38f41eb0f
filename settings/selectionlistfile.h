#pragma once

#include "selectionfile.h"

class CheckListModel;
class SelectionLists;

// The Device of every vehicle item of both lists, in list order, checked or
// not; group headers have none.
SelectionDevices selectionDevices(const CheckListModel& checkpoints,
                                  const CheckListModel& visitors);

// Writes the Device of every vehicle item of checkpoints and of visitors, in list order,
// checked or not, as writeSelectionDevices does; headers are not written.
bool SaveSelection(const QString& path, const CheckListModel& checkpoints,
                   const CheckListModel& visitors, QString* failure = nullptr);

// Replaces both selection lists by the vehicles the file names, looked up by
// Device in the catalogue and moved over with AddCheckedCars. A missing or
// unparseable file changes nothing. An entry without a usable Num is passed
// over. Vehicles already checked in the catalogue join the checkpoints.
void LoadSelection(const QString& path, SelectionLists& lists);
