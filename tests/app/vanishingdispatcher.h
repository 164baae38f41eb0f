#pragma once

#include "dbusnames.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QList>
#include <QObject>

// A dispatcher served from the test process on a bus connection of its own: one group of
// two vehicles (devices 701 and 702), each with a short track. It leaves the bus on
// StartComputing for vanishAtDevice without answering, as a dispatcher that crashes
// mid-fetch would: from then on no call is answered. Its connection closes only once the
// calls already on their way to it are dealt with, so those are left unanswered too.
class VanishingDispatcher : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "ru.kalvatrek.IKalvatrekAutomation")

public:
    explicit VanishingDispatcher(int vanishAtDevice) : m_vanishAt(vanishAtDevice) {}
    ~VanishingDispatcher() override { vanish(); }

    bool serve()
    {
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection);
        return bus.registerObject(dispatcherbus::objectPath(), this,
                                  QDBusConnection::ExportAllSlots) &&
               bus.registerService(dispatcherbus::serviceName());
    }
    void vanish() { QDBusConnection::disconnectFromBus(kConnection); }

public slots:
    int GroupsNum() { return 1; }
    void GroupIndex(int) {}
    QString GroupFileName() { return QStringLiteral("g.grp"); }
    QString GroupName() { return QStringLiteral("Группа"); }
    QString GroupAddress() { return {}; }
    QString GroupContacts() { return {}; }
    int GroupCarsNum() { return 2; }
    void CarIndex(int index) { m_car = index; }
    int CarDevice() { return 700 + m_car; }
    QString CarModel() { return QStringLiteral("Модель"); }
    QString CarNumber() { return QStringLiteral("Н%1").arg(700 + m_car); }
    QString CarAlias() { return {}; }
    QString CarTelNum() { return {}; }
    QString CarCheckPointsFile() { return {}; }
    QString CarRoute() { return {}; }
    QString CarDrivers() { return {}; }
    void StartComputing(const QString&, int device, const QString&, const QString&, const QString&,
                        int)
    {
        if (gone() || device != m_vanishAt)
            return;
        m_gone = true;
        setDelayedReply(true);
        QMetaObject::invokeMethod(this, &VanishingDispatcher::vanish, Qt::QueuedConnection);
    }
    int ComputingBusy()
    {
        gone();
        return 0;
    }
    int TripsNum() { return gone() ? 0 : 1; }
    void TripIndex(int) { gone(); }
    // Two points a day apart, 5 March 2024.
    QList<double> TrackCrdsArray()
    {
        if (gone())
            return {};
        return {45356, 55.75, 37.62, 0, 0, 45357, 55.75, 37.62, 0, 0};
    }
    int TripCrdEntriesNum() { return gone() ? 0 : 2; }

private:
    // True, and the call is left unanswered, once the dispatcher has left.
    bool gone()
    {
        if (m_gone)
            setDelayedReply(true);
        return m_gone;
    }

    static inline const QString kConnection = QStringLiteral("vanishing-dispatcher");
    int m_vanishAt;
    int m_car = 0;
    bool m_gone = false;
};
