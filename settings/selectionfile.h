#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// The devices a selection file names: the vehicles of the checkpoint list
// (KT) and of the visitor list (Vis), in list order.
struct SelectionDevices
{
    std::vector<int32_t> checkpoints;
    std::vector<int32_t> visitors;

    bool operator==(const SelectionDevices&) const = default;
};

// Writes the checkpoint devices (as KT/cblKT) and the visitor devices (as Vis/cblVis), in
// the order given. A missing file starts from the selection skeleton; one that cannot be
// parsed is kept as "<path>.bak" first. Returns false when nothing was written; failure then
// receives the message naming the file and the reason, unless nothing was to be written (the
// directory is missing, the file has no container). A failed write leaves the old file as it
// was.
bool writeSelectionDevices(const QString& path, const SelectionDevices& devices,
                           QString* failure = nullptr);

// The devices a selection file names, in file order, entries without a usable Num
// passed over; nullopt when the file is missing or cannot be parsed.
// hasContainer, when given, tells whether the file holds the selection's container at all.
std::optional<SelectionDevices> readSelectionDevices(const QString& path,
                                                     bool* hasContainer = nullptr);
