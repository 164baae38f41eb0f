#pragma once

#include <QList>
#include <QString>

// The dispatcher's automation interface as the rest of the program sees it.
// Indexes of groups, vehicles and trips are 1-based. Reads return the current
// group's, vehicle's or trip's value; writes select the current one.
// The production implementation is TKalvatrekAutomation (D-Bus); tests substitute fakes.
class IKalvatrekAutomation
{
public:
    virtual ~IKalvatrekAutomation() = default;

    virtual int GroupsNum() = 0;
    virtual void setGroupIndex(int index) = 0;
    virtual QString GroupFileName() = 0;
    virtual QString GroupName() = 0;
    virtual QString GroupAddress() = 0;
    virtual QString GroupContacts() = 0;
    virtual int GroupCarsNum() = 0;

    virtual void setCarIndex(int index) = 0;
    virtual int CarDevice() = 0;
    virtual QString CarModel() = 0;
    virtual QString CarNumber() = 0;
    virtual QString CarAlias() = 0;
    virtual QString CarTelNum() = 0;
    virtual QString CarCheckPointsFile() = 0;
    virtual QString CarRoute() = 0;
    virtual QString CarDrivers() = 0;

    // begin and end as "dd.MM.yyyy hh:mm:ss" (see periodText()).
    virtual void StartComputing(const QString& groupFileName, int device, const QString& begin,
                                const QString& end, const QString& kind, int splitMinutes) = 0;
    virtual int ComputingBusy() = 0;
    virtual int TripsNum() = 0;
    virtual void setTripIndex(int index) = 0;
    // Five doubles per point: day number, latitude, longitude, speed, course.
    virtual QList<double> TrackCrdsArray() = 0;
    virtual int TripCrdEntriesNum() = 0;
};
