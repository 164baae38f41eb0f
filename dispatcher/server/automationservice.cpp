/*
 * Answers the calls by which a client picks a group, a vehicle and a trip, and has a device's
 * trips computed for a period. Each call looks up its caller's entry through client() and works on
 * the selection kept there, so GroupIndex has to come before the calls that read a group, and
 * CarIndex before those that read a vehicle. StartComputing leaves the work to another thread and
 * keeps a future; the next call that needs the trips collects it in finishComputation(). Points
 * leave as an array or as a sealed memory file. TripsOfDevices stands apart from the selection and
 * serves many devices in one call.
 */
#include "automationservice.h"

#include "apperror.h"
#include "daynumber.h"
#include "fdio.h"
#include "kalvatrekadaptor.h"
#include "pointlayout.h"
#include "tripbundle.h"
#include "trips.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <utility>
#include <vector>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

const QString kIndexError = QStringLiteral("ru.kalvatrek.Dispatcher.Error.IndexOutOfRange");
const QString kSelectionError = QStringLiteral("ru.kalvatrek.Dispatcher.Error.NothingSelected");
const QString kDeviceError = QStringLiteral("ru.kalvatrek.Dispatcher.Error.UnknownDevice");
const QString kArgumentError = QStringLiteral("ru.kalvatrek.Dispatcher.Error.InvalidArgument");
const QString kTrackError = QStringLiteral("ru.kalvatrek.Dispatcher.Error.TrackUnavailable");
const QString kTooLargeError = QStringLiteral("ru.kalvatrek.Dispatcher.Error.TrackTooLarge");

// The bus refuses an array of more than 64 MiB, and a reply holding one costs the sender its
// connection: such a trip is refused instead (TrackCrdsFile has no such limit).
constexpr qsizetype kMaxArrayBytes = qsizetype(64) * 1024 * 1024;
// A point takes 5 doubles, 40 bytes, so 67108864 / 40 gives 1677721 points; the division rounds
// down, which keeps the largest reply within the limit.
constexpr qsizetype kMaxPointsPerReply = kMaxArrayBytes / qsizetype(pointlayout::kPointBytes);
// The longest a ComputingBusy answer waits for a running computation to end.
constexpr std::chrono::milliseconds kBusyAnswerMs(50);

// What making a file came to. A failure is carried as text, because the makers also run on worker
// threads, where there is no current call to send an error reply to.
struct TripFile
{
    QDBusUnixFileDescriptor file;
    QString fault; // empty when the file was made
};

