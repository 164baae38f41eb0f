#pragma once

#include "fleet.h"

#include <QDBusContext>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <optional>

// The dispatcher object on the bus. Every client, told apart by its unique bus name,
// has its own current group, vehicle, trip and computation; what a client selected is
// forgotten when it leaves the bus. Failed requests get a D-Bus error reply.
// The bus sees it through the adaptor generated from
// dispatcher/ru.kalvatrek.IKalvatrekAutomation.xml, which forwards each method here.
class AutomationService : public QObject, protected QDBusContext
{
    Q_OBJECT

public:
    // With idleSeconds >= 0 the application quits once no client has been seen for
    // that long (counting from now when no client ever comes).
    AutomationService(Fleet fleet, const QDBusConnection& connection, int idleSeconds,
                      QObject* parent = nullptr);
    ~AutomationService() override;

    int GroupsNum();
    void GroupIndex(int index);
    QString GroupFileName();
    QString GroupName();
    QString GroupAddress();
    QString GroupContacts();
    int GroupCarsNum();

    void CarIndex(int index);
    int CarDevice();
    QString CarModel();
    QString CarNumber();
    QString CarAlias();
    QString CarTelNum();
    QString CarCheckPointsFile();
    QString CarRoute();
    QString CarDrivers();
    // Vehicles first .. first + count - 1 of the current group, a field to an array.
    QList<int> GroupCarsRecords(int first, int count, QStringList& models, QStringList& numbers,
                                QStringList& routes, QStringList& drivers, QStringList& aliases,
                                QStringList& telNums, QStringList& checkPointsFiles);

    void StartComputing(const QString& groupFileName, int device, const QString& periodBegin,
                        const QString& periodEnd, const QString& kind, int splitMinutes);
    int ComputingBusy();
    int TripsNum();
    void TripIndex(int index);
    QList<double> TrackCrdsArray();
    int TripCrdEntriesNum();
    // The current trip's values in a sealed memory file; entries is TripCrdEntriesNum.
    QDBusUnixFileDescriptor TrackCrdsFile(int& entries);
    // The trips of the devices in one sealed memory file (tripbundle.h), answered once all are
    // computed, off the thread that answers calls.
    QDBusUnixFileDescriptor TripsOfDevices(const QStringList& groupFileNames,
                                           const QList<int>& devices, const QString& periodBegin,
                                           const QString& periodEnd, const QString& kind,
                                           int splitMinutes);

private:
    struct Computation
    {
        QList<Track> trips;
        QString error;
        // The first trip in a sealed memory file, made with the trips, off the thread that
        // answers calls; handed over once.
        QDBusUnixFileDescriptor firstTripFile;
    };

    struct Client
    {
        // The catalogue as this client read it last, so that a reread elsewhere cannot move
        // the groups under its selection.
        QList<FleetGroup> groups;
        int group = 0; // 1-based; 0: none selected
        int car = 0;
        int trip = 0;
        bool computed = false;
        std::optional<QFuture<Computation>> running;
        Computation result;
    };

    Client& client();
    void forgetClient(const QString& name);
    // Each sends an error reply and returns nullptr when nothing is selected.
    const FleetGroup* currentGroup();
    const FleetVehicle* currentVehicle();
    const Track* currentTrip();
    // Collects a finished computation; false (after an error reply) if it failed.
    bool finishComputation(Client& state);
    void fail(const QString& errorName, const QString& message) const;

    Fleet m_fleet;
    QDBusServiceWatcher m_watcher;
    QHash<QString, Client> m_clients;
    QTimer m_idleTimer;
    int m_idleSeconds;
};
