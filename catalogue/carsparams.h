/*
 * Holds the description of one vehicle in constant members that are filled once by the
 * constructor, so holders of a pointer to it can read it without copying or watching for changes.
 */
#pragma once

#include <QString>
#include <cstdint>

// One catalogue vehicle as the dispatcher described it. Never changed after
// construction; the catalogue and both selection lists share it by pointer.
class TCarsParams
{
public:
    // The eleven texts share one type, so swapped arguments still compile: keep to this order.
    // They are taken by value and moved in, which spares a copy for temporaries.
    TCarsParams(int32_t device, QString model, QString number, QString route, QString drivers,
                QString alias, QString telNum, QString checkPointsFile, QString groupName,
                QString groupAddress, QString groupContacts, QString groupFileName)
        : Device(device), Model(std::move(model)), Number(std::move(number)),
          Route(std::move(route)), Drivers(std::move(drivers)), Alias(std::move(alias)),
          TelNum(std::move(telNum)), CheckPointsFile(std::move(checkPointsFile)),
          GroupName(std::move(groupName)), GroupAddress(std::move(groupAddress)),
          GroupContacts(std::move(groupContacts)), GroupFileName(std::move(groupFileName))
    {
    }

    // Constant members rule out assignment, so a record cannot be overwritten in place.
    const int32_t Device;
    const QString Model;
    const QString Number;
    const QString Route;
    const QString Drivers;
    const QString Alias;
    const QString TelNum;
    const QString CheckPointsFile;
    const QString GroupName;
    const QString GroupAddress;
    const QString GroupContacts;
    const QString GroupFileName;
};
