/*
 * Carries the automation calls to the dispatcher over D-Bus and asks the user through the prompt
 * when a read fails. Ordinary calls meet in call(), which takes the reply from the plan sent ahead
 * or sends afresh through attach(), and attach() finds or starts the dispatcher. m_peer is the bus
 * owner in use; the selection and the computation remember the owner that was told of them, so a
 * read after a restart fails instead of answering from other state. Tracks are shared, not copied.
 * For many devices, sendTripsRequest comes first, then takeTripCount for each device, with
 * takeFirstTrip straight after its count.
 */
#include "kalvatrekautomation.h"

#include "apperror.h"
#include "dbusnames.h"
#include "kalvatrekproxy.h"
#include "pointlayout.h"
#include "tripbundle.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {
// The generic failure code reported with D-Bus errors, which carry none of their own.
constexpr long kGenericFailure = static_cast<long>(static_cast<int32_t>(0x80004005u));

using Operation = IKalvatrekAutomation::Operation;
using Proxy = RuKalvatrekIKalvatrekAutomationInterface;

// Each operation as the dispatcher knows it: its method's name, for messages, beside the
// generated proxy's call of that method. In the order of Operation.
struct BusCall
{
    Operation operation;
    const char* method;
    // Gives a pending reply without waiting for it; call() decides whether to wait. A plain
    // function pointer, so the lambdas below may capture nothing, which lets the table be built at
    // compile time.
    QDBusPendingCall (*send)(Proxy& proxy, const QVariantList& arguments);
};

// The return type is spelled out because the generated proxy returns a reply class typed by each
// method's result. Converting to the common base QDBusPendingCall lets one pointer type fit every
// row.
#define KALVATREK_READ(op, method_)                                                                \
    {                                                                                              \
        Operation::op, #method_,                                                                   \
            [](Proxy& proxy, const QVariantList&) -> QDBusPendingCall { return proxy.method_(); }  \
    }
// value(0) of an empty list is an invalid QVariant and becomes 0, so a call without its argument
// sends 0 instead of reading past the list.
#define KALVATREK_SELECT(op, method_)                                                              \
    {                                                                                              \
        Operation::op, #method_,                                                                   \
            [](Proxy& proxy, const QVariantList& arguments) -> QDBusPendingCall {                  \
                return proxy.method_(arguments.value(0).toInt());                                  \
            }                                                                                      \
    }

constexpr BusCall kBusCalls[] = {
    KALVATREK_READ(GroupCount, GroupsNum),
    KALVATREK_SELECT(SelectGroup, GroupIndex),
    KALVATREK_READ(GroupFileName, GroupFileName),
    KALVATREK_READ(GroupName, GroupName),
    KALVATREK_READ(GroupAddress, GroupAddress),
    KALVATREK_READ(GroupContacts, GroupContacts),
    KALVATREK_READ(GroupVehicleCount, GroupCarsNum),
    KALVATREK_SELECT(SelectVehicle, CarIndex),
    KALVATREK_READ(VehicleDevice, CarDevice),
    KALVATREK_READ(VehicleModel, CarModel),
    KALVATREK_READ(VehicleNumber, CarNumber),
    KALVATREK_READ(VehicleAlias, CarAlias),
    KALVATREK_READ(VehiclePhone, CarTelNum),
    KALVATREK_READ(VehicleCheckpointsFile, CarCheckPointsFile),
    KALVATREK_READ(VehicleRoute, CarRoute),
    KALVATREK_READ(VehicleDrivers, CarDrivers),
    {Operation::StartComputing, "StartComputing",
     [](Proxy& proxy, const QVariantList& arguments) -> QDBusPendingCall {
         return proxy.StartComputing(arguments.value(0).toString(), arguments.value(1).toInt(),
                                     arguments.value(2).toString(), arguments.value(3).toString(),
                                     arguments.value(4).toString(), arguments.value(5).toInt());
     }},
    KALVATREK_READ(ComputingBusy, ComputingBusy),
    KALVATREK_READ(TripCount, TripsNum),
    KALVATREK_SELECT(SelectTrip, TripIndex),
    KALVATREK_READ(TripArray, TrackCrdsArray),
    KALVATREK_READ(TripEntryCount, TripCrdEntriesNum),
    KALVATREK_READ(TripFile, TrackCrdsFile),
    {Operation::VehicleRecords, "GroupCarsRecords",
     [](Proxy& proxy, const QVariantList& arguments) -> QDBusPendingCall {
         return proxy.GroupCarsRecords(arguments.value(0).toInt(), arguments.value(1).toInt());
     }},
    {Operation::DeviceTrips, "TripsOfDevices",
     [](Proxy& proxy, const QVariantList& arguments) -> QDBusPendingCall {
         // The devices must arrive as a QVariant holding a QList<int>, which is how
         // sendTripsRequest packs them; the other positions follow the order of that same list.
         return proxy.TripsOfDevices(arguments.value(0).toStringList(),
                                     arguments.value(1).value<QList<int>>(),
                                     arguments.value(2).toString(), arguments.value(3).toString(),
                                     arguments.value(4).toString(), arguments.value(5).toInt());
     }},
};
#undef KALVATREK_READ
#undef KALVATREK_SELECT

constexpr bool inOperationOrder()
{
    for (std::size_t i = 0; i < std::size(kBusCalls); ++i) {
        // busCall() indexes the table with the enum's value, so a row out of place would send a
        // different method from the one asked for. The build stops here instead.
        if (kBusCalls[i].operation != Operation(i))
            return false;
    }
    // The length is measured against the last enumerator. An operation appended after DeviceTrips
    // has to take its place here, or a missing row would go unnoticed.
    return std::size(kBusCalls) == std::size_t(Operation::DeviceTrips) + 1;
}
static_assert(inOperationOrder(), "one bus call for each operation, in its order");

const BusCall& busCall(Operation operation)
{
    return kBusCalls[std::size_t(operation)];
}

QString callText(Operation operation)
{
    // The text carries the bus method's name, not the operation's: TripCount gives
    // "Automation->TripsNum".
    return QStringLiteral("Automation->%1").arg(QLatin1String(busCall(operation).method));
}

QString lostText(bool selection)
{
    // Asked for just where a holder is set, so a read that needs neither the selection nor the
    // computation does not end up with the second text.
    return selection ? QStringLiteral("связь с диспетчером прервалась после выбора группы и ТС; "
                                      "выбор потерян")
                     : QStringLiteral("связь с диспетчером прервалась после StartComputing; "
                                      "расчет потерян");
}

QString slowText(int timeoutMs)
{
    // Dividing by 1000.0 keeps fractions of a second: 1500 ms is shown as 1.5.
    return QStringLiteral("диспетчер не отвечает вовремя: ответа нет %1 с, хотя диспетчер "
                          "на связи (занят или перегружен)")
        .arg(QString::number(timeoutMs / 1000.0));
}

