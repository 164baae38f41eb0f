#pragma once

#include <QList>
#include <QString>
#include <QVariantList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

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
    // The trip's points as pointlayout.h lays them out.
    virtual QList<double> TrackCrdsArray() = 0;
    virtual int TripCrdEntriesNum() = 0;

    // The current trip's values as TrackCrdsArray gives them, with TripCrdEntriesNum, handed
    // over out of band with no size limit; nullopt when the dispatcher does not offer that
    // (use TrackCrdsArray then). A failed read gives no values and -1 entries.
    // The values are read-only and shared, not copied: they stay valid while any holder of
    // `block` lives.
    struct TripValues
    {
        std::shared_ptr<const double[]> block;
        std::size_t count = 0; // values in the block
        int entries = -1;

        std::span<const double> values() const { return {block.get(), count}; }
    };
    virtual std::optional<TripValues> TrackCrdsFile() { return std::nullopt; }
    // The current trip's values through TrackCrdsArray, with TripCrdEntriesNum, for a
    // dispatcher that does not offer TrackCrdsFile. Taken as they come here; the D-Bus link
    // refuses, as a failed read, an array that does not hold a whole point for each entry.
    virtual TripValues tripThroughArray()
    {
        const auto array = std::make_shared<const QList<double>>(TrackCrdsArray());
        const int entries = TripCrdEntriesNum();
        return {std::shared_ptr<const double[]>(array, array->constData()),
                std::size_t(array->size()), entries};
    }

    // The calls a link makes, by what they ask; only the link knows what each is on the bus.
    enum class Operation {
        GroupCount,
        SelectGroup,
        GroupFileName,
        GroupName,
        GroupAddress,
        GroupContacts,
        GroupVehicleCount,
        SelectVehicle,
        VehicleDevice,
        VehicleModel,
        VehicleNumber,
        VehicleAlias,
        VehiclePhone,
        VehicleCheckpointsFile,
        VehicleRoute,
        VehicleDrivers,
        StartComputing,
        ComputingBusy,
        TripCount,
        SelectTrip,
        TripArray,
        TripEntryCount,
        TripFile,
        VehicleRecords,
        DeviceTrips,
    };
    struct PlannedCall
    {
        Operation operation;
        QVariantList arguments;
    };

    // Calls that are about to follow, in this order. A link may send them all at once and
    // answer them from the replies as they are made, sparing a round trip each; a call that
    // departs from the plan drops the rest of it and is made as usual. Nothing else changes:
    // every call still answers and fails as it would have.
    class CallPlan
    {
    public:
        CallPlan& selectGroup(int group) { return add(Operation::SelectGroup, {group}); }
        CallPlan& groupName() { return add(Operation::GroupName); }
        CallPlan& groupVehicleCount() { return add(Operation::GroupVehicleCount); }
        CallPlan& groupAddress() { return add(Operation::GroupAddress); }
        CallPlan& groupContacts() { return add(Operation::GroupContacts); }
        CallPlan& groupFileName() { return add(Operation::GroupFileName); }
        CallPlan& vehicleRecords(int first, int count)
        {
            return add(Operation::VehicleRecords, {first, count});
        }
        CallPlan& selectVehicle(int vehicle) { return add(Operation::SelectVehicle, {vehicle}); }
        CallPlan& vehicleDevice() { return add(Operation::VehicleDevice); }
        CallPlan& vehicleModel() { return add(Operation::VehicleModel); }
        // What readVehicleRecord(vehicle) calls.
        CallPlan& vehicleRecord(int vehicle);
        CallPlan& computingBusy() { return add(Operation::ComputingBusy); }
        CallPlan& tripCount() { return add(Operation::TripCount); }
        CallPlan& selectTrip(int trip) { return add(Operation::SelectTrip, {trip}); }
        CallPlan& tripArray() { return add(Operation::TripArray); }
        CallPlan& tripEntryCount() { return add(Operation::TripEntryCount); }
        CallPlan& tripFile() { return add(Operation::TripFile); }
        CallPlan& then(const CallPlan& more);

        const std::vector<PlannedCall>& calls() const { return m_calls; }

    private:
        CallPlan& add(Operation operation, QVariantList arguments = {});

        std::vector<PlannedCall> m_calls;
    };
    virtual void planCalls(const CallPlan& plan) { Q_UNUSED(plan); }

    // One vehicle of the current group as the catalogue keeps it.
    struct VehicleRecord
    {
        int32_t device = 0;
        QString model;
        QString number;
        QString route;
        QString drivers;
        QString alias;
        QString telNum;
        QString checkPointsFile;
        QString groupName;
        QString groupAddress;
        QString groupContacts;
        QString groupFileName;
    };
    // Selects the vehicle of the current group and reads its record; CallPlan::vehicleRecord
    // plans the same calls.
    VehicleRecord readVehicleRecord(int vehicle);
    // The vehicles first .. first + count - 1 of the current group in one call, as
    // readVehicleRecord reads them but for the group's fields (left empty); fewer at the
    // group's end. The current vehicle is not changed. nullopt when the dispatcher does not
    // offer this, or after a failed read that the user chose to go on from: read the
    // vehicles one by one then.
    virtual std::optional<std::vector<VehicleRecord>> readVehicleRecords(int first, int count)
    {
        Q_UNUSED(first);
        Q_UNUSED(count);
        return std::nullopt;
    }

    // The trips of many devices for one period in one hand-over, where the dispatcher offers
    // it. Requests are answered in the order sent, a device at a time in the order asked:
    // takeTripCount, then, when the device has trips, takeFirstTrip.
    struct TripsRequest
    {
        std::vector<std::pair<QString, int>> devices; // group file name, device
        QString begin;
        QString end;
        QString kind;
        int splitMinutes = 0;
    };
    // Sends the request without waiting for its answer; false when the dispatcher is known
    // not to offer it (make the per-vehicle calls then).
    virtual bool sendTripsRequest(const TripsRequest& request)
    {
        Q_UNUSED(request);
        return false;
    }
    // The next device's trip count, as TripsNum reads it after StartComputing, waiting for the
    // answer (calling whileWaiting meanwhile) at a request's first device. A device the
    // dispatcher could not read is a failed read of its own. nullopt when nothing was sent or
    // the dispatcher turned out not to offer the hand-over: the requests sent are dropped, and
    // this device and the rest take the per-vehicle calls.
    virtual std::optional<int> takeTripCount(const std::function<void()>& whileWaiting)
    {
        Q_UNUSED(whileWaiting);
        return std::nullopt;
    }
    // The first trip of the device whose trip count was taken last, as TrackCrdsFile gives it;
    // a trip that cannot be taken over is a failed read (no values, -1 entries).
    virtual TripValues takeFirstTrip() { return TripValues(); }
    // Forgets the requests sent and not yet taken.
    virtual void dropTripsRequests() {}

    // Another link to the same dispatcher, with a computation of its own, so that one
    // vehicle's trips can be computed while another's are read; nullptr when there is none.
    virtual std::unique_ptr<IKalvatrekAutomation> companion() { return nullptr; }
};
