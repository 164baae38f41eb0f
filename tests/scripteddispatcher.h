#pragma once

#include "dbusnames.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

// A dispatcher served from the test process on a bus connection of its own, answering as a
// foreign or failing one might: one group "Группа" of `vehicles` vehicles (devices 1, 2, ...,
// shown as "Модель - Н<device>"), each with one trip. What it answers is set before it
// serves; each client (bus name) has its own current vehicle and computation.
class ScriptedDispatcher : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "ru.kalvatrek.IKalvatrekAutomation")

public:
    struct Trip
    {
        QList<double> array;   // what TrackCrdsArray answers, and what the memory file holds
        int entries = 0;       // what TripCrdEntriesNum and TrackCrdsFile answer
        qint64 fileBytes = -1; // >= 0: the memory file's size, past the array a hole
    };

    // Two points a day apart, 5 March 2024.
    static Trip twoPoints() { return {{45356, 55.75, 37.62, 0, 0, 45357, 55.75, 37.62, 0, 0}, 2}; }

    int vehicles = 2;
    QHash<int, Trip> trips; // by device; the others get twoPoints()
    bool offersFile = true; // else TrackCrdsFile is answered UnknownMethod, as by an old one
    // Else GroupCarsRecords is answered UnknownMethod, as by an old one.
    bool offersRecords = false;
    // Else TripsOfDevices is answered UnknownMethod, as by an old one; it hands tripsFile over.
    bool offersTrips = false;
    QByteArray tripsFile;
    // GroupCarsRecords answers this many models fewer than devices.
    int recordsShortBy = 0;
    // While set, ComputingBusy answers 1: a client waits for its trips until it gives up.
    std::atomic<bool> staysBusy = false;
    // Calls of this name are answered only after slowMs.
    QString slowOperation;
    int slowMs = 0;
    // > 0: the dispatcher leaves the bus at that call, as one killed then would, and no call
    // is answered from then on.
    int vanishAtCall = 0;
    std::atomic<bool> gone = false;
    std::atomic<int> callsMade = 0;

    ~ScriptedDispatcher() override { vanish(); }

    bool serve()
    {
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection);
        return bus.registerObject(dispatcherbus::objectPath(), this,
                                  QDBusConnection::ExportAllSlots) &&
               bus.registerService(dispatcherbus::serviceName());
    }
    // Its name goes first, as a dispatcher's does when it is killed: a call already on its way
    // may still be answered while the connection closes.
    void vanish()
    {
        if (QDBusConnection bus(kConnection); bus.isConnected())
            bus.unregisterService(dispatcherbus::serviceName());
        QDBusConnection::disconnectFromBus(kConnection);
    }

public slots:
    int GroupsNum() { return answer(1); }
    void GroupIndex(int) { answer(); }
    QString GroupFileName() { return answer(QStringLiteral("g.grp")); }
    QString GroupName() { return answer(QStringLiteral("Группа")); }
    QString GroupAddress() { return answer(QString()); }
    QString GroupContacts() { return answer(QString()); }
    int GroupCarsNum() { return answer(vehicles); }
    void CarIndex(int index)
    {
        m_car[message().service()] = index;
        answer();
    }
    int CarDevice() { return answer(m_car.value(message().service())); }
    QString CarModel() { return answer(QStringLiteral("Модель")); }
    QString CarNumber()
    {
        return answer(QStringLiteral("Н%1").arg(m_car.value(message().service())));
    }
    QString CarAlias() { return answer(QString()); }
    QString CarTelNum() { return answer(QString()); }
    QString CarCheckPointsFile() { return answer(QString()); }
    QString CarRoute() { return answer(QString()); }
    QString CarDrivers() { return answer(QString()); }
    QList<int> GroupCarsRecords(int first, int count, QStringList& models, QStringList& numbers,
                                QStringList& routes, QStringList& drivers, QStringList& aliases,
                                QStringList& telNums, QStringList& checkPointsFiles)
    {
        if (!offersRecords) {
            sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method"));
            return {};
        }
        QList<int> devices;
        for (int device = first; device < first + count && device <= vehicles; ++device) {
            devices << device;
            models << QStringLiteral("Модель");
            numbers << QStringLiteral("Н%1").arg(device);
            routes << QString();
            drivers << QString();
            aliases << QString();
            telNums << QString();
            checkPointsFiles << QString();
        }
        models = models.mid(0, std::max<qsizetype>(0, models.size() - recordsShortBy));
        respond({QVariant::fromValue(devices), models, numbers, routes, drivers, aliases, telNums,
                 checkPointsFiles});
        return devices;
    }
    void StartComputing(const QString&, int device, const QString&, const QString&, const QString&,
                        int)
    {
        m_computed[message().service()] = device;
        answer();
    }
    int ComputingBusy() { return answer(staysBusy ? 1 : 0); }
    int TripsNum() { return answer(1); }
    void TripIndex(int) { answer(); }
    QList<double> TrackCrdsArray() { return answer(trip().array); }
    int TripCrdEntriesNum() { return answer(trip().entries); }
    QDBusUnixFileDescriptor TrackCrdsFile(int& entries)
    {
        entries = trip().entries;
        if (!offersFile) {
            sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method"));
            return {};
        }
        const Trip t = trip();
        const int fd = ::memfd_create("scripted-trip", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        const qint64 written = qint64(t.array.size()) * qint64(sizeof(double));
        const bool made =
            fd >= 0 && ::write(fd, t.array.constData(), std::size_t(written)) == written &&
            (t.fileBytes < 0 || ::ftruncate(fd, t.fileBytes) == 0) &&
            ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
        const QDBusUnixFileDescriptor file(made ? fd : -1); // holds a duplicate
        if (fd >= 0)
            ::close(fd);
        respond({QVariant::fromValue(file), entries});
        return file;
    }

    QDBusUnixFileDescriptor TripsOfDevices(const QStringList&, const QList<int>&, const QString&,
                                           const QString&, const QString&, int)
    {
        if (!offersTrips) {
            sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method"));
            return {};
        }
        const int fd = ::memfd_create("scripted-trips", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        const bool made =
            fd >= 0 &&
            ::write(fd, tripsFile.constData(), std::size_t(tripsFile.size())) == tripsFile.size() &&
            ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
        const QDBusUnixFileDescriptor file(made ? fd : -1); // holds a duplicate
        if (fd >= 0)
            ::close(fd);
        respond({QVariant::fromValue(file)});
        return file;
    }

private:
    Trip trip() const
    {
        const int device = m_computed.value(message().service());
        return trips.contains(device) ? trips.value(device) : twoPoints();
    }

    // The call's answer, sent at once, later or never as the script says.
    void respond(const QVariantList& arguments)
    {
        ++callsMade;
        if (vanishAtCall > 0 && ++m_calls >= vanishAtCall && !gone) {
            gone = true;
            QMetaObject::invokeMethod(this, &ScriptedDispatcher::vanish, Qt::QueuedConnection);
        }
        if (gone) {
            setDelayedReply(true);
        } else if (message().member() == slowOperation) {
            setDelayedReply(true);
            QTimer::singleShot(slowMs, this,
                               [bus = connection(), reply = message().createReply(arguments)] {
                                   bus.send(reply);
                               });
        }
    }
    void answer() { respond({}); }
    template <typename T> T answer(T value)
    {
        respond({QVariant::fromValue(value)});
        return value;
    }

    static inline const QString kConnection = QStringLiteral("scripted-dispatcher");
    QHash<QString, int> m_car;
    QHash<QString, int> m_computed;
    int m_calls = 0;
};