// Calls of a plan sent ahead and not yet answered: enough to spare the round trips, few
// enough that none waits in the dispatcher's queue anywhere near the reply timeout.
constexpr std::size_t kMostCallsInFlight = 256;
// Kept in 64 bits so that a point count times this size does not overflow an int.
constexpr qint64 kEntryBytes = pointlayout::kPointBytes;
// 2147483648 bytes. The cast comes before the shift because 2 << 30 does not fit in an int.
constexpr qint64 kDefaultMaxTripBytes = qint64(2) << 30;
// A track holds at most INT32_MAX values.
constexpr qint64 kMostTrackBytes = qint64(INT32_MAX / pointlayout::kValuesPerPoint) * kEntryBytes;

QString tooLargeText(qint64 bytes, qint64 limit)
{
    return QStringLiteral("поездка занимает %1 байт, больше допустимых %2 байт "
                          "(MOBILEKT_MAX_TRIP_BYTES)")
        .arg(bytes)
        .arg(limit);
}

// A reply's value as T, whether the bus delivered it as T or left it marshalled.
template <typename T> T replyValue(const QVariant& value)
{
    return value.canConvert<QDBusArgument>() ? qdbus_cast<T>(value) : value.value<T>();
}

struct SealedTrip
{
    // Null after a fault, but also for a trip without points, so callers must look at fault to
    // tell the two apart.
    std::shared_ptr<const double[]> block;
    QString fault; // empty when the values were read
};

// The values of `entries` points from a memory file that can no longer change,
// mapped and shared as it is: the seals let nothing change or shrink it under the mapping.
// A file above maxBytes is refused before it is mapped: a sparse one would cost its whole
// size in memory once read.
SealedTrip readSealedTrip(int fd, int entries, qint64 maxBytes)
{
    constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
    struct stat info = {};
    // Pipes and sockets are refused here, since the checks below rest on st_size, which describes
    // the content of a regular file.
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return {{}, QStringLiteral("диспетчер передал не файл трека")};
    // A file that does not support seals gives -1 and is refused like one with a seal missing.
    // Without the shrink seal the sender could cut the file short, and reading a mapped page past
    // the new end would kill this process with SIGBUS.
    const int seals = ::fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & kSeals) != kSeals)
        return {{}, QStringLiteral("файл трека не запечатан от изменений")};
    if (info.st_size > maxBytes)
        return {{}, tooLargeText(info.st_size, maxBytes)};
    // The remainder has to be tested as well as the quotient: division drops a partial point, so a
    // file of one and a half points would otherwise pass for one entry.
    if (entries < 0 || info.st_size % kEntryBytes != 0 || info.st_size / kEntryBytes != entries) {
        return {{},
                QStringLiteral("файл трека занимает %1 байт, а точек в поездке %2 (по %3 байт)")
                    .arg(info.st_size)
                    .arg(entries)
                    .arg(kEntryBytes)};
    }
    SealedTrip trip;
    // mmap fails for a length of zero, so a trip without points returns before it, with a null
    // block and no fault.
    if (entries == 0)
        return trip;
    const std::size_t bytes = std::size_t(info.st_size);
    // MAP_POPULATE brings the pages in now, in one go, instead of by a fault at the first touch of
    // each page.
    void* const mapped = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (mapped == MAP_FAILED) {
        return {{},
                QStringLiteral("файл трека не прочитан: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(errno)))};
    }
    // The mapping stays valid after the reply closes its descriptor, and the last holder of the
    // block unmaps it. The deleter carries the length because munmap needs it and the pointer does
    // not tell it.
    trip.block = std::shared_ptr<const double[]>(
        static_cast<const double*>(mapped),
        [bytes](const double* first) { ::munmap(const_cast<double*>(first), bytes); });
    return trip;
}
} // namespace

// Stores its arguments and leaves the bus alone; the first call that needs the dispatcher
// attaches. The prompt is not copied and must outlive this link and its companions, which are
// given the same one.
TKalvatrekAutomation::TKalvatrekAutomation(HrCheckPrompt& prompt, Options options,
                                           QDBusConnection connection)
    : m_prompt(prompt), m_options(std::move(options)), m_connection(std::move(connection))
{
}

TKalvatrekAutomation::~TKalvatrekAutomation()
{
    // The name is set just for links made by companion(), whose private connection is theirs to
    // give up; a connection passed in by a caller stays registered. The proxy goes first because
    // it works through that connection.
    if (!m_ownConnection.isEmpty()) {
        m_interface.reset();
        QDBusConnection::disconnectFromBus(m_ownConnection);
    }
}

qint64 TKalvatrekAutomation::maxTripBytesSetting()
{
    bool ok = false;
    const qint64 bytes = qEnvironmentVariable("MOBILEKT_MAX_TRIP_BYTES").trimmed().toLongLong(&ok);
    // An unset variable, text that is no number, zero and negative values all give the default of
    // 2 GiB. Larger numbers are cut to what a track can hold, so later counts of values stay
    // within an int.
    return ok && bytes > 0 ? std::min(bytes, kMostTrackBytes) : kDefaultMaxTripBytes;
}

TKalvatrekAutomation::Options TKalvatrekAutomation::besideExecutable()
{
    Options options;
    options.dispatcherProgram = QDir(QCoreApplication::applicationDirPath())
                                    .filePath(QStringLiteral("kalvatrek-dispatcher"));
    // A dispatcher we started leaves once its last client has gone.
    options.dispatcherArguments = {QStringLiteral("--exit-when-idle"), QStringLiteral("30")};
    return options;
}

bool TKalvatrekAutomation::waitForStartingDispatcher()
{
    QDBusConnectionInterface& bus = *m_connection.interface();
    QElapsedTimer waited;
    waited.start();
    // Ends at once when nobody holds the starting name. On a timeout attach() goes on to
    // startDispatcher(), whose own wait then begins from zero.
    while (bus.isServiceRegistered(dispatcherbus::startingServiceName())) {
        if (bus.isServiceRegistered(dispatcherbus::serviceName()))
            return true;
        if (waited.elapsed() >= m_options.startTimeoutMs)
            return false;
        QThread::msleep(50);
    }
    // The dispatcher may have taken its final name and given up the starting one between two
    // polls, so the final name is asked for once more after the loop.
    return bus.isServiceRegistered(dispatcherbus::serviceName());
}