// The trip's points in a memory file sealed against any change, as TrackCrdsFile hands it.
TripFile sealedTripFile(const Track& trip)
{
    // Sealing has to be allowed when the file is made, or F_ADD_SEALS below would be refused.
    // Close-on-exec keeps the descriptor out of programs started by this process.
    const int fd = ::memfd_create("kalvatrek-trip", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        return {{},
                QStringLiteral("Cannot make a memory file for the trip: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(errno)))};
    }
    // The points lie in memory as the file holds them.
    static_assert(sizeof(TrackPoint) == pointlayout::kPointBytes);
    // The assertion checks the size only. The members of TrackPoint must also stand in the order
    // of pointlayout::Field, since their bytes go out unconverted.
    const bool written = writeAll(fd, reinterpret_cast<const char*>(trip.constData()),
                                  std::size_t(trip.size()) * sizeof(TrackPoint));
    // Sealed, the file can be read by the client without fear of it changing or shrinking.
    if (!written ||
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        // Taken before close(), which may overwrite errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return {{}, QStringLiteral("Cannot write the trip to a memory file: %1").arg(reason)};
    }
    TripFile made{QDBusUnixFileDescriptor(fd), {}}; // holds a duplicate
    ::close(fd);
    return made;
}

// A device asked for in one hand-over of many; refusal is why it has no trips to compute.
struct AskedDevice
{
    int device = 0;
    // Empty for a device that passed the checks; only such devices are read from the track source.
    QString refusal;
};

// The devices' trips in a sealed memory file laid out as tripbundle.h says.
TripFile tripBundleFile(TrackSource& tracks, const std::vector<AskedDevice>& asked, double beginDay,
                        double endDay, int splitMinutes)
{
    using namespace tripbundle;
    // Everything is gathered before the file is made, as the header at its start needs the totals
    // of entries, text and points. A device gives one entry for each trip, or a single entry with
    // trip 0 and no points when it was refused, could not be read or has no trips.
    std::vector<Entry> entries;
    QByteArray text;
    std::vector<Track> trips;
    uint64_t points = 0;
    std::vector<int> readable;
    for (const AskedDevice& device : asked)
        if (device.refusal.isEmpty())
            readable.push_back(device.device);
    std::vector<TrackRead> reads = tracks.pointsOfDevices(readable, beginDay, endDay);
    // Refused devices are left out of the read, so reads can be shorter than asked, and nextRead
    // moves on only for a device that was read. With devices 5, 6 and 7 asked and 6 refused,
    // reads[0] belongs to 5 and reads[1] to 7. This relies on pointsOfDevices() giving one result
    // per device in the order passed.
    std::size_t nextRead = 0;
    for (const AskedDevice& device : asked) {
        Entry entry = {};
        entry.device = device.device;
        // Stays so for a device whose track holds no trips: that is an answer, not a failure.
        entry.status = Read;
        QList<Track> computed;
        QByteArray message;
        if (!device.refusal.isEmpty()) {
            entry.status = UnknownDevice;
            message = device.refusal.toUtf8();
        } else {
            TrackRead& read = reads[nextRead++];
            if (read.failure) {
                entry.status = Unavailable;
                message = read.failure->toUtf8();
            } else {
                computed = splitTrips(read.track, splitMinutes);
                read.track = Track(); // only the trips are kept
            }
        }
        // The offset counts from the start of the text block, so it is taken before the message is
        // appended: after a first message of 20 bytes the next one starts at 20. An entry without
        // a message gets the current offset and 0 bytes.
        entry.textOffset = uint32_t(text.size());
        entry.textBytes = uint32_t(message.size());
        text += message;
        entry.firstPoint = points;
        // Without this entry a device that has no trips would be missing from the answer, along
        // with its status and message.
        if (computed.isEmpty())
            entries.push_back(entry);
        // Trip numbers start at 1 again for each device, while firstPoint runs on through the
        // whole file and counts points, not bytes: trips of 100, 50 and 7 points start at 0, 100
        // and 150.
        for (qsizetype trip = 0; trip < computed.size(); ++trip) {
            entry.trip = int32_t(trip + 1);
            entry.firstPoint = points;
            entry.pointCount = uint64_t(computed[trip].size());
            points += entry.pointCount;
            entries.push_back(entry);
            // Kept in the order of the entries. The points are written in this order, and each
            // firstPoint is right only because of it.
            trips.push_back(std::move(computed[trip]));
        }
    }

    const int fd = ::memfd_create("kalvatrek-trips", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        return {{},
                QStringLiteral("Cannot make a memory file for the trips: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(errno)))};
    }
    Header header = {};
    std::copy(std::begin(kMagic), std::end(kMagic), header.magic);
    header.entryCount = uint32_t(entries.size());
    header.textBytes = uint32_t(text.size());
    header.pointCount = points;
    // The gap between the end of the text and the place where pointsOffset() puts the points. It
    // is written from zeros, so it must not exceed 8 bytes.
    const std::size_t padding =
        std::size_t(pointsOffset(entries.size(), std::size_t(text.size())) - sizeof(Header) -
                    entries.size() * sizeof(Entry) - std::size_t(text.size()));
    const char zeros[8] = {};
    bool written = writeAll(fd, reinterpret_cast<const char*>(&header), sizeof header) &&
                   writeAll(fd, reinterpret_cast<const char*>(entries.data()),
                            entries.size() * sizeof(Entry)) &&
                   writeAll(fd, text.constData(), std::size_t(text.size())) &&
                   writeAll(fd, zeros, padding);
    // After a failed write nothing more is written, so errno still tells of that failure when the
    // reason is read below.
    for (const Track& trip : trips) {
        written = written && writeAll(fd, reinterpret_cast<const char*>(trip.constData()),
                                      std::size_t(trip.size()) * sizeof(TrackPoint));
    }
    // The seals come last, because F_SEAL_WRITE would make the writes above fail. F_SEAL_SEAL then
    // fixes the set of seals itself.
    if (!written ||
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return {{}, QStringLiteral("Cannot write the trips to a memory file: %1").arg(reason)};
    }
    TripFile made{QDBusUnixFileDescriptor(fd), {}};
    ::close(fd);
    return made;
}

} // namespace

AutomationService::AutomationService(Fleet fleet, const QDBusConnection& connection,
                                     int idleSeconds, QObject* parent)
    : QObject(parent), m_fleet(std::move(fleet)), m_idleSeconds(idleSeconds)
{
    new IKalvatrekAutomationAdaptor(this); // owned by this object, exported with it
    m_watcher.setConnection(connection);
    m_watcher.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    // The watcher starts with no names and reports nothing until client() adds a caller's name.
    connect(&m_watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            &AutomationService::forgetClient);

    if (idleSeconds >= 0) {
        m_idleTimer.setSingleShot(true);
        m_idleTimer.setInterval(std::chrono::seconds(idleSeconds));
        connect(&m_idleTimer, &QTimer::timeout, qApp, &QCoreApplication::quit);
        m_idleTimer.start();
    }
}

AutomationService::~AutomationService() = default;

// Finds the caller's entry, or makes one with the catalogue as it stands now. Calls made inside
// the process share one entry under the empty name, which is not watched. The reference points
// into a QHash, so it must not be held across an insertion or removal.
AutomationService::Client& AutomationService::client()
{
    const QString name = calledFromDBus() ? message().service() : QString();
    auto found = m_clients.find(name);
    if (found != m_clients.end())
        return *found;
    // The countdown to quitting stops at the first contact and starts again when the last client
    // is forgotten.
    m_idleTimer.stop();
    auto added = m_clients.insert(name, Client());
    added->groups = m_fleet.groups;
    if (!name.isEmpty()) {
        // Watching first and asking second leaves no gap: a client that goes before the watch is
        // found by the question, a later one by the watcher. The removal is queued because the
        // running call still uses the reference returned below.
        m_watcher.addWatchedService(name);
        // The client may have gone before the watch was in place.
        if (!connection().interface()->isServiceRegistered(name).value())
            QMetaObject::invokeMethod(
                this, [this, name] { forgetClient(name); }, Qt::QueuedConnection);
    }
    return *added;
}

// May come twice for one client, from the watcher and from the queued check in client(). The
// second time remove() finds nothing, so the idle timer is not started over. A computation still
// running is not stopped; only its future is dropped.
void AutomationService::forgetClient(const QString& name)
{
    m_watcher.removeWatchedService(name);
    // The test of m_idleSeconds matters: with a negative value the timer was never set up, and
    // would fire over and over with an interval of 0.
    if (m_clients.remove(name) && m_clients.isEmpty() && m_idleSeconds >= 0)
        m_idleTimer.start();
}

// Over the bus the error takes the place of the normal reply, so what the calling method returns
// afterwards is not sent. A call from inside the process sees only that returned value, such as 0
// or an empty string. The caller still has to return by itself.
void AutomationService::fail(const QString& errorName, const QString& text) const
{
    if (calledFromDBus())
        sendErrorReply(errorName, text);
}

const FleetGroup* AutomationService::currentGroup()
{
    const Client& state = client();
    if (state.group == 0) {
        fail(kSelectionError, QStringLiteral("No group is selected: set GroupIndex first"));
        return nullptr;
    }
    // Group 1 is groups[0]. GroupIndex checks the range before it stores an index, and GroupsNum
    // clears the index whenever it replaces the list, so this stays in bounds. The pointer holds
    // until the list is replaced or the client forgotten.
    return &state.groups[state.group - 1];
}

const FleetVehicle* AutomationService::currentVehicle()
{
    const FleetGroup* group = currentGroup();
    if (!group)
        return nullptr;
    const Client& state = client();
    if (state.car == 0) {
        fail(kSelectionError, QStringLiteral("No vehicle is selected: set CarIndex first"));
        return nullptr;
    }
    // CarIndex checked the number against this same group, and a change of group sets it back to
    // 0, so it cannot point into another group's vehicles.
    return &group->vehicles[state.car - 1];
}

// A set running means that the outcome has not been collected yet. result() waits for the worker,
// and no other client is answered meanwhile, which is why clients ask ComputingBusy first. A
// stored error is reported again at each later call until the next StartComputing.
bool AutomationService::finishComputation(Client& state)
{
    if (state.running) {
        state.result = state.running->result();
        state.running.reset();
        // The first trip is selected by itself, so a client can take its points without calling
        // TripIndex.
        state.trip = state.result.trips.isEmpty() ? 0 : 1;
    }
    if (!state.result.error.isEmpty()) {
        fail(kTrackError, state.result.error);
        return false;
    }
    return true;
}

const Track* AutomationService::currentTrip()
{
    Client& state = client();
    if (!finishComputation(state))
        return nullptr;
    if (state.trip == 0) {
        // Both cases have no trip selected. computed tells them apart: it is false until the first
        // StartComputing and true from then on.
        fail(kSelectionError, state.computed
                                  ? QStringLiteral("No trip was found: TripsNum is 0")
                                  : QStringLiteral("Nothing computed: call StartComputing first"));
        return nullptr;
    }
    return &state.result.trips[state.trip - 1];
}

int AutomationService::GroupsNum()
{
    Client& state = client();
    // A catalogue read starts here: a changing catalogue is read afresh for it.
    if (m_fleet.rereadGroups) {
        try {
            // If the reading throws, the assignment does not happen and the catalogue held before
            // stays in place.
            m_fleet.groups = m_fleet.rereadGroups();
        } catch (const AppError& error) {
            qWarning("kalvatrek-dispatcher: the catalogue read before is served: %s",
                     qUtf8Printable(error.message()));
        }
        // The selection goes with the old list, as its indices could mean other groups in the new
        // one. A fleet without rereadGroups skips all this, and there GroupsNum leaves the
        // selection alone.
        state.groups = m_fleet.groups;
        state.group = 0;
        state.car = 0;
    }
    return int(state.groups.size());
}

void AutomationService::GroupIndex(int index)
{
    Client& state = client();
    // A refused index leaves the earlier selection as it was.
    if (index < 1 || index > state.groups.size()) {
        fail(kIndexError, QStringLiteral("Group index %1 is out of range 1..%2")
                              .arg(index)
                              .arg(state.groups.size()));
        return;
    }
    state.group = index;
    // A vehicle index counts within one group, so it is cleared here, even when the same group is
    // selected again.
    state.car = 0;
}

QString AutomationService::GroupFileName()
{
    const FleetGroup* group = currentGroup();
    return group ? group->file : QString();
}

QString AutomationService::GroupName()
{
    const FleetGroup* group = currentGroup();
    return group ? group->name : QString();
}

QString AutomationService::GroupAddress()
{
    const FleetGroup* group = currentGroup();
    return group ? group->address : QString();
}

QString AutomationService::GroupContacts()
{
    const FleetGroup* group = currentGroup();
    return group ? group->contacts : QString();
}

int AutomationService::GroupCarsNum()
{
    const FleetGroup* group = currentGroup();
    return group ? int(group->vehicles.size()) : 0;
}

void AutomationService::CarIndex(int index)
{
    const FleetGroup* group = currentGroup();
    if (!group)
        return;
    if (index < 1 || index > group->vehicles.size()) {
        fail(kIndexError, QStringLiteral("Vehicle index %1 is out of range 1..%2 of group \"%3\"")
                              .arg(index)
                              .arg(group->vehicles.size())
                              .arg(group->name));
        return;
    }
    client().car = index;
}

// The 0 for a missing vehicle is seen only inside the process; a bus client gets the error already
// sent by currentVehicle().
int AutomationService::CarDevice()
{
    const FleetVehicle* vehicle = currentVehicle();
    return vehicle ? vehicle->device : 0;
}

QString AutomationService::CarModel()
{
    const FleetVehicle* vehicle = currentVehicle();
    return vehicle ? vehicle->model : QString();
}

QString AutomationService::CarNumber()
{
    const FleetVehicle* vehicle = currentVehicle();
    return vehicle ? vehicle->number : QString();
}

QString AutomationService::CarAlias()
{
    const FleetVehicle* vehicle = currentVehicle();
    return vehicle ? vehicle->alias : QString();
}

QString AutomationService::CarTelNum()
{
    const FleetVehicle* vehicle = currentVehicle();
    return vehicle ? vehicle->phone : QString();
}

QString AutomationService::CarCheckPointsFile()
{
    const FleetVehicle* vehicle = currentVehicle();
    return vehicle ? vehicle->checkpointsFile : QString();
}

QString AutomationService::CarRoute()
{
    const FleetVehicle* vehicle = currentVehicle();
    return vehicle ? vehicle->route : QString();
}

QString AutomationService::CarDrivers()
{
    const FleetVehicle* vehicle = currentVehicle();
    return vehicle ? vehicle->drivers : QString();
}

// The lists run in parallel: position i in the returned device numbers and in each list belongs to
// the same vehicle. An empty field is still appended, or the later positions would shift.
QList<int> AutomationService::GroupCarsRecords(int first, int count, QStringList& models,
                                               QStringList& numbers, QStringList& routes,
                                               QStringList& drivers, QStringList& aliases,
                                               QStringList& telNums, QStringList& checkPointsFiles)
{
    const FleetGroup* group = currentGroup();
    if (!group)
        return {};
    if (first < 1 || count < 0) {
        fail(kArgumentError,
             QStringLiteral("Vehicles from %1, %2 of them: expected from 1 and a count not below 0")
                 .arg(first)
                 .arg(count));
        return {};
    }
    QList<int> devices;
    // The range is cut to the group: with 8 vehicles, first 7 and count 5 give min(8, 6 + 5) = 8,
    // so vehicles 7 and 8 are returned. A first beyond the group gives empty lists and no error.
    // The sum is made in qsizetype, as two large int values could overflow.
    const qsizetype end = std::min(group->vehicles.size(), qsizetype(first - 1) + count);
    for (qsizetype i = first - 1; i < end; ++i) {
        const FleetVehicle& vehicle = group->vehicles[i];
        devices << vehicle.device;
        models << vehicle.model;
        numbers << vehicle.number;
        routes << vehicle.route;
        drivers << vehicle.drivers;
        aliases << vehicle.alias;
        telNums << vehicle.phone;
        checkPointsFiles << vehicle.checkpointsFile;
    }
    return devices;
}

// Checks the request, starts the work on another thread and returns at once. An earlier
// computation of this client that is still running goes on to its end, but its outcome is no
// longer looked at.
void AutomationService::StartComputing(const QString& groupFileName, int device,
                                       const QString& periodBegin, const QString& periodEnd,
                                       const QString& kind, int splitMinutes)
{
    Q_UNUSED(kind); // every track is served whatever its source kind
    Client& state = client();
    // A refused request leaves no trips behind, so that TripsNum reads 0.
    state.running.reset();
    state.result = {};
    state.trip = 0;
    // Set before the checks, so that after a refused request currentTrip() reports that no trip
    // was found instead of asking for StartComputing.
    state.computed = true;

    if (!m_fleet.hasDevice(device)) {
        fail(kDeviceError, QStringLiteral("Device %1 is in no group").arg(device));
        return;
    }
    // With an empty file name it is enough that the device is in some group.
    if (!groupFileName.isEmpty() && !m_fleet.groupFileHoldsDevice(groupFileName, device)) {
        fail(kDeviceError, QStringLiteral("Device %1 is not in the group of file \"%2\"")
                               .arg(device)
                               .arg(groupFileName));
        return;
    }
    // Only the form of the two texts is checked. A period that ends before it begins is passed on
    // to the track source as it is.
    const std::optional<QDateTime> begin = daynumber::parsePeriodText(periodBegin);
    const std::optional<QDateTime> end = daynumber::parsePeriodText(periodEnd);
    if (!begin || !end) {
        fail(kArgumentError,
             QStringLiteral("Bad period \"%1\" - \"%2\": expected dd.mm.yyyy hh:mm:ss")
                 .arg(periodBegin, periodEnd));
        return;
    }
    if (splitMinutes < 0) {
        fail(
            kArgumentError,
            QStringLiteral("The split gap must not be negative, got %1 minutes").arg(splitMinutes));
        return;
    }

    const double beginDay = daynumber::fromDateTime(*begin);
    const double endDay = daynumber::fromDateTime(*end);
    // The worker gets copies and touches neither this object nor the client's entry, which may be
    // gone before it ends. Several clients can have computations running together, so the track
    // source has to bear calls from more than one thread.
    state.running = QtConcurrent::run(
        [tracks = m_fleet.tracks, device, beginDay, endDay, splitMinutes]() -> Computation {
            try {
                Computation computation{
                    splitTrips(tracks->points(device, beginDay, endDay), splitMinutes), {}, {}};
                // Made ahead: the first trip is the one clients take, most of them this way.
                if (!computation.trips.isEmpty())
                    computation.firstTripFile = sealedTripFile(computation.trips.constFirst()).file;
                return computation;
            } catch (const AppError& error) {
                return {{}, error.message(), {}};
            }
        });
}

int AutomationService::ComputingBusy()
{
    Client& state = client();
    // Also 0 when nothing was started or the outcome has already been collected.
    if (!state.running || state.running->isFinished())
        return 0;
    if (!calledFromDBus())
        return 1;
    // Tracks are read at the request, so a computation is seldom done at once. The answer
    // waits for its end, for kBusyAnswerMs at most, so that a client polling at intervals
    // mostly learns that it is done at its first question instead of sleeping once more.
    setDelayedReply(true);
    // Two events compete to answer, the end of the computation and the timer. exchange() gives
    // false to the first, which sends, and true to the second, which does nothing. Both run on
    // this object's thread, so a plain bool is enough. The message and connection are copied
    // because the context of the call is gone by then.
    const auto answer = [call = message(), bus = connection(),
                         answered = std::make_shared<bool>(false)](int busy) {
        if (!std::exchange(*answered, true))
            bus.send(call.createReply(busy));
    };
    state.running->then(this, [answer](const Computation&) { answer(0); });
    QTimer::singleShot(kBusyAnswerMs, this, [answer] { answer(1); });
    // Over the bus this value is not sent, as the reply was declared delayed.
    return 1;
}

// Waits for a computation still running. Before any StartComputing it returns 0 without an error.
int AutomationService::TripsNum()
{
    Client& state = client();
    if (!finishComputation(state))
        return 0;
    return int(state.result.trips.size());
}

void AutomationService::TripIndex(int index)
{
    Client& state = client();
    if (!finishComputation(state))
        return;
    // With no trips at all each index is refused, and the text then reads 1..0.
    if (index < 1 || index > state.result.trips.size()) {
        fail(kIndexError, QStringLiteral("Trip index %1 is out of range 1..%2")
                              .arg(index)
                              .arg(state.result.trips.size()));
        return;
    }
    state.trip = index;
}

QList<double> AutomationService::TrackCrdsArray()
{
    const Track* trip = currentTrip();
    if (!trip)
        return {};
    if (trip->size() > kMaxPointsPerReply) {
        fail(kTooLargeError,
             QStringLiteral("The trip has %1 points; at most %2 fit in one D-Bus reply")
                 .arg(trip->size())
                 .arg(kMaxPointsPerReply));
        return {};
    }
    // The values must follow the order of pointlayout::Field, as the array carries no names: the
    // latitude of the third point is at 2 * 5 + 1 = 11.
    QList<double> values;
    values.reserve(trip->size() * pointlayout::kValuesPerPoint);
    for (const TrackPoint& point : *trip)
        values << point.dayNumber << point.latitude << point.longitude << point.speed
               << point.course;
    return values;
}

int AutomationService::TripCrdEntriesNum()
{
    const Track* trip = currentTrip();
    return trip ? int(trip->size()) : 0;
}

QDBusUnixFileDescriptor AutomationService::TrackCrdsFile(int& entries)
{
    // Set first, so that the output has a value on the error paths too.
    entries = 0;
    const Track* trip = currentTrip();
    if (!trip)
        return {};
    Client& state = client();
    TripFile made;
    // The file made ahead is handed over once; exchange() leaves an invalid descriptor behind. A
    // second request for trip 1, or one after the making ahead failed, builds a new file like the
    // other trips.
    if (state.trip == 1 && state.result.firstTripFile.isValid())
        made.file = std::exchange(state.result.firstTripFile, {});
    else
        made = sealedTripFile(*trip);
    if (!made.fault.isEmpty()) {
        fail(kTrackError, made.fault);
        return {};
    }
    entries = int(trip->size());
    return made.file;
}

// Leaves the client's selection and computation alone. A device that is refused or cannot be read
// does not fail the call: its entry in the file carries the status and the reason, and the other
// devices still get their trips.
QDBusUnixFileDescriptor AutomationService::TripsOfDevices(const QStringList& groupFileNames,
                                                          const QList<int>& devices,
                                                          const QString& periodBegin,
                                                          const QString& periodEnd,
                                                          const QString& kind, int splitMinutes)
{
    Q_UNUSED(kind); // every track is served whatever its source kind
    // Called for its effect only: the caller becomes known, which stops the idle timer and puts
    // the caller under watch.
    client();
    // The lists are read in parallel, file name i with device i, so differing lengths would pair
    // them wrongly or run past an end.
    if (groupFileNames.size() != devices.size()) {
        fail(kArgumentError, QStringLiteral("%1 group files for %2 devices")
                                 .arg(groupFileNames.size())
                                 .arg(devices.size()));
        return {};
    }
    const std::optional<QDateTime> begin = daynumber::parsePeriodText(periodBegin);
    const std::optional<QDateTime> end = daynumber::parsePeriodText(periodEnd);
    if (!begin || !end) {
        fail(kArgumentError,
             QStringLiteral("Bad period \"%1\" - \"%2\": expected dd.mm.yyyy hh:mm:ss")
                 .arg(periodBegin, periodEnd));
        return {};
    }
    if (splitMinutes < 0) {
        fail(
            kArgumentError,
            QStringLiteral("The split gap must not be negative, got %1 minutes").arg(splitMinutes));
        return {};
    }
    std::vector<AskedDevice> asked;
    asked.reserve(std::size_t(devices.size()));
    // The same two device checks as in StartComputing, but a refusal is noted and the loop goes
    // on.
    for (qsizetype i = 0; i < devices.size(); ++i) {
        AskedDevice device{devices[i], {}};
        if (!m_fleet.hasDevice(device.device)) {
            device.refusal = QStringLiteral("Device %1 is in no group").arg(device.device);
        } else if (!groupFileNames[i].isEmpty() &&
                   !m_fleet.groupFileHoldsDevice(groupFileNames[i], device.device)) {
            device.refusal = QStringLiteral("Device %1 is not in the group of file \"%2\"")
                                 .arg(device.device)
                                 .arg(groupFileNames[i]);
        }
        asked.push_back(std::move(device));
    }
    const double beginDay = daynumber::fromDateTime(*begin);
    const double endDay = daynumber::fromDateTime(*end);
    auto computing = QtConcurrent::run(
        [tracks = m_fleet.tracks, asked = std::move(asked), beginDay, endDay, splitMinutes] {
            return tripBundleFile(*tracks, asked, beginDay, endDay, splitMinutes);
        });
    if (!calledFromDBus())
        return computing.result().file;
    // Answered when computed: the calls of other clients, and this one's, go on meanwhile.
    setDelayedReply(true);
    // Runs on this object's thread once the file is made. It answers from copies of the message
    // and connection, as the call itself has long returned.
    computing.then(this, [call = message(), bus = connection()](const TripFile& made) {
        bus.send(made.fault.isEmpty() ? call.createReply(QVariant::fromValue(made.file))
                                      : call.createErrorReply(kTrackError, made.fault));
    });
    return {};
}
