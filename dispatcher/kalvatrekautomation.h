#pragma once

#include "automation.h"
#include "hrcheck.h"

#include <QDBusConnection>
#include <QString>
#include <QVariantList>
#include <memory>
#include <source_location>

class QDBusInterface;
class QDBusMessage;

// The dispatcher link over D-Bus. On first use it attaches to a running dispatcher,
// or starts the bundled one from dispatcherProgram and waits for it to appear.
// Failures: an unreachable dispatcher throws ComError "message, ClassID: service";
// writes and StartComputing ignore failures; a failed read asks the prompt
// (Yes throws, No and Cancel without a debugger return 0 or an empty text).
class TKalvatrekAutomation : public IKalvatrekAutomation
{
public:
    struct Options
    {
        QString dispatcherProgram; // empty: none is started
        QStringList dispatcherArguments;
        int startTimeoutMs = 60000; // a large fleet is checked in full before it is served
    };

    TKalvatrekAutomation(HrCheckPrompt& prompt, Options options,
                         QDBusConnection connection = QDBusConnection::sessionBus());
    ~TKalvatrekAutomation() override;

    // The bundled dispatcher beside the running executable.
    static Options besideExecutable();

    int GroupsNum() override;
    void setGroupIndex(int index) override;
    QString GroupFileName() override;
    QString GroupName() override;
    QString GroupAddress() override;
    QString GroupContacts() override;
    int GroupCarsNum() override;
    void setCarIndex(int index) override;
    int CarDevice() override;
    QString CarModel() override;
    QString CarNumber() override;
    QString CarAlias() override;
    QString CarTelNum() override;
    QString CarCheckPointsFile() override;
    QString CarRoute() override;
    QString CarDrivers() override;
    void StartComputing(const QString& groupFileName, int device, const QString& begin,
                        const QString& end, const QString& kind, int splitMinutes) override;
    int ComputingBusy() override;
    int TripsNum() override;
    void setTripIndex(int index) override;
    QList<double> TrackCrdsArray() override;
    int TripCrdEntriesNum() override;

private:
    QDBusInterface& attach();
    bool startDispatcher(QString& reason);
    // The call's reply value, or nullopt when it failed and the user chose to go on.
    std::optional<QVariant> read(const char* operation, std::source_location where);
    void write(const char* operation, const QVariantList& arguments);
    void forgetVanishedDispatcher(const QDBusMessage& reply);
    int readInt(const char* operation,
                std::source_location where = std::source_location::current());
    QString readText(const char* operation,
                     std::source_location where = std::source_location::current());

    HrCheckPrompt& m_prompt;
    Options m_options;
    QDBusConnection m_connection;
    std::unique_ptr<QDBusInterface> m_interface;
};