bool TKalvatrekAutomation::startDispatcher(QString& reason)
{
    // Without a program to run, this link can use a running dispatcher but not start one.
    if (m_options.dispatcherProgram.isEmpty()) {
        reason = QStringLiteral("диспетчер не запущен");
        return false;
    }
    // The dispatcher writes why it could not start here as well as on its own error output,
    // which may be no terminal at all.
    const QTemporaryDir reportDir;
    const QString reportPath = reportDir.filePath(QStringLiteral("start-failure.txt"));
    const QStringList arguments =
        m_options.dispatcherArguments + QStringList{QStringLiteral("--failure-report"), reportPath};
    // A detached process is not our child, so its exit cannot be waited for. kill() with signal 0
    // sends nothing and merely tells whether the process still exists.
    qint64 pid = 0;
    if (!reportDir.isValid() ||
        !QProcess::startDetached(m_options.dispatcherProgram, arguments, {}, &pid)) {
        reason = QStringLiteral("не удалось запустить %1").arg(m_options.dispatcherProgram);
        return false;
    }
    QDBusConnectionInterface& bus = *m_connection.interface();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < m_options.startTimeoutMs) {
        if (bus.isServiceRegistered(dispatcherbus::serviceName()))
            return true;
        // Ours leaves at once when another dispatcher is starting: that one is waited for.
        if (::kill(static_cast<pid_t>(pid), 0) != 0 &&
            !bus.isServiceRegistered(dispatcherbus::startingServiceName())) {
            // The name may have been taken after the check at the top of the loop and before the
            // two checks that led here, so it is asked for again before this counts as a failure.
            if (bus.isServiceRegistered(dispatcherbus::serviceName()))
                return true;
            // The report must be read before returning, because reportDir removes its directory,
            // with the report in it, when it goes out of scope.
            QFile report(reportPath);
            const QString said = report.open(QIODevice::ReadOnly)
                                     ? QString::fromUtf8(report.readAll()).trimmed()
                                     : QString();
            reason =
                said.isEmpty()
                    ? QStringLiteral("%1 завершился при запуске").arg(m_options.dispatcherProgram)
                    : QStringLiteral("диспетчер не запустился: %1").arg(said);
            return false;
        }
        QThread::msleep(50);
    }
    // Nothing stops the started process here, so a later attach() can still find it once it has
    // taken its name.
    reason = QStringLiteral("запущенный %1 не занял имя %2 на сеансовой шине за %3 с")
                 .arg(m_options.dispatcherProgram, dispatcherbus::serviceName())
                 .arg(m_options.startTimeoutMs / 1000);
    return false;
}

TKalvatrekAutomation::Proxy& TKalvatrekAutomation::attach()
{
    // An existing proxy is taken without asking the bus again; silenceOf() drops it when a reply
    // shows that its dispatcher has gone.
    if (m_interface)
        return *m_interface;
    QString reason;
    // The conditions are tried in order and stop at the first that holds: a dispatcher that
    // already serves, then one that is still loading, and a new process last. Each of the failing
    // paths leaves its reason for the exception below.
    if (!m_connection.isConnected()) {
        reason = m_connection.lastError().message();
        if (reason.isEmpty())
            reason = QStringLiteral("нет соединения с сеансовой шиной D-Bus");
    } else if (m_connection.interface()->isServiceRegistered(dispatcherbus::serviceName()) ||
               waitForStartingDispatcher() || startDispatcher(reason)) {
        // The proxy is bound to the owner's unique name rather than the service name. After a
        // restart its calls then fail instead of reaching a new dispatcher that knows nothing of
        // the selection or the computation.
        const QDBusReply<QString> owner =
            m_connection.interface()->serviceOwner(dispatcherbus::serviceName());
        if (owner.isValid()) {
            m_interface =
                std::make_unique<Proxy>(owner.value(), dispatcherbus::objectPath(), m_connection);
            if (m_interface->isValid()) {
                // The timeout belongs to the proxy object, so each new proxy needs it set again.
                m_interface->setTimeout(m_options.replyTimeoutMs);
                // Set just after a successful attach and kept when the proxy is dropped, so that
                // it can still be compared with the holders and with the peers that refused a
                // method.
                m_peer = owner.value();
                return *m_interface;
            }
            reason = m_interface->lastError().message();
            m_interface.reset();
        } else {
            reason = owner.error().message();
        }
    }
    // Failing to attach throws without asking the user, unlike a failed read. Any read or write
    // that has to attach can therefore throw, whatever the prompt would answer.
    throw ComError(QStringLiteral("%1, ClassID: %2").arg(reason, dispatcherbus::serviceName()),
                   kGenericFailure);
}

std::optional<QVariant> TKalvatrekAutomation::read(Operation operation, Held needs,
                                                   std::source_location where)
{
    const std::optional<QDBusMessage> reply = readReply(operation, needs, where);
    if (!reply)
        return std::nullopt;
    // readReply() treats a reply without arguments as a failed read, so there is a first one to
    // return.
    return reply->arguments().constFirst();
}

std::optional<QDBusMessage> TKalvatrekAutomation::readReply(Operation operation, Held needs,
                                                            std::source_location where,
                                                            bool unknownMethodIsAnswer,
                                                            const QVariantList& arguments)
{
    // The last branch is a temporary, which makes the whole expression one; the reference keeps
    // that copy alive to the end of the function. An empty holder means that nothing was selected
    // or computed through this link yet, and the read then goes out unchecked.
    const QString& holder = needs == Held::Selection     ? m_selectionHolder
                            : needs == Held::Computation ? m_computationHolder
                                                         : QString();
    if (!holder.isEmpty()) {
        // Only the dispatcher that was told can answer; a dropped link may be taken up again
        // only while that same dispatcher still serves.
        const bool holderServes =
            m_interface
                ? m_peer == holder
                : m_connection.isConnected() && m_connection.interface()
                                                        ->serviceOwner(dispatcherbus::serviceName())
                                                        .value() == holder;
        // The read is not sent at all: another dispatcher would answer it from its own state, and
        // the value could pass for the one that was asked for.
        if (!holderServes) {
            failedRead(operation, lostText(needs == Held::Selection), where);
            return std::nullopt;
        }
    }
    // Attaches first when the link was dropped. With a holder set, the check above has just seen
    // that same dispatcher holding the service name.
    const QDBusMessage reply = call(operation, arguments, QDBus::Block);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        return reply;
    // The error reply itself is handed back, without a question to the user and without dropping
    // the link, so that the caller can remember the refusal and take the older calls.
    if (unknownMethodIsAnswer && QDBusError(reply).type() == QDBusError::UnknownMethod)
        return reply;
    // Must come before failedRead(), which may throw: the link to a vanished dispatcher has to be
    // dropped even when the user chooses to stop.
    const Silence silence = silenceOf(reply);
    // What the vanished dispatcher held is lost with it; a slow one still holds it.
    failedRead(operation,
               silence == Silence::Slow                        ? slowText(m_options.replyTimeoutMs)
               : silence == Silence::Gone && !holder.isEmpty() ? lostText(needs == Held::Selection)
               : reply.type() == QDBusMessage::ErrorMessage
                   ? reply.errorMessage()
                   : QStringLiteral("пустой ответ диспетчера"),
               where);
    // Reached when the user chose to go on; each caller then puts its own empty value in place of
    // the answer.
    return std::nullopt;
}

