#pragma once

#include "apperror.h"
#include "automation.h"
#include "pointlayout.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// An in-memory dispatcher for the window, catalogue and track fetch tests: a catalogue of
// groups whose cars carry one track each, and, for the devices listed in `vehicles`,
// prepared trips that replace the car's track. It records what it was asked. failAtCall > 0
// makes that read (counted from 1) throw, as a dispatcher that fails half-way would.
class FakeAutomation : public IKalvatrekAutomation
{
public:
    struct Car
    {
        int device = 0;
        QString model;
        QString number;
        QList<double> track; // points as pointlayout.h lays them out, served as the only trip
    };
    struct Group
    {
        QString name;
        QString file;
        std::vector<Car> cars;
    };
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
        bool arrayFails = false;
        bool busyFails = false;
    };

    std::vector<Group> groups;
    QMap<int, Vehicle> vehicles;
    bool offersFile = false; // hands trips over through TrackCrdsFile as well
    int failAtCall = 0;
    // "StartComputing(file,device,begin,end,kind,split)" for every start.
    QStringList calls;
    // "file|device|begin|end|kind|split" for every start.
    QStringList startedComputing;
    QList<int> tripIndexes;
    // Runs at every busy poll, as a user acting while the run waits would.
    std::function<void()> onBusyPoll;
    // While set, every computation stays busy: a run waits until it is abandoned.
    bool staysBusy = false;

    int GroupsNum() override { return count(static_cast<int>(groups.size())); }
    void setGroupIndex(int index) override { m_group = index; }
    QString GroupFileName() override { return text(group().file); }
    QString GroupName() override { return text(group().name); }
    QString GroupAddress() override { return text(QStringLiteral("addr")); }
    QString GroupContacts() override { return text({}); }
    int GroupCarsNum() override { return count(static_cast<int>(group().cars.size())); }
    void setCarIndex(int index) override { m_car = index; }
    int CarDevice() override { return count(car().device); }
    QString CarModel() override { return text(car().model); }
    QString CarNumber() override { return text(car().number); }
    QString CarAlias() override { return text({}); }
    QString CarTelNum() override { return text({}); }
    QString CarCheckPointsFile() override { return text({}); }
    QString CarRoute() override { return text({}); }
    QString CarDrivers() override { return text({}); }

    void StartComputing(const QString& groupFile, int device, const QString& begin,
                        const QString& end, const QString& kind, int n) override
    {
        calls << QStringLiteral("StartComputing(%1,%2,%3,%4,%5,%6)")
                     .arg(groupFile)
                     .arg(device)
                     .arg(begin, end, kind)
                     .arg(n);
        startedComputing << QStringLiteral("%1|%2|%3|%4|%5|%6")
                                .arg(groupFile)
                                .arg(device)
                                .arg(begin, end, kind)
                                .arg(n);
        m_current = device;
        m_busyLeft = vehicles.value(device).busyPolls;
        m_trip = 0;
        m_track = {};
        for (const Group& g : groups)
            for (const Car& c : g.cars)
                if (c.device == device && g.file == groupFile)
                    m_track = c.track;
    }
    int ComputingBusy() override
    {
        if (onBusyPoll)
            onBusyPoll();
        if (current().busyFails)
            throw ComError(QStringLiteral("busy failed"));
        return count(staysBusy || m_busyLeft-- > 0 ? 1 : 0);
    }
    int TripsNum() override
    {
        if (!prepared())
            return count(m_track.isEmpty() ? 0 : 1);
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
        tick();
        if (!prepared())
            return m_track;
        if (current().arrayFails)
            throw ComError(QStringLiteral("array failed"));
        return trip().array;
    }
    int TripCrdEntriesNum() override
    {
        if (!prepared())
            return count(static_cast<int>(m_track.size() / pointlayout::kValuesPerPoint));
        return trip().entries;
    }
    std::optional<TripValues> TrackCrdsFile() override
    {
        if (!offersFile)
            return std::nullopt;
        if (current().arrayFails)
            throw ComError(QStringLiteral("array failed"));
        const Trip t = trip();
        std::shared_ptr<double[]> block(new double[std::size_t(t.array.size())]);
        std::copy(t.array.cbegin(), t.array.cend(), block.get());
        return TripValues{std::move(block), std::size_t(t.array.size()), t.entries};
    }

private:
    void tick()
    {
        if (++m_reads == failAtCall)
            throw ComError(QStringLiteral("dispatcher failed"));
    }
    int count(int value)
    {
        tick();
        return value;
    }
    QString text(const QString& value)
    {
        tick();
        return value;
    }
    const Group& group() const { return groups.at(static_cast<size_t>(m_group - 1)); }
    const Car& car() const { return group().cars.at(static_cast<size_t>(m_car - 1)); }
    bool prepared() const { return vehicles.contains(m_current); }
    Vehicle current() const { return vehicles.value(m_current); }
    Trip trip() const
    {
        const Vehicle v = current();
        return (m_trip >= 1 && m_trip <= v.trips.size()) ? v.trips.at(m_trip - 1) : Trip{};
    }

    int m_reads = 0;
    int m_group = 0;
    int m_car = 0;
    int m_current = 0;
    int m_busyLeft = 0;
    int m_trip = 0;
    QList<double> m_track;
};
