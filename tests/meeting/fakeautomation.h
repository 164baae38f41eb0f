/*
 * Implements IKalvatrekAutomation from data a test fills in beforehand. StartComputing picks the
 * device and resets the busy countdown and the trip index; ComputingBusy, TripsNum and the trip
 * getters then answer from that device's entry in vehicles, looked up anew at each call.
 * setTripIndex chooses the trip whose values are handed out. The requests for computing and the
 * trip indexes are logged for the test to check, while the group and car members answer with zeros
 * and empty texts.
 */
#pragma once

#include "apperror.h"
#include "automation.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// A dispatcher that serves prepared trips per device and records what it was asked.
class FakeAutomation : public IKalvatrekAutomation
{
public:
    struct Trip
    {
        QList<double> array; // what TrackCrdsArray returns
        int entries = 0;     // what TripCrdEntriesNum returns
    };
    struct Vehicle
    {
        QList<Trip> trips;
        int tripsNum = -1; // reported trip count; -1: the number of trips
        int busyPolls = 0; // ComputingBusy answers non-zero this many times
        // Makes TrackCrdsArray throw, and TrackCrdsFile as well when offersFile is set.
        bool arrayFails = false;
        bool busyFails = false;
    };

    QMap<int, Vehicle> vehicles;
    bool offersFile = false; // hands trips over through TrackCrdsFile as well
    QStringList calls;
    QList<int> tripIndexes;

    int GroupsNum() override { return 0; }
    void setGroupIndex(int) override {}
    QString GroupFileName() override { return {}; }
    QString GroupName() override { return {}; }
    QString GroupAddress() override { return {}; }
    QString GroupContacts() override { return {}; }
    int GroupCarsNum() override { return 0; }
    void setCarIndex(int) override {}
    int CarDevice() override { return 0; }
    QString CarModel() override { return {}; }
    QString CarNumber() override { return {}; }
    QString CarAlias() override { return {}; }
    QString CarTelNum() override { return {}; }
    QString CarCheckPointsFile() override { return {}; }
    QString CarRoute() override { return {}; }
    QString CarDrivers() override { return {}; }

    void StartComputing(const QString& groupFileName, int device, const QString& begin,
                        const QString& end, const QString& kind, int splitMinutes) override
    {
        calls << QStringLiteral("StartComputing(%1,%2,%3,%4,%5,%6)")
                     .arg(groupFileName)
                     .arg(device)
                     .arg(begin, end, kind)
                     .arg(splitMinutes);
        m_current = device;
        m_busyLeft = vehicles.value(device).busyPolls;
        m_trip = 0;
    }
    int ComputingBusy() override
    {
        if (current().busyFails)
            throw ComError(QStringLiteral("busy failed"));
        // With busyPolls at 2 the answers are 1, 1, 0 and then 0 for good, as the counter just
        // goes on below zero.
        return m_busyLeft-- > 0 ? 1 : 0;
    }
    int TripsNum() override
    {
        const Vehicle v = current();
        return v.tripsNum >= 0 ? v.tripsNum : int(v.trips.size());
    }
    void setTripIndex(int index) override
    {
        tripIndexes << index;
        m_trip = index;
    }
    QList<double> TrackCrdsArray() override
    {
        if (current().arrayFails)
            throw ComError(QStringLiteral("array failed"));
        return trip().array;
    }
    int TripCrdEntriesNum() override { return trip().entries; }
    std::optional<TripValues> TrackCrdsFile() override
    {
        // Checked ahead of arrayFails: without a file on offer the answer is nullopt, not an
        // exception.
        if (!offersFile)
            return std::nullopt;
        if (current().arrayFails)
            throw ComError(QStringLiteral("array failed"));
        const Trip t = trip();
        return TripValues{{t.array.cbegin(), t.array.cend()}, t.entries};
    }

private:
    // A device missing from the map gives a default Vehicle: no trips, never busy, no failures.
    Vehicle current() const { return vehicles.value(m_current); }
    Trip trip() const
    {
        const Vehicle v = current();
        // Trip indexes count from 1. Index 0, which StartComputing sets, and those past the end
        // give an empty Trip, so tripsNum may promise more trips than there are.
        return (m_trip >= 1 && m_trip <= v.trips.size()) ? v.trips.at(m_trip - 1) : Trip{};
    }

    int m_current = 0;
    int m_busyLeft = 0;
    int m_trip = 0;
};