std::optional<QVariant> TKalvatrekAutomation::failedRead(Operation operation,
                                                         const QString& message,
                                                         std::source_location where)
{
    // Calls planned past a failure are made one by one, after the caller has seen it.
    dropPlan();
    const QString failure =
        hrcheck::failureText(callText(operation), message, kGenericFailure,
                             QString::fromUtf8(where.file_name()), static_cast<int>(where.line()));
    // Yes ends the work with an exception. No and Cancel both return nullopt, so a caller must be
    // ready to continue without the value.
    switch (m_prompt.ask(hrcheck::caption(), hrcheck::questionText(failure))) {
    case HrCheckPrompt::Answer::Yes:
        throw ComError(failure, kGenericFailure, QString::fromUtf8(where.file_name()));
    case HrCheckPrompt::Answer::Cancel:
        // Without a debugger to catch it, SIGTRAP would end the process by default, so Cancel then
        // acts like No.
        if (hrcheck::debuggerAttached())
            std::raise(SIGTRAP);
        break;
    case HrCheckPrompt::Answer::No:
        break;
    }
    return std::nullopt;
}

void TKalvatrekAutomation::write(Operation operation, const QVariantList& arguments, Held sets,
                                 Wait wait)
{
    // The call goes before the holder is recorded, because it may attach and so change m_peer.
    // Without a wait the reply is an empty message, which silenceOf() takes for no error.
    const QDBusMessage reply =
        call(operation, arguments, wait == Wait::ForReply ? QDBus::Block : QDBus::NoBlock);
    // Whether it took or not, what this write set lives on that dispatcher or nowhere.
    if (sets == Held::Selection)
        m_selectionHolder = m_peer;
    else if (sets == Held::Computation)
        m_computationHolder = m_peer;
    // Called for its effect alone: it drops the link when the dispatcher has gone. A failed write
    // asks the user nothing; the question comes with a read that depends on it.
    silenceOf(reply);
}

void TKalvatrekAutomation::planCalls(const CallPlan& plan)
{
    dropPlan();
    // Planning does not attach, since that could start a dispatcher or throw. Without a link
    // nothing is queued and the calls go out one at a time.
    if (!m_interface)
        return;
    for (const PlannedCall& planned : plan.calls())
        m_planned.push_back({planned.operation, planned.arguments, std::nullopt});
    sendPlanned();
}

void TKalvatrekAutomation::sendPlanned()
{
    // m_sent counts the calls at the front of the queue that are already on the bus. Of a plan of
    // 300 calls the first 256 go at once; when the first is answered it leaves the queue, m_sent
    // falls to 255 and the 257th is sent.
    while (m_interface && m_sent < m_planned.size() && m_sent < kMostCallsInFlight) {
        SentCall& next = m_planned[m_sent++];
        next.reply = busCall(next.operation).send(*m_interface, next.arguments);
    }
}

void TKalvatrekAutomation::dropPlan()
{
    // Replies still under way are discarded unread. The count is reset together with the queue
    // because it is a position in it; a stale one would make sendPlanned() pass over calls of the
    // next plan.
    m_planned.clear();
    m_sent = 0;
}

QDBusMessage TKalvatrekAutomation::call(Operation operation, const QVariantList& arguments,
                                        QDBus::CallMode mode)
{
    if (!m_planned.empty()) {
        SentCall next = std::move(m_planned.front());
        m_planned.pop_front();
        // The front call may not have been sent, and then the unsigned count must not go below
        // zero.
        m_sent = m_sent > 0 ? m_sent - 1 : 0;
        // Both the operation and its arguments must match: selecting trip 3 does not accept the
        // reply planned for trip 2. The call has already left the queue at this point, whether it
        // matches or not.
        if (m_interface && next.reply && next.operation == operation &&
            next.arguments == arguments) {
            sendPlanned(); // the window moves on while this answer is awaited
            // The planned message is already on the bus, so a caller that wants no reply has
            // nothing left to do; the empty message stands for no error.
            if (mode == QDBus::NoBlock)
                return {};
            next.reply->waitForFinished();
            return next.reply->reply();
        }
        // After a departure from the plan the remaining replies could belong to other selections,
        // so they go too, and this call is sent afresh below.
        dropPlan();
    }
    QDBusPendingCall reply = busCall(operation).send(attach(), arguments);
    if (mode == QDBus::NoBlock)
        return {};
    reply.waitForFinished();
    return reply.reply();
}

TKalvatrekAutomation::Silence TKalvatrekAutomation::silenceOf(const QDBusMessage& reply)
{
    // None means that the dispatcher answered, perhaps with an error; Slow that it is still on the
    // bus and the link is kept; Gone that the link was dropped. An unknown service or a lost
    // connection counts as Gone without further questions to the bus.
    const QDBusError::ErrorType error = QDBusError(reply).type();
    if (error == QDBusError::NoReply || error == QDBusError::Timeout ||
        error == QDBusError::TimedOut) {
        // The bus says the same when the dispatcher left with the call unanswered; the
        // dispatcher that is still there is only slow.
        if (!m_peer.isEmpty() && m_connection.isConnected() &&
            m_connection.interface()->isServiceRegistered(m_peer).value())
            return Silence::Slow;
    } else if (error == QDBusError::UnknownMethod || error == QDBusError::UnknownObject ||
               error == QDBusError::UnknownInterface) {
        // A dispatcher on its way out answers so once its objects are gone; by then it has
        // given up its name.
        if (m_peer.isEmpty() || !m_connection.isConnected() ||
            m_connection.interface()->serviceOwner(dispatcherbus::serviceName()).value() == m_peer)
            return Silence::None;
    } else if (error != QDBusError::ServiceUnknown && error != QDBusError::Disconnected) {
        // Errors that the dispatcher raised itself end here, as do good replies and the empty
        // message of a call that was not waited for.
        return Silence::None;
    }
    // The next call attaches afresh, starting the dispatcher again if need be.
    m_interface.reset();
    // The planned replies came from the dispatcher that has gone. m_peer is left as it was, so the
    // holders still tell whose state was lost.
    dropPlan();
    return Silence::Gone;
}

int TKalvatrekAutomation::readInt(Operation operation, Held needs, std::source_location where)
{
    const auto value = read(operation, needs, where);
    // After a failed read that the user went on from, the result is 0 and looks the same as a real
    // zero.
    return value ? value->toInt() : 0;
}

QString TKalvatrekAutomation::readText(Operation operation, Held needs, std::source_location where)
{
    const auto value = read(operation, needs, where);
    // A failed read that the user went on from gives a null text, which a caller testing isEmpty()
    // cannot tell from an empty field.
    return value ? value->toString() : QString();
}

