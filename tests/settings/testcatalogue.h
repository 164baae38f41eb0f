#pragma once

#include "selectionlists.h"

#include <QStringList>
#include <deque>

// Catalogue: [North] 101 102 (105 unused) [South] 201 101 205 [North] 103 -5 7 3 12
// Device 101 stands in two groups; "North" twice.
struct Catalogue
{
    std::deque<TCarsParams> records;
    CheckListModel catalogue;
    CheckListModel kt;
    CheckListModel vis;
    SelectionLists lists{catalogue, kt, vis,
                         [this](const QString& text) { messages.append(text); }};
    QStringList messages;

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
            records.emplace_back(device, QString(), QString(), QString(), QString(), QString(),
                                 QString(), QString(), name, QString(), QString(), QString());
            catalogue.append(
                CheckListModel::vehicleItem(QString::number(device), &records.back(), false));
        }
    }

    void check(std::initializer_list<int> devices)
    {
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
