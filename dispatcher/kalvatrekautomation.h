#pragma once

#include "automation.h"
#include "hrcheck.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QString>
#include <QVariantList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <vector>

class QDBusMessage;
class RuKalvatrekIKalvatrekAutomationInterface;

// The dispatcher link over D-Bus. On first use it attaches to a running dispatcher,
// or starts the bundled one from dispatcherProgram and waits for it to appear.
// Failures: an unreachable dispatcher throws ComError "message, ClassID: service";
// writes and StartComputing ignore failures; a failed read asks the prompt
// (Yes throws, No and Cancel without a debugger return 0 or an empty text). A read whose
// answer does not come in time from a dispatcher still on the bus fails with words of its
// own; only a dispatcher that has left the bus counts as lost.
// Calls go to the dispatcher process the link attached to (its unique bus name), never to
// whichever one holds the service name now: a dispatcher started after the first one
// vanished knows nothing of the selection or computation made on the first, so reading
// them after the link was lost is a failed read, not the new dispatcher's empty answer.
class TKalvatrekAutomation : public IKalvatrekAutomation
{
public:
    // MOBILEKT_MAX_TRIP_BYTES when it holds a whole number of bytes above zero, else 2 GiB;
    // never more than one track holds (INT32_MAX values, a whole number of points).
    static qint64 maxTripBytesSetting();

    struct Options
    {
        QString dispatcherProgram; // empty: none is started
        QStringList dispatcherArguments;
        int startTimeoutMs = 10000; // the dispatcher reads only fleet.json before it serves
        int replyTimeoutMs = 25000; // the longest a call waits for its answer
        // The largest trip taken over, in bytes (pointlayout::kPointBytes per point):
        // MOBILEKT_MAX_TRIP_BYTES.
        qint64 maxTripBytes = maxTripBytesSetting();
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
    // Verifies the memory file's seals and its size (a point's bytes for each of the entries the
    // reply names, and no more than maxTripBytes) before mapping it; a file that fails is a
    // failed read. nullopt when the attached dispatcher does not know the operation or the
    // bus cannot carry descriptors.
    std::optional<TripValues> TrackCrdsFile() override;
    // The same checks for the array: a whole point for each entry, within maxTripBytes.
    TripValues tripThroughArray() override;
    // Refuses, as a failed read, a reply whose fields do not hold a value for each vehicle or
    // hold more vehicles than asked for.
    std::optional<std::vector<VehicleRecord>> readVehicleRecords(int first, int count) override;
    // The hand-over of many devices' trips (tripbundle.h): the file's seals, its size and index
    // are checked before its points are read, and each trip against maxTripBytes; a file that
    // fails is a failed read, once, and its devices get no trips.
    bool sendTripsRequest(const TripsRequest& request) override;
    std::optional<int> takeTripCount(const std::function<void()>& whileWaiting) override;
    TripValues takeFirstTrip() override;
    void dropTripsRequests() override;
    // Sends the calls when attached, a window of them at a time so that none waits long in
    // the dispatcher's queue; see IKalvatrekAutomation.
    void planCalls(const CallPlan& plan) override;
    // A link on a bus connection of its own to the dispatcher this one is attached to; it
    // never starts a dispatcher. nullptr while detached or off the session bus.
    std::unique_ptr<IKalvatrekAutomation> companion() override;

private:
    // What a dispatcher holds for this client between calls.
    enum class Held { Nothing, Selection, Computation };

    using Proxy = RuKalvatrekIKalvatrekAutomationInterface;

    Proxy& attach();
    // True once a dispatcher that another client started has come up.
    bool waitForStartingDispatcher();
    bool startDispatcher(QString& reason);
    // The call's reply value, or nullopt when it failed and the user chose to go on.
    std::optional<QVariant> read(Operation operation, Held needs, std::source_location where);
    // The whole reply of a read; an UnknownMethod error is handed back, not asked about,
    // when unknownMethodIsAnswer.
    std::optional<QDBusMessage> readReply(Operation operation, Held needs,
                                          std::source_location where,
                                          bool unknownMethodIsAnswer = false,
                                          const QVariantList& arguments = {});
    std::optional<QVariant> failedRead(Operation operation, const QString& message,
                                       std::source_location where);
    // A waited write learns at once that the dispatcher has gone; one that is not waited
    // for leaves that to the next read, which the bus delivers after it.
    enum class Wait { ForReply, No };
    void write(Operation operation, const QVariantList& arguments, Held sets,
               Wait wait = Wait::ForReply);
    // The reply of the call: from the plan when it is the plan's next call, else made now
    // (not waited for with QDBus::NoBlock).
    QDBusMessage call(Operation operation, const QVariantList& arguments, QDBus::CallMode mode);
    // What a failed reply says of the dispatcher. Gone drops the link.
    enum class Silence { None, Slow, Gone };
    Silence silenceOf(const QDBusMessage& reply);
    // Sends planned calls until the window is full or the plan is all sent.
    void sendPlanned();
    void dropPlan();
    int readInt(Operation operation, Held needs,
                std::source_location where = std::source_location::current());
    QString readText(Operation operation, Held needs,
                     std::source_location where = std::source_location::current());

    HrCheckPrompt& m_prompt;
    Options m_options;
    QDBusConnection m_connection;
    std::unique_ptr<Proxy> m_interface;
    QString m_peer; // unique bus name of the attached dispatcher
    // Unique bus names of the dispatchers that received the selection and the computation;
    // bus names are never reused, so one that has gone never matches m_peer again.
    QString m_selectionHolder;
    QString m_computationHolder;
    // The dispatcher that answered TrackCrdsFile with UnknownMethod: TrackCrdsArray for it.
    QString m_fileRefusedBy;
    // The dispatcher that answered GroupCarsRecords with UnknownMethod: one by one for it.
    QString m_recordsRefusedBy;
    QString m_ownConnection; // a companion's private bus connection, closed with it
    struct SentCall
    {
        Operation operation;
        QVariantList arguments;
        std::optional<QDBusPendingCall> reply; // once sent to m_peer
    };
    // A request of many devices' trips, and its answer once read.
    struct TripsAnswer
    {
        TripsAnswer(QDBusPendingCall call, std::vector<int> asked)
            : reply(std::move(call)), devices(std::move(asked))
        {
        }
        QDBusPendingCall reply;
        std::vector<int> devices;
        bool read = false;
        bool failed = false;                // its devices get no trips, without asking again
        std::shared_ptr<const char[]> file; // the file mapped
        std::vector<std::pair<std::size_t, std::size_t>> deviceEntries; // [first, end) each
        std::vector<QString> messages;                                  // a device's message
        std::vector<int> tripCounts;
        std::vector<std::pair<uint64_t, uint64_t>> firstTrips; // first point, point count
        const double* points = nullptr;
        std::size_t next = 0; // the next device to take
    };
    // Waits for the answer and checks it; false when the dispatcher does not offer the call.
    bool readTripsAnswer(TripsAnswer& answer, const std::function<void()>& whileWaiting);
    std::deque<TripsAnswer> m_tripsAnswers;
    // The dispatcher that answered TripsOfDevices with UnknownMethod.
    QString m_tripsRefusedBy;
    std::optional<TripValues> m_firstTrip; // of the device taken last
    QString m_firstTripFault;
    std::deque<SentCall> m_planned; // answers not yet taken, the first m_sent of them sent
    std::size_t m_sent = 0;
};