int TKalvatrekAutomation::GroupsNum()
{
    // The count depends on no earlier write, so no holder is checked and a newly started
    // dispatcher may answer it.
    return readInt(Operation::GroupCount, Held::Nothing);
}
void TKalvatrekAutomation::setGroupIndex(int index)
{
    // Records the dispatcher that was told as the holder of the selection; the group and vehicle
    // reads below fail once another one has taken its place.
    write(Operation::SelectGroup, {index}, Held::Selection);
}
QString TKalvatrekAutomation::GroupFileName()
{
    return readText(Operation::GroupFileName, Held::Selection);
}
QString TKalvatrekAutomation::GroupName()
{
    return readText(Operation::GroupName, Held::Selection);
}
QString TKalvatrekAutomation::GroupAddress()
{
    return readText(Operation::GroupAddress, Held::Selection);
}
QString TKalvatrekAutomation::GroupContacts()
{
    return readText(Operation::GroupContacts, Held::Selection);
}
int TKalvatrekAutomation::GroupCarsNum()
{
    return readInt(Operation::GroupVehicleCount, Held::Selection);
}
void TKalvatrekAutomation::setCarIndex(int index)
{
    // Does not renew the holder. If the dispatcher was replaced since the group was selected, the
    // new one has no group from us, and the vehicle reads must go on failing as a lost selection.
    write(Operation::SelectVehicle, {index}, Held::Nothing);
}
int TKalvatrekAutomation::CarDevice()
{
    return readInt(Operation::VehicleDevice, Held::Selection);
}
QString TKalvatrekAutomation::CarModel()
{
    return readText(Operation::VehicleModel, Held::Selection);
}
QString TKalvatrekAutomation::CarNumber()
{
    return readText(Operation::VehicleNumber, Held::Selection);
}
QString TKalvatrekAutomation::CarAlias()
{
    return readText(Operation::VehicleAlias, Held::Selection);
}
QString TKalvatrekAutomation::CarTelNum()
{
    return readText(Operation::VehiclePhone, Held::Selection);
}
QString TKalvatrekAutomation::CarCheckPointsFile()
{
    return readText(Operation::VehicleCheckpointsFile, Held::Selection);
}
QString TKalvatrekAutomation::CarRoute()
{
    return readText(Operation::VehicleRoute, Held::Selection);
}
QString TKalvatrekAutomation::CarDrivers()
{
    return readText(Operation::VehicleDrivers, Held::Selection);
}

// The values are listed in the order in which the StartComputing row of kBusCalls takes them by
// position. One out of place would be converted without any error.
void TKalvatrekAutomation::StartComputing(const QString& groupFileName, int device,
                                          const QString& begin, const QString& end,
                                          const QString& kind, int splitMinutes)
{
    // Each vehicle of a run is asked for in turn: the reads that follow tell whether it took.
    write(Operation::StartComputing, {groupFileName, device, begin, end, kind, splitMinutes},
          Held::Computation, Wait::No);
}

int TKalvatrekAutomation::ComputingBusy()
{
    return readInt(Operation::ComputingBusy, Held::Computation);
}
int TKalvatrekAutomation::TripsNum()
{
    return readInt(Operation::TripCount, Held::Computation);
}
void TKalvatrekAutomation::setTripIndex(int index)
{
    // The holder stays the dispatcher that was told to compute, since choosing a trip on another
    // one would not bring the computation back. No reply is awaited: messages of one connection
    // arrive in the order sent, so a read made next reaches the dispatcher after this.
    write(Operation::SelectTrip, {index}, Held::Nothing, Wait::No);
}
int TKalvatrekAutomation::TripCrdEntriesNum()
{
    return readInt(Operation::TripEntryCount, Held::Computation);
}

QList<double> TKalvatrekAutomation::TrackCrdsArray()
{
    const auto value =
        read(Operation::TripArray, Held::Computation, std::source_location::current());
    if (!value)
        return {};
    // Qt leaves an array of doubles marshalled unless its type was already known on arrival, so
    // both forms are accepted. The length is not compared with the entry count here;
    // tripThroughArray() does that.
    if (value->canConvert<QDBusArgument>())
        return qdbus_cast<QList<double>>(*value);
    return value->value<QList<double>>();
}

IKalvatrekAutomation::TripValues TKalvatrekAutomation::tripThroughArray()
{
    constexpr Operation kOperation = Operation::TripArray;
    const std::source_location where = std::source_location::current();
    // Both requests go out together, so the array and its count cost one round trip. The two reads
    // below must keep this order, or the plan is dropped and the calls are made again.
    planCalls(CallPlan().tripArray().tripEntryCount());
    const std::optional<QVariant> value = read(kOperation, Held::Computation, where);
    // A default TripValues holds no block and -1 entries, the mark of a failed read; a trip
    // without points has 0 entries instead.
    if (!value)
        return TripValues();
    const std::optional<QVariant> entries =
        read(Operation::TripEntryCount, Held::Computation, std::source_location::current());
    if (!entries)
        return TripValues();
    // The list is put under shared ownership at once, so that the result can point into it instead
    // of copying the values.
    auto array = std::make_shared<QList<double>>(value->canConvert<QDBusArgument>()
                                                     ? qdbus_cast<QList<double>>(*value)
                                                     : value->value<QList<double>>());
    const int count = entries->toInt();
    QString fault;
    // The order matters: a negative count is refused first, so the byte size and the value count
    // worked out from it below are not negative. A count of 3 then needs exactly three times
    // kValuesPerPoint values.
    if (count < 0) {
        fault = QStringLiteral("диспетчер назвал отрицательное число точек поездки: %1").arg(count);
    } else if (qint64(count) * kEntryBytes > m_options.maxTripBytes) {
        fault = tooLargeText(qint64(count) * kEntryBytes, m_options.maxTripBytes);
    } else if (array->size() != qsizetype(count) * pointlayout::kValuesPerPoint) {
        fault = QStringLiteral("массив трека содержит %1 значений, а точек в поездке %2 (по %3 "
                               "значений)")
                    .arg(array->size())
                    .arg(count)
                    .arg(pointlayout::kValuesPerPoint);
    }
    // The fault is collected first and reported once, so the user gets a single question for this
    // trip.
    if (!fault.isEmpty()) {
        failedRead(kOperation, fault, where);
        return TripValues();
    }
    const std::size_t size = std::size_t(array->size());
    // The pointer aims at the first value but shares ownership with the list, so the values live
    // as long as any copy of the block. constData() does not detach, so the address stays that of
    // the shared list.
    return TripValues{std::shared_ptr<const double[]>(array, array->constData()), size, count};
}

std::optional<IKalvatrekAutomation::TripValues> TKalvatrekAutomation::TrackCrdsFile()
{
    constexpr Operation kOperation = Operation::TripFile;
    const std::source_location where = std::source_location::current();
    // A remembered refusal counts just while attached. After the link was dropped the next
    // dispatcher may be another one, so it has to be asked.
    if (!(m_connection.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing) ||
        (m_interface && m_peer == m_fileRefusedBy))
        return std::nullopt;
    const std::optional<QDBusMessage> reply = readReply(kOperation, Held::Computation, where, true);
    // A failed read gives an engaged result, not nullopt. The latter would send the caller on to
    // TrackCrdsArray for a trip about which the user has already been asked.
    if (!reply)
        return TripValues();
    if (reply->type() == QDBusMessage::ErrorMessage) { // an older dispatcher
        // Remembered by unique bus name, which a restarted process does not get again, so a newer
        // dispatcher is asked afresh.
        m_fileRefusedBy = m_peer;
        return std::nullopt;
    }
    const QVariantList arguments = reply->arguments();
    // Starts out as a fault, so a reply with the wrong number or type of values falls through to
    // the report below without a branch of its own.
    SealedTrip trip{{}, QStringLiteral("ответ диспетчера не содержит файла трека")};
    if (arguments.size() == 2 && arguments[0].canConvert<QDBusUnixFileDescriptor>()) {
        trip = readSealedTrip(arguments[0].value<QDBusUnixFileDescriptor>().fileDescriptor(),
                              arguments[1].toInt(), m_options.maxTripBytes);
    }
    if (!trip.fault.isEmpty()) {
        failedRead(kOperation, trip.fault, where);
        return TripValues();
    }
    // readSealedTrip() has already proved this count to be non-negative and to match the file's
    // size, so the product below describes exactly what is mapped.
    const int entries = arguments[1].toInt();
    return TripValues{std::move(trip.block), std::size_t(entries) * pointlayout::kValuesPerPoint,
                      entries};
}

