/*
 * Fills the catalogue of ListsFixture with a fixed set of vehicle groups: the constructor appends
 * each group as a header followed by its vehicles, all unticked, and check() then ticks vehicles
 * by device number.
 */
#pragma once

#include "listsfixture.h"

// Catalogue: [North] 101 102 (105 unused) [South] 201 101 205 [North] 103 -5 7 3 12
// Device 101 stands in two groups; "North" twice.
struct Catalogue : ListsFixture
{
    Catalogue()
    {
        group(QStringLiteral("North"), {101, 102});
        group(QStringLiteral("South"), {201, 101, 205});
        group(QStringLiteral("North"), {103, -5, 7, 3, 12});
    }

    void group(const QString& name, std::initializer_list<int> devices)
    {
        catalogue.append(CheckListModel::headerItem(name, SelectionLists::kCheckGroupMark));
        for (const int device : devices) {
            catalogue.append(
                CheckListModel::vehicleItem(QString::number(device), record(device, name), false));
        }
    }

    void check(std::initializer_list<int> devices)
    {
        // Only the first entry of a device is ticked: 101 under the first North, not under South.
        // An unknown device is passed over silently.
        for (const int device : devices) {
            for (int i = 0; i < catalogue.count(); ++i) {
                const CheckListItem& entry = catalogue.item(i);
                if (!entry.header && entry.car->Device == device) {
                    catalogue.setChecked(i, true);
                    break;
                }
            }
        }
    }
};
