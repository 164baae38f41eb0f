#pragma once

#include "selectionlists.h"

#include <QStringList>
#include <deque>

// A catalogue and both selection lists over records of its own; the messages the lists
// show are collected.
struct ListsFixture
{
    std::deque<TCarsParams> records;
    CheckListModel catalogue;
    CheckListModel kt;
    CheckListModel vis;
    SelectionLists lists{catalogue, kt, vis,
                         [this](const QString& text) { messages.append(text); }};
    QStringList messages;

    // A new record of the device in the group; its other texts are empty.
    const TCarsParams* record(int device, const QString& group)
    {
        records.emplace_back(device, QString(), QString(), QString(), QString(), QString(),
                             QString(), QString(), group, QString(), QString(), QString());
        return &records.back();
    }
};