std::optional<std::vector<IKalvatrekAutomation::VehicleRecord>>
TKalvatrekAutomation::readVehicleRecords(int first, int count)
{
    constexpr Operation kOperation = Operation::VehicleRecords;
    const std::source_location where = std::source_location::current();
    // As with the trip file, the refusal holds for the attached dispatcher alone, and vehicles are
    // then read one by one.
    if (m_interface && m_peer == m_recordsRefusedBy)
        return std::nullopt;
    const std::optional<QDBusMessage> reply =
        readReply(kOperation, Held::Selection, where, true, {first, count});
    if (!reply)
        return std::nullopt;
    if (reply->type() == QDBusMessage::ErrorMessage) { // an older dispatcher
        m_recordsRefusedBy = m_peer;
        return std::nullopt;
    }
    const QVariantList values = reply->arguments();
    // The reply is laid out by column: a list of devices, then seven lists of texts. Position i in
    // each of the eight lists belongs to the same vehicle.
    constexpr int kTexts = 7;
    QList<int> devices;
    std::array<QStringList, kTexts> texts;
    bool whole = values.size() == 1 + kTexts;
    if (whole) {
        devices = replyValue<QList<int>>(values[0]);
        for (int i = 0; i < kTexts; ++i) {
            texts[i] = replyValue<QStringList>(values[1 + i]);
            // Equal lengths are what allow the loop below to index the eight lists with one
            // counter.
            whole = whole && texts[i].size() == devices.size();
        }
    }
    // Fewer records than asked for are accepted, since the group may end, but more are refused.
    // With a negative count just an empty reply passes.
    if (!whole || devices.size() > std::max(count, 0)) {
        failedRead(kOperation,
                   QStringLiteral("ответ диспетчера не содержит записей ТС %1..%2 поровну по "
                                  "каждому полю")
                       .arg(first)
                       .arg(qint64(first) + count - 1),
                   where);
        return std::nullopt;
    }
    std::vector<VehicleRecord> records(std::size_t(devices.size()));
    for (qsizetype i = 0; i < devices.size(); ++i) {
        VehicleRecord& record = records[std::size_t(i)];
        record.device = devices[i];
        // The position in texts is the only thing that tells the fields apart. They are all text,
        // so a changed order here or in the dispatcher would mix up fields without any fault.
        record.model = texts[0][i];
        record.number = texts[1][i];
        record.route = texts[2][i];
        record.drivers = texts[3][i];
        record.alias = texts[4][i];
        record.telNum = texts[5][i];
        record.checkPointsFile = texts[6][i];
    }
    return records;
}

bool TKalvatrekAutomation::sendTripsRequest(const TripsRequest& request)
{
    // An empty request is turned away because every answer in the queue must have at least one
    // device to give.
    if (!(m_connection.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing) ||
        (m_interface && m_peer == m_tripsRefusedBy) || request.devices.empty())
        return false;
    Proxy& proxy = attach();
    // The check above is skipped while the link is down. attach() may then have come back to the
    // very dispatcher that refused before, so it is compared again.
    if (m_peer == m_tripsRefusedBy)
        return false;
    QStringList files;
    QList<int> devices;
    for (const auto& [file, device] : request.devices) {
        files << file;
        devices << device;
    }
    // Sent without call(), so a plan under way is neither used nor dropped. The devices are kept
    // beside the pending reply because the file's index is checked against them later. Several
    // requests may wait here; takeTripCount() empties them from the front.
    m_tripsAnswers.emplace_back(
        busCall(Operation::DeviceTrips)
            .send(proxy, {files, QVariant::fromValue(devices), request.begin, request.end,
                          request.kind, request.splitMinutes}),
        std::vector<int>(devices.cbegin(), devices.cend()));
    return true;
}

void TKalvatrekAutomation::dropTripsRequests()
{
    // The first trip goes too, since it belongs to an answer being forgotten. Trips already handed
    // out keep their mapping through their own share of it.
    m_tripsAnswers.clear();
    m_firstTrip.reset();
    m_firstTripFault.clear();
}

