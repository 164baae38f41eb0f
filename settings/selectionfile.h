#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

class CheckListModel;
class SelectionLists;

// The devices a selection file names: the vehicles of the checkpoint list
// (KT) and of the visitor list (Vis), in list order.
struct SelectionDevices
{
    std::vector<int32_t> checkpoints;
    std::vector<int32_t> visitors;

    bool operator==(const SelectionDevices&) const = default;
};

// The Device of every vehicle item of both lists, in list order, checked or
// not; group headers have none.
SelectionDevices selectionDevices(const CheckListModel& checkpoints,
                                  const CheckListModel& visitors);

// Writes the Device of every vehicle item of checkpoints (as KT/cblKT) and of
// visitors (as Vis/cblVis), in list order, checked or not; headers are not
// written. A missing file starts from the selection skeleton; one that cannot
// be parsed is kept as "<path>.bak" first. Returns false when nothing was
// written; failure then receives the message naming the file and the reason, unless nothing
// was to be written (the directory is missing, the file has no container). A failed write
// leaves the old file as it was.
bool SaveSelection(const QString& path, const CheckListModel& checkpoints,
                   const CheckListModel& visitors, QString* failure = nullptr);

// Replaces both selection lists by the vehicles the file names, looked up by
// Device in the catalogue and moved over with AddCheckedCars. A missing or
// unparseable file changes nothing. An entry without a usable Num is passed
// over. Vehicles already checked in the catalogue join the checkpoints.
void LoadSelection(const QString& path, SelectionLists& lists);

// The devices a selection file names, in file order, entries without a usable Num
// passed over; nullopt when the file is missing or cannot be parsed.
std::optional<SelectionDevices> readSelectionDevices(const QString& path);
