/*
 * Answers the automation interface from a vector of groups and cars that a test fills in first. A
 * caller selects a group and then a car by index, and the getters read the entry selected at that
 * moment. StartComputing notes its arguments and picks the track that the trip calls hand out
 * afterwards. The reading calls pass through one shared counter, which lets a test make a chosen
 * one of them fail.
 */
#pragma once

#include "apperror.h"
#include "automation.h"

#include <QList>
#include <QString>
#include <functional>
#include <vector>

// An in-memory dispatcher for window and catalogue tests. failAtCall > 0 makes
// that read (counted from 1) throw, as a dispatcher that fails half-way would.
class FakeAutomation : public IKalvatrekAutomation
{
public:
    struct Car
    {
        int device = 0;
        QString model;
        QString number;
        QList<double> track; // five values per point
    };
    struct Group
    {
        QString name;
        QString file;
        std::vector<Car> cars;
    };

    std::vector<Group> groups;
    // The default 0 lets every call through, since the counter is raised before it is compared and
    // so starts at 1.
    int failAtCall = 0;
    int calls = 0;
    QStringList startedComputing;

    int GroupsNum() override { return count(static_cast<int>(groups.size())); }
    // Selecting is not counted and checks nothing; a wrong index shows only when a getter uses it.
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
        startedComputing << QStringLiteral("%1|%2|%3|%4|%5|%6")
                                .arg(groupFile)
                                .arg(device)
                                .arg(begin, end, kind)
                                .arg(n);
        // Cleared first, so an unknown device or group file leaves no track and TripsNum() then
        // answers 0.
        m_track = {};
        for (const Group& g : groups)
            for (const Car& c : g.cars)
                if (c.device == device && g.file == groupFile)
                    m_track = c.track;
    }
    // Runs at every busy poll, as a user acting while the run waits would.
    std::function<void()> onBusyPoll;
    int ComputingBusy() override
    {
        // The hook runs before the poll is counted, so it also runs at a poll that throws.
        if (onBusyPoll)
            onBusyPoll();
        return count(0);
    }
    int TripsNum() override { return count(m_track.isEmpty() ? 0 : 1); }
    void setTripIndex(int) override {}
    QList<double> TrackCrdsArray() override
    {
        tick();
        return m_track;
    }
    // Ten values, for example, make two points.
    int TripCrdEntriesNum() override { return count(static_cast<int>(m_track.size() / 5)); }

private:
    void tick()
    {
        // Compared for equality, so with failAtCall 3 two calls pass, the third throws and later
        // ones succeed again.
        if (++calls == failAtCall)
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
    // Indexes count from 1. The initial 0 becomes a huge size_t, which at() answers with
    // std::out_of_range.
    const Group& group() const { return groups.at(static_cast<size_t>(m_group - 1)); }
    const Car& car() const { return group().cars.at(static_cast<size_t>(m_car - 1)); }

    int m_group = 0;
    int m_car = 0;
    QList<double> m_track;
};