namespace {

struct TripsIndex
{
    // The whole mapped file. Trips handed out later share this ownership, so one trip still in use
    // keeps the complete file mapped.
    std::shared_ptr<const char[]> file;
    std::vector<tripbundle::Entry> entries;
    QByteArray text;
    // Points into the mapping and is valid just while file, or a copy of it, lives. The entries
    // and the text are copies of their own.
    const double* points = nullptr;
    // When this is not empty the other members may be half filled and must not be used.
    QString fault;
};

// The file's header and index, checked against its size and the devices asked for, before
// any point is read.
TripsIndex readTripsIndex(int fd, const std::vector<int>& devices)
{
    using namespace tripbundle;
    constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
    TripsIndex index;
    struct stat info = {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        index.fault = QStringLiteral("диспетчер передал не файл треков");
        return index;
    }
    const int seals = ::fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & kSeals) != kSeals) {
        index.fault = QStringLiteral("файл треков не запечатан от изменений");
        return index;
    }
    const uint64_t size = uint64_t(info.st_size);
    Header header = {};
    // The header is read with pread before anything is mapped, so a file with a wrong header or
    // wrong sizes is refused without bringing its pages into memory.
    if (size < sizeof header || ::pread(fd, &header, sizeof header, 0) != ssize_t(sizeof header) ||
        !std::equal(std::begin(kMagic), std::end(kMagic), header.magic)) {
        index.fault = QStringLiteral("файл треков без заголовка");
        return index;
    }
    // Each count is first bounded by the size, so that none of the sums below overflows.
    const uint64_t expected = header.entryCount > size / sizeof(Entry) || header.textBytes > size ||
                                      header.pointCount > size / pointlayout::kPointBytes
                                  ? UINT64_MAX
                                  : pointsOffset(header.entryCount, header.textBytes) +
                                        header.pointCount * pointlayout::kPointBytes;
    // UINT64_MAX marks counts that cannot fit in the file. No real size equals it, because file
    // sizes are signed, so such a header fails here. The match must be exact: spare bytes at the
    // end are refused as well as missing ones.
    if (expected != size) {
        index.fault =
            QStringLiteral("файл треков занимает %1 байт, а по его оглавлению (%2 "
                           "записей, %3 точек) должен %4")
                .arg(size)
                .arg(header.entryCount)
                .arg(header.pointCount)
                .arg(expected == UINT64_MAX ? QStringLiteral("больше") : QString::number(expected));
        return index;
    }
    // The size is at least that of the header by now, so the length is not zero. All later offsets
    // lie inside the mapping because they add up to this size.
    void* const mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (mapped == MAP_FAILED) {
        index.fault = QStringLiteral("файл треков не прочитан: %1")
                          .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return index;
    }
    index.file =
        std::shared_ptr<const char[]>(static_cast<const char*>(mapped), [size](const char* first) {
            ::munmap(const_cast<char*>(first), size);
        });
    const char* const first = index.file.get();
    index.entries.resize(header.entryCount);
    // The entries are copied, which asks for no particular alignment and lets them outlive the
    // mapping.
    std::memcpy(index.entries.data(), first + sizeof header, header.entryCount * sizeof(Entry));
    index.text = QByteArray(first + sizeof header + header.entryCount * sizeof(Entry),
                            qsizetype(header.textBytes));
    // The points are read in place. The mapping begins on a page boundary, so the doubles are
    // aligned when pointsOffset() gives a multiple of 8.
    index.points =
        reinterpret_cast<const double*>(first + pointsOffset(header.entryCount, header.textBytes));

    // The entries follow the devices asked for, and their points one another.
    std::size_t k = 0;
    // Counts the points described so far, which is also where the next entry's points must begin.
    // A smaller firstPoint is an overlap and a larger one a gap.
    uint64_t end = 0;
    // Gives the entry's number from 1 for the message. It reads the entry's device, so it may be
    // called just for an index inside the list.
    const auto faultAt = [&](std::size_t entry, const QString& what) {
        return QStringLiteral("оглавление файла треков: запись %1 (ТС %2) %3")
            .arg(entry + 1)
            .arg(index.entries[entry].device)
            .arg(what);
    };
    for (std::size_t i = 0; i < devices.size() && index.fault.isEmpty(); ++i) {
        // Each requested device needs at least one entry of its own, in the order asked, even when
        // it has no trips.
        if (k >= index.entries.size() || index.entries[k].device != devices[i]) {
            index.fault =
                QStringLiteral("оглавление файла треков: нет записи ТС %1 (%2-го из запрошенных)")
                    .arg(devices[i])
                    .arg(i + 1);
            break;
        }
        // Trip number 0 marks a single entry for a device without trips; real trips are numbered
        // from 1 without gaps.
        const bool noTrips = index.entries[k].trip == 0;
        // For devices 5 and 7 with the entries (5,1), (5,2), (7,0), the first pass takes two
        // entries and the second takes one. The same device asked for twice is told apart by its
        // numbering starting again. An entry out of order stops the loop without moving k, so the
        // next device's check or the one after the loops reports it.
        for (int32_t trip = noTrips ? 0 : 1;
             k < index.entries.size() && index.entries[k].device == devices[i] &&
             index.entries[k].trip == trip;
             ++trip, ++k) {
            // An entry that passes this chain either is a trip that was read or has trip 0 and no
            // points. The text and point limits are compared with what is left, not with a sum, so
            // huge values in the file cannot wrap round and pass.
            const Entry& entry = index.entries[k];
            if (entry.status != Read && entry.status != Unavailable &&
                entry.status != UnknownDevice) {
                index.fault =
                    faultAt(k, QStringLiteral("с неизвестным состоянием %1").arg(entry.status));
            } else if ((entry.status != Read || noTrips) && entry.pointCount != 0) {
                index.fault = faultAt(k, QStringLiteral("без поездки, но с точками"));
            } else if (!noTrips && entry.status != Read) {
                index.fault = faultAt(k, QStringLiteral("с поездкой, но с треком не прочитанным"));
            } else if (entry.textOffset > header.textBytes ||
                       entry.textBytes > header.textBytes - entry.textOffset) {
                index.fault = faultAt(k, QStringLiteral("ссылается за пределы текста"));
            } else if (entry.firstPoint < end) {
                index.fault = faultAt(k, QStringLiteral("перекрывает точки предыдущей"));
            } else if (entry.firstPoint > end) {
                index.fault = faultAt(k, QStringLiteral("оставляет пропуск после предыдущей"));
            } else if (entry.pointCount > header.pointCount - end) {
                index.fault = faultAt(k, QStringLiteral("выходит за конец точек файла"));
            }
            if (!index.fault.isEmpty())
                break;
            // Stays within header.pointCount, because the last check above limits each entry to
            // the points still left. That keeps the subtraction there from going below zero.
            end += entry.pointCount;
            if (noTrips) {
                // The break skips the loop's own increment, so the lone entry is stepped over
                // here.
                ++k;
                break;
            }
        }
    }
    // Entries left over belong to no requested device or broke the numbering. k is below the entry
    // count here, as faultAt() needs.
    if (index.fault.isEmpty() && k != index.entries.size())
        index.fault = faultAt(k, QStringLiteral("лишняя или не по порядку"));
    // Points that no entry describes mean that the index and the data do not belong together, so
    // the whole file is refused.
    if (index.fault.isEmpty() && end != header.pointCount)
        index.fault = QStringLiteral("оглавление файла треков описывает %1 точек из %2")
                          .arg(end)
                          .arg(header.pointCount);
    return index;
}

} // namespace

