/*
 * Builds plans of automation calls and reads a vehicle's record through the calls such a plan
 * lists. add(), then() and vehicleRecord() append to m_calls and return the plan itself, so they
 * can be chained in the order the calls will be made.
 */
#include "automation.h"

IKalvatrekAutomation::CallPlan& IKalvatrekAutomation::CallPlan::add(Operation operation,
                                                                    QVariantList arguments)
{
    m_calls.push_back({operation, std::move(arguments)});
    return *this;
}

IKalvatrekAutomation::CallPlan& IKalvatrekAutomation::CallPlan::then(const CallPlan& more)
{
    m_calls.insert(m_calls.end(), more.m_calls.begin(), more.m_calls.end());
    return *this;
}

// These two list the same calls in the same order: a plan that departs from the calls made
// is sent for nothing.
IKalvatrekAutomation::CallPlan& IKalvatrekAutomation::CallPlan::vehicleRecord(int vehicle)
{
    // The selection leads, followed by the twelve reads in the order readVehicleRecord() makes
    // them.
    add(Operation::SelectVehicle, {vehicle});
    for (const Operation read :
         {Operation::VehicleDevice, Operation::VehicleModel, Operation::VehicleNumber,
          Operation::VehicleRoute, Operation::VehicleDrivers, Operation::VehicleAlias,
          Operation::VehiclePhone, Operation::VehicleCheckpointsFile, Operation::GroupName,
          Operation::GroupAddress, Operation::GroupContacts, Operation::GroupFileName})
        add(read);
    return *this;
}

IKalvatrekAutomation::VehicleRecord IKalvatrekAutomation::readVehicleRecord(int vehicle)
{
    // The getters take no vehicle argument, so the index has to be set before them. Separate
    // statements fix their order; a new field needs its place here and in vehicleRecord().
    setCarIndex(vehicle);
    VehicleRecord record;
    record.device = CarDevice();
    record.model = CarModel();
    record.number = CarNumber();
    record.route = CarRoute();
    record.drivers = CarDrivers();
    record.alias = CarAlias();
    record.telNum = CarTelNum();
    record.checkPointsFile = CarCheckPointsFile();
    record.groupName = GroupName();
    record.groupAddress = GroupAddress();
    record.groupContacts = GroupContacts();
    record.groupFileName = GroupFileName();
    return record;
}