// Returns false just when the dispatcher does not know the method. A failed read that the user
// went on from returns true with answer.failed set.
bool TKalvatrekAutomation::readTripsAnswer(TripsAnswer& answer,
                                           const std::function<void()>& whileWaiting)
{
    constexpr Operation kOperation = Operation::DeviceTrips;
    const std::source_location where = std::source_location::current();
    if (whileWaiting) {
        // Polls every 10 ms so that the caller's work goes on during a long computation. Without a
        // callback the wait below simply blocks.
        while (!answer.reply.isFinished()) {
            whileWaiting();
            QThread::msleep(10);
        }
    }
    answer.reply.waitForFinished();
    const QDBusMessage reply = answer.reply.reply();
    // Both marks are set before anything can fail. If failedRead() throws, the answer stays read
    // and failed, so later takes give 0 for its devices and do not ask again.
    answer.read = true;
    answer.failed = true; // until it is read whole
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
        !reply.arguments()[0].canConvert<QDBusUnixFileDescriptor>()) {
        // Tested before silenceOf(), which could take the same error for a departing dispatcher.
        // An unknown method is no failure here but a sign to use the per-vehicle calls.
        if (QDBusError(reply).type() == QDBusError::UnknownMethod) { // an older dispatcher
            m_tripsRefusedBy = m_peer;
            return false;
        }
        // The link is dropped, if need be, before the user is asked, because the question may end
        // in an exception.
        const Silence silence = silenceOf(reply);
        failedRead(kOperation,
                   silence == Silence::Slow ? slowText(m_options.replyTimeoutMs)
                   : silence == Silence::Gone
                       ? QStringLiteral("связь с диспетчером прервалась до передачи треков")
                   : reply.type() == QDBusMessage::ErrorMessage
                       ? reply.errorMessage()
                       : QStringLiteral("ответ диспетчера не содержит файла треков"),
                   where);
        // The user has been asked once for the whole request; its devices then give 0 trips
        // without further questions.
        return true;
    }
    TripsIndex index = readTripsIndex(
        reply.arguments()[0].value<QDBusUnixFileDescriptor>().fileDescriptor(), answer.devices);
    if (!index.fault.isEmpty()) {
        failedRead(kOperation, index.fault, where);
        return true;
    }
    std::size_t k = 0;
    for (const int device : answer.devices) {
        const std::size_t from = k;
        // Finds each device's run of entries again, as readTripsIndex() has checked it. With
        // (5,1), (5,2), (7,0), device 5 gets the range 0 to 2 and two trips, and device 7 the
        // range 2 to 3 and none. A trip 0 ends its run at once.
        while (k < index.entries.size() && index.entries[k].device == device &&
               (k == from || (index.entries[from].trip > 0 &&
                              index.entries[k].trip == index.entries[k - 1].trip + 1)))
            ++k;
        const tripbundle::Entry& entry = index.entries[from];
        answer.deviceEntries.emplace_back(from, k);
        // Just an unavailable track leaves a message and so becomes a failed read when the device
        // is taken. A device unknown to the dispatcher leaves none and simply counts as having no
        // trips.
        answer.messages.push_back(
            entry.status != tripbundle::Unavailable ? QString()
            : entry.textBytes > 0
                ? QString::fromUtf8(index.text.mid(entry.textOffset, entry.textBytes))
                : QStringLiteral("диспетчер не прочитал трек"));
        answer.tripCounts.push_back(
            entry.status == tripbundle::Read && entry.trip > 0 ? int(k - from) : 0);
        // For a device without trips this is an empty range, which takeTripCount() does not look
        // at because the count is 0.
        answer.firstTrips.emplace_back(entry.firstPoint, entry.pointCount);
    }
    // The points lie inside this mapping, so the answer must own the file for as long as it gives
    // out trips.
    answer.file = std::move(index.file);
    answer.points = index.points;
    // Cleared last, when each list has one element for each device; takeTripCount() indexes them
    // without checking.
    answer.failed = false;
    return true;
}

std::optional<int> TKalvatrekAutomation::takeTripCount(const std::function<void()>& whileWaiting)
{
    constexpr Operation kOperation = Operation::DeviceTrips;
    const std::source_location where = std::source_location::current();
    // A first trip that the caller did not take is forgotten, so takeFirstTrip() cannot return the
    // trip of an earlier device.
    m_firstTrip.reset();
    m_firstTripFault.clear();
    // An answer used up is removed at the start of the next take. One not yet read stays, whatever
    // its position, because its devices are still to be given.
    while (!m_tripsAnswers.empty() && m_tripsAnswers.front().read &&
           m_tripsAnswers.front().next >= m_tripsAnswers.front().devices.size())
        m_tripsAnswers.pop_front();
    if (m_tripsAnswers.empty())
        return std::nullopt;
    TripsAnswer& answer = m_tripsAnswers.front();
    // Dropping the requests destroys the answer this reference points to, so it must not be
    // touched afterwards.
    if (!answer.read && !readTripsAnswer(answer, whileWaiting)) {
        dropTripsRequests();
        return std::nullopt;
    }
    // Moves on before anything can throw, so a device whose read fails is not given a second time.
    const std::size_t device = answer.next++;
    // The failure was already put to the user when the answer was read.
    if (answer.failed)
        return 0;
    if (!answer.messages[device].isEmpty()) {
        failedRead(kOperation, answer.messages[device], where);
        return 0;
    }
    const int trips = answer.tripCounts[device];
    if (trips > 0) {
        const auto [first, count] = answer.firstTrips[device];
        // An oversized trip does not spoil the count. The fault is kept for takeFirstTrip(), so it
        // is reported as a failure of that trip and the device's number of trips is still
        // returned.
        if (qint64(count) * kEntryBytes > m_options.maxTripBytes) {
            m_firstTripFault = tooLargeText(qint64(count) * kEntryBytes, m_options.maxTripBytes);
        } else {
            const double* values = answer.points + first * pointlayout::kValuesPerPoint;
            // Points at the trip's first value while sharing ownership of the whole file, so the
            // trip stays valid after its answer has left the queue.
            m_firstTrip = TripValues{std::shared_ptr<const double[]>(answer.file, values),
                                     std::size_t(count) * pointlayout::kValuesPerPoint, int(count)};
        }
    }
    return trips;
}

IKalvatrekAutomation::TripValues TKalvatrekAutomation::takeFirstTrip()
{
    if (!m_firstTripFault.isEmpty()) {
        // Cleared before the question is asked, because that may throw; the same fault is then not
        // reported twice.
        const QString fault = std::exchange(m_firstTripFault, QString());
        failedRead(Operation::DeviceTrips, fault, std::source_location::current());
        return TripValues();
    }
    // Hands the trip over and forgets it. A second call, or one for a device without trips, gives
    // no values and -1 entries.
    return m_firstTrip ? *std::exchange(m_firstTrip, std::nullopt) : TripValues();
}

std::unique_ptr<IKalvatrekAutomation> TKalvatrekAutomation::companion()
{
    // A unique bus name has meaning on its own bus alone. The new connection goes to the session
    // bus, so a link on any other bus, or one not attached yet, has no companion to offer.
    if (!m_interface || m_connection.name() != QDBusConnection::sessionBus().name())
        return nullptr;
    // Qt keeps connection names for the whole process, so the number is shared by all links; a
    // repeated name would give back an existing connection instead of a new one.
    static std::atomic<int> serial = 0;
    const QString name = QStringLiteral("kalvatrek-companion-%1").arg(++serial);
    QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    Options options;
    options.replyTimeoutMs = m_options.replyTimeoutMs;
    options.maxTripBytes = m_options.maxTripBytes;
    auto link = std::make_unique<TKalvatrekAutomation>(m_prompt, options, connection);
    // Set before the checks that may return early, so that the destructor of the abandoned link
    // also unregisters the connection.
    link->m_ownConnection = name;
    if (!connection.isConnected())
        return nullptr;
    // Bound to the peer of this link rather than attached afresh, so both links talk to the same
    // dispatcher even if the service name changes hands meanwhile.
    link->m_interface = std::make_unique<Proxy>(m_peer, dispatcherbus::objectPath(), connection);
    if (!link->m_interface->isValid())
        return nullptr;
    link->m_interface->setTimeout(m_options.replyTimeoutMs);
    link->m_peer = m_peer;
    // What this dispatcher refused it would refuse the companion too, so the answers are passed
    // on. The holders are not: the companion has selected and computed nothing yet.
    link->m_fileRefusedBy = m_fileRefusedBy;
    link->m_recordsRefusedBy = m_recordsRefusedBy;
    link->m_tripsRefusedBy = m_tripsRefusedBy;
    return link;
}
